#pragma once
// inspector_type: the relevance "type" value, with which an expression looks at the type
// registry itself.
//
// A value is one reference to a GuardType record of the current engine context's
// registry; copying copies the reference and nothing is released. The registry owns the
// records, which stay valid until it is linked again (only after a registration changed,
// never during an evaluation). The other introspection types report their index, object,
// operand and result types as "type" values and find them through type_by_name.
//
// Functions (the getters of reflection_type_registration.cpp):
//   type_by_name(s)     the type named exactly s (bytes, case and blanks count); a
//                       structured name such as "( integer, string )" finds or makes that
//                       tuple type. NoSuchObject for a name no type bears (also one that
//                       was registered twice); BadStructuredTypeName for a malformed
//                       structured name
//   name_of_type(t)     the name ("" for the world), also asString(t)
//   size_of_type(t)     the registered value size in bytes
//   parent_of_type(t)   the linked parent type; NoSuchObject when there is none
//   t == u              the same record
//   inspector_type_iterator   the "types" enumeration: the linked type table, in
//                       ascending byte order of the names (the world's "" first); tuple
//                       and tagged types and names registered twice are not in it
//
// Example:
//   inspector_type t = type_by_name(AsInspectorString(U8("integer")));
//   name_of_type(t);                   // "integer"
//   t == type_by_name(name_of_type(t)); // True

#include <cstdint>

#include "relevance/engine/relevance_type.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class TypeRegistry;
}  // namespace orv::relevance_engine

namespace orv::types {

class inspector_type {
 public:
  explicit inspector_type(const relevance_engine::GuardType& record) : record_(&record) {}

  const relevance_engine::GuardType& Record() const { return *record_; }

  static const char* TypeName() { return "type"; }

 private:
  const relevance_engine::GuardType* record_;
};

static_assert(sizeof(inspector_type) == 8);

inspector_type type_by_name(const relevance_engine::inspector_string& name);
// The same for a registration's own name, as the other introspection types hold them.
inspector_type type_by_name(const char* name);

relevance_engine::inspector_string name_of_type(const inspector_type& type);
relevance_engine::integer size_of_type(const inspector_type& type);
inspector_type parent_of_type(const inspector_type& type);
relevance_engine::inspector_string asString(const inspector_type& type);
relevance_engine::boolean operator==(const inspector_type& a, const inspector_type& b);

// The state of one "types" enumeration: the registry it walks, and the current type.
//
// The registry does not hand out its sorted table, so each step finds the least kept name
// above the current one in the type registration list. That needs no copy and no
// allocation; it is quadratic in the number of types, which stays in the hundreds.
class inspector_type_iterator {
 public:
  inspector_type_iterator();

  inspector_type First();
  inspector_type Next();

 private:
  // The kept type with the least name above `after` (any name when after is null).
  const relevance_engine::GuardType* Following(const char* after) const;

  relevance_engine::TypeRegistry* registry_;
  const relevance_engine::GuardType* current_ = nullptr;
  bool started_ = false;
};

}  // namespace orv::types
