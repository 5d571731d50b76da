/*
 * Does year arithmetic on a range-checked number. Functions that return a year go through the
 * integer constructor, the one place that tests the range, so a sum or cast leaving it raises
 * NoSuchObject. Month counts are cut to whole years before they are added.
 */
#include "inspectors/calendar/year.h"

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

year::year(integer number) : number_(number) {
  if (number.Value() < 0 || number.Value() >= kEnd)
    throw NoSuchObject();
}

boolean operator==(const year& a, const year& b) {
  return a.Number() == b.Number();
}
boolean operator<(const year& a, const year& b) {
  return a.Number() < b.Number();
}
boolean operator<=(const year& a, const year& b) {
  return a.Number() <= b.Number();
}

boolean IsLeapYear(Of, const year& y) {
  const std::int64_t n = y.Value();
  if (n % 4 != 0)
    return false;
  if (n % 100 != 0)
    return true;
  return n % 400 == 0;
}

time_interval LengthOfYear(Of, const year& y) {
  return integer(IsLeapYear(Of(), y) ? 366 : 365) * day_of();
}

year operator+(const year& y, const month_count& n) {
  return year(y.Number() + n / OneYear());
}
year operator+(const month_count& n, const year& y) {
  return y + n;
}
// The count is negated before the division rounds down, so a part of a year takes off a full one:
// 2020 - 1 month is 2019 and 2020 - 13 months is 2018.
year operator-(const year& y, const month_count& n) {
  return y + (-n);
}
month_count operator-(const year& a, const year& b) {
  return (a.Number() - b.Number()) * OneYear();
}

year IntegerAsYear(const integer& n) {
  return year(n);
}
integer YearAsInteger(const year& y) {
  return y.Number();
}
year StringAsYear(const inspector_string& text) {
  return year(asInteger(text));
}
inspector_string YearAsString(const year& y) {
  return asString(y.Number());
}

}  // namespace orv::calendar
