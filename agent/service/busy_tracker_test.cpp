#include "agent/service/busy_tracker.h"

#include <gtest/gtest.h>

namespace orv::service {

TEST(BusySetterTest, NestedScopeLeavesTheOuterScopeBusy) {
  BusyTracker tracker;
  {
    BusySetter outer(tracker);
    {
      BusySetter inner(tracker);
      EXPECT_TRUE(tracker.IsBusy());
    }
    EXPECT_TRUE(tracker.IsBusy());
  }
  EXPECT_FALSE(tracker.IsBusy());
}

TEST(BusySetterTest, AFlagSetBeforeTheScopeStaysSet) {
  BusyTracker tracker;
  tracker.SetBusy(true);
  { BusySetter busy(tracker); }
  EXPECT_TRUE(tracker.IsBusy());
}

}  // namespace orv::service
