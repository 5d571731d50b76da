#pragma once
// The clock the calendar's current values read ("current time_of_day", "current date"):
// the system's, in whole seconds, unless a test put its own in place. Tests never set the
// real clock; they hand the calendar a function that answers the instant they need.
//
//   CalendarNow          the current instant (the installed clock, or Instant::Now())
//   SetCalendarClock     installs a clock function, or the system's again with null; for
//                        tests, called while no evaluation runs
//
// Any thread may call CalendarNow.

#include "foundation/base/time/instant.h"

namespace orv::calendar {

using CalendarClock = base::Instant (*)();

base::Instant CalendarNow();
void SetCalendarClock(CalendarClock clock);

}  // namespace orv::calendar
