#pragma once
// The expression tree: how a parsed relevance expression is bound and how its values are
// pulled, one at a time.
//
//   Expression            abstract node: a current value, a result type, a plural flag,
//                         and the pull operations GetFirst / GetNext / Stop (plain and
//                         fingerprinted), Fingerprint, Bind and the visiting operations
//   Expression::Error     what every evaluation operation answers: 0 none, 1 a singular
//                         expression has no value, 2 it has a second one, 3 a value could
//                         not be converted; ThrowError turns 1-3 into ArgumentDoesNotExist,
//                         ArgumentNotUnique and ValueNotConverted
//   TentativeValue        the guard through which a node takes a child's values: applies
//                         the singular rule, and stops the child when the node leaves it
//   ConstantExpression    base of nodes without children whose values never change
//   ForwardingExpression  base that implements GetFirst / GetNext / Stop and their
//                         fingerprinted forms once, over a node's own First / Next / Halt
//   UnaryExpression       base of nodes with one singular operand and an operation found
//                         at bind time ("not", prefix "-")
//   InspectorExpressionVisitor  walks a tree through Accept
//
// Pull protocol. A caller starts a run with GetFirst and then, while the node holds a
// value (HoldsValue()), calls GetNext to go on or Stop to abandon the rest. After a run
// ends by itself (no value) or with a non-zero code, nothing more is called on that run,
// and on a non-zero code the node and everything below it hold no value. A value read
// from value.object stays valid until the next GetNext or Stop of that node or of a node
// above it. A run started with a fingerprinted form is continued with fingerprinted forms.
//
// A node never calls a child directly when the singular rule applies: it wraps the child
// in a TentativeValue, singular exactly when the child is not plural. When the node keeps
// the child's value beyond the call (a result computed from it, a value passed through),
// it Disarm()s the guard; otherwise the guard stops the child on leaving the call.
// Children are taken in the order written (left before right, object before what is
// applied to it).
//
// Failures. Singular-rule and conversion problems travel up as codes; binding problems
// are exceptions thrown from Bind (SingularExpressionRequired, BooleanExpressionRequired,
// IncompatibleTypes, ItUsedWithoutWhose, OperationNotDefined, InspectorBlacklisted). A
// getter's NoSuchObject means no value, never an error; the nodes catch it themselves
// (the accessors catch nothing). Every other exception passes through the nodes, the
// guards stopping the children on the way out.
//
// Lifetimes. Nodes live in their expression's arena and are never owned by their parent;
// the owner destroys them in any order, and a node's destructor releases only its own
// value. Bind runs once, on the root, with the arena as the thread's current allocator;
// the storage it allocates is reused by every value the node computes.
//
// Depth. Every operation recurses into the children, so a walk takes machine stack in
// proportion to the tree's depth; the binary kinds of left-associative operators walk
// their left chains in a loop instead (internal/left_chain.h), so long chains are shallow.
// The callers run the walks where the stack for the depth is (evaluation_stack.h).
//
// Threads: one tree is used by one thread at a time; nothing is locked.
//
// Example (a node that negates its singular operand, through the accessor it found):
//   Expression::Error Negate::GetFirst() {
//     TentativeValue operandValue(*operand, !operand->plural);
//     if (Error e = operandValue.GetFirst()) return e;        // 1: no operand value
//     try { accessor->Get(value, operand->value); } catch (const NoSuchObject&) {}
//     if (HoldsValue()) operandValue.Disarm();                // the operand keeps its value
//     return NoError;
//   }

#include <cstdint>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/stacks.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/operators.h"
#include "relevance/engine/relevance_type.h"

