/*
 * Answers property, cast and operator look-ups on a relevance type by searching the sorted tables
 * of the type and then those of its parents. Where a registry is set, a look-up first has it link
 * the tables concerned. The binary operator functions build on each other: BinaryOperator throws
 * where FindBinaryOperator gives null, and that one combines a walk up the left chain with one up
 * the right, both ending in ExactBinaryOperator. The binary searches rely on the tables' order: by
 * name bytes, then by type address.
 */
#include "relevance/engine/relevance_type.h"

#include "relevance/engine/type_registry.h"

#include <cstring>
#include <functional>

#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_blacklist.h"

namespace orv::relevance_engine {

using namespace orv::base;

// Both names are borrowed, not copied, so the strings must outlive the type. A null name becomes
// the empty string because NameData measures it with strlen; a null parentName stays null.
GuardType::GuardType(const char* name, const char* parentName, std::uint32_t valueSize,
                     ValueDestroyFunction destroy, ValueFingerprintFunction fingerprint)
    : name_(name != nullptr ? name : ""),
      parentName_(parentName),
      valueSize_(valueSize),
      destroy_(destroy),
      fingerprint_(fingerprint) {}

ConstData GuardType::NameData() const {
  return ConstData(name_, std::strlen(name_));
}

void GuardType::SetUnaryOperator(UnaryOperatorID id, const UnaryAccessor* accessor) {
  if (id.IsValid())
    unaryOperators_[id.Number()] = accessor;
}

void GuardType::SetBinaryOperators(BinaryOperatorID id, const BinaryAccessor* const* first,
                                   std::uint32_t count) {
  if (id.IsValid())
    binaryOperators_[id.Number()] = BinaryOperatorTable(first, count);
}

bool GuardType::InheritsFrom(const GuardType& other) const {
  for (const GuardType* t = this; t != nullptr; t = t->parent_) {
    if (t == &other)
      return true;
  }
  return false;
}

const GuardType* CommonAncestor(const GuardType* a, const GuardType* b) {
  if (a == nullptr || b == nullptr)
    return nullptr;
  // Must come before the walk: the undefined type gives way to the other type, whatever its
  // parents are. With both undefined, b is returned.
  if (a->IsUndefined())
    return b;
  if (b->IsUndefined())
    return a;
  // Walking up from a, the first type that b also inherits from is the nearest common one, because
  // each type has a single parent.
  for (const GuardType* t = a; t != nullptr; t = t->Parent()) {
    if (b->InheritsFrom(*t))
      return t;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Properties.

namespace {

// The order of Compare (a proper prefix first), walking the entry's name without measuring
// it first: binding looks up every property of a text this way.
int CompareName(const PropertyAssociation& entry, ConstData name) {
  // Bytes are compared as unsigned, so those above 127 sort after ASCII; the table must be sorted
  // the same way or the binary search in Property misses entries.
  const auto* a = reinterpret_cast<const unsigned char*>(entry.name);
  const unsigned char* b = name.begin();
  const std::uint64_t n = name.Length();
  for (std::uint64_t i = 0; i < n; ++i) {
    // The entry ended first: "file" against a requested "files" stops at i = 4 and sorts before
    // it. This test also keeps the loop from reading past the entry's terminator.
    if (a[i] == '\0')
      return -1;
    if (a[i] != b[i])
      return a[i] < b[i] ? -1 : 1;
  }
  // All n bytes matched, so the entry is equal only if it ends here; "files" against "file" has
  // 's' at 4 and sorts after.
  return a[n] == '\0' ? 0 : 1;
}

const TokenTableAssociation<CastDefinition> noCastRows[] = {{nullptr, CastDefinition{}}};

}  // namespace

PropertyDefinition GuardType::Property(ConstData name, const GuardType& indexType) const {
  if (registry_ != nullptr)
    registry_->LinkPropertiesOnFirstUse();
  // The object type outranks the index type: a match here under an ancestor of indexType beats an
  // exact index match on a parent.
  for (const GuardType* object = this; object != nullptr; object = object->parent_) {
    const PropertyAssociation* table = object->properties_;
    // [low, high): the entries of this name.
    std::uint32_t low = 0;
    std::uint32_t high = object->propertyCount_;
    while (low < high) {
      std::uint32_t mid = low + (high - low) / 2;
      if (CompareName(table[mid], name) < 0)
        low = mid + 1;
      else
        high = mid;
    }
    // The entries of one name are few and lie together: counted from the first one on,
    // cheaper than a second search through the whole table.
    std::uint32_t end = low;
    while (end < object->propertyCount_ && CompareName(table[end], name) == 0)
      ++end;
    if (low == end)
      continue;

    for (const GuardType* index = &indexType; index != nullptr; index = index->parent_) {
      // The first entry of this index type; ties are ordered earliest registration first.
      std::uint32_t lo = low;
      std::uint32_t hi = end;
      while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        // std::less orders unrelated pointers consistently, which the built-in < does not promise.
        if (std::less<const GuardType*>()(table[mid].indexType, index))
          lo = mid + 1;
        else
          hi = mid;
      }
      // No entry for this index type, so its parent is tried; when the chain runs out the outer
      // loop moves on to the object's parent.
      if (lo == end || table[lo].indexType != index)
        continue;
      const PropertyAssociation& found = table[lo];
      // Refused at once, without falling back to a parent's entry. The message names the types
      // asked for, not those the entry was registered with.
      if (found.blacklisted)
        throw InspectorBlacklisted(
            MakeInspectorBlacklistName(name, indexType.NameData(), NameData()));
      return PropertyDefinition{found.accessor, found.plural};
    }
  }
  throw OperationNotDefined(name);
}

// ---------------------------------------------------------------------------------------
// Casts.

const TokenTable<CastDefinition>& NoCasts() {
  // A static inside the function is made on the first call, so GuardType objects built during
  // static initialisation can already use it to initialise casts_.
  static const TokenTable<CastDefinition> table(noCastRows);
  return table;
}

const TokenTable<CastDefinition>& GuardType::Casts() const {
  if (registry_ != nullptr)
    registry_->LinkOperatorsOnFirstUse();
  return casts_;
}

const UnaryAccessor& GuardType::Cast(ConstData name) const {
  if (registry_ != nullptr)
    registry_->LinkOperatorsOnFirstUse();
  for (const GuardType* t = this; t != nullptr; t = t->parent_) {
    const CastDefinition& definition = t->casts_[name];
    if (definition.accessor == nullptr)
      continue;
    if (definition.blacklisted)
      throw InspectorBlacklisted(MakeInspectorBlacklistName(t->NameData(), name));
    return *definition.accessor;
  }
  throw OperationNotDefined(name);
}

bool GuardType::ExistsCast(ConstData name) const {
  if (registry_ != nullptr)
    registry_->LinkOperatorsOnFirstUse();
  for (const GuardType* t = this; t != nullptr; t = t->parent_) {
    const CastDefinition& definition = t->casts_[name];
    if (definition.accessor != nullptr && !definition.blacklisted)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Operators.

const UnaryAccessor& GuardType::UnaryOperator(UnaryOperatorID id) const {
  if (registry_ != nullptr)
    registry_->LinkOperatorsOnFirstUse();
  if (id.IsValid()) {
    for (const GuardType* t = this; t != nullptr; t = t->parent_) {
      if (t->unaryOperators_[id.Number()] != nullptr)
        return *t->unaryOperators_[id.Number()];
    }
  }
  throw OperationNotDefined(id.Name());
}

const BinaryAccessor* BinaryOperatorTable::Lookup(const GuardType* right) const {
  std::uint32_t low = 0;
  std::uint32_t high = count_;
  while (low < high) {
    std::uint32_t mid = (low + high) / 2;
    if (std::less<const GuardType*>()(first_[mid]->rightType, right))
      low = mid + 1;
    else
      high = mid;
  }
  if (low < count_ && first_[low]->rightType == right)
    return first_[low];
  return nullptr;
}

const BinaryAccessor* GuardType::ExactBinaryOperator(const GuardType& left, BinaryOperatorID id,
                                                     const GuardType& right) {
  if (!id.IsValid())
    return nullptr;
  if (left.registry_ != nullptr)
    left.registry_->LinkOperatorsOnFirstUse();
  return left.binaryOperators_[id.Number()].Lookup(&right);
}

const BinaryAccessor* GuardType::LeftBinaryOperator(const GuardType& left, BinaryOperatorID id,
                                                    const GuardType& right) {
  for (const GuardType* l = &left; l != nullptr; l = l->parent_) {
    if (const BinaryAccessor* found = ExactBinaryOperator(*l, id, right))
      return found;
  }
  return nullptr;
}

const BinaryAccessor* GuardType::RightBinaryOperator(const GuardType& left, BinaryOperatorID id,
                                                     const GuardType& right) {
  for (const GuardType* r = &right; r != nullptr; r = r->parent_) {
    if (const BinaryAccessor* found = ExactBinaryOperator(left, id, *r))
      return found;
  }
  return nullptr;
}

// With (A, Y) and (B, X) registered, A derived from B and X from Y, a request for (A, X) stops at
// l = A because of (A, Y), and at r = X because of (B, X); the exact pair (A, X) is missing, so
// the result is null.
const BinaryAccessor* GuardType::FindBinaryOperator(BinaryOperatorID id,
                                                    const GuardType& right) const {
  // L: the nearest left type with an operator for right or one of its ancestors.
  const GuardType* l = this;
  while (l != nullptr && RightBinaryOperator(*l, id, right) == nullptr)
    l = l->parent_;
  if (l == nullptr)
    return nullptr;
  // R: the nearest right type that L or one of L's ancestors pairs with.
  const GuardType* r = &right;
  while (r != nullptr && LeftBinaryOperator(*l, id, *r) == nullptr)
    r = r->parent_;
  // When L itself lacks (L, R), the pair found belongs to an ancestor of L while L has a
  // pair for an ancestor of R: neither is more specific, so the operation is ambiguous.
  return r != nullptr ? ExactBinaryOperator(*l, id, *r) : nullptr;
}

const BinaryAccessor& GuardType::BinaryOperator(BinaryOperatorID id, const GuardType& right) const {
  const BinaryAccessor* found = FindBinaryOperator(id, right);
  if (found == nullptr)
    throw OperationNotDefined(id.Name());
  return *found;
}

}  // namespace orv::relevance_engine
