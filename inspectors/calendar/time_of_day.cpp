/*
 * Does clock arithmetic on a single interval counted from midnight. Sums and differences are
 * computed as plain intervals and then reduced modulo a day, mostly by the constructor, so the
 * operators need no wrapping logic of their own. Hour, minute and second are not stored but
 * divided out on request. Text passes in both directions through the TimeOfDay parts, which are
 * filled with whole seconds, so a trip through a string drops the fraction.
 */
#include "inspectors/calendar/time_of_day.h"

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/time/time_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

// The remainder is floored, so a negative interval comes out as a time on the day before: -1 hour
// becomes 23 hours.
time_interval ReducedToADay(const time_interval& x) {
  return x % day_of();
}

time_of_day::time_of_day(const time_interval& sinceMidnight)
    : count_(ReducedToADay(sinceMidnight)) {}

TimeOfDay AsTimeOfDay(const time_of_day& t) {
  TimeOfDay parts;
  // The interval is never negative and is below one day, so the quotient is 0 to 86,399 and the
  // cast loses nothing. The division discards the fraction of a second.
  parts.SetSecondOfDay(static_cast<std::uint32_t>((t.SinceMidnight() / second_of()).Value()));
  return parts;
}

time_of_day AsTime_of_day(const TimeOfDay& t) {
  // Widening the hour first makes the whole sum 64-bit. 7:05:00 gives (7 * 60 + 5) * 60 + 0 =
  // 25,500 seconds.
  const std::int64_t seconds = (std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second;
  return time_of_day(integer(seconds) * second_of());
}

time_of_day Midnight() {
  return time_of_day();
}
time_of_day Noon() {
  return time_of_day(integer(12) * hour_of());
}

boolean operator==(const time_of_day& a, const time_of_day& b) {
  return a.Microseconds() == b.Microseconds();
}
boolean operator<(const time_of_day& a, const time_of_day& b) {
  return a.Microseconds() < b.Microseconds();
}
boolean operator<=(const time_of_day& a, const time_of_day& b) {
  return a.Microseconds() <= b.Microseconds();
}

time_of_day operator+(const time_of_day& t, const time_interval& d) {
  return time_of_day(t.SinceMidnight() + d);
}
time_of_day operator+(const time_interval& d, const time_of_day& t) {
  return time_of_day(d + t.SinceMidnight());
}
time_of_day operator-(const time_of_day& t, const time_interval& d) {
  return time_of_day(t.SinceMidnight() - d);
}
time_interval operator-(const time_of_day& a, const time_of_day& b) {
  // The result is an interval, so no time_of_day constructor reduces it and it must be done here:
  // 01:00 - 23:00 is -22 hours, which becomes 2 hours.
  return ReducedToADay(a.SinceMidnight() - b.SinceMidnight());
}

integer HourOfDay(Of, const time_of_day& t) {
  return t.SinceMidnight() / hour_of();
}
integer MinuteOfHour(Of, const time_of_day& t) {
  // The remainder strips whole hours before minutes are counted: 23:59:30 leaves 59 minutes 30
  // seconds, hence 59. HourOfDay needs no such step because the interval is already below a day.
  return (t.SinceMidnight() % hour_of()) / minute_of();
}
integer SecondOfMinute(Of, const time_of_day& t) {
  return (t.SinceMidnight() % minute_of()) / second_of();
}

inspector_string TwoDigits(const integer& n) {
  const auto digits = MakeAsciiSignedDecimalNumeral64(n.Value(), 2);
  return AsInspectorString(ConstData(digits));
}
inspector_string TwoDigitHour(Of, const time_of_day& t) {
  return TwoDigits(HourOfDay(Of(), t));
}
inspector_string TwoDigitMinute(Of, const time_of_day& t) {
  return TwoDigits(MinuteOfHour(Of(), t));
}
inspector_string TwoDigitSecond(Of, const time_of_day& t) {
  return TwoDigits(SecondOfMinute(Of(), t));
}

time_of_day StringAsTimeOfDay(const inspector_string& text) {
  try {
    // Text that cannot be read surfaces as a DebuggableException and is turned into NoSuchObject,
    // the way an expression sees a missing value. Other exception types pass through.
    return AsTime_of_day(TextToTimeOfDay(text.Ref()));
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
}

inspector_string TimeOfDayAsString(const time_of_day& t) {
  // The fraction is cut, not rounded, so half a second before midnight still reads "23:59:59".
  const auto text = TimeOfDayToText(AsTimeOfDay(t));
  return AsInspectorString(ConstData(text));
}

}  // namespace orv::calendar
