// The JSON inspectors (inspectors/markup/json_value.h) over any text.
//
// The input is the text handed to "json". Checks, when it is accepted:
// - exactly one of the scalar casts answers for a typed scalar, none for anything else;
// - the text form of every node that is not a string, when it holds no float, reads back to
//   an equal value;
// - the walks agree with the lookups: element i of the walk is "element i", and every key
//   of the walk is found by "key" with an equal value and the same name;
// - the path "$" selects the node itself.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/json_parser.h"
#include "foundation/files/json_path.h"
#include "foundation/files/json_writer.h"
#include "fuzz/fuzz_support.h"
#include "inspectors/markup/html_escaping.h"
#include "inspectors/markup/json_value.h"

using namespace orv::markup;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Str(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

void Check(const std::string& input, const json_value& v, int depth) {
  // A node of no listed kind (an integer beyond the signed range) has no type.
  std::string type;
  try {
    type = Str(TypeOfJSONValue(v));
  } catch (const NoSuchObject&) {
  }
  // The writer's floats carry fewer digits than the parser keeps, and a float without a
  // fractional part may be written as an integer, so only a text form without floats is
  // checked to be exact. Text that is not UTF-8 and a float beyond the double range have no JSON
  // form (JSONTextNotUTF8, InvalidJSONNumber).
  try {
    inspector_string text = AsString(v);
    if (type != "json string") {
      json_value back;
      try {
        back = JSONValueFromString(text);
      } catch (const InvalidJSON&) {
        fuzz::Check(text.ByteLength() > 0 && Str(text).find_first_of(".eE") == std::string::npos,
                    "json: the text form is refused", input, Str(text));
        back = json_value();
      }
      // Without floats the text form is exact: it reads back to an equal value.
      if (back.Node() && Str(text).find_first_of(".eE") == std::string::npos)
        fuzz::Check(bool(back == v), "json: the text form reads back otherwise", input, Str(text));
    }
  } catch (const JSONTextNotUTF8&) {
  } catch (const InvalidJSONNumber&) {  // a float beyond the double range has no JSON form
  }
  int answers = 0;
  try {
    JSONToInteger(v);
    ++answers;
  } catch (const NoSuchObject&) {
  }
  try {
    JSONToFloat(v);
    ++answers;
  } catch (const NoSuchObject&) {
  }
  try {
    JSONToBoolean(v);
    ++answers;
  } catch (const NoSuchObject&) {
  }
  bool scalar = type == "json integer" || type == "json float" || type == "json bool";
  fuzz::Check(answers == (scalar ? 1 : 0), "json: the scalar casts disagree with the type", input,
              type);
  fuzz::Check(bool(JSONFromPath(MarkupString(reinterpret_cast<const unsigned char*>("$"),
                                             reinterpret_cast<const unsigned char*>("$") + 1),
                                v) == v),
              "json: \"$\" selects another node", input);
  if (depth > 64)
    return;
  if (type == "json array") {
    json_array_iterator it;
    alignas(json_value) unsigned char room[sizeof(json_value)];
    std::int64_t i = 0;
    for (bool more = it.First(InspectorResult<json_value>(room), v); more;
         more = it.Next(InspectorResult<json_value>(room), v)) {
      json_value& walked = *reinterpret_cast<json_value*>(room);
      json_value e = walked;
      walked.~json_value();
      fuzz::Check(bool(JSONArrayValue(integer(i++), v) == e), "json: element differs", input);
      Check(input, e, depth + 1);
    }
  } else if (type == "json object") {
    json_key_iterator it;
    alignas(json_key) unsigned char room[sizeof(json_key)];
    for (bool more = it.First(InspectorResult<json_key>(room), v); more;
         more = it.Next(InspectorResult<json_key>(room), v)) {
      json_key& walked = *reinterpret_cast<json_key*>(room);
      json_key k = walked;
      walked.~json_key();
      fuzz::Check(bool(JSONKeyFromString(k.Name(), v) == k), "json: key differs", input,
                  Str(k.Name()));
      Check(input, k.Value(), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input = fuzz::Bytes(data, size);
  json_value v;
  try {
    v = JSONValueFromString(MarkupString(data, data + size));
  } catch (const DebuggableException&) {
    return 0;  // refusals and the parser's limits are the JSON parser's own target's business
  }
  Check(input, v, 0);
  return 0;
}
