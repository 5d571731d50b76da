#include "actions/script/arg_parser.h"
#include "testing/foundation/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::script {

using namespace orv::base;

namespace {

// Every argument up to the first empty one.
std::vector<std::string> Split(const std::string& text, bool keepQuotes) {
  std::vector<std::string> out;
  ArgParser args;
  for (UStringRef<UTF8> a = args.GetFirstArg(TextRef(text), keepQuotes); a.SizeInUnits();
       a = args.GetNextArg(keepQuotes))
    out.push_back(StringOf(a));
  return out;
}

struct Case {
  const char* id;
  std::string text;
  bool keepQuotes;
  std::vector<std::string> args;
};

TEST(ArgParser, SplitsAsTheTableSays) {
  const Case cases[] = {
      {"plain", "a b  c", false, {"a", "b", "c"}},
      {"all five blanks", "a\tb\bc\nd\re f", false, {"a", "b", "c", "d", "e", "f"}},
      {"quoted removed", "\"a b\" c", false, {"a b", "c"}},
      {"no escapes", "\"a\\\" b", false, {"a\\", "b"}},
      {"unclosed inner quote gives empty", "b\"", false, {}},
      {"quote inside restarts", "x\"a b\" c", false, {"a b", "c"}},
      {"unclosed quote runs to end", "\"a b", false, {"a b"}},
      {"kept quoted", "\"a b\" c", true, {"\"a b\"", "c"}},
      {"kept escaped quote", "\"a \\\" b\" c", true, {"\"a \\\" b\"", "c"}},
      {"kept goes on after quote", "\"a b\"x y", true, {"\"a b\"x", "y"}},
      {"kept quote mid word", "--n=\"a b\" z", true, {"--n=\"a b\"", "z"}},
      {"empty", "", false, {}},
      {"blanks only", " \t\r\n ", true, {}},
      {"non-ASCII",
       "\xc3\xa9t\xc3\xa9 \"\xe2\x82\xac x\"",
       false,
       {"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac x"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Split(c.text, c.keepQuotes), c.args) << c.id;
}

TEST(ArgParser, EmptyForeverAfterTheLastArgument) {
  std::string text = "one \"two\"";
  ArgParser args;
  EXPECT_EQ(StringOf(args.GetFirstArg(TextRef(text), false)), "one");
  EXPECT_EQ(StringOf(args.GetNextArg(false)), "two");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(args.GetNextArg(i % 2 == 0).SizeInUnits(), 0u);
  EXPECT_TRUE(args.AtEnd());
}

TEST(ArgParser, CopyKeepsThePositionAndWhitespaceIsSeen) {
  std::string text = "a b c";
  ArgParser args;
  args.GetFirstArg(TextRef(text), false);
  EXPECT_TRUE(args.IsWhiteSpace());
  ArgParser ahead = args;
  EXPECT_EQ(StringOf(ahead.GetNextArg(false)), "b");
  EXPECT_EQ(StringOf(ahead.GetNextArg(false)), "c");
  EXPECT_EQ(StringOf(args.GetNextArg(false)), "b");
  EXPECT_EQ(StringOf(args.Rest()), " c");
}

TEST(ArgParser, GetFirstArgStartsOver) {
  std::string text = "first second";
  ArgParser args;
  args.GetFirstArg(TextRef(text), false);
  args.GetNextArg(false);
  EXPECT_EQ(StringOf(args.GetFirstArg(TextRef(text), false)), "first");
}

}  // namespace

}  // namespace orv::script
