/*
 * Computes with time intervals by handing their microsecond counts to the engine's integer type,
 * so overflow and zero divisors are settled there and not here. The unit functions build fixed
 * intervals, and the operators unwrap the counts, calculate and wrap the result again. Only the
 * text functions leave the integer type: they go through the base library's TimeInterval and its
 * text routines. None of the functions keeps state, so they can be called in any order.
 */
#include "inspectors/values/time_interval.h"

#include "foundation/base/time/interval_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

time_interval time_interval_zero() {
  return time_interval(integer(0));
}
// A count of 1, the unit of the type: dividing an interval by it gives the bare count.
time_interval microsecond_of() {
  return time_interval(integer(1));
}
time_interval millisecond_of() {
  return time_interval(TimeInterval::Millisecond());
}
time_interval second_of() {
  return time_interval(TimeInterval::Second());
}
time_interval minute_of() {
  return time_interval(TimeInterval::Minute());
}
time_interval hour_of() {
  return time_interval(TimeInterval::Hour());
}
time_interval day_of() {
  return time_interval(TimeInterval::Day());
}
// Seven days of fixed length, so a week takes no account of daylight saving changes.
time_interval week_of() {
  return time_interval(TimeInterval::Day() * 7);
}
time_interval greatest_time_interval_of() {
  return time_interval(integer(kGreatestInteger));
}
// This value has no positive counterpart in 64 bits, so negating it gives no value.
time_interval least_time_interval_of() {
  return time_interval(integer(kLeastInteger));
}

boolean operator==(const time_interval& a, const time_interval& b) {
  return a.Count() == b.Count();
}
boolean operator<=(const time_interval& a, const time_interval& b) {
  return a.Count() <= b.Count();
}
boolean operator<(const time_interval& a, const time_interval& b) {
  return a.Count() < b.Count();
}
// Written as less-than with the operands exchanged.
boolean operator>(const time_interval& a, const time_interval& b) {
  return b.Count() < a.Count();
}

time_interval operator-(const time_interval& a) {
  return time_interval(-a.Count());
}
time_interval operator+(const time_interval& a, const time_interval& b) {
  return time_interval(a.Count() + b.Count());
}
time_interval operator-(const time_interval& a, const time_interval& b) {
  return time_interval(a.Count() - b.Count());
}
time_interval operator*(const time_interval& a, const integer& n) {
  return time_interval(a.Count() * n);
}
time_interval operator*(const integer& n, const time_interval& a) {
  return time_interval(n * a.Count());
}
// The units cancel, so the result is a plain integer, rounded down: 90 s / minute is 1.
integer operator/(const time_interval& a, const time_interval& b) {
  return a.Count() / b.Count();
}
// Also rounds down and not towards zero: -1 microsecond / 2 is -1 microsecond.
time_interval operator/(const time_interval& a, const integer& n) {
  return time_interval(a.Count() / n);
}
// With a negative divisor the result is negative or zero: 1 s mod -1 minute is -59 s.
time_interval operator%(const time_interval& a, const time_interval& b) {
  return time_interval(a.Count() % b.Count());
}
// The inner call receives an integer and so selects the integer overload; it is not a recursion.
time_interval absolute_value_of(const time_interval& a) {
  return time_interval(absolute_value_of(a.Count()));
}

inspector_string asString(const time_interval& a) {
  return AsInspectorString(ConstData(IntervalToText(a.AsTimeInterval())));
}

time_interval StringToTimeInterval(const inspector_string& text) {
  try {
    return time_interval(TextToInterval(text.Bytes()));
  } catch (const DebuggableException&) {
    // Turns a failed reading into the engine's "no value", so that callers see one kind of failure
    // whatever the text routine reported.
    throw NoSuchObject();
  }
}

time_interval time_interval_of(const inspector_string& text) {
  return StringToTimeInterval(text);
}

}  // namespace orv::values
