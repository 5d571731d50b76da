#pragma once
// Structured type names and the tuple and tagged types the registry makes from them.
//
// A structured name ends in ")": a tag (possibly empty), "(", a space, a member list, a
// space, ")": "( integer, string )", "tag( integer, string )". Members are separated by a
// comma and a space outside parentheses, so "( integer, ( string, boolean ) )" has two.
//
// A tuple type is a pair of its first member and the tuple of the rest, ending in world:
// "( integer, string )" is (integer, (string, world)). A tagged type inherits from the
// type it tags and holds the same values.
//
//   StructuredTypeNameInfo  splits a structured name into tag and member list
//   MemberTypeIterator      walks a member list forwards and backwards
//   TupleTypeName           the name of the pair of a head and a tail type
//   InspectorTypeNameBuilder, MakeTupleTypeName   build structured names
//   TupleNode, TupleItem    the in-memory tuple value and its members
//   InspectorTuple2/3       tuple values built by inspector modules
//   TupleDefinition         owns one tuple type (made once per (head, tail) pair) with its
//                           "string" cast and its relations "=", "<", "<="
//   TaggedTypeDefinition    owns one tagged type (made once per (type, tag) pair)
//
// The definitions are made and kept by the type registry (type_registry.h) under its
// locks, live until the registry is reset, and never move (the registry keeps them in
// ExtensibleArrays), so the types they own keep their address.
//
// Example:
//   StructuredTypeNameInfo info(ConstData("tag( integer, string )"));
//   info.Tag();       // "tag"
//   info.Members();   // "integer, string"

#include <cstdint>
#include <string>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/time/token_table.h"
#include "relevance/engine/operators.h"
#include "relevance/engine/relevance_type.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {

class BadStructuredTypeName : public base::DebuggableException {};
class BadTypeList : public base::DebuggableException {};

// Not empty and its last byte is ")".
bool IsStructuredTypeName(base::ConstData name);

class StructuredTypeNameInfo {
 public:
  // Throws BadStructuredTypeName unless the part from the first "(" is at least 4 bytes,
  // begins "( " and ends " )".
  explicit StructuredTypeNameInfo(base::ConstData name);

  base::ConstData Tag() const { return tag_; }
  base::ConstData Members() const { return members_; }

 private:
  base::ConstData tag_;
  base::ConstData members_;
};

// The first member of a list (up to the first comma outside parentheses), the last (after
// the last such comma and its space). BadTypeList for a separating comma without a blank.
base::ConstData FirstType(base::ConstData list);
base::ConstData LastType(base::ConstData list);

// A position in a member list: a member, or the empty range at the list's start (before
// the first member) or at its end (after the last).
class MemberTypeIterator {
 public:
  MemberTypeIterator(base::ConstData list, base::ConstData current)
      : list_(list), current_(current) {}

  base::ConstData operator*() const { return current_; }
  MemberTypeIterator& operator++();
  MemberTypeIterator& operator--();

  bool AtEnd() const { return current_.IsEmpty() && current_.Start() == list_.end(); }
  bool BeforeFirst() const { return current_.IsEmpty() && current_.Start() == list_.begin(); }

 private:
  base::ConstData list_;
  base::ConstData current_;
};

// At the first member; TypeListEnd at the position after the last.
MemberTypeIterator TypeListBegin(base::ConstData list);
MemberTypeIterator TypeListEnd(base::ConstData list);

// "( head )" when tail is world (""), else "( head, " and the tail's name after its "( ".
std::string TupleTypeName(base::ConstData headName, base::ConstData tailName);

// ---------------------------------------------------------------------------------------
// Tuple values.
//
// A tuple value of n members is a chain of n TupleNodes: head points at a member's value,
// tail at the next node (after the last member: the world object, or null in values built
// by inspector modules; it is never read, every walk is bounded by the member count or the
// member types). A getter that returns a tuple writes the nodes into its result memory (16
// bytes per member); the member values live wherever the getter keeps them.
struct TupleNode {
  const void* head = nullptr;
  const void* tail = nullptr;

  TupleNode() = default;
  TupleNode(const void* headValue, const void* tailValue) : head(headValue), tail(tailValue) {}
};
static_assert(sizeof(TupleNode) == 16);

