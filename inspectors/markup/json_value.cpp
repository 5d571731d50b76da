/*
 * Turns the foundation's JSON parsing, lookup and writing into operations on json_value and
 * json_key, wrapping each node found in a new handle. Scalar conversions share one exact-kind
 * check that throws NoSuchObject, and the text of a key is built on the text of its value. The two
 * iterators hold positions but not the value they walk, so First starts a walk and each later Next
 * must be given the same value.
 */
#include "inspectors/markup/json_value.h"

#include <cfloat>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/files/json_path.h"
#include "foundation/files/json_serialize.h"
#include "foundation/files/json_writer.h"
#include "inspectors/markup/html_escaping.h"

namespace orv::markup {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

inspector_string StringOf(const UStringRef<UTF8>& text) {
  return MarkupString(text.begin(), text.begin() + text.SizeInUnits());
}

// Converts nothing between kinds: asking for JSONFloat on the node parsed from "1" throws
// NoSuchObject. The result is a reference, so v's node must outlive its use.
template <class Kind>
const Kind& Exactly(const json_value& v) {
  NullOrConstRef<Kind> got = JSONValueGet::TryGet<Kind>(*v.Node());
  if (got.IsNull())
    throw NoSuchObject();
  return *got;
}

}  // namespace

json_value JSONValueFromString(const inspector_string& text) {
  return json_value(ParseJSONToTree(text.Ref()));
}

inspector_string TypeOfJSONValue(const json_value& v) {
  const JSONValue& node = *v.Node();
  const char* name = nullptr;
  if (!JSONValueGet::TryGet<JSONBool>(node).IsNull())
    name = "json bool";
  else if (!JSONValueGet::TryGet<JSONString>(node).IsNull())
    name = "json string";
  else if (!JSONValueGet::TryGet<JSONInteger>(node).IsNull())
    name = "json integer";
  else if (!JSONValueGet::TryGet<JSONObject>(node).IsNull())
    name = "json object";
  else if (!JSONValueGet::TryGet<JSONArray>(node).IsNull())
    name = "json array";
  else if (!JSONValueGet::TryGet<JSONFloat>(node).IsNull())
    name = "json float";
  else if (!JSONValueGet::TryGet<JSONNull>(node).IsNull())
    name = "json null";
  else
    throw NoSuchObject();
  auto bytes = reinterpret_cast<const unsigned char*>(name);
  return MarkupString(bytes, bytes + std::char_traits<char>::length(name));
}

integer JSONToInteger(const json_value& v) {
  return integer(Exactly<JSONInteger>(v).value);
}

floating_point JSONToFloat(const json_value& v) {
  return floating_point(static_cast<double>(Exactly<JSONFloat>(v).value), DBL_MIN, 0);
}

boolean JSONToBoolean(const json_value& v) {
  return boolean(Exactly<JSONBool>(v).value);
}

json_value JSONArrayValue(const integer& index, const json_value& v) {
  // Tested before the cast, since -1 as an unsigned long would become a huge index and be looked
  // up as one.
  if (index.Value() < 0)
    throw RequiredValueWouldOverflow();
  return json_value(FindJSONFromArrayIndex(static_cast<unsigned long>(index.Value()), v.Node()));
}

json_key JSONKeyFromString(const inspector_string& name, const json_value& v) {
  return json_key(name, FindJSONFromKey(JSONString(name.Ref()), v.Node()));
}

json_value JSONFromPath(const inspector_string& path, const json_value& v) {
  return json_value(ParseJSONPath(path.Ref(), v.Node()));
}

inspector_string AsString(const json_value& v) {
  // String nodes return early because the writer below would put quotes around them.
  NullOrConstRef<JSONString> string = JSONValueGet::TryGet<JSONString>(*v.Node());
  if (!string.IsNull())
    return StringOf((*string).text.Ref());
  AutoUString<UTF8> text;
  {
    // The block ends the writer and the receiver before text is read.
    UStringReceiver<AutoUString<UTF8>> out(text);
    JSONWriter writer(out);
    writer.BeginDocument();
    JSONSerialize(writer, v.Node());
    writer.EndDocument();
  }
  return StringOf(text.Ref());
}

// Relies on == of the sharing pointers comparing the nodes, not their addresses: "[1,2]" and "[1,
// 2]" come from separate parses and must still be equal.
boolean operator==(const json_value& a, const json_value& b) {
  return boolean(a.Node() == b.Node());
}

boolean operator!=(const json_value& a, const json_value& b) {
  return boolean(!(a.Node() == b.Node()));
}

inspector_string AsString(const json_key& k) {
  // A string value therefore appears without quotes: the member "b" with value "x" gives b : x.
  inspector_string value = AsString(k.Value());
  std::string text(reinterpret_cast<const char*>(k.Name().Begin()), k.Name().ByteLength());
  text += " : ";
  text.append(reinterpret_cast<const char*>(value.Begin()), value.ByteLength());
  auto bytes = reinterpret_cast<const unsigned char*>(text.data());
  return MarkupString(bytes, bytes + text.size());
}

boolean operator==(const json_key& a, const json_key& b) {
  return boolean(a.Name() == b.Name() && a.Value().Node() == b.Value().Node());
}

boolean operator!=(const json_key& a, const json_key& b) {
  return boolean(!bool(a == b));
}

// Get, unlike TryGet, throws when the node is of another kind, so a walk over a non-array fails
// here instead of looking empty.
bool json_array_iterator::First(InspectorResult<json_value> result, const json_value& v) {
  next_ = 0;
  count_ = Get<JSONArray>(*v.Node()).values.size();
  return Next(result, v);
}

// When this returns false, result has not been set and must not be read. For [7,8] the calls set
// 7, then 8, then return false.
bool json_array_iterator::Next(InspectorResult<json_value> result, const json_value& v) {
  if (next_ >= count_)
    return false;
  result.Set(Get<JSONArray>(*v.Node()).values[next_++]);
  return true;
}

bool json_key_iterator::First(InspectorResult<json_key> result, const json_value& v) {
  next_ = 0;
  return Next(result, v);
}

// The size is read afresh on each call, so no count is kept; an object without members ends the
// walk in First.
bool json_key_iterator::Next(InspectorResult<json_key> result, const json_value& v) {
  const JSONObject& object = Get<JSONObject>(*v.Node());
  if (next_ >= object.members.size())
    return false;
  const JSONMember& member = object.members.begin()[next_++];
  result.Set(StringOf(member.first.Ref()), member.second);
  return true;
}

}  // namespace orv::markup
