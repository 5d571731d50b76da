#pragma once
// binary_operator and unary_operator: the relevance "binary operator" and "unary operator"
// values, one operator registration each.
//
// A value refers to a BinaryOperatorRegistration (UnaryOperatorRegistration) held by the
// module that registered it; it does not own it. The two families are twins that differ
// only in the number of operands.
//
// Enumerations walk the current engine context's operator registration list in
// registration order:
//   First / Next                       every operator
//   FirstWithName / NextWithName       the identifier's symbol ("<=") or else its name
//                                      ("less than or equal") equals the text exactly
//   FirstWithResult / NextWithResult   the result type name equals the type's name
// Each returns the next match or throws NoSuchObject, which ends the enumeration.
//
// Getters:
//   name_of_operator, symbol_of_operator   the identifier's texts (operators.h)
//   result_type                            type_by_name of the result type name
//   left_operand_type, right_operand_type, operand_type
//                                          NoSuchObject for an empty name, else type_by_name
//   asString   "<left> symbol <right>: result" and "symbol <operand>: result"; names are
//              written as registered, so an empty one shows as "<>"
//
// Example:
//   unary_operator_iterator it;
//   unary_operator minus = it.FirstWithName(AsInspectorString(U8("-")));
//   asString(minus);   // "- <integer>: integer" for the integer negation

#include "relevance/engine/registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

class binary_operator {
 public:
  explicit binary_operator(const relevance_engine::BinaryOperatorRegistration& registration)
      : registration_(&registration) {}

  const relevance_engine::BinaryOperatorRegistration& Registration() const {
    return *registration_;
  }

  static const char* TypeName() { return "binary operator"; }

 private:
  const relevance_engine::BinaryOperatorRegistration* registration_;
};

class unary_operator {
 public:
  explicit unary_operator(const relevance_engine::UnaryOperatorRegistration& registration)
      : registration_(&registration) {}

  const relevance_engine::UnaryOperatorRegistration& Registration() const { return *registration_; }

  static const char* TypeName() { return "unary operator"; }

 private:
  const relevance_engine::UnaryOperatorRegistration* registration_;
};

static_assert(sizeof(binary_operator) == 8);
static_assert(sizeof(unary_operator) == 8);

relevance_engine::inspector_string name_of_operator(const binary_operator& op);
relevance_engine::inspector_string symbol_of_operator(const binary_operator& op);
inspector_type result_type(const binary_operator& op);
inspector_type left_operand_type(const binary_operator& op);
inspector_type right_operand_type(const binary_operator& op);
relevance_engine::inspector_string asString(const binary_operator& op);

relevance_engine::inspector_string name_of_operator(const unary_operator& op);
relevance_engine::inspector_string symbol_of_operator(const unary_operator& op);
inspector_type result_type(const unary_operator& op);
inspector_type operand_type(const unary_operator& op);
relevance_engine::inspector_string asString(const unary_operator& op);

class binary_operator_iterator {
 public:
  binary_operator First();
  binary_operator Next();
  binary_operator FirstWithName(const relevance_engine::inspector_string& name);
  binary_operator NextWithName(const relevance_engine::inspector_string& name);
  binary_operator FirstWithResult(const inspector_type& result);
  binary_operator NextWithResult(const inspector_type& result);

 private:
  void SkipToName(const relevance_engine::inspector_string& name);
  void SkipToResult(const inspector_type& result);
  binary_operator Current() const;

  RegistrationCursor<relevance_engine::BinaryOperatorRegistration> cursor_;
};

class unary_operator_iterator {
 public:
  unary_operator First();
  unary_operator Next();
  unary_operator FirstWithName(const relevance_engine::inspector_string& name);
  unary_operator NextWithName(const relevance_engine::inspector_string& name);
  unary_operator FirstWithResult(const inspector_type& result);
  unary_operator NextWithResult(const inspector_type& result);

 private:
  void SkipToName(const relevance_engine::inspector_string& name);
  void SkipToResult(const inspector_type& result);
  unary_operator Current() const;

  RegistrationCursor<relevance_engine::UnaryOperatorRegistration> cursor_;
};

}  // namespace orv::types