// Member n (from 0) of the tuple whose first node is first; n must be below the member
// count, which the tuple's type tells.
const void* TupleItem(std::uint32_t n, const TupleNode* first);

// ---------------------------------------------------------------------------------------
// Type names.

// Space, "0"-"9", "_" and "a"-"z": built once, on first use (made at start-up), kept.
const base::ByteSet& CharactersAllowedInAtomicTypeName();
// Empty (world), or a run of allowed characters not beginning or ending with a space.
bool IsAtomicTypeName(base::ConstData name);

// Builds structured names: StartStructuredType(""), AddType("integer"), AddType("string"),
// EndStructuredType() gives "( integer, string )".
class InspectorTypeNameBuilder {
 public:
  void Clear();
  // ", " first unless the text is empty or ends with a space; then the name.
  void AddType(base::ConstData name);
  // AddType(prefix), then "( "; one level deeper.
  void StartStructuredType(base::ConstData prefix);
  // " )"; one level up.
  void EndStructuredType();

  const std::string& Text() const { return text_; }
  int Depth() const { return depth_; }

 private:
  std::string text_;
  int depth_ = 0;
};

// The name of the tuple type of the given member names: ("integer", "string") gives
// "( integer, string )".
std::string MakeTupleTypeName(const char* a, const char* b);
std::string MakeTupleTypeName(const char* a, const char* b, const char* c);
std::string MakeTupleTypeName(const char* a, const char* b, const char* c, const char* d);

// Tuple values of two and three members for inspector modules. The object is the value
// handed to the engine (its first node comes first); PointTo makes it refer to member
// values, which must outlive every use of the tuple. Copies link their own nodes.
// TypeName() is the tuple type's name from the members' TypeName(), made on first use and
// kept until the process ends.
//
//   InspectorTuple2<integer, integer> pair;
//   pair.PointTo(least, greatest);   // "( integer, integer )"
template <class A, class B>
class InspectorTuple2 {
 public:
  InspectorTuple2() { nodes_[0].tail = &nodes_[1]; }
  InspectorTuple2(const InspectorTuple2& other) { *this = other; }
  InspectorTuple2& operator=(const InspectorTuple2& other) {
    nodes_[0] = TupleNode(other.nodes_[0].head, &nodes_[1]);
    nodes_[1] = TupleNode(other.nodes_[1].head, nullptr);
    return *this;
  }

  void PointTo(const A& a, const B& b) {
    nodes_[0] = TupleNode(&a, &nodes_[1]);
    nodes_[1] = TupleNode(&b, nullptr);
  }
  const A& First() const { return *static_cast<const A*>(nodes_[0].head); }
  const B& Second() const { return *static_cast<const B*>(nodes_[1].head); }
  const TupleNode* Nodes() const { return nodes_; }

  static const char* TypeName() {
    static const std::string* name =
        new std::string(MakeTupleTypeName(A::TypeName(), B::TypeName()));
    return name->c_str();
  }

 private:
  TupleNode nodes_[2];
};

template <class A, class B, class C>
class InspectorTuple3 {
 public:
  InspectorTuple3() { Link(); }
  InspectorTuple3(const InspectorTuple3& other) { *this = other; }
  InspectorTuple3& operator=(const InspectorTuple3& other) {
    for (int i = 0; i < 3; ++i)
      nodes_[i].head = other.nodes_[i].head;
    Link();
    return *this;
  }

  void PointTo(const A& a, const B& b, const C& c) {
    nodes_[0].head = &a;
    nodes_[1].head = &b;
    nodes_[2].head = &c;
    Link();
  }
  const A& First() const { return *static_cast<const A*>(nodes_[0].head); }
  const B& Second() const { return *static_cast<const B*>(nodes_[1].head); }
  const C& Third() const { return *static_cast<const C*>(nodes_[2].head); }
  const TupleNode* Nodes() const { return nodes_; }

  static const char* TypeName() {
    static const std::string* name =
        new std::string(MakeTupleTypeName(A::TypeName(), B::TypeName(), C::TypeName()));
    return name->c_str();
  }

 private:
  void Link() {
    nodes_[0].tail = &nodes_[1];
    nodes_[1].tail = &nodes_[2];
    nodes_[2].tail = nullptr;
  }
  TupleNode nodes_[3];
};

// ---------------------------------------------------------------------------------------
// Tuple types.

class TupleDefinition;

