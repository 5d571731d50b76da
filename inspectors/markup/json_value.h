#pragma once
// json_value: the relevance "json value", a handle on one node of a parsed JSON tree
// (foundation/files/json_value.h); json_key: the relevance "json key", a member of an object, a
// name and a json value. Copies share the node; trees are never changed after parsing, so values
// may be read and dropped on any evaluating thread.
//
//   JSONValueFromString(s)    s parsed whole (ParseJSONToTree): InvalidJSON when refused,
//                             bounded by the agent's parser limits
//   TypeOfJSONValue(v)        "json bool", "json string", "json integer", "json object",
//                             "json array", "json float", "json null"; no other kind has a
//                             type (NoSuchObject)
//   JSONToInteger/Float/Boolean(v)   the scalar of exactly that kind, else NoSuchObject
//                             (1.0 is no integer, 1 no float)
//   JSONArrayValue(i, v)      element i: RequiredValueWouldOverflow below 0,
//                             JSONTypeMismatch for no array, InvalidJSONPath past the end
//   JSONKeyFromString(k, v)   the member named by exactly k's bytes: JSONTypeMismatch for no
//                             object, InvalidJSONPath when missing; its name is k
//   JSONFromPath(p, v)        the node the path selects (foundation/files/json_path.h)
//   AsString(v)               a string node's text, unquoted; any other node as compact JSON
//                             text, members in ascending byte order of their keys
//   v == w                    deep equality (the integer 1 and the float 1.0 differ)
//   json_array_iterator, json_key_iterator   the walks of "elements" and "keys", in array
//                             order and in ascending byte order of the keys
//   AsString(k)               "name : text of the value"; k == l: same name, equal values
//
// Example:
//   json_value v = JSONValueFromString(s("{\"b\":1,\"a\":[true]}"));
//   AsString(v);                                   // {"a":[true],"b":1}
//   AsString(JSONKeyFromString(s("b"), v));        // "b : 1"

#include <cstdint>

#include "foundation/files/json_value.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/floating_point.h"

namespace orv::markup {

class json_value {
 public:
  json_value() = default;
  explicit json_value(base::SharingPtr<files::JSONValue> node) : node_(node) {}
  const base::SharingPtr<files::JSONValue>& Node() const { return node_; }
  static const char* TypeName() { return "json value"; }

 private:
  base::SharingPtr<files::JSONValue> node_;
};

class json_key {
 public:
  json_key() = default;
  json_key(const relevance_engine::inspector_string& name, base::SharingPtr<files::JSONValue> node)
      : name_(name), value_(node) {}
  const relevance_engine::inspector_string& Name() const { return name_; }
  const json_value& Value() const { return value_; }
  static const char* TypeName() { return "json key"; }

 private:
  relevance_engine::inspector_string name_;
  json_value value_;
};

json_value JSONValueFromString(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string TypeOfJSONValue(const json_value& v);
relevance_engine::integer JSONToInteger(const json_value& v);
types::floating_point JSONToFloat(const json_value& v);
relevance_engine::boolean JSONToBoolean(const json_value& v);
json_value JSONArrayValue(const relevance_engine::integer& index, const json_value& v);
json_key JSONKeyFromString(const relevance_engine::inspector_string& name, const json_value& v);
json_value JSONFromPath(const relevance_engine::inspector_string& path, const json_value& v);
relevance_engine::inspector_string AsString(const json_value& v);
relevance_engine::boolean operator==(const json_value& a, const json_value& b);
relevance_engine::boolean operator!=(const json_value& a, const json_value& b);

relevance_engine::inspector_string AsString(const json_key& k);
relevance_engine::boolean operator==(const json_key& a, const json_key& b);
relevance_engine::boolean operator!=(const json_key& a, const json_key& b);

// The walk of "elements": the next index and the count taken at the start.
class json_array_iterator {
 public:
  bool First(relevance_engine::InspectorResult<json_value> result, const json_value& v);
  bool Next(relevance_engine::InspectorResult<json_value> result, const json_value& v);

 private:
  std::uint64_t next_ = 0;
  std::uint64_t count_ = 0;
};

// The walk of "keys": the next position in the object's ordered members.
class json_key_iterator {
 public:
  bool First(relevance_engine::InspectorResult<json_key> result, const json_value& v);
  bool Next(relevance_engine::InspectorResult<json_key> result, const json_value& v);

 private:
  std::uint64_t next_ = 0;
};

}  // namespace orv::markup
