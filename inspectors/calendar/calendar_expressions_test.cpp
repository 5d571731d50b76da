// The calendar inspectors end to end, through the plain-function interface
// (testing/relevance/expression_table.h): numbers of months, months, years and months of a
// year, each row in one piece, cut at every position and one byte at a time; and stepping,
// differences and lengths of months of a year against Python's datetime.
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

const Row kMonthCountRows[] = {
    {"mc-1", "month", "number of months: 1 months"},
    {"mc-2", "year", "number of months: 1 years"},
    {"mc-3", "year = 12 * month", "boolean: True"},
    {"mc-4", "year / month", "integer: 12"},
    {"mc-5", "14 * month = year + 2 * month", "boolean: True"},
    {"mc-6", "-1 * month < 0 * month", "boolean: True"},
    {"mc-7", "0 * month", "number of months: 0 months"},
    {"mc-8", "11 * month", "number of months: 11 months"},
    {"mc-9", "24 * month", "number of months: 2 years"},
    {"mc-10", "25 * month", "number of months: 2 years, 1 months"},
    {"mc-11", "-1 * month", "number of months: -1 months"},
    {"mc-12", "-12 * month", "number of months: -1 years"},
    {"mc-13", "-13 * month", "number of months: -1 years, 1 months"},
    {"mc-14", "-25 * month", "number of months: -2 years, 1 months"},
    {"mc-15", "(-7 * month) / 2", "number of months: -4 months"},
    {"mc-16", "(-7 * month) / (2 * month)", "integer: -4"},
    {"mc-17", "(7 * month) / (-2 * month)", "integer: -4"},
    {"mc-18", "(7 * month) mod (-2 * month)", "number of months: -1 months"},
    {"mc-19", "(-7 * month) mod (2 * month)", "number of months: 1 months"},
    {"mc-20", "month / 0", kNone},
    {"mc-21", "month / (0 * month)", kNone},
    {"mc-22", "month mod (0 * month)", kNone},
    {"mc-23", "9223372036854775807 * month + month", kNone},
    {"mc-24", "-9223372036854775807 * month - month",
     "number of months: -768614336404564650 years, 8 months"},
    {"mc-25", "- (-9223372036854775807 * month - month)", kNone},
    {"mc-26", "(-9223372036854775807 * month - month) / (-1 * month)", kNone},
    {"mc-27", "(-9223372036854775807 * month - month) mod (-1 * month)",
     "number of months: 0 months"},
    {"mc-28", "- year", "number of months: -1 years"},
    {"mc-29", "year - 13 * month", "number of months: -1 months"},
    {"mc-30", "minimum of (3 * month; -2 * month; 5 * month)", "number of months: -2 months"},
    {"mc-31", "unique values of (month; month; year)",
     "plural number of months with multiplicity: 1 months | 1 years"},
    {"mc-32", "multiplicities of unique values of (month; month; year)", "plural integer: 2 | 1"},
    {"mc-33", "(month; year) as string", "plural string: 1 months | 1 years"},
    {"mc-34", "2 * year * 3", "number of months: 6 years"},
};
ORV_EXPRESSION_TABLE(MonthCountExpressions, kMonthCountRows);

