// The clock types end to end, through the plain-function interface
// (testing/relevance/expression_table.h): times of day, times of day with a zone and time
// ranges, each row in one piece, cut at every position and one byte at a time; and random
// clock arithmetic against Python's datetime. Ranges are written in the local zone: this
// program runs in universal time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::calendar {

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// The lambda runs while the program's static objects are initialized, ahead of the initializers
// further down this file, so the zone is set before a test evaluates anything. The bool only
// carries that side effect. Without it the range rows would be written at the offset of the
// machine's zone, and texts such as the "+0000" of tr-1 would depend on where the test runs.
const bool inUniversalTime = [] {
  // The final 1 replaces a TZ inherited from the environment. "UTC0" is a POSIX zone text, a name
  // with a zero offset, so it needs no zone database.
  setenv("TZ", "UTC0", 1);
  // Makes the C library read TZ again; a changed environment alone need not alter a zone it has
  // already loaded.
  tzset();
  return true;
}();

// Times of 1 January 2020 (t 0 is midnight universal time), as relevance text.
#define T(hhmmss) "universal time \"1 Jan 2020 " hhmmss "\""

// A time of day lives on a circle of 24 hours. Sums wrap, and a difference is the distance forward
// from the right operand to the left: 01:00 - 23:00 is 3600 - 82800 = -79200 seconds, plus 86400
// gives 02:00:00 (tod-11), and the reverse gives 22:00:00 (tod-12). Fractions of a second are kept
// but not written, so midnight - microsecond shows 23:59:59 and still compares greater than noon.
// Reading allows one or two hour digits and blanks around the parts, but wants two digits for
// minutes and seconds.
const Row kTimeOfDayRows[] = {
    {"tod-1", "midnight", "time of day: 00:00:00"},
    {"tod-2", "noon as string", "string: 12:00:00"},
    {"tod-3", "(noon - midnight; midnight - noon)", "plural time interval: 12:00:00 | 12:00:00"},
    {"tod-4", "time_of_day \"23:59:59\" + second", "time of day: 00:00:00"},
    {"tod-5", "midnight - second", "time of day: 23:59:59"},
    {"tod-7", "second_of_minute of (midnight - microsecond)", "integer: 59"},
    {"tod-8", "midnight - microsecond", "time of day: 23:59:59"},
    {"tod-9", "(midnight + 25 * hour; midnight - 25 * hour)",
     "plural time of day: 01:00:00 | 23:00:00"},
    {"tod-10", "25 * hour + midnight", "time of day: 01:00:00"},
    {"tod-11", "(\"01:00\" as time_of_day) - (\"23:00\" as time_of_day)",
     "time interval: 02:00:00"},
    {"tod-12", "(\"23:00\" as time_of_day) - (\"01:00\" as time_of_day)",
     "time interval: 22:00:00"},
    {"tod-13", "noon - noon", "time interval: 00:00:00"},
    {"tod-14", "(\"7:05\"; \"07:05:09\"; \" \t7 : 05 \") as time_of_day",
     "plural time of day: 07:05:00 | 07:05:09 | 07:05:00"},
    {"tod-15",
     "(\"7:5\"; \"007:05\"; \"24:00\"; \"12:60\"; \"10:00:60\"; \"10:00:00.5\"; \"10:00 pm\"; "
     "\"10:00 +0100\"; \"\"; \"10\"; \"10:00:00:00\"; \"10:00%00\"; \"-1:00\") as time_of_day",
     "plural time of day:"},
    {"tod-16", "time_of_day \"24:00\"", kNone},
    {"tod-17", "times_of_day \"23:59\"", "plural time of day: 23:59:00"},
    {"tod-18", "hour_of_day of time_of_day \"23:30\"", "integer: 23"},
    {"tod-19",
     "(two digit hour of it, two digit minute of it, two digit second of it) of "
     "time_of_day \"5:07:09\"",
     "( string, string, string ): 05, 07, 09"},
    {"tod-20",
     "(hour_of_day of it, minute_of_hour of it, second_of_minute of it) of "
     "time_of_day \"5:07:09\"",
     "( integer, integer, integer ): 5, 7, 9"},
    {"tod-21", "minimum of (time_of_day \"10:00\"; time_of_day \"09:00\"; time_of_day \"11:00\")",
     "time of day: 09:00:00"},
    {"tod-22", "unique values of (noon; noon; midnight)",
     "plural time of day with multiplicity: 00:00:00 | 12:00:00"},
    {"tod-23", "multiplicities of unique values of (noon; noon; midnight)",
     "plural integer: 1 | 2"},
    {"tod-24", "time_of_day \"10:00\" + greatest time interval", kNone},
    {"tod-25", "time_of_day \"10:00\" - least time interval", kNone},
    {"tod-26", "time_of_day \"10:00\" + (greatest time interval - 10 * hour)",
     "time of day: 04:00:54"},
    {"tod-27", "extrema of (noon; midnight)", "( time of day, time of day ): 00:00:00, 12:00:00"},
    {"tod-28", "midnight < noon", "boolean: True"},
    {"tod-29", "midnight - microsecond > noon", "boolean: True"},
    {"tod-30", "noon = time_of_day \"12:00:00\"", "boolean: True"},
    {"tod-31", "hours_of_day of (midnight; noon)", "plural integer: 0 | 12"},
    {"tod-32", "(midnight + 1000 * day) = midnight", "boolean: True"},
    {"tod-33", "noon * 2", "error: The operator \"times\" is not defined."},
};
// Three kinds of failure are told apart in these tables. An operator without a definition for its
// operand types gives an "error:" text (tod-33); a defined one that has no answer for its values
// gives kNone (tod-16); a plural cast drops the texts it cannot read, which leaves a type name
// with nothing after it (tod-15). The overflow rows show that the sum is made in 64-bit
// microseconds before it wraps: 10:00 + greatest fails, while 10:00 + (greatest - 10 hours) is
// exactly the greatest count, 9223372036854 whole seconds, whose remainder by 86400 is 14454, or
// 04:00:54.
ORV_EXPRESSION_TABLE(TimeOfDayExpressions, kTimeOfDayRows);

