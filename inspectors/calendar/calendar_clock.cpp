#include "inspectors/calendar/calendar_clock.h"

#include <atomic>

namespace orv::calendar {

using namespace orv::base;

namespace {
std::atomic<CalendarClock> installed{nullptr};
}  // namespace

Instant CalendarNow() {
  const CalendarClock clock = installed.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : Instant::Now();
}

void SetCalendarClock(CalendarClock clock) {
  installed.store(clock, std::memory_order_release);
}

}  // namespace orv::calendar
