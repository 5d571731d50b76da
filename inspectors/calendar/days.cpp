#include "inspectors/calendar/days.h"

#include <string>

#include "base/errors/no_such_object.h"
#include "base/time/instant.h"
#include "inspectors/values/inspector_errors.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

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
day_of_month IntegerAsDayOfMonth(const integer& n) {
  return day_of_month(n);
}
integer DayOfMonthAsInteger(const day_of_month& d) {
  return d.Number();
}
inspector_string DayOfMonthAsString(const day_of_month& d) {
  const std::string text = std::to_string(d.Value());
  return AsInspectorString(ConstData(text.data(), text.size()));
}

day_of_week::day_of_week(std::int64_t number) : number_(static_cast<std::int32_t>(number)) {
  if (number < 0 || number > 6)
    throw InspectorInternalError("h/day_of_week", 33);
}

boolean operator==(const day_of_week& a, const day_of_week& b) {
  return a.Number() == b.Number();
}
bool operator<(const day_of_week& a, const day_of_week& b) {
  return a.Number() < b.Number();
}
time_interval operator-(const day_of_week& a, const day_of_week& b) {
  return (integer(a.Number() - b.Number()) % integer(7)) * day_of();
}
inspector_string DayOfWeekAsString(const day_of_week& d) {
  return AsInspectorString(FullNameOfDayOfWeek(d.Value()));
}
inspector_string DayOfWeekAsThreeLetters(const day_of_week& d) {
  return AsInspectorString(DayOfWeekToText(d.Value()));
}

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
  return a.Month() < b.Month();
}
inspector_string DayOfYearAsString(const day_of_year& d) {
  const UStringRef<UTF8> name = FullNameOfMonth(d.Month().Value());
  std::string text(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
  text += ' ';
  text += std::to_string(d.Day().Value());
  return AsInspectorString(ConstData(text.data(), text.size()));
}
