#include "relevance/types/reflection_property.h"

#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

bool HasName(const PropertyRegistration& r, const inspector_string& name) {
  return SameText(name, r.singularName) || SameText(name, r.pluralName);
}
bool HasObject(const PropertyRegistration& r, const inspector_type& object) {
  return SameText(object.Record().NameData(), r.objectTypeName);
}
bool HasResult(const PropertyRegistration& r, const inspector_type& result) {
  return SameText(result.Record().NameData(), r.resultTypeName);
}
bool IsEmpty(const char* name) {
  return name == nullptr || *name == '\0';
}
const char* UsualName(const PropertyRegistration& r) {
  return r.accessor.plural ? r.pluralName : r.singularName;
}

}  // namespace

inspector_string singular_name_of_property(const inspector_property& property) {
  return AsInspectorString(NameText(property.Registration().singularName));
}

inspector_string plural_name_of_property(const inspector_property& property) {
  return AsInspectorString(NameText(property.Registration().pluralName));
}

inspector_string usual_name_of_property(const inspector_property& property) {
  return AsInspectorString(NameText(UsualName(property.Registration())));
}

inspector_type result_type(const inspector_property& property) {
  return type_by_name(property.Registration().resultTypeName);
}

inspector_type index_type(const inspector_property& property) {
  const char* name = property.Registration().indexTypeName;
  if (IsEmpty(name))
    throw NoSuchObject();
  return type_by_name(name);
}

inspector_type direct_object_type(const inspector_property& property) {
  const char* name = property.Registration().objectTypeName;
  if (IsEmpty(name))
    throw NoSuchObject();
  return type_by_name(name);
}

boolean multivalued(const inspector_property& property) {
  return property.Registration().accessor.plural;
}

boolean dependency_known(const inspector_property& property) {
  return property.Registration().accessor.fingerprint != nullptr;
}

inspector_string asString(const inspector_property& property) {
  static const ConstData beforeIndex(" <");
  static const ConstData afterIndex(">");
  static const ConstData beforeDirectObject(" of <");
  static const ConstData afterDirectObject(">");
  static const ConstData beforeResult(": ");
  const PropertyRegistration& r = property.Registration();
  bool indexed = !IsEmpty(r.indexTypeName);
  bool ofObject = !IsEmpty(r.objectTypeName);
  ConstData none;
  return JoinInArena({NameText(UsualName(r)), indexed ? beforeIndex : none,
                      NameText(r.indexTypeName), indexed ? afterIndex : none,
                      ofObject ? beforeDirectObject : none, NameText(r.objectTypeName),
                      ofObject ? afterDirectObject : none, beforeResult,
                      NameText(r.resultTypeName)});
}

// ---------------------------------------------------------------------------------------

void inspector_property_iterator::Start() {
  cursor_.Start(&TypeRegistry::properties);
}

void inspector_property_iterator::SkipToName(const inspector_string& name) {
  cursor_.SkipTo([&](const PropertyRegistration& r) { return HasName(r, name); });
}

void inspector_property_iterator::SkipToDirectObject(const inspector_type& object) {
  cursor_.SkipTo([&](const PropertyRegistration& r) { return HasObject(r, object); });
}

void inspector_property_iterator::SkipToResult(const inspector_type& result) {
  cursor_.SkipTo([&](const PropertyRegistration& r) { return HasResult(r, result); });
}

void inspector_property_iterator::SkipToNameAndDirectObject(const inspector_string& name,
                                                            const inspector_type& object) {
  cursor_.SkipTo(
      [&](const PropertyRegistration& r) { return HasName(r, name) && HasObject(r, object); });
}

void inspector_property_iterator::SkipToResultAndDirectObject(const inspector_type& result,
                                                              const inspector_type& object) {
  cursor_.SkipTo(
      [&](const PropertyRegistration& r) { return HasResult(r, result) && HasObject(r, object); });
}

inspector_property inspector_property_iterator::Current() const {
  return inspector_property(cursor_.Current());
}

inspector_property inspector_property_iterator::First() {
  Start();
  return Current();
}

inspector_property inspector_property_iterator::Next() {
  cursor_.SkipToNext();
  return Current();
}

inspector_property inspector_property_iterator::FirstWithName(const inspector_string& name) {
  Start();
  SkipToName(name);
  return Current();
}

inspector_property inspector_property_iterator::NextWithName(const inspector_string& name) {
  cursor_.SkipToNext();
  SkipToName(name);
  return Current();
}

inspector_property inspector_property_iterator::FirstWithDirectObject(
    const inspector_type& object) {
  Start();
  SkipToDirectObject(object);
  return Current();
}

inspector_property inspector_property_iterator::NextWithDirectObject(const inspector_type& object) {
  cursor_.SkipToNext();
  SkipToDirectObject(object);
  return Current();
}

inspector_property inspector_property_iterator::FirstWithResult(const inspector_type& result) {
  Start();
  SkipToResult(result);
  return Current();
}

inspector_property inspector_property_iterator::NextWithResult(const inspector_type& result) {
  cursor_.SkipToNext();
  SkipToResult(result);
  return Current();
}

inspector_property inspector_property_iterator::FirstWithNameAndDirectObject(
    const inspector_string& name, const inspector_type& object) {
  Start();
  SkipToNameAndDirectObject(name, object);
  return Current();
}

inspector_property inspector_property_iterator::NextWithNameAndDirectObject(
    const inspector_string& name, const inspector_type& object) {
  cursor_.SkipToNext();
  SkipToNameAndDirectObject(name, object);
  return Current();
}

inspector_property inspector_property_iterator::FirstWithResultAndDirectObject(
    const inspector_type& result, const inspector_type& object) {
  Start();
  SkipToResultAndDirectObject(result, object);
  return Current();
}

inspector_property inspector_property_iterator::NextWithResultAndDirectObject(
    const inspector_type& result, const inspector_type& object) {
  cursor_.SkipToNext();
  SkipToResultAndDirectObject(result, object);
  return Current();
}

}  // namespace orv::types
