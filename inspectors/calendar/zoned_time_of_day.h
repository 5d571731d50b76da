#pragma once
// zoned_time_of_day: the relevance "time of day with time zone", a clock time (time_of_day)
// as read in a zone (time_zone: universal time minus the zone's clock), so that it names one
// instant of a day wherever it is evaluated. Its universal time of day is time + zone,
// reduced to a day. Converting into a zone Z keeps the instant: time + (zone - Z), zone Z.
//
// Relations read the left value in the right one's zone and compare clock times there, so
// "=" holds exactly for the same instant of the day; "<" and "<=" are a clock-face order
// from the right zone's midnight and are not transitive across zones (23:00 +0000 and
// 23:30 -0100 are each less than the other). a - b is the forward distance from b's instant
// to a's, 0 to just under a day. An interval moves the clock time in its own zone.
//
// Text:
//   reading   "h:mm[:ss]" then a zone "+hhmm", "-hhmm" or one of ut gmt est edt cst cdt mst
//             mdt pst pdt (foundation/base/time/time_text.h). StringAsZonedTimeOfDay needs the
//             zone; the universal and local readings take text without one in that zone, and
//             convert text with one into it. Any failure is NoSuchObject.
//   writing   "hh:mm:ss +hhmm" (the offset's seconds dropped), at most 14 characters: an
//             offset of 100 hours or more (read from +9960 to +9999 or made by zone
//             arithmetic) takes three hour digits or more and is cut after the first four,
//             so that text reads back as another offset ("10:10 -9976" writes
//             "10:10:00 -1001"). Only a zone of the least count has no text (NoSuchObject).
//             AsZonedTimeOfDay refuses (NoSuchObject) an offset beyond a TimeZone's 32 bits
//             of seconds.
//
// Unique values count values naming the same instant of the day as one (the first shown),
// ordered by their universal time of day.
//
// Current values read CalendarNow (whole seconds) at every call; the local forms read the
// local offset in force at that call.
//
// Fingerprint: the time, then the zone, each as an integer.
//
// Example:
//   zoned_time_of_day z = StringAsZonedTimeOfDay(AsInspectorString(U8("10:00 +0100")));
//   ZonedTimeOfDayAsString(ZonedTimeOfDayAndTimeZone(z, universal_time_zone_of()));
//                                                                  // "09:00:00 +0000"

#include "foundation/base/time/instant.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/time_of_day.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "inspectors/values/time_zone.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"
#include "relevance/types/comparable_registration.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class zoned_time_of_day {
 public:
  zoned_time_of_day() = default;
  zoned_time_of_day(time_of_day time, values::time_zone zone) : time_(time), zone_(zone) {}

  time_of_day Time() const { return time_; }
  values::time_zone Zone() const { return zone_; }

  static const char* TypeName() { return "time of day with time zone"; }

 private:
  time_of_day time_;
  values::time_zone zone_;
};

static_assert(sizeof(zoned_time_of_day) == 16);

base::ZonedTimeOfDay AsZonedTimeOfDay(const zoned_time_of_day& z);
zoned_time_of_day AsZoned_time_of_day(const base::ZonedTimeOfDay& z);
// The same instant read in zone.
zoned_time_of_day ConvertedInto(const zoned_time_of_day& z, const values::time_zone& zone);
// The clock time in universal time.
time_of_day UniversalTimeOfDay(const zoned_time_of_day& z);

relevance_engine::boolean operator<(const zoned_time_of_day& a, const zoned_time_of_day& b);
relevance_engine::boolean operator<=(const zoned_time_of_day& a, const zoned_time_of_day& b);
relevance_engine::boolean operator==(const zoned_time_of_day& a, const zoned_time_of_day& b);

time_of_day TimeOfZonedTimeOfDay(Of, const zoned_time_of_day& z);
values::time_zone ZoneOfZonedTimeOfDay(Of, const zoned_time_of_day& z);

zoned_time_of_day TimeOfDayAndTimeZone(const time_of_day& t, const values::time_zone& zone);
zoned_time_of_day TimeZoneAndTimeOfDay(const values::time_zone& zone, const time_of_day& t);
zoned_time_of_day ZonedTimeOfDayAndTimeZone(const zoned_time_of_day& z,
                                            const values::time_zone& zone);
zoned_time_of_day TimeZoneAndZonedTimeOfDay(const values::time_zone& zone,
                                            const zoned_time_of_day& z);

zoned_time_of_day operator+(const zoned_time_of_day& z, const values::time_interval& d);
zoned_time_of_day operator+(const values::time_interval& d, const zoned_time_of_day& z);
zoned_time_of_day operator-(const zoned_time_of_day& z, const values::time_interval& d);
values::time_interval operator-(const zoned_time_of_day& a, const zoned_time_of_day& b);

relevance_engine::integer ZonedHourOfDay(Of, const zoned_time_of_day& z);
relevance_engine::integer ZonedMinuteOfHour(Of, const zoned_time_of_day& z);
relevance_engine::integer ZonedSecondOfMinute(Of, const zoned_time_of_day& z);
relevance_engine::inspector_string ZonedTwoDigitHour(Of, const zoned_time_of_day& z);
relevance_engine::inspector_string ZonedTwoDigitMinute(Of, const zoned_time_of_day& z);
relevance_engine::inspector_string ZonedTwoDigitSecond(Of, const zoned_time_of_day& z);

zoned_time_of_day StringAsZonedTimeOfDay(const relevance_engine::inspector_string& text);
zoned_time_of_day StringAsUniversalZonedTimeOfDay(const relevance_engine::inspector_string& text);
zoned_time_of_day StringAsLocalZonedTimeOfDay(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string ZonedTimeOfDayAsString(const zoned_time_of_day& z);

zoned_time_of_day TimeOfMoment(const values::time_zone& zone, Of, const values::moment& m);
zoned_time_of_day CurrentTimeInZone(const values::time_zone& zone);
zoned_time_of_day CurrentTime();

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const zoned_time_of_day& z) {
  return fingerprinter << z.Time() << z.Zone();
}

}  // namespace orv::calendar

// Unique values: one key per instant of the day (a strict weak order, unlike "<").
template <>
struct orv::types::ComparableLess<orv::calendar::zoned_time_of_day> {
  bool operator()(const orv::calendar::zoned_time_of_day& a,
                  const orv::calendar::zoned_time_of_day& b) const {
    return orv::calendar::UniversalTimeOfDay(a).Microseconds() <
           orv::calendar::UniversalTimeOfDay(b).Microseconds();
  }
};
