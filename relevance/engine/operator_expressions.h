#pragma once
// Operator, cast and conversion nodes of the expression tree (expression_tree.h gives the
// protocol).
//
//   BinaryOperatorExpression  a registered binary operator over two singular operands:
//                             arithmetic, "&" and the relations; the parser has already
//                             swapped the operands of the reversed relations and put a
//                             "not" over the negated ones
//   CastExpression            "x as name": the cast of that name on x's type (or an
//                             ancestor's), applied to every value of x; values that do
//                             not convert are skipped
//   ImplicitConversion        the conversion a coercion wraps around a finished root: as
//                             a cast, but a value that does not convert is an error
//                             (code 3, "Could not convert value to required type.")
//
// Each looks its operation up once, at Bind, in the result types of its children, and
// computes every value into storage allocated then. While the node holds a value its
// operands hold the values it was computed from; GetNext and Stop release the node's
// value first and then the operands'. Save a relation (a boolean result) over operands
// that cannot have a second value: it stops them as soon as it has its value, so that a
// consumer's stop of it only drops the value.
//
// Chains: a binary operator whose left operand is another binary operator ('1 + 2 - 3',
// '"a" & "b" & "c"', 'x * y + z') does the work of that left edge in one loop, so a chain
// of any length costs no machine stack beyond one node's (internal/left_chain.h). Every
// operation keeps the order in which the recursive calls would have done the work. From
// its 16th node on, every node of a run lets the interrupter end it
// (Check_For_Inspector_Interruption): a chain of operators over literals calls no property, whose
// getters would.
//
// Joined strings: consecutive nodes of a chain that concatenate two strings ("&" of the
// string type, joinsStrings) take their right operands in order, as the others do, and
// then make their values in one pass: the text of the highest is built once, and each
// node below holds the view of its first bytes that is its own value. So a chain of n
// concatenations costs time and memory in proportion to its result, not to n times it.
// A failure or an exception in a right operand gives the nodes below it their values
// first, so that they are stopped as any others. A node run by its values (a fingerprint
// that feeds the bytes of its value) ends such a group, which it then joins as usual.
//
// Plurality: a binary operator needs singular operands (SingularExpressionRequired at
// Bind, the left checked before the right is bound) and is singular. A cast is plural
// exactly when its operand is. An operator whose function throws NoSuchObject (division
// by zero, overflow) has no value, which a singular consumer reports as code 1.
//
// Example ("2 * 3", with the registry's integer operators):
//   IntegerExpression two(2), three(3);
//   BinaryOperatorExpression times(BinaryOperatorID::Times, &two, &three);
//   times.Bind(nullptr, arena);     // OperationNotDefined("times") without an operator
//   times.GetFirst();               // times.value.object points at the integer 6

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/internal/left_chain.h"

namespace orv::relevance_engine {

class BinaryOperatorExpression : public ForwardingExpression<BinaryOperatorExpression> {
 public:
  BinaryOperatorExpression(BinaryOperatorID id, Expression* leftExpression,
                           Expression* rightExpression)
      : left(leftExpression), right(rightExpression), operatorId(id) {
    chainKind = ChainKind<BinaryOperatorExpression>();
  }

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {left, right}; }
  const char* GetExpressionName() const override { return "BinaryOperatorExpression"; }

  // The code of "+", fed between the operands.
  static constexpr unsigned char separator = 43;

  Expression* left;
  Expression* right;
  const BinaryAccessor* accessor = nullptr;
  BinaryOperatorID operatorId;
  bool fingerprintable = false;
  // The operator is the concatenation of two strings (set at Bind).
  bool joinsStrings = false;
  // Set at Bind for a boolean result over operands that yield at most one value: the
  // operands are stopped once the value is computed, and GetNext and Stop only drop it.
  bool releasesOperands = false;
  // Rewritten by every walk over a left chain (internal/left_chain.h).
  BinaryOperatorExpression* chainParent = nullptr;
  ChainRun chainRun = ChainRun::plain;

 private:
  friend class ForwardingExpression<BinaryOperatorExpression>;
  // Fed in order: the operator's dependency inputs, left's, the constant 43, right's.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  // One value only: the next one is the end of the run.
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path) { return Halt(fp, path); }
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
  // This node's part once its left operand holds a value: the right operand, then the
  // value. fp and path are the run's; chainRun says whether they are this node's too.
  // steps counts the nodes of the run, for the interruption check.
  Error Combine(Fingerprinter* fp, EvaluationPathWriter* path, ChainSteps& steps);
  // The same for the group of joining nodes from n up (at most to this node): n is left at
  // the highest node of the group that was reached.
  Error JoinGroup(BinaryOperatorExpression*& n, Fingerprinter* fp, EvaluationPathWriter* path,
                  ChainSteps& steps);
  // Gives the nodes from low up to high, whose operands hold their values, their values;
  // when that fails, stops those operands and throws. Kept out of the runs' frames (which
  // inline what they call): they evaluate no operand, so their locals would only make
  // every level of a nested operand's run deeper.
  [[gnu::noinline]] static void SettleGroup(BinaryOperatorExpression* low,
                                            BinaryOperatorExpression* high);
  [[gnu::noinline]] static void JoinValues(BinaryOperatorExpression* low,
                                           BinaryOperatorExpression* high);
  // This node's part of Bind once its left operand is bound.
  void BindAboveLeft(const Expression* referent, base::StackAllocatorBase& arena);
};

// Instantiated in operator_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<BinaryOperatorExpression>;

class CastExpression : public ForwardingExpression<CastExpression> {
 public:
  // castName: the phrase after "as" (the parser passes a copy in the arena).
  CastExpression(Expression* operandExpression, base::ConstData castName)
      : operand(operandExpression), name(castName) {}

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  // OperationNotDefined carrying the name, or InspectorBlacklisted.
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override { visitor.Visit(*operand); }
  ExpressionLeaves GetLeaf() const override { return {operand}; }
  const char* GetExpressionName() const override { return "CastExpression"; }

  Expression* operand;
  base::ConstData name;
  const UnaryAccessor* accessor = nullptr;
  bool fingerprintable = false;

 protected:
  // strictConversion: a value that does not convert is an error (ImplicitConversion).
  CastExpression(Expression* operandExpression, base::ConstData castName, bool strictConversion)
      : operand(operandExpression), name(castName), strict(strictConversion) {}

  // Binds over the already bound operand.
  void BindOperation(base::StackAllocatorBase& arena);

 private:
  friend class ForwardingExpression<CastExpression>;
  // From the operand's current value on: the first value that converts. With
  // strict, a value that does not convert stops the operand and gives code 3.
  Error Convert(TentativeValue& operandValue, Fingerprinter* fp, EvaluationPathWriter* path);
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);

  bool strict = false;
};

// Instantiated in operator_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<CastExpression>;

class ImplicitConversion : public CastExpression {
 public:
  ImplicitConversion(Expression* operandExpression, base::ConstData castName)
      : CastExpression(operandExpression, castName, true) {}

  // Binds over an operand that is already bound (the coerced root).
  void BindLate(base::StackAllocatorBase& arena);
  const char* GetExpressionName() const override { return "ImplicitConversion"; }
};

}  // namespace orv::relevance_engine
