#pragma once

// RetryTimer: when an operation that succeeds or fails from time to time (relay selection,
// reporting, registration, enrollment) should be tried next.
//
//   after a success            interval - Skew(interval / 16): in (15/16 c, c]
//   after a first failure      a + Skew(r), r = b - a when a + a/2 > b, else a/2:
//                              in [a, min(1.5 a, b))
//   after a further failure    e being the time since the previous attempt: lo = 1.25 e,
//                              hi = lo + e/2, both clamped to [a, b]; lo + Skew(hi - lo)
//
// with a the minimum retry, b the maximum retry and c the interval. The timer is failing
// while the last attempt is later than the last success. Arithmetic is signed 64-bit
// microseconds, divisions truncating toward zero.
//
// Marks: a failure earlier than the last attempt is ignored; a success always advances the
// last success, but changes the next try (and the last attempt) only when it is not earlier
// than the last attempt. SetRetryTimes keeps a next try that lies within the new bounds and
// draws a new one otherwise.
//
// The instants are the wall clock's, which a time server or a user may set back. No mark puts
// the next try further after the mark than the longest delay (the interval after a success,
// the larger of the two retry bounds while failing), so a next try further after now than
// that was drawn before the clock went back: FollowClock(now) moves the three instants back
// together until the next try lies just before now, keeping their gaps: the try is due. Each
// mark follows the clock to its instant first; a caller asks FollowClock before comparing
// now with NextTry. A clock set back therefore holds an attempt back for no longer than the
// longest delay.
//
// Skew(x) is a random interval in [0, x) (0 for x <= 0), from the secure random source
// (SecureRandom32, trust/crypto/random.h) scaled in double precision. When that source throws,
// the C library's re-entrant generator, seeded with the current time in microseconds modulo
// 32767, gives one of 32768 values. Tests replace both sources (retry_timer_internal).
//
// Failures: none; nothing here throws.
//
// Threads: no locks. A timer is a value used by one thread; the sources may be replaced only
// while no timer draws.
//
// Example:
//   RetryTimer relay(TimeInterval::Minute(), TimeInterval::Hour() * 2, TimeInterval::Hour() * 6,
//                    Instant::First(), Instant::First());   // due at once
//   relay.FollowClock(Instant::Now());
//   if (Instant::Now() >= relay.NextTry()) {
//     if (SelectRelay()) relay.MarkSuccess(Instant::Now());
//     else relay.MarkFailure(Instant::Now());
//   }

#include <cstdint>
#include <functional>

#include "foundation/base/time/instant.h"

namespace orv::control {

class RetryTimer {
 public:
  RetryTimer(base::TimeInterval minimumRetry, base::TimeInterval maximumRetry,
             base::TimeInterval interval, base::Instant lastAttempt, base::Instant lastSuccess);

  void MarkFailure(base::Instant when);
  void MarkSuccess(base::Instant when);
  void SetRetryTimes(base::TimeInterval minimumRetry, base::TimeInterval maximumRetry,
                     base::TimeInterval interval);
  // True when the clock was found set back and the instants moved (the try is due).
  bool FollowClock(base::Instant now);
  // The furthest after a mark its next try can lie, in the timer's present state.
  base::TimeInterval LongestDelay() const;

  // Each a new draw.
  base::TimeInterval DelayAfterSuccess() const;
  base::TimeInterval DelayAfterFirstFailure() const;
  base::TimeInterval DelayAfterSubsequentFailure(base::TimeInterval sinceLastAttempt) const;

  static base::TimeInterval Skew(base::TimeInterval range);

  // The earliest moment of the next attempt.
  base::Instant NextTry() const { return nextTry_; }
  base::Instant LastAttempt() const { return lastAttempt_; }
  base::Instant LastSuccess() const { return lastSuccess_; }
  bool IsFailing() const { return lastAttempt_ > lastSuccess_; }
  base::TimeInterval MinimumRetry() const { return minimumRetry_; }
  base::TimeInterval MaximumRetry() const { return maximumRetry_; }
  base::TimeInterval Interval() const { return interval_; }

 private:
  base::TimeInterval minimumRetry_;
  base::TimeInterval maximumRetry_;
  base::TimeInterval interval_;
  base::Instant lastAttempt_;
  base::Instant lastSuccess_;
  base::Instant nextTry_;
};

namespace retry_timer_internal {

// The draw of Skew: a uniform 32-bit number; may throw to make Skew fall back.
using Draw32 = std::function<uint32_t()>;
// Microseconds since 1970 for the fallback's seed.
using WallMicroseconds = std::function<int64_t()>;

// Replaces the sources; an empty function restores the real one.
void SetSources(Draw32 draw, WallMicroseconds clock);

}  // namespace retry_timer_internal

}  // namespace orv::control
