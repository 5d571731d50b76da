#pragma once
// moment: the relevance "time", a point in time as a signed 64-bit count of microseconds
// since 1970-01-01 00:00:00 universal time, the base library's Instant in relevance form.
// Every count is a valid time; inspectors that report times build them with AsMoment.
//
// Arithmetic with time intervals (time_interval.h) is exact on the counts: time +
// interval, interval + time, time - interval, time - time (an interval); a result outside
// 64 bits is NoSuchObject. Comparisons compare the counts.
//
// Text:
//   asString, asLocalString       "Tue, 01 Jan 2019 00:00:00 +0000": in the local offset
//                                 in force now, whatever it was at the time shown (in
//                                 winter a summer time shows the winter offset); the
//                                 same text, but only "local string" is fingerprinted
//                                 with the local zone
//   asUniversalString             the same in universal time
//                                 Each cuts the count to the whole second toward zero
//                                 first; a time outside the years 1 to 9999 (in that
//                                 zone) has no text (NoSuchObject): the form has four
//                                 digits of year
//   time_of(text)                 the date-time of message headers
//   (foundation/base/time/time_text.h)
//                                 that must name its zone; local_time_of and
//                                 universal_time_of read text without a zone in the local
//                                 zone (the offset in force now) or in universal time.
//                                 Any failure (bad text, no such date, wrong weekday, no
//                                 zone for time_of) is NoSuchObject. A parsed time is a
//                                 whole second.
//   moment_now()                  the current time, a whole second: Instant::Now, so the
//                                 wall-clock seam (foundation/base/time/clock_offset_file.h) moves
//                                 it
// Fingerprint: the count's eight bytes, as for an integer.
//
// Example:
//   moment t = universal_time_of(AsInspectorString(U8("1 Jan 2019 00:00:00")));
//   asUniversalString(t + day_of());          // "Wed, 02 Jan 2019 00:00:00 +0000"

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::values {

class moment {
 public:
  constexpr moment() = default;
  constexpr explicit moment(relevance_engine::integer microseconds) : count_(microseconds) {}

  constexpr relevance_engine::integer Count() const { return count_; }

  static const char* TypeName() { return "time"; }

 private:
  relevance_engine::integer count_;
};

static_assert(sizeof(moment) == 8);

moment AsMoment(const base::Instant& instant);
base::Instant AsInstant(const moment& m);
moment january_1_1970();
moment january_1_1904_GMT();
// january_1_1904_GMT less the local zone's offset now in force.
moment january_1_1904_Local();
moment moment_now();

relevance_engine::boolean operator==(const moment& a, const moment& b);
relevance_engine::boolean operator<=(const moment& a, const moment& b);
relevance_engine::boolean operator<(const moment& a, const moment& b);
relevance_engine::boolean operator>(const moment& a, const moment& b);

moment operator+(const moment& m, const time_interval& t);
moment operator+(const time_interval& t, const moment& m);
moment operator-(const moment& m, const time_interval& t);
time_interval operator-(const moment& a, const moment& b);

// The time a broken-down date, time of day and zone stand for; NoSuchObject beyond 64 bits.
moment MomentOfTimeObject(const base::TimeObject& t);

relevance_engine::inspector_string asString(const moment& m);
relevance_engine::inspector_string asLocalString(const moment& m);
relevance_engine::inspector_string asUniversalString(const moment& m);
moment time_of(const relevance_engine::inspector_string& text);
moment local_time_of(const relevance_engine::inspector_string& text);
moment universal_time_of(const relevance_engine::inspector_string& text);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const moment& m) {
  return fingerprinter << m.Count();
}

}  // namespace orv::values
