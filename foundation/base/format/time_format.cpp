#include "foundation/base/format/time_format.h"

#include "foundation/base/format/format_override.h"

namespace orv::base {

namespace {

const char* const kLongDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

UStringRef<UTF8> View(const char* literal) {
  const auto* p = reinterpret_cast<const uint8_t*>(literal);
  return UStringRef<UTF8>(p, p + std::char_traits<char>::length(literal));
}

// A name that is both its key and its default text.
AutoUString<UTF8> Name(const char* name) {
  UStringRef<UTF8> n = View(name);
  return MakeUString(UFormat(n, n));
}

// The fixed ASCII texts of foundation/base/time/instant.h are UTF-8 as they stand.
AutoUString<UTF8> FromAscii(ConstData ascii) {
  return MakeUString(UStringRef<UTF8>(ascii.Start(), ascii.Start() + ascii.Length()));
}

AutoUString<UTF8> Digit(uint32_t value) {
  return Formatted(static_cast<unsigned long long>(value));
}

}  // namespace

AutoUString<UTF8> ObjectFormatter<Month>::operator()(Month month) const {
  if (month < January || month > December)
    throw CantFormatMonth();
  return Name(kMonths[month - 1]);
}

AutoUString<UTF8> ObjectFormatter<DayOfWeek>::operator()(DayOfWeek day) const {
  return UnixPlatform::FormattedLongDayOfWeek(day);
}

AutoUString<UTF8> ObjectFormatter<TimeOfDay>::operator()(const TimeOfDay& time) const {
  return UnixPlatform::FormattedTimeOfDay(time);
}

AutoUString<UTF8> ObjectFormatter<DateRecord>::operator()(const DateRecord& date) const {
  return UnixPlatform::FormattedDateRecord(date);
}

AutoUString<UTF8> ObjectFormatter<TimeZone>::operator()(const TimeZone& zone) const {
  return FormattedTimeZone(zone);
}

AutoUString<UTF8> ObjectFormatter<TimeObject>::operator()(const TimeObject& time) const {
  UStringRef<UTF8> key = U8("{date} {time} {time_zone}");
  return MakeUString(UFormat(key, key) + UnixPlatform::FormattedDateRecord(time.date) +
                     UnixPlatform::FormattedTimeOfDay(time.time) + FormattedTimeZone(time.zone));
}

AutoUString<UTF8> FormattedTimeZone(const TimeZone& zone) {
  int64_t offset = zone.offsetSeconds;
  uint32_t a = static_cast<uint32_t>(offset < 0 ? -offset : offset);
  UStringRef<UTF8> key =
      offset < 0
          ? U8("-{hoursWestTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}")
          : U8("+{hoursEastTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}");
  return MakeUString(UFormat(key, key) + Digit(a / 36000) + Digit((a / 3600) % 10) +
                     Digit((a / 600) % 6) + Digit((a / 60) % 10) + Digit((a / 10) % 6) +
                     Digit(a % 10));
}

namespace UnixPlatform {

AutoUString<UTF8> FormattedLongDayOfWeek(DayOfWeek day) {
  return Name(day >= Sunday && day <= Saturday ? kLongDays[day] : "???");
}

AutoUString<UTF8> FormattedShortDayOfWeek(DayOfWeek day) {
  return Name(day >= Sunday && day <= Saturday ? kShortDays[day] : "???");
}

AutoUString<UTF8> FormattedTimeOfDay(const TimeOfDay& time) {
  return FromAscii(TimeOfDayToText(time));
}

AutoUString<UTF8> FormattedDateRecord(const DateRecord& date) {
  return FromAscii(DateToText(date));
}

AutoUString<UTF8> FormattedLocalTime(Instant instant) {
  TimeObject local(instant, TimeZone::Local());
  UStringRef<UTF8> key = U8("{date} {time}");
  return MakeUString(UFormat(key, key) + FormattedDateRecord(local.date) +
                     FormattedTimeOfDay(local.time));
}

}  // namespace UnixPlatform

}  // namespace orv::base
