// Regular expressions search in the content encoding: with one byte per character, with
// UTF-8 and with a double-byte encoding, matches keep the character positions of the
// searched string. The content encoding is process-wide, so these tests have a program of
// their own and set it one test at a time.
#include <gtest/gtest.h>

#include <string>

#include "testing/relevance/expression_table.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::values {

using namespace orv::charsets;

namespace {

using expression_table::Evaluate;

// "日" in UTF-8.
#define DAY "\xe6\x97\xa5"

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

}  // namespace

}  // namespace orv::values
