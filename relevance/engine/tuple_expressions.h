#pragma once
// Tuple nodes of the expression tree (expression_tree.h gives the protocol they follow).
//
//   TupleExpression          "a, b": the pair of head and the rest (another TupleExpression,
//                            or a WorldExpression after the last member). The automaton
//                            builds "a, b, c" as (a, (b, (c, world)))
//   ItemOfExpression         "item n of x" (singular) and "items n of x" (plural): member n,
//                            from 0, of each tuple value of x; n must be an integer literal
//   ImplicitTupleConversion  the conversion a tuple coercion wraps around a finished root:
//                            members of a supported type stay, every other member is cast
//                            to the target type; only the pairs above a converted member
//                            are rebuilt
//
// Values (tuple values are TupleNode chains, structured_types.h):
//   - a TupleExpression's value is its own `node`, pointing at the values its children
//     hold; it comes out head-major: heads 1, 2 and tails x, y give (1, x), (1, y), (2, x),
//     (2, y). A tuple whose head yields nothing yields nothing, without evaluating the tail;
//   - an ItemOfExpression passes through a member of the value its tuple child holds;
//   - an ImplicitTupleConversion points at its own rebuilt nodes and converted members,
//     kept in storage reserved at binding, so converting a value allocates nothing.
// While any of them holds a value, its children hold the values it points into.
//
// Plurality: a tuple is plural when either part is; "item n of" is singular even over a
// plural tuple (a singular consumer then reports a non-unique object), "items n of" plural.
//
// Failures at binding: TupleIndexNotAnIntegerLiteral (a computed, negative or parenthesised
// arithmetic index), TupleIndexOutOfRange (the index reaches past the last member),
// ConversionHasWrongType and OperationNotDefined (a member type without the coercion's
// cast, or with one of another type). While converting a value: ValueNotConverted when a
// member's cast has no value; the members converted so far are released.
//
// Fingerprints: a tuple is fingerprintable when both parts are, "item(s) of" when its
// tuple is; the conversion is not (tuple types have no value-fingerprint function).
//
// Example ("item 1 of (1, "a")", with i0 the literal 1, s the string, w a world node):
//   TupleExpression inner(&s, &w), pair(&i0, &inner);
//   IntegerExpression one(1);
//   ItemOfExpression item(false, &one, &pair);
//   item.Bind(nullptr, arena);   // item.type: "string"
//   item.GetFirst();             // item.value.object points at s's string

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/structured_types.h"

namespace orv::relevance_engine {

// The binding errors of "item(s) of"; Text() is the sentence the front ends show.
class TupleIndexNotAnIntegerLiteral : public base::DebuggableException {
 public:
  static const char* Text() {
    return "This expression contained a tuple index which was not an integer literal.";
  }
};

class TupleIndexOutOfRange : public base::DebuggableException {
 public:
  explicit TupleIndexOutOfRange(std::int64_t index) : index_(index) {}
  std::int64_t Index() const { return index_; }
  std::string Text() const {
    return "The tuple index " + std::to_string(index_) + " is out of range.";
  }

 private:
  std::int64_t index_;
};

class TupleExpression : public ForwardingExpression<TupleExpression> {
 public:
  TupleExpression(Expression* headExpression, Expression* tailExpression)
      : head(headExpression), tail(tailExpression) {}

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {head, tail}; }
  const char* GetExpressionName() const override { return "TupleExpression"; }

  Expression* head;
  Expression* tail;
  TupleNode node;

 private:
  friend class ForwardingExpression<TupleExpression>;
  // The fingerprinted forms always run the node's own code: it is reached only where both
  // parts are fingerprintable, and tuple values have no fingerprint of their own.
  bool FingerprintsRuns() const { return true; }
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
  // Makes the pair of the head's and the tail's current values the node's; both keep them.
  Error Hold(TentativeValue& headValue, TentativeValue& tailValue);
  // From the head's current value on: the first head value with a tail value.
  Error Pair(TentativeValue& headValue, TentativeValue& tailValue, Fingerprinter* fp,
             EvaluationPathWriter* path);
};

// Instantiated in tuple_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<TupleExpression>;

class ItemOfExpression : public ForwardingExpression<ItemOfExpression> {
 public:
  ItemOfExpression(bool isPlural, Expression* indexNode, Expression* tupleNode)
      : pluralPhrase(isPlural), indexExpression(indexNode), tupleExpression(tupleNode) {}

  bool DependencyOnItKnown() const override { return tupleExpression->DependencyOnItKnown(); }
  void AddDependencyOnIt(Fingerprinter& fp) const override {
    tupleExpression->AddDependencyOnIt(fp);
  }
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override { return {indexExpression, tupleExpression}; }
  const char* GetExpressionName() const override { return "ItemOfExpression"; }

  // The index of a bound integer literal node: TupleIndexNotAnIntegerLiteral for any
  // other node (a negative literal included), TupleIndexOutOfRange above 4294967295.
  static std::uint32_t GetIndex(const Expression& expression);
  // The type of member i of tuple type t; TupleIndexOutOfRange(i) past the last member.
  static const GuardType* TupleMemberType(std::uint32_t i, const GuardType& t);

  bool pluralPhrase;  // "items" rather than "item"
  Expression* indexExpression;
  Expression* tupleExpression;
  std::uint32_t index = 0;
  bool fingerprintable = false;

 private:
  friend class ForwardingExpression<ItemOfExpression>;
  // A plain run when fp is null.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Take(TentativeValue& tupleValue);
};

// Instantiated in tuple_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<ItemOfExpression>;

class ImplicitTupleConversion : public Expression {
 public:
  // supported must contain the world type (the chain's end); castName must live as long
  // as the node (the holder passes a copy in its arena).
  ImplicitTupleConversion(Expression* operandExpression,
                          const std::vector<const GuardType*>& supported, const GuardType& target,
                          base::ConstData castName)
      : operand(operandExpression),
        supportedTypes(supported),
        targetType(&target),
        castName(castName) {}

  Error GetFirst() override;
  Error GetNext() override;
  Error Stop() override;
  bool DependencyOnItKnown() const override { return false; }
  void AddDependencyOnIt(Fingerprinter&) const override {}
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  // Binds over an operand that is already bound (the coerced root).
  void BindLate(base::StackAllocatorBase& arena);
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override { visitor.Visit(*operand); }
  ExpressionLeaves GetLeaf() const override { return {operand}; }
  const char* GetExpressionName() const override { return "ImplicitTupleConversion"; }

  // No value; every converted member is destroyed.
  void ClearValue();
  // t inherits from one of the supported types.
  bool IsSupportedType(const GuardType* t) const;
  // The converted type of t, reserving a node per rebuilt pair and a holder per cast.
  const GuardType* ConvertType(const GuardType* t, base::StackAllocatorBase& arena);
  // The converted value of the operand's value; ValueNotConverted when a cast has none.
  const void* ConvertValue(const ConstObjectHolder& operandValue);
  const void* ConvertSubValue(const void* v, const GuardType* t);
  // Every cast holder holds a value exactly when holding is true.
  bool AllCastsMatch(bool holding) const;

  struct MemberCast {
    const UnaryAccessor* cast;
    ConstObjectHolder converted;
  };

  Expression* operand;
  std::vector<const GuardType*> supportedTypes;
  const GuardType* targetType;
  base::ConstData castName;
  std::deque<MemberCast> casts;  // a deque: holders are neither copied nor moved
  std::vector<TupleNode> nodes;
  std::size_t nodeCursor = 0;
  std::size_t castCursor = 0;

 private:
  Error Converted(TentativeValue& operandValue);
};

}  // namespace orv::relevance_engine
