#pragma once
// time_interval: the relevance "time interval", a signed 64-bit count of microseconds
// (about +-106751991 days; every value is valid). The same unit as the base library's
// TimeInterval, converted without change of value. The time, zone and calendar values
// step and measure with it.
//
// Arithmetic is exact on the counts through the integer operations: a result outside
// 64 bits, a zero divisor, the least value divided by -1, and the negation or absolute
// value of the least value are NoSuchObject. Division and remainder are floored (the
// remainder takes the divisor's sign): -90 s / minute = -2, -1 s mod minute = 59 s; the
// least value mod -1 microsecond is 0.
//
// Text ("string" cast, foundation/base/time/interval_text.h): "-" when negative; the days with
// " day" or " days" (none when 0), then ", " and hh:mm:ss when a clock part remains, and
// ".mmm" or ".mmmuuu" for a fraction: "00:00:00", "1 day", "1 day, 01:00:00",
// "00:00:01.500", "-00:00:00.000001". Reading ("time interval" cast and property) accepts
// that form and looser ones ("1 days,1:2:3", ".5 days", "99:99:99", "+1 day"), computed in
// double precision and truncated to the microsecond, clamped to the 64-bit range; any
// other text is NoSuchObject.
//
// Fingerprint: the count's eight bytes, as for an integer.
//
// Example:
//   time_interval t = integer(90) * second_of();
//   t / minute_of();                          // integer(1)
//   asString(-t);                             // "-00:01:30"

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::values {

class time_interval {
 public:
  constexpr time_interval() = default;
  constexpr explicit time_interval(relevance_engine::integer microseconds) : count_(microseconds) {}
  constexpr explicit time_interval(base::TimeInterval t) : count_(t.Microseconds()) {}

  constexpr relevance_engine::integer Count() const { return count_; }
  constexpr std::int64_t Microseconds() const { return count_.Value(); }
  constexpr base::TimeInterval AsTimeInterval() const { return base::TimeInterval(count_.Value()); }

  static const char* TypeName() { return "time interval"; }

 private:
  relevance_engine::integer count_;
};

static_assert(sizeof(time_interval) == 8);

time_interval time_interval_zero();
time_interval microsecond_of();
time_interval millisecond_of();
time_interval second_of();
time_interval minute_of();
time_interval hour_of();
time_interval day_of();
time_interval week_of();
time_interval greatest_time_interval_of();
time_interval least_time_interval_of();

relevance_engine::boolean operator==(const time_interval& a, const time_interval& b);
relevance_engine::boolean operator<=(const time_interval& a, const time_interval& b);
relevance_engine::boolean operator<(const time_interval& a, const time_interval& b);
relevance_engine::boolean operator>(const time_interval& a, const time_interval& b);

time_interval operator-(const time_interval& a);
time_interval operator+(const time_interval& a, const time_interval& b);
time_interval operator-(const time_interval& a, const time_interval& b);
time_interval operator*(const time_interval& a, const relevance_engine::integer& n);
time_interval operator*(const relevance_engine::integer& n, const time_interval& a);
relevance_engine::integer operator/(const time_interval& a, const time_interval& b);
time_interval operator/(const time_interval& a, const relevance_engine::integer& n);
time_interval operator%(const time_interval& a, const time_interval& b);
time_interval absolute_value_of(const time_interval& a);

relevance_engine::inspector_string asString(const time_interval& a);
time_interval StringToTimeInterval(const relevance_engine::inspector_string& text);
time_interval time_interval_of(const relevance_engine::inspector_string& text);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const time_interval& a) {
  return fingerprinter << a.Count();
}

}  // namespace orv::values
