#include "foundation/base/time/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

namespace orv::base {

namespace {

TEST(TimespecAfter, AddsAndCarries) {
  timespec now{100, 600000000};
  timespec t = UnixPlatform::TimespecAfter(now, TimeInterval(1500000));
  EXPECT_EQ(t.tv_sec, 102);
  EXPECT_EQ(t.tv_nsec, 100000000);
  timespec same = UnixPlatform::TimespecAfter(now, TimeInterval(-5));
  EXPECT_EQ(same.tv_sec, 100);
  EXPECT_EQ(same.tv_nsec, 600000000);
  timespec far = UnixPlatform::TimespecAfter(now, TimeInterval::Greatest());
  EXPECT_EQ(far.tv_sec, 100 + INT64_MAX / 1000000 + 1);  // 0.6 s + 0.775807 s carry
  EXPECT_EQ(far.tv_nsec, 375807000);
  timespec edge{INT64_MAX - 10, 999999999};
  timespec capped = UnixPlatform::TimespecAfter(edge, TimeInterval::Greatest());
  EXPECT_EQ(capped.tv_sec, INT64_MAX - 1);
  EXPECT_LT(capped.tv_nsec, 1000000000);
}

TEST(ConvertToTimeout, ReportsTheClockResultAndLiesAhead) {
  int reported = -1;
  timespec before{};
  clock_gettime(UnixPlatform::TimeoutClock(), &before);
  timespec deadline =
      UnixPlatform::ConvertToTimeout(TimeInterval::Second() * 10, [&](int rc) { reported = rc; });
  EXPECT_EQ(reported, 0);
  EXPECT_GE(deadline.tv_sec, before.tv_sec + 10);
  EXPECT_LE(deadline.tv_sec, before.tv_sec + 12);
}

TEST(TimeMark, NeverDecreases) {
  TimeMark a = TimeMark::Now();
  TimeMark b = TimeMark::Now();
  EXPECT_GE(a.Microseconds(), 0);
  EXPECT_GE((b - a).Microseconds(), 0);
}

int64_t RawMicroseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

// A coarse mark is the kernel's coarse reading of the same clock from the same origin, to the
// microsecond. The origin is pinned by bracketing fine marks between raw readings of the
// clock; each coarse mark then lies between the raw coarse readings taken around it, in every
// reading. A mark of another clock, another origin, or one tick off misses in every one.
TEST(TimeMark, CoarseNowIsTheCoarseClockFromTheSameOrigin) {
  timespec resolution{};
  ASSERT_EQ(::clock_getres(CLOCK_MONOTONIC_COARSE, &resolution), 0);
  const int64_t tick = resolution.tv_sec * 1000000 + resolution.tv_nsec / 1000;
  // The origin lies in [low, high]: each fine mark n read between raw readings r1 and r2
  // has its origin in [r1 - n, r2 - n].
  int64_t low = INT64_MIN, high = INT64_MAX;
  for (int i = 0; i < 1000; ++i) {
    const int64_t r1 = RawMicroseconds(CLOCK_MONOTONIC);
    const int64_t n = TimeMark::Now().Microseconds();
    const int64_t r2 = RawMicroseconds(CLOCK_MONOTONIC);
    low = std::max(low, r1 - n);
    high = std::min(high, r2 - n);
  }
  ASSERT_LE(low, high);
  // One uninterrupted reading pins it well within a tick.
  ASSERT_LT(high - low, tick);
  for (int i = 0; i < 1000; ++i) {
    const int64_t c1 = RawMicroseconds(CLOCK_MONOTONIC_COARSE);
    const int64_t m = TimeMark::CoarseNow().Microseconds();
    const int64_t c2 = RawMicroseconds(CLOCK_MONOTONIC_COARSE);
    ASSERT_GE(m, c1 - high) << i;
    ASSERT_LE(m, c2 - low) << i;
  }
}

TEST(Stopwatch, AccumulatesRuns) {
  Stopwatch w;
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(w.ElapsedTime(), TimeInterval::Zero());
  w.Start();
  EXPECT_TRUE(w.IsRunning());
  MilliSecondSleep(2);
  w.Stop();
  EXPECT_FALSE(w.IsRunning());
  TimeInterval first = w.ElapsedTime();
  EXPECT_GT(first, TimeInterval::Zero());
  EXPECT_EQ(w.ElapsedTime(), first);  // stopped: does not move
  w.Stop();                           // stopping twice adds nothing
  EXPECT_EQ(w.ElapsedTime(), first);
  w.Start();
  MilliSecondSleep(1);
  EXPECT_GT(w.ElapsedTime(), first);  // running: includes the current run
  w.Reset();
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(w.ElapsedTime(), TimeInterval::Zero());
}

}  // namespace

}  // namespace orv::base
