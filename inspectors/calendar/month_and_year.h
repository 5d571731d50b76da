#pragma once
// month_and_year: the relevance "month and year", one month of one year (March 2024),
// ordered by year, then month. The default value is January of the year 0. Both fields are
// always valid: whatever would leave the years 0 to 999999 is NoSuchObject.
//
// Stepping by a number of months carries across year boundaries (december of 2020 +
// 1 month is january of 2021); a - b is the signed months from b to a, so b + (a - b) = a.
// The length is the month's days in that year as a time interval (February 2024: 29 days).
//
// Text ("string" cast): the full month name, a space, the year's digits: "March 5".
//
// Fingerprint: the month's one byte, then the year's eight.
//
// Example:
//   month_and_year m = MarchOfInteger(Of(), integer(2024));
//   m + integer(10) * OneMonth();          // january of 2025
//   MonthAndYearAsString(m);               // "March 2024"

#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/calendar/year.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class month_and_year {
 public:
  month_and_year() = default;
  month_and_year(month_of_year month, year y) : month_(month), year_(y) {}

  month_of_year Month() const { return month_; }
  year Year() const { return year_; }

  static const char* TypeName() { return "month and year"; }

 private:
  month_of_year month_;
  year year_;
};

relevance_engine::boolean operator==(const month_and_year& a, const month_and_year& b);
relevance_engine::boolean operator<(const month_and_year& a, const month_and_year& b);
relevance_engine::boolean operator<=(const month_and_year& a, const month_and_year& b);

month_of_year MonthOfMonthAndYear(Of, const month_and_year& m);
year YearOfMonthAndYear(Of, const month_and_year& m);
values::time_interval LengthOfMonthAndYear(Of, const month_and_year& m);

// That month of the year given by the integer (0 to 999999, else NoSuchObject).
month_and_year MonthOfInteger(orv::base::Month month, const relevance_engine::integer& n);
month_and_year JanuaryOfInteger(Of, const relevance_engine::integer& n);
month_and_year FebruaryOfInteger(Of, const relevance_engine::integer& n);
month_and_year MarchOfInteger(Of, const relevance_engine::integer& n);
month_and_year AprilOfInteger(Of, const relevance_engine::integer& n);
month_and_year MayOfInteger(Of, const relevance_engine::integer& n);
month_and_year JuneOfInteger(Of, const relevance_engine::integer& n);
month_and_year JulyOfInteger(Of, const relevance_engine::integer& n);
month_and_year AugustOfInteger(Of, const relevance_engine::integer& n);
month_and_year SeptemberOfInteger(Of, const relevance_engine::integer& n);
month_and_year OctoberOfInteger(Of, const relevance_engine::integer& n);
month_and_year NovemberOfInteger(Of, const relevance_engine::integer& n);
month_and_year DecemberOfInteger(Of, const relevance_engine::integer& n);

month_and_year MonthAndYear(const month_of_year& m, const year& y);
month_and_year YearAndMonth(const year& y, const month_of_year& m);

month_and_year operator+(const month_and_year& m, const month_count& n);
month_and_year operator+(const month_count& n, const month_and_year& m);
month_and_year operator-(const month_and_year& m, const month_count& n);
month_count operator-(const month_and_year& a, const month_and_year& b);

relevance_engine::inspector_string MonthAndYearAsString(const month_and_year& m);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const month_and_year& m) {
  return fingerprinter << m.Month() << m.Year();
}

}  // namespace orv::calendar
