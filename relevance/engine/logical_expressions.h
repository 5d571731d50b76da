#pragma once
// The nodes the engine evaluates by itself, without a registered operation
// (expression_tree.h gives the protocol they follow).
//
//   AndExpression, OrExpression  "and" and "or", the two forms of BinaryLogicalExpression:
//                                the right operand is evaluated only when the left one
//                                does not decide the result (false decides "and", true
//                                decides "or")
//   LogicalNotExpression         "not" (also under "!=", "is not", "does not ..." and
//                                "exists no"): a UnaryExpression with its own accessor
//   IfExpression                 "if c then a else b": evaluates the condition once and
//                                then only the chosen branch
//   BarExpression                "a | b": a's value, or b's when a has none or raises
//   CollectionExpression         "a ; b": every value of a, then every value of b
//
// A list whose operands are all literals knows its values at Bind
// (Expression::fixedValues): its plain runs step through them without walking its chain,
// and an aggregate over it takes them in a loop of its own.
// Plurality and types. Operands of "and", "or", "not" and conditions of "if" are singular
// booleans: BooleanExpressionRequired, then SingularExpressionRequired at Bind ("not"
// checks plurality first). Operands of "|" are singular (SingularExpressionRequired). The
// operands of "|" and ";" and the branches of "if" need a common type (CommonAncestor;
// "undefined" gives way to the other type), else IncompatibleTypes. "and", "or", "not"
// and "|" are singular, ";" always plural, "if" plural when a branch is.
//
// A branch of "if" that cannot be bound (an inspector this system lacks, a type error
// inside it) does not fail the expression: a copy of its error is kept and thrown only by
// a run that chooses that branch. The other branch then gives the type.
//
// Errors at evaluation. Codes 1 and 2 of operands, conditions and branches go to the
// caller, except while "|" takes its left operand's first value: there a missing value,
// a second value or any exception selects the right operand instead, save an
// interruption (inspector_interruption.h), which always passes. Once "|" holds its left
// value, a second left value is reported as code 2 like anywhere else.
//
// Values. "and" and "or" point at their own `result` field, "not" computes into its
// storage, and "if", "|" and ";" pass through a value their child holds (the child keeps
// it until the node is stopped).
//
// Chains. "and" and "or" (mixed freely), "|" and ";" are left-associative: a node whose
// left operand is a node of its own kind does the work of that whole left edge in one
// loop (internal/left_chain.h), so 'a or b or c ...' of any length costs no more machine
// stack than one node, whatever is evaluated, bound or fingerprinted. The loops keep the
// order of the work and of the fingerprint's inputs that the recursive calls would have.
// From its 16th node on, every node of a run of "and", "or" or "|" lets the interrupter end it
// (ChainSteps);
// ";" lets it before each of its values.
//
// Fingerprints. "and", "or" and "if" write one path bit per run (whether the right
// operand was evaluated; the condition's value) and feed 59 (";") before the right operand
// or 63 ("?") before the chosen branch; ";" feeds 59 before its right operand; "|" is
// fingerprinted by its values' bytes.
//
// Example (the tree of "1 = 2 or true", for nodes equal and yes built by the automaton):
//   OrExpression either(&equal, &yes);
//   either.Bind(nullptr, arena);
//   either.GetFirst();   // *(const bool*)either.value.object is true; equal and yes
//                        // hold no value

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/numbers/auto_ptr.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/internal/left_chain.h"

namespace orv::relevance_engine {

class BinaryLogicalExpression : public ForwardingExpression<BinaryLogicalExpression> {
 public:
  BinaryLogicalExpression(Expression* leftExpression, Expression* rightExpression, bool decisive)
      : left(leftExpression), right(rightExpression), decisiveValue(decisive) {
    chainKind = ChainKind<BinaryLogicalExpression>();
  }

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {left, right}; }
  const char* GetExpressionName() const override { return "BinaryLogicalExpression"; }

  // The code of ";", fed before the right operand when it is evaluated.
  static constexpr unsigned char separator = 59;

  Expression* left;
  Expression* right;
  bool decisiveValue;
  bool result = false;
  bool fingerprintable = false;
  // Rewritten by every walk over a left chain (internal/left_chain.h).
  BinaryLogicalExpression* chainParent = nullptr;
  ChainRun chainRun = ChainRun::plain;

 private:
  friend class ForwardingExpression<BinaryLogicalExpression>;
  // Reads both operands (the right one only when needed) and takes the result.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  // This node's part once its left operand's value is known: the right operand when
  // needed, then the result. fp and path are the run's.
  Error Decide(bool leftValue, Fingerprinter* fp, EvaluationPathWriter* path);
  void BindAboveLeft(const Expression* referent, base::StackAllocatorBase& arena);
  // One value only: the next one is the end of the run.
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path) { return Halt(fp, path); }
  // The operands hold no value by then: only the result is dropped.
  Error Halt(Fingerprinter*, EvaluationPathWriter*) {
    value.object = nullptr;
    return NoError;
  }
};

// Instantiated in logical_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<BinaryLogicalExpression>;

class AndExpression : public BinaryLogicalExpression {
 public:
  AndExpression(Expression* leftExpression, Expression* rightExpression)
      : BinaryLogicalExpression(leftExpression, rightExpression, false) {}
};

class OrExpression : public BinaryLogicalExpression {
 public:
  OrExpression(Expression* leftExpression, Expression* rightExpression)
      : BinaryLogicalExpression(leftExpression, rightExpression, true) {}
};