// Random times of day moved by intervals of up to a few years either way, and forward
// distances between them, against Python's datetime.
TEST(TimesOfDayAgainstPython, WrappingSumsAndDistances) {
  ORV_REQUIRE_TOOL("python3");
  // The fixed seed gives the same 200 cases on each run, so a failing case can be repeated. The
  // standard fixes this generator's output, and taking remainders keeps the cases equal across
  // libraries, which the standard distributions do not promise.
  std::mt19937_64 rng(2206);
  struct Case {
    std::int64_t a, b, step;  // seconds of the day, seconds of the day, seconds
  };
  std::vector<Case> cases;
  std::string input;
  for (int k = 0; k < 200; ++k) {
    // The draw for step is 0 to 200000000, shifted to -100000000 to 100000000 seconds, a little
    // over three years either way. It is cast to a signed type before the subtraction; in the
    // generator's unsigned type a negative step would wrap to a huge number. Braces fix the order
    // of the draws from left to right.
    Case c{std::int64_t(rng() % 86400), std::int64_t(rng() % 86400),
           std::int64_t(rng() % 200000001) - 100000000};
    cases.push_back(c);
    // One line per case, in the order of the vector. The script answers line by line, so position
    // alone pairs an answer with its case.
    input += std::to_string(c.a) + " " + std::to_string(c.b) + " " + std::to_string(c.step) + "\n";
  }
  TempFolder folder;
  WriteFile(folder.File("cases"), input);
  // Python works on full dates and drops the date when it writes, which gives the wrap. Its % on a
  // negative timedelta yields a result from zero up to one day, the forward distance wanted here.
  // For a = 3600, b = 82800 and step = -7200 it prints "23:00:00 | 7200": two hours back from
  // 01:00 is 23:00, and from 23:00 forward to 01:00 is 7200 seconds.
  WriteFile(folder.File("clock.py"),
            "import datetime, sys\n"
            "day = datetime.datetime(2000, 1, 1)\n"
            "for line in open(sys.argv[1]):\n"
            "    a, b, step = map(int, line.split())\n"
            "    t = day + datetime.timedelta(seconds=a)\n"
            "    u = day + datetime.timedelta(seconds=b)\n"
            "    moved = (t + datetime.timedelta(seconds=step)).strftime('%H:%M:%S')\n"
            "    print(moved, '|', int(((t - u) % datetime.timedelta(days=1)).total_seconds()))\n");
  std::istringstream expected(CommandOutput("python3 " + ShellQuote(folder.File("clock.py")) + " " +
                                            ShellQuote(folder.File("cases"))));
  // Writes a second of the day as a time_of_day literal, digit by digit because minutes and
  // seconds must have two digits. For 18429 the hour is 5, 18429 / 600 % 6 is 0, 18429 / 60 % 10
  // is 7, and the seconds give 0 and 9, so the text is "5:07:09". The hour stays unpadded, so
  // one-digit hours are read as well.
  auto clock = [](std::int64_t s) {
    return "time_of_day \"" + std::to_string(s / 3600) + ":" + std::to_string(s / 600 % 6) +
           std::to_string(s / 60 % 10) + ":" + std::to_string(s % 60 / 10) +
           std::to_string(s % 10) + "\"";
  };
  for (const auto& c : cases) {
    std::string line;
    // An assertion, not an expectation: if the script failed or stopped early, there is nothing
    // left to compare and the remaining cases would only repeat the failure.
    ASSERT_TRUE(std::getline(expected, line));
    // A negative step is written as a plus and a negative factor, as in "+ -7200 * second", so the
    // rows with negative steps go through addition too.
    const std::string moved =
        Evaluate("(" + clock(c.a) + " + " + std::to_string(c.step) + " * second) as string", {});
    // Dividing the interval by a second turns it into a plain integer, the form in which Python
    // prints the distance.
    const std::string distance = Evaluate("(" + clock(c.a) + " - " + clock(c.b) + ") / second", {});
    // Evaluate puts the type before the value. "string: " has 8 characters and "integer: " has 9,
    // so the two cuts leave the bare values, which are joined with the separator the script
    // prints.
    EXPECT_EQ(moved.substr(8) + " | " + distance.substr(9), line)
        << c.a << " " << c.b << " " << c.step;
  }
}

