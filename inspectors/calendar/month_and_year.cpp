/*
 * Orders, steps, measures and prints a month joined to a year. Month arithmetic goes round the
 * twelve months and drops the years, so stepping and subtraction here work out the year part
 * separately and then combine the two. Values are built from a month_of_year and a year that are
 * already valid, so a year out of range is refused while the year is being made, before a
 * month_and_year exists.
 */
#include "inspectors/calendar/month_and_year.h"

#include "foundation/base/time/instant.h"
#include "inspectors/calendar/calendar_names.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

boolean operator==(const month_and_year& a, const month_and_year& b) {
  return static_cast<bool>(a.Year() == b.Year()) && static_cast<bool>(a.Month() == b.Month());
}
// The year decides first and the month only breaks ties, so December 2023 comes before January
// 2024.
boolean operator<(const month_and_year& a, const month_and_year& b) {
  if (a.Year() == b.Year())
    return a.Month() < b.Month();
  return a.Year() < b.Year();
}
boolean operator<=(const month_and_year& a, const month_and_year& b) {
  if (a.Year() == b.Year())
    return a.Month() <= b.Month();
  return a.Year() <= b.Year();
}

month_of_year MonthOfMonthAndYear(Of, const month_and_year& m) {
  return m.Month();
}
year YearOfMonthAndYear(Of, const month_and_year& m) {
  return m.Year();
}
// The year matters only for February: 29 days in 2024, 28 in 2023.
time_interval LengthOfMonthAndYear(Of, const month_and_year& m) {
  const bool leap = static_cast<bool>(IsLeapYear(Of(), m.Year()));
  return integer(DaysIn(m.Month().Value(), leap)) * day_of();
}

// The twelve functions below all come through here, each fixing its month, so they share the range
// check made in building the year.
month_and_year MonthOfInteger(orv::base::Month month, const integer& n) {
  return month_and_year(month_of_year(month), year(n));
}
month_and_year JanuaryOfInteger(Of, const integer& n) {
  return MonthOfInteger(January, n);
}
month_and_year FebruaryOfInteger(Of, const integer& n) {
  return MonthOfInteger(February, n);
}
month_and_year MarchOfInteger(Of, const integer& n) {
  return MonthOfInteger(March, n);
}
month_and_year AprilOfInteger(Of, const integer& n) {
  return MonthOfInteger(April, n);
}
month_and_year MayOfInteger(Of, const integer& n) {
  return MonthOfInteger(May, n);
}
month_and_year JuneOfInteger(Of, const integer& n) {
  return MonthOfInteger(June, n);
}
month_and_year JulyOfInteger(Of, const integer& n) {
  return MonthOfInteger(July, n);
}
month_and_year AugustOfInteger(Of, const integer& n) {
  return MonthOfInteger(August, n);
}
month_and_year SeptemberOfInteger(Of, const integer& n) {
  return MonthOfInteger(September, n);
}
month_and_year OctoberOfInteger(Of, const integer& n) {
  return MonthOfInteger(October, n);
}
month_and_year NovemberOfInteger(Of, const integer& n) {
  return MonthOfInteger(November, n);
}
month_and_year DecemberOfInteger(Of, const integer& n) {
  return MonthOfInteger(December, n);
}

month_and_year MonthAndYear(const month_of_year& m, const year& y) {
  return month_and_year(m, y);
}
month_and_year YearAndMonth(const year& y, const month_of_year& m) {
  return month_and_year(m, y);
}

month_and_year operator+(const month_and_year& m, const month_count& n) {
  // Months past January of the value's year, then whole years of them.
  const month_count t = (m.Month() - month_of_year(January)) + n;
  // October 2023 + 5 months: t is 9 + 5 = 14, one whole year, so the year is 2024 while the month
  // wraps to March. With a negative count, March 2024 - 3 months makes t -1, which must floor to a
  // year back: December 2023.
  return month_and_year(m.Month() + n, m.Year() + t);
}
month_and_year operator+(const month_count& n, const month_and_year& m) {
  return m + n;
}
month_and_year operator-(const month_and_year& m, const month_count& n) {
  return m + (-n);
}
month_count operator-(const month_and_year& a, const month_and_year& b) {
  month_count n = (a.Year() - b.Year()) + (a.Month() - b.Month());
  // The month difference counts forward round the year, so it is a year too large when a's month
  // is the earlier one. January 2021 - December 2020: 12 + 1 is 13, less 12 is 1 month.
  if (a.Month() < b.Month())
    n = n - OneYear();
  return n;
}

inspector_string MonthAndYearAsString(const month_and_year& m) {
  return MonthAndNumber(m.Month().Value(), m.Year().Value());
}

}  // namespace orv::calendar
