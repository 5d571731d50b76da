#pragma once
// inspector_date: the relevance "date", one day of the proleptic Gregorian calendar from
// January 1 of the year 0 to December 31 of 999999, without a time of day or a zone: a day
// of month and a month and year. A date that the calendar lacks (February 30, February 29
// of a common year) never exists: every path that builds one runs CheckValidity, and
// NoSuchObject is the answer otherwise.
//
// Arithmetic:
//   date + months      the same day in another month, never clamped: January 31 + 1 month
//                      has no value; the year must stay in range
//   date + interval    moved by the interval's whole days, rounded toward the past (+23
//                      hours is the same day, -1 hour the day before)
//   date - date        the days between them as an interval (NoSuchObject beyond 64 bits
//                      of microseconds, about 292277 years)
//   date & zoned time  the moment that zone's clock shows that time on that date
//   DateOfMoment       the date a moment has in a zone
// The day of week is (absolute day + 6) mod 7, 0 for Sunday: January 1 of 0 is a Saturday.
//
// Text:
//   reading   foundation/base/time/time_text.h's date ("Wed, 15 Jan 2020", "15jan2020"; two-digit
//             years are 19xx); its errors (ParsingFailure, NoSuchDate, WrongDayOfWeek) end
//             the evaluation, they are not a missing value
//   writing   "Wed, 15 Jan 2020": weekday, two-digit day, month, year of at least four
//             digits (a year above 9999 is written whole, so the text is longer)
//
// Today's date (CurrentDate) is the date of CalendarNow in the local zone, kept per thread
// until the engine clears the inspectors' caches on that thread.
//
// Fingerprint: the day as an integer, then the month and year.
//
// Example:
//   inspector_date d = JanuaryIntegerOfInteger(integer(31), Of(), integer(2020));
//   DateAsString(d + integer(2) * OneMonth());       // "Tue, 31 Mar 2020"

#include "foundation/base/time/instant.h"
#include "inspectors/calendar/days.h"
#include "inspectors/calendar/month_and_year.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/calendar/year.h"
#include "inspectors/calendar/zoned_time_of_day.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "inspectors/values/time_zone.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class inspector_date {
 public:
  inspector_date() = default;
  // Runs CheckValidity.
  inspector_date(day_of_month day, month_and_year monthAndYear);

  day_of_month Day() const { return day_; }
  month_of_year Month() const { return monthAndYear_.Month(); }
  year Year() const { return monthAndYear_.Year(); }
  month_and_year MonthAndYear() const { return monthAndYear_; }

  // NoSuchObject when the day is past the month's length in that year.
  void CheckValidity() const;
  day_of_year DayOfYear() const;

  static const char* TypeName() { return "date"; }

 private:
  day_of_month day_;
  month_and_year monthAndYear_;
};

inspector_date AsInspectorDate(const base::DateRecord& record);
base::DateRecord AsDateRecord(const inspector_date& d);

relevance_engine::boolean operator==(const inspector_date& a, const inspector_date& b);
relevance_engine::boolean operator<(const inspector_date& a, const inspector_date& b);
relevance_engine::boolean operator<=(const inspector_date& a, const inspector_date& b);

day_of_month DayOfMonthOfDate(Of, const inspector_date& d);
month_of_year MonthOfDate(Of, const inspector_date& d);
year YearOfDate(Of, const inspector_date& d);
day_of_week DayOfWeekOfDate(Of, const inspector_date& d);
day_of_year DayOfYearOfDate(Of, const inspector_date& d);
month_and_year MonthAndYearOfDate(Of, const inspector_date& d);

// That day (1 to 31) of that month of that year (0 to 999999), else NoSuchObject.
inspector_date DateOfDayMonthYear(const relevance_engine::integer& day, orv::base::Month month,
                                  const relevance_engine::integer& y);
inspector_date JanuaryIntegerOfInteger(const relevance_engine::integer& day, Of,
                                       const relevance_engine::integer& y);
inspector_date FebruaryIntegerOfInteger(const relevance_engine::integer& day, Of,
                                        const relevance_engine::integer& y);
