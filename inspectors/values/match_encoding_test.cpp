// Regular expressions search in the content encoding: with one byte per character, with
// UTF-8 and with a double-byte encoding, matches keep the character positions of the
// searched string. The content encoding is process-wide, so these tests have a program of
// their own and set it one test at a time.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/charsets/encoding_startup.h"
#include "relevance/types/regular_expression.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::values {

using namespace orv::charsets;

namespace {

using expression_table::Evaluate;

// "日" in UTF-8.
#define DAY "\xe6\x97\xa5"
// "表" in UTF-8: in windows-932 its second byte is a backslash.
#define TABLE "\xe8\xa1\xa8"
// "é" in UTF-8.
#define E_ACUTE "\xc3\xa9"

TEST(MatchesInContentEncoding, SingleByte) {
  InitializeEncoding("windows-1252", false);
  ASSERT_EQ(GetZQFEncodingName(), "windows-1252");
  EXPECT_EQ(Evaluate("lengths of preceding texts of matches (regex \"b\") of \"\xc3\xa9"
                     "b\xc3\xa9"
                     "b\"",
                     {}),
            "plural integer: 1 | 3");
  // A character the encoding cannot hold is searched as the substitution character.
  EXPECT_EQ(Evaluate("\"" DAY "\" = regex (regex escape of \"?\")", {}), "boolean: True");
  EXPECT_EQ(Evaluate("\"x" DAY "y\" = regex \"x.y\"", {}), "boolean: True");
}

TEST(MatchesInContentEncoding, Utf8) {
  InitializeEncoding("UTF-8", false);
  ASSERT_EQ(GetZQFEncodingName(), "UTF-8");
  EXPECT_EQ(Evaluate("lengths of preceding texts of matches (regex \"b\") of \"\xc3\xa9"
                     "b\xc3\xa9"
                     "b\"",
                     {}),
            "plural integer: 1 | 3");
  EXPECT_EQ(
      Evaluate(
          "lengths of preceding texts of matches (regex \"\xc3\xa9\") of \"a\xc3\xa9\xc3\xa9\"",
          {}),
      "plural integer: 1 | 2");
  EXPECT_EQ(Evaluate("following text of first match (regex \"\xc3\xa9\") of \"a\xc3\xa9z\"", {}),
            "substring: z");
}

TEST(MatchesInContentEncoding, DoubleByte) {
  InitializeEncoding("windows-932", false);
  ASSERT_NE(GetZQFEncodingName(), "US-ASCII");
  EXPECT_EQ(
      Evaluate("lengths of preceding texts of matches (regex \"b\") of \"" DAY "b" DAY "b\"", {}),
      "plural integer: 1 | 3");
  EXPECT_EQ(Evaluate("matches (regex \"" DAY "\") of \"a" DAY "b" DAY "\"", {}),
            "plural regular expression match: " DAY " | " DAY);
  EXPECT_EQ(
      Evaluate("lengths of following texts of matches (regex \"" DAY "\") of \"a" DAY "b" DAY "\"",
               {}),
      "plural integer: 2 | 0");
  EXPECT_EQ(Evaluate("\"" DAY DAY "\" ends with regex \"" DAY "\"", {}), "boolean: True");
}

// A pattern compiled under one content encoding holds that encoding's bytes: after a
// switch, and after a switch back, the same pattern is compiled for the encoding in force,
// never taken from the process's cache of the other.
TEST(MatchesInContentEncoding, ThePatternCacheKeepsEachEncodingApart) {
  for (const char* encoding : {"windows-1252", "UTF-8", "windows-1252"}) {
    InitializeEncoding(encoding, false);
    ASSERT_EQ(GetZQFEncodingName(), encoding);
    SCOPED_TRACE(encoding);
    EXPECT_EQ(Evaluate("\"a" E_ACUTE "b\" = regex \"a[" E_ACUTE "x]b\"", {}), "boolean: True");
    EXPECT_EQ(Evaluate("\"x" E_ACUTE "y\" contains case insensitive regex \"" E_ACUTE "Y\"", {}),
              "boolean: True");
    EXPECT_EQ(Evaluate("following text of first match (regex \"b" E_ACUTE
                       "+\") of \"ab" E_ACUTE E_ACUTE "c\"",
                       {}),
              "substring: c");
  }
}

struct LocaleRow {
  const char* encoding;
  const char* pattern;
  const char* text;
  std::uint64_t matched;  // characters of the first match, which starts at 0; -1: none
};

const LocaleRow kLocaleRows[] = {
    {"ISO-8859-1", "a.b", "a" E_ACUTE "b", 3},
    {"ISO-8859-1", ".", E_ACUTE, 1},
    {"ISO-8859-1", ".+", "a" E_ACUTE "b", 3},
    {"ISO-8859-1", "a[" E_ACUTE "x]b", "a" E_ACUTE "b", 3},
    {"ISO-8859-1", "a[^x]b", "a" E_ACUTE "b", 3},
    {"UTF-8", "a.b", "a" E_ACUTE "b", 3},
    {"UTF-8", ".+", "a" E_ACUTE "b", 3},
    {"UTF-8", "a[" E_ACUTE "x]b", "a" E_ACUTE "b", 3},
    {"UTF-8", "a...", "a" E_ACUTE "b", std::uint64_t(-1)},
    {"windows-932", "a.b", "a" DAY "b", 3},
    {"windows-932", ".+", "a" DAY "b", 3},
    {"windows-932", "x" TABLE, "x" TABLE, 2},
    {"windows-932", "[" TABLE "]+", TABLE TABLE, 2},
    {"windows-932", "a...", "a" DAY "b", std::uint64_t(-1)},
};

// The process's locale does not change what a character is: a pattern compiled under any
// of C, POSIX and C.UTF-8 and matched under any of them finds the same match.
TEST(MatchesInContentEncoding, MatchesDoNotDependOnTheProcessLocale) {
  const char* const kLocales[] = {"C", "POSIX", "C.UTF-8"};
  for (const LocaleRow& row : kLocaleRows) {
    InitializeEncoding(row.encoding, false);
    for (const char* compiledIn : kLocales) {
      for (const char* matchedIn : kLocales) {
        SCOPED_TRACE(std::string(row.encoding) + " " + row.pattern + " compiled in " + compiledIn +
                     ", matched in " + matchedIn);
        ASSERT_NE(std::setlocale(LC_ALL, compiledIn), nullptr);
        types::CompiledRegex pattern(TextRef(row.pattern), REG_EXTENDED);
        ASSERT_NE(std::setlocale(LC_ALL, matchedIn), nullptr);
        types::RegexSearchText text(TextRef(row.text));
        std::vector<regmatch_t> parts;
        const bool found = text.Search(pattern.Regex(), 0, parts);
        if (row.matched == std::uint64_t(-1)) {
          EXPECT_FALSE(found);
          continue;
        }
        EXPECT_TRUE(found);
        if (!found)
          continue;
        EXPECT_EQ(parts[0].rm_so, 0);
        EXPECT_EQ(text.CharactersBefore(std::size_t(parts[0].rm_eo)), row.matched);
      }
    }
  }
  std::setlocale(LC_ALL, "C");
}

}  // namespace

}  // namespace orv::values
