// Dates and their parts end to end, through the plain-function interface
// (testing/relevance/expression_table.h): each row in one piece, cut at every position and
// one byte at a time. Text the date grammar rejects fails as a parse does, not as a missing
// value. Random dates stepped by hours and months, subtracted, named by weekday and joined
// to zoned times, against Python's datetime.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

namespace orv::calendar {

using namespace orv::evaluation;

namespace {

using namespace expression_table;  // Evaluate, Row, kNone

// A row holds a label, an expression and the expected answer, where kNone stands for a value that
// does not exist and kParse for text the grammar refuses. Steps by intervals are floored to whole
// days: march 1 of 2020 plus 36 hours moves one day, while minus one hour already gives 29
// February and minus 25 hours gives 28 February. Steps by months keep the day of the month, so
// january 31 of 2020 plus two months is 31 March, and january 31 of 2021 plus one month has no
// value instead of being clamped to the 28th.
const Row kDateRows[] = {
    {"d-1", "(february 29 of 2000; february 29 of 0; january 1 of 999999; december 31 of 9999)",
     "plural date: Tue, 29 Feb 2000 | Tue, 29 Feb 0000 | Fri, 01 Jan 999999 | Fri, 31 Dec 9999"},
    {"d-2", "february 29 of 1900", kNone},
    {"d-3", "february 29 of 2023", kNone},
    {"d-4", "april 31 of 2024", kNone},
    {"d-5", "january 0 of 2024", kNone},
    {"d-6", "january 32 of 2024", kNone},
    {"d-7", "january 1 of 1000000", kNone},
    {"d-8", "january 1 of (0 - 1)", kNone},
    {"d-9", "(january 15 of 2020; january 1 of 0; january 1 of 5) as string",
     "plural string: Wed, 15 Jan 2020 | Sat, 01 Jan 0000 | Sat, 01 Jan 0005"},
    {"d-10", "(\"Wed, 15 Jan 2020\"; \"15 jan 2020\"; \"15JAN2020\"; \"wed,15jan2020\") as date",
     "plural date: Wed, 15 Jan 2020 | Wed, 15 Jan 2020 | Wed, 15 Jan 2020 | Wed, 15 Jan 2020"},
    {"d-11", "\"15 Jan 20\" as date", "date: Thu, 15 Jan 1920"},
    {"d-12", "date \"Sat, 01 Jan 0000\" = january 1 of 0", "boolean: True"},
    {"d-13", "dates \"Fri, 31 Dec 9999\"", "plural date: Fri, 31 Dec 9999"},
    {"d-14", "\"Thu, 15 Jan 2020\" as date", "error: WrongDayOfWeek"},
    {"d-15", "\"31 Feb 2020\" as date", "error: NoSuchDate"},
    {"d-16", "\"January 15, 2020\" as date", kParse},
    {"d-17", "\"2020-01-15\" as date", kParse},
    {"d-18", "\"Wed 15 Jan 2020\" as date", kParse},
    {"d-19", "\"15 Jan 2020 10:00\" as date", kParse},
    {"d-20", "(day_of_week of january 1 of 1970; day_of_week of january 1 of 0) as string",
     "plural string: Thursday | Saturday"},
    {"d-21", "(day_of_week of january 1 of 1970 - sunday) / day", "integer: 4"},
    {"d-22", "(first monday of june of 2020; first sunday of june of 2020)",
     "plural date: Mon, 01 Jun 2020 | Sun, 07 Jun 2020"},
    {"d-23", "first (saturday) of february of 2024", "date: Sat, 03 Feb 2024"},
    {"d-24", "first (thursday) of february of 2024", "date: Thu, 01 Feb 2024"},
    {"d-25", "january 31 of 2021 + month", kNone},
    {"d-26", "january 31 of 2020 + 2 * month", "date: Tue, 31 Mar 2020"},
    {"d-27", "february 29 of 2024 + 12 * month", kNone},
    {"d-28", "february 29 of 2024 + 48 * month", "date: Tue, 29 Feb 2028"},
    {"d-29", "march 31 of 2021 - month", kNone},
    {"d-30", "december 15 of 2020 + month", "date: Fri, 15 Jan 2021"},
    {"d-31", "month + december 15 of 2020", "date: Fri, 15 Jan 2021"},
    {"d-32", "january 15 of 0 - month", kNone},
    {"d-33", "january 15 of 2020 - (-9223372036854775807 * month - month)", kNone},
    {"d-34",
     "(march 1 of 2020 + 23 * hour; march 1 of 2020 + 24 * hour; "
     "march 1 of 2020 + 36 * hour)",
     "plural date: Sun, 01 Mar 2020 | Mon, 02 Mar 2020 | Mon, 02 Mar 2020"},
    {"d-35", "(march 1 of 2020 - hour; march 1 of 2020 - 24 * hour; march 1 of 2020 - 25 * hour)",
     "plural date: Sat, 29 Feb 2020 | Sat, 29 Feb 2020 | Fri, 28 Feb 2020"},
    {"d-36", "day + march 1 of 2020", "date: Mon, 02 Mar 2020"},
    {"d-37", "january 1 of 0 - microsecond", kNone},
    {"d-38", "december 31 of 999999 + day", kNone},
    {"d-39", "march 1 of 2020 - least time interval", kNone},
    {"d-40", "(march 1 of 2020 - february 28 of 2020; february 28 of 2020 - march 1 of 2020)",
     "plural time interval: 2 days | -2 days"},
    {"d-41", "(march 1 of 2020 - february 28 of 2020) = 172800000000 * microsecond",
     "boolean: True"},
    {"d-42", "june 5 of 2021 - june 5 of 2021", "time interval: 00:00:00"},
    {"d-43", "(january 1 of 292277 - january 1 of 0) / day", "integer: 106751983"},
    {"d-44", "january 1 of 292278 - january 1 of 0", kNone},
    {"d-45", "day_of_year of february 29 of 2024 & year 2024", "date: Thu, 29 Feb 2024"},
    {"d-46", "day_of_year of february 29 of 2024 & year 2023", kNone},
    {"d-47", "year 2023 & day_of_year of march 5 of 2020", "date: Sun, 05 Mar 2023"},
    {"d-48", "day_of_year of march 5 of 2020 & march of 2024", "date: Tue, 05 Mar 2024"},
    {"d-49", "day_of_year of march 5 of 2020 & april of 2024", kNone},
    {"d-50", "april of 2024 & day_of_year of april 30 of 2020", "date: Tue, 30 Apr 2024"},
    {"d-51", "day_of_month 31 & april of 2024", kNone},
    {"d-52", "day_of_month 30 & april of 2024", "date: Tue, 30 Apr 2024"},
    {"d-53", "february of 2023 & (29 as day_of_month)", kNone},
    {"d-54",
     "(january 2 of 2020 & (time_of_day \"10:00\" & time zone \"+0100\")) as universal "
     "string",
     "string: Thu, 02 Jan 2020 09:00:00 +0000"},
    {"d-55", "(zoned time_of_day \"23:30 -0500\" & december 31 of 1999) as universal string",
     "string: Sat, 01 Jan 2000 04:30:00 +0000"},
    {"d-56",
     "date (time zone \"+0100\") of (january 2 of 2020 & zoned time_of_day "
     "\"10:00 +0100\")",
     "date: Thu, 02 Jan 2020"},
    {"d-57", "date (time zone \"+0100\") of universal time \"1 Jan 2020 23:30:00\"",
     "date: Thu, 02 Jan 2020"},
    {"d-58", "date (time zone \"-0100\") of universal time \"1 Jan 2020 00:30:00\"",
     "date: Tue, 31 Dec 2019"},
    {"d-59", "january 11 of 294247 & zoned time_of_day \"00:00 +0000\"", kNone},
    {"d-60", "unique values of (january 2 of 2020; january 1 of 2020; january 2 of 2020)",
     "plural date with multiplicity: Wed, 01 Jan 2020 | Thu, 02 Jan 2020"},
    {"d-61",
     "multiplicities of unique values of (january 2 of 2020; january 1 of 2020; "
     "january 2 of 2020)",
     "plural integer: 1 | 2"},
    {"d-62", "extrema of (january 2 of 2020; january 1 of 2020; january 2 of 2020)",
     "( date, date ): ( Wed, 01 Jan 2020 ), ( Thu, 02 Jan 2020 )"},
    {"d-63", "minimum of (january 1 of 2020; january 2 of 2020) whose (it > january 5 of 2020)",
     kNone},
    {"d-64",
     "(day_of_month of it, month of it, year of it, month_and_year of it, day_of_year of "
     "it) of february 29 of 2024",
     "( day of month, month, year, month and year, day of year ): 29, February, 2024, "
     "February 2024, February 29"},
    {"d-65", "december 31 of 2019 < january 1 of 2020", "boolean: True"},
    {"d-66", "january 2 of 2020 <= january 1 of 2020", "boolean: False"},
    {"d-67", "(days_of_week of (january 4 of 2020; january 5 of 2020)) as three letters",
     "plural string: Sat | Sun"},
    {"d-68", "(january 10 of 10000) as string", "string: Mon, 10 Jan 10000"},
    {"d-69", "day_of_month of january 10 of 2000 as integer", "integer: 10"},
    {"d-70",
     "unique values of days_of_week of (january 4 of 2020; january 6 of 2020; "
     "january 11 of 2020) as string",
     "plural string: Monday | Saturday"},
    {"d-71", "(monday - saturday) / day", "integer: 2"},
};
// Several rows sit in pairs on either side of a limit, so change both together. A difference is
// held in 64-bit microseconds, which cover 106751991 whole days: d-43 with 106751983 days fits,
// and one year more in d-44 does not. In d-33 the month count is the lowest 64-bit value, whose
// negation cannot be represented.
ORV_EXPRESSION_TABLE(DateExpressions, kDateRows);

// The three kinds of day treat their ends differently. A day of the month does not wrap, so 31
// plus a day and 1 minus a day have no value. A day of the week wraps, and its differences count
// forward from the right operand: monday - sunday is 1 day, sunday - monday is 6. In dw-9 the
// largest interval is 106751991 whole days, which leaves 3 after division by 7, hence Thursday.
// Unsuitable text gives no value here, so dm-4 and dw-4 expect an empty plural and not an error.
const Row kDayRows[] = {
    {"dm-1", "(exists (day_of_month 0), exists (day_of_month 32))",
     "( boolean, boolean ): False, False"},
    {"dm-2", "(day_of_month 1; day_of_month 31)", "plural day of month: 1 | 31"},
    {"dm-3", "(\"07\"; \"+7\") as day_of_month", "plural day of month: 7 | 7"},
    {"dm-4", "(\"-7\"; \" 7\"; \"7 \"; \"7.0\"; \"\") as day_of_month", "plural day of month:"},
    {"dm-5", "(day_of_month \"7\" as two digits, day_of_month 31 as two digits)",
     "( string, string ): 07, 31"},
    {"dm-6", "(exists (day_of_month 31 + day), exists (day_of_month 1 - day))",
     "( boolean, boolean ): False, False"},
    {"dm-7", "day_of_month 30 + day", "day of month: 31"},
    {"dm-8",
     "(day_of_month 10 + 23 * hour; day_of_month 10 - microsecond; day_of_month 10 + 47 * "
     "hour; day_of_month 10 - 36 * hour; 25 * hour + day_of_month 10)",
     "plural day of month: 10 | 9 | 11 | 8 | 11"},
    {"dm-9",
     "(day_of_month 3 - day_of_month 5; day_of_month 5 - day_of_month 3; day_of_month 5 - "
     "day_of_month 5)",
     "plural time interval: -2 days | 2 days | 00:00:00"},
    {"dm-10", "unique values of (day_of_month 3; day_of_month 1; day_of_month 3)",
     "plural day of month with multiplicity: 1 | 3"},
    {"dm-11", "extrema of (day_of_month 9; day_of_month 10)",
     "( day of month, day of month ): 9, 10"},
    {"dm-12", "day_of_month 10 - least time interval", kNone},
    {"dw-1",
     "(saturday + day; monday + 7 * day; monday + 8 * day; sunday - hour; sunday + -1 * "
     "second; sunday + 23 * hour; sunday + 25 * hour; day + friday)",
     "plural day of week: Sunday | Monday | Tuesday | Saturday | Saturday | Sunday | Monday | "
     "Saturday"},
    {"dw-2", "(monday - sunday; sunday - monday; friday - friday)",
     "plural time interval: 1 day | 6 days | 00:00:00"},
    {"dw-3", "(\"WED\"; \"Wed\"; \"wednesday\"; \"Wednesday\") as day_of_week",
     "plural day of week: Wednesday | Wednesday | Wednesday | Wednesday"},
    {"dw-4",
     "(\"weds\"; \"wednesday \"; \" wed\"; \"\"; \"wednesdays\"; \"w%c3%a9d\") as "
     "day_of_week",
     "plural day of week:"},
    {"dw-5", "(tuesday as string, tuesday as three letters, day_of_week \"SAT\" = saturday)",
     "( string, string, boolean ): Tuesday, Tue, True"},
    {"dw-6", "unique values of (friday; sunday; friday)",
     "plural day of week with multiplicity: Sunday | Friday"},
    {"dw-7", "multiplicities of unique values of (friday; sunday; friday)",
     "plural integer: 1 | 2"},
    {"dw-8", "sunday - least time interval", kNone},
    {"dw-9", "monday + 9223372036854775807 * microsecond", "day of week: Thursday"},
    {"dy-1",
     "(exists february 29, exists february 30, exists april 31, exists january 0, exists january "
     "32)",
     "( boolean, boolean, boolean, boolean, boolean ): True, False, False, False, False"},
    {"dy-2",
     "(january; march; april; june; may; july; august; september; october; november; december; "
     "february) whose (exists (it & day_of_month 31))",
     "plural month: January | March | May | July | August | October | December"},
    {"dy-3", "day_of_month 5 & january", "day of year: January 5"},
    {"dy-4", "(day of it, month of it) of march 7", "( day of month, month ): 7, March"},
    {"dy-5", "(january 31 < february 1, december 1 > november 30, january 31 = january 31)",
     "( boolean, boolean, boolean ): True, True, True"},
    {"dy-6", "(december 31 + day; january 1 - day; january 31 + day; january 31 + 28 * day)",
     "plural day of year: January 1 | December 31 | February 1 | February 28"},
    {"dy-7",
     "(exists (january 31 + 29 * day), exists (february 28 + day), exists (march 1 - day), exists "
     "(april 1 - 32 * day), exists (march 1 + 365 * day))",
     "( boolean, boolean, boolean, boolean, boolean ): False, False, False, False, False"},
    {"dy-8",
     "(february 27 + day; february 29 + day; february 29 + 23 * hour; february 29 - "
     "day; february 29 - 29 * day; april 1 - 31 * day)",
     "plural day of year: February 28 | March 1 | February 29 | February 28 | January 31 | "
     "March 1"},
    {"dy-9",
     "(march 31 + 275 * day; march 31 + 276 * day; february 29 + 365 * day; february 29 "
     "- 365 * day)",
     "plural day of year: December 31 | January 1 | February 28 | March 1"},
    {"dy-10", "(june 15 - 12 * hour; june 15 - microsecond; june 15 + 12 * hour)",
     "plural day of year: June 14 | June 14 | June 15"},
    {"dy-11",
     "((january 5 - december 25) / day; (june 5 - june 1) / day; (june 5 - june 5) / day; (january "
     "1 - march 1) / day; (february 29 - march 1) / day; (february 28 - january 1) / day)",
     "plural integer: 11 | 4 | 0 | 306 | 365 | 58"},
    {"dy-12",
     "(exists (june 1 - june 5), exists (march 1 - january 31), exists (march 1 - february 29))",
     "( boolean, boolean, boolean ): False, False, False"},
    {"dy-13",
     "(january 29 + month; december 15 + month; december 15 + 13 * month; february 29 + "
     "12 * month; month + may 3)",
     "plural day of year: February 29 | January 15 | January 15 | February 29 | June 3"},
    {"dy-14",
     "(exists (january 30 + month), exists (march 31 - month), exists (january 31 - 2 * month))",
     "( boolean, boolean, boolean ): False, False, False"},
    {"dy-15", "unique values of (march 1; january 31; march 1)",
     "plural day of year with multiplicity: January 31 | March 1"},
    {"dy-16", "december 31 + 9223372036854775807 * microsecond", kNone},
    {"dy-17", "(february 29 & year 2024) as string", "string: Thu, 29 Feb 2024"},
    {"dy-18", "day_of_year of (december 31 of 2023) + day = january 1", "boolean: True"},
};
// A day of the year carries no year, so a step or difference has a value only if leap and common
// years agree on it. January 31 plus 28 days is February 28 in both, but 29 days would give
// February 29 or March 1, so dy-7 expects nothing. Starting from February 29 settles that the year
// is a leap year, which is why 365 days on is February 28. Differences count forward to the left
// operand: january 5 - december 25 is 11 days, while june 1 - june 5 would cross the end of
// February and has no value.
ORV_EXPRESSION_TABLE(DayExpressions, kDayRows);

// Dates of times in universal time, and calendar values in formats.
const Row kDatesOfTimesRows[] = {
    {"dt-1", "universal time \"1 Jan 1970 00:00:00\" as universal date", "date: Thu, 01 Jan 1970"},
    {"dt-2", "universal time \"1 Jan 2020 23:30:00\" as universal date", "date: Wed, 01 Jan 2020"},
    {"dt-3", "(universal time \"1 Jan 1970 00:00:00\" - microsecond) as universal date",
     "date: Wed, 31 Dec 1969"},
    {"dt-4", "(january 1 of 0 & zoned time_of_day \"00:00 +0000\") as universal date",
     "date: Sat, 01 Jan 0000"},
    {"dt-5", "((january 1 of 0 & zoned time_of_day \"00:00 +0000\") - second) as universal date",
     kNone},
    {"dt-5b", "(january 1 of 0 & zoned time_of_day \"00:00 +0100\") as universal date", kNone},
    {"dt-5c", "date (time zone \"+0100\") of (january 1 of 0 & zoned time_of_day \"00:00 +0100\")",
     "date: Sat, 01 Jan 0000"},
    {"dt-5d",
     "date (universal time zone) of (january 1 of 1970 & zoned time_of_day \"00:00 +0000\" "
     "- microsecond)",
     "date: Wed, 31 Dec 1969"},
    {"dt-5e",
     "((january 1 of 1970 & zoned time_of_day \"00:00 +0000\") + greatest time interval) "
     "as universal date",
     "date: Sun, 10 Jan 294247"},
    {"dt-5f",
     "date (universal time zone - 1000000 * hour) of universal time \"1 Jan 2020 00:00:00\"",
     kNone},
    {"dt-6", "(december 31 of 9999 & zoned time_of_day \"23:59:59 +0000\") as universal date",
     "date: Fri, 31 Dec 9999"},
    {"dt-7",
     "(format \"{0} {1} {2}\" + time_of_day \"7:05:09\" + saturday + "
     "january 15 of 2020) as string",
     "string: 07:05:09 Saturday Wed, 15 Jan 2020"},
    {"dt-8", "(format \"{0}\" + day_of_week of january 5 of 2020) as string", "string: Sunday"},
    {"dt-10", "(format \"{0}\" + (midnight - second)) as string", "string: 23:59:59"},
};
// The dt-5 rows probe the lower limit, year 0. Midnight at +0100 on january 1 of 0 is 23:00 of the
// previous day in universal time, so dt-5b has no universal date, yet dt-5c finds one by asking in
// the zone +0100. Times before 1970 must be floored: one microsecond before the epoch belongs to
// 31 December 1969.
ORV_EXPRESSION_TABLE(DatesOfTimesExpressions, kDatesOfTimesRows);

// The text after "string: ", or "none" for any other answer.
std::string Shown(const std::string& answer) {
  // compare clamps to the length of the answer, so one shorter than the prefix compares unequal
  // and never reaches substr. The word "none" has to stay the same as the one the Python script
  // prints for a month step without a date.
  const std::string prefix = "string: ";
  return answer.compare(0, prefix.size(), prefix) == 0 ? answer.substr(prefix.size()) : "none";
}

// Cases are drawn first, written to a file and worked out by one run of the script, which prints a
// line per case. The last loop then evaluates the same cases in the same order and compares whole
// lines, so both sides must keep the order of cases and of fields.
TEST(DatesAgainstPython, StepsDifferencesWeekdaysAndMoments) {
  ORV_REQUIRE_TOOL("python3");
  // The seed is fixed and the draws use the remainder operator, not a standard distribution whose
  // results may differ between libraries, so the same cases arise everywhere. Adding or moving a
  // draw changes all the later ones.
  std::mt19937 rng(2205);
  // Months and days count from 1. The fields hours and months are signed steps, minutes counts
  // from midnight, and zone is in minutes, positive to the east of universal time.
  struct Case {
    int year, month, day, hours, months, otherYear, otherMonth, otherDay, minutes, zone;
  };
  // February has its leap-year length here; the code that uses the table lowers 29 to 28 in common
  // years.
  const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years run from 10 to 9989, which leaves room for steps of 30 months or 2000 hours inside the
  // years 1 to 9999 that Python's datetime supports. The month must be drawn before the day, which
  // depends on its length.
  auto pick = [&](int& y, int& m, int& d) {
    y = 10 + int(rng() % 9980);
    m = 1 + int(rng() % 12);
    d = 1 + int(rng() % lengths[m - 1]);
    // 2000 is a leap year and 1900 is not. A 29 February left in a common year would raise an
    // error at the script's first datetime.date call, which stands outside its try block.
    if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
      d = 28;
  };
  std::vector<Case> cases;
  for (int k = 0; k < 150; ++k) {
    Case c{};
    pick(c.year, c.month, c.day);
    if (k % 5 == 0)  // the ends of months, where steps by months have no value
      c.day = c.month == 2 ? 28 + int(rng() % 2) : lengths[c.month - 1];
    // The line above may have put 29 back after pick had corrected it, so the leap-year test is
    // needed again.
    if (c.month == 2 && c.day == 29 &&
        !((c.year % 4 == 0 && c.year % 100 != 0) || c.year % 400 == 0))
      c.day = 28;
    // From -2000 to 2000 hours, mostly not whole days, so that flooring is exercised on both sides
    // of zero: -2000 hours is 84 days back, 2000 hours is 83 days on.
    c.hours = int(rng() % 4001) - 2000;
    c.months = int(rng() % 61) - 30;
    // The second date is independent of the first, so differences take either sign. They stay
    // under four million days, well within the range of an interval.
    pick(c.otherYear, c.otherMonth, c.otherDay);
    c.minutes = int(rng() % 1440);
    c.zone = int(rng() % 53) * 30 - 720;  // -12:00 to +14:00 in half hours
    cases.push_back(c);
  }
  TempFolder folder;
  std::string input;
  // The ten numbers are written in the order in which the script unpacks them; a field added here
  // must be added there too.
  for (const auto& c : cases)
    input += std::to_string(c.year) + " " + std::to_string(c.month) + " " + std::to_string(c.day) +
             " " + std::to_string(c.hours) + " " + std::to_string(c.months) + " " +
             std::to_string(c.otherYear) + " " + std::to_string(c.otherMonth) + " " +
             std::to_string(c.otherDay) + " " + std::to_string(c.minutes) + " " +
             std::to_string(c.zone) + "\n";
  WriteFile(folder.File("cases"), input);
  // Python's // and % round down for negative numbers, which is the rule wanted here: -1 // 24 is
  // -1, so an hour back is the day before. Months are counted from zero before the step: January
  // with -1 gives t = -1, hence the previous year and month 11 + 1, December. A day the target
  // month lacks raises ValueError, which becomes "none".
  WriteFile(folder.File("dates.py"),
            "import datetime, sys\n"
            "def F(d):  # the year in four digits, which %Y does not promise\n"
            "    return d.strftime('%a, %d %b ') + '%04d' % d.year\n"
            "for line in open(sys.argv[1]):\n"
            "    y, m, d, h, n, y2, m2, d2, minutes, zone = map(int, line.split())\n"
            "    a = datetime.date(y, m, d)\n"
            "    stepped = F(a + datetime.timedelta(days=h // 24))\n"
            "    t = (m - 1) + n\n"
            "    try:\n"
            "        months = F(datetime.date(y + t // 12, t % 12 + 1, d))\n"
            "    except ValueError:\n"
            "        months = 'none'\n"
            "    days = (a - datetime.date(y2, m2, d2)).days\n"
            "    tz = datetime.timezone(datetime.timedelta(minutes=zone))\n"
            "    clock = datetime.datetime(y, m, d, minutes // 60, minutes % 60, tzinfo=tz)\n"
            "    moment = clock.astimezone(datetime.timezone.utc)\n"
            "    print(stepped, '|', months, '|', days, '|', a.strftime('%A'), '|',\n"
            "          F(moment) + moment.strftime(' %H:%M:%S +0000'))\n");
  std::istringstream expected(CommandOutput("python3 " + ShellQuote(folder.File("dates.py")) + " " +
                                            ShellQuote(folder.File("cases"))));
  const char* names[] = {"january", "february", "march",     "april",   "may",      "june",
                         "july",    "august",   "september", "october", "november", "december"};
  // Month names are looked up by number less one. The parentheses keep the date a single operand
  // wherever it is put into a longer expression.
  auto dateText = [&](int y, int m, int d) {
    return "(" + std::string(names[m - 1]) + " " + std::to_string(d) + " of " + std::to_string(y) +
           ")";
  };
  // Meant for numbers from 0 to 99: 5 becomes "05". A negative one would get its zero in front of
  // the sign.
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  for (const auto& c : cases) {
    std::string line;
    // Stops the test at the first missing line, so a script that failed or ended early is not
    // compared case after case with empty text.
    ASSERT_TRUE(std::getline(expected, line));
    const std::string self = dateText(c.year, c.month, c.day);
    const std::string other = dateText(c.otherYear, c.otherMonth, c.otherDay);
    // The size of the offset is split without its sign, which is added once in front: -210 minutes
    // becomes 3 and 30, then "-0330". Zero is written "+0000".
    const int east = c.zone < 0 ? -c.zone : c.zone;
    const std::string zone = std::string(c.zone < 0 ? "-" : "+") + two(east / 60) + two(east % 60);
    const std::string clock = std::to_string(c.minutes / 60) + ":" + two(c.minutes % 60);
    // The five parts and their separators mirror the script's print. A difference of two dates is
    // a whole number of days, so dividing by day is exact, and substr(9) drops the nine characters
    // of "integer: ".
    const std::string ours =
        Shown(Evaluate("(" + self + " + " + std::to_string(c.hours) + " * hour) as string", {})) +
        " | " +
        Shown(Evaluate("(" + self + " + " + std::to_string(c.months) + " * month) as string", {})) +
        " | " + Evaluate("(" + self + " - " + other + ") / day", {}).substr(9) + " | " +
        Shown(Evaluate("day_of_week of " + self + " as string", {})) + " | " +
        Shown(Evaluate(
            "(" + self + " & zoned time_of_day \"" + clock + " " + zone + "\") as universal string",
            {}));
    // An expectation, not an assertion, so the remaining cases still run. The message holds what
    // is needed to repeat a failing case by hand.
    EXPECT_EQ(ours, line) << self << " hours " << c.hours << ", months " << c.months << ", less "
                          << other << ", at " << clock << " " << zone;
  }
}

}  // namespace

}  // namespace orv::calendar
