#pragma once
// GuardType: one relevance type at run time, and the look-ups the parser makes on it.
//
// A type has a name ("" for world), the size and life functions of its values, a parent,
// and the tables in which a value's properties, casts, unary operator and binary
// operators are found. The type registry (type_registry.h) makes every GuardType, links
// parents and fills the tables; they point into arrays the registry owns, so a type and
// everything found through it are valid until the registry is rebuilt.
//
// Every look-up falls back along the chain of parent types (the type, its parent, the
// parent's parent, ...):
//   Property(name, index)  the most derived object type first, and for it the most derived
//                          index type; plural tells whether the name was the plural one
//   Cast(name)             the nearest type that has the cast
//   UnaryOperator(id)      the nearest type whose slot is filled
//   BinaryOperator(id, r)  the most specific (left, right) pair, refusing ambiguous pairs:
//                          with (A, Y) and (B, X) registered, A derived from B and X from
//                          Y, asking for (A, X) is not defined
// A missing entry throws OperationNotDefined (engine_errors.h) with the name asked for; a
// blacklisted property or cast is found but refused with InspectorBlacklisted.
//
// Among registrations with equal keys the registry orders the earliest registered first,
// and every look-up takes the first entry, so the earliest registration wins.
//
// Threads: look-ups only read; any thread may make them while the registry is validated
// and not being rebuilt. Callers without an object or index pass the registry's world.
//
// Example:
//   PropertyDefinition d = fileType->Property(ConstData("lines"), *registry.World());
//   // d.accessor->resultType is "string"'s type; d.plural is true

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/time/token_table.h"
#include "relevance/engine/operators.h"

namespace orv::relevance_engine {

class GuardType;
class TypeRegistry;

// One entry of a property table: a property under one of its two names.
struct PropertyAssociation {
  const char* name;  // the singular or the plural name, borrowed from the registration
  const GuardType* indexType;
  const GuardType* objectType;
  const PropertyAccessor* accessor;
  bool plural;  // true for the plural name's entry
  bool blacklisted;
  std::uint32_t registration;  // the registration's place in its list: the earliest wins ties
};

struct CastDefinition {
  const UnaryAccessor* accessor = nullptr;  // null: no such cast
  bool blacklisted = false;
};

// The cast table of a type without casts; its closing row is the shared empty definition.
const base::TokenTable<CastDefinition>& NoCasts();

// The answer of a property look-up.
struct PropertyDefinition {
  const PropertyAccessor* accessor;
  bool plural;
};

// A property or cast named by the inspector blacklist. The text is the class name; Name()
// is the inspector's blacklist name ("name of <file>", "<integer> as string").
class InspectorBlacklisted : public base::DebuggableException {
 public:
  explicit InspectorBlacklisted(std::string blacklistName) : name_(std::move(blacklistName)) {}
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// The accessors of one operator with one left type, sorted by the right type's address.
class BinaryOperatorTable {
 public:
  BinaryOperatorTable() = default;
  BinaryOperatorTable(const BinaryAccessor* const* first, std::uint32_t count)
      : first_(first), count_(count) {}

  // The first accessor whose right type is right, or null.
  const BinaryAccessor* Lookup(const GuardType* right) const;
  std::uint32_t Count() const { return count_; }

 private:
  const BinaryAccessor* const* first_ = nullptr;
  std::uint32_t count_ = 0;
};

class GuardType {
 public:
  GuardType() = default;
  GuardType(const char* name, const char* parentName, std::uint32_t valueSize,
            ValueDestroyFunction destroy, ValueFingerprintFunction fingerprint);

  const char* Name() const { return name_; }
  base::ConstData NameData() const;
  const char* ParentName() const { return parentName_; }
  std::uint32_t ValueSize() const { return valueSize_; }
  ValueDestroyFunction DestroyFunction() const { return destroy_; }
  ValueFingerprintFunction FingerprintFunction() const { return fingerprint_; }
  const GuardType* Parent() const { return parent_; }
  // The first member and the rest of a tuple type (also of a tagged tuple type).
  const GuardType* HeadType() const { return headType_; }
  const GuardType* TailType() const { return tailType_; }
  bool IsUndefined() const { return undefined_; }

