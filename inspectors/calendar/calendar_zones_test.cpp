// Today's date and the current time of day in real zones, across their daylight-saving
// changes, against Python's zoneinfo; the local dates and texts of times in the offset in
// force now; and the per-thread keeping of today's date. The program sets its own TZ (never
// the machine's zone) and hands the calendar's current values a clock of its own; the
// offset in force now is the one thing read at the machine's clock, and the answers that
// take it are compared with the C library's offset at that moment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/base/time/instant.h"
#include "inspectors/calendar/calendar_clock.h"
#include "inspectors/calendar/date.h"
#include "relevance/engine/cache_registration.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_context.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::calendar {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using expression_table::Evaluate;

std::atomic<std::int64_t> clockSeconds{0};

Instant TestClock() {
  return Instant(clockSeconds.load() * 1000000);
}

class CalendarZones : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedZone_ = tz != nullptr ? tz : "";
    hadZone_ = tz != nullptr;
    SetCalendarClock(&TestClock);
  }
  void TearDown() override {
    SetCalendarClock(nullptr);
    if (hadZone_)
      setenv("TZ", savedZone_.c_str(), 1);
    else
      unsetenv("TZ");
    RefreshTimeZoneInfo();
    ClearInspectorCaches(false);
  }
  static void InZone(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    RefreshTimeZoneInfo();
  }
  // The clock at t; the caches cleared, as before an evaluation that must see a new day.
  static void At(std::int64_t seconds) {
    clockSeconds = seconds;
    ClearInspectorCaches(false);
  }

 private:
  std::string savedZone_;
  bool hadZone_ = false;
};

// Python lists instants around every offset change of 2024 and 2025 in each zone (a second
// before and after, half an hour before and after, the change itself) and a few ordinary
// ones, each with what the zone's clock shows then.
constexpr const char* kZoneScript = R"(import datetime, zoneinfo
utc = datetime.timezone.utc
for name in ('America/New_York', 'Asia/Kolkata', 'Australia/Lord_Howe'):
    zone = zoneinfo.ZoneInfo(name)
    start = int(datetime.datetime(2024, 1, 1, tzinfo=utc).timestamp())
    end = int(datetime.datetime(2026, 1, 1, tzinfo=utc).timestamp())
    moments = [start + 86400 * 45 + 3600 * 13, start + 86400 * 200 + 3600 * 23 + 59 * 60]
    previous = None
    for t in range(start, end, 900):
        offset = datetime.datetime.fromtimestamp(t, zone).utcoffset()
        if previous is not None and offset != previous:
            moments += [t - 1800, t - 1, t, t + 1, t + 1800]
        previous = offset
    for t in moments:
        local = datetime.datetime.fromtimestamp(t, zone)
        print(name, t, local.strftime('%a, %d %b %Y'), '|', local.strftime('%H:%M:%S %z'), '|',
              local.strftime('%A'))
)";

TEST_F(CalendarZones, CurrentValuesAgainstPython) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder folder;
  WriteFile(folder.File("zones.py"), kZoneScript);
  std::istringstream lines(CommandOutput("python3 " + ShellQuote(folder.File("zones.py"))));
  std::string line;
  int checked = 0;
  int zonesSeen = 0;
  std::string lastZone;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string zone;
    std::int64_t t = 0;
    fields >> zone >> t;
    std::string expected;
    std::getline(fields >> std::ws, expected);
    ASSERT_NE(expected.find(" | "), std::string::npos) << line;
    if (zone != lastZone) {
      InZone(zone);
      lastZone = zone;
      ++zonesSeen;
    }
    At(t);
    const std::string ours = Evaluate(
        "(current date as string) & \" | \" & (current time_of_day as string) & \" | \" & "
        "(current day_of_week as string)",
        {});
    EXPECT_EQ(ours, "string: " + expected) << zone << " at " << t;
    ++checked;
  }
  EXPECT_EQ(zonesSeen, 3);
  // Two changes a year in two of the zones, five instants each, and the ordinary ones.
  EXPECT_GE(checked, 3 * 2 + 2 * 2 * 2 * 5);
}

