#include "foundation/files/json_path.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/numbers/numeral.h"

namespace orv::files {

using namespace orv::base;

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

SharingPtr<JSONValue> Tree() {
  return ParseJSONToTree(U8("{\"a\":{\"b c\":[10,{\"d\":true}]},\"x\":1}"));
}

enum Outcome { kTrue, kTen, kRoot, kInner, kInvalidPath, kMismatch, kNotNumeral, kTooLarge };

Outcome Query(const std::string& path) {
  SharingPtr<JSONValue> root = Tree();
  try {
    SharingPtr<JSONValue> got = ParseJSONPath(Ref(path), root);
    if (got.Get() == root.Get())
      return kRoot;
    if (got.Get() == Get<JSONObject>(*root).members.find(U8("a"))->second.Get())
      return kInner;
    if (!JSONValueGet::TryGet<JSONBool>(*got).IsNull() && Get<JSONBool>(*got).value)
      return kTrue;
    if (!JSONValueGet::TryGet<JSONInteger>(*got).IsNull() && Get<JSONInteger>(*got).value == 10)
      return kTen;
    throw std::runtime_error("unexpected node for " + path);
  } catch (const InvalidJSONPath&) {
    return kInvalidPath;
  } catch (const JSONTypeMismatch&) {
    return kMismatch;
  } catch (const NotANumeral&) {
    return kNotNumeral;
  } catch (const NumeralTooLarge&) {
    return kTooLarge;
  }
}

TEST(JSONPath, Examples) {
  const struct {
    const char* path;
    Outcome outcome;
  } cases[] = {
      {"$", kRoot},
      {"$.", kRoot},
      {"$.a", kInner},
      {"$a", kInner},
      {"$.a['b c'][1].d", kTrue},
      {"$.a['b c'][ 1 ]d", kTrue},
      {"$.a['b c'][1 trailing text]d", kTrue},
      {"$['a']['b c'][1]['d']", kTrue},
      {"$.a['b c'][0]", kTen},
      {"$.a['b c'][2]", kInvalidPath},
      {"$.x.y", kMismatch},
      {"$.x[0]", kMismatch},
      {"$.y", kInvalidPath},
      {"$.a.", kInvalidPath},
      {"$.a['b c'].", kInvalidPath},
      {"x", kInvalidPath},
      {"", kInvalidPath},
      {"$[", kInvalidPath},
      {"$.a['b c'", kInvalidPath},
      {"$.a['b c", kInvalidPath},
      {"$.a['b c'][-1]", kNotNumeral},
      {"$.a['b c'][]", kNotNumeral},
      {"$.a['b c'][4294967296]", kTooLarge},
      {"$.a['b c'][4294967295]", kInvalidPath},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Query(c.path), c.outcome) << c.path;
}

TEST(JSONPath, RootIsTheSameHandle) {
  SharingPtr<JSONValue> root = Tree();
  EXPECT_EQ(ParseJSONPath(U8("$"), root).Get(), root.Get());
}

TEST(JSONPath, QuotedKeys) {
  SharingPtr<JSONValue> root = ParseJSONToTree(
      U8("{\"it's\":1,\"A\":2,\"\":3,\"a b\":4,\"a]b\":{\"b']\":5},\"q\\\"\":6,\"\\n\":7}"));
  auto value = [&](const char* path) {
    return Get<JSONInteger>(*ParseJSONPath(Ref(path), root)).value;
  };
  EXPECT_EQ(value("$['it\\'s']"), 1);
  EXPECT_EQ(value("$['\\u0041']"), 2);
  EXPECT_EQ(value("$['']"), 3);
  EXPECT_EQ(value("$.a b"), 4);
  EXPECT_EQ(value("$['a]b']"), 5);  // the tail b'] is read as a plain key
  EXPECT_EQ(value("$['q\\\"']"), 6);
  EXPECT_EQ(value("$['\\n']"), 7);
  EXPECT_THROW(ParseJSONPath(U8("$['q\"']"), root), InvalidJSON);
  EXPECT_THROW(ParseJSONPath(U8("$['\\x']"), root), InvalidJSON);
}

TEST(JSONPath, DirectLookups) {
  SharingPtr<JSONValue> root = Tree();
  EXPECT_THROW(FindJSONFromKey(JSONString(U8("zz")), root), InvalidJSONPath);
  EXPECT_THROW(FindJSONFromArrayIndex(0, root), JSONTypeMismatch);
  SharingPtr<JSONValue> x = FindJSONFromKey(JSONString(U8("x")), root);
  EXPECT_EQ(Get<JSONInteger>(*x).value, 1);
}

// The walk is a loop: a path of many steps over a deep tree needs no deep stack.
TEST(JSONPath, LongPaths) {
  const unsigned depth = JSONParser::kMaxNestingDepth;
  std::string doc = std::string(depth, '[') + "7" + std::string(depth, ']');
  SharingPtr<JSONValue> root = ParseJSONToTree(Ref(doc));
  std::string path = "$";
  for (unsigned i = 0; i < depth; ++i)
    path += "[0]";
  EXPECT_EQ(Get<JSONInteger>(*ParseJSONPath(Ref(path), root)).value, 7);
  EXPECT_THROW(ParseJSONPath(Ref(path + "[0]"), root), JSONTypeMismatch);
}

}  // namespace

}  // namespace orv::files