const Row kMonthRows[] = {
    {"m-1", "january", "month: January"},
    {"m-2", "month \"Jan\" = january", "boolean: True"},
    {"m-3", "(\"jan\"; \"JANUARY\"; \"January\") as month",
     "plural month: January | January | January"},
    {"m-4", "(\"Sept\"; \"SEP\"; \"september\") as month",
     "plural month: September | September | September"},
    {"m-5", "\"febr\" as month", "month: February"},
    {"m-6", "\"May\" as month", "month: May"},
    {"m-7", "\"\" as month", kNone},
    {"m-8", "\" jan\" as month", kNone},
    {"m-9", "\"jan \" as month", kNone},
    {"m-10", "\"janu\" as month", kNone},
    {"m-11", "\"sept.\" as month", kNone},
    {"m-12", "\"3\" as month", kNone},
    {"m-13", "\"septembers\" as month", kNone},
    {"m-14", "\"januaryx\" as month", kNone},
    {"m-15", "\"j%c3%a1n\" as month", kNone},
    {"m-16", "\"jan%00\" as month", kNone},
    {"m-17", "month \"dec\"", "month: December"},
    {"m-18", "(1; 12) as month", "plural month: January | December"},
    {"m-19", "0 as month", kNone},
    {"m-20", "13 as month", kNone},
    {"m-21", "month (0 - 1)", kNone},
    {"m-22", "month 7", "month: July"},
    {"m-23", "december + 1 * month", "month: January"},
    {"m-24", "january + 13 * month", "month: February"},
    {"m-25", "january - 1 * month", "month: December"},
    {"m-26", "march + -14 * month", "month: January"},
    {"m-27", "april + 0 * month", "month: April"},
    {"m-28", "3 * month + october", "month: January"},
    {"m-29", "january - (-9223372036854775807 * month - month)", kNone},
    {"m-30", "january + (-9223372036854775807 * month - month)", "month: May"},
    {"m-31", "january + 9223372036854775807 * month", "month: August"},
    {"m-32", "march - january", "number of months: 2 months"},
    {"m-33", "january - march", "number of months: 10 months"},
    {"m-34", "may - may", "number of months: 0 months"},
    {"m-35", "december - january", "number of months: 11 months"},
    {"m-36", "january < december", "boolean: True"},
    {"m-37", "december < january", "boolean: False"},
    {"m-38", "december + 1 * month = january", "boolean: True"},
    {"m-39", "september as string", "string: September"},
    {"m-40", "september as three letters", "string: Sep"},
    {"m-41", "september as two digits", "string: 09"},
    {"m-42", "may as three letters", "string: May"},
    {"m-43", "december as two digits", "string: 12"},
    {"m-44", "january as integer", "integer: 1"},
    {"m-45", "minimum of (march; january; december)", "month: January"},
    {"m-46", "extrema of (march; january; december)", "( month, month ): January, December"},
    {"m-47", "unique values of (may; may; april)", "plural month with multiplicity: April | May"},
    {"m-48", "multiplicities of unique values of (may; may; april)", "plural integer: 1 | 2"},
    {"m-49", "maximum of (january; january) whose (it > january)", kNone},
    {"m-50", "januarys", "plural month: January"},
};
ORV_EXPRESSION_TABLE(MonthExpressions, kMonthRows);

const Row kYearRows[] = {
    {"y-1", "((0; 4; 2000; 2400) as year) whose (leap of it)", "plural year: 0 | 4 | 2000 | 2400"},
    {"y-2", "((1; 100; 1900; 2100; 2023) as year) whose (not leap of it)",
     "plural year: 1 | 100 | 1900 | 2100 | 2023"},
    {"y-3", "length of year 2024 / day", "integer: 366"},
    {"y-4", "length of year 2023 / day", "integer: 365"},
    {"y-5", "length of year 0 = 366 * day", "boolean: True"},
    {"y-6", "year 999999 + 11 * month", "year: 999999"},
    {"y-7", "year 999999 + 12 * month", kNone},
    {"y-8", "year 0 - 1 * month", kNone},
    {"y-9", "year 0 + 11 * month", "year: 0"},
    {"y-10", "year 2020 + -1 * month", "year: 2019"},
    {"y-11", "(year 2020 + 11 * month; year 2020 + 12 * month; year 2020 + 23 * month)",
     "plural year: 2020 | 2021 | 2021"},
    {"y-12", "(year 2020 + -12 * month; year 2020 + -13 * month)", "plural year: 2019 | 2018"},
    {"y-13", "(year 2020 - 1 * month; year 2020 - 12 * month; year 2020 - 13 * month)",
     "plural year: 2019 | 2019 | 2018"},
    {"y-14", "year 2020 - -11 * month", "year: 2020"},
    {"y-15", "24 * month + year 2020", "year: 2022"},
    {"y-16", "year 2020 - (-9223372036854775807 * month - month)", kNone},
    {"y-17", "year 2020 - year 2020", "number of months: 0 months"},
    {"y-18", "year 1 - year 0", "number of months: 1 years"},
    {"y-19", "year 2020 - year 2024", "number of months: -4 years"},
    {"y-20", "year 1000000", kNone},
    {"y-21", "year (0 - 1)", kNone},
    {"y-22", "(0 - 1) as year", kNone},
    {"y-23", "(year 0; year 999999)", "plural year: 0 | 999999"},
    {"y-24", "(\"0002024\" as year) as string", "string: 2024"},
    {"y-25", "(\"02024\"; \"+2024\"; \"-0\") as year", "plural year: 2024 | 2024 | 0"},
    {"y-26", "(\" 2024\"; \"2024 \"; \"2024.0\"; \"-5\"; \"1000000\"; \"\"; \"+\") as year",
     "plural year:"},
    {"y-27", "year \"99999999999999999999\"", kNone},
    {"y-28", "year \"7\" as string", "string: 7"},
    {"y-29", "(2024 as year) as integer as year = year 2024", "boolean: True"},
    {"y-30", "year 999 < year 1000", "boolean: True"},
    {"y-31", "unique values of (year 2021; year 2020; year 2021)",
     "plural year with multiplicity: 2020 | 2021"},
    {"y-32", "multiplicities of unique values of (year 2021; year 2020; year 2021)",
     "plural integer: 1 | 2"},
    {"y-33", "extrema of (year 2021; year 2020; year 2021)", "( year, year ): 2020, 2021"},
    {"y-34", "leap of unique value of year 2000", "boolean: True"},
};
ORV_EXPRESSION_TABLE(YearExpressions, kYearRows);