TEST_F(CalendarZones, TodayIsKeptUntilTheThreadClearsItsCaches) {
  InZone("UTC0");
  const std::int64_t beforeMidnight = 1709251199;  // Thu, 29 Feb 2024 23:59:59 UTC
  At(beforeMidnight);
  EXPECT_EQ(Evaluate("current date", {}), "date: Thu, 29 Feb 2024");
  EXPECT_EQ(Evaluate("current day_of_year", {}), "day of year: February 29");
  clockSeconds = beforeMidnight + 1;  // the clock passes midnight; nothing is cleared
  EXPECT_EQ(Evaluate("(current date, current day_of_month, current month_and_year)", {}),
            "( date, day of month, month and year ): ( Thu, 29 Feb 2024 ), 29, February 2024");
  // Another thread that clears its caches leaves this thread's date alone.
  std::thread other([] {
    ClearInspectorCaches(false);
    EXPECT_EQ(Evaluate("current day_of_week", {}), "day of week: Friday");
  });
  other.join();
  EXPECT_EQ(Evaluate("current date", {}), "date: Thu, 29 Feb 2024");
  ClearInspectorCaches(false);
  EXPECT_EQ(Evaluate("(current date, current year, current month, current day_of_week)", {}),
            "( date, year, month, day of week ): ( Fri, 01 Mar 2024 ), 2024, March, Friday");
}

// A zone without daylight saving, so that "now" has one offset whatever the real clock says.
TEST_F(CalendarZones, LocalReadingsUseTheLocalZone) {
  InZone("Asia/Kolkata");
  EXPECT_EQ(
      Evaluate("(\"10:00\"; \"10:00 +0000\"; \"23:00 -0100\") as local zoned time_of_day", {}),
      "plural time of day with time zone: 10:00:00 +0530 | 15:30:00 +0530 | "
      "05:30:00 +0530");
  EXPECT_EQ(Evaluate("universal time \"1 Jan 2020 18:30:00\" as local date", {}),
            "date: Thu, 02 Jan 2020");
  EXPECT_EQ(Evaluate("universal time \"1 Jan 2020 18:29:59\" as local date", {}),
            "date: Wed, 01 Jan 2020");
  At(1577903400);  // Wed, 01 Jan 2020 18:30:00 UTC
  EXPECT_EQ(Evaluate("(current time_of_day, current time_of_day (universal time zone))", {}),
            "( time of day with time zone, time of day with time zone ): 00:00:00 +0530, "
            "18:30:00 +0000");
}

// Evaluates text with a fingerprint, runs change, and answers whether the fingerprint
// still seems to hold.
template <class Change>
bool SeemsUnchangedAfter(const std::string& text, Change change) {
  struct Context : InspectorContext {
  } context;
  InspectorExpression* e = Create_New_Inspector_Expression(&context);
  auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(e);
  InspectionFingerprint fingerprint;
  EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &fingerprint), nullptr) << text;
  change();
  const bool unchanged = Inspector_Expression_Seems_Unchanged(e, &fingerprint);
  Delete_Inspector_Expression(e);
  return unchanged;
}

// The local offset in force now, as the C library gives it (tm_gmtoff of the clock now).
int OffsetNow() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff);
}

// The text of the universal second t shown at offset seconds east, made here with the C
// library's own calendar.
std::string TextAt(std::int64_t t, int offset) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t wall = static_cast<time_t>(t + offset);
  tm f{};
  gmtime_r(&wall, &f);
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  char text[64];
  snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", days[f.tm_wday],
           f.tm_mday, months[f.tm_mon], f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec,
           offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

