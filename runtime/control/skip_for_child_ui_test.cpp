#include "runtime/control/skip_for_child_ui.h"

#include <gtest/gtest.h>

#include <memory>

namespace orv::control {

using namespace orv::base;

namespace {

const Instant kStart =
    Instant(TimeObject(DateRecord{1, June, 2026}, TimeOfDay{0, 0, 0}, TimeZone()));

TEST(SkipForChildUI, SkipsUntilBothTheCountAndTheTimeAreReachedThenLetsOneThrough) {
  SkipForChildUI skip("report", 5, 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(skip.Skip(kStart + TimeInterval::Second() * i)) << i;
  // Five skips, but not yet five minutes.
  EXPECT_TRUE(skip.Skip(kStart + TimeInterval::Minute() * 4));
  EXPECT_FALSE(skip.Skip(kStart + TimeInterval::Minute() * 5));
  // Starts over: skipping again from this moment.
  EXPECT_TRUE(skip.Skip(kStart + TimeInterval::Minute() * 6));
  EXPECT_EQ(skip.Skips(), 1u);
}

TEST(SkipForChildUI, ManyMinutesAloneDoNotEndTheSkipping) {
  SkipForChildUI skip("archive", 5, 5);
  EXPECT_TRUE(skip.Skip(kStart));
  EXPECT_TRUE(skip.Skip(kStart + TimeInterval::Hour()));
  EXPECT_EQ(skip.Skips(), 2u);
}

TEST(SkipForChildUI, ResetAndAClockSetBack) {
  SkipForChildUI skip("report", 2, 5);
  EXPECT_TRUE(skip.Skip(kStart));
  skip.Reset();
  EXPECT_EQ(skip.Skips(), 0u);
  EXPECT_TRUE(skip.Skip(kStart + TimeInterval::Hour()));
  EXPECT_TRUE(skip.Skip(kStart + TimeInterval::Hour()));
  // Set back before the first skip: counts as time passed.
  EXPECT_FALSE(skip.Skip(kStart));
}

// The end of acceleration resets every counter there is, and none that has gone.
TEST(SkipForChildUI, ResetAllResetsEveryCounterThatExists) {
  SkipForChildUI report("report", 5, 5);
  EXPECT_TRUE(report.Skip(kStart));
  {
    auto gone = std::make_unique<SkipForChildUI>("gather", 5, 5);
    EXPECT_TRUE(gone->Skip(kStart));
  }
  SkipForChildUI action("action", 100, 5);
  EXPECT_TRUE(action.Skip(kStart));
  EXPECT_TRUE(action.Skip(kStart));
  SkipForChildUI::ResetAll();
  EXPECT_EQ(report.Skips(), 0u);
  EXPECT_EQ(action.Skips(), 0u);
}

}  // namespace

}  // namespace orv::control
