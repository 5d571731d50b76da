#pragma once

// The system's value types to and from JSON, with one overloaded name used both ways:
//   JSONSerialize(JSONWriter&, value)                    saves the value
//   (foundation/files/json_writer.h) JSONSerialize(const SharingPtr<JSONValue>&, target)  loads it
//   from a tree node
//                                                        (foundation/files/json_value.h); the tree
//                                                        is never changed
// so that a record type writes one function template over the archive type that lists its
// members with keys, and the same list serves for saving and loading:
//
//   struct Download { CopiedUString<UTF8> name; unsigned size = 0; };
//   template <class Archive, class D>
//   void SerializeDownload(Archive& archive, D& d) {   // D is Download or const Download
//     BeginObject(archive);
//     JSONSerialize(archive, "name", d.name);
//     JSONSerialize(archive, "size", d.size);
//     EndObject(archive);
//   }
//   JSONWriter& w = ...;  SerializeDownload(w, constDownload);        // {"name":...,"size":...}
//   SharingPtr<JSONValue> node = ParseJSONToTree(text);
//   SerializeDownload(node, download);                                 // members by key
//
// Loading looks members up by key (bytes compared exactly), so their order in the file
// does not matter and members not asked for are ignored.
//
// Types: bool; UTF-8 text (UStringRef to save; AutoUString, CopiedUString, SharedUString
// both ways); std::string in the local 8-bit encoding (converted to and from UTF-8);
// FileLocation (its UTF-8 path); URL (its text); ManyVersionOfSize<128>; TimeObject (their
// base-library text forms); Instant (an integer of microseconds since 1970); every integer
// type (JSONSaveInteger, JSONLoadInteger); long double (saved at resolution 0.001); whole
// trees, JSONObject and JSONArray (saved); Null (saved as null); NullOr, std::vector,
// std::set and maps keyed by std::string (loaded; NullOr of a null node is emptied).
//
// Failures: JSONTypeMismatch when a node is not of the kind the type needs; NoSuchJSONValue
// for a missing keyed member; NumeralTooLarge for an integer outside the target type;
// UnknownJSONType for a tree node of a kind the tree writer does not know; the base
// library's reader errors for text that is not a valid version or time. A load that fails
// leaves the members loaded before the failure changed. The writer's own errors
// (InvalidJSONNumber, JSONTextNotUTF8) pass through.
//
// Threads: no state; everything runs on the caller's thread over the caller's writer or
// tree.

#include <concepts>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/null_or.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/json_value.h"
#include "foundation/files/json_writer.h"
#include "foundation/files/url.h"

namespace orv::files {

// A required keyed member is missing.
class NoSuchJSONValue : public base::DebuggableException {};
// A tree node of a kind the tree writer does not know.
class UnknownJSONType : public base::DebuggableException {};

// The empty value, saved as null.
struct Null {};

// Saving.
void JSONSerialize(JSONWriter& writer, bool value);
void JSONSerialize(JSONWriter& writer, const base::UStringRef<base::UTF8>& text);
// A NUL-terminated UTF-8 text (without this, a pointer would convert to bool).
void JSONSerialize(JSONWriter& writer, const char* text);
void JSONSerialize(JSONWriter& writer, const base::AutoUString<base::UTF8>& text);
void JSONSerialize(JSONWriter& writer, const base::CopiedUString<base::UTF8>& text);
void JSONSerialize(JSONWriter& writer, const base::SharedUString<base::UTF8>& text);
void JSONSerialize(JSONWriter& writer, const std::string& localText);
void JSONSerialize(JSONWriter& writer, const FileLocation& location);
void JSONSerialize(JSONWriter& writer, const URL& url);
void JSONSerialize(JSONWriter& writer, const base::ManyVersionOfSize<128>& version);
void JSONSerialize(JSONWriter& writer, const base::TimeObject& time);
void JSONSerialize(JSONWriter& writer, const base::Instant& instant);
void JSONSerialize(JSONWriter& writer, long double value);
void JSONSerialize(JSONWriter& writer, double value);
void JSONSerialize(JSONWriter& writer, const Null&);
// The tree writer: every kind of node by its writer operation, members in key order,
// floats at resolution 0.001; UnknownJSONType for any other class. A null handle writes
// null.
void JSONSerialize(JSONWriter& writer, const base::SharingPtr<JSONValue>& tree);
void JSONSerialize(JSONWriter& writer, const JSONObject& object);
void JSONSerialize(JSONWriter& writer, const JSONArray& array);

// Loading.
void JSONSerialize(const base::SharingPtr<JSONValue>& node, bool& value);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, base::AutoUString<base::UTF8>& text);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, base::CopiedUString<base::UTF8>& text);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, base::SharedUString<base::UTF8>& text);
// The text in the local encoding, up to its first zero byte.
void JSONSerialize(const base::SharingPtr<JSONValue>& node, std::string& localText);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, FileLocation& location);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, URL& url);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, base::ManyVersionOfSize<128>& version);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, base::TimeObject& time);
void JSONSerialize(const base::SharingPtr<JSONValue>& node, base::Instant& instant);

