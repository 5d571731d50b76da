#pragma once
// The parts of a date: the relevance "day of month", "day of week" and "day of year".
//
//   day_of_month   a day number, 1 to 31, without a month; compares as a number. An interval
//                  moves it by its whole days, floored (10 + 23 hours is 10, 10 - 1
//                  microsecond is 9), never wrapping: 31 + 1 day and 1 - 1 day have no value.
//                  a - b is the signed days between. Text: decimal digits ("7"), or two
//                  ("07"); read from an optional sign and digits ("07", "+7"), 1 to 31.
//   day_of_week    0 (Sunday) to 6 (Saturday), stepped by whole days (floored) around the
//                  week. a - b is the days forward from b to a, 0 to 6 days. Only "=" relates
//                  two days (a week has no first day); unique values run Sunday first.
//                  Text: the full English name, or its three letters; read from either, any
//                  ASCII case, nothing trimmed.
//   day_of_year    a month and a day of it without a year, February 29 included; ordered
//                  by month, then day. Months step it without clamping; intervals walk it
//                  through the months of a common year and refuse to cross the end of
//                  February, where the answer would depend on the year (February 28 + 1 day
//                  has no value; February 29 + 1 day is March 1). a - b is the forward
//                  distance from b, 0 to 365 days, with no value where that path leaves
//                  February. Text: "February 29".
//
// Every value a constructor accepts is valid; a number out of range is an internal error
// where no input reaches it (day_of_week) and NoSuchObject where input does.
//
// Fingerprints: a day of month as an integer, a day of week as one byte, a day of year its
// month's byte then its day.
//
// Example:
//   day_of_year d(month_of_year(February), day_of_month(integer(29)));
//   DayOfYearAsString(d + day_of());                       // "March 1"

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/token_table.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class day_of_month {
 public:
  constexpr day_of_month() = default;
  // NoSuchObject outside 1 to 31.
  explicit day_of_month(relevance_engine::integer number);

  constexpr relevance_engine::integer Number() const { return number_; }
  constexpr std::int64_t Value() const { return number_.Value(); }

  static const char* TypeName() { return "day of month"; }

 private:
  relevance_engine::integer number_{1};
};

class day_of_week {
 public:
  constexpr day_of_week() = default;
  // Outside 0 to 6 is an internal error: every caller passes a computed weekday.
  explicit day_of_week(std::int64_t number);

  constexpr std::int32_t Number() const { return number_; }
  constexpr base::DayOfWeek Value() const { return static_cast<base::DayOfWeek>(number_); }

  static const char* TypeName() { return "day of week"; }

 private:
  std::int32_t number_ = 0;
};

class day_of_year {
 public:
  day_of_year() = default;
  // NoSuchObject when the month has no such day in a leap year.
  day_of_year(month_of_year month, day_of_month day);

  month_of_year Month() const { return month_; }
  day_of_month Day() const { return day_; }

  static const char* TypeName() { return "day of year"; }

 private:
  month_of_year month_;
  day_of_month day_;
};

relevance_engine::boolean operator==(const day_of_month& a, const day_of_month& b);
relevance_engine::boolean operator<(const day_of_month& a, const day_of_month& b);
relevance_engine::boolean operator<=(const day_of_month& a, const day_of_month& b);
day_of_month operator+(const day_of_month& d, const values::time_interval& t);
day_of_month operator+(const values::time_interval& t, const day_of_month& d);
day_of_month operator-(const day_of_month& d, const values::time_interval& t);
values::time_interval operator-(const day_of_month& a, const day_of_month& b);
day_of_month IntegerAsDayOfMonth(const relevance_engine::integer& n);
relevance_engine::integer DayOfMonthAsInteger(const day_of_month& d);
day_of_month StringAsDayOfMonth(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string DayOfMonthAsString(const day_of_month& d);
relevance_engine::inspector_string DayOfMonthAsTwoDigits(const day_of_month& d);

relevance_engine::boolean operator==(const day_of_week& a, const day_of_week& b);
// Ordinary bool: the key order of the unique values.
bool operator<(const day_of_week& a, const day_of_week& b);
day_of_week operator+(const day_of_week& d, const values::time_interval& t);
day_of_week operator+(const values::time_interval& t, const day_of_week& d);
day_of_week operator-(const day_of_week& d, const values::time_interval& t);
values::time_interval operator-(const day_of_week& a, const day_of_week& b);
// The accepted names, lower case, sorted by name; ended by a null name.
extern const base::TokenTableAssociation<base::DayOfWeek> kDayOfWeekNames[15];
day_of_week StringAsDayOfWeek(const relevance_engine::inspector_string& text);
// The same over raw bytes.
day_of_week BytesAsDayOfWeek(base::ConstData text);
relevance_engine::inspector_string DayOfWeekAsString(const day_of_week& d);
relevance_engine::inspector_string DayOfWeekAsThreeLetters(const day_of_week& d);

relevance_engine::boolean operator==(const day_of_year& a, const day_of_year& b);
relevance_engine::boolean operator<(const day_of_year& a, const day_of_year& b);
relevance_engine::boolean operator<=(const day_of_year& a, const day_of_year& b);
day_of_month DayOfDayOfYear(Of, const day_of_year& d);
month_of_year MonthOfDayOfYear(Of, const day_of_year& d);
day_of_year MonthAndDay(const month_of_year& m, const day_of_month& d);
day_of_year DayAndMonth(const day_of_month& d, const month_of_year& m);
// That day (1 to 31, and within the month in a leap year) of the month, else NoSuchObject.
day_of_year DayOfMonthOf(orv::base::Month month, const relevance_engine::integer& day);
day_of_year operator+(const day_of_year& d, const values::time_interval& t);
day_of_year operator+(const values::time_interval& t, const day_of_year& d);
day_of_year operator-(const day_of_year& d, const values::time_interval& t);
values::time_interval operator-(const day_of_year& a, const day_of_year& b);
day_of_year operator+(const day_of_year& d, const month_count& n);
day_of_year operator+(const month_count& n, const day_of_year& d);
day_of_year operator-(const day_of_year& d, const month_count& n);
relevance_engine::inspector_string DayOfYearAsString(const day_of_year& d);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const day_of_month& d) {
  return fingerprinter << d.Number();
}
inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const day_of_week& d) {
  const std::uint8_t byte = static_cast<std::uint8_t>(d.Number());
  Fingerprint_Byte_Range(&fingerprinter, &byte, &byte + 1);
  return fingerprinter;
}
inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const day_of_year& d) {
  return fingerprinter << d.Month() << d.Day();
}

}  // namespace orv::calendar