inspector_date MarchIntegerOfInteger(const relevance_engine::integer& day, Of,
                                     const relevance_engine::integer& y);
inspector_date AprilIntegerOfInteger(const relevance_engine::integer& day, Of,
                                     const relevance_engine::integer& y);
inspector_date MayIntegerOfInteger(const relevance_engine::integer& day, Of,
                                   const relevance_engine::integer& y);
inspector_date JuneIntegerOfInteger(const relevance_engine::integer& day, Of,
                                    const relevance_engine::integer& y);
inspector_date JulyIntegerOfInteger(const relevance_engine::integer& day, Of,
                                    const relevance_engine::integer& y);
inspector_date AugustIntegerOfInteger(const relevance_engine::integer& day, Of,
                                      const relevance_engine::integer& y);
inspector_date SeptemberIntegerOfInteger(const relevance_engine::integer& day, Of,
                                         const relevance_engine::integer& y);
inspector_date OctoberIntegerOfInteger(const relevance_engine::integer& day, Of,
                                       const relevance_engine::integer& y);
inspector_date NovemberIntegerOfInteger(const relevance_engine::integer& day, Of,
                                        const relevance_engine::integer& y);
inspector_date DecemberIntegerOfInteger(const relevance_engine::integer& day, Of,
                                        const relevance_engine::integer& y);

inspector_date FirstDayOfWeek(const day_of_week& wanted, Of, const month_and_year& m);
inspector_date FirstSunday(Of, const month_and_year& m);
inspector_date FirstMonday(Of, const month_and_year& m);
inspector_date FirstTuesday(Of, const month_and_year& m);
inspector_date FirstWednesday(Of, const month_and_year& m);
inspector_date FirstThursday(Of, const month_and_year& m);
inspector_date FirstFriday(Of, const month_and_year& m);
inspector_date FirstSaturday(Of, const month_and_year& m);

inspector_date DayAndMonthAndYear(const day_of_month& d, const month_and_year& m);
inspector_date MonthAndYearAndDay(const month_and_year& m, const day_of_month& d);
inspector_date DayOfYearAndYear(const day_of_year& d, const year& y);
inspector_date YearAndDayOfYear(const year& y, const day_of_year& d);
inspector_date DayOfYearAndMonthAndYear(const day_of_year& d, const month_and_year& m);
inspector_date MonthAndYearAndDayOfYear(const month_and_year& m, const day_of_year& d);

inspector_date operator+(const inspector_date& d, const month_count& n);
inspector_date operator+(const month_count& n, const inspector_date& d);
inspector_date operator-(const inspector_date& d, const month_count& n);
inspector_date operator+(const inspector_date& d, const values::time_interval& t);
inspector_date operator+(const values::time_interval& t, const inspector_date& d);
inspector_date operator-(const inspector_date& d, const values::time_interval& t);
values::time_interval operator-(const inspector_date& a, const inspector_date& b);

inspector_date StringAsDate(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string DateAsString(const inspector_date& d);

values::moment DateAndTime(const inspector_date& d, const zoned_time_of_day& t);
values::moment TimeAndDate(const zoned_time_of_day& t, const inspector_date& d);
inspector_date DateOfMoment(const values::time_zone& zone, Of, const values::moment& m);
// The date of the instant in the zone. A fraction of a second counts toward the past (a
// microsecond before 1970 is December 31, 1969); before the year 0 there is no date.
inspector_date CalendarDateOf(base::Instant instant, const base::TimeZone& zone);

// Today in the local zone, per thread (see above).
inspector_date CurrentDate();
day_of_week CurrentDayOfWeek();
day_of_month CurrentDayOfMonth();
month_of_year CurrentMonth();
year CurrentYear();
day_of_year CurrentDayOfYear();
month_and_year CurrentMonthAndYear();
// Forgets the calling thread's current date (what clearing the inspectors' caches does).
void ForgetCurrentDate();
// The state of the global dependency "CurrentDateDependency": today's date.
void DependsOnCurrentDate(relevance_engine::Fingerprinter& fingerprinter);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const inspector_date& d) {
  return fingerprinter << d.Day() << d.MonthAndYear();
}

}  // namespace orv::calendar
