#include "foundation/files/json_serialize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/base/time/time_text.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  auto p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

SharingPtr<JSONValue> Tree(const std::string& text) {
  return ParseJSONToTree(Ref(text));
}

struct Download {
  CopiedUString<UTF8> name;
  unsigned size = 0;
  NullOr<CopiedUString<UTF8>> note;
  std::vector<int64_t> parts;
};

// The record pattern: one member list for saving and loading.
template <class Archive, class D>
void SerializeDownload(Archive& archive, D& d) {
  BeginObject(archive);
  JSONSerialize(archive, "name", d.name);
  JSONSerialize(archive, "size", d.size);
  EndObject(archive);
}

std::string Save(const Download& d) {
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> out(text);
  JSONWriter writer(out);
  writer.BeginDocument();
  SerializeDownload(writer, d);
  writer.EndDocument();
  return Str(text.Ref());
}

TEST(JSONSerialize, RecordRoundTrip) {
  Download d;
  d.name = U8("patch.bin");
  d.size = 4294967295u;
  std::string text = Save(d);
  EXPECT_EQ(text, "{\"name\":\"patch.bin\",\"size\":4294967295}");

  Download back;
  SharingPtr<JSONValue> node = Tree("{\"extra\":[1],\"size\":4294967295,\"name\":\"patch.bin\"}");
  SerializeDownload(node, back);
  EXPECT_EQ(Str(back.name.Ref()), "patch.bin");
  EXPECT_EQ(back.size, 4294967295u);
}

TEST(JSONSerialize, LoadingFailures) {
  Download d;
  SharingPtr<JSONValue> missing = Tree("{\"name\":\"x\"}");
  EXPECT_THROW(SerializeDownload(missing, d), NoSuchJSONValue);
  EXPECT_EQ(Str(d.name.Ref()), "x");  // members before the failure stay loaded
  SharingPtr<JSONValue> wrong = Tree("{\"name\":true,\"size\":1}");
  EXPECT_THROW(SerializeDownload(wrong, d), JSONTypeMismatch);
  SharingPtr<JSONValue> notObject = Tree("[]");
  EXPECT_THROW(SerializeDownload(notObject, d), JSONTypeMismatch);
  bool flag = false;
  EXPECT_THROW(JSONSerialize(Tree("\"true\""), flag), JSONTypeMismatch);
}

TEST(JSONSerialize, IntegerRanges) {
  unsigned u = 7;
  EXPECT_THROW(JSONLoadInteger(Tree("4294967296"), u), NumeralTooLarge);
  EXPECT_THROW(JSONLoadInteger(Tree("-1"), u), NumeralTooLarge);
  EXPECT_EQ(u, 7u);
  JSONLoadInteger(Tree("4294967295"), u);
  EXPECT_EQ(u, 4294967295u);
  int8_t small = 0;
  EXPECT_THROW(JSONLoadInteger(Tree("128"), small), NumeralTooLarge);
  JSONLoadInteger(Tree("-128"), small);
  EXPECT_EQ(small, -128);
  int64_t wide = 0;
  JSONLoadInteger(Tree("-9223372036854775808"), wide);
  EXPECT_EQ(wide, std::numeric_limits<int64_t>::min());
  EXPECT_THROW(JSONLoadInteger(Tree("9223372036854775808"), wide), NumeralTooLarge);
  EXPECT_THROW(JSONLoadInteger(Tree("1.0"), wide), JSONTypeMismatch);

  // Unsigned 64-bit values keep their value both ways.
  uint64_t big = std::numeric_limits<uint64_t>::max();
  EXPECT_EQ(Str(JSONSerialize(big).Ref()), "18446744073709551615");
  uint64_t loaded = 0;
  JSONLoadInteger(Tree("18446744073709551615"), loaded);
  EXPECT_EQ(loaded, big);
  EXPECT_EQ(Str(JSONSerialize(int16_t(-5)).Ref()), "-5");
}

TEST(JSONSerialize, Instant) {
  Instant when(1234567890123456LL);
  std::string text = Str(JSONSerialize(when).Ref());
  EXPECT_EQ(text, "1234567890123456");
  Instant back;
  JSONSerialize(Tree(text), back);
  EXPECT_EQ(back.Microseconds(), when.Microseconds());
}

TEST(JSONSerialize, TreeWriter) {
  EXPECT_EQ(Str(JSONSerialize(Tree("18446744073709551615")).Ref()), "18446744073709551615");
  EXPECT_EQ(Str(JSONSerialize(Tree("2.5")).Ref()), "2.500");
  EXPECT_EQ(Str(JSONSerialize(Tree(" {\"b\":[true,null,-3,\"\\u0041\"],\"a\":{}} ")).Ref()),
            "{\"a\":{},\"b\":[true,null,-3,\"A\"]}");
  EXPECT_EQ(Str(JSONSerialize(SharingPtr<JSONValue>()).Ref()), "null");
  struct Alien : JSONValue {
    void Accept(JSONVisitor&) const override {}
  };
  SharingPtr<JSONValue> array(new JSONArray);
  array->AddValue(SharingPtr<JSONValue>(new Alien));
  EXPECT_THROW(JSONSerialize(array), UnknownJSONType);
  // A tree float that JSON cannot express is refused, not written as a word.
  SharingPtr<JSONValue> infinite(new JSONFloat(std::numeric_limits<long double>::infinity()));
  EXPECT_THROW(JSONSerialize(infinite), InvalidJSONNumber);
}

