// The calendar's vocabulary over the generic value types (calendar_conversions.h): one line
// per registration, in registration order.
#include "inspectors/calendar/calendar_conversions.h"
#include "inspectors/calendar/date.h"
#include "inspectors/calendar/days.h"
#include "inspectors/calendar/time_of_day.h"
#include "inspectors/values/format.h"
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

using namespace orv::values;
using namespace orv::relevance_engine;

namespace orv::calendar {

namespace {

using F = format;
using DT = inspector_date;
using Tm = moment;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

F PlusTimeOfDay(const F& f, const time_of_day& t) {
  return f + t;
}
F PlusDayOfWeek(const F& f, const day_of_week& d) {
  return f + d;
}
F PlusDate(const F& f, const DT& d) {
  return f + d;
}

Cast<Tm, DT> timeAsLocalDate("local date", &asLocalDate, &DependsOnLocalTimeZone);
Cast<Tm, DT> timeAsUniversalDate("universal date", &asUniversalDate, depends);
OperatorPlus<F, time_of_day, F> formatPlusTimeOfDay(&PlusTimeOfDay, depends);
OperatorPlus<F, day_of_week, F> formatPlusDayOfWeek(&PlusDayOfWeek, depends);
OperatorPlus<F, DT, F> formatPlusDate(&PlusDate, depends);

}  // namespace

}  // namespace orv::calendar
