#pragma once
// Property, world, string and unary operator nodes of the expression tree
// (expression_tree.h gives the protocol).
//
//   PropertyExpression       a registered property applied to the values of its child:
//                            "name of operating system", "file "/etc/passwd"",
//                            "character 3 of x"
//   WorldExpression          the implicit object of a property written without "of"
//   StringExpression         a quoted string constant
//   UnaryOperatorExpression  prefix "-"
//
// The shapes the parser builds for a property P:
//   P of B      index null, object B
//   P           index null, object a WorldExpression
//   P I         index I, object null (a global property with an index)
//   P I of B    index a ComputedPropertyExpression over I and B made with isIndex (it
//               binds B itself), object B
// After Bind, `index` is the driving child (the one the node evaluates) and both fields
// are set; with one child they are the same node.
//
// Plurality follows the phrase: a property written with its plural phrase ("names") is
// plural and yields, for each value of its child in order, every value the getters give;
// written with the singular phrase it is singular, and a second value is reported where
// the node is consumed (code 2), not here. The child is held to its own flag: a singular
// child without a value gives code 1, one with a second value code 2. An object value for
// which the getter gives nothing (it answers false or throws NoSuchObject) is skipped.
//
// Getters are called as getter(result, object value, index value, iteration state,
// data); initial and final getters of aggregate properties get null object and index.
// The iteration state is allocated once at Bind and constructed afresh by every GetFirst,
// so an evaluation never sees where the previous one stopped. Whatever a getter allocates
// in the arena for one value is released (the arena goes back to the mark taken before
// that value's first getter) before the next value is produced: memory stays flat over a
// long enumeration, and a value read from a property stays valid only until its next
// GetNext or Stop. An iterated getter therefore keeps its position in its iteration state
// (or on the heap), never in arena memory it took for an earlier value.
//
// Interruption: after every "next" getter the node calls Check_For_Inspector_Interruption;
// what that throws passes through, the node's value released first.
//
// Example (the tree of "names of things", with "thing"/"things" a plural world property
// and "name"/"names" a property of thing):
//   WorldExpression world;
//   PropertyExpression things(ConstData("things"), nullptr, &world);
//   PropertyExpression names(ConstData("names"), nullptr, &things);
//   names.Bind(nullptr, arena);          // OperationNotDefined if "names" is unknown
//   for (auto e = names.GetFirst(); e == 0 && names.HoldsValue(); e = names.GetNext())
//     Use(names.value.object);

#include <cstdint>
#include <utility>

#include "foundation/base/bytes/data.h"
#include "relevance/engine/expression_tree.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {

// The one value of the world type, the object of every global property. Its bytes are
// never read.
const void* TheWorldObject();

