/*
 * Checks the calendar, the time arithmetic and the text forms against literal expected values, a
 * day-by-day walk of the calendar and the answers of outside programs. The Str helpers turn the
 * library's texts into std::string so that they can be compared and printed, and MakeTime builds
 * zoned times from plain numbers. Conversions are tested both ways: a moment is broken down in a
 * zone and rebuilt, and must come back unchanged. The cases pass explicit zones and share no
 * state, except the local-zone case, which changes the process-wide TZ variable and puts it back
 * at its end.
 */
#include "foundation/base/time/instant.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

// Copies exactly the used length, so the text needs no terminator and the result owns its
// characters.
template <std::size_t N>
std::string Str(const USAsciiStringOfCapacity<N>& s) {
  ConstData d = s;  // s outlives d: it is the caller's object
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

std::string Str(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

// The casts narrow without a check: an hour of 256 would become 0, and a month of 13 passes
// through unchanged. Nothing here calls Valid().
TimeObject MakeTime(uint32_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s,
                    int32_t zone) {
  return TimeObject(DateRecord{uint8_t(d), Month(mo), y},
                    TimeOfDay{uint8_t(h), uint8_t(mi), uint8_t(s)}, TimeZone(zone));
}

TEST(TimeValues, NamedValues) {
  EXPECT_EQ(Instant::Jan_1_1904_GMT().Microseconds(), -2082844800000000LL);
  EXPECT_EQ(Instant::First().Microseconds(), INT64_MIN);
  EXPECT_EQ(TimeInterval::Year().Microseconds(), 365 * TimeInterval::Day().Microseconds());
  EXPECT_EQ(TimeInterval::Greatest().Microseconds(), INT64_MAX);
  // 1904 to 1970 is 66 years with 17 leap days: 66 x 365 + 17 = 24,107 days, times 86,400 gives
  // the 2,082,844,800 seconds of the constant.
  EXPECT_EQ(Instant(MakeTime(1904, 1, 1, 0, 0, 0, 0)), Instant::Jan_1_1904_GMT());
}

TEST(TimeValues, ArithmeticWrapsWithoutUndefinedBehaviour) {
  EXPECT_EQ((TimeInterval::Greatest() + TimeInterval(1)).Microseconds(), INT64_MIN);
  EXPECT_EQ((Instant::First() - TimeInterval(1)).Microseconds(), INT64_MAX);
  // The lowest 64-bit value has no positive counterpart, so negating it wraps back to itself.
  EXPECT_EQ((-TimeInterval(INT64_MIN)).Microseconds(), INT64_MIN);
  // Twice 2^63 - 1 is 2^64 - 2, which reads as -2 in 64 bits.
  EXPECT_EQ((TimeInterval::Greatest() * 2).Microseconds(), -2);
  EXPECT_EQ((Instant(5) - Instant(8)).Microseconds(), -3);
  // Plain signed division of the lowest value by -1 overflows, which is undefined in C++. The
  // operator turns a count of -1 into a wrapping negation instead.
  EXPECT_EQ((TimeInterval(INT64_MIN) / -1).Microseconds(), INT64_MIN);
  EXPECT_LT(Instant(1), Instant(2));
}

TEST(Calendar, LeapYears) {
  EXPECT_FALSE(DateRecord::IsLeapYear(1900));
  EXPECT_TRUE(DateRecord::IsLeapYear(2000));
  EXPECT_TRUE(DateRecord::IsLeapYear(0));
  EXPECT_TRUE(DateRecord::IsLeapYear(2024));
  EXPECT_FALSE(DateRecord::IsLeapYear(2023));
  EXPECT_EQ(DateRecord::DaysIn(2024), 366u);
  EXPECT_EQ(DateRecord::DaysBefore(0), 0u);
  EXPECT_EQ(DateRecord::DaysBefore(1), 366u);
}

TEST(Calendar, AbsoluteDaysAndDaysOfWeek) {
  EXPECT_EQ((DateRecord{1, January, 0}).AbsoluteDay(), 0u);
  DateRecord epoch{1, January, 1970};
  EXPECT_EQ(epoch.AbsoluteDay(), 719528u);
  EXPECT_EQ(epoch.DayOfWeek(), Thursday);
  EXPECT_EQ((DateRecord{4, March, 2009}).DayOfWeek(), Wednesday);
  // 29 February 2008 lies before both dates, so the span is 365 days although 2008 is a leap year.
  EXPECT_EQ((DateRecord{1, March, 2009}) - (DateRecord{1, March, 2008}), 365);
  EXPECT_EQ((DateRecord{1, March, 2008}) - (DateRecord{1, March, 2009}), -365);
}

// Every day of years 0 to 11999: YearOf inverts DaysBefore, and a date survives the round
// trip through its absolute day.
TEST(Calendar, EveryDayRoundTrips) {
  // Counts the days walked so far and is advanced only by the inner loop, so DaysBefore is
  // compared with a real count and not with another formula. The ASSERT forms stop at the first
  // bad day; EXPECT could report millions of them.
  uint32_t absolute = 0;
  for (uint32_t y = 0; y < 12000; ++y) {
    ASSERT_EQ(DateRecord::DaysBefore(y), absolute) << y;
    bool leap = DateRecord::IsLeapYear(y);
    for (uint32_t d = 0; d < DateRecord::DaysIn(y); ++d, ++absolute) {
      ASSERT_EQ(DateRecord::YearOf(absolute), y) << absolute;
      DateRecord date{1, January, y};
      date.SetDayOfYear(uint16_t(d));
      ASSERT_TRUE(date.Valid());
      ASSERT_EQ(date.DayOfYear(), d);
      ASSERT_EQ(date.AbsoluteDay(), absolute);
      DateRecord back;
      back.SetAbsoluteDay(absolute);
      ASSERT_EQ(back, date);
      ASSERT_EQ(MonthOf(uint16_t(d), leap), date.month);
    }
  }
}

TEST(Calendar, DayOfYearAndMonths) {
  EXPECT_EQ((DateRecord{31, December, 2009}).DayOfYear(), 364);
  EXPECT_EQ((DateRecord{31, December, 2008}).DayOfYear(), 365);
  // January and the first 28 days of February take up days 0 to 58, so day 59 is 29 February in a
  // leap year and 1 March otherwise.
  EXPECT_EQ(MonthOf(59, true), February);
  EXPECT_EQ(MonthOf(59, false), March);
  EXPECT_EQ(DaysIn(February, true), 29u);
  EXPECT_EQ(DaysBefore(March, true), 60);
  EXPECT_FALSE((DateRecord{29, February, 2009}).Valid());
  EXPECT_TRUE((DateRecord{29, February, 2008}).Valid());
  EXPECT_FALSE((DateRecord{0, March, 2008}).Valid());
  // Valid() has to answer false here without letting InvalidMonth escape from the month functions.
  EXPECT_FALSE((DateRecord{1, Month(13), 2008}).Valid());
}

TEST(Calendar, DateShiftsAndOrder) {
  DateRecord d{28, February, 2008};
  // The literal's type picks the overload: 1u takes the unsigned one, -30 the signed one that
  // applies the opposite operation. Each step starts from the date the last one left.
  d += 1u;
  EXPECT_EQ(d, (DateRecord{29, February, 2008}));
  d += -30;
  EXPECT_EQ(d, (DateRecord{30, January, 2008}));
  d -= -2;
  EXPECT_EQ(d, (DateRecord{1, February, 2008}));
  EXPECT_EQ(d - 1u, (DateRecord{31, January, 2008}));
  // 29 February 2008 falls inside this span, so a full year from 1 February takes 366 days.
  EXPECT_EQ(366u + d, (DateRecord{1, February, 2009}));
  EXPECT_TRUE((DateRecord{31, January, 2008}) < (DateRecord{1, February, 2008}));
  EXPECT_FALSE((DateRecord{1, January, 2009}) < (DateRecord{31, December, 2008}));
}

TEST(Calendar, MonthAndDayNames) {
  EXPECT_EQ(Str(MonthToText(September)), "Sep");
  EXPECT_EQ(Str(FullNameOfMonth(September)), "September");
  EXPECT_EQ(Str(MonthToTwoDigits(September)), "09");
  EXPECT_EQ(Str(DayOfWeekToText(Tuesday)), "Tue");
  EXPECT_EQ(Str(FullNameOfDayOfWeek(Wednesday)), "Wednesday");
  EXPECT_EQ(TextToDayOfWeek(U8("Tue")), Tuesday);
  EXPECT_EQ(TextToDayOfWeek(U8("Sat")), Saturday);
  // A text that does not match gives the same answer as "Sun", so a caller cannot tell the two
  // apart from the result.
  EXPECT_EQ(TextToDayOfWeek(U8("tue")), Sunday);
  EXPECT_EQ(TextToDayOfWeek(U8("Tuesday")), Sunday);
}

TEST(Calendar, InvalidMonthsAndDaysThrow) {
  EXPECT_THROW(MonthToText(Month(0)), InvalidMonth);
  EXPECT_THROW(FullNameOfMonth(Month(13)), InvalidMonth);
  EXPECT_THROW(DaysIn(Month(13), false), InvalidMonth);
  EXPECT_THROW(DaysBefore(Month(0), false), InvalidMonth);
  EXPECT_THROW(DayOfWeekToText(DayOfWeek(7)), InvalidDay);
  EXPECT_THROW(FullNameOfDayOfWeek(DayOfWeek(-1)), InvalidDay);
  // Catching by the base class shows that what() still names the derived type. FAIL() is reached
  // only if nothing was thrown.
  try {
    MonthToTwoDigits(Month(99));
    FAIL();
  } catch (const DebuggableException& e) {
    EXPECT_STREQ(e.what(), "InvalidMonth");
  }
}

TEST(TimeOfDayValues, WrapPastMidnight) {
  TimeOfDay t{23, 59, 30};
  t += 45u;
  EXPECT_EQ(t, (TimeOfDay{0, 0, 15}));
  t -= 30u;
  EXPECT_EQ(t, (TimeOfDay{23, 59, 45}));
  // The sum is -259,205 seconds: the three whole days cancel out and the last 5 seconds move
  // 23:59:45 to 23:59:40.
  t += -86400 * 3 - 5;
  EXPECT_EQ(t, (TimeOfDay{23, 59, 40}));
  // A difference is signed and does not wrap: 3,600 - 7,201 = -3,601.
  EXPECT_EQ((TimeOfDay{1, 0, 0}) - (TimeOfDay{2, 0, 1}), -3601);
  EXPECT_FALSE((TimeOfDay{24, 0, 0}).Valid());
  EXPECT_FALSE((TimeOfDay{0, 0, 60}).Valid());
  EXPECT_TRUE((TimeOfDay{1, 2, 3}) < (TimeOfDay{1, 2, 4}));
}

TEST(TimeObjects, EpochAndZones) {
  TimeObject t(Instant(0), TimeZone(3600));
  EXPECT_EQ(t.date, (DateRecord{1, January, 1970}));
  EXPECT_EQ(t.time, (TimeOfDay{1, 0, 0}));
  // The breakdown above read the zone's seconds, while rebuilding the Instant below reads this
  // microsecond field. The round trip gives 0 only if the two agree.
  EXPECT_EQ(t.zone.offset.Microseconds(), 3600000000LL);
  EXPECT_EQ(Instant(t).Microseconds(), 0);
  // Microseconds are truncated toward zero, even before the epoch.
  TimeObject before(Instant(-500000), TimeZone());
  // -500,000 / 1,000,000 truncates to 0 seconds. Rounding down would give 23:59:59 on 31 December
  // 1969.
  EXPECT_EQ(before.date, (DateRecord{1, January, 1970}));
  EXPECT_EQ(before.time, (TimeOfDay{0, 0, 0}));
}

TEST(TimeObjects, SecondsArithmetic) {
  TimeObject t = MakeTime(2009, 3, 4, 0, 0, 1, 0);
  t += 86399;
  EXPECT_EQ(t.date, (DateRecord{5, March, 2009}));
  EXPECT_EQ(t.time, (TimeOfDay{0, 0, 0}));
  t += -1;
  EXPECT_EQ(t.date, (DateRecord{4, March, 2009}));
  EXPECT_EQ(t.time, (TimeOfDay{23, 59, 59}));
  TimeObject u = t - 86400 * 365;
  EXPECT_EQ(u.date, (DateRecord{4, March, 2008}));
  EXPECT_EQ(t - u, 86400 * 365);
  // Back to the first moment of day 0 from later that day: the date moves once, never
  // through the day before day 0.
  TimeObject first = MakeTime(0, 1, 1, 14, 0, 0, 0);
  // 50,400 seconds are exactly 14 hours. Day numbers are unsigned, so a step to the day before day
  // 0 would wrap to a huge number.
  first += -50400;
  EXPECT_EQ(first.date, (DateRecord{1, January, 0}));
  EXPECT_EQ(first.time, (TimeOfDay{0, 0, 0}));
}

TEST(TimeObjects, ZoneChangesKeepTheMoment) {
  TimeObject a = MakeTime(2009, 3, 4, 3, 0, 0, 3600);
  TimeObject b = a;
  // 03:00 at +0100 is 02:00 GMT and 21:00 of the day before at -0500. The clock moves by -18,000 -
  // 3,600 = -21,600 seconds and takes the date with it.
  b.SetTimeZone(TimeZone(-18000));
  EXPECT_EQ(b.date, (DateRecord{3, March, 2009}));
  EXPECT_EQ(b.time, (TimeOfDay{21, 0, 0}));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a - b, 0);
  EXPECT_EQ(Instant(a), Instant(b));
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(a < b + 1);

  // There is no date here to carry the day change, so 03:00 less six hours simply wraps to 21:00.
  ZonedTimeOfDay z{TimeOfDay{3, 0, 0}, TimeZone(3600)};
  ZonedTimeOfDay w = z;
  w.SetTimeZone(TimeZone(-18000));
  EXPECT_EQ(w.time, (TimeOfDay{21, 0, 0}));
  EXPECT_TRUE(z == w);
}

TEST(TextForms, Examples) {
  TimeObject t = MakeTime(2009, 3, 4, 7, 5, 9, 3600);
  EXPECT_EQ(Str(TimeToText(t)), "Wed, 04 Mar 2009 07:05:09 +0100");
  EXPECT_EQ(Str(TimeToISO8601Text(t)), "2009-03-04T07:05:09+0100");
  EXPECT_EQ(Str(TimeToExcelText(t)), "2009-03-04 07:05:09");
  EXPECT_EQ(Str(DateToText(t.date)), "Wed, 04 Mar 2009");
  EXPECT_EQ(Str(DateToISO8601Text(t.date)), "2009-03-04");
  EXPECT_EQ(Str(TimeOfDayToText(t.time)), "07:05:09");
  EXPECT_EQ(Str(ZonedTimeOfDayToText(ZonedTimeOfDay{t.time, t.zone})), "07:05:09 +0100");
  // An Instant keeps no zone, so the +0100 of t is gone and the text shows the zone passed in.
  EXPECT_EQ(Str(TimeToText(Instant(t), TimeZone())), "Wed, 04 Mar 2009 06:05:09 +0000");
}

TEST(TextForms, ZoneTexts) {
  // The sign comes from the seconds and the digits from whole minutes, so -45 gives "-0000" while
  // 45 gives "+0000". 49,500 seconds are 825 minutes, or 13:45, and 86,399 drop 59 seconds to give
  // 23:59.
  struct Case {
    int32_t seconds;
    const char* text;
  } cases[] = {{-19800, "-0530"}, {45, "+0000"},     {0, "+0000"},    {-45, "-0000"},
               {49500, "+1345"},  {-12600, "-0330"}, {86399, "+2359"}};
  for (const Case& c : cases)
    EXPECT_EQ(Str(TimeZoneToText(TimeZone(c.seconds))), c.text);
}

TEST(TextForms, LongYearsAreCutShort) {
  TimeObject t = MakeTime(123456, 1, 2, 3, 4, 5, 0);
  // The full text would need 12 characters and the capacity is 10, so the day is lost. In the
  // combined form below only the date part is cut; time and zone still follow whole.
  EXPECT_EQ(Str(DateToISO8601Text(t.date)), "123456-01-");
  EXPECT_EQ(Str(TimeToISO8601Text(t)), "123456-01-T03:04:05+0000");
  BufferOfSize<4> small;
  small << t.date;  // a full cursor drops the rest instead of throwing
  EXPECT_EQ(small.UsedLength(), 4u);
}

// Breakdowns of many instants in many zones against Python's datetime, which implements
// the same proleptic Gregorian calendar.
TEST(TimeObjects, AgreeWithPythonDatetime) {
  ORV_REQUIRE_TOOL("python3");
  // Holds leap days, century starts, the 32-bit limits and the seconds around the epoch. The two
  // extremes stay a day inside years 1 and 9999, the range of Python's datetime, so that no zone
  // shift can leave it.
  std::vector<int64_t> seconds = {0,          1,           -1,           86399,
                                  86400,      951782400,   951868799,    1236150309,
                                  4102444800, -2208988800, -62135510400, 253402214399,
                                  1709210096, 2147483647,  -2147483648};
  // The step is 90,020 days plus 13:49:37, so the time of day differs from one sample to the next
  // as well as the date.
  for (int64_t s = -62135510400; s < 253402214399; s += 7777777777)
    seconds.push_back(s);
  // Python accepts only offsets of less than 24 hours either way; -86,340 is 23:59 behind GMT. The
  // 45-second zone shifts the clock although its text shows zero.
  std::vector<int32_t> zones = {0, 3600, -18000, 19800, -12600, 49500, 45, -86340};

  std::ostringstream script;
  // Prints one line per pair, seconds outside and zones inside, the order in which the loops below
  // read them. The year is padded by zfill because strftime's padding of years below 1000 varies
  // by platform.
  script << "import datetime\n"
            "E=datetime.datetime(1970,1,1,tzinfo=datetime.timezone.utc)\n"
            "for s in [";
  for (int64_t s : seconds)
    script << s << ",";
  script << "]:\n for z in [";
  for (int32_t z : zones)
    script << z << ",";
  script << "]:\n"
            "  t=(E+datetime.timedelta(seconds=s)).astimezone("
            "datetime.timezone(datetime.timedelta(seconds=z)))\n"
            "  print(t.strftime(\"%a, %d %b \")+str(t.year).zfill(4)+t.strftime(\" %H:%M:%S\"),"
            " t.weekday())\n";
  std::string expected = CheckedOutput("python3 -c " + ShellQuote(script.str()));
  std::istringstream lines(expected);
  for (int64_t s : seconds) {
    for (int32_t z : zones) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << "python gave too few lines";
      TimeObject t(Instant(s * 1000000), TimeZone(z));
      // The last six characters, a space and the zone, are cut off below because the Python line
      // has none. Wednesday, 3 here, becomes (3 + 6) % 7 = 2 there.
      std::string text = Str(TimeToText(t));
      // Python's weekday: Monday 0 .. Sunday 6.
      std::string mine =
          text.substr(0, text.size() - 6) + " " + std::to_string((int(t.date.DayOfWeek()) + 6) % 7);
      ASSERT_EQ(mine, line) << "instant " << s << " zone " << z;
      ASSERT_EQ(Instant(t).Microseconds(), s * 1000000);
    }
  }
}