// One of the relations "equal" (6), "less than" (7), "less than or equal" (8) of a tuple
// type, built from its members' relations of the same id: equal when every member is
// equal, ordered lexicographically by member.
class TupleBinaryOperatorDefinition {
 public:
  using Comparison = bool (TupleBinaryOperatorDefinition::*)(const TupleNode&,
                                                             const TupleNode&) const;

  explicit TupleBinaryOperatorDefinition(BinaryOperatorID id);

  // Once it succeeded: finds the members' operators and registers this one as the tuple
  // type's only operator of its id. A member without the operator leaves the tuple type
  // without it (nothing is thrown). An operator the registry already linked on the tuple
  // type is kept.
  void SetUp(GuardType& tupleType, const GuardType& booleanType);
  bool IsSetUp() const { return setUp_; }

  bool Equal(const TupleNode& left, const TupleNode& right) const;
  bool Less(const TupleNode& left, const TupleNode& right) const;
  bool LessOrEqual(const TupleNode& left, const TupleNode& right) const;
  bool GetResult(const TupleNode& left, const TupleNode& right) const;
  // The member operators, on the heads and on the tails.
  bool GetHeadResult(const TupleNode& left, const TupleNode& right) const;
  bool GetTailResult(const TupleNode& left, const TupleNode& right) const;

  // The accessor's getter: writes GetResult's boolean (one byte) to result when not null.
  static void GenericGetter(void* result, const void* left, const void* right, const void* data);

 private:
  BinaryOperatorID id_;
  BinaryAccessor accessor_;
  const GuardType* leftType_ = nullptr;
  const GuardType* rightType_ = nullptr;
  Comparison comparison_ = nullptr;
  const BinaryAccessor* headAccessor_ = nullptr;
  const BinaryAccessor* tailAccessor_ = nullptr;  // null when the tail is world
  const BinaryAccessor* table_[1] = {};
  bool setUp_ = false;
};

// The definition of one tuple type (the pair of a head and a tail type): its name, the
// GuardType (value size 16 + the tail's, no destructor, no fingerprint), its "string" cast
// and its three relations. The registry keeps it at a fixed address.
class TupleDefinition {
 public:
  TupleDefinition(const GuardType& head, const GuardType& tail, const GuardType* stringType,
                  const GuardType* booleanType);
  TupleDefinition(const TupleDefinition&) = delete;
  TupleDefinition& operator=(const TupleDefinition&) = delete;

  GuardType& Type() { return type_; }
  const GuardType& Type() const { return type_; }

  // Sets up the "string" cast and the relations that are not set up yet, with the given
  // core types (either may be null: then the functions needing it stay missing). Called
  // when the definition is made and again when the registry has linked its tables, so
  // that a tuple type made while linking gets its functions once its members have theirs.
  void LinkToNewFunctions(const GuardType* stringType, const GuardType* booleanType);
  bool HasStringCast() const { return castSetUp_; }

  // The tuple string of a value: the head's "string" text as one member, then the tail's
  // tuple string; NFC-normalised.
  static inspector_string CastToString(const TupleNode& value, const TupleDefinition& definition);
  // The cast's getter: constructs CastToString of value (a TupleNode) in result when not null.
  static void GenericCastToString(void* result, const void* value, const void* definition);

  static void NoDestructor(const void*) {}

 private:
  void SetUpCastToString();

  std::string name_;
  GuardType type_;
  const GuardType* stringType_;
  const GuardType* booleanType_;
  UnaryAccessor cast_;
  const UnaryAccessor* headCast_ = nullptr;
  const UnaryAccessor* tailCast_ = nullptr;  // null when the tail is world
  base::TokenTableAssociation<CastDefinition> castTable_[2];
  bool castSetUp_ = false;
  TupleBinaryOperatorDefinition operators_[3];
};

class TaggedTypeDefinition {
 public:
  // Named the tag followed by the type's name; parent the type; same values and members.
  TaggedTypeDefinition(const GuardType& type, base::ConstData tag);
  TaggedTypeDefinition(const TaggedTypeDefinition&) = delete;
  TaggedTypeDefinition& operator=(const TaggedTypeDefinition&) = delete;

  GuardType& Type() { return type_; }

 private:
  std::string name_;
  GuardType type_;
};

}  // namespace orv::relevance_engine
