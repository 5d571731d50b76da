#include "foundation/files/json_serialize.h"

#include <typeinfo>

#include "foundation/base/text/local8bit.h"
#include "foundation/base/time/time_text.h"

namespace orv::files {

using namespace orv::base;

namespace {

UStringRef<UTF8> TextOf(const SharingPtr<JSONValue>& node) {
  return JSONNodeAs<JSONString>(node).text.Ref();
}

UStringRef<UTF8> AsText(ConstData ascii) {
  return UStringRef<UTF8>(ascii.Start(), ascii.Start() + ascii.Length());
}

}  // namespace

void JSONSerialize(JSONWriter& writer, bool value) {
  writer.WriteBool(value);
}

void JSONSerialize(JSONWriter& writer, const UStringRef<UTF8>& text) {
  writer.WriteString(text);
}

void JSONSerialize(JSONWriter& writer, const char* text) {
  writer.WriteString(EncodingCast<UStringRef<UTF8>>(text));
}

void JSONSerialize(JSONWriter& writer, const AutoUString<UTF8>& text) {
  writer.WriteString(text.Ref());
}

void JSONSerialize(JSONWriter& writer, const CopiedUString<UTF8>& text) {
  writer.WriteString(text.Ref());
}

void JSONSerialize(JSONWriter& writer, const SharedUString<UTF8>& text) {
  writer.WriteString(text.Ref());
}

void JSONSerialize(JSONWriter& writer, const std::string& localText) {
  auto p = reinterpret_cast<const uint8_t*>(localText.data());
  AutoUString<UTF8> text =
      base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + localText.size()));
  writer.WriteString(text.Ref());
}

void JSONSerialize(JSONWriter& writer, const FileLocation& location) {
  writer.WriteString(location.PathRef().Ref());
}

void JSONSerialize(JSONWriter& writer, const URL& url) {
  writer.WriteString(url.Text());
}

void JSONSerialize(JSONWriter& writer, const ManyVersionOfSize<128>& version) {
  writer.WriteString(AsText(ManyVersionToText(version.Ref())));
}

void JSONSerialize(JSONWriter& writer, const TimeObject& time) {
  writer.WriteString(AsText(TimeToText(time)));
}

void JSONSerialize(JSONWriter& writer, const Instant& instant) {
  writer.WriteInteger(instant.Microseconds());
}

void JSONSerialize(JSONWriter& writer, long double value) {
  writer.WriteFloatingPoint(value, 0.001L);
}

void JSONSerialize(JSONWriter& writer, double value) {
  JSONSerialize(writer, static_cast<long double>(value));
}

void JSONSerialize(JSONWriter& writer, const Null&) {
  writer.WriteNull();
}

void JSONSerialize(JSONWriter& writer, const JSONObject& object) {
  writer.BeginObject();
  for (const auto& member : object.members) {
    writer.AddKey(member.first.Ref());
    JSONSerialize(writer, member.second);
  }
  writer.EndObject();
}

void JSONSerialize(JSONWriter& writer, const JSONArray& array) {
  writer.BeginArray();
  for (const SharingPtr<JSONValue>& element : array.values)
    JSONSerialize(writer, element);
  writer.EndArray();
}

// Recursion follows the tree's depth, which the parser bounds
// (JSONParser::kMaxNestingDepth).
void JSONSerialize(JSONWriter& writer, const SharingPtr<JSONValue>& tree) {
  if (!tree) {
    writer.WriteNull();
    return;
  }
  const JSONValue& node = *tree;
  const std::type_info& kind = typeid(node);
  if (kind == typeid(JSONString))
    writer.WriteString(static_cast<const JSONString&>(node).text.Ref());
  else if (kind == typeid(JSONInteger))
    writer.WriteInteger(static_cast<const JSONInteger&>(node).value);
  else if (kind == typeid(JSONUnsignedInteger))
    writer.WriteUnsignedInteger(static_cast<const JSONUnsignedInteger&>(node).value);
  else if (kind == typeid(JSONFloat))
    writer.WriteFloatingPoint(static_cast<const JSONFloat&>(node).value, 0.001L);
  else if (kind == typeid(JSONBool))
    writer.WriteBool(static_cast<const JSONBool&>(node).value);
  else if (kind == typeid(JSONObject))
    JSONSerialize(writer, static_cast<const JSONObject&>(node));
  else if (kind == typeid(JSONArray))
    JSONSerialize(writer, static_cast<const JSONArray&>(node));
  else if (kind == typeid(JSONNull))
    writer.WriteNull();
  else
    throw UnknownJSONType();
}

void JSONSerialize(const SharingPtr<JSONValue>& node, bool& value) {
  value = JSONNodeAs<JSONBool>(node).value;
}

void JSONSerialize(const SharingPtr<JSONValue>& node, AutoUString<UTF8>& text) {
  text = MakeUString(TextOf(node));
}

void JSONSerialize(const SharingPtr<JSONValue>& node, CopiedUString<UTF8>& text) {
  text = TextOf(node);
}

void JSONSerialize(const SharingPtr<JSONValue>& node, SharedUString<UTF8>& text) {
  text = SharedUString<UTF8>(TextOf(node));
}

void JSONSerialize(const SharingPtr<JSONValue>& node, std::string& localText) {
  AutoUString<Local8Bit> local = base::UnixPlatform::MakeLocalString(TextOf(node));
  const uint8_t* p = local.begin();
  const uint8_t* end = local.end();
  const uint8_t* stop = p;
  while (stop != end && *stop != 0)
    ++stop;
  localText.assign(reinterpret_cast<const char*>(p), size_t(stop - p));
}

void JSONSerialize(const SharingPtr<JSONValue>& node, FileLocation& location) {
  location = FileLocation(TextOf(node));
}

void JSONSerialize(const SharingPtr<JSONValue>& node, URL& url) {
  url = URL(TextOf(node));
}

void JSONSerialize(const SharingPtr<JSONValue>& node, ManyVersionOfSize<128>& version) {
  UStringRef<UTF8> text = TextOf(node);
  version = TextToManyVersion(ConstData(text.begin(), text.SizeInUnits()));
}

void JSONSerialize(const SharingPtr<JSONValue>& node, TimeObject& time) {
  time = TextToTime(TextOf(node));
}

void JSONSerialize(const SharingPtr<JSONValue>& node, Instant& instant) {
  int64_t microseconds = 0;
  JSONLoadInteger(node, microseconds);
  instant = Instant(microseconds);
}

void BeginObject(JSONWriter& writer) {
  writer.BeginObject();
}

void EndObject(JSONWriter& writer) {
  writer.EndObject();
}

void BeginObject(const SharingPtr<JSONValue>& node) {
  JSONNodeAs<JSONObject>(node);
}

void EndObject(const SharingPtr<JSONValue>&) {}

}  // namespace orv::files
