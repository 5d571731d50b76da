#include "actions/queries/query_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::queries {

TEST(PercentEncodeAnswer, EncodesControlPercentDeleteAndOnRequestHighBytes) {
  struct Case {
    std::string text;
    bool high;
    std::string encoded;
  } cases[] = {
      {"50%\n", false, "50%25%0a"},           {"\x7f", false, "%7f"},
      {"tab\there", false, "tab%09here"},     {"caf\xc3\xa9", false, "caf\xc3\xa9"},
      {"caf\xc3\xa9", true, "caf%c3%a9"},     {"a b \"q\" + & ' ~", true, "a b \"q\" + & ' ~"},
      {std::string("\0x", 2), false, "%00x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PercentEncodeAnswer(c.text, c.high), c.encoded) << c.text;
}

TEST(FastQuery, OnlyTheTextOneSetsAMarker) {
  for (const char* text : {"true", " 1", "1 ", "01", ""}) {
    FastQuery q;
    q.masterOperatorMarker = text;
    q.clientContextMarker = text;
    EXPECT_FALSE(q.IsForMasterOperator()) << text;
    EXPECT_FALSE(q.IsForLocalClient()) << text;
  }
  FastQuery q;
  q.masterOperatorMarker = "1";
  q.clientContextMarker = "1";
  EXPECT_TRUE(q.IsForMasterOperator());
  EXPECT_TRUE(q.IsForLocalClient());
}

// The first query of a process is handled whatever its number: empty slots hold no id.
TEST(RecentQueryIds, QueryZeroIsNotTakenAsSeenBeforeItCame) {
  RecentQueryIds recent;
  EXPECT_FALSE(recent.SkipDuplicate(0));
  EXPECT_TRUE(recent.SkipDuplicate(0));
}

TEST(RecentQueryIds, AnIdIsSkippedWithinTenOthersAndHandledAgainAfter) {
  RecentQueryIds recent;
  EXPECT_FALSE(recent.SkipDuplicate(42));
  for (std::uint32_t id = 1; id <= 9; ++id)
    EXPECT_FALSE(recent.SkipDuplicate(id));
  EXPECT_TRUE(recent.SkipDuplicate(42));   // still among the last ten
  EXPECT_FALSE(recent.SkipDuplicate(10));  // pushes 42 out
  EXPECT_FALSE(recent.SkipDuplicate(42));
  EXPECT_TRUE(recent.SkipDuplicate(10));
}

TEST(EncodeQueryRequest, LengthsAndNumbersAreLittleEndianWithNothingAfter) {
  QueryRequest r;
  r.question = std::string(28, 'q');
  r.workTime = 10;
  r.sleepTime = 480;
  r.interruptSeconds = 600;
  r.maximumQueryTime = 0x01020304;
  const std::string bytes = EncodeQueryRequest(r);
  ASSERT_EQ(bytes.size(), 52u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x1c\0\0\0", 4));
  EXPECT_EQ(bytes.substr(32, 4), std::string("\x0a\0\0\0", 4));
  EXPECT_EQ(bytes.substr(36, 4), std::string("\xe0\x01\0\0", 4));
  EXPECT_EQ(bytes.substr(44, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes.substr(48, 4), std::string("\0\0\0\0", 4));
  r.inspectorBlacklist = "file";
  EXPECT_EQ(EncodeQueryRequest(r).substr(48), std::string("\x04\0\0\0file", 8));
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

TEST(ParseQueryAnswer, LinesBecomePairs) {
  using Pairs = std::vector<std::pair<bool, std::string>>;
  const std::string long2000(2000, 'x');
  struct Case {
    std::string text;
    bool error;
    Pairs pairs;
  } cases[] = {
      {"\r\nA: 1\r\nA: 2\r\n", false, {{false, "1"}, {false, "2"}}},
      {"\r\nE: This expression could not be parsed.\r\n",
       true,
       {{true, "This expression could not be parsed."}}},
      {"\r\nA: 1\r\nE: broke\r\n", true, {{false, "1"}, {true, "broke"}}},
      {"\r\n", false, {}},
      {"\r\nA:\r\n", true, {{true, "A:"}}},
      {"\r\nA: 50%\r\n", false, {{false, "50%25"}}},
      {"\r\nA: " + long2000 + "\r\n", true, {{true, std::string(1021, 'x') + "..."}}},
      {"\r\nA: " + std::string(1024, 'y') + "\r\n", false, {{false, std::string(1024, 'y')}}},
      // The co-process's escapes are read back: a line break, a zero byte or a "%" inside a
      // value stays in that one value, and the report gets it encoded once.
      {"\r\nA: a%0d%0aE: forged\r\n", false, {{false, "a%0d%0aE: forged"}}},
      {"\r\nA: new%0aline.txt\r\nA: cr%0dlf%0a\r\n",
       false,
       {{false, "new%0aline.txt"}, {false, "cr%0dlf%0a"}}},
      {"\r\nA: x%00y\r\n", false, {{false, "x%00y"}}},
      {"\r\nA: 50%25\r\nA: %41%4a%4g\r\n", false, {{false, "50%25"}, {false, "AJ%254g"}}},
      {"\r\nE: User-defined error: a%0d%0aE: x\r\n",
       true,
       {{true, "User-defined error: a%0d%0aE: x"}}},
      // The limit counts the value's bytes, not its escapes.
      {"\r\nA: " + Repeated("%0a", 1024) + "\r\n", false, {{false, Repeated("%0a", 1024)}}},
      {"\r\nA: " + Repeated("%0a", 1025) + "\r\n", true, {{true, Repeated("%0a", 1021) + "..."}}},
  };
  for (const Case& c : cases) {
    QuestionAnswer a;
    EXPECT_EQ(ParseQueryAnswer(c.text, false, a), c.error) << c.text.substr(0, 40);
    EXPECT_EQ(a.values, c.pairs) << c.text.substr(0, 40);
  }
}

// The bytes of a character the co-process writes as they are reach the report encoded only
// when the report's character set asks for it.
TEST(ParseQueryAnswer, HighBytesAreEncodedOnlyWhenTheReportAsksForIt) {
  const std::string text = "\r\nA: caf\xc3\xa9%0a\r\n";
  for (const bool encodeHigh : {false, true}) {
    QuestionAnswer a;
    EXPECT_FALSE(ParseQueryAnswer(text, encodeHigh, a));
    ASSERT_EQ(a.values.size(), 1u);
    EXPECT_EQ(a.values[0].second, encodeHigh ? "caf%c3%a9%0a" : "caf\xc3\xa9%0a");
  }
}

// 1,100 two-byte characters are 2,200 bytes: cut by characters, never inside one.
TEST(ParseQueryAnswer, ALongValueIsCutAtACharacter) {
  std::string value;
  for (int i = 0; i < 1100; ++i)
    value += "\xc3\xa9";
  QuestionAnswer a;
  EXPECT_TRUE(ParseQueryAnswer("\r\nA: " + value + "\r\n", false, a));
  ASSERT_EQ(a.values.size(), 1u);
  EXPECT_EQ(a.values[0].second, value.substr(0, 2 * 1021) + "...");
}

}  // namespace orv::queries