// The & operator has two meanings here. With a plain time it attaches the zone and leaves the
// reading alone (ztod-7); with an already zoned time it converts, so 10:00 +0200 becomes 08:00
// +0000 (ztod-9). Equality and differences go by the universal reading, while sums keep the zone.
// The order reads the left value in the right one's zone, so two values can each be less than the
// other (ztod-13): 23:00 +0000 is 22:00 at -0100, below 23:30, and 23:30 -0100 is 00:30 at +0000,
// below 23:00.
const Row kZonedTimeOfDayRows[] = {
    {"ztod-1", "(\"10:00 +0100\" as zoned time_of_day) = (\"09:00 +0000\" as zoned time_of_day)",
     "boolean: True"},
    {"ztod-2", "(time of it, zone of it, hour_of_day of it) of zoned time_of_day \"10:00 +0100\"",
     "( time of day, time zone, integer ): 10:00:00, +0100, 10"},
    {"ztod-3", "(\"10:00 +0100\"; \"10:00\") as universal zoned time_of_day",
     "plural time of day with time zone: 09:00:00 +0000 | 10:00:00 +0000"},
    {"ztod-4", "zoned time_of_day \"10:00\"", kNone},
    {"ztod-5",
     "(\"10:00 EST\"; \"10:00 est\"; \"10:00 +0130\"; \"10:00 -0000\"; \"1:02:03 pdt\") "
     "as zoned time_of_day",
     "plural time of day with time zone: 10:00:00 -0500 | 10:00:00 -0500 | 10:00:00 +0130 | "
     "10:00:00 +0000 | 01:02:03 -0700"},
    {"ztod-6",
     "(\"10:00 z\"; \"10:00 utc\"; \"10:00 +01\"; \"10:00 +01600\"; \"25:00 +0000\"; "
     "\"10:00+0100x\"; \"\") as zoned time_of_day",
     "plural time of day with time zone:"},
    // Four digits hhmm, neither pair limited to a clock's range.
    {"ztod-6a", "(\"10:00 +0160\"; \"10:00 -0099\") as zoned time_of_day",
     "plural time of day with time zone: 10:00:00 +0200 | 10:00:00 -0139"},
    {"ztod-7", "time_of_day \"10:00\" & time zone \"+0200\"",
     "time of day with time zone: 10:00:00 +0200"},
    {"ztod-8", "time zone \"+0200\" & time_of_day \"10:00\"",
     "time of day with time zone: 10:00:00 +0200"},
    {"ztod-9", "zoned time_of_day \"10:00 +0200\" & universal time zone",
     "time of day with time zone: 08:00:00 +0000"},
    {"ztod-10", "universal time zone & zoned time_of_day \"01:00 +0200\"",
     "time of day with time zone: 23:00:00 +0000"},
    {"ztod-11",
     "(time_of_day \"23:30\" & universal time zone) = "
     "(time_of_day \"00:30\" & time zone \"+0100\")",
     "boolean: True"},
    {"ztod-12",
     "(time_of_day \"23:00\" & universal time zone) < "
     "(time_of_day \"00:30\" & time zone \"+0100\")",
     "boolean: True"},
    {"ztod-13",
     "(zoned time_of_day \"23:00 +0000\" < zoned time_of_day \"23:30 -0100\", "
     "zoned time_of_day \"23:30 -0100\" < zoned time_of_day \"23:00 +0000\")",
     "( boolean, boolean ): True, True"},
    {"ztod-14", "zoned time_of_day \"23:00 +0000\" + 2 * hour",
     "time of day with time zone: 01:00:00 +0000"},
    {"ztod-15", "2 * hour + zoned time_of_day \"23:00 +0000\"",
     "time of day with time zone: 01:00:00 +0000"},
    {"ztod-16", "zoned time_of_day \"01:00 +0300\" - 2 * hour",
     "time of day with time zone: 23:00:00 +0300"},
    {"ztod-17", "zoned time_of_day \"01:00 +0000\" - zoned time_of_day \"23:00 +0000\"",
     "time interval: 02:00:00"},
    {"ztod-18", "zoned time_of_day \"00:30 +0100\" - zoned time_of_day \"23:00 +0000\"",
     "time interval: 00:30:00"},
    {"ztod-19", "zoned time_of_day \"10:00 +0100\" - zoned time_of_day \"09:00 +0000\"",
     "time interval: 00:00:00"},
    {"ztod-20", "time (universal time zone) of universal time \"2 Jan 1970 00:00:30\"",
     "time of day with time zone: 00:00:30 +0000"},
    {"ztod-21", "time (time zone \"+0100\") of universal time \"2 Jan 1970 00:00:30\"",
     "time of day with time zone: 01:00:30 +0100"},
    {"ztod-22", "time (time zone \"-0500\") of universal time \"1 Jan 1970 03:00:00\"",
     "time of day with time zone: 22:00:00 -0500"},
    {"ztod-23",
     "unique values of (zoned time_of_day \"10:00 +0100\"; zoned time_of_day \"09:00 "
     "+0000\"; zoned time_of_day \"12:00 +0000\")",
     "plural time of day with time zone with multiplicity: 10:00:00 +0100 | 12:00:00 +0000"},
    {"ztod-24",
     "multiplicities of unique values of (zoned time_of_day \"10:00 +0100\"; zoned "
     "time_of_day \"09:00 +0000\"; zoned time_of_day \"12:00 +0000\")",
     "plural integer: 2 | 1"},
    {"ztod-25",
     "(two digit hour of it, two digit minute of it, two digit second of it, "
     "minute_of_hour of it, second_of_minute of it) of zoned time_of_day \"5:07:09 -0500\"",
     "( string, string, string, integer, integer ): 05, 07, 09, 7, 9"},
    {"ztod-26", "zoned times_of_day \"23:30 -0500\" as string", "plural string: 23:30:00 -0500"},
    {"ztod-27", "zoned time_of_day \"10:00 +0100\" <= zoned time_of_day \"09:00 +0000\"",
     "boolean: True"},
    {"ztod-28", "(time_of_day \"10:00\" & (time zone \"+0100\" - 98 * hour)) as string",
     "string: 10:00:00 +9900"},
    // From 100 hours on the text keeps the sign and the first four hour digits.
    {"ztod-29", "(time_of_day \"10:00\" & (time zone \"+0100\" - 99 * hour)) as string",
     "string: 10:00:00 +1000"},
    {"ztod-29b", "(time_of_day \"10:00\" & (universal time zone + 100000000 * hour)) as string",
     "string: 10:00:00 -1000"},
    {"ztod-29c", "exists zoned time_of_day \"10:10-9976\"", "boolean: True"},
    {"ztod-29d",
     "(\"10:10-9976\"; \"10:10+9976\"; \"10:10-9959\"; \"10:10 +9960\"; \"10:10 -9999\") as zoned "
     "time_of_day as string",
     "plural string: 10:10:00 -1001 | 10:10:00 +1001 | 10:10:00 -9959 | 10:10:00 +1000 | "
     "10:10:00 -1003"},
    {"ztod-29e", "zoned time_of_day \"10:10-9976\"", "time of day with time zone: 10:10:00 -1001"},
    {"ztod-29f", "(time_of_day \"10:00\" & (universal time zone - 596524 * hour)) as string",
     "string: 10:00:00 +5965"},
    {"ztod-30", "zoned time_of_day \"10:00 +0100\" + greatest time interval", kNone},
    {"ztod-31", "minimum of (zoned time_of_day \"10:00 +0100\"; zoned time_of_day \"11:00 +0100\")",
     "error: The operator \"minimum\" is not defined."},
};
// Equal values with different texts fold into one unique value, shown here with the text of the
// first: 10:00 +0100 and 09:00 +0000 count 2 under "10:00:00 +0100" (ztod-23, ztod-24).
// Subtracting hours from a zone moves it east, so +0100 less 98 hours is +9900. Minutes above 59
// carry into the hours: -9976 is 99 hours and 76 minutes, or 100 hours 16 minutes, whose digits
// 10016 are cut to -1001, while -9959 still fits.
ORV_EXPRESSION_TABLE(ZonedTimeOfDayExpressions, kZonedTimeOfDayRows);

