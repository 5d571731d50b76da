#pragma once
// Literal, "it", aggregate and computed-property nodes of the expression tree
// (expression_tree.h gives the protocol they follow).
//
//   IntegerExpression           an integer literal; its value is the node's own field
//   NoIntegerExpression         an integer literal from 9223372036854775808 up: it never has
//                               a value, so a singular use of it reports code 1
//   ItExpression                "it": the current value of the node it refers to (the
//                               object of the enclosing whose-clause or computed property)
//   AggregateExpression         base of "exists" and "number of": one value computed over
//                               every value of a plural-or-singular argument
//   ExistsExpression            True when the argument has a value; the argument is never
//                               asked for a second one
//   NumberOfExpression          the count of the argument's values (it stops counting at
//                               the greatest integer)
//   ComputedPropertyExpression  `inner` evaluated once for every value of `object`, with
//                               "it" standing for that value: "(it + 1) of (1; 2)" is 2, 3
//
// Plurality: the literals, "it" and the aggregates are singular. A computed property is
// plural when inner or object is; a singular object must have exactly one value, and a
// singular inner exactly one for each object value (codes 1 and 2 otherwise). The
// aggregates never apply the singular rule to their argument: "number of" over a singular
// expression without a value is 0.
//
// Values: literals and aggregates point at a field of the node; "it" and the computed
// property pass through a value another node holds. A computed property keeps `object`
// holding the value "it" referred to for as long as it holds inner's value, because that
// value may have been computed from it.
//
// With isIndex the computed property is the index child of an indexed property written
// with "of" (property_expressions.h): the property reads the index from this node and
// the object value from `object`, which the node keeps holding.
//
// Example (the tree of "number of (1; 2; 2)" for some collection node c):
//   NumberOfExpression n(c);
//   n.Bind(nullptr, arena);
//   n.GetFirst();   // n.value.object points at the integer 3

#include <cstdint>

#include "relevance/engine/expression_tree.h"

namespace orv::relevance_engine {

class IntegerExpression : public ConstantExpression {
 public:
  explicit IntegerExpression(std::int64_t value) : literal(value) {}

  Error GetFirst() override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "IntegerExpression"; }

  std::int64_t literal;
};

class NoIntegerExpression : public ConstantExpression {
 public:
  Error GetFirst() override { return NoError; }
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "NoIntegerExpression"; }
};

class ItExpression : public ConstantExpression {
 public:
  Error GetFirst() override;
  // ItUsedWithoutWhose when referent is null.
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  // Visits the referent, so a visitor reaches it once more through every "it".
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override;
  const char* GetExpressionName() const override { return "ItExpression"; }

  const Expression* referent = nullptr;
};

class AggregateExpression : public ForwardingExpression<AggregateExpression> {
 public:
  explicit AggregateExpression(Expression* argumentExpression) : argument(argumentExpression) {}

  bool DependencyOnItKnown() const override { return argument->DependencyOnItKnown(); }
  void AddDependencyOnIt(Fingerprinter& fp) const override { argument->AddDependencyOnIt(fp); }
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override { visitor.Visit(*argument); }
  ExpressionLeaves GetLeaf() const override { return {argument}; }
  const char* GetExpressionName() const override { return "AggregateExpression"; }

  // The result type.
  virtual const GuardType& AggregateType() const = 0;
  // Resets the running result; returns its address.
  virtual void* StartAggregating() = 0;
  // Takes the argument's current value in; false: ask for no further value.
  virtual bool AggregateArgument() = 0;

  Expression* argument;
  bool fingerprintable = false;

 private:
  friend class ForwardingExpression<AggregateExpression>;
  // Takes every argument value it needs: the one result. A plain run when fp is null.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  // The one result is dropped; the argument holds no value by then.
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path) { return Halt(fp, path); }
  Error Halt(Fingerprinter*, EvaluationPathWriter*) {
    value.object = nullptr;
    return NoError;
  }
};

// Instantiated in literal_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<AggregateExpression>;

class ExistsExpression : public AggregateExpression {
 public:
  using AggregateExpression::AggregateExpression;
  const GuardType& AggregateType() const override;
  void* StartAggregating() override;
  bool AggregateArgument() override;

  bool found = false;
};

class NumberOfExpression : public AggregateExpression {
 public:
  using AggregateExpression::AggregateExpression;
  const GuardType& AggregateType() const override;
  void* StartAggregating() override;
  bool AggregateArgument() override;

  std::int64_t count = 0;
};

class ComputedPropertyExpression : public Expression {
 public:
  ComputedPropertyExpression(Expression* innerExpression, Expression* objectExpression, bool index)
      : object(objectExpression), inner(innerExpression), isIndex(index) {}

  Error GetFirst() override;
  Error GetNext() override;
  Error Stop() override;
  Error GetFirstWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override;
  Error GetNextWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override;
  Error StopWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override;
  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  // inner, then object.
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {inner, object}; }
  const char* GetExpressionName() const override { return "ComputedPropertyExpression"; }

  // The values can be fingerprinted by their bytes (for an index, with object's value).
  bool ValueFingerprintable() const;
  // For an index, object's value first; then the node's value.
  void FingerprintValue(Fingerprinter& fp) const;

  Expression* object;
  Expression* inner;
  bool fingerprintable = false;
  bool dependencyKnown = false;
  bool isIndex;

 private:
  // Which children take the fingerprinted forms in a run; null fp: a plain run.
  struct Forms {
    Fingerprinter* fp = nullptr;
    EvaluationPathWriter* path = nullptr;
    bool object = false;
    bool inner = false;
  };
  Forms FingerprintForms(Fingerprinter& fp, EvaluationPathWriter& path) const;
  Error First(const Forms& forms);
  Error Next(const Forms& forms);
  Error Halt(const Forms& forms);
  // From object's current value on: the first object value for which inner has one.
  Error Seek(TentativeValue& objectValue, const Forms& forms);
  Error FingerprintByValues(Fingerprinter& fp, EvaluationPathReader& reader, bool replayObject);
};

}  // namespace orv::relevance_engine
