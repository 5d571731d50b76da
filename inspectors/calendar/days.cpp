/*
 * Does the arithmetic, ordering and text conversion for three parts of a date that carry no year.
 * Intervals are first divided by day_of() and floored to whole days, so the time of day never
 * reaches a calendar step. Results are rebuilt through the constructors, which hold the range
 * checks, so a step that leaves the range throws instead of returning a bad value. Subtracting an
 * interval or a month count adds its negation, so a change to an operator+ also changes the
 * matching operator-.
 */
#include "inspectors/calendar/days.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/instant.h"
#include "inspectors/calendar/calendar_names.h"
#include "inspectors/values/inspector_errors.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

// Arithmetic, the integer cast and parsed text all end in this check, so 0 and 32 fail alike
// however they arise.
day_of_month::day_of_month(integer number) : number_(number) {
  if (number.Value() < 1 || number.Value() > 31)
    throw NoSuchObject();
}

boolean operator==(const day_of_month& a, const day_of_month& b) {
  return a.Number() == b.Number();
}
boolean operator<(const day_of_month& a, const day_of_month& b) {
  return a.Number() < b.Number();
}
boolean operator<=(const day_of_month& a, const day_of_month& b) {
  return a.Number() <= b.Number();
}
day_of_month operator+(const day_of_month& d, const time_interval& t) {
  return day_of_month(d.Number() + t / day_of());
}
day_of_month operator+(const time_interval& t, const day_of_month& d) {
  return day_of_month(t / day_of() + d.Number());
}
// Negating first makes the floor round away from d: 10 - 36 hours floors -1.5 to -2 and gives 8,
// while 10 + 36 hours gives 11.
day_of_month operator-(const day_of_month& d, const time_interval& t) {
  return d + (-t);
}
time_interval operator-(const day_of_month& a, const day_of_month& b) {
  return (a.Number() - b.Number()) * day_of();
}
day_of_month IntegerAsDayOfMonth(const integer& n) {
  return day_of_month(n);
}
day_of_month StringAsDayOfMonth(const inspector_string& text) {
  return day_of_month(asInteger(text));
}
integer DayOfMonthAsInteger(const day_of_month& d) {
  return d.Number();
}
inspector_string DayOfMonthAsString(const day_of_month& d) {
  const std::string text = std::to_string(d.Value());
  return AsInspectorString(ConstData(text.data(), text.size()));
}
inspector_string DayOfMonthAsTwoDigits(const day_of_month& d) {
  // The cast to unsigned loses nothing, since the value is 1 to 31; the 2 is the width that pads 7
  // to "07".
  const auto digits = MakeAsciiDecimalNumeral64(static_cast<unsigned long long>(d.Value()), 2);
  return AsInspectorString(ConstData(digits));
}

day_of_week::day_of_week(std::int64_t number) : number_(static_cast<std::int32_t>(number)) {
  // Tests the 64-bit argument, not the narrowed member, so a large number whose low 32 bits happen
  // to be 0 to 6 is still refused.
  if (number < 0 || number > 6)
    throw InspectorInternalError("h/day_of_week", 33);
}

boolean operator==(const day_of_week& a, const day_of_week& b) {
  return a.Number() == b.Number();
}
bool operator<(const day_of_week& a, const day_of_week& b) {
  return a.Number() < b.Number();
}
day_of_week operator+(const day_of_week& d, const time_interval& t) {
  // Reducing the interval to 0 to 6 days first keeps the sum below at 12 or less. Friday (5) + 10
  // days: 10 % 7 is 3, and 8 % 7 is 1, Monday.
  const integer days = (t / day_of()) % integer(7);
  return day_of_week((d.Number() + days.Value()) % 7);
}
day_of_week operator+(const time_interval& t, const day_of_week& d) {
  return d + t;
}
day_of_week operator-(const day_of_week& d, const time_interval& t) {
  return d + (-t);
}
time_interval operator-(const day_of_week& a, const day_of_week& b) {
  // The remainder has to be 0 to 6 even for a negative difference: Sunday - Saturday is -6, which
  // becomes 1 day.
  return (integer(a.Number() - b.Number()) % integer(7)) * day_of();
}

// The 15 is two names for each of seven days plus the closing null entry, and must match the
// declaration in the header.
const TokenTableAssociation<DayOfWeek> kDayOfWeekNames[15] = {
    {"fri", Friday},    {"friday", Friday},       {"mon", Monday},   {"monday", Monday},
    {"sat", Saturday},  {"saturday", Saturday},   {"sun", Sunday},   {"sunday", Sunday},
    {"thu", Thursday},  {"thursday", Thursday},   {"tue", Tuesday},  {"tuesday", Tuesday},
    {"wed", Wednesday}, {"wednesday", Wednesday}, {nullptr, Sunday},
};

namespace {
const TokenTable<DayOfWeek> dayNames(kDayOfWeekNames);
}  // namespace

day_of_week BytesAsDayOfWeek(ConstData text) {
  return day_of_week(LookUpName(dayNames, text));
}
day_of_week StringAsDayOfWeek(const inspector_string& text) {
  return BytesAsDayOfWeek(ConstData(text.Begin(), text.End()));
}
inspector_string DayOfWeekAsString(const day_of_week& d) {
  return AsInspectorString(FullNameOfDayOfWeek(d.Value()));
}
inspector_string DayOfWeekAsThreeLetters(const day_of_week& d) {
  return AsInspectorString(DayOfWeekToText(d.Value()));
}

