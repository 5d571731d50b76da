/*
 * Builds closed ranges from times and intervals, then combines, cuts, compares and writes them.
 * Functions here that return a range end in the two-argument constructor, directly or through
 * another function, and it puts the ends in order, so code that reads Start() and End() need not
 * check which comes first. The cutting functions and the intersection test their operands before
 * that call, because the constructor would turn an inverted pair round instead of refusing it.
 */
#include "inspectors/calendar/time_range.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::calendar {

namespace {

bool Earlier(const moment& a, const moment& b) {
  return static_cast<bool>(a < b);
}
moment EarlierOf(const moment& a, const moment& b) {
  return Earlier(b, a) ? b : a;
}
moment LaterOf(const moment& a, const moment& b) {
  return Earlier(a, b) ? b : a;
}

}  // namespace

time_range::time_range(const moment& a, const moment& b)
    : start_(EarlierOf(a, b)), end_(LaterOf(a, b)) {}

time_range RangeBetweenMoments(const moment& a, const moment& b) {
  return time_range(a, b);
}
// A negative d is accepted: m + d then lies before m, and the constructor makes it the start.
time_range RangeAfterMoment(const moment& m, const time_interval& d) {
  return time_range(m, m + d);
}
time_range RangeBeforeMoment(const time_interval& d, const moment& m) {
  return time_range(m - d, m);
}
time_range RangeFromRangeToMoment(const time_range& r, const moment& m) {
  return time_range(EarlierOf(r.Start(), m), LaterOf(r.End(), m));
}
time_range RangeFromMomentToRange(const moment& m, const time_range& r) {
  return RangeFromRangeToMoment(r, m);
}
time_range RangeAroundRanges(const time_range& a, const time_range& b) {
  return time_range(EarlierOf(a.Start(), b.Start()), LaterOf(a.End(), b.End()));
}

moment StartOfTimeRange(Of, const time_range& r) {
  return r.Start();
}
moment EndOfTimeRange(Of, const time_range& r) {
  return r.End();
}
time_interval LengthOfTimeRange(Of, const time_range& r) {
  return r.End() - r.Start();
}

time_range operator+(const time_range& a, const time_range& b) {
  return RangeAroundRanges(a, b);
}
time_range operator*(const time_range& a, const time_range& b) {
  // Must come before the return: for 1 to 2 and 5 to 6 the later start is 5 and the earlier end 2,
  // which the constructor would reorder into the gap, 2 to 5. The strict comparison lets 1 to 2
  // and 2 to 5 meet in 2 to 2.
  if (Earlier(a.End(), b.Start()) || Earlier(b.End(), a.Start()))
    throw NoSuchObject();
  return time_range(LaterOf(a.Start(), b.Start()), EarlierOf(a.End(), b.End()));
}
boolean RangeContainsMoment(const time_range& r, const moment& m) {
  return static_cast<bool>(r.Start() <= m) && static_cast<bool>(m <= r.End());
}
boolean RangeContainsRange(const time_range& a, const time_range& b) {
  return static_cast<bool>(a.Start() <= b.Start()) && static_cast<bool>(b.End() <= a.End());
}

time_range TimeRangeBefore(const moment& m, Of, const time_range& r) {
  // Without this test a time past the end would give a range reaching beyond r.
  if (!static_cast<bool>(RangeContainsMoment(r, m)))
    throw NoSuchObject();
  return time_range(r.Start(), m);
}
time_range TimeRangeAfter(const moment& m, Of, const time_range& r) {
  if (!static_cast<bool>(RangeContainsMoment(r, m)))
    throw NoSuchObject();
  return time_range(m, r.End());
}
time_range InitialTimeRange(const time_interval& d, Of, const time_range& r) {
  if (static_cast<bool>(d < time_interval_zero()))
    throw NoSuchObject();
  const time_interval length = r.End() - r.Start();
  // Comparing d with the length first means a huge d is never added to the start, where it could
  // overflow. For 10:00 to 12:00, 30 minutes gives 10:00 to 10:30 and 3 hours the whole range.
  return time_range(r.Start(), static_cast<bool>(d < length) ? r.Start() + d : r.End());
}
time_range FinalTimeRange(const time_interval& d, Of, const time_range& r) {
  if (static_cast<bool>(d < time_interval_zero()))
    throw NoSuchObject();
  const time_interval length = r.End() - r.Start();
  return time_range(static_cast<bool>(d < length) ? r.End() - d : r.Start(), r.End());
}

inspector_string asString(const time_range& r) {
  const inspector_string start = asString(r.Start());
  const inspector_string end = asString(r.End());
  std::string text(reinterpret_cast<const char*>(start.Begin()),
                   static_cast<std::size_t>(start.End() - start.Begin()));
  text += " to ";
  text.append(reinterpret_cast<const char*>(end.Begin()),
              static_cast<std::size_t>(end.End() - end.Begin()));
  return AsInspectorString(ConstData(text.data(), text.size()));
}

boolean operator==(const time_range& a, const time_range& b) {
  return static_cast<bool>(a.Start() == b.Start()) && static_cast<bool>(a.End() == b.End());
}
boolean operator<(const time_range& a, const time_range& b) {
  // 1 to 3 sorts before 1 to 5, and both before 2 to 3.
  if (Earlier(a.Start(), b.Start()))
    return true;
  return static_cast<bool>(a.Start() == b.Start()) && Earlier(a.End(), b.End());
}

}  // namespace orv::calendar