const Row kMonthAndYearRows[] = {
    {"my-1", "march of 2024", "month and year: March 2024"},
    {"my-2", "(month of it, year of it) of march of 2024", "( month, year ): March, 2024"},
    {"my-3", "january & year 2024 = january of 2024", "boolean: True"},
    {"my-4", "year 2024 & january = january of 2024", "boolean: True"},
    {"my-5", "(december of 0; january of 999999)",
     "plural month and year: December 0 | January 999999"},
    {"my-6", "january of (0 - 1)", kNone},
    {"my-7", "january of 1000000", kNone},
    {"my-8", "december of 2019 < january of 2020", "boolean: True"},
    {"my-9", "january of 2020 < december of 2019", "boolean: False"},
    {"my-10", "march of 2024 = march of 2024", "boolean: True"},
    {"my-11", "march of 2024 = march of 2023", "boolean: False"},
    {"my-12", "january of 2020 <= january of 2020", "boolean: True"},
    {"my-13", "february of 2020 <= january of 2020", "boolean: False"},
    {"my-14", "december of 2019 <= january of 2020", "boolean: True"},
    {"my-15", "december of 2020 + 1 * month", "month and year: January 2021"},
    {"my-16", "january of 2020 - 1 * month", "month and year: December 2019"},
    {"my-17", "january of 2020 + 25 * month", "month and year: February 2022"},
    {"my-18", "june of 2021 + -18 * month", "month and year: December 2019"},
    {"my-19", "-18 * month + june of 2021", "month and year: December 2019"},
    {"my-20", "january of 0 - 1 * month", kNone},
    {"my-21", "december of 999999 + 1 * month", kNone},
    {"my-22", "january of 2020 + 9223372036854775807 * month", kNone},
    {"my-23", "december of 2020 + 9223372036854775807 * month", kNone},
    {"my-24", "january of 2020 - (-9223372036854775807 * month - month)", kNone},
    {"my-25", "march of 2021 - january of 2020", "number of months: 1 years, 2 months"},
    {"my-26", "january of 2020 - february of 2020", "number of months: -1 months"},
    {"my-27", "june of 2020 - june of 2020", "number of months: 0 months"},
    {"my-28", "january of 0 - december of 999999", "number of months: -999999 years, 11 months"},
    {"my-29", "(february of 2024; february of 2000; february of 0) whose (length of it = 29 * day)",
     "plural month and year: February 2024 | February 2000 | February 0"},
    {"my-30", "(length of february of 1900 / day; length of february of 2023 / day)",
     "plural integer: 28 | 28"},
    {"my-31", "length of april of 2023 / day", "integer: 30"},
    {"my-32", "length of january of 2023 / day", "integer: 31"},
    {"my-33", "january of 2024 as string", "string: January 2024"},
    {"my-34", "march of 5 as string", "string: March 5"},
    {"my-35", "december of 0 as string", "string: December 0"},
    {"my-36", "maximum of (march of 2020; january of 2021; december of 2019)",
     "month and year: January 2021"},
    {"my-37", "minimum of (march of 2020; january of 2021; december of 2019)",
     "month and year: December 2019"},
    {"my-38", "unique values of (may of 2020; may of 2020)",
     "plural month and year with multiplicity: May 2020"},
    {"my-39", "multiplicity of unique value of (may of 2020; may of 2020)", "integer: 2"},
    {"my-40", "year of unique value of (may of 2020; may of 2020)", "year: 2020"},
    {"my-41", "month of (march of 2024 + 12 * month) = march", "boolean: True"},
};
ORV_EXPRESSION_TABLE(MonthAndYearExpressions, kMonthAndYearRows);

