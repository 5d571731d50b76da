/*
 * Checks the interval text form in both directions against tables of exact values, then checks the
 * push reader and the round trip against the one-call reader. Two helpers reduce both directions
 * to plain strings and microsecond counts, so a failing case prints readable values. The tests
 * share no state. Only the push reader test keeps one object over several texts, because being
 * reusable is part of what it checks.
 */
#include "foundation/base/time/interval_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base {

namespace {

std::string Written(int64_t microseconds) {
  USAsciiStringOfCapacity<33> text = IntervalToText(TimeInterval(microseconds));
  ConstData d = text;
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

// Lets ParsingFailure through, which the failure test relies on.
int64_t Read(const std::string& text) {
  return TextToInterval(ConstData(text.data(), text.size())).Microseconds();
}

constexpr int64_t kSecond = 1000000;
constexpr int64_t kDay = 86400 * kSecond;

// INT64_MIN has no positive counterpart, so the writer divides out the days with a divisor of the
// same sign and negates only the remainder, which is below one day.
TEST(IntervalText, Writer) {
  struct Case {
    int64_t microseconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {kDay, "1 day"},
      {2 * kDay + kSecond, "2 days, 00:00:01"},
      {1500000, "00:00:01.500"},
      {1, "00:00:00.000001"},
      {1001, "00:00:00.001001"},
      {25 * 3600 * kSecond, "1 day, 01:00:00"},
      {-90 * kSecond, "-00:01:30"},
      {-kDay, "-1 day"},
      {kDay + 2 * 3600 * kSecond + 3 * 60 * kSecond + 4 * kSecond + 500000, "1 day, 02:03:04.500"},
      {INT64_MIN, "-106751991 days, 04:00:54.775808"},
      {INT64_MAX, "106751991 days, 04:00:54.775807"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written(c.microseconds), c.text) << c.microseconds;
  // Sign 1, day count 9, " days" 5, ", " 2, clock 8 and decimals 7 make 32.
  EXPECT_EQ(Written(INT64_MIN).size(), 32u);
}

// A lone period is a numeral of value 0, so ".:.:1" is one second.
TEST(IntervalText, Reader) {
  struct Case {
    const char* text;
    int64_t microseconds;
  } cases[] = {
      {"1 day", 86400000000LL},
      {"1.5 DAYS", 129600000000LL},
      {"-0:0:1", -1000000},
      {"2 days, 1:00:00", 176400000000LL},
      {".5 days", 43200000000LL},
      {"+ 3 Day", 3 * kDay},
      {"25:61:61", (25 * 3600 + 61 * 60 + 61) * kSecond},
      {"00:00:01.500", 1500000},
      {"00:00:00.000497", 496},
      {"5.:0:0", 5 * 3600 * kSecond},
      {".:.:1", kSecond},
      {" 1day,0:0:0 ", kDay},
      {"99999999999999999999 days", INT64_MAX},
      {"-99999999999999999999 days", INT64_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(c.text), c.microseconds) << c.text;
}

TEST(IntervalText, ReaderFailures) {
  const char* texts[] = {"",           " ",           "1:30",         "1 hour",
                         "1,00:00:00", "--1 day",     "+-1 day",      "1 dayss",
                         "1 days,",    "1 day 1:0:0", "1:2:3:4",      "1.2.3 days",
                         "1 2 3 4 5",  "1; day",      "1 day, 1 day", "1:0:0, 1 day"};
  // "1 hour" fails as an unknown word, but "1 dayss" because five letters fill the word area.
  // "1.2.3 days" lexes as 1.2 and then .3, a number where none fits.
  for (const char* t : texts) {
    EXPECT_THROW(Read(t), ParsingFailure) << t;
    EXPECT_TRUE(TryTextToInterval(ConstData(t, std::char_traits<char>::length(t))).IsNull()) << t;
  }
  NullOr<TimeInterval> ok = TryTextToInterval(ConstData("2 days"));
  ASSERT_FALSE(ok.IsNull());
  EXPECT_EQ(*ok, TimeInterval(2 * kDay));
}

// The push reader gives TextToInterval's answer however the text is cut, and one reader
// serves text after text, also after a failed one.
TEST(IntervalText, PushReaderInPieces) {
  IntervalTextReceiver reader;
  EXPECT_EQ(reader.Result(), TimeInterval::Zero());
  const std::string texts[] = {"2 days, 1:00:00", "-0:0:1", " 1day,0:0:0 ", ".5 days"};
  for (const std::string& text : texts) {
    StartReceiveAndEnd(reader, ConstData(text.data(), text.size()));
    EXPECT_EQ(reader.Result().Microseconds(), Read(text)) << text;
    // Single bytes force words and numerals to carry their state from one Receive to the next.
    reader.Start();
    for (char c : text)
      reader.Receive(ConstData(&c, 1));
    reader.ReceiveEnd();
    EXPECT_EQ(reader.Result().Microseconds(), Read(text)) << text << " byte by byte";
  }
  reader.Start();
  EXPECT_THROW(
      {
        reader.Receive(ConstData("1 ho"));
        reader.Receive(ConstData("ur"));
        reader.ReceiveEnd();
      },
      ParsingFailure);
  // The failed text left its 1 on the value stack; starting again must clear it.
  StartReceiveAndEnd(reader, ConstData("30 days"));
  EXPECT_EQ(reader.Result(), TimeInterval::Day() * 30);
}

// What the writer writes reads back to the same interval or one microsecond less.
TEST(IntervalText, RoundTrip) {
  for (int64_t us = -3 * kDay; us < 3 * kDay; us += 987654321 + 7) {
    int64_t back = Read(Written(us));
    // Truncation goes toward zero, so a negative interval may come back one microsecond greater:
    // -497 as -496.
    EXPECT_TRUE(back == us || back == us - (us < 0 ? -1 : 1)) << Written(us) << " " << back;
  }
  // 1.5 is exact in binary, so nothing is lost here.
  EXPECT_EQ(Read(Written(1500000)), 1500000);
}

}  // namespace

}  // namespace orv::base
