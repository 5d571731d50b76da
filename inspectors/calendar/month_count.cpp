/*
 * Implements arithmetic, comparison and text for month counts by handing each operation to the
 * engine integer held inside and wrapping the result again where it is a count. No operator checks
 * its operands, so the integer's own handling of overflow and zero divisors passes straight
 * through. Only the text form leaves that integer and works on the raw 64-bit value.
 */
#include "inspectors/calendar/month_count.h"

#include <cstdint>
#include <string>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

namespace orv::calendar {

using namespace orv::relevance_engine;
using namespace orv::base;

month_count OneMonth() {
  return month_count(integer(1));
}
month_count OneYear() {
  return month_count(integer(12));
}

boolean operator==(const month_count& a, const month_count& b) {
  return a.Count() == b.Count();
}
boolean operator<(const month_count& a, const month_count& b) {
  return a.Count() < b.Count();
}
boolean operator<=(const month_count& a, const month_count& b) {
  return a.Count() <= b.Count();
}

month_count operator-(const month_count& a) {
  return month_count(-a.Count());
}
month_count operator+(const month_count& a, const month_count& b) {
  return month_count(a.Count() + b.Count());
}
month_count operator-(const month_count& a, const month_count& b) {
  return month_count(a.Count() - b.Count());
}
month_count operator*(const integer& n, const month_count& a) {
  return month_count(n * a.Count());
}
month_count operator*(const month_count& a, const integer& n) {
  return month_count(a.Count() * n);
}
// Count over count is a bare integer because the unit cancels: 14 months / 12 months = 1. Dividing
// by an integer, below, keeps the unit.
integer operator/(const month_count& a, const month_count& b) {
  return a.Count() / b.Count();
}
month_count operator/(const month_count& a, const integer& n) {
  return month_count(a.Count() / n);
}
month_count operator%(const month_count& a, const month_count& b) {
  return month_count(a.Count() % b.Count());
}

inspector_string MonthCountAsString(const month_count& a) {
  const std::int64_t n = a.Months();
  // The magnitude as unsigned, so the least count has one too.
  const std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  // Splitting the magnitude rather than the signed value keeps both parts non-negative, so one
  // leading "-" covers the whole text: -25 gives 2 and 1, hence "-2 years, 1 months".
  const std::uint64_t years = m / 12;
  const std::uint64_t months = m % 12;
  std::string text;
  if (n < 0)
    text += '-';
  if (years != 0)
    text += std::to_string(years) + " years";
  if (years != 0 && months != 0)
    text += ", ";
  // Zero has no whole years and so lands here, which keeps the text from ever being empty; 24
  // skips it and stays "2 years".
  if (years == 0 || months != 0)
    text += std::to_string(months) + " months";
  return AsInspectorString(ConstData(text.data(), text.size()));
}

}  // namespace orv::calendar