// The month is taken as in a leap year, so February 29 passes and April 31 does not. The lower
// bound needs no test because day_of_month already starts at 1.
day_of_year::day_of_year(month_of_year month, day_of_month day) : month_(month), day_(day) {
  if (day.Value() > DaysIn(month.Value(), true))
    throw NoSuchObject();
}

boolean operator==(const day_of_year& a, const day_of_year& b) {
  return static_cast<bool>(a.Month() == b.Month()) && static_cast<bool>(a.Day() == b.Day());
}
boolean operator<(const day_of_year& a, const day_of_year& b) {
  if (a.Month() == b.Month())
    return a.Day() < b.Day();
  return a.Month() < b.Month();
}
boolean operator<=(const day_of_year& a, const day_of_year& b) {
  if (a.Month() == b.Month())
    return a.Day() <= b.Day();
  // The months differ here, so < gives the right answer for <= too.
  return a.Month() < b.Month();
}
namespace {

// The length of the month in a common year: the walks never cross the end of February.
std::int64_t CommonLength(const month_of_year& m) {
  return DaysIn(m.Value(), false);
}
bool IsFebruary(const month_of_year& m) {
  return m.Value() == February;
}

}  // namespace

day_of_month DayOfDayOfYear(Of, const day_of_year& d) {
  return d.Day();
}
month_of_year MonthOfDayOfYear(Of, const day_of_year& d) {
  return d.Month();
}
day_of_year MonthAndDay(const month_of_year& m, const day_of_month& d) {
  return day_of_year(m, d);
}
day_of_year DayAndMonth(const day_of_month& d, const month_of_year& m) {
  return day_of_year(m, d);
}
// Two checks apply in turn: day_of_month refuses 0 and 32, then day_of_year refuses a day such as
// February 30.
day_of_year DayOfMonthOf(orv::base::Month month, const integer& day) {
  return day_of_year(month_of_year(month), day_of_month(day));
}

// Treats k as a day number counted from the start of month m and moves m until k fits. At most one
// of the two loops runs. January 31 + 1 day: k is 32, less 31 is 1, February 1.
day_of_year operator+(const day_of_year& d, const time_interval& t) {
  month_of_year m = d.Month();
  std::int64_t k = (d.Day().Number() + t / day_of()).Value();
  // February 29 lies beyond the common length of 28, so the walk below would refuse it even for an
  // interval of zero days. Going back needs no special case: 29 - 1 is 28, which already fits.
  if (IsFebruary(m) && d.Day().Value() == 29) {
    if (k == 29)
      return d;
    if (k > 29) {
      m = month_of_year(March);
      k -= 29;
    }
  }
  // Each walk meets February within twelve months, so a huge interval ends at once.
  while (k > CommonLength(m)) {
    // Reaching February is allowed, leaving it forward is not: January 30 + 30 days gives k 60,
    // then 29 in February, and throws.
    if (IsFebruary(m))
      throw NoSuchObject();
    k -= CommonLength(m);
    m = m + OneMonth();
  }
  while (k <= 0) {
    m = m - OneMonth();
    // Going backward, the refusal is on entering February from March. February 1 - 1 day steps to
    // January instead, and k becomes 0 + 31.
    if (IsFebruary(m))
      throw NoSuchObject();
    k += CommonLength(m);
  }
  return day_of_year(m, day_of_month(integer(k)));
}
day_of_year operator+(const time_interval& t, const day_of_year& d) {
  return d + t;
}
day_of_year operator-(const day_of_year& d, const time_interval& t) {
  return d + (-t);
}
time_interval operator-(const day_of_year& a, const day_of_year& b) {
  // The loop below would not run for equal months and the result would be negative; the forward
  // path would have to go round the year and through February.
  if (static_cast<bool>(a.Month() == b.Month()) && static_cast<bool>(a.Day() < b.Day()))
    throw NoSuchObject();
  std::int64_t s = 0;
  // Adds the lengths of the months left behind, b's own included, and wraps from December to
  // January. January 10 - November 20: 30 + 31 is 61, and 10 + 61 - 20 is 51 days. Ending in
  // February is fine; starting there and leaving is not.
  for (month_of_year m = b.Month(); !static_cast<bool>(m == a.Month()); m = m + OneMonth()) {
    if (IsFebruary(m))
      throw NoSuchObject();
    s += CommonLength(m);
  }
  return integer(a.Day().Value() + s - b.Day().Value()) * day_of();
}
day_of_year operator+(const day_of_year& d, const month_count& n) {
  // The constructor checks the day against the new month: January 29 + 1 month is February 29,
  // while January 31 + 1 month throws.
  return day_of_year(d.Month() + n, d.Day());
}
day_of_year operator+(const month_count& n, const day_of_year& d) {
  return d + n;
}
day_of_year operator-(const day_of_year& d, const month_count& n) {
  return d + (-n);
}

inspector_string DayOfYearAsString(const day_of_year& d) {
  return MonthAndNumber(d.Month().Value(), d.Day().Value());
}

}  // namespace orv::calendar