namespace orv::relevance_engine {

class Expression;

// The evaluation errors as exceptions, raised where a code reaches the expression's user.
// Text() is the sentence the front ends show for each.
class ArgumentDoesNotExist : public base::DebuggableException {  // code 1
 public:
  static const char* Text() { return "Singular expression refers to nonexistent object."; }
};
class ArgumentNotUnique : public base::DebuggableException {  // code 2
 public:
  static const char* Text() { return "Singular expression refers to non-unique object."; }
};
class ValueNotConverted : public base::DebuggableException {  // code 3
 public:
  static const char* Text() { return "Could not convert value to required type."; }
};

// Visits a tree: every node's Accept calls Visit once for each child, in the node's
// order (the visitor decides whether to descend).
class InspectorExpressionVisitor {
 public:
  virtual ~InspectorExpressionVisitor();
  virtual void Visit(const Expression& expression) = 0;
};

// A node's children, as GetLeaf lists them.
using ExpressionLeaves = std::vector<const Expression*>;

class Expression {
 public:
  enum Error : int {
    NoError = 0,
    NonexistentError = 1,  // a singular expression yields no value
    NotUniqueError = 2,    // a singular expression yields a second value
    NotConvertedError = 3  // an implicit conversion could not convert a value
  };

  Expression() = default;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  virtual Error GetFirst() = 0;
  // Called only while the node holds a value.
  virtual Error GetNext() = 0;
  // Called only while the node holds a value; a singular child still holding a value is
  // asked for one more, so that a second value is reported (code 2).
  virtual Error Stop() = 0;

  // The same, feeding every input into fp and every branch decision into path. The
  // defaults fingerprint each value by its bytes (they need the result type's
  // value-fingerprint function and are only reached where Fingerprintable() is true).
  virtual Error GetFirstWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path);
  virtual Error GetNextWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path);
  virtual Error StopWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path);

  // Releases the held value; touches no child.
  virtual ~Expression();

  // The node whose current value "it" stands for when this node is the object of a
  // whose-clause or of a computed property: normally the node itself.
  virtual const Expression* ReferentForIt() const { return this; }
  // True when the values are determined by the current value of "it" together with
  // global inputs that AddDependencyOnIt can feed without evaluating anything.
  virtual bool DependencyOnItKnown() const = 0;
  virtual void AddDependencyOnIt(Fingerprinter& fp) const = 0;
  // Whether the fingerprinted operations and Fingerprint may be used on this node.
  virtual bool Fingerprintable() const;
  // Recomputes what the fingerprinted run fed into fp, along the recorded path. The
  // default evaluates the node again and fingerprints every value.
  virtual Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader);

  // Called once on the root, referent null, after the tree is built. Binds the children,
  // checks them, sets type and plural and allocates storage in arena.
  virtual void Bind(const Expression* referent, base::StackAllocatorBase& arena) = 0;
  // Consistency of the holding states of the node and its subtree; no effect.
  virtual bool StateIsValid() const = 0;
  virtual void Accept(InspectorExpressionVisitor& visitor) const = 0;
  virtual ExpressionLeaves GetLeaf() const = 0;
  // The node kind's fixed name.
  virtual const char* GetExpressionName() const = 0;

  const GuardType* Type() const { return type; }
  bool Plural() const { return plural; }
  bool HoldsValue() const { return value.object != nullptr; }

  // 1, 2, 3: the exception of the code; anything else returns. In line for the code 0 that
  // every evaluation answers.
  static void ThrowError(Error error) {
    if (error != NoError)
      ThrowErrorCode(error);
  }
  static void ThrowError(int error) { ThrowError(static_cast<Error>(error)); }

  // Result type t with storage for one value in arena; a held value is released first.
  void BindResult(const GuardType& t, bool isPlural, base::StackAllocatorBase& arena);
  // For a bound node used as a condition: BooleanExpressionRequired when the type is not
  // boolean (checked first), SingularExpressionRequired when plural.
  void RequireSingularBoolean() const;
  // The result type's value-fingerprint function over the current value.
  void FingerprintValue(Fingerprinter& fp) const;
  // True when the result type can fingerprint values (the default Fingerprintable()).
  bool ValueTypeFingerprintable() const;

  // The node's current value: value.object is what parents read. It is computed into
  // value.memory by the node, passed through from a child, or a field of the node; each
  // node kind says which.
  ConstObjectHolder value;
  const GuardType* type = nullptr;
  bool plural = false;  // false: the node must yield exactly one value
  // The kind of left chain the node can take part in (internal/left_chain.h), set by that
  // kind's constructor; null for every other node.
  const void* chainKind = nullptr;

  // The leaves whose runs are fixed say so at Bind, so that TentativeValue does their runs
  // in line instead of calling them: a literal's first value is leafValue, that of "it" the
  // current value of the node leafValue points at, and GetNext and Stop only drop the
  // value. A node of a class derived from such a leaf keeps LeafRun::none.
  enum class LeafRun : std::uint8_t { none, literal, it };
  LeafRun leafRun = LeafRun::none;
  // Set at Bind, in the same way, by the kinds whose plain GetNext and Stop only drop the
  // one value they hold (the logical operators and the aggregates, whose operands hold
  // nothing by then): the guards drop it in line.
  bool endsByDropping = false;
  const void* leafValue = nullptr;
  // Set at Bind by a node whose plain run always yields the same values, none of them
  // computed (a list of literals): fixedCount of them at fixedValues, in order. A consumer's
  // plain run may take them in a loop of its own instead of pulling them: it holds each
  // one as the node's value while it reads it, lets the interrupter end the run after each
  // value it goes on from (where the node's GetNext would), and drops the last one; a Stop
  // of the node then only drops the value.
  const void* const* fixedValues = nullptr;
  std::uint32_t fixedCount = 0;

  // The runs of a leaf with a LeafRun, as its GetFirst and its GetNext or Stop do them.
  void TakeLeafValue() {
    value.object = leafRun == LeafRun::literal
                       ? leafValue
                       : static_cast<const Expression*>(leafValue)->value.object;
  }
  // True when GetNext and Stop only drop the value, which DropValue does in their place.
  bool EndsByDropping() const { return leafRun != LeafRun::none || endsByDropping; }
  // Set at Bind by the kinds that can tell that they never yield a second value (and so
  // never report code 2 on a next value): an operator, cast or one-getter property whose
  // children are so. Together with the leaves and the kinds that end by dropping, what
  // YieldsAtMostOne answers.
  bool atMostOne = false;
  bool YieldsAtMostOne() const { return EndsByDropping() || atMostOne; }
  void DropValue() { value.object = nullptr; }

 private:
  static void ThrowErrorCode(Error error);
};

