#pragma once

// User-visible renderings of the calendar and clock values of foundation/base/time/instant.h.
//
// Names and composite layouts go through UFormat (foundation/base/format/format_override.h), so an
// override set can translate each month and weekday name (keys "January" .. "December",
// "Sunday" .. "Saturday", "Sun" .. "Sat", "???") and rearrange the composite texts:
//
//   TimeObject   "{date} {time} {time_zone}"   Wed, 04 Mar 2009 07:05:09 +010000
//   local time   "{date} {time}"              Wed, 04 Mar 2009 07:05:09
//   TimeZone     "+{hoursEastTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}"
//                "{secondsOnes}" (and "-{hoursWestTens}..." west of GMT): a sign and six
//                digits, hhmmss
//
// The date and time-of-day texts themselves are the fixed forms of foundation/base/time/instant.h
// and are not overridable. TimeInterval renders as the short interval text
// (foundation/base/format/interval_format.h).
//
// Only a month outside 1-12 fails (CantFormatMonth); a weekday outside 0-6 renders as
// "???". Everything here may run on any thread while no override set is being registered.
//
// Example:
//   TimeObject t(DateRecord{4, March, 2009}, TimeOfDay{7, 5, 9}, TimeZone(3600));
//   AutoUString<UTF8> s = Formatted(t);  // "Wed, 04 Mar 2009 07:05:09 +010000"

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/format/interval_format.h"
#include "foundation/base/format/value_formatters.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::base {

// A month outside 1-12 given to the month's formatter.
class CantFormatMonth : public DebuggableException {};

template <>
struct ObjectFormatter<Month> {
  AutoUString<UTF8> operator()(Month month) const;  // "January"
};

template <>
struct ObjectFormatter<DayOfWeek> {
  AutoUString<UTF8> operator()(DayOfWeek day) const;  // "Sunday"
};

template <>
struct ObjectFormatter<TimeOfDay> {
  AutoUString<UTF8> operator()(const TimeOfDay& time) const;  // "07:05:09"
};

template <>
struct ObjectFormatter<DateRecord> {
  AutoUString<UTF8> operator()(const DateRecord& date) const;  // "Wed, 04 Mar 2009"
};

template <>
struct ObjectFormatter<TimeZone> {
  AutoUString<UTF8> operator()(const TimeZone& zone) const;  // "+010000"
};

template <>
struct ObjectFormatter<TimeObject> {
  AutoUString<UTF8> operator()(const TimeObject& time) const;
};

// A sign and six digits hhmmss of the offset: "+053000", "-010000", "+000045"; GMT is
// "+000000".
AutoUString<UTF8> FormattedTimeZone(const TimeZone& zone);

namespace UnixPlatform {

// "Sunday" / "Sun"; "???" outside 0-6.
AutoUString<UTF8> FormattedLongDayOfWeek(DayOfWeek day);
AutoUString<UTF8> FormattedShortDayOfWeek(DayOfWeek day);
// The fixed texts of TimeOfDayToText and DateToText.
AutoUString<UTF8> FormattedTimeOfDay(const TimeOfDay& time);
AutoUString<UTF8> FormattedDateRecord(const DateRecord& date);
// The instant in the local zone as "{date} {time}", without the zone.
AutoUString<UTF8> FormattedLocalTime(Instant instant);

}  // namespace UnixPlatform

}  // namespace orv::base
