#include "inspectors/calendar/zoned_time_of_day.h"

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/time/time_text.h"
#include "inspectors/calendar/calendar_clock.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

namespace {

constexpr std::size_t kLongestText = 14;

// Seconds east of Greenwich: universal time minus the zone's clock, negated and floored to
// whole seconds (the negation of the least count raises NoSuchObject).
std::int64_t EastSeconds(const time_zone& zone) {
  return ((-zone.Count()) / second_of()).Value();
}

bool FitsTimeZone(std::int64_t seconds) {
  return seconds >= INT32_MIN && seconds <= INT32_MAX;
}

time_zone ZoneOfSeconds(std::int32_t eastSeconds) {
  return time_zone(time_interval_zero() - integer(eastSeconds) * second_of());
}

// The clock time of a in b's zone.
time_of_day InZoneOf(const zoned_time_of_day& a, const zoned_time_of_day& b) {
  return a.Time() + (a.Zone() - b.Zone());
}

template <class Parse>
zoned_time_of_day Parsed(Parse parse) {
  try {
    return AsZoned_time_of_day(parse());
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
}

}  // namespace

ZonedTimeOfDay AsZonedTimeOfDay(const zoned_time_of_day& z) {
  ZonedTimeOfDay parts;
  parts.time = AsTimeOfDay(z.Time());
  const std::int64_t east = EastSeconds(z.Zone());
  // A TimeZone holds 32 bits of seconds: a wrapped count would name another offset, even
  // one of the other sign.
  if (!FitsTimeZone(east))
    throw NoSuchObject();
  parts.zone = TimeZone(static_cast<std::int32_t>(east));
  return parts;
}

zoned_time_of_day AsZoned_time_of_day(const ZonedTimeOfDay& z) {
  return zoned_time_of_day(AsTime_of_day(z.time), ZoneOfSeconds(z.zone.offsetSeconds));
}

zoned_time_of_day ConvertedInto(const zoned_time_of_day& z, const time_zone& zone) {
  return zoned_time_of_day(z.Time() + (z.Zone() - zone), zone);
}

time_of_day UniversalTimeOfDay(const zoned_time_of_day& z) {
  return z.Time() + z.Zone().Count();
}

boolean operator<(const zoned_time_of_day& a, const zoned_time_of_day& b) {
  return InZoneOf(a, b) < b.Time();
}
boolean operator<=(const zoned_time_of_day& a, const zoned_time_of_day& b) {
  return InZoneOf(a, b) <= b.Time();
}
boolean operator==(const zoned_time_of_day& a, const zoned_time_of_day& b) {
  return InZoneOf(a, b) == b.Time();
}

time_of_day TimeOfZonedTimeOfDay(Of, const zoned_time_of_day& z) {
  return z.Time();
}
time_zone ZoneOfZonedTimeOfDay(Of, const zoned_time_of_day& z) {
  return z.Zone();
}

zoned_time_of_day TimeOfDayAndTimeZone(const time_of_day& t, const time_zone& zone) {
  return zoned_time_of_day(t, zone);
}
zoned_time_of_day TimeZoneAndTimeOfDay(const time_zone& zone, const time_of_day& t) {
  return zoned_time_of_day(t, zone);
}
zoned_time_of_day ZonedTimeOfDayAndTimeZone(const zoned_time_of_day& z, const time_zone& zone) {
  return ConvertedInto(z, zone);
}
zoned_time_of_day TimeZoneAndZonedTimeOfDay(const time_zone& zone, const zoned_time_of_day& z) {
  return ConvertedInto(z, zone);
}

zoned_time_of_day operator+(const zoned_time_of_day& z, const time_interval& d) {
  return zoned_time_of_day(z.Time() + d, z.Zone());
}
zoned_time_of_day operator+(const time_interval& d, const zoned_time_of_day& z) {
  return zoned_time_of_day(d + z.Time(), z.Zone());
}
zoned_time_of_day operator-(const zoned_time_of_day& z, const time_interval& d) {
  return zoned_time_of_day(z.Time() - d, z.Zone());
}
time_interval operator-(const zoned_time_of_day& a, const zoned_time_of_day& b) {
  return InZoneOf(a, b) - b.Time();
}

integer ZonedHourOfDay(Of, const zoned_time_of_day& z) {
  return HourOfDay(Of(), z.Time());
}
integer ZonedMinuteOfHour(Of, const zoned_time_of_day& z) {
  return MinuteOfHour(Of(), z.Time());
}
integer ZonedSecondOfMinute(Of, const zoned_time_of_day& z) {
  return SecondOfMinute(Of(), z.Time());
}
inspector_string ZonedTwoDigitHour(Of, const zoned_time_of_day& z) {
  return TwoDigitHour(Of(), z.Time());
}
inspector_string ZonedTwoDigitMinute(Of, const zoned_time_of_day& z) {
  return TwoDigitMinute(Of(), z.Time());
}
inspector_string ZonedTwoDigitSecond(Of, const zoned_time_of_day& z) {
  return TwoDigitSecond(Of(), z.Time());
}

zoned_time_of_day StringAsZonedTimeOfDay(const inspector_string& text) {
  return Parsed([&] { return TextToZonedTimeOfDay(text.Ref()); });
}
zoned_time_of_day StringAsUniversalZonedTimeOfDay(const inspector_string& text) {
  return Parsed([&] { return TextToZonedTimeOfDay(text.Ref(), TimeZone()); });
}
zoned_time_of_day StringAsLocalZonedTimeOfDay(const inspector_string& text) {
  return Parsed([&] { return TextToZonedTimeOfDay(text.Ref(), TimeZone::Local()); });
}

inspector_string ZonedTimeOfDayAsString(const zoned_time_of_day& z) {
  // An offset of 100 hours or more takes three hour digits or more and is cut with the
  // text: its first hour digits stay, as far as they fit.
  const std::int64_t east = EastSeconds(z.Zone());
  if (FitsTimeZone(east)) {
    const auto text = ZonedTimeOfDayToText(AsZonedTimeOfDay(z));
    return AsInspectorString(ConstData(text));
  }
  // Hundreds of thousands of hours: no minutes fit after them.
  const std::uint64_t hours =
      (east < 0 ? 0 - static_cast<std::uint64_t>(east) : static_cast<std::uint64_t>(east)) / 3600;
  const std::string digits = (east < 0 ? "-" : "+") + std::to_string(hours);
  BufferOfSize<kLongestText> text;
  static_cast<Buffer&>(text) << AsTimeOfDay(z.Time()) << ConstData(" ")
                             << ConstData(digits.data(), digits.size());
  return AsInspectorString(text.Used());
}

zoned_time_of_day TimeOfMoment(const time_zone& zone, Of, const moment& m) {
  return zoned_time_of_day(time_of_day((m - january_1_1970()) - zone.Count()), zone);
}
zoned_time_of_day CurrentTimeInZone(const time_zone& zone) {
  return TimeOfMoment(zone, Of(), AsMoment(CalendarNow()));
}
zoned_time_of_day CurrentTime() {
  // The offset in force at the instant read, from one reading of the clock: across a
  // daylight-saving change the two would otherwise disagree.
  const Instant now = CalendarNow();
  return TimeOfMoment(ZoneOfSeconds(LocalTimeZoneAt(now).offsetSeconds), Of(), AsMoment(now));
}

}  // namespace orv::calendar
