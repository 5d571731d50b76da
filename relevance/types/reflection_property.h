#pragma once
// inspector_property: the relevance "property" value, one property registration.
//
// A value refers to a PropertyRegistration itself, not to an entry of the registry's
// linked tables, so a registration the registry left out (a type it names does not exist,
// or the inspector blacklist withholds it) is still listed. The record lives in the static
// block of the module that registered it until that module withdraws it at exit; copying
// copies the reference and nothing is released.
//
// Enumerations (inspector_property_iterator) walk the current engine context's property
// registration list in registration order. Every comparison is exact, byte for byte, of
// whole texts; types are matched by name only, so a property of a parent type is not
// listed for the types derived from it, and the world's type ("") matches the properties
// of the world.
//   First / Next                               every registration
//   FirstWithName / NextWithName               singular or plural phrase equals the text
//   FirstWithDirectObject / ...                object type name equals the type's name
//   FirstWithResult / ...                      result type name equals the type's name
//   FirstWithNameAndDirectObject / ...         both
//   FirstWithResultAndDirectObject / ...       both (the result type first)
// Each returns the next match or throws NoSuchObject, which ends the enumeration.
//
// Getters:
//   singular_name_of_property, plural_name_of_property   the phrases
//   usual_name_of_property   the plural phrase when multivalued, else the singular one
//   result_type              type_by_name of the result type name
//   index_type               NoSuchObject without an index, else type_by_name
//   direct_object_type       NoSuchObject for a property of the world, else type_by_name
//   multivalued              iterated and aggregate properties
//   dependency_known         the registration gave a dependency function
//   asString                 usual name, " <index>" when indexed, " of <object>" when not
//                            of the world, then ": " and the result type name, for example
//                            "properties returning <type> of <type>: property"
//
// Example:
//   inspector_property_iterator it;
//   inspector_property p = it.FirstWithName(AsInspectorString(U8("types")));
//   usual_name_of_property(p);   // "types" or "type", as the registration says

#include "relevance/engine/registration.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

class inspector_property {
 public:
  explicit inspector_property(const relevance_engine::PropertyRegistration& registration)
      : registration_(&registration) {}

  const relevance_engine::PropertyRegistration& Registration() const { return *registration_; }

  static const char* TypeName() { return "property"; }

 private:
  const relevance_engine::PropertyRegistration* registration_;
};

static_assert(sizeof(inspector_property) == 8);

relevance_engine::inspector_string singular_name_of_property(const inspector_property& property);
relevance_engine::inspector_string plural_name_of_property(const inspector_property& property);
relevance_engine::inspector_string usual_name_of_property(const inspector_property& property);
inspector_type result_type(const inspector_property& property);
inspector_type index_type(const inspector_property& property);
inspector_type direct_object_type(const inspector_property& property);
relevance_engine::boolean multivalued(const inspector_property& property);
relevance_engine::boolean dependency_known(const inspector_property& property);
relevance_engine::inspector_string asString(const inspector_property& property);

class inspector_property_iterator {
 public:
  inspector_property First();
  inspector_property Next();
  inspector_property FirstWithName(const relevance_engine::inspector_string& name);
  inspector_property NextWithName(const relevance_engine::inspector_string& name);
  inspector_property FirstWithDirectObject(const inspector_type& object);
  inspector_property NextWithDirectObject(const inspector_type& object);
  inspector_property FirstWithResult(const inspector_type& result);
  inspector_property NextWithResult(const inspector_type& result);
  inspector_property FirstWithNameAndDirectObject(const relevance_engine::inspector_string& name,
                                                  const inspector_type& object);
  inspector_property NextWithNameAndDirectObject(const relevance_engine::inspector_string& name,
                                                 const inspector_type& object);
  inspector_property FirstWithResultAndDirectObject(const inspector_type& result,
                                                    const inspector_type& object);
  inspector_property NextWithResultAndDirectObject(const inspector_type& result,
                                                   const inspector_type& object);

 private:
  void Start();
  void SkipToName(const relevance_engine::inspector_string& name);
  void SkipToDirectObject(const inspector_type& object);
  void SkipToResult(const inspector_type& result);
  void SkipToNameAndDirectObject(const relevance_engine::inspector_string& name,
                                 const inspector_type& object);
  void SkipToResultAndDirectObject(const inspector_type& result, const inspector_type& object);
  inspector_property Current() const;

  RegistrationCursor<relevance_engine::PropertyRegistration> cursor_;
};

static_assert(sizeof(inspector_property_iterator) == 16);

}  // namespace orv::types