// The guard over one child. Each operation answers the child's code or the singular
// rule's: GetFirst of a singular child without a value gives 1, GetNext (and Stop) of a
// singular child that has another value gives 2. Stop of a singular child asks it for
// one more value; of a plural child it just stops it. The reader forms re-evaluate the
// child for real through the writer forms over a fresh path and check that it took the
// recorded decisions (EvaluationPathsDontMatch when not). Leaving the guard's scope stops
// the child if it still holds a value, unless the guard was disarmed; exceptions of that
// stop are dropped.
class TentativeValue {
 public:
  using Error = Expression::Error;

  TentativeValue(Expression& child, bool singular) : child_(&child), singular_(singular) {}
  TentativeValue(const TentativeValue&) = delete;
  TentativeValue& operator=(const TentativeValue&) = delete;
  ~TentativeValue() { DestroyValue(); }

  // The plain forms are inline: every node calls them for every child on every value.
  Error GetFirst() {
    if (child_->leafRun != Expression::LeafRun::none)
      child_->TakeLeafValue();
    else if (Error e = child_->GetFirst())
      return e;
    return singular_ && !child_->HoldsValue() ? Expression::NonexistentError : Expression::NoError;
  }
  Error GetNext() {
    if (!child_->HoldsValue())
      return Expression::NoError;
    if (child_->EndsByDropping()) {
      child_->DropValue();
      return Expression::NoError;
    }
    if (Error e = child_->GetNext())
      return e;
    return singular_ && child_->HoldsValue() ? Expression::NotUniqueError : Expression::NoError;
  }
  Error Stop() {
    if (!child_->HoldsValue())
      return Expression::NoError;
    if (child_->EndsByDropping()) {
      child_->DropValue();
      return Expression::NoError;
    }
    if (singular_)
      return GetNext();
    return child_->Stop();
  }
  Error GetFirst(Fingerprinter& fp, EvaluationPathWriter& path);
  Error GetNext(Fingerprinter& fp, EvaluationPathWriter& path);
  Error Stop(Fingerprinter& fp, EvaluationPathWriter& path);
  Error GetFirst(Fingerprinter& fp, EvaluationPathReader& reader);
  Error GetNext(Fingerprinter& fp, EvaluationPathReader& reader);
  Error Stop(Fingerprinter& fp, EvaluationPathReader& reader);

