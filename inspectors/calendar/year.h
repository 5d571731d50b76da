#pragma once
// year: the relevance "year", a calendar year number from 0 to 999999. Every operation
// that makes a year checks that range (NoSuchObject outside it); the others take it for
// granted. The year of "month and year" and of dates.
//
// Leap years follow the Gregorian rule for every year, also before the reform: 0, 4 and
// 2000 are leap years, 100 and 1900 are not. A number of months adds only its whole years,
// rounded toward minus infinity (2020 + -1 month is 2019). a - b is 12 months per year.
//
// Casts: from integer and from text (an optional sign and decimal digits, nothing else:
// "02024" and "+2024" are 2024); to integer and to "string" (digits only, "2024").
//
// Fingerprint: the number's eight bytes, as for an integer.
//
// Example:
//   year y = IntegerAsYear(integer(2020));
//   y + integer(-1) * OneMonth();      // 2019
//   IsLeapYear(Of(), y);               // True

#include <cstdint>

#include "inspectors/calendar/month_count.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class year {
 public:
  static constexpr std::int64_t kEnd = 1000000;  // one past the last valid year

  constexpr year() = default;
  // Checks the range (NoSuchObject outside 0 to 999999).
  explicit year(relevance_engine::integer number);

  constexpr relevance_engine::integer Number() const { return number_; }
  constexpr std::int64_t Value() const { return number_.Value(); }

  static const char* TypeName() { return "year"; }

 private:
  relevance_engine::integer number_;
};

static_assert(sizeof(year) == 8);

relevance_engine::boolean operator==(const year& a, const year& b);
relevance_engine::boolean operator<(const year& a, const year& b);
relevance_engine::boolean operator<=(const year& a, const year& b);

relevance_engine::boolean IsLeapYear(Of, const year& y);
values::time_interval LengthOfYear(Of, const year& y);

year operator+(const year& y, const month_count& n);
year operator+(const month_count& n, const year& y);
year operator-(const year& y, const month_count& n);
month_count operator-(const year& a, const year& b);

year IntegerAsYear(const relevance_engine::integer& n);
relevance_engine::integer YearAsInteger(const year& y);
year StringAsYear(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string YearAsString(const year& y);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const year& y) {
  return fingerprinter << y.Number();
}

}  // namespace orv::calendar
