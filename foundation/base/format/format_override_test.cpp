#include "foundation/base/format/format_override.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const FormatOverrideSet& set) {
  Entries out;
  for (const auto& e : set.Entries())
    out.emplace_back(StringOf(e.first), StringOf(e.second));
  return out;
}

TEST(FormatOverride, Examples) {
  static const char kGerman[] = "January\tJanuar\n{sign}{days} days\t{sign}{days} Tage\n";
  FormatOverrideSet german(U8(kGerman), U8("German"));
  FormatOverrideScope active(german);
  AutoUString<UTF8> s =
      MakeUString(UFormat(U8("{sign}{days} days"), U8("{sign}{days} days")) + U8("-") + U8("3"));
  EXPECT_EQ(StringOf(s), "-3 Tage");
  EXPECT_EQ(StringOf(german.Name()), "German");
}

TEST(FormatOverride, ParsingTheText) {
  struct Case {
    const char* id;
    std::string text;
    Entries expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"key-tab-only", "a\t", {{"a", ""}}},
      {"no-tab", "abc\n", {}},
      {"empty-key", "\tvalue\n", {}},
      {"last-tab-wins", "k\t\tv\nm\tother words\tw", {{"k", "v"}, {"m", "w"}}},
      {"lf", "a\t1\nb\t2\n", {{"a", "1"}, {"b", "2"}}},
      {"crlf", "a\t1\r\nb\t2\r\n", {{"a", "1"}, {"b", "2"}}},
      {"cr", "b\t2\ra\t1", {{"a", "1"}, {"b", "2"}}},
      {"sorted-by-replacement", "k\tb\nk\ta\n", {{"k", "a"}, {"k", "b"}}},
      {"bytes-kept", "{a} x\t {a}\xC3\xA9 \n", {{"{a} x", " {a}\xC3\xA9 "}}},
  };
  for (const auto& c : cases) {
    FormatOverrideSet set(TextRef(c.text));
    EXPECT_EQ(EntriesOf(set), c.expected) << c.id;
  }
}

TEST(FormatOverride, SetLookup) {
  std::string text = "k\tb\nk\ta\nx\ty";
  FormatOverrideSet set(TextRef(text));
  EXPECT_TRUE(set.HasOverride(U8("k")));
  EXPECT_EQ(StringOf(set.GetOverride(U8("k"))), "a");
  EXPECT_FALSE(set.HasOverride(U8("")));
  EXPECT_FALSE(set.HasOverride(U8("kk")));
  EXPECT_THROW(set.GetOverride(U8("z")), FormatOverrideNotFound);
  FormatOverrideSet copy(set);
  EXPECT_EQ(StringOf(copy.GetOverride(U8("x"))), "y");
}

TEST(FormatOverride, NewestRegisteredSetWins) {
  FormatOverrideContext context;
  std::string textA = "both\tfrom A\nonlyA\tA\n";
  std::string textB = "both\tfrom B\n";
  FormatOverrideSet a(TextRef(textA));
  FormatOverrideSet b(TextRef(textB));
  FormatOverrideScope scopeA(a, context);
  EXPECT_EQ(StringOf(context.Override(U8("both"))), "from A");
  {
    FormatOverrideScope scopeB(b, context);
    EXPECT_EQ(StringOf(context.Override(U8("both"))), "from B");
    EXPECT_EQ(StringOf(context.Override(U8("onlyA"))), "A");
    EXPECT_TRUE(context.HasOverride(U8("onlyA")));
  }
  EXPECT_EQ(StringOf(context.Override(U8("both"))), "from A");
  EXPECT_EQ(StringOf(context.Override(U8("none"), U8("fallback"))), "fallback");
  EXPECT_EQ(StringOf(context.Override(U8("none"))), "none");
  EXPECT_FALSE(context.HasOverride(U8("none")));
}

