#include "runtime/control/retry_timer.h"

#include <stdlib.h>
#include <time.h>

#include <utility>

#include "trust/crypto/random.h"

namespace orv::control {

using namespace orv::crypto;
using namespace orv::base;

namespace {

uint32_t SecureDraw() {
  return SecureRandom32();
}

int64_t RealWallMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

retry_timer_internal::Draw32& DrawSource() {
  static retry_timer_internal::Draw32 draw = SecureDraw;
  return draw;
}

retry_timer_internal::WallMicroseconds& ClockSource() {
  static retry_timer_internal::WallMicroseconds clock = RealWallMicroseconds;
  return clock;
}

// trunc(fraction * x) kept below x: for x beyond 2^53 the double of x may lie above x.
TimeInterval Scaled(double fraction, TimeInterval range) {
  int64_t x = range.Microseconds();
  double product = fraction * static_cast<double>(x);
  if (!(product < static_cast<double>(x)))
    return TimeInterval(x - 1);
  int64_t result = static_cast<int64_t>(product);
  return TimeInterval(result >= x ? x - 1 : result < 0 ? 0 : result);
}

// a + b without wrapping: the delays of huge gaps stay huge and then clamp to the maximum.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// t moved back by `by`, stopping at the earliest instant (a timer's "never" stays never).
Instant MovedBack(Instant t, TimeInterval by) {
  int64_t result = 0;
  if (__builtin_sub_overflow(t.Microseconds(), by.Microseconds(), &result))
    return Instant::First();
  return Instant(result);
}

}  // namespace

namespace retry_timer_internal {

void SetSources(Draw32 draw, WallMicroseconds clock) {
  DrawSource() = draw ? std::move(draw) : Draw32(SecureDraw);
  ClockSource() = clock ? std::move(clock) : WallMicroseconds(RealWallMicroseconds);
}

}  // namespace retry_timer_internal

TimeInterval RetryTimer::Skew(TimeInterval range) {
  if (range <= TimeInterval::Zero())
    return TimeInterval::Zero();
  try {
    uint32_t r = DrawSource()();
    return Scaled(static_cast<double>(r) / 4294967296.0, range);
  } catch (...) {
    // A broken secure source must not stop retries: fall back to the C library.
  }
  int64_t micros = ClockSource()();
  unsigned seed =
      static_cast<unsigned>(micros % 32767 < 0 ? micros % 32767 + 32767 : micros % 32767);
  unsigned r = static_cast<unsigned>(rand_r(&seed)) % 32768u;
  return Scaled(static_cast<double>(r) / 32768.0, range);
}

RetryTimer::RetryTimer(TimeInterval minimumRetry, TimeInterval maximumRetry, TimeInterval interval,
                       Instant lastAttempt, Instant lastSuccess)
    : minimumRetry_(minimumRetry),
      maximumRetry_(maximumRetry),
      interval_(interval),
      lastAttempt_(lastAttempt),
      lastSuccess_(lastSuccess) {
  nextTry_ =
      IsFailing() ? lastAttempt_ + DelayAfterFirstFailure() : lastSuccess_ + DelayAfterSuccess();
}

TimeInterval RetryTimer::DelayAfterSuccess() const {
  return interval_ - Skew(interval_ / 16);
}

TimeInterval RetryTimer::DelayAfterFirstFailure() const {
  const TimeInterval a = minimumRetry_;
  const TimeInterval b = maximumRetry_;
  TimeInterval r = a + a / 2 > b ? b - a : a / 2;
  return a + Skew(r);
}

TimeInterval RetryTimer::DelayAfterSubsequentFailure(TimeInterval sinceLastAttempt) const {
  const int64_t e = sinceLastAttempt.Microseconds();
  const int64_t a = minimumRetry_.Microseconds();
  const int64_t b = maximumRetry_.Microseconds();
  int64_t lo = SaturatingAdd(e, e / 4);
  int64_t hi = SaturatingAdd(lo, e / 2);
  if (lo < a) {
    lo = a;
    if (hi < a)
      hi = a;
  }
  if (hi > b) {
    hi = b;
    if (lo > b)
      lo = b;
  }
  return TimeInterval(lo) + Skew(TimeInterval(hi) - TimeInterval(lo));
}

TimeInterval RetryTimer::LongestDelay() const {
  if (IsFailing())
    return minimumRetry_ > maximumRetry_ ? minimumRetry_ : maximumRetry_;
  return interval_;
}

bool RetryTimer::FollowClock(Instant now) {
  if (nextTry_ <= now || nextTry_ - now <= LongestDelay())
    return false;
  // Just before now, so that a caller asking for a next try earlier than now tries too.
  const TimeInterval back = nextTry_ - now + TimeInterval(1);
  lastAttempt_ = MovedBack(lastAttempt_, back);
  lastSuccess_ = MovedBack(lastSuccess_, back);
  nextTry_ = MovedBack(nextTry_, back);
  return true;
}

void RetryTimer::MarkFailure(Instant when) {
  FollowClock(when);
  if (when < lastAttempt_)
    return;
  TimeInterval delay =
      IsFailing() ? DelayAfterSubsequentFailure(when - lastAttempt_) : DelayAfterFirstFailure();
  nextTry_ = when + delay;
  lastAttempt_ = when;
}

void RetryTimer::MarkSuccess(Instant when) {
  FollowClock(when);
  if (when > lastSuccess_)
    lastSuccess_ = when;
  if (when >= lastAttempt_) {
    nextTry_ = lastSuccess_ + DelayAfterSuccess();
    lastAttempt_ = when;
  }
}

void RetryTimer::SetRetryTimes(TimeInterval minimumRetry, TimeInterval maximumRetry,
                               TimeInterval interval) {
  minimumRetry_ = minimumRetry;
  maximumRetry_ = maximumRetry;
  interval_ = interval;
  if (IsFailing()) {
    if (nextTry_ < lastAttempt_ + minimumRetry_ || nextTry_ > lastAttempt_ + maximumRetry_)
      nextTry_ = lastAttempt_ + DelayAfterFirstFailure();
  } else if (nextTry_ > lastSuccess_ + interval_) {
    nextTry_ = lastSuccess_ + DelayAfterSuccess();
  }
}

}  // namespace orv::control
