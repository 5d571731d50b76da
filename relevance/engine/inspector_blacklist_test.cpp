/*
 * Tests the list by itself first, from splitting and trimming to exact matching, and then its
 * effect on real expressions through the evaluation interface. The second part needs the engine
 * installed before the first test runs, which a namespace-scope object sees to. It also changes
 * the global engine context, which the tests share, so its fixture registers two probe properties
 * and empties the setting again after each test.
 */
#include "relevance/engine/inspector_blacklist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/relevance_type.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/engine/integer.h"
#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

ConstData D(const char* s) {
  return ConstData(s, std::strlen(s));
}
ConstData D(const std::string& s) {
  return ConstData(s.data(), s.size());
}
std::string S(ConstData d) {
  return MakeString(d);
}

TEST(InspectorBlacklist, Examples) {
  InspectorBlacklist list(ConstData("  Name Of <File> ;"));
  EXPECT_TRUE(list.IsBlacklisted(ConstData("name"), ConstData(""), ConstData("file")));
}

TEST(InspectorBlacklist, BuildsTrimmedLowerCaseEntriesFromTheText) {
  struct Case {
    const char* id;
    std::string text;
    std::set<std::string> entries;
  };
  // An entry with two inner blanks is stored as written and so cannot match the canonical name,
  // which has one. Quotes do not protect a ";". The last text is given with its length, because a
  // plain literal would end at the zero byte.
  const Case cases[] = {
      {"two-trailing-separators",
       "  Name Of <File> ;Operating System;;",
       {"name of <file>", "operating system"}},
      {"empty", "", {}},
      {"only-separators-and-blanks", " ; \t;\r\n;", {}},
      {"duplicates-collapse", "a;A; a ;a", {"a"}},
      {"all-four-blanks-trimmed", "\t\r\n X \n\r\t", {"x"}},
      {"inner-blanks-kept", "line <integer>  of <file>", {"line <integer>  of <file>"}},
      {"other-control-bytes-kept", "\vx\f", {"\vx\f"}},
      {"no-quoting", "\"a;b\"", {"\"a", "b\""}},
      {"ascii-only-lower-case", "\xC3\x84 AND \xC3\xA4", {"\xC3\x84 and \xC3\xA4"}},
      {"nul-byte-kept", std::string("a\0B", 3), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InspectorBlacklist(D(c.text)).Entries(), c.entries) << c.id;
}

TEST(InspectorBlacklist, TrimAndToLower) {
  EXPECT_EQ(S(InspectorBlacklist::Trim(D(" \t\r\na b\n \r"))), "a b");
  // Vertical tab is not among the trimmed characters, so it also shields the blank next to it.
  EXPECT_EQ(S(InspectorBlacklist::Trim(D("\v a \v"))), "\v a \v");
  EXPECT_TRUE(InspectorBlacklist::Trim(D(" \t ")).IsEmpty());
  EXPECT_TRUE(InspectorBlacklist::Trim(ConstData()).IsEmpty());
  // "@", "[", "`" and "{" are the neighbours of the two letter ranges, so a bound that is off by
  // one shows up here.
  EXPECT_EQ(InspectorBlacklist::ToLower(D("AZaz@[`{ <File> \xC3\x84\xFF")),
            "azaz@[`{ <file> \xC3\x84\xFF");
  // Braces are needed: with parentheses this line would declare a function.
  InspectorBlacklist list{ConstData()};
  list.AddInspector(D("  \t "));
  EXPECT_TRUE(list.IsEmpty());
  list.AddInspector(D(" X Of <Y> "));
  EXPECT_EQ(list.Entries(), std::set<std::string>{"x of <y>"});
}

TEST(InspectorBlacklist, CanonicalNames) {
  struct Case {
    const char* phrase;
    const char* index;
    const char* object;
    const char* name;
  };
  const Case properties[] = {
      {"operating system", "", "", "operating system"},
      {"file", "string", "", "file <string>"},
      {"name", "", "file", "name of <file>"},
      {"line", "integer", "file", "line <integer> of <file>"},
      {"pair", "", "( integer, string )", "pair of <( integer, string )>"},
  };
  for (const Case& c : properties)
    EXPECT_EQ(MakeInspectorBlacklistName(D(c.phrase), D(c.index), D(c.object)), c.name);
  EXPECT_EQ(MakeInspectorBlacklistName(D("integer"), D("string")), "<integer> as string");
  EXPECT_EQ(MakeInspectorBlacklistName(D(""), D("string")), "<> as string");
}

TEST(InspectorBlacklist, MatchesWholeCanonicalNamesOnly) {
  // The blanks after ";" are trimmed away, so all three entries are stored in canonical form.
  InspectorBlacklist list(D("name of <file>; file; <integer> as string"));
  struct Case {
    const char* phrase;
    const char* index;
    const char* object;
    bool listed;
  };
  const Case cases[] = {
      {"name", "", "file", true},
      // names are matched as registered, not lower-cased
      {"Name", "", "file", false},
      // the registry checks both phrases, the list does not
      {"names", "", "file", false},
      {"name", "", "folder", false},
      {"nam", "", "file", false},
      {"file", "", "", true},
      // the indexed global property has another name
      {"file", "string", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(list.IsBlacklisted(D(c.phrase), D(c.index), D(c.object)), c.listed)
        << c.phrase << " / " << c.index << " / " << c.object;
  EXPECT_TRUE(list.IsBlacklisted(D("integer"), D("string")));
  EXPECT_FALSE(list.IsBlacklisted(D("integer"), D("strings")));
  EXPECT_FALSE(list.IsBlacklisted(D("boolean"), D("string")));
  InspectorBlacklist empty{ConstData()};
  // Even the empty name, which the property form builds from three empty parts, is not found in an
  // empty list.
  EXPECT_FALSE(empty.IsBlacklisted(D(""), D(""), D("")));
  EXPECT_FALSE(empty.IsBlacklisted(D(""), D("")));
}

// ---- At binding, through the evaluation interface ------------------------------------

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
// Constructed during static initialisation, so the engine is in place before main starts the
// tests.
const Installed installed;

class TestContext : public InspectorContext {};

struct RecordingLog : InspectorBlacklistLog {
  // Copies the bytes, so the names can be compared after the call that reported them has returned.
  void LogBlacklistedInspector(ConstData name) override { names.push_back(S(name)); }
  std::vector<std::string> names;
};

// Builds the value in storage that the caller provides, hence the placement new. With a null
// result it builds nothing and still returns true.
bool Seven(void* result, const void*, const void*, void*, const void*) {
  if (result != nullptr)
    new (result) integer(7);
  return true;
}
// The third argument is the index: "pacing probe 3" passes 3 and gives 30, which cannot be
// confused with the 7 of the plain property.
bool TenTimes(void* result, const void*, const void* index, void*, const void*) {
  if (result != nullptr)
    new (result) integer(static_cast<const integer*>(index)->Value() * 10);
  return true;
}

// The value of a singular integer expression, or what ended it.
std::string Evaluate(const char* text) {
  TestContext context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  std::string out;
  try {
    Add_Text_To_Inspector_Expression(e, TextRef(std::string(text)));
    End_Text_Of_Inspector_Expression(e);
    const void* v = First_Value_Of_Inspector_Expression(e);
    // The type name is checked before the untyped pointer is cast; a value of another type is
    // reported by its type alone, as in "<string>".
    if (MakeString(e->TypeName()) == "integer")
      out = std::to_string(static_cast<const integer*>(v)->Value());
    else
      out = "<" + MakeString(e->TypeName()) + ">";
  } catch (const InspectorBlacklisted& b) {
    out = "blacklisted: " + b.Name();
  } catch (const std::exception& x) {
    out = "!" + ClassNameOf(typeid(x));
  }
  // Reached after a value and after either handler, so the expression is released in each of these
  // cases.
  Delete_Inspector_Expression(e);
  return out;
}

class BlacklistAtBinding : public ::testing::Test {
 protected:
  BlacklistAtBinding() {
    // Both properties have the same phrases and differ in index type, so their canonical names are
    // "pacing probe" and "pacing probe <integer>", and each can be listed without the other.
    vocabulary_.PropertyWith("pacing probe", "pacing probes", "", "", "integer", &Seven);
    vocabulary_.PropertyWith("pacing probe", "pacing probes", "integer", "", "integer", &TenTimes);
  }
  ~BlacklistAtBinding() override {
    // Runs before vocabulary_ is destroyed, as a destructor's body precedes its members'
    // destruction, so the setting is emptied while the probe properties' vocabulary still exists.
    // Without it, later tests would inherit the list.
    Set_Inspector_Blacklist(U8(""), nullptr, &TheGlobalEngineContext());
  }
  TestVocabulary vocabulary_;
};

TEST_F(BlacklistAtBinding, PluralEntryRefusesBothPhrasesAndIsLogged) {
  // Shows that the property works before the setting, so the later refusals must come from the
  // list.
  ASSERT_EQ(Evaluate("pacing probe"), "7");
  RecordingLog log;
  Set_Inspector_Blacklist(U8("  Pacing PROBES ;"), &log, &TheGlobalEngineContext());
  // Only the plural was listed, yet both phrases are logged, the singular first.
  EXPECT_EQ(log.names, (std::vector<std::string>{"pacing probe", "pacing probes"}));
  EXPECT_EQ(Evaluate("pacing probe"), "blacklisted: pacing probe");
  EXPECT_EQ(Evaluate("pacing probes"), "blacklisted: pacing probes");
  // The refusal also reaches a property that is merely tested for existence.
  EXPECT_EQ(Evaluate("exists pacing probe"), "blacklisted: pacing probe");
  // The indexed property of the same phrase is another inspector.
  EXPECT_EQ(Evaluate("pacing probe 3"), "30");
  // The list stays with the registry: linking again refuses and logs again.
  RecordingLog again;
  TheGlobalEngineContext().GetTypeRegistry().Validate(&again);
  EXPECT_EQ(again.names, log.names);
  EXPECT_EQ(Evaluate("pacing probe"), "blacklisted: pacing probe");
}

TEST_F(BlacklistAtBinding, CastsAndIndexedPropertiesByTheirNames) {
  ASSERT_EQ(Evaluate("1 as string"), "<string>");
  RecordingLog log;
  Set_Inspector_Blacklist(U8("<integer> as string;pacing probe <integer>"), &log,
                          &TheGlobalEngineContext());
  // Properties are logged before casts, although the setting names the cast first.
  EXPECT_EQ(log.names,
            (std::vector<std::string>{"pacing probe <integer>", "pacing probes <integer>",
                                      "<integer> as string"}));
  EXPECT_EQ(Evaluate("1 as string"), "blacklisted: <integer> as string");
  EXPECT_EQ(Evaluate("pacing probe 3"), "blacklisted: pacing probe <integer>");
  EXPECT_EQ(Evaluate("pacing probe"), "7");
}

TEST_F(BlacklistAtBinding, EmptySettingLeavesEverythingAvailable) {
  RecordingLog log;
  // Something is blocked first, so the test shows that a list of nothing but separators lifts an
  // earlier setting.
  Set_Inspector_Blacklist(U8("pacing probe"), &log, &TheGlobalEngineContext());
  EXPECT_EQ(Evaluate("pacing probe"), "blacklisted: pacing probe");
  RecordingLog none;
  Set_Inspector_Blacklist(U8(" ; ;"), &none, &TheGlobalEngineContext());
  EXPECT_TRUE(none.names.empty());
  EXPECT_EQ(Evaluate("pacing probe"), "7");
  EXPECT_EQ(Evaluate("pacing probe 3"), "30");
  EXPECT_EQ(Evaluate("1 as string"), "<string>");
}

}  // namespace

}  // namespace orv::relevance_engine