// The accessor's getter: stores into result 1 when the boolean byte at operand is 0, else
// 0; nothing when result is null.
void Negate(void* result, const void* operand, const void* data);

class LogicalNotExpression : public UnaryExpression {
 public:
  explicit LogicalNotExpression(Expression* operandExpression);

  // The node's own accessor (the registry's boolean type as result) when the operand is
  // a boolean; BooleanExpressionRequired otherwise.
  const UnaryAccessor& LookupAccessor() override;

  UnaryAccessor notAccessor;
};

class IfExpression : public ForwardingExpression<IfExpression> {
 public:
  IfExpression(Expression* conditionExpression, Expression* thenExpression,
               Expression* elseExpression)
      : condition(conditionExpression), thenBranch(thenExpression), elseBranch(elseExpression) {}
  // The kept bind error goes first, then the held value (passed through: nothing to do).
  ~IfExpression() override;

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  // The condition's bind errors and those of the second branch to fail propagate.
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  // condition, then the bound branches ("then" first).
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override;
  const char* GetExpressionName() const override { return "IfExpression"; }

  // Type and plurality of the node; fingerprintable when the condition and the branches
  // are. Allocates nothing: the value is always a branch's.
  void FinishBinding(const GuardType* resultType, bool isPlural, bool branchesFingerprintable);
  // Evaluates the condition once; it holds no value afterwards.
  Error TestCondition(bool& conditionValue);
  Error TestCondition(bool& conditionValue, Fingerprinter& fp, EvaluationPathWriter& path);

  // The code of "?", fed before the chosen branch.
  static constexpr unsigned char separator = 63;

  Expression* condition;
  Expression* thenBranch;
  Expression* elseBranch;
  Expression* unboundBranch = nullptr;
  base::AutoPtr<base::CaughtException> bindError;
  Expression* chosen = nullptr;
  bool fingerprintable = false;

 private:
  friend class ForwardingExpression<IfExpression>;
  Error Test(bool& conditionValue, Fingerprinter* fp, EvaluationPathWriter* path);
  // Throws the kept bind error when the branch is the unbound one.
  void Choose(bool conditionValue);
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
};

// Instantiated in logical_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<IfExpression>;

class BarExpression : public Expression {
 public:
  BarExpression(Expression* leftExpression, Expression* rightExpression)
      : left(leftExpression), right(rightExpression) {
    chainKind = ChainKind<BarExpression>();
  }

  Error GetFirst() override;
  Error GetNext() override { return Stop(); }
  Error Stop() override;
  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {left, right}; }
  const char* GetExpressionName() const override { return "BarExpression"; }

  Expression* left;
  Expression* right;
  // Rewritten by every walk over a left chain (internal/left_chain.h).
  BarExpression* chainParent = nullptr;
  ChainRun chainRun = ChainRun::plain;

 private:
  // The left operand's first value, taken as this node's; false when it has none, a
  // second one or raised (an interruption passes).
  bool TakeLeft();
  // The right operand's first value as this node's.
  Error TakeRight();
  void BindAboveLeft(const Expression* referent, base::StackAllocatorBase& arena);
};

class CollectionExpression : public ForwardingExpression<CollectionExpression> {
 public:
  CollectionExpression(Expression* leftExpression, Expression* rightExpression)
      : left(leftExpression), right(rightExpression) {
    chainKind = ChainKind<CollectionExpression>();
  }

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {left, right}; }
  const char* GetExpressionName() const override { return "CollectionExpression"; }

  // The code of ";", fed before the right operand's first value.
  static constexpr unsigned char separator = 59;

  Expression* left;
  Expression* right;
  bool fingerprintable = false;
  // Rewritten by every walk over a left chain (internal/left_chain.h).
  CollectionExpression* chainParent = nullptr;
  ChainRun chainRun = ChainRun::plain;
  // Of the top of a chain, during a run: the node that gave the current value, and the
  // node of the chain fingerprinted by its values (none in a plain run).
  CollectionExpression* producer = nullptr;
  CollectionExpression* byValuesNode = nullptr;
  // Of the top of a chain whose operands are all literals (fixedValues set at Bind): during
  // a plain run, the position of the current value in fixedValues.
  bool fixedRun = false;
  std::uint32_t fixedAt = 0;

 private:
  friend class ForwardingExpression<CollectionExpression>;
  // A plain run when fp is null.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
  // Climbs from n to this node after n's part of a run answered e: each node above takes
  // the value of the one below, or goes on to its right operand when that has none. Sets
  // producer; an error leaves every node up to this one without a value.
  Error Climb(CollectionExpression* n, Error e, Fingerprinter* fp, EvaluationPathWriter* path);
  // This node's part of a first or next value, its left operand not a chain node that
  // still yields values; fp and path are the node's own.
  Error FirstHere(Fingerprinter* fp, EvaluationPathWriter* path);
  Error NextHere(Fingerprinter* fp, EvaluationPathWriter* path);
  Error RightFirst(Fingerprinter* fp, EvaluationPathWriter* path);
  void BindAboveLeft(const Expression* referent, base::StackAllocatorBase& arena);
  // Sets fixedValues when every operand of the chain is a literal.
  void FixValues(base::StackAllocatorBase& arena);
  // Makes child's current value the node's, if it holds one; the child keeps it.
  void Take(Expression& child, TentativeValue& guard);
};

// Instantiated in logical_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<CollectionExpression>;

// The nearest common type of two bound children; IncompatibleTypes when there is none.
const GuardType& CommonTypeOf(const Expression& first, const Expression& second);

}  // namespace orv::relevance_engine
