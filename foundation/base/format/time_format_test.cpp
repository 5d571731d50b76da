#include "foundation/base/format/time_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "foundation/base/format/format_override.h"

namespace orv::base {

namespace {

std::string Str(const AutoUString<UTF8>& s) {
  UStringRef<UTF8> r = s;
  return std::string(reinterpret_cast<const char*>(r.begin()), r.SizeInUnits());
}

TEST(TimeFormat, MonthsAndDays) {
  EXPECT_EQ(Str(Formatted(May)), "May");
  EXPECT_EQ(Str(Formatted(December)), "December");
  EXPECT_THROW(Formatted(Month(0)), CantFormatMonth);
  EXPECT_THROW(Formatted(Month(13)), CantFormatMonth);
  EXPECT_EQ(Str(Formatted(Wednesday)), "Wednesday");
  EXPECT_EQ(Str(UnixPlatform::FormattedShortDayOfWeek(Wednesday)), "Wed");
  EXPECT_EQ(Str(UnixPlatform::FormattedLongDayOfWeek(DayOfWeek(7))), "???");
  EXPECT_EQ(Str(UnixPlatform::FormattedShortDayOfWeek(DayOfWeek(7))), "???");
}

TEST(TimeFormat, Zones) {
  struct Case {
    int32_t seconds;
    const char* text;
  } cases[] = {{19800, "+053000"}, {-3600, "-010000"},  {45, "+000045"},
               {0, "+000000"},     {-12600, "-033000"}, {49500, "+134500"}};
  for (const Case& c : cases)
    EXPECT_EQ(Str(Formatted(TimeZone(c.seconds))), c.text);
}

TEST(TimeFormat, Composites) {
  TimeObject t(DateRecord{4, March, 2009}, TimeOfDay{7, 5, 9}, TimeZone(3600));
  EXPECT_EQ(Str(Formatted(t)), "Wed, 04 Mar 2009 07:05:09 +010000");
  EXPECT_EQ(Str(Formatted(t.date)), "Wed, 04 Mar 2009");
  EXPECT_EQ(Str(Formatted(t.time)), "07:05:09");
  EXPECT_EQ(Str(Formatted(TimeInterval::Second() * 90)), "00:01:30");
}

TEST(TimeFormat, LocalTimeLeavesOutTheZone) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  RefreshTimeZoneInfo();
  TimeObject t(DateRecord{4, March, 2009}, TimeOfDay{7, 5, 9}, TimeZone(3600));
  EXPECT_EQ(Str(UnixPlatform::FormattedLocalTime(Instant(t))), "Wed, 04 Mar 2009 07:05:09");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  RefreshTimeZoneInfo();
}

TEST(TimeFormat, OverridesTranslateNamesAndLayouts) {
  static const char kGerman[] =
      "March\tM\xc3\xa4rz\n"
      "Sun\tSo\n"
      "{date} {time} {time_zone}\t{time} ({time_zone}) {date}\n"
      "+{hoursEastTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}"
      "\tUTC+{hoursEastTens}{hoursOnes}:{minutesTens}{minutesOnes}\n";
  FormatOverrideSet german(U8(kGerman), U8("German"));
  FormatOverrideScope active(german);
  EXPECT_EQ(Str(Formatted(March)), "M\xc3\xa4rz");
  EXPECT_EQ(Str(UnixPlatform::FormattedShortDayOfWeek(Sunday)), "So");
  EXPECT_EQ(Str(Formatted(TimeZone(-3600))), "-010000");  // the west key is not replaced
  TimeObject t(DateRecord{4, March, 2009}, TimeOfDay{7, 5, 9}, TimeZone(3600));
  EXPECT_EQ(Str(Formatted(t)), "07:05:09 (UTC+01:00) Wed, 04 Mar 2009");
}

}  // namespace

}  // namespace orv::base