// The local zone follows TZ once the zone information is refreshed (the engine does it
// whenever it clears its caches); odd offsets come out exactly as date(1) gives them.
TEST(LocalZone, FollowsTZAfterRefresh) {
  ORV_REQUIRE_TOOL("date");
  // Kolkata and Chatham are not whole hours from GMT, and Lord Howe moves by only half an hour for
  // summer time.
  const char* zones[] = {
      "Asia/Kolkata", "America/St_Johns", "Australia/Lord_Howe", "Pacific/Chatham",
      "UTC",          "Europe/Berlin"};
  // C libraries commonly fall back to UTC for a zone they cannot find, so without the file both
  // sides could agree on +0000 and prove nothing.
  for (const char* zone : zones) {
    struct stat st;
    const std::string file = "/usr/share/zoneinfo/" + std::string(zone);
    ORV_REQUIRE_PEER(stat(file.c_str(), &st) == 0, "the zone file " + file + " (tzdata)");
  }
  const char* old = getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. After this, old only tells an
  // unset TZ from an empty one.
  std::string saved = old ? old : "";
  for (const char* zone : zones) {
    // This TZ applies to the child process alone, so the expected text does not depend on the
    // refresh under test.
    std::string expected = CheckedOutput(std::string("TZ=") + zone + " date +%z");
    ASSERT_FALSE(expected.empty());
    expected.pop_back();  // the line feed
    setenv("TZ", zone, 1);
    RefreshTimeZoneInfo();
    TimeZone local = TimeZone::Local();
    // date(1) and we may straddle a second; a change of offset inside it is unlikely.
    EXPECT_EQ(Str(TimeZoneToText(local)), expected) << zone;
    EXPECT_EQ(local.offset.Microseconds(), int64_t{local.offsetSeconds} * 1000000);
    TimeObject now = NowLocalTime();
    EXPECT_EQ(now.zone.offsetSeconds, local.offsetSeconds);
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Without this call the C library could keep the last zone of the list for later tests in the
  // same process.
  RefreshTimeZoneInfo();
}

TEST(Clock, NowIsWholeSecondsOfTheSystemClock) {
  // Reading the clock on both sides keeps the check true when a second ticks over in between.
  int64_t before = int64_t{time(nullptr)};
  Instant now = Instant::Now();
  int64_t after = int64_t{time(nullptr)};
  EXPECT_EQ(now.Microseconds() % 1000000, 0);
  EXPECT_GE(now.Microseconds() / 1000000, before);
  EXPECT_LE(now.Microseconds() / 1000000, after);
  EXPECT_EQ(NowGMT().zone.offsetSeconds, 0);
  EXPECT_TRUE(Today(TimeZone()).Valid());
}

}  // namespace

}  // namespace orv::base