  // The writer forms when fp is given (path then too), the plain forms when fp is null.
  // The writer forms are reached through static functions, so that a guard used by both
  // kinds of run never escapes to a call and stays in registers.
  Error GetFirst(Fingerprinter* fp, EvaluationPathWriter* path) {
    return fp != nullptr ? WriterFirst(*child_, singular_, *fp, *path) : GetFirst();
  }
  Error GetNext(Fingerprinter* fp, EvaluationPathWriter* path) {
    return fp != nullptr ? WriterNext(*child_, singular_, *fp, *path) : GetNext();
  }
  Error Stop(Fingerprinter* fp, EvaluationPathWriter* path) {
    return fp != nullptr ? WriterStop(*child_, singular_, *fp, *path) : Stop();
  }

  // Throws EvaluationPathsDontMatch unless the decisions written after the marker of
  // fresh (at most 32 bits in all) are the next ones of reader.
  static void MatchPath(const EvaluationPathWriter& fresh, EvaluationPathReader& reader);

  // Stops the child if it holds a value, dropping any exception.
  void DestroyValue() {
    if (!armed_ || !child_->HoldsValue())
      return;
    if (child_->EndsByDropping())
      child_->DropValue();
    else
      StopDroppingErrors(*child_);
  }
  // The child keeps its value when the guard goes.
  void Disarm() { armed_ = false; }
  void Rearm() { armed_ = true; }
  bool Armed() const { return armed_; }
  Expression& Child() const { return *child_; }
  bool Singular() const { return singular_; }

 private:
  // Static, so that the guard itself never escapes to a call and stays in registers.
  static void StopDroppingErrors(Expression& child);
  static Error WriterFirst(Expression& child, bool singular, Fingerprinter& fp,
                           EvaluationPathWriter& path);
  static Error WriterNext(Expression& child, bool singular, Fingerprinter& fp,
                          EvaluationPathWriter& path);
  static Error WriterStop(Expression& child, bool singular, Fingerprinter& fp,
                          EvaluationPathWriter& path);

  Expression* child_;
  bool singular_;
  bool armed_ = true;
};

// Nodes whose values never change: the fingerprinted forms are the plain ones, nothing
// is fed, and re-fingerprinting feeds nothing. A constant has at most one value, set by
// the node's GetFirst: GetNext and Stop drop it.
class ConstantExpression : public Expression {
 public:
  Error GetNext() override;
  Error Stop() override;
  Error GetFirstWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override;
  Error GetNextWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override;
  Error StopWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override;
  bool DependencyOnItKnown() const override { return true; }
  void AddDependencyOnIt(Fingerprinter&) const override {}
  bool Fingerprintable() const override { return true; }
  Error Fingerprint(Fingerprinter&, EvaluationPathReader&) override { return NoError; }
};