// Random steps, differences and lengths of months of a year, against the same calendar
// computed by Python's datetime (years 1000 to 8999, well inside what it has).
TEST(MonthsOfYearsAgainstPython, StepsDifferencesAndLengths) {
  ORV_REQUIRE_TOOL("python3");
  std::mt19937 rng(2201);
  struct Case {
    int month, year, step, otherMonth, otherYear;
  };
  std::vector<Case> cases;
  for (int k = 0; k < 150; ++k) {
    Case c{};
    c.month = 1 + int(rng() % 12);
    c.year = 1000 + int(rng() % 8000);
    c.step = int(rng() % 241) - 120;
    if (k % 10 == 0)
      c.step = int(rng() % 20001) - 10000;
    c.otherMonth = 1 + int(rng() % 12);
    c.otherYear = 1 + int(rng() % 9990);
    if (k % 3 == 0)
      c.otherYear = c.year + int(rng() % 3) - 1;
    cases.push_back(c);
  }
  TempFolder folder;
  std::string input;
  for (const auto& c : cases)
    input += std::to_string(c.month) + " " + std::to_string(c.year) + " " + std::to_string(c.step) +
             " " + std::to_string(c.otherMonth) + " " + std::to_string(c.otherYear) + "\n";
  WriteFile(folder.File("cases"), input);
  WriteFile(folder.File("calendar.py"),
            "import datetime, sys\n"
            "def first(y, m):\n"
            "    return datetime.date(y, m, 1)\n"
            "def step(d, n):\n"
            "    # walk month by month over real dates: no arithmetic shared with the code\n"
            "    while n > 0:\n"
            "        d = (d + datetime.timedelta(days=31)).replace(day=1); n -= 1\n"
            "    while n < 0:\n"
            "        d = (d - datetime.timedelta(days=1)).replace(day=1); n += 1\n"
            "    return d\n"
            "for line in open(sys.argv[1]):\n"
            "    m, y, n, m2, y2 = map(int, line.split())\n"
            "    try:\n"
            "        s = step(first(y, m), n).strftime('%B ') + str(step(first(y, m), n).year)\n"
            "    except (OverflowError, ValueError):\n"
            "        s = 'none'\n"
            "    a, b = first(y, m), first(y2, m2)\n"
            "    diff = (a.year - b.year) * 12 + a.month - b.month\n"
            "    nxt = step(a, 1) if (y, m) != (9999, 12) else None\n"
            "    length = (nxt - a).days\n"
            "    print(s, '|', diff, '|', length)\n");
  std::istringstream expected(CommandOutput("python3 " + ShellQuote(folder.File("calendar.py")) +
                                            " " + ShellQuote(folder.File("cases"))));
  const char* names[] = {"january", "february", "march",     "april",   "may",      "june",
                         "july",    "august",   "september", "october", "november", "december"};
  for (const auto& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    const std::string self = std::string(names[c.month - 1]) + " of " + std::to_string(c.year);
    const std::string other =
        std::string(names[c.otherMonth - 1]) + " of " + std::to_string(c.otherYear);
    std::string stepped =
        Evaluate("(" + self + " + " + std::to_string(c.step) + " * month) as string", {});
    const std::string prefix = "string: ";
    ASSERT_EQ(stepped.compare(0, prefix.size(), prefix), 0) << stepped;
    std::string months = Evaluate("(" + self + " - " + other + ") / month", {});
    std::string days = Evaluate("length of " + self + " / day", {});
    std::string ours =
        stepped.substr(prefix.size()) + " | " + months.substr(9) + " | " + days.substr(9);
    EXPECT_EQ(ours, line) << self << " step " << c.step << ", less " << other;
  }
}

}  // namespace

}  // namespace orv::calendar
