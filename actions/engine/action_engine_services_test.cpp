#include "actions/engine/action_engine_services.h"

#include <gtest/gtest.h>

#include "agent/service/neighbour_services.h"
#include "net/http/authentication_handler.h"
#include "testing/actions/fake_action_engine_host.h"

using namespace orv::service;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;

namespace {

struct Installed {
  Installed() : engine(host) {
    for (int i = 0; i < 3; ++i)
      host.Add(FakeActionEngineHost::Action(100 + i));
    for (int i = 0; i < 3; ++i)
      engine.AddRelevantAction(i, 100 + i, false);
    InstallActionEngineServices(engine, busy);
  }
  ~Installed() { RemoveActionEngineServices(); }
  FakeActionEngineHost host;
  ActionManager engine;
  ActionBusyState busy;
};

TEST(ActionEngineServices, TheHooksReachTheEngine) {
  Installed i;
  ActionEngineServices& a = NeighbourServices::The().actions;
  EXPECT_FALSE(Require(a.isActiveAction, true));
  // The walk of one turn ends once its work time is spent.
  i.host.takeCost = TimeInterval::Millisecond() * 30;
  AuthenticationHandler handler;
  Require(a.doWork, 50u, handler);
  EXPECT_EQ(i.host.taken.size(), 2u);
  Require(a.removeAdviceIndices, 0u, 1u);
  EXPECT_EQ(i.engine.Size(), 2u);
  Require(a.setScanForHighPriorityActions);
  EXPECT_TRUE(i.engine.ScanningHighPriority());
  Require(a.gatherAfterAction);
  EXPECT_TRUE(i.engine.WantsGatherAfterAction());
  std::uint32_t index = 9;
  EXPECT_FALSE(Require(a.getActionOfInterestIndex, true, index));
  EXPECT_FALSE(Require(a.hasRunnableAction, true));
  // The site is only kept and compared here: any distinct address serves.
  int place = 0;
  Site* site = reinterpret_cast<Site*>(&place);
  NeighbourServices::The().SetActionSite(site);
  EXPECT_EQ(i.engine.GetActionSite(), site);
  EXPECT_EQ(NeighbourServices::The().GetActionSite(), site);
  EXPECT_FALSE(Require(a.anyActionSiteIsOriginSite, true));
  Require(a.stopActiveAction, true);
  EXPECT_FALSE(i.engine.IsActiveAction());
}

// Before a report the engine walks its list from the start, whatever a turn left.
TEST(ActionEngineServices, TheReportsPreparationWalksTheWholeList) {
  Installed i;
  ActionEngineServices& a = NeighbourServices::The().actions;
  i.host.takeCost = TimeInterval::Millisecond() * 30;
  AuthenticationHandler handler;
  Require(a.doWork, 50u, handler);
  ASSERT_EQ(i.host.taken.size(), 2u);
  Require(a.prepareForReport);
  EXPECT_EQ(i.host.taken.size(), 5u);
}

TEST(ActionEngineServices, RemovalEmptiesTheHooks) {
  { Installed i; }
  ActionEngineServices& a = NeighbourServices::The().actions;
  EXPECT_FALSE(a.isActiveAction);
  EXPECT_FALSE(a.doWork);
  EXPECT_FALSE(a.prepareForReport);
  EXPECT_FALSE(a.locationRelevant);
}

}  // namespace

}  // namespace orv::action_engine