// Base of a node whose plain and fingerprinted runs are one piece of code: Node provides
//   Error First(Fingerprinter* fp, EvaluationPathWriter* path);
//   Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
//   Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
// with fp and path both null for a plain run, both set for a fingerprinted one (First
// then also feeds what the node itself contributes, before its children's inputs). The
// plain forms call them with nulls; the fingerprinted forms call them with &fp, &path when
// Node::FingerprintsRuns() is true and otherwise take Expression's defaults (each value by
// its bytes). FingerprintsRuns() is the node's `fingerprintable` flag unless Node declares its
// own. A node whose GetNext ends its run defines Next as Halt, explicitly. Node befriends
// this class when the three are private.
template <class Node>
class ForwardingExpression : public Expression {
 public:
  [[gnu::flatten]] Error GetFirst() override { return Self().First(nullptr, nullptr); }
  [[gnu::flatten]] Error GetNext() override { return Self().Next(nullptr, nullptr); }
  [[gnu::flatten]] Error Stop() override { return Self().Halt(nullptr, nullptr); }
  Error GetFirstWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override {
    if (!Self().FingerprintsRuns())
      return Expression::GetFirstWithFingerprint(fp, path);
    return Self().First(&fp, &path);
  }
  Error GetNextWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override {
    if (!Self().FingerprintsRuns())
      return Expression::GetNextWithFingerprint(fp, path);
    return Self().Next(&fp, &path);
  }
  Error StopWithFingerprint(Fingerprinter& fp, EvaluationPathWriter& path) override {
    if (!Self().FingerprintsRuns())
      return Expression::StopWithFingerprint(fp, path);
    return Self().Halt(&fp, &path);
  }

 protected:
  // A template, so that an explicit instantiation of a Node that declares its own leaves it out.
  template <class Self = Node>
  bool FingerprintsRuns() const {
    return static_cast<const Self&>(*this).fingerprintable;
  }

 private:
  Node& Self() { return static_cast<Node&>(*this); }
};

// One singular operand and an operation found by LookupAccessor at bind time. The value
// is computed into the node's storage; while the node holds it the operand keeps the
// value it was computed from.
class UnaryExpression : public ForwardingExpression<UnaryExpression> {
 public:
  explicit UnaryExpression(Expression* operandExpression) : operand(operandExpression) {}

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  // SingularExpressionRequired for a plural operand, before the accessor is looked up.
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override;
  const char* GetExpressionName() const override { return "UnaryExpression"; }

  // The operation for the operand's bound type; throws OperationNotDefined when none.
  virtual const UnaryAccessor& LookupAccessor() = 0;

  Expression* operand;
  const UnaryAccessor* accessor = nullptr;
  bool fingerprintable = false;

 private:
  friend class ForwardingExpression<UnaryExpression>;
  void Apply();
  // The accessor's dependency inputs are fed first in a fingerprinted run.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  // One value only: the next one is the end of the run.
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path) { return Halt(fp, path); }
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
};

// Instantiated in expression_tree.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<UnaryExpression>;

// One of the registry's core types ("boolean", "integer", ...); OperationNotDefined
// carrying the name when the registry has none of that name.
const GuardType& RequiredCoreType(const GuardType* type, base::ConstData name);

// Calls accessor.Get, reading NoSuchObject as "no value". In line: every operator and cast
// node calls one for each value.
inline void GetUnaryValue(const UnaryAccessor& accessor, ConstObjectHolder& result,
                          const ConstObjectHolder& operand) {
  try {
    accessor.Get(result, operand);
  } catch (const base::NoSuchObject&) {
    result.object = nullptr;
  }
}
inline void GetBinaryValue(const BinaryAccessor& accessor, ConstObjectHolder& result,
                           const ConstObjectHolder& left, const ConstObjectHolder& right) {
  try {
    accessor.Get(result, left, right);
  } catch (const base::NoSuchObject&) {
    result.object = nullptr;
  }
}

}  // namespace orv::relevance_engine
