/*
 * Converts between zone offsets in seconds east, as the base library and the C library give them,
 * and the reversed microsecond count that a time_zone holds. The sign is turned in two places,
 * FromOffsetSeconds on the way in and asString on the way out, and they must stay in step. Reading
 * text borrows the date-time parser by placing the zone after a fixed date. Arithmetic is left to
 * time_interval, which also raises the overflow failures.
 */
#include "inspectors/values/time_zone.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/instant.h"
#include "foundation/base/time/time_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// A zone's text is read as the zone of a complete date-time after this fixed start.
constexpr char kPrefix[] = "09 Mar 1999 00:00 ";
// Leaves out the terminating zero, which would otherwise end up between the date and the zone. The
// prefix is 18 bytes, so a capacity of 32 leaves 14 for the caller's text.
constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr std::size_t kTextCapacity = 32;
// The widest text: sign, four digits of hours, two of minutes.
constexpr std::size_t kLongestText = 7;
constexpr std::int64_t kMostHours = 9999;

// Subtracts because the count is reversed: 3600 seconds east becomes a count of -3600000000
// microseconds.
time_zone FromOffsetSeconds(std::int64_t eastSeconds) {
  return universal_time_zone_of() - integer(eastSeconds) * second_of();
}

}  // namespace

time_zone local_time_zone_of() {
  return FromOffsetSeconds(TimeZone::Local().offsetSeconds);
}

TimeZone LocalTimeZoneAt(Instant instant) {
  const std::int64_t micro = instant.Microseconds();
  // Rounds down, since C++ division truncates towards zero: -1 microsecond belongs to second -1,
  // not to second 0.
  const std::int64_t seconds = micro / 1000000 - (micro % 1000000 < 0 ? 1 : 0);
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr)
    return TimeZone::Local();
  // tm_gmtoff is already in seconds east of universal time, so no sign is turned here.
  return TimeZone(static_cast<std::int32_t>(local.tm_gmtoff));
}

time_zone universal_time_zone_of() {
  return time_zone(time_interval_zero());
}

boolean operator==(const time_zone& a, const time_zone& b) {
  return a.Count() == b.Count();
}
bool operator<(const time_zone& a, const time_zone& b) {
  return a.Count().Microseconds() < b.Count().Microseconds();
}

time_zone operator+(const time_zone& z, const time_interval& t) {
  return time_zone(z.Count() + t);
}
time_zone operator+(const time_interval& t, const time_zone& z) {
  return time_zone(t + z.Count());
}
time_zone operator-(const time_zone& z, const time_interval& t) {
  return time_zone(z.Count() - t);
}
time_interval operator-(const time_zone& a, const time_zone& b) {
  return a.Count() - b.Count();
}

inspector_string asString(const time_zone& z) {
  // Negation of the least count raises NoSuchObject; the division is floored.
  integer east = (-z.Count()) / second_of();
  std::int64_t seconds = east.Value();
  // Takes the size of the hours without the sign: -5400 seconds gives 1.
  std::int64_t hours = (seconds < 0 ? -(seconds / 3600) : seconds / 3600);
  // Must come before the narrowing below. At most 9999 hours, 59 minutes and 59 seconds pass,
  // which is 35999999 seconds and fits both 32 bits and the seven-character buffer.
  if (hours > kMostHours)
    throw NoSuchObject();
  BufferOfSize<kLongestText> text;
  static_cast<Buffer&>(text) << TimeZone(static_cast<std::int32_t>(seconds));
  return AsInspectorString(text.Used());
}

time_zone time_zone_of(const inspector_string& text) {
  char area[kTextCapacity];
  std::memcpy(area, kPrefix, kPrefixLength);
  ConstData bytes = EncodingCast<ConstData>(text.Ref());
  // Longer text is cut, not refused, so a zone that starts too late is lost: ten blanks before
  // +0100 leave only "+010" to be read.
  std::size_t taken = std::min(bytes.Length(), kTextCapacity - kPrefixLength);
  // Empty text may come with a null pointer, which memcpy must not be given even for zero bytes.
  if (taken != 0)
    std::memcpy(area + kPrefixLength, bytes.begin(), taken);
  auto first = reinterpret_cast<const unsigned char*>(area);
  // The end is passed explicitly because the area has no terminating zero.
  auto whole = EncodingCast<UStringRef<UTF8>>(ConstData(first, first + kPrefixLength + taken));
  TimeObject parsed;
  try {
    parsed = TextToTime(whole);
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
  // Only the zone of the parsed result is used; the fixed date and time are dropped.
  return FromOffsetSeconds(parsed.zone.offsetSeconds);
}

time_zone asTimeZone(const inspector_string& text) {
  return time_zone_of(text);
}

}  // namespace orv::values
