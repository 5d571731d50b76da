#pragma once
// inspector_cast: the relevance "cast" value, one cast registration (the conversion written
// "<expression> as <name>").
//
// A value refers to a CastRegistration itself, not to an entry of the registry's linked
// cast tables, so a registration the registry left out is still listed. The record lives
// in the static block of the module that registered it until that module withdraws it at
// exit; copying copies the reference and nothing is released.
//
// Enumerations (inspector_cast_iterator) walk the current engine context's cast
// registration list in registration order, comparing whole texts byte for byte; types are
// matched by name only, so a cast from a parent type is not listed for derived types.
//   First / Next                     every cast
//   FirstWithName / NextWithName     the cast name equals the text
//   FirstWithInput / NextWithInput   the operand type name equals the type's name
//   FirstWithResult / NextWithResult the result type name equals the type's name
// Each returns the next match or throws NoSuchObject, which ends the enumeration.
//
// Getters:
//   name_of_cast    the cast name
//   operand_type    NoSuchObject for an empty operand type name, else type_by_name
//   result_type     type_by_name of the result type name
//   asString        "<", operand type name, "> as ", cast name, ": ", result type name,
//                   for example "<type> as string: string"
//
// Example:
//   inspector_cast_iterator it;
//   inspector_cast c = it.FirstWithName(AsInspectorString(U8("string")));
//   name_of_cast(c);   // "string"

#include "relevance/engine/registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

class inspector_cast {
 public:
  explicit inspector_cast(const relevance_engine::CastRegistration& registration)
      : registration_(&registration) {}

  const relevance_engine::CastRegistration& Registration() const { return *registration_; }

  static const char* TypeName() { return "cast"; }

 private:
  const relevance_engine::CastRegistration* registration_;
};

static_assert(sizeof(inspector_cast) == 8);

relevance_engine::inspector_string name_of_cast(const inspector_cast& cast);
inspector_type operand_type(const inspector_cast& cast);
inspector_type result_type(const inspector_cast& cast);
relevance_engine::inspector_string asString(const inspector_cast& cast);

class inspector_cast_iterator {
 public:
  inspector_cast First();
  inspector_cast Next();
  inspector_cast FirstWithName(const relevance_engine::inspector_string& name);
  inspector_cast NextWithName(const relevance_engine::inspector_string& name);
  inspector_cast FirstWithInput(const inspector_type& operand);
  inspector_cast NextWithInput(const inspector_type& operand);
  inspector_cast FirstWithResult(const inspector_type& result);
  inspector_cast NextWithResult(const inspector_type& result);

 private:
  void Start();
  void SkipToName(const relevance_engine::inspector_string& name);
  void SkipToInput(const inspector_type& operand);
  void SkipToResult(const inspector_type& result);
  inspector_cast Current() const;

  RegistrationCursor<relevance_engine::CastRegistration> cursor_;
};

static_assert(sizeof(inspector_cast_iterator) == 16);

}  // namespace orv::types
