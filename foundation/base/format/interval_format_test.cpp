#include "foundation/base/format/interval_format.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base {

namespace {

std::string Str(const AutoUString<UTF8>& s) {
  UStringRef<UTF8> r = s;
  return std::string(reinterpret_cast<const char*>(r.begin()), r.SizeInUnits());
}

constexpr int64_t kSecond = 1000000;
constexpr int64_t kHour = 3600 * kSecond;
constexpr int64_t kDay = 24 * kHour;

TEST(IntervalFormat, ShortStyle) {
  struct Case {
    int64_t microseconds;
    const char* text;
  } cases[] = {
      {90 * kSecond, "00:01:30"},
      {kDay + kSecond, "1 day, 00:00:01"},
      {49 * kHour, "2 days, 01:00:00"},
      {2 * kDay, "2 days"},
      {kDay, "1 day"},
      {0, "0 days"},
      {-90 * kSecond, "-00:01:30"},
      {-kSecond / 2, "-0 days"},
      {60 * kSecond - 1, "00:00:59"},
      {INT64_MIN, "-106751991 days, 04:00:54"},
      {INT64_MAX, "106751991 days, 04:00:54"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(FormattedShortTimeInterval(TimeInterval(c.microseconds))), c.text);
  }
}

TEST(IntervalFormat, LongStyle) {
  struct Case {
    int64_t microseconds;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},
      {3661 * kSecond, "1 hour, 1 minute, 1 second"},
      {12 * kSecond, "12 seconds"},
      {5 * kSecond, "5 seconds"},
      {2 * kDay + 10 * kHour, "2 days, 10 hours"},
      {1000 * kDay, "1000 days"},
      {-kSecond / 2, "-0 seconds"},
      {kDay + 2 * kHour + 3 * 60 * kSecond + 4 * kSecond, "1 day, 2 hours, 3 minutes, 4 seconds"},
      {kDay + 59 * kSecond, "1 day, 59 seconds"},
      {-(23 * kHour + 5 * 60 * kSecond), "-23 hours, 5 minutes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(FormattedLongTimeInterval(TimeInterval(c.microseconds))), c.text);
  }
}

TEST(IntervalFormat, OverridesReplaceEachPiece) {
  static const char kGerman[] =
      "-\tminus \n"
      "{sign}{days} days\t{sign}{days} Tage\n"
      "{hours1} hours\t{hours1} Stunden\n"
      "{sign}{days}, {hours}\t{sign}{days} und {hours}\n";
  FormatOverrideSet german(U8(kGerman), U8("German"));
  FormatOverrideScope active(german);
  EXPECT_EQ(Str(FormattedShortTimeInterval(TimeInterval(-3 * kDay))), "minus 3 Tage");
  EXPECT_EQ(Str(FormattedLongTimeInterval(TimeInterval(2 * kDay + 5 * kHour))),
            "2 days und 5 Stunden");
  // The two-digit key is separate from the one-digit key.
  EXPECT_EQ(Str(FormattedLongTimeInterval(TimeInterval(15 * kHour))), "15 hours");
}

}  // namespace

}  // namespace orv::base
