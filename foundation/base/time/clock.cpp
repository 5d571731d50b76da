/*
 * Reads the kernel's monotonic clocks in microseconds and builds process-relative marks, a
 * stopwatch, deadline arithmetic and a sleep. Fine and coarse marks subtract one shared base, set
 * by whichever is asked for first, so both count from the same origin. The stopwatch sums
 * differences of fine marks.
 */
#include "foundation/base/time/clock.h"

#include <sys/select.h>
#include <unistd.h>

namespace orv::base {

namespace {

int64_t MonotonicMicroseconds(clockid_t clock = CLOCK_MONOTONIC) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// The base is taken once, even when several threads make the first call together.
int64_t Base() {
  static const int64_t base = MonotonicMicroseconds();
  return base;
}

}  // namespace

TimeMark TimeMark::Now() {
  // Fetched before the clock is read: within one subtraction the operand order is unspecified, and
  // a base set after the reading would make the first mark negative.
  const int64_t base = Base();
  return TimeMark(MonotonicMicroseconds() - base);
}

TimeMark TimeMark::CoarseNow() {
  const int64_t base = Base();
  return TimeMark(MonotonicMicroseconds(CLOCK_MONOTONIC_COARSE) - base);
}

void Stopwatch::Start() {
  startMark_ = TimeMark::Now();
  running_ = true;
}

void Stopwatch::Stop() {
  if (running_)
    accumulated_ += TimeMark::Now() - startMark_;
  running_ = false;
}

void Stopwatch::Reset() {
  accumulated_ = TimeInterval::Zero();
  running_ = false;
}

TimeInterval Stopwatch::ElapsedTime() const {
  return running_ ? accumulated_ + (TimeMark::Now() - startMark_) : accumulated_;
}

namespace UnixPlatform {

timespec TimespecAfter(const timespec& now, TimeInterval t) {
  int64_t us = t.Microseconds() < 0 ? 0 : t.Microseconds();
  int64_t whole = us / 1000000;
  // Compared by subtraction, so a sum that would overflow is never formed.
  int64_t seconds = now.tv_sec >= INT64_MAX - 1 - whole ? INT64_MAX - 1 : now.tv_sec + whole;
  // Both parts are below one second, so at most one second carries: 0.6 s plus 1.5 s gives
  // 1100000000 here, hence one more second and 100000000 left.
  int64_t nanoseconds = now.tv_nsec + (us % 1000000) * 1000;
  if (nanoseconds >= 1000000000) {
    if (seconds < INT64_MAX - 1)
      seconds += nanoseconds / 1000000000;
    nanoseconds %= 1000000000;
  }
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds);
  result.tv_nsec = static_cast<long>(nanoseconds);
  return result;
}

}  // namespace UnixPlatform

void MilliSecondSleep(unsigned milliseconds) {
  if (milliseconds >= 1000) {
    sleep(milliseconds / 1000);
    milliseconds %= 1000;
  }
  timeval wait{};
  wait.tv_sec = 0;
  wait.tv_usec = static_cast<suseconds_t>(milliseconds) * 1000;
  select(0, nullptr, nullptr, nullptr, &wait);
}

}  // namespace orv::base
