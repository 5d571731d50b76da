#pragma once
// time_of_day: the relevance "time of day", a clock time within one day without a date or
// a zone, as the microseconds since midnight: 0 to 86,399,999,999, never anything else.
// Every operation that makes one reduces its result modulo one day (floored), so the
// arithmetic wraps at midnight: 23:59:59 + 1 second is midnight, midnight - 25 hours is
// 23:00:00. a - b is the forward distance on the clock face from b to a, 0 to just under a
// day. Only a sum that leaves 64 bits before the reduction is NoSuchObject.
//
// Components (hour 0-23, minute, second) and their two-digit texts ignore the fraction of
// the second; so does the text form "hh:mm:ss" (24-hour clock, always 8 characters).
//
// Reading text ("time_of_day" cast and property): "h:mm" or "h:mm:ss", one or two hour
// digits, exactly two minute and second digits, ASCII white space around and between the
// parts; hour below 24, minute and second below 60. Anything else (a fraction, am/pm, a
// zone, a date) is NoSuchObject.
//
// Fingerprint: the count, fed as an integer is fed.
//
// Example:
//   time_of_day t = StringAsTimeOfDay(AsInspectorString(U8("7:05")));
//   TimeOfDayAsString(t - hour_of() * integer(8));     // "23:05:00"

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class time_of_day {
 public:
  constexpr time_of_day() = default;
  // Reduces the interval modulo one day.
  explicit time_of_day(const values::time_interval& sinceMidnight);

  constexpr values::time_interval SinceMidnight() const { return count_; }
  constexpr std::int64_t Microseconds() const { return count_.Microseconds(); }

  static const char* TypeName() { return "time of day"; }

 private:
  values::time_interval count_;
};

static_assert(sizeof(time_of_day) == 8);

// x modulo one day, floored: always 0 to one day less a microsecond.
values::time_interval ReducedToADay(const values::time_interval& x);

base::TimeOfDay AsTimeOfDay(const time_of_day& t);
time_of_day AsTime_of_day(const base::TimeOfDay& t);

time_of_day Midnight();
time_of_day Noon();

relevance_engine::boolean operator==(const time_of_day& a, const time_of_day& b);
relevance_engine::boolean operator<(const time_of_day& a, const time_of_day& b);
relevance_engine::boolean operator<=(const time_of_day& a, const time_of_day& b);

time_of_day operator+(const time_of_day& t, const values::time_interval& d);
time_of_day operator+(const values::time_interval& d, const time_of_day& t);
time_of_day operator-(const time_of_day& t, const values::time_interval& d);
values::time_interval operator-(const time_of_day& a, const time_of_day& b);

relevance_engine::integer HourOfDay(Of, const time_of_day& t);
relevance_engine::integer MinuteOfHour(Of, const time_of_day& t);
relevance_engine::integer SecondOfMinute(Of, const time_of_day& t);
relevance_engine::inspector_string TwoDigitHour(Of, const time_of_day& t);
relevance_engine::inspector_string TwoDigitMinute(Of, const time_of_day& t);
relevance_engine::inspector_string TwoDigitSecond(Of, const time_of_day& t);
// The number's decimal digits, padded with "0" to at least two.
relevance_engine::inspector_string TwoDigits(const relevance_engine::integer& n);

time_of_day StringAsTimeOfDay(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string TimeOfDayAsString(const time_of_day& t);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const time_of_day& t) {
  return fingerprinter << t.SinceMidnight();
}

}  // namespace orv::calendar
