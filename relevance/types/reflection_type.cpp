/*
 * Resolves type names to registry records, reads their attributes and walks the registered types
 * in name order. Both forms of type_by_name share one Lookup, which turns a miss into
 * NoSuchObject. The iterator keeps a registry pointer and the current record; each step passes the
 * current name to Following, which scans the registration list for the next larger name.
 */
#include "relevance/types/reflection_type.h"

#include <cstring>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/engine_context.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/structured_types.h"
#include "relevance/types/reflection_support.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Unsigned byte order; a name that is a prefix of another comes first.
int CompareNames(const char* a, const char* b) {
  return std::strcmp(a, b);  // strcmp compares as unsigned char
}

inspector_type Lookup(ConstData name) {
  const GuardType* found = GetEngineContext().GetTypeRegistry().MutableLookup(name);
  if (found == nullptr)
    throw NoSuchObject();
  return inspector_type(*found);
}

}  // namespace

inspector_type type_by_name(const inspector_string& name) {
  return Lookup(name.Bytes());
}

inspector_type type_by_name(const char* name) {
  return Lookup(NameText(name));
}

inspector_string name_of_type(const inspector_type& type) {
  return AsInspectorString(type.Record().NameData());
}

integer size_of_type(const inspector_type& type) {
  return integer(static_cast<long long>(type.Record().ValueSize()));
}

inspector_type parent_of_type(const inspector_type& type) {
  const GuardType* parent = type.Record().Parent();
  if (parent == nullptr)
    throw NoSuchObject();
  return inspector_type(*parent);
}

inspector_string asString(const inspector_type& type) {
  return name_of_type(type);
}

boolean operator==(const inspector_type& a, const inspector_type& b) {
  // Compares addresses, not names: two values are equal when they refer to the same record.
  return &a.Record() == &b.Record();
}

// ---------------------------------------------------------------------------------------

inspector_type_iterator::inspector_type_iterator()
    : registry_(&GetEngineContext().GetTypeRegistry()) {}

// One pass keeps the smallest name seen so far that is still above `after`. With "string", "base"
// and "integer" registered and `after` = "base", "string" becomes best first and "integer" then
// replaces it. Returns null when nothing is left.
const GuardType* inspector_type_iterator::Following(const char* after) const {
  const char* best = nullptr;
  const GuardType* bestType = nullptr;
  registry_->types.ForEach([&](const TypeRegistration& r) {
    if (r.name == nullptr)
      return;
    // Equality is rejected too, otherwise each step would return the current type again and the
    // walk would not end.
    if (after != nullptr && CompareNames(r.name, after) <= 0)
      return;
    if (best != nullptr && CompareNames(r.name, best) >= 0)
      return;
    // A name registered twice is not in the table: the look-up finds nothing for it. A
    // name that reads as a structured one is the registry's to resolve, not a table row.
    ConstData name = NameText(r.name);
    if (IsStructuredTypeName(name))
      return;
    const GuardType* type = registry_->MutableLookup(name);
    if (type == nullptr)
      return;
    best = r.name;
    bestType = type;
  });
  return bestType;
}

inspector_type inspector_type_iterator::First() {
  started_ = true;
  current_ = Following(nullptr);
  if (current_ == nullptr)
    throw NoSuchObject();
  return inspector_type(*current_);
}

inspector_type inspector_type_iterator::Next() {
  // Without a preceding First the walk starts at the beginning.
  if (!started_)
    return First();
  // A null current_ after starting means the end was reached. Further calls keep throwing and do
  // not start over, because Following(nullptr) would return the first type.
  if (current_ == nullptr)
    throw NoSuchObject();
  current_ = Following(current_->Name());
  if (current_ == nullptr)
    throw NoSuchObject();
  return inspector_type(*current_);
}

}  // namespace orv::types
