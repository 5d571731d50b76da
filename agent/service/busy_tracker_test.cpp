#include "agent/service/busy_tracker.h"

#include <gtest/gtest.h>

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

#include "agent/service/neighbour_services.h"

TEST(NeighbourServicesTest, EmptyHooksGiveTheFallback) {
  ComplianceServices compliance;
  EXPECT_EQ(CallOr(compliance.pendingActionId, std::uint64_t{0}), 0u);
  CallIf(compliance.doWork, 100u);  // nothing installed: nothing happens
  compliance.pendingActionId = [] { return std::uint64_t{7}; };
  EXPECT_EQ(CallOr(compliance.pendingActionId, std::uint64_t{0}), 7u);
}

TEST(NeighbourServicesTest, TheActionSiteIsKeptWithoutAnEngine) {
  NeighbourServices& services = NeighbourServices::The();
  auto* site = reinterpret_cast<Site*>(&services);  // any address: only kept, never used
  services.SetActionSite(site);
  EXPECT_EQ(services.GetActionSite(), site);
  services.SetActionSite(nullptr);
  EXPECT_EQ(services.GetActionSite(), nullptr);
}
