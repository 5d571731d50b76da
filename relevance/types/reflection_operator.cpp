#include "relevance/types/reflection_operator.h"

#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/operators.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

inspector_type OperandType(const char* name) {
  if (name == nullptr || *name == '\0')
    throw NoSuchObject();
  return type_by_name(name);
}

// The symbol first, then the name: "starts with" is both.
template <class Id>
bool Names(Id id, const inspector_string& text) {
  return text.Bytes() == id.Symbol() || text.Bytes() == id.Name();
}

BinaryOperatorID IdOf(const binary_operator& op) {
  return BinaryOperatorID(op.Registration().operatorId);
}

UnaryOperatorID IdOf(const unary_operator& op) {
  return UnaryOperatorID(op.Registration().operatorId);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Binary operators.

inspector_string name_of_operator(const binary_operator& op) {
  return AsInspectorString(IdOf(op).Name());
}

inspector_string symbol_of_operator(const binary_operator& op) {
  return AsInspectorString(IdOf(op).Symbol());
}

inspector_type result_type(const binary_operator& op) {
  return type_by_name(op.Registration().resultTypeName);
}

inspector_type left_operand_type(const binary_operator& op) {
  return OperandType(op.Registration().leftTypeName);
}

inspector_type right_operand_type(const binary_operator& op) {
  return OperandType(op.Registration().rightTypeName);
}

inspector_string asString(const binary_operator& op) {
  const BinaryOperatorRegistration& r = op.Registration();
  return JoinInArena({ConstData("<"), NameText(r.leftTypeName), ConstData("> "), IdOf(op).Symbol(),
                      ConstData(" <"), NameText(r.rightTypeName), ConstData(">: "),
                      NameText(r.resultTypeName)});
}

void binary_operator_iterator::SkipToName(const inspector_string& name) {
  cursor_.SkipTo([&](const BinaryOperatorRegistration& r) {
    return Names(BinaryOperatorID(r.operatorId), name);
  });
}

void binary_operator_iterator::SkipToResult(const inspector_type& result) {
  cursor_.SkipTo([&](const BinaryOperatorRegistration& r) {
    return SameText(result.Record().NameData(), r.resultTypeName);
  });
}

binary_operator binary_operator_iterator::Current() const {
  return binary_operator(cursor_.Current());
}

binary_operator binary_operator_iterator::First() {
  cursor_.Start(&TypeRegistry::binaryOperators);
  return Current();
}

binary_operator binary_operator_iterator::Next() {
  cursor_.SkipToNext();
  return Current();
}

binary_operator binary_operator_iterator::FirstWithName(const inspector_string& name) {
  cursor_.Start(&TypeRegistry::binaryOperators);
  SkipToName(name);
  return Current();
}

binary_operator binary_operator_iterator::NextWithName(const inspector_string& name) {
  cursor_.SkipToNext();
  SkipToName(name);
  return Current();
}

binary_operator binary_operator_iterator::FirstWithResult(const inspector_type& result) {
  cursor_.Start(&TypeRegistry::binaryOperators);
  SkipToResult(result);
  return Current();
}

binary_operator binary_operator_iterator::NextWithResult(const inspector_type& result) {
  cursor_.SkipToNext();
  SkipToResult(result);
  return Current();
}

// ---------------------------------------------------------------------------------------
// Unary operators.

inspector_string name_of_operator(const unary_operator& op) {
  return AsInspectorString(IdOf(op).Name());
}

inspector_string symbol_of_operator(const unary_operator& op) {
  return AsInspectorString(IdOf(op).Symbol());
}

inspector_type result_type(const unary_operator& op) {
  return type_by_name(op.Registration().resultTypeName);
}

inspector_type operand_type(const unary_operator& op) {
  return OperandType(op.Registration().operandTypeName);
}

inspector_string asString(const unary_operator& op) {
  static const ConstData beforeOperand(" <");
  static const ConstData beforeResult(">: ");
  const UnaryOperatorRegistration& r = op.Registration();
  return JoinInArena({IdOf(op).Symbol(), beforeOperand, NameText(r.operandTypeName), beforeResult,
                      NameText(r.resultTypeName)});
}

void unary_operator_iterator::SkipToName(const inspector_string& name) {
  cursor_.SkipTo([&](const UnaryOperatorRegistration& r) {
    return Names(UnaryOperatorID(r.operatorId), name);
  });
}

void unary_operator_iterator::SkipToResult(const inspector_type& result) {
  cursor_.SkipTo([&](const UnaryOperatorRegistration& r) {
    return SameText(result.Record().NameData(), r.resultTypeName);
  });
}

unary_operator unary_operator_iterator::Current() const {
  return unary_operator(cursor_.Current());
}

unary_operator unary_operator_iterator::First() {
  cursor_.Start(&TypeRegistry::unaryOperators);
  return Current();
}

unary_operator unary_operator_iterator::Next() {
  cursor_.SkipToNext();
  return Current();
}

unary_operator unary_operator_iterator::FirstWithName(const inspector_string& name) {
  cursor_.Start(&TypeRegistry::unaryOperators);
  SkipToName(name);
  return Current();
}

unary_operator unary_operator_iterator::NextWithName(const inspector_string& name) {
  cursor_.SkipToNext();
  SkipToName(name);
  return Current();
}

unary_operator unary_operator_iterator::FirstWithResult(const inspector_type& result) {
  cursor_.Start(&TypeRegistry::unaryOperators);
  SkipToResult(result);
  return Current();
}

unary_operator unary_operator_iterator::NextWithResult(const inspector_type& result) {
  cursor_.SkipToNext();
  SkipToResult(result);
  return Current();
}

}  // namespace orv::types