  // Filled by the registry.
  void SetParent(const GuardType* parent) { parent_ = parent; }
  void SetMembers(const GuardType* head, const GuardType* tail) {
    headType_ = head;
    tailType_ = tail;
  }
  void SetUndefined(bool undefined) { undefined_ = undefined; }
  // The registry that links this type's tables; a property look-up asks it to link the
  // property tables first (TypeRegistry::LinkPropertiesOnFirstUse), a cast or operator
  // look-up the cast and operator tables (LinkOperatorsOnFirstUse). Null: the tables are
  // complete as they are.
  void SetRegistry(TypeRegistry* registry) { registry_ = registry; }
  // Entries whose object type is this type, sorted by name, then index type (address).
  void SetProperties(const PropertyAssociation* first, std::uint32_t count) {
    properties_ = first;
    propertyCount_ = count;
  }
  // Rows sorted by name, without repeated names, closed by a row with a null name.
  void SetCasts(const base::TokenTable<CastDefinition>& casts) { casts_ = casts; }
  void SetUnaryOperator(UnaryOperatorID id, const UnaryAccessor* accessor);
  void SetBinaryOperators(BinaryOperatorID id, const BinaryAccessor* const* first,
                          std::uint32_t count);

  // True when other is this type or one of its ancestors.
  bool InheritsFrom(const GuardType& other) const;

  PropertyDefinition Property(base::ConstData name, const GuardType& indexType) const;
  bool ExistsCast(base::ConstData name) const;
  const UnaryAccessor& Cast(base::ConstData name) const;
  const UnaryAccessor& UnaryOperator(UnaryOperatorID id) const;
  // With this type as the left operand's type.
  const BinaryAccessor& BinaryOperator(BinaryOperatorID id, const GuardType& right) const;
  // The same pair, or null where BinaryOperator throws.
  const BinaryAccessor* FindBinaryOperator(BinaryOperatorID id, const GuardType& right) const;

  static const BinaryAccessor* ExactBinaryOperator(const GuardType& left, BinaryOperatorID id,
                                                   const GuardType& right);
  // The exact operator for (L, id, right) with L the nearest in left's chain; or null.
  static const BinaryAccessor* LeftBinaryOperator(const GuardType& left, BinaryOperatorID id,
                                                  const GuardType& right);
  // The exact operator for (left, id, R) with R the nearest in right's chain; or null.
  static const BinaryAccessor* RightBinaryOperator(const GuardType& left, BinaryOperatorID id,
                                                   const GuardType& right);

  const PropertyAssociation* PropertiesBegin() const { return properties_; }
  std::uint32_t PropertyCount() const { return propertyCount_; }
  const base::TokenTable<CastDefinition>& Casts() const;

 private:
  const char* name_ = "";
  const char* parentName_ = nullptr;
  std::uint32_t valueSize_ = 0;
  ValueDestroyFunction destroy_ = nullptr;
  ValueFingerprintFunction fingerprint_ = nullptr;
  const GuardType* parent_ = nullptr;
  const GuardType* headType_ = nullptr;
  const GuardType* tailType_ = nullptr;
  bool undefined_ = false;
  TypeRegistry* registry_ = nullptr;
  const PropertyAssociation* properties_ = nullptr;
  std::uint32_t propertyCount_ = 0;
  base::TokenTable<CastDefinition> casts_ = NoCasts();
  const UnaryAccessor* unaryOperators_[UnaryOperatorID::count] = {};
  BinaryOperatorTable binaryOperators_[BinaryOperatorID::count];
};

// The nearest type both a and b inherit from, or null; the undefined type yields the
// other type.
const GuardType* CommonAncestor(const GuardType* a, const GuardType* b);

}  // namespace orv::relevance_engine
