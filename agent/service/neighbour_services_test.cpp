#include "agent/service/neighbour_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <set>
#include <string>

#include "foundation/base/seams/seams.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"

using namespace orv::control;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;

namespace {

constexpr std::size_t kGroupsSize =
    sizeof(ActionEngineServices) + sizeof(DownloadServices) + sizeof(UserInterfaceServices) +
    sizeof(ComplianceServices) + sizeof(TelemetryServices) + sizeof(RealtimeQueryServices) +
    sizeof(PeerServices) + sizeof(NotificationServices) + sizeof(FileServerServices);

// The group's name as the services name it: "actions" for NeighbourServices::actions.
const std::set<std::string> kGroups = {"actions",    "downloads",     "ui",
                                       "compliance", "telemetry",     "realtime",
                                       "peer",       "notifications", "fileServer"};

TEST(NeighbourServicesTest, TheWalkReachesEveryHookOnceUnderItsGroupsName) {
  NeighbourServices services;
  std::set<std::string> names;
  std::set<const void*> places;
  std::size_t count = 0;
  services.ForEachHook([&](const auto& hook) {
    ++count;
    const std::string name(hook.Name());
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(places.insert(&hook).second) << name;
    const std::size_t dot = name.find('.');
    ASSERT_NE(dot, std::string::npos) << name;
    EXPECT_TRUE(kGroups.count(name.substr(0, dot))) << name;
  });
  // A member the walk leaves out would be a hook no report and no fake sees.
  EXPECT_EQ(count * sizeof(NeighbourHook<void()>), kGroupsSize);
}

TEST(NeighbourServicesTest, AnInstalledHookIsCalledWithItsArguments) {
  ComplianceServices compliance;
  std::uint32_t slice = 0;
  compliance.doWork = [&](std::uint32_t ms) { slice = ms; };
  Require(compliance.doWork, 100u);
  EXPECT_EQ(slice, 100u);
  compliance.pendingActionId = [] { return std::uint64_t{7}; };
  EXPECT_EQ(Require(compliance.pendingActionId, 0), 7u);
}

TEST(NeighbourServicesDeathTest, AnEmptyHookAbortsNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ComplianceServices compliance;
  ORV_EXPECT_DEATH(Require(compliance.doWork, 100u),
                   "seam compliance.doWork called but not installed");
  ORV_EXPECT_DEATH(Require(compliance.pendingActionId, 0),
                   "seam compliance.pendingActionId called but not installed");
  // The action site has no keeper of its own: the engine's hooks hold it.
  ORV_EXPECT_DEATH(NeighbourServices::The().GetActionSite(),
                   "seam actions.getActionSite called but not installed");
}

TEST(NeighbourServicesTest, TheReportListsEveryHookInstalledOrMissing) {
  TempFolder dir;
  ASSERT_EQ(setenv("ORV_SEAM_REPORT_FOR_TEST", dir.Path().c_str(), 1), 0);
  {
    NeighbourFakes fakes;
    NeighbourServices::The().fileServer.destroy = nullptr;
    NeighbourServices::The().MarkInstalledSeams();
    EXPECT_TRUE(seams::WriteInstalledReportForTest(seams::kAgent));
  }
  ASSERT_EQ(unsetenv("ORV_SEAM_REPORT_FOR_TEST"), 0);
  const std::string report = ReadFile(dir.File("ORVClient"));
  std::size_t hooks = 0;
  NeighbourServices::The().ForEachHook([&](const auto& hook) {
    ++hooks;
    const std::string name(hook.Name());
    const std::string line = name + (name == "fileServer.destroy" ? " missing\n" : " installed\n");
    EXPECT_NE(report.find(line), std::string::npos) << name;
  });
  EXPECT_GT(hooks, 90u);
  // The fakes are gone again: nothing of this test stays installed.
  EXPECT_FALSE(NeighbourServices::The().actions.doWork);
}

TEST(NeighbourServicesTest, TheFakesAnswerNeutrallyAndCountTheirCalls) {
  NeighbourFakes fakes;
  NeighbourServices& services = NeighbourServices::The();
  EXPECT_FALSE(Require(services.actions.isActiveAction, true));
  EXPECT_EQ(Require(services.realtime.worker, nullptr), nullptr);
  Require(services.ui.notifyPowerSave, 32);
  Require(services.ui.notifyPowerSave, 34);
  EXPECT_EQ(fakes.Calls("ui.notifyPowerSave"), 2);
  EXPECT_EQ(fakes.Calls("ui.start"), 0);
  auto* site = reinterpret_cast<Site*>(&fakes);  // any address: only kept, never used
  services.SetActionSite(site);
  EXPECT_EQ(services.GetActionSite(), site);
}

}  // namespace

}  // namespace orv::service
