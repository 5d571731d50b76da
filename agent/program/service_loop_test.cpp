// The service loop's own decisions: registration held back while a child UI drives the
// agent, the gather requests kept while gathering is not allowed, and the per-pass refresh
// functions in their order.
#include "agent/program/service_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "agent/control/control_manager.h"
#include "agent/service/busy_tracker.h"
#include "net/http/authentication_handler.h"

namespace {

Instant gNow;

class ServiceLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = Instant::Now();
    control().SetClock([] { return gNow; });
  }
  void TearDown() override {
    control().SetAccelerateForUI(false);
    SkipRegistrationForChildUI(control());  // ends a skip period a test left open
    control().SetClock(nullptr);
  }
  static ControlManager& control() { return ControlManager::The(); }
};

TEST_F(ServiceLoopTest, ChildUiHoldsRegistrationBackForFiveSkipsAndFiveMinutes) {
  control().SetAccelerateForUI(true);
  // Five passes within seconds: each skips.
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_TRUE(SkipRegistrationForChildUI(control())) << pass;
    gNow = gNow + TimeInterval::Second();
  }
  // Five skips, but not five minutes yet: still skipped.
  EXPECT_TRUE(SkipRegistrationForChildUI(control()));
  // Five minutes after the first skip the pass registers.
  gNow = gNow + TimeInterval::Minute() * 5;
  EXPECT_FALSE(SkipRegistrationForChildUI(control()));
  // The UI lets go: registration runs, and a new period starts from nothing.
  control().SetAccelerateForUI(false);
  EXPECT_FALSE(SkipRegistrationForChildUI(control()));
  control().SetAccelerateForUI(true);
  EXPECT_TRUE(SkipRegistrationForChildUI(control()));
}

TEST_F(ServiceLoopTest, GatherRequestsStayWhileGatheringIsNotAllowed) {
  control().ClearAllowGather();
  control().gatherAllPending = true;
  control().gatherActionPending = true;
  control().gatherMailboxPending = true;
  control().gatherSelectedPending = true;
  AuthenticationHandler handler;
  EXPECT_FALSE(ProcessGather(handler, ClientBusyTracker::The()));
  EXPECT_TRUE(control().gatherAllPending);
  EXPECT_TRUE(control().gatherActionPending);
  EXPECT_TRUE(control().gatherMailboxPending);
  EXPECT_TRUE(control().gatherSelectedPending);
}

std::string gCalls;
void First() { gCalls += "1"; }
void Second() { gCalls += "2"; }

TEST_F(ServiceLoopTest, CacheRefreshCallsEachFunctionInRegistrationOrder) {
  MainLoopCacheRefresh refresh;
  refresh.CallFunctions();  // none registered: nothing happens
  EXPECT_EQ(gCalls, "");
  refresh.Register(&Second);
  refresh.Register(&First);
  refresh.CallFunctions();
  refresh.CallFunctions();
  EXPECT_EQ(gCalls, "2121");
}

}  // namespace
