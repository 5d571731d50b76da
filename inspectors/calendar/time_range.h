#pragma once
// time_range: the relevance "time range", the closed stretch between two times (moment),
// start never later than end. Every operation orders the two ends it makes, so a range of
// zero length (start = end) is valid and holds exactly that time.
//
//   a & b (times), t & d, d & t (a time and an interval), r & t, t & r, r & s: the smallest
//   range holding both operands; a + b is r & s (gaps included); a * b is the part both
//   hold, NoSuchObject when they do not meet (touching ranges meet in one moment).
//   contains (a time or a range), closed at both ends.
//   range before / after a time the range holds: from the start to it, from it to the end;
//   NoSuchObject for a time outside.
//   initial / final part of a length d >= 0: the first or last d of the range, the whole
//   range when it is shorter; NoSuchObject for a negative d.
//   Arithmetic beyond 64 bits of microseconds is NoSuchObject.
//
// Text: both ends as the "time" type writes them, joined by " to ".
// Unique values order by start, then end. Fingerprint: the start, then the end.
//
// Example:
//   time_range r = RangeAfterMoment(january_1_1970(), day_of());
//   InitialTimeRange(hour_of(), Of(), r);      // the first hour of 1 January 1970

#include "inspectors/calendar/month_count.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::calendar {

class time_range {
 public:
  time_range() = default;
  // The range between the two, in either order.
  time_range(const values::moment& a, const values::moment& b);

  values::moment Start() const { return start_; }
  values::moment End() const { return end_; }

  static const char* TypeName() { return "time range"; }

 private:
  values::moment start_;
  values::moment end_;
};

static_assert(sizeof(time_range) == 16);

time_range RangeBetweenMoments(const values::moment& a, const values::moment& b);
time_range RangeAfterMoment(const values::moment& m, const values::time_interval& d);
time_range RangeBeforeMoment(const values::time_interval& d, const values::moment& m);
time_range RangeFromRangeToMoment(const time_range& r, const values::moment& m);
time_range RangeFromMomentToRange(const values::moment& m, const time_range& r);
time_range RangeAroundRanges(const time_range& a, const time_range& b);

values::moment StartOfTimeRange(Of, const time_range& r);
values::moment EndOfTimeRange(Of, const time_range& r);
values::time_interval LengthOfTimeRange(Of, const time_range& r);

time_range operator+(const time_range& a, const time_range& b);
time_range operator*(const time_range& a, const time_range& b);
relevance_engine::boolean RangeContainsMoment(const time_range& r, const values::moment& m);
relevance_engine::boolean RangeContainsRange(const time_range& a, const time_range& b);

time_range TimeRangeBefore(const values::moment& m, Of, const time_range& r);
time_range TimeRangeAfter(const values::moment& m, Of, const time_range& r);
time_range InitialTimeRange(const values::time_interval& d, Of, const time_range& r);
time_range FinalTimeRange(const values::time_interval& d, Of, const time_range& r);

relevance_engine::inspector_string asString(const time_range& r);

relevance_engine::boolean operator==(const time_range& a, const time_range& b);
relevance_engine::boolean operator<(const time_range& a, const time_range& b);

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const time_range& r) {
  return fingerprinter << r.Start() << r.End();
}

}  // namespace orv::calendar