// A time is written, and a text without a zone read, in the local offset in force when the
// expression is evaluated, whatever the offset was at the time shown: in New York a summer
// and a winter time, a time of the year 1 (when the zone's clocks kept local mean time) and
// both ends of a range all show the offset of now, and each text names the same moment.
TEST_F(CalendarZones, TimesAreWrittenInTheOffsetInForceNow) {
  InZone("America/New_York");
  enum Form { Shown, Read, ReadAndShown, Range };
  struct Case {
    const char* text;
    std::int64_t universal;  // the second shown, or the clock reading read
    Form form;
    std::int64_t end = 0;  // of a range
  } cases[] = {
      {"time \"Wed, 01 Jul 2026 12:00:00 +0000\" as local string", 1782907200, Shown},
      {"time \"Thu, 01 Jan 2026 12:00:00 +0000\" as local string", 1767268800, Shown},
      {"time \"Wed, 01 Jul 2026 12:00:00 +0000\" as string", 1782907200, Shown},
      {"time \"Mon, 01 Jan 0001 12:00:00 +0000\" as local string", -62135553600, Shown},
      {"time \"Fri, 31 Dec 9999 12:00:00 +0000\" as string", 253402257600, Shown},
      {"(universal time \"1 Jul 2024 12:00:00\" & universal time \"1 Dec 2024 12:00:00\") "
       "as string",
       1719835200, Range, 1733054400},
      // Read at the offset of now: the universal time is the clock reading less it.
      {"local time \"Wed, 01 Jul 2026 12:00:00\" as universal string", 1782907200, Read},
      {"local time \"01 Jan 0001 12:00:00\" as universal string", -62135553600, Read},
      {"local time \"Wed, 01 Jul 2026 12:00:00\" as local string", 1782907200, ReadAndShown},
  };
  for (const Case& c : cases) {
    // A change of offset between the two readings would leave the answer between them.
    std::string answer, expected;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int now = OffsetNow();
      answer = Evaluate(c.text, {});
      if (OffsetNow() != now)
        continue;
      switch (c.form) {
        case Shown:
          expected = TextAt(c.universal, now);
          break;
        case Read:
          expected = TextAt(c.universal - now, 0);
          break;
        case ReadAndShown:
          expected = TextAt(c.universal - now, now);
          break;
        case Range:
          expected = TextAt(c.universal, now) + " to " + TextAt(c.end, now);
          break;
      }
      break;
    }
    EXPECT_EQ(answer, "string: " + expected) << c.text;
  }
}

// The offset a zone's clocks kept at the universal second t, as the C library gives it.
int OffsetAt(std::int64_t t) {
  const time_t at = static_cast<time_t>(t);
  tm local{};
  localtime_r(&at, &local);
  return static_cast<int>(local.tm_gmtoff);
}

// A time's local date, and its text in a format, take the local offset in force when the
// expression is evaluated, whatever the offset was at that time. Each row lies half an hour
// from a midnight of one of its zone's offsets, so that the two offsets give two dates; in
// each zone the rows lie on both sides of both changes of 2026, so that some of them lie on
// the side whose offset is not in force now, whatever day the test runs.
TEST_F(CalendarZones, LocalDatesAndFormatsTakeTheOffsetInForceNow) {
  struct Case {
    const char* zone;
    std::int64_t universal;
  } cases[] = {
      // 04:30 universal time: 23:30 the day before at -0500, 00:30 at -0400.
      {"America/New_York", 1768451400},  // Thu, 15 Jan 2026
      {"America/New_York", 1772944200},  // Sun, 08 Mar 2026, before the change at 07:00
      {"America/New_York", 1773030600},  // Mon, 09 Mar 2026
      {"America/New_York", 1782880200},  // Wed, 01 Jul 2026
      {"America/New_York", 1793507400},  // Sun, 01 Nov 2026, before the change at 06:00
      {"America/New_York", 1793593800},  // Mon, 02 Nov 2026
      // 22:30 universal time: 23:30 at +0100, 00:30 the next day at +0200.
      {"Europe/Berlin", 1768516200},  // Thu, 15 Jan 2026
      {"Europe/Berlin", 1774737000},  // Sat, 28 Mar 2026, before the change at 01:00
      {"Europe/Berlin", 1774823400},  // Sun, 29 Mar 2026
      {"Europe/Berlin", 1782945000},  // Wed, 01 Jul 2026
      {"Europe/Berlin", 1792881000},  // Sat, 24 Oct 2026, before the change at 01:00
      {"Europe/Berlin", 1792967400},  // Sun, 25 Oct 2026
  };
  // The lengths of "Wed, 01 Jul 2026" and of "Wed, 01 Jul 2026 00:30:00".
  constexpr std::size_t kDate = 16;
  constexpr std::size_t kDateAndClock = 25;
  std::map<std::string, int> otherSide;  // per zone: rows dated otherwise at their own offset
  for (const Case& c : cases) {
    InZone(c.zone);
    const std::string time = "time \"" + TextAt(c.universal, 0) + "\"";
    const struct Form {
      std::string expression;
      std::string type;
      std::size_t shown;  // how much of the time's text at the offset now
    } forms[] = {{time + " as local date", "date: ", kDate},
                 {"(format \"{0}\" + " + time + ") as string", "string: ", kDateAndClock}};
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(c.zone) + ": " + form.expression);
      // A change of offset between the two readings would leave the answer between them.
      std::string answer, expected;
      for (int attempt = 0; attempt < 3; ++attempt) {
        const int now = OffsetNow();
        answer = Evaluate(form.expression, {});
        expected = form.type + TextAt(c.universal, now).substr(0, form.shown);
        if (OffsetNow() == now)
          break;
      }
      EXPECT_EQ(answer, expected);
    }
    if (TextAt(c.universal, OffsetAt(c.universal)).substr(0, kDate) !=
        TextAt(c.universal, OffsetNow()).substr(0, kDate))
      ++otherSide[c.zone];
  }
  EXPECT_GT(otherSide["America/New_York"], 0);
  EXPECT_GT(otherSide["Europe/Berlin"], 0);
}

