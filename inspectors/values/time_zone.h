#pragma once
// time_zone: the relevance "time zone", the interval to add to a clock reading of the zone
// to obtain universal time: the offset east of universal time with its sign reversed, as
// a signed 64-bit count of microseconds. Universal time is 0; +0100 holds -1 hour; -0500
// holds +5 hours. Every count is a valid zone.
//
// Arithmetic is exact on the counts (NoSuchObject beyond 64 bits): zone + interval,
// interval + zone, zone - interval give a zone, zone - zone the interval between the
// counts. Since the count is the reversed offset, adding an interval moves a zone west:
// +0100 plus one hour is +0000. Equality and less-than compare the counts (less-than
// orders the unique values only: from farthest east to farthest west).
//
// Text:
//   asString      "+0100", "-0530": the sign, then the whole minutes of the offset as
//                 hours (at least two digits) and minutes; seconds are dropped. At most
//                 seven characters: beyond 9999 hours, or for the least count, NoSuchObject
//   time_zone_of  a zone alone, as the zone of the message-header date-time reads it
//                 ("+0530", "-0500", "gmt", "ut", "est" ... "pdt", any case, blanks around
//                 it); only the first 14 bytes are read; a military letter has no offset
//                 and fails; any failure is NoSuchObject
//
// local_time_zone_of is the offset in force at the moment of the call (daylight saving
// included), read anew every time; LocalTimeZoneAt the one in force at a given instant,
// for the current values that read their own clock (today's date, the current time of
// day), so that the offset and the instant come from one reading.
//
// Example:
//   time_zone z = time_zone_of(AsInspectorString(U8("+0100")));
//   asString(z + hour_of());                  // "+0000"

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::values {

class time_zone {
 public:
  constexpr time_zone() = default;
  constexpr explicit time_zone(time_interval count) : count_(count) {}

  constexpr time_interval Count() const { return count_; }

  static const char* TypeName() { return "time zone"; }

 private:
  time_interval count_;
};

static_assert(sizeof(time_zone) == 8);

time_zone local_time_zone_of();
time_zone universal_time_zone_of();
// The local zone's offset in force at the instant, not now (the other side of a
// daylight-saving change has its own); the offset now when the C library cannot tell.
base::TimeZone LocalTimeZoneAt(base::Instant instant);

relevance_engine::boolean operator==(const time_zone& a, const time_zone& b);
// Ordinary bool: the key order of the unique values.
bool operator<(const time_zone& a, const time_zone& b);

time_zone operator+(const time_zone& z, const time_interval& t);
time_zone operator+(const time_interval& t, const time_zone& z);
time_zone operator-(const time_zone& z, const time_interval& t);
time_interval operator-(const time_zone& a, const time_zone& b);

relevance_engine::inspector_string asString(const time_zone& z);
time_zone time_zone_of(const relevance_engine::inspector_string& text);
time_zone asTimeZone(const relevance_engine::inspector_string& text);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const time_zone& z) {
  return fingerprinter << z.Count();
}

}  // namespace orv::values
