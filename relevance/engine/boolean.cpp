#include "relevance/engine/boolean.h"

#include "foundation/base/numbers/ascii.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/engine_errors.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {

using namespace orv::base;

bool boolean_of(InspectorResult<boolean> result, const inspector_string& text) {
  ConstData bytes = text.Bytes();
  bool value;
  if (bytes.Length() == 4 && Ascii::EqualIgnoringCase(bytes, ConstData("true")))
    value = true;
  else if (bytes.Length() == 5 && Ascii::EqualIgnoringCase(bytes, ConstData("false")))
    value = false;
  else
    return false;
  result.Set(value);
  return true;
}

boolean asBoolean(const inspector_string& text) {
  alignas(boolean) unsigned char place[sizeof(boolean)];
  if (!boolean_of(InspectorResult<boolean>(place), text))
    throw NoSuchObject();
  return *reinterpret_cast<const boolean*>(place);
}

inspector_string asString(const boolean& value) {
  return value ? AsInspectorString(U8("True")) : AsInspectorString(U8("False"));
}

boolean booleanAsBoolean(const boolean& value) {
  return value;
}

boolean true_of() {
  return true;
}
boolean false_of() {
  return false;
}

undefined NoResults() {
  throw NoSuchObject();
}

undefined MakeError(const inspector_string& text) {
  throw UserDefinedInspectionError(text.Bytes());
}

inspector_string AsString(const undefined&) {
  throw NoSuchObject();
}

}  // namespace orv::relevance_engine
