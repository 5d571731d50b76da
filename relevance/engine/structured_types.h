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
//   TupleDefinition         owns one tuple type (made once per (head, tail) pair)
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

#include "base/bytes/data.h"
#include "base/errors/debuggable_exception.h"
#include "relevance/engine/relevance_type.h"

class BadStructuredTypeName : public DebuggableException {};
class BadTypeList : public DebuggableException {};

// Not empty and its last byte is ")".
bool IsStructuredTypeName(ConstData name);

class StructuredTypeNameInfo {
 public:
  // Throws BadStructuredTypeName unless the part from the first "(" is at least 4 bytes,
  // begins "( " and ends " )".
  explicit StructuredTypeNameInfo(ConstData name);

  ConstData Tag() const { return tag_; }
  ConstData Members() const { return members_; }

 private:
  ConstData tag_;
  ConstData members_;
};

// The first member of a list (up to the first comma outside parentheses), the last (after
// the last such comma and its space). BadTypeList for a separating comma without a blank.
ConstData FirstType(ConstData list);
ConstData LastType(ConstData list);

// A position in a member list: a member, or the empty range at the list's start (before
// the first member) or at its end (after the last).
class MemberTypeIterator {
 public:
  MemberTypeIterator(ConstData list, ConstData current) : list_(list), current_(current) {}

  ConstData operator*() const { return current_; }
  MemberTypeIterator& operator++();
  MemberTypeIterator& operator--();

  bool AtEnd() const { return current_.IsEmpty() && current_.Start() == list_.end(); }
  bool BeforeFirst() const { return current_.IsEmpty() && current_.Start() == list_.begin(); }

 private:
  ConstData list_;
  ConstData current_;
};

// At the first member; TypeListEnd at the position after the last.
MemberTypeIterator TypeListBegin(ConstData list);
MemberTypeIterator TypeListEnd(ConstData list);

// "( head )" when tail is world (""), else "( head, " and the tail's name after its "( ".
std::string TupleTypeName(ConstData headName, ConstData tailName);

class TupleDefinition {
 public:
  TupleDefinition(const GuardType& head, const GuardType& tail, const GuardType* stringType,
                  const GuardType* booleanType);
  TupleDefinition(const TupleDefinition&) = delete;
  TupleDefinition& operator=(const TupleDefinition&) = delete;

  GuardType& Type() { return type_; }

  // Attaches the tuple's own functions to its type again after the registry was rebuilt.
  // The tuple type's "string" cast and its equal / less than / less than or equal operators
  // are built with the tuple values (tuple nodes and strings); until those exist a tuple
  // type has none of them and this only refreshes the handed-in core types.
  void LinkToNewFunctions(const GuardType* stringType, const GuardType* booleanType);

  static void NoDestructor(const void*) {}

 private:
  std::string name_;
  GuardType type_;
  const GuardType* stringType_;
  const GuardType* booleanType_;
};

class TaggedTypeDefinition {
 public:
  // Named the tag followed by the type's name; parent the type; same values and members.
  TaggedTypeDefinition(const GuardType& type, ConstData tag);
  TaggedTypeDefinition(const TaggedTypeDefinition&) = delete;
  TaggedTypeDefinition& operator=(const TaggedTypeDefinition&) = delete;

  GuardType& Type() { return type_; }

 private:
  std::string name_;
  GuardType type_;
};