// Objects: with a writer, its BeginObject and EndObject; with a node, BeginObject checks
// that the node is an object (JSONTypeMismatch) and EndObject does nothing.
void BeginObject(JSONWriter& writer);
void EndObject(JSONWriter& writer);
void BeginObject(const base::SharingPtr<JSONValue>& node);
void EndObject(const base::SharingPtr<JSONValue>& node);

// The node as Kind; JSONTypeMismatch when it is not (or is a null handle).
template <class Kind>
const Kind& JSONNodeAs(const base::SharingPtr<JSONValue>& node) {
  if (!node)
    throw JSONTypeMismatch();
  return Get<Kind>(*node);
}

template <class I>
concept JSONIntegerType = std::integral<I> && !std::same_as<I, bool>;

// Signed types are written as signed 64-bit integers, unsigned types as unsigned ones (so
// that values above 2^63 keep their value).
template <JSONIntegerType I>
void JSONSaveInteger(JSONWriter& writer, I value) {
  if constexpr (std::is_signed_v<I>)
    writer.WriteInteger(static_cast<int64_t>(value));
  else
    writer.WriteUnsignedInteger(static_cast<uint64_t>(value));
}

// An integer node (JSONInteger, or JSONUnsignedInteger for values above 2^63) whose value
// lies in I's range; NumeralTooLarge otherwise, JSONTypeMismatch for other kinds.
template <JSONIntegerType I>
void JSONLoadInteger(const base::SharingPtr<JSONValue>& node, I& target) {
  if (!node)
    throw JSONTypeMismatch();
  if (auto u = JSONValueGet::TryGet<JSONUnsignedInteger>(*node); !u.IsNull()) {
    if (!std::in_range<I>(u->value))
      throw base::NumeralTooLarge();
    target = static_cast<I>(u->value);
    return;
  }
  int64_t value = Get<JSONInteger>(*node).value;
  if (!std::in_range<I>(value))
    throw base::NumeralTooLarge();
  target = static_cast<I>(value);
}

template <JSONIntegerType I>
void JSONSerialize(JSONWriter& writer, I value) {
  JSONSaveInteger(writer, value);
}

template <JSONIntegerType I>
void JSONSerialize(const base::SharingPtr<JSONValue>& node, I& target) {
  JSONLoadInteger(node, target);
}

// Optional values: a null node empties the target, any other loads a value into it.
template <class T>
void JSONSerialize(const base::SharingPtr<JSONValue>& node, base::NullOr<T>& target) {
  if (node && node->IsNull()) {
    target.Reset();
    return;
  }
  T value{};
  JSONSerialize(node, value);
  target = base::NullOr<T>(std::move(value));
}

// Containers: the node is an array; each element is loaded into a default value, which is
// then added (appended to a vector, inserted into a set).
template <class Container>
void JSONLoadContainer(const base::SharingPtr<JSONValue>& node, Container& target) {
  for (const base::SharingPtr<JSONValue>& element : JSONNodeAs<JSONArray>(node).values) {
    typename Container::value_type value{};
    JSONSerialize(element, value);
    target.insert(target.end(), std::move(value));
  }
}

template <class T>
void JSONSerialize(const base::SharingPtr<JSONValue>& node, std::vector<T>& target) {
  JSONLoadContainer(node, target);
}

template <class T>
void JSONSerialize(const base::SharingPtr<JSONValue>& node, std::set<T>& target) {
  JSONLoadContainer(node, target);
}

// Maps keyed by text: each member of an object, its key converted to the local encoding.
template <class T>
void JSONSerialize(const base::SharingPtr<JSONValue>& node, std::map<std::string, T>& target) {
  for (const auto& member : JSONNodeAs<JSONObject>(node).members) {
    std::string key;
    JSONSerialize(base::SharingPtr<JSONValue>(new JSONString(member.first.Ref())), key);
    JSONSerialize(member.second, target[key]);
  }
}

// Keyed members: saving writes the key and the value; loading takes the member under the
// key (NoSuchJSONValue when it is missing).
template <class T>
void JSONSerialize(JSONWriter& writer, const base::UStringRef<base::UTF8>& key, const T& value) {
  writer.AddKey(key);
  JSONSerialize(writer, value);
}

template <class T>
void JSONSerialize(JSONWriter& writer, const char* key, const T& value) {
  JSONSerialize(writer, base::EncodingCast<base::UStringRef<base::UTF8>>(key), value);
}

template <class T>
void JSONSerialize(const base::SharingPtr<JSONValue>& node, const base::UStringRef<base::UTF8>& key,
                   T& value) {
  const JSONObject& object = JSONNodeAs<JSONObject>(node);
  auto found = object.members.find(key);
  if (found == object.members.end())
    throw NoSuchJSONValue();
  JSONSerialize(found->second, value);
}

template <class T>
void JSONSerialize(const base::SharingPtr<JSONValue>& node, const char* key, T& value) {
  JSONSerialize(node, base::EncodingCast<base::UStringRef<base::UTF8>>(key), value);
}

// The value's compact JSON text.
template <class T>
base::AutoUString<base::UTF8> JSONSerialize(const T& value) {
  base::AutoUString<base::UTF8> text;
  base::UStringReceiver<base::AutoUString<base::UTF8>> out(text);
  JSONWriter writer(out);
  writer.BeginDocument();
  JSONSerialize(writer, value);
  writer.EndDocument();
  return text;
}

}  // namespace orv::files
