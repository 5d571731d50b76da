// The vocabulary of the JSON types (json_value.h): one line per registration, in
// registration order. The properties declare no dependency (an empty function): the
// engine fingerprints through them by the values they yield.
#include "inspectors/markup/json_value.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::markup {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using J = json_value;
using K = json_key;
using S = inspector_string;
// Used by the casts and the equality relations.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
// Used by the properties, single, named and iterated alike.
constexpr FingerprintFunction unknown = nullptr;

// AsString and == are overloaded for values and keys; these wrappers give each registration one
// plainly named function with the exact signature.
S JSONAsString(const J& v) {
  return AsString(v);
}
S KeyAsString(const K& k) {
  return AsString(k);
}
boolean ValuesEqual(const J& a, const J& b) {
  return a == b;
}
boolean KeysEqual(const K& a, const K& b) {
  return a == b;
}
S NameOfKey(const K& k) {
  return k.Name();
}
J ValueOfKey(const K& k) {
  return k.Value();
}

Type<J, FingerprintingChoice::None> json_value_type;
Cast<J, S> makeString("string", &JSONAsString, depends);
// The three scalar casts throw NoSuchObject for any other kind, so json of "1.0" as integer has no
// answer instead of a rounded one.
Cast<J, integer> castToInteger("integer", &JSONToInteger, depends);
Cast<J, floating_point> castToFloat("float", &JSONToFloat, depends);
Cast<J, boolean> castToBoolean("boolean", &JSONToBoolean, depends);
RelationEqual<J, J, boolean> operatorValueEqual(&ValuesEqual, depends);
Property<S, J> namedJSONValue("json", "jsons", &JSONValueFromString, unknown);
Property<J, S> typeOfJSONValue("type", "types", &TypeOfJSONValue, unknown);
// "element" and "key" are each registered twice: here with an index or name that selects one, and
// below as iterated properties that walk them all. Thus element 0 of json of "[7,8]" is 7, while
// elements of it gives both.
NamedProperty<J, J, integer> array_value("element", "elements", &JSONArrayValue, unknown);
NamedProperty<J, K, S> namedJSONKey("key", "keys", &JSONKeyFromString, unknown);
NamedProperty<J, J, S> path("path", "paths", &JSONFromPath, unknown);
IteratedPropertyOf<json_key_iterator, J, K> key_values("key", "keys", &json_key_iterator::First,
                                                       &json_key_iterator::Next, unknown);
IteratedPropertyOf<json_array_iterator, J, J> elements("element", "elements",
                                                       &json_array_iterator::First,
                                                       &json_array_iterator::Next, unknown);

// Keys come with their own equality and string cast. Their "value" leads back to the json value
// type, so value of key "o" of json of "{%22o%22:1}" as integer goes on to the integer cast and
// gives 1.
Type<K, FingerprintingChoice::None> json_key_type;
RelationEqual<K, K, boolean> operatorKeyEqual(&KeysEqual, depends);
Cast<K, S> makeKeyString("string", &KeyAsString, depends);
Property<K, S> nameOfKey("name", "names", &NameOfKey, unknown);
Property<K, J> valueOfKey("value", "values", &ValueOfKey, unknown);

}  // namespace

}  // namespace orv::markup