// A tree written by the serializer is JSON to python3, and reads back as the same tree.
TEST(JSONSerialize, TreeWriterOutputIsValidJSON) {
  ORV_REQUIRE_TOOL("python3");
  std::string doc =
      "{\"k\\u0000\":[1,-2,18446744073709551615,0.5,true,false,null,{\"\":\"\\\"'/\\\\\\t\\u001f"
      "\\u007f\xc3\xa9\"}],\"z\":[[[]]]}";
  SharingPtr<JSONValue> tree = Tree(doc);
  std::string written = Str(JSONSerialize(tree).Ref());
  TempFolder dir;
  WriteFile(dir.File("out.json"), written);
  EXPECT_EQ(RunCommand("python3 -m json.tool " + ShellQuote(dir.File("out.json")) + " >/dev/null"),
            0)
      << written;
  EXPECT_TRUE(Tree(written) == tree) << written;
}

TEST(JSONSerialize, KeyedNullAndOptionals) {
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> out(text);
  JSONWriter writer(out);
  writer.BeginDocument();
  BeginObject(writer);
  JSONSerialize(writer, "nothing", Null());
  JSONSerialize(writer, U8("flag"), true);
  JSONSerialize(writer, "ratio", 0.25L);
  JSONSerialize(writer, "name", "n");
  EndObject(writer);
  writer.EndDocument();
  EXPECT_EQ(Str(text.Ref()), "{\"nothing\":null,\"flag\":true,\"ratio\":0.250,\"name\":\"n\"}");

  SharingPtr<JSONValue> node = Tree("{\"a\":null,\"b\":\"x\"}");
  NullOr<CopiedUString<UTF8>> a(CopiedUString<UTF8>(U8("old")));
  JSONSerialize(node, "a", a);
  EXPECT_TRUE(a.IsNull());
  NullOr<CopiedUString<UTF8>> b;
  JSONSerialize(node, "b", b);
  ASSERT_FALSE(b.IsNull());
  EXPECT_EQ(Str(b->Ref()), "x");
}

TEST(JSONSerialize, Containers) {
  std::vector<unsigned> list;
  JSONSerialize(Tree("[3,1,2]"), list);
  EXPECT_EQ(list, (std::vector<unsigned>{3, 1, 2}));
  std::set<std::string> names;
  JSONSerialize(Tree("[\"b\",\"a\",\"b\"]"), names);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
  std::map<std::string, int> counts;
  JSONSerialize(Tree("{\"x\":1,\"y\":2}"), counts);
  EXPECT_EQ(counts, (std::map<std::string, int>{{"x", 1}, {"y", 2}}));
  std::vector<int> bad;
  EXPECT_THROW(JSONSerialize(Tree("{}"), bad), JSONTypeMismatch);
}

TEST(JSONSerialize, TextTypes) {
  SharingPtr<JSONValue> node = Tree("\"caf\\u00e9\"");
  AutoUString<UTF8> a;
  CopiedUString<UTF8> c;
  SharedUString<UTF8> s;
  JSONSerialize(node, a);
  JSONSerialize(node, c);
  JSONSerialize(node, s);
  EXPECT_EQ(Str(a.Ref()), "caf\xc3\xa9");
  EXPECT_EQ(Str(c.Ref()), "caf\xc3\xa9");
  EXPECT_EQ(Str(s.Ref()), "caf\xc3\xa9");
  EXPECT_EQ(Str(JSONSerialize(s).Ref()), "\"caf\xc3\xa9\"");
  std::string local;
  JSONSerialize(Tree("\"ab\\u0000cd\""), local);
  EXPECT_EQ(local, "ab");  // up to the first zero byte
  EXPECT_EQ(Str(JSONSerialize(std::string("plain")).Ref()), "\"plain\"");
}

TEST(JSONSerialize, LocationsURLsVersionsTimes) {
  FileLocation location(U8("/var/opt/ORVClient/a b.json"));
  std::string text = Str(JSONSerialize(location).Ref());
  EXPECT_EQ(text, "\"\\u002fvar\\u002fopt\\u002fORVClient\\u002fa b.json\"");
  FileLocation back;
  JSONSerialize(Tree(text), back);
  EXPECT_EQ(Str(back.PathRef().Ref()), "/var/opt/ORVClient/a b.json");

  URL url(U8("http://relay.example:52311/cgi-bin/x?y=1"));
  URL urlBack;
  JSONSerialize(Tree(Str(JSONSerialize(url).Ref())), urlBack);
  EXPECT_EQ(Str(urlBack.Text()), "http://relay.example:52311/cgi-bin/x?y=1");

  ManyVersionOfSize<128> version = TextToManyVersion(ConstData("12,4,0,7"));
  std::string versionText = Str(JSONSerialize(version).Ref());
  EXPECT_EQ(versionText, "\"12,4,0,7\"");
  ManyVersionOfSize<128> versionBack;
  JSONSerialize(Tree(versionText), versionBack);
  EXPECT_EQ(Str(JSONSerialize(versionBack).Ref()), versionText);

  TimeObject time = TextToTime(U8("Sun, 06 Nov 1994 08:49:37 +0000"));
  std::string timeText = Str(JSONSerialize(time).Ref());
  TimeObject timeBack;
  JSONSerialize(Tree(timeText), timeBack);
  EXPECT_EQ(Str(JSONSerialize(timeBack).Ref()), timeText);
  EXPECT_EQ(Instant(timeBack).Microseconds(), Instant(time).Microseconds());
}

}  // namespace

}  // namespace orv::files
