/*
 * Checks the splitting and loading rules against tables of texts with exact results, then reads
 * real files through the monitored JSON parse. The attribute table goes through a helper that
 * turns views into strings, so that whole maps can be compared. Each table row runs under a trace
 * of its text, which names the row in a failure. The file test installs its interrupter last,
 * because the same catalog must first be read without interruption.
 */
#include "inspectors/packages/ips_defs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "relevance/engine/inspector_context.h"
#include "testing/foundation/test_support.h"

namespace orv::packages {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

using Attributes = std::map<std::string, std::vector<std::string>>;

// Makes a view without the terminating zero and without copying, so the string must outlive the
// view. The tables pass literals, which do.
ConstData Text(const char* s) {
  return ConstData(s, std::strlen(s));
}

// Adds to out without clearing it, so each case needs a fresh map. The values are copied while the
// action text they point into is still there.
std::string Keyword(const char* action, Attributes& out) {
  std::map<std::string, std::vector<ConstData>> attributes;
  std::string keyword =
      ips_splitting_settings_utils::SplitKeywordEqualsValues(Text(action), attributes, " ");
  for (const auto& [name, values] : attributes)
    for (ConstData v : values)
      out[name].push_back(MakeString(v));
  return keyword;
}

TEST(IpsActionSplitting, KeywordsAndAttributes) {
  struct Case {
    const char* action;
    const char* keyword;
    Attributes attributes;
  };
  // The less obvious rows follow from the order of the steps. Doubled spaces make empty pieces,
  // which are dropped. The value made of one quote byte stays, because stripping needs two bytes.
  // In the last row the value starts with a quote but ends in b, so it has no enclosing pair and
  // keeps both quotes.
  const Case cases[] = {
      {"depend fmri=pkg:/library/zlib type=require",
       "depend",
       {{"fmri", {"pkg:/library/zlib"}}, {"type", {"require"}}}},
      {"set name=pkg.summary value=\"a zlib library\"",
       "set",
       {{"name", {"pkg.summary"}}, {"value", {"a zlib library"}}}},
      // Escaped quotes stay inside the one value, backslashes kept.
      {R"(set name=d value="say \"hi there\" now")",
       "set",
       {{"name", {"d"}}, {"value", {R"(say \"hi there\" now)"}}}},
      {"depend lone fmri=a", "depend", {{"fmri", {"a"}}}},
      {"k=v name=x", "k=v", {{"k", {"v"}}, {"name", {"x"}}}},
      {"set value=\"\"", "set", {{"value", {""}}}},
      {"set value=\"", "set", {{"value", {"\""}}}},
      {"set", "", {}},
      {"", "", {}},
      {"depend fmri=a fmri=b type=require-any",
       "depend",
       {{"fmri", {"a", "b"}}, {"type", {"require-any"}}}},
      {"set  name=a   value=b=c", "set", {{"name", {"a"}}, {"value", {"b=c"}}}},
      {"set value=\"a b", "set", {{"value", {"\"a b"}}}},
      // A value runs from the first "=" to its end: quoted stretches after a later "=" keep
      // their quotes, and only quotes around the whole value go.
      {"set name=k value=k=\"v w\"", "set", {{"name", {"k"}}, {"value", {"k=\"v w\""}}}},
      {"set value=\"a\"=b", "set", {{"value", {"\"a\"=b"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Attributes got;
    EXPECT_EQ(Keyword(c.action, got), c.keyword);
    EXPECT_EQ(got, c.attributes);
  }
}

TEST(IpsActionSplitting, QuotedSeparatorsAreNotSeparators) {
  struct Case {
    const char* text;
    const char* separator;
    std::vector<std::uint64_t> positions;
  };
  // Offsets count bytes of the text after C++ escapes are resolved. In the fifth row the quote at
  // 2 opens, the one at 5 is escaped, and the one at 8 closes, so the space at 6 is hidden and the
  // one at 9 counts.
  const Case cases[] = {
      {"a b c", " ", {1, 3}},
      {"a \"b c\" d", " ", {1, 7}},
      {"\"a b\" c", " ", {5}},
      {R"(a \"b c)", " ", {1, 5}},      // an escaped quote opens nothing
      {R"(a "b\" c" d)", " ", {1, 9}},  // nor closes
      {"a::b::::c", "::", {1, 4, 6}},
      {"a:\"::\"::b", "::", {6}},
      {"a \"b c", " ", {1}},  // an unterminated quote hides the rest
      {"", " ", {}},
      {"a", "ab", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OpaqueQuotesPositionsOf(Text(c.text), Text(c.separator),
                                      ips_splitting_settings_utils::Quotes(), '\\'),
              c.positions);
  }
}

TEST(IpsActionSplitting, SplitEquals) {
  ConstData key, value;
  EXPECT_TRUE(ips_splitting_settings_utils::SplitEquals(Text("a=b=c"), key, value));
  EXPECT_EQ(MakeString(key), "a");
  EXPECT_EQ(MakeString(value), "b=c");
  // The same variables are used again on purpose: value still holds "b=c" here, so the null start
  // below shows that a failed split resets it. The key keeps its spaces, as only a successful
  // split trims.
  EXPECT_FALSE(ips_splitting_settings_utils::SplitEquals(Text(" word "), key, value));
  EXPECT_EQ(MakeString(key), " word ");
  EXPECT_EQ(value.Start(), nullptr);
  // The only "=" lies inside quotes, so the scan finds no place to cut.
  EXPECT_FALSE(ips_splitting_settings_utils::SplitEquals(Text("\"a=b\""), key, value));
}

TEST(IpsSettingPieces, LoadFromString) {
  struct Case {
    const char* text;
    const char* section;
    const char* prefix;
    const char* suffix;
    const char* name;
    const char* value;
  };
  // In the second row the section is cut at its first "_" alone, leaving "pub_A" as the suffix,
  // and the value keeps both of its "=". In the sixth the second "]." belongs to the name, because
  // everything after the first is joined again.
  const Case cases[] = {
      {"[authority_pubA].prefix=pubA", "authority_pubA", "authority", "pubA", "prefix", "pubA"},
      {"[authority_pub_A].origins=http://h/?a=b&c=d", "authority_pub_A", "authority", "pub_A",
       "origins", "http://h/?a=b&c=d"},
      {"[property].k=a=", "property", "property", "", "k", "a="},
      {".x=1", "x", "x", "", "", "1"},
      {"[a].b", "a", "a", "", "b", ""},
      {"[a].b].c=v", "a", "a", "", "b].c", "v"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ips_setting_pieces s;
    // Fills every field but the suffix first, so that a load which failed to reset the object
    // would show. "[a].b", for instance, would keep the old value "v".
    s.LoadFromString(Text("[old].n=v"));
    s.LoadFromString(Text(c.text));
    EXPECT_EQ(s.FullSetting(), c.text);
    EXPECT_EQ(s.Section(), c.section);
    EXPECT_EQ(s.SectionPrefix(), c.prefix);
    EXPECT_EQ(s.SectionSuffix(), c.suffix);
    EXPECT_EQ(s.SettingName(), c.name);
    EXPECT_EQ(s.SettingValue(), c.value);
  }
}

TEST(IpsSettingPieces, FromParts) {
  ips_setting_pieces s(ConstData("authority_pubA"), ConstData("prefix"), ConstData("a=b"));
  EXPECT_EQ(s.FullSetting(), "[authority_pubA].prefix=a=b");
  EXPECT_EQ(s.SettingValue(), "a=b");
  ips_setting_pieces bare(ConstData(), ConstData("n"), ConstData("v"));
  EXPECT_EQ(bare.FullSetting(), "n=v");
  // Loading the built text cuts it at both "=", and joining the pieces after the first gives "a=b"
  // back.
  ips_setting_pieces round;
  round.LoadFromString(Text(s.FullSetting().c_str()));
  EXPECT_EQ(round.SettingValue(), "a=b");
}

// Serves as both the context and the interrupter. Its exception type is what the last check of the
// file test looks for.
struct Interrupter : InspectorContext, InspectorInterrupter {
  bool TooSoon() const override { return false; }
  void ThrowInterruptingEvent() const override { throw std::runtime_error("interrupted"); }
};

TEST(IpsCatalogFiles, MonitoredJSONRead) {
  TempFolder dir;
  WriteFile(dir.File("catalog.base.C"), R"({"pubA":{"library/zlib":[{"version":"1"}]}})");
  const FileLocation catalog = LocationAt<FileLocation>(dir.File("catalog.base.C"));
  SharingPtr<JSONValue> root = MonitoredParseJSONToTree(catalog);
  // A reference into the tree, so root has to stay alive while top is used.
  const JSONObject& top = Get<JSONObject>(*root);
  EXPECT_NE(top.members.find(U8("pubA")), top.members.end());

  EXPECT_THROW(MonitoredParseJSONToTree(LocationAt<FileLocation>(dir.File("missing"))),
               FileIOError);
  // The text ends after the key's colon, so the file can be read but holds no complete JSON value.
  WriteFile(dir.File("broken"), "{\"a\":");
  EXPECT_ANY_THROW(MonitoredParseJSONToTree(LocationAt<FileLocation>(dir.File("broken"))));

  // An evaluation out of time stops inside the read.
  Interrupter agent;
  // From here on the reads of this thread are interrupted. The catalog parsed without error above,
  // so the exception expected next comes from the interrupter and not from the file.
  InspectorContextMaintainer current(&agent);
  EXPECT_THROW(MonitoredParseJSONToTree(catalog), std::runtime_error);
}

}  // namespace

}  // namespace orv::packages
