#pragma once
// The parts of a date: the relevance "day of month", "day of week" and "day of year".
//
//   day_of_month   a day number, 1 to 31, without a month; compares as a number. Text:
//                  decimal digits ("7"); casts to and from integer (1 to 31, else
//                  NoSuchObject).
//   day_of_week    0 (Sunday) to 6 (Saturday). a - b is the days forward from b to a, 0 to 6
//                  days. Only "=" relates two days (a week has no first day); unique values
//                  run Sunday first. Text: the full English name, or its three letters.
//   day_of_year    a month and a day of it without a year, February 29 included; ordered
//                  by month, then day. Text: "February 29".
//
// Every value a constructor accepts is valid; a number out of range is an internal error
// where no input reaches it (day_of_week) and NoSuchObject where input does.
//
// Fingerprints: a day of month and a day of week as integers, a day of year its month's
// byte then its day.
//
// Example:
//   day_of_year d(month_of_year(February), day_of_month(integer(29)));
//   DayOfYearAsString(d);                                  // "February 29"

#include <cstdint>

#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

class inspector_string;

class day_of_month {
 public:
  constexpr day_of_month() = default;
  // NoSuchObject outside 1 to 31.
  explicit day_of_month(integer number);

  constexpr integer Number() const { return number_; }
  constexpr std::int64_t Value() const { return number_.Value(); }

  static const char* TypeName() { return "day of month"; }

 private:
  integer number_{1};
};

class day_of_week {
 public:
  constexpr day_of_week() = default;
  // Outside 0 to 6 is an internal error: every caller passes a computed weekday.
  explicit day_of_week(std::int64_t number);

  constexpr std::int32_t Number() const { return number_; }
  constexpr DayOfWeek Value() const { return static_cast<DayOfWeek>(number_); }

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

boolean operator==(const day_of_month& a, const day_of_month& b);
boolean operator<(const day_of_month& a, const day_of_month& b);
boolean operator<=(const day_of_month& a, const day_of_month& b);
day_of_month IntegerAsDayOfMonth(const integer& n);
integer DayOfMonthAsInteger(const day_of_month& d);
inspector_string DayOfMonthAsString(const day_of_month& d);

boolean operator==(const day_of_week& a, const day_of_week& b);
// Ordinary bool: the key order of the unique values.
bool operator<(const day_of_week& a, const day_of_week& b);
time_interval operator-(const day_of_week& a, const day_of_week& b);
inspector_string DayOfWeekAsString(const day_of_week& d);
inspector_string DayOfWeekAsThreeLetters(const day_of_week& d);

boolean operator==(const day_of_year& a, const day_of_year& b);
boolean operator<(const day_of_year& a, const day_of_year& b);
boolean operator<=(const day_of_year& a, const day_of_year& b);
inspector_string DayOfYearAsString(const day_of_year& d);

inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, const day_of_month& d) {
  return fingerprinter << d.Number();
}
inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, const day_of_week& d) {
  return fingerprinter << integer(d.Number());
}
inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, const day_of_year& d) {
  return fingerprinter << d.Month() << d.Day();
}
