#pragma once

// Clocks for measuring and waiting, as opposed to telling the time
// (foundation/base/time/instant.h).
//
//   TimeMark                      elapsed microseconds on the monotonic clock since the
//                                 process first asked; the difference of two marks is a
//                                 TimeInterval. TimeMark::CoarseNow reads the same clock as of
//                                 the kernel's last tick (a few milliseconds behind), far
//                                 cheaper, for frequent checks of intervals long beside a
//                                 tick
//   Stopwatch                     accumulates the time of its runs (Start ... Stop)
//   UnixPlatform::ConvertToTimeout a relative time-out as an absolute deadline for the POSIX
//                                 timed waits
//   MilliSecondSleep              blocks the calling thread for about that long
//
// Everything here reads CLOCK_MONOTONIC, so setting the wall clock neither stretches nor
// cuts a measurement or a wait. A condition variable waited on with a deadline from
// ConvertToTimeout must be set to the same clock:
//   pthread_condattr_setclock(&attributes, UnixPlatform::TimeoutClock());
//
// TimeMark::Now and ConvertToTimeout may be called on any thread. A Stopwatch is used by
// one thread at a time.
//
// Example:
//   Stopwatch watch;
//   watch.Start();
//   DoWork();
//   watch.Stop();
//   TimeInterval spent = watch.ElapsedTime();

#include <time.h>

#include <cstdint>

#include "foundation/base/time/instant.h"

namespace orv::base {

class TimeMark {
 public:
  constexpr TimeMark() = default;
  constexpr explicit TimeMark(int64_t microseconds) : microseconds_(microseconds) {}

  // Microseconds since the first call of Now in the process (the first call gives about 0).
  static TimeMark Now();
  // The same clock as of the kernel's last tick (CLOCK_MONOTONIC_COARSE): never after Now,
  // about a tick before it (the kernel moves it by whole ticks, so up to two, and more
  // while a tick comes late), and read without a system call or the time counter. Compare
  // coarse marks with coarse marks.
  static TimeMark CoarseNow();

  constexpr int64_t Microseconds() const { return microseconds_; }

  friend constexpr TimeInterval operator-(TimeMark a, TimeMark b) {
    return TimeInterval(time_internal::WrapSub(a.microseconds_, b.microseconds_));
  }
  friend constexpr auto operator<=>(TimeMark, TimeMark) = default;

 private:
  int64_t microseconds_ = 0;
};

// Measures elapsed time, stopped when built.
class Stopwatch {
 public:
  // Starts a run. Starting a running watch begins a new run: the time since the previous
  // Start is dropped, not added.
  void Start();
  // Adds the run's time to the accumulated time and stops.
  void Stop();
  // Zeroes the accumulated time and stops.
  void Reset();
  // The accumulated time, plus the running period while running.
  TimeInterval ElapsedTime() const;
  bool IsRunning() const { return running_; }

 private:
  TimeInterval accumulated_;
  TimeMark startMark_;
  bool running_ = false;
};

namespace UnixPlatform {

// The clock of the deadlines made by ConvertToTimeout.
constexpr clockid_t TimeoutClock() {
  return CLOCK_MONOTONIC;
}

// now + t, with a negative t counting as 0; nanoseconds carry into seconds, and the seconds
// stop just below the largest signed 64-bit value. The arithmetic of ConvertToTimeout.
timespec TimespecAfter(const timespec& now, TimeInterval t);

// The deadline that lies t after now on TimeoutClock(). The result code of clock_gettime
// is passed to check (the caller's report of a failed system call); the computation goes
// on with whatever the call left.
template <class Check>
timespec ConvertToTimeout(TimeInterval t, Check&& check) {
  timespec now{};
  check(clock_gettime(TimeoutClock(), &now));
  return TimespecAfter(now, t);
}

}  // namespace UnixPlatform

// Sleeps whole seconds first, then the rest with select. A signal ends the sleep early.
void MilliSecondSleep(unsigned milliseconds);

}  // namespace orv::base
