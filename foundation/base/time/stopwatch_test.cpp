#include "foundation/base/time/clock.h"

#include <gtest/gtest.h>

namespace orv::base {

namespace {

// Timings are never compared with fixed durations: every check compares runs nested in one
// another, which one monotonic clock orders whatever the load of the machine.

void Spin() {
  volatile unsigned sink = 0;
  for (unsigned i = 0; i < 20000; ++i)
    sink = sink + i;
}

TEST(Stopwatch, AccumulatedRunsLieBetweenTheRunsNestedInThemAndAroundThem) {
  Stopwatch watch, inner1, inner2, outer1, outer2;
  outer1.Start();
  watch.Start();
  inner1.Start();
  Spin();
  inner1.Stop();
  watch.Stop();
  outer1.Stop();
  Spin();  // not counted
  outer2.Start();
  watch.Start();
  inner2.Start();
  Spin();
  inner2.Stop();
  watch.Stop();
  outer2.Stop();
  EXPECT_GE(watch.ElapsedTime(), inner1.ElapsedTime() + inner2.ElapsedTime());
  EXPECT_LE(watch.ElapsedTime(), outer1.ElapsedTime() + outer2.ElapsedTime());
}

TEST(Stopwatch, StartingARunningWatchDropsThePreviousRun) {
  Stopwatch watch, around;
  watch.Start();
  for (int i = 0; i < 50; ++i)
    Spin();  // the run to be dropped
  around.Start();
  watch.Start();
  Spin();
  watch.Stop();
  around.Stop();
  EXPECT_LE(watch.ElapsedTime(), around.ElapsedTime());
}

TEST(Stopwatch, RunningGrowsStoppedStaysResetZeroes) {
  Stopwatch watch;
  watch.Start();
  TimeInterval last = watch.ElapsedTime();
  for (int i = 0; i < 10000; ++i) {
    TimeInterval now = watch.ElapsedTime();
    ASSERT_GE(now, last);
    last = now;
  }
  watch.Stop();
  const TimeInterval fixed = watch.ElapsedTime();
  EXPECT_GE(fixed, last);
  Spin();
  EXPECT_EQ(watch.ElapsedTime(), fixed);
  watch.Stop();  // a second Stop adds nothing
  EXPECT_EQ(watch.ElapsedTime(), fixed);
  watch.Start();
  watch.Reset();
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval::Zero());
  Spin();
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval::Zero());
}

}  // namespace

}  // namespace orv::base
