#include "foundation/base/time/clock.h"

#include <gtest/gtest.h>
#include <time.h>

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

// A coarse mark is the same clock as of the kernel's last update of it: never after a mark
// read after it, and behind a mark read before it by no more than the kernel's ticks allow.
// A tick may come late on a busy machine, so the bound holds for most readings, not each;
// a coarse mark of another clock or another origin misses it in every one.
TEST(TimeMark, CoarseNowIsWithinATickOfNow) {
  timespec resolution{};
  ASSERT_EQ(::clock_getres(CLOCK_MONOTONIC_COARSE, &resolution), 0);
  // Two ticks in microseconds, rounded up: the kernel moves the coarse clock by whole ticks
  // of its own, which leaves up to a tick besides the one being counted.
  const int64_t twoTicks =
      2 * (resolution.tv_sec * 1000000 + (resolution.tv_nsec + 999) / 1000) + 1;
  int late = 0;
  const int readings = 1000;
  for (int i = 0; i < readings; ++i) {
    const TimeMark before = TimeMark::Now();
    const TimeMark coarse = TimeMark::CoarseNow();
    const TimeMark after = TimeMark::Now();
    ASSERT_LE(coarse, after) << i;
    late += (before - coarse).Microseconds() > twoTicks;
  }
  EXPECT_LT(late, readings / 2);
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