class PropertyExpression : public ForwardingExpression<PropertyExpression> {
 public:
  // name is kept as given (the parser passes a copy in the arena); index or object may
  // be null as the shapes above say.
  PropertyExpression(base::ConstData phrase, Expression* indexExpression,
                     Expression* objectExpression)
      : name(phrase), index(indexExpression), object(objectExpression) {}
  // Destroys the iteration state, then the held value.
  ~PropertyExpression() override;

  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fp) const override;
  bool Fingerprintable() const override;
  // Structural: the dependency function, then the driving child's; no getter is called.
  Error Fingerprint(Fingerprinter& fp, EvaluationPathReader& reader) override;
  // OperationNotDefined carrying the phrase, or InspectorBlacklisted.
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  // The driving child, then the object child when it is another node.
  void Accept(InspectorExpressionVisitor& visitor) const override;
  ExpressionLeaves GetLeaf() const override;
  const char* GetExpressionName() const override { return "PropertyExpression"; }

  // True for a property registered on the world (a global property).
  bool ParentIsWorld() const;

  base::ConstData name;
  Expression* index;
  Expression* object;
  bool fingerprintable = false;
  base::StackAllocatorBase* allocator = nullptr;
  const PropertyAccessor* accessor = nullptr;
  ObjectHolder iterator;
  void* valueMark = nullptr;

  // One phase of the enumeration; sets found when the node now holds a value.
  using Step = Error (PropertyExpression::*)(bool& found, TentativeValue& child);
  Step step = nullptr;                     // null: exhausted
  Fingerprinter* fingerprinter = nullptr;  // set during a fingerprinted call
  EvaluationPathWriter* pathWriter = nullptr;
  std::uint32_t fixedAt = 0;
  // Set at Bind for a property with one getter value (no initial or final phase, no next
  // getter) over a literal, "it" or the world: its plain first value is taken in short.
  bool oneGetterOverLeaf = false;

  Error TryFirstInitial(bool& found, TentativeValue& child);
  Error TryNextInitial(bool& found, TentativeValue& child);
  Error TryFirstMiddle(bool& found, TentativeValue& child);
  Error TryNextMiddle(bool& found, TentativeValue& child);
  // The middle phases over a list of literals in a plain run (Expression::fixedValues):
  // the node steps through its values itself (fixedAt), as the list's GetNext would,
  // interrupter included.
  Error FixedFirstMiddle(bool& found);
  Error FixedNextMiddle(bool& found);
  Error FixedMiddleFrom(bool& found);
  Error TryFirstFinal(bool& found, TentativeValue& child);
  Error TryNextFinal(bool& found, TentativeValue& child);

  Error GetFirstSubvalue(TentativeValue& child);
  Error GetNextSubvalue(TentativeValue& child);
  void TryRelativeFirst(bool& found);
  void TryRelativeNext(bool& found);

 private:
  friend class ForwardingExpression<PropertyExpression>;
  // A plain run when fp is null; First feeds the dependency function first.
  Error First(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Next(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Halt(Fingerprinter* fp, EvaluationPathWriter* path);
  Step FirstStep() const;
  Step AfterMiddle() const;
  void RestartIterator();
  // Calls one getter into the node's storage; NoSuchObject means no value.
  void CallGetter(bool& found, PropertyFunction getter, const void* objectValue,
                  const void* indexValue);
  void CheckInterruption();
  // Run with the child's calls going to fp and path (plain when null) for its duration.
  Error RunFeeding(Fingerprinter* fp, EvaluationPathWriter* path);
  Error Run();
  Error StopChild(TentativeValue& child);
};

// Instantiated in property_expressions.cpp, where the plain forms inline the run functions.
extern template class ForwardingExpression<PropertyExpression>;

class WorldExpression : public ConstantExpression {
 public:
  Error GetFirst() override;
  // "it" inside a global property refers to the enclosing referent.
  const Expression* ReferentForIt() const override { return referent; }
  void Bind(const Expression* referentExpression, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "WorldExpression"; }

  const Expression* referent = nullptr;
};

// The value lives in the node. The text is taken as given: the parser has already decoded
// its %-sequences, so it may hold NUL bytes.
class StringExpression : public ConstantExpression {
 public:
  explicit StringExpression(const inspector_string& text) : literal(text) {}
  // The literal made from text in place (no copy of a string value).
  explicit StringExpression(base::AutoUString<base::UTF8>&& text) : literal(std::move(text)) {}

  Error GetFirst() override;
  void Bind(const Expression* referent, base::StackAllocatorBase& arena) override;
  bool StateIsValid() const override { return true; }
  void Accept(InspectorExpressionVisitor&) const override {}
  ExpressionLeaves GetLeaf() const override { return {}; }
  const char* GetExpressionName() const override { return "StringExpression"; }

  inspector_string literal;
};

class UnaryOperatorExpression : public UnaryExpression {
 public:
  UnaryOperatorExpression(UnaryOperatorID id, Expression* operandExpression)
      : UnaryExpression(operandExpression), operatorId(id) {}

  // OperationNotDefined carrying the operator's name ("minus").
  const UnaryAccessor& LookupAccessor() override;

  UnaryOperatorID operatorId;
};

}  // namespace orv::relevance_engine
