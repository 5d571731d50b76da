#pragma once
// What the calendar adds to the generic value types, which cannot know it:
//
//   asLocalDate, asUniversalDate   the "local date" and "universal date" of a time: its
//                                  calendar date in the local offset in force now (a time
//                                  on the other side of a daylight-saving change takes
//                                  today's offset too, as its local text does), or in
//                                  universal time; a fraction of a second counts toward
//                                  the past; NoSuchObject outside the years 0 to 999999
//   format + time of day           "07:05:09"
//   format + day of week           the full English name, "Sunday" ... "Saturday"
//   format + date                  "Wed, 15 Jan 2020"
//                                  (the names go through the base library's named formats,
//                                  so an installed override changes them)
//
// Example:
//   asUniversalDate(january_1_1970());         // January 1 of 1970

#include "inspectors/calendar/date.h"
#include "inspectors/calendar/days.h"
#include "inspectors/calendar/time_of_day.h"
#include "inspectors/values/format.h"
#include "inspectors/values/moment.h"

namespace orv::calendar {

inspector_date asLocalDate(const values::moment& m);
inspector_date asUniversalDate(const values::moment& m);

values::format operator+(const values::format& f, const time_of_day& t);
values::format operator+(const values::format& f, const day_of_week& d);
values::format operator+(const values::format& f, const inspector_date& d);

}  // namespace orv::calendar
