#pragma once
// The "whose" filter of the expression tree (expression_tree.h gives the protocol).
//
//   WhoseExpression  "B whose (C)": the values of B, in their order, for which C holds,
//                    where "it" inside C stands for B's current value
//
// Holding. C holds for a value when every value C yields is true: a plural condition
// without any value holds, a singular condition without a value (code 1) or with a second
// value (code 2) does not. Any exception of the condition drops the value too, except an
// interruption (inspector_interruption.h), which ends the evaluation. Errors of B are
// the caller's.
//
// Plurality. The node is as singular or plural as B was; B itself is marked plural at
// Bind, so inside the filter it is never held to the singular rule: a filter over a
// singular B yields zero or one value, and a consumer of it reports a missing value where
// it needs one.
//
// Memory and pacing. The condition's values for one subject value are released, the
// arena going back to where it stood, before the next subject value is looked at, so a
// filter over many values runs in flat memory. Every 256 rejected subject values, and
// every 256 condition values, the node checks for interruption.
//
// Values: the node passes through B's current value (B keeps holding it).
//
// Fingerprints: when C's dependency on "it" is known and B is fingerprintable, C's
// dependency is fed once per run and B is fingerprinted; otherwise each value is
// fingerprinted by its bytes.
//
// Example (the tree of "(1; 2; 3) whose (it > 1)", with nodes built by the automaton):
//   WhoseExpression filter(&collection, &greaterThanOne);
//   filter.Bind(nullptr, arena);      // BooleanExpressionRequired for a non-boolean C
//   filter.GetFirst();                // 2
//   filter.GetNext();                 // 3
//   filter.GetNext();                 // no value: the run is over

#include <cstdint>

#include "relevance/engine/expression_tree.h"

namespace orv::relevance_engine {

class WhoseExpression : public ForwardingExpression<WhoseExpression> {
 public:
  WhoseExpression(Expression* subjectExpression, Expression* conditionExpression)
      : subject(subjectExpression), condition(conditionExpression) {}

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  // Keeps the arena for the condition's evaluations.
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  // subject, then condition.
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {subject, condition}; }
  const char* GetExpressionName() const override { return "WhoseExpression"; }

  // Whether the condition holds for the subject's current value.
  bool Test();

  // Subject values, rejected or condition values, between interruption checks.
  static constexpr unsigned checkInterval = 256;

  Expression* subject;
  Expression* condition;
  bool fingerprintable = false;
  base::StackAllocatorBase* allocator = nullptr;
  // During a plain run over a list of literals: the position of the subject's value.
  bool fixedRun = false;
  std::uint32_t fixedAt = 0;

 private:
  friend class ForwardingExpression<WhoseExpression>;
  // From the subject's current value on: the first one that passes. A plain run when fp
  // is null.
  Error Seek(TentativeValue& subjectValue, Fingerprinter* fp, EvaluationPathWriter* path);
  // The same over a list of literals in a plain run (Expression::fixedValues), from its value
  // at fixedAt: the node steps through the list itself, as the list's GetNext would,
  // interrupter included.
  Error SeekFixed();
  // A fingerprinted run feeds the condition's dependency on "it" first.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
};

// Instantiated in whose_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<WhoseExpression>;

}  // namespace orv::relevance_engine
