#include "inspectors/values/moment.h"

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/time/time_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// The seconds from 1970-01-01 00:00:00 GMT to the parsed time, as a time.
moment FromParsed(const TimeObject& parsed) {
  std::int64_t seconds = parsed - TimeObject();
  return january_1_1970() + integer(seconds) * second_of();
}

// The text has four digits of year: times before 0001-01-01 00:00:00 or after
// 9999-12-31 23:59:59 (in the zone shown) have none.
inspector_string TextIn(const moment& m, const TimeZone& zone) {
  constexpr std::int64_t kFirstSecond = -62135596800;  // 0001-01-01 00:00:00
  constexpr std::int64_t kLastSecond = 253402300799;   // 9999-12-31 23:59:59
  std::int64_t seconds = m.Count().Value() / 1000000 + zone.offsetSeconds;
  if (seconds < kFirstSecond || seconds > kLastSecond)
    throw NoSuchObject();
  return AsInspectorString(ConstData(TimeToText(AsInstant(m), zone)));
}

}  // namespace

moment AsMoment(const Instant& instant) {
  return moment(integer(instant.Microseconds()));
}

Instant AsInstant(const moment& m) {
  return Instant(m.Count().Value());
}

moment january_1_1970() {
  return moment(integer(0));
}

moment january_1_1904_GMT() {
  return AsMoment(Instant::Jan_1_1904_GMT());
}

moment january_1_1904_Local() {
  return january_1_1904_GMT() - time_interval(TimeZone::Local().offset);
}

moment moment_now() {
  return AsMoment(Instant::Now());
}

boolean operator==(const moment& a, const moment& b) {
  return a.Count() == b.Count();
}
boolean operator<=(const moment& a, const moment& b) {
  return a.Count() <= b.Count();
}
boolean operator<(const moment& a, const moment& b) {
  return a.Count() < b.Count();
}
boolean operator>(const moment& a, const moment& b) {
  return b.Count() < a.Count();
}

moment operator+(const moment& m, const time_interval& t) {
  return moment(m.Count() + t.Count());
}
moment operator+(const time_interval& t, const moment& m) {
  return moment(t.Count() + m.Count());
}
moment operator-(const moment& m, const time_interval& t) {
  return moment(m.Count() - t.Count());
}
time_interval operator-(const moment& a, const moment& b) {
  return time_interval(a.Count() - b.Count());
}

moment MomentOfTimeObject(const TimeObject& t) {
  static const std::int64_t epochDay = DateRecord{1, January, 1970}.AbsoluteDay();
  integer days(std::int64_t(t.date.AbsoluteDay()) - epochDay);
  moment m = january_1_1970() + days * day_of();
  m = m + integer(t.time.SecondOfDay()) * second_of();
  return m - integer(t.zone.offsetSeconds) * second_of();
}

inspector_string asString(const moment& m) {
  // The offset in force now, whatever it was at the time shown: the text names the
  // offset it is written in, so it stands for the same moment either way.
  return TextIn(m, TimeZone::Local());
}

inspector_string asLocalString(const moment& m) {
  return asString(m);
}

inspector_string asUniversalString(const moment& m) {
  return TextIn(m, TimeZone());
}

moment time_of(const inspector_string& text) {
  try {
    return FromParsed(TextToTime(text.Ref()));
  } catch (const NoSuchObject&) {
    throw;
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
}

moment local_time_of(const inspector_string& text) {
  try {
    return FromParsed(TextToTime(text.Ref(), TimeZone::Local()));
  } catch (const NoSuchObject&) {
    throw;
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
}

moment universal_time_of(const inspector_string& text) {
  try {
    return FromParsed(TextToTime(text.Ref(), TimeZone()));
  } catch (const NoSuchObject&) {
    throw;
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
}

}  // namespace orv::values