// Answers read in the local zone go stale when the zone changes, and only then.
TEST_F(CalendarZones, FingerprintsOfLocalReadingsFollowTheZone) {
  for (const char* text :
       {"universal time \"1 Jan 2020 20:00:00\" as local date",
        "\"10:00\" as local zoned time_of_day",
        "(universal time \"1 Jan 2020 20:00:00\" & universal time \"2 Jan 2020 20:00:00\") as "
        "string",
        "universal time \"1 Jan 2020 20:00:00\" as local string"}) {
    InZone("UTC0");
    EXPECT_TRUE(SeemsUnchangedAfter(text, [] { ClearInspectorCaches(false); })) << text;
    EXPECT_FALSE(SeemsUnchangedAfter(text, [] { InZone("Asia/Kolkata"); })) << text;
  }
}

// A stored fingerprint of an expression that uses today's date goes stale with the day, and
// only then.
TEST_F(CalendarZones, FingerprintsOfTodayGoStaleAtMidnight) {
  InZone("UTC0");
  struct Context : InspectorContext {
  } context;
  const std::int64_t beforeMidnight = 1709251199;  // Thu, 29 Feb 2024 23:59:59 UTC
  for (const char* text : {"current month = march", "current day_of_month", "current date",
                           "current day_of_week = friday", "current year", "current month_and_year",
                           "current day_of_year"}) {
    At(beforeMidnight);
    InspectorExpression* e = Create_New_Inspector_Expression(&context);
    const std::string expression = text;
    auto* p = reinterpret_cast<const std::uint8_t*>(expression.data());
    Add_Text_To_Inspector_Expression(e, UStringRef<UTF8>(p, p + expression.size()));
    End_Text_Of_Inspector_Expression(e);
    InspectionFingerprint fingerprint;
    ASSERT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(e, &fingerprint), nullptr)
        << text;
    At(beforeMidnight - 3600);
    EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(e, &fingerprint)) << text;
    At(beforeMidnight + 1);
    EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(e, &fingerprint)) << text;
    Delete_Inspector_Expression(e);
  }
}

TEST_F(CalendarZones, TheDateDependencyChangesWithTheDay) {
  InZone("UTC0");
  auto stateAt = [](std::int64_t seconds) {
    At(seconds);
    Fingerprinter f;
    DependsOnCurrentDate(f);
    return f.sum;
  };
  const std::int64_t saturday = 1704499200;  // Sat, 06 Jan 2024 00:00:00 UTC
  EXPECT_EQ(stateAt(saturday), stateAt(saturday + 86399));
  EXPECT_NE(stateAt(saturday), stateAt(saturday + 86400));
  At(saturday + 86400);
  EXPECT_EQ(Evaluate("current day_of_week", {}), "day of week: Sunday");
}

}  // namespace

}  // namespace orv::calendar
