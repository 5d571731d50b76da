#include "relevance/types/reflection_cast.h"

#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

inspector_string name_of_cast(const inspector_cast& cast) {
  return AsInspectorString(NameText(cast.Registration().castName));
}

inspector_type operand_type(const inspector_cast& cast) {
  const char* name = cast.Registration().sourceTypeName;
  if (name == nullptr || *name == '\0')
    throw NoSuchObject();
  return type_by_name(name);
}

inspector_type result_type(const inspector_cast& cast) {
  return type_by_name(cast.Registration().resultTypeName);
}

inspector_string asString(const inspector_cast& cast) {
  static const ConstData beforeOperand("<");
  static const ConstData beforeCastName("> as ");
  static const ConstData beforeResult(": ");
  const CastRegistration& r = cast.Registration();
  return JoinInArena({beforeOperand, NameText(r.sourceTypeName), beforeCastName,
                      NameText(r.castName), beforeResult, NameText(r.resultTypeName)});
}

// ---------------------------------------------------------------------------------------

void inspector_cast_iterator::Start() {
  cursor_.Start(&TypeRegistry::casts);
}

void inspector_cast_iterator::SkipToName(const inspector_string& name) {
  cursor_.SkipTo([&](const CastRegistration& r) { return SameText(name, r.castName); });
}

void inspector_cast_iterator::SkipToInput(const inspector_type& operand) {
  cursor_.SkipTo([&](const CastRegistration& r) {
    return SameText(operand.Record().NameData(), r.sourceTypeName);
  });
}

void inspector_cast_iterator::SkipToResult(const inspector_type& result) {
  cursor_.SkipTo([&](const CastRegistration& r) {
    return SameText(result.Record().NameData(), r.resultTypeName);
  });
}

inspector_cast inspector_cast_iterator::Current() const {
  return inspector_cast(cursor_.Current());
}

inspector_cast inspector_cast_iterator::First() {
  Start();
  return Current();
}

inspector_cast inspector_cast_iterator::Next() {
  cursor_.SkipToNext();
  return Current();
}

inspector_cast inspector_cast_iterator::FirstWithName(const inspector_string& name) {
  Start();
  SkipToName(name);
  return Current();
}

inspector_cast inspector_cast_iterator::NextWithName(const inspector_string& name) {
  cursor_.SkipToNext();
  SkipToName(name);
  return Current();
}

inspector_cast inspector_cast_iterator::FirstWithInput(const inspector_type& operand) {
  Start();
  SkipToInput(operand);
  return Current();
}

inspector_cast inspector_cast_iterator::NextWithInput(const inspector_type& operand) {
  cursor_.SkipToNext();
  SkipToInput(operand);
  return Current();
}

inspector_cast inspector_cast_iterator::FirstWithResult(const inspector_type& result) {
  Start();
  SkipToResult(result);
  return Current();
}

inspector_cast inspector_cast_iterator::NextWithResult(const inspector_type& result) {
  cursor_.SkipToNext();
  SkipToResult(result);
  return Current();
}

}  // namespace orv::types