// Random zoned times converted into other zones and compared across zones, against
// Python's datetime (zones of whole quarter hours from -12:00 to +14:00).
TEST(ZonedTimesAgainstPython, ConversionsDistancesAndOrder) {
  ORV_REQUIRE_TOOL("python3");
  // Seeded apart from the test above and fixed for the same reason: the cases repeat from run to
  // run.
  std::mt19937 rng(2207);
  struct Case {
    int a, zoneA, b, zoneB;  // minutes of the day and zone offsets in minutes east
  };
  std::vector<Case> cases;
  std::string input;
  for (int k = 0; k < 200; ++k) {
    // Zones are drawn as quarter hours: 0 to 104, times 15, less 720, gives -720 to 840 minutes,
    // which is -12:00 to +14:00. The cast to int comes before the subtraction so that western
    // zones come out negative.
    Case c{int(rng() % 1440), int(rng() % 105) * 15 - 720, int(rng() % 1440),
           int(rng() % 105) * 15 - 720};
    cases.push_back(c);
    input += std::to_string(c.a) + " " + std::to_string(c.zoneA) + " " + std::to_string(c.b) + " " +
             std::to_string(c.zoneB) + "\n";
  }
  TempFolder folder;
  WriteFile(folder.File("cases"), input);
  // Both times are put on one date, and the day that a conversion may cross is removed afterwards
  // by the remainder or by counting from midnight. For 23:00 +0000 against 23:30 -0100 the script
  // prints "22:00:00 -0100 | 1350 | True False": x reads 22:00 in y's zone, it lies 90 minutes
  // before y and so 1440 - 90 = 1350 minutes after it on the circle, and 79200 seconds is less
  // than 84600.
  WriteFile(folder.File("zones.py"),
            "import datetime, sys\n"
            "def at(minutes, zone):\n"
            "    tz = datetime.timezone(datetime.timedelta(minutes=zone))\n"
            "    return datetime.datetime(2000, 1, 10, minutes // 60, minutes % 60, tzinfo=tz)\n"
            "for line in open(sys.argv[1]):\n"
            "    a, za, b, zb = map(int, line.split())\n"
            "    x, y = at(a, za), at(b, zb)\n"
            "    converted = x.astimezone(y.tzinfo).strftime('%H:%M:%S %z')\n"
            "    day = datetime.timedelta(days=1)\n"
            "    distance = int(((x - y) % day).total_seconds() // 60)\n"
            "    # the clock-face order read in y's zone: x's reading there against y's\n"
            "    reading = (x.astimezone(y.tzinfo) - x.astimezone(y.tzinfo).replace(hour=0, "
            "minute=0)).seconds\n"
            "    mine = b * 60\n"
            "    print(converted, '|', distance, '|', reading < mine, reading == mine)\n");
  std::istringstream expected(CommandOutput("python3 " + ShellQuote(folder.File("zones.py")) + " " +
                                            ShellQuote(folder.File("cases"))));
  // Pads to two digits, which the minutes and both halves of the zone need in order to be read.
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  auto zoned = [&](int minutes, int zone) {
    // Despite its name this is the size of the offset, without its direction; the sign is written
    // separately below. Dividing the negative number itself would put a minus into both halves.
    // For -330 the parts are 5 and 30, and the text is "-0530".
    const int east = zone < 0 ? -zone : zone;
    return "zoned time_of_day \"" + std::to_string(minutes / 60) + ":" + two(minutes % 60) + " " +
           (zone < 0 ? "-" : "+") + two(east / 60) + two(east % 60) + "\"";
  };
  for (const auto& c : cases) {
    std::string line;
    // Stops at the first missing line, since the later cases would have no answer from Python
    // either.
    ASSERT_TRUE(std::getline(expected, line));
    const std::string x = zoned(c.a, c.zoneA);
    const std::string y = zoned(c.b, c.zoneB);
    // Converts x into the zone taken out of y, so this covers the "zone of" property together with
    // the conversion. The cut removes "string: ".
    const std::string converted =
        Evaluate("(" + x + " & zone of " + y + ") as string", {}).substr(8);
    // Cases are whole minutes and zones whole quarter hours, so dividing by a minute loses nothing
    // and gives the integer that Python prints.
    const std::string distance = Evaluate("(" + x + " - " + y + ") / minute", {}).substr(9);
    // Both relations are asked in one tuple, and so answered by a single evaluation.
    const std::string order = Evaluate("(" + x + " < " + y + ", " + x + " = " + y + ")", {});
    const std::string prefix = "( boolean, boolean ): ";
    // The prefix is checked before it is cut off. An error text or another type would otherwise be
    // sliced at an arbitrary place, and the replacement below relies on finding a comma.
    ASSERT_EQ(order.compare(0, prefix.size(), prefix), 0) << order;
    std::string relations = order.substr(prefix.size());
    // The tuple separates its items with ", " and Python's print with a blank, so "True, False"
    // becomes "True False". The words for the truth values are the same on both sides.
    relations.replace(relations.find(", "), 2, " ");
    EXPECT_EQ(converted + " | " + distance + " | " + relations, line) << x << " against " << y;
  }
}

