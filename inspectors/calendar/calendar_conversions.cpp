#include "inspectors/calendar/calendar_conversions.h"

#include "foundation/base/format/time_format.h"
#include "foundation/base/format/value_formatters.h"
#include "foundation/base/time/instant.h"

using namespace orv::values;
using namespace orv::base;

namespace orv::calendar {

inspector_date asLocalDate(const moment& m) {
  // In the local offset in force now, whatever the offset at the time converted: the date
  // the time's local text shows.
  return CalendarDateOf(AsInstant(m), TimeZone::Local());
}

inspector_date asUniversalDate(const moment& m) {
  return CalendarDateOf(AsInstant(m), TimeZone());
}

format operator+(const format& f, const time_of_day& t) {
  const AutoUString<UTF8> text = Formatted(AsTimeOfDay(t));
  return AddFormatArgument(f, text.Ref());
}

format operator+(const format& f, const day_of_week& d) {
  const AutoUString<UTF8> text = Formatted(d.Value());
  return AddFormatArgument(f, text.Ref());
}

format operator+(const format& f, const inspector_date& d) {
  const AutoUString<UTF8> text = Formatted(AsDateRecord(d));
  return AddFormatArgument(f, text.Ref());
}

}  // namespace orv::calendar