TEST(FormatOverride, ScopesMayEndInAnyOrder) {
  FormatOverrideContext context;
  std::string textA = "k\tA\n", textB = "k\tB\n";
  FormatOverrideSet a(TextRef(textA)), b(TextRef(textB));
  auto scopeA = std::make_unique<FormatOverrideScope>(a, context);
  FormatOverrideScope scopeB(b, context);
  scopeA.reset();
  EXPECT_EQ(StringOf(context.Override(U8("k"))), "B");
}

TEST(FormatOverride, UFormatWithoutOverridesExpandsTheKey) {
  FormatOverrideContext context;
  auto message = UFormat(U8("{a} and {b}"), U8("{a} and {b}"), context);
  EXPECT_EQ(StringOf(MakeUString(message + U8("x") + U8("y"))), "x and y");
}

TEST(FormatOverride, ReplacementMayReorderArguments) {
  FormatOverrideContext context;
  std::string text = "{a} and {b}\t{b}, then {a}{_lf}\n";
  FormatOverrideSet set(TextRef(text));
  FormatOverrideScope scope(set, context);
  auto message = UFormat(U8("{a} and {b}"), U8("{a} and {b}"), context);
  EXPECT_EQ(StringOf(MakeUString(message + U8("x") + U8("y"))), "y, then x\n");
}

// Counts its own destruction, to show the installed context is deleted exactly once.
class CountingContext : public FormatOverrideContext {
 public:
  explicit CountingContext(int& deleted) : deleted_(deleted) {}
  ~CountingContext() override { ++deleted_; }
  bool isCustom() override { return true; }

 private:
  int& deleted_;
};

TEST(FormatOverride, CustomContextInstallAndRemove) {
  FormatOverrideContext& standard = GlobalFormatOverrideContext();
  EXPECT_EQ(GetCustomFormatOverrideContext(), nullptr);
  EXPECT_FALSE(standard.isCustom());

  int deleted = 0;
  std::unique_ptr<FormatOverrideContext> custom = std::make_unique<CountingContext>(deleted);
  FormatOverrideContext* raw = custom.get();
  SetCustomFormatOverrideContext(custom);
  EXPECT_EQ(custom, nullptr);
  EXPECT_EQ(&GlobalFormatOverrideContext(), raw);
  EXPECT_EQ(GetCustomFormatOverrideContext(), raw);
  EXPECT_TRUE(GlobalFormatOverrideContext().isCustom());

  // Sets registered with the default context are not consulted meanwhile.
  std::string text = "k\tdefault\n";
  FormatOverrideSet set(TextRef(text));
  {
    FormatOverrideScope scope(set, standard);
    EXPECT_EQ(StringOf(MakeUString(UFormat(U8("k"), U8("k")))), "k");
  }

  // Installing the installed object again changes nothing.
  std::unique_ptr<FormatOverrideContext> same(raw);
  SetCustomFormatOverrideContext(same);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(GetCustomFormatOverrideContext(), raw);

  int deletedSecond = 0;
  std::unique_ptr<FormatOverrideContext> second = std::make_unique<CountingContext>(deletedSecond);
  SetCustomFormatOverrideContext(second);
  EXPECT_EQ(deleted, 1);

  std::unique_ptr<FormatOverrideContext> none;
  SetCustomFormatOverrideContext(none);
  EXPECT_EQ(deletedSecond, 1);
  EXPECT_EQ(GetCustomFormatOverrideContext(), nullptr);
  EXPECT_EQ(&GlobalFormatOverrideContext(), &standard);
}

TEST(FormatOverride, CreateNewInstanceIsEmpty) {
  FormatOverrideContext context;
  std::string text = "k\tv\n";
  FormatOverrideSet set(TextRef(text));
  FormatOverrideScope scope(set, context);
  std::unique_ptr<FormatOverrideContext> fresh = context.CreateNewInstance();
  EXPECT_FALSE(fresh->HasOverride(U8("k")));
  EXPECT_FALSE(fresh->isCustom());
}

}  // namespace

}  // namespace orv::base