// A range holds its two ends in order, whichever way they are given, and includes both. Joined to
// an interval, the operand order matters: 10:00 & 2 hours runs from 10:00 to 12:00, but 2 hours &
// 10:00 runs from 08:00 to 10:00, and a negative interval turns the direction round. Between
// ranges, & and + give the span that covers both, gap included: 01:00-02:00 with 05:00-06:00 is 5
// hours long. The * operator gives the overlap: touching ranges share a range of zero length
// (tr-11), separate ones have none (tr-12).
const Row kTimeRangeRows[] = {
    {"tr-1", "(" T("10:00:00") " & " T("10:00:00") ")",
     "time range: Wed, 01 Jan 2020 10:00:00 +0000 to Wed, 01 Jan 2020 10:00:00 +0000"},
    {"tr-2",
     "(length of it, start of it = end of it, it contains " T("10:00:00") ") of (" T(
         "10:00:00") " & " T("10:00:00") ")",
     "( time interval, boolean, boolean ): 00:00:00, True, True"},
    {"tr-3", "(" T("12:00:00") " & " T("10:00:00") ") = (" T("10:00:00") " & " T("12:00:00") ")",
     "boolean: True"},
    {"tr-4", "end of (" T("10:00:00") " & (-2 * hour)) as universal string",
     "string: Wed, 01 Jan 2020 10:00:00 +0000"},
    {"tr-5", "start of (" T("10:00:00") " & (-2 * hour)) as universal string",
     "string: Wed, 01 Jan 2020 08:00:00 +0000"},
    {"tr-6", "(" T("10:00:00") " & (2 * hour)) as string",
     "string: Wed, 01 Jan 2020 10:00:00 +0000 to Wed, 01 Jan 2020 12:00:00 +0000"},
    {"tr-7", "(2 * hour & " T("10:00:00") ") as string",
     "string: Wed, 01 Jan 2020 08:00:00 +0000 to Wed, 01 Jan 2020 10:00:00 +0000"},
    {"tr-8", "(-2 * hour & " T("10:00:00") ") as string",
     "string: Wed, 01 Jan 2020 10:00:00 +0000 to Wed, 01 Jan 2020 12:00:00 +0000"},
    {"tr-9",
     "((" T("01:00:00") " & " T("02:00:00") ") & (" T("05:00:00") " & " T("06:00:00") ")) = ((" T(
         "01:00:00") " & " T("02:00:00") ") + (" T("05:00:00") " & " T("06:00:00") "))",
     "boolean: True"},
    {"tr-10",
     "length of ((" T("01:00:00") " & " T("02:00:00") ") + (" T("05:00:00") " & " T(
         "06:00:00") "))",
     "time interval: 05:00:00"},
    {"tr-11",
     "((" T("01:00:00") " & " T("02:00:00") ") * (" T("02:00:00") " & " T(
         "06:00:00") ")) as string",
     "string: Wed, 01 Jan 2020 02:00:00 +0000 to Wed, 01 Jan 2020 02:00:00 +0000"},
    {"tr-12", "(" T("01:00:00") " & " T("02:00:00") ") * (" T("05:00:00") " & " T("06:00:00") ")",
     kNone},
    {"tr-13",
     "(" T("01:00:00") " & " T("09:00:00") ") * (" T("05:00:00") " & " T("06:00:00") ") = (" T(
         "05:00:00") " & " T("06:00:00") ")",
     "boolean: True"},
    {"tr-14",
     "((" T("01:00:00") " & " T("05:00:00") ") * (" T("03:00:00") " & " T(
         "09:00:00") ")) as string",
     "string: Wed, 01 Jan 2020 03:00:00 +0000 to Wed, 01 Jan 2020 05:00:00 +0000"},
    {"tr-15",
     "(it contains " T("01:00:00") ", it contains " T(
         "05:00:00") ", it contains it, it contains "
                     "(" T("00:00:00") " & " T("05:00:"
                                               "00") ")) of (" T("01:00:00") " & " T("05:00:"
                                                                                     "00") ")",
     "( boolean, boolean, boolean, boolean ): True, True, True, False"},
    {"tr-16", "(" T("01:00:00") " & " T("05:00:00") ") contains (" T("05:00:00") " + microsecond)",
     "boolean: False"},
    {"tr-17",
     "length of range before (" T("01:00:00") ") of (" T("01:00:00") " & " T("05:00:00") ")",
     "time interval: 00:00:00"},
    {"tr-18",
     "start of range after (" T("05:00:00") ") of (" T("01:00:00") " & " T("05:00:00") ") = " T(
         "05:00:00"),
     "boolean: True"},
    {"tr-19",
     "range before (" T("01:00:00") " - microsecond) of (" T("01:00:00") " & " T("05:00:00") ")",
     kNone},
    {"tr-20",
     "range after (" T("05:00:00") " + microsecond) of (" T("01:00:00") " & " T("05:00:00") ")",
     kNone},
    {"tr-21",
     "(length of range before (" T("02:00:00") ") of it, length of range after (" T(
         "02:00:00") ") of it) of (" T("01:00:00") " & " T("05:00:00") ")",
     "( time interval, time interval ): 01:00:00, 03:00:00"},
    {"tr-22",
     "(initial part (0 * hour) of it = (" T("01:00:00") " & " T(
         "01:00:00") "), initial part (9 * hour) of it = it, length of initial part (hour) of it) "
                     "of (" T("01:00:00") " & " T("05:00:00") ")",
     "( boolean, boolean, time interval ): True, True, 01:00:00"},
    {"tr-23", "initial part (-1 * second) of (" T("01:00:00") " & " T("05:00:00") ")", kNone},
    {"tr-24",
     "(final part (0 * hour) of it = (" T("05:00:00") " & " T(
         "05:00:00") "), final part (9 * hour) of it = it, start of final part "
                     "(hour) of it = " T("04:00:00") ") of (" T("01:00:00") " &"
                                                                            " " T("05:00:00") ")",
     "( boolean, boolean, boolean ): True, True, True"},
    {"tr-25", "final part (-1 * second) of (" T("01:00:00") " & " T("05:00:00") ")", kNone},
    {"tr-26",
     "(lengths of unique values of ((" T("02:00:00") " & " T("05:00:00") "); (" T(
         "01:00:00") " & " T("09:00:00") "); (" T("02:00:00") " & " T("03:00:00") "); (" T("02:00:"
                                                                                           "00") " "
                                                                                                 "&"
                                                                                                 " " T(
                                                                                                     "05:00:00") ")))",
     "plural time interval: 08:00:00 | 01:00:00 | 03:00:00"},
    {"tr-27",
     "multiplicities of unique values of ((" T("02:00:00") " & " T("05:00:00") "); (" T("01:00:00") " & " T(
         "09:00:00") "); (" T("02:00:00") " & " T("03:00:00") "); (" T("02:00:00") " & " T("05:00:"
                                                                                           "00") ")"
                                                                                                 ")",
     "plural integer: 1 | 1 | 2"},
    {"tr-28",
     "((" T("01:00:00") " & " T("02:00:00") ") & " T("05:00:00") ") = (" T("05:00:00") " & (" T(
         "01:00:00") " & " T("02:00:00") "))",
     "boolean: True"},
    {"tr-29", "length of ((" T("01:00:00") " & " T("02:00:00") ") & " T("00:30:00") ")",
     "time interval: 01:30:00"},
    {"tr-30", "" T("01:00:00") " & greatest time interval", kNone},
    {"tr-32", "item 1 of ((" T("01:00:00") " & " T("02:00:00") ") * 5)", "integer: 5"},
    {"tr-33", "length of item 0 of (true * (" T("01:00:00") " & " T("02:00:00") "))",
     "time interval: 01:00:00"},
    {"tr-31", "(" T("01:00:00") " & " T("02:00:00") ") < (" T("01:00:00") " & " T("03:00:00") ")",
     "error: The operator \"less than\" is not defined."},
};
// An initial or final part longer than the range is cut to the whole range; a negative length has
// no answer. Unique values are listed by start, then by end, although "less than" is not defined
// for ranges: 01:00-09:00, 02:00-03:00, 02:00-05:00 give the lengths 8, 1 and 3 hours in tr-26.
// With an operand that is not a range, * builds a tuple, and the range is item 0 even when it is
// written second (tr-33).
ORV_EXPRESSION_TABLE(TimeRangeExpressions, kTimeRangeRows);

}  // namespace

}  // namespace orv::calendar
