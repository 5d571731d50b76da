#include "agent/service/power_save.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/background_worker.h"
#include "foundation/base/threads/main_thread.h"
#include "net/http/authentication_handler.h"
#include "exchange/reports/report_manager.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/net/interface_fixtures.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::service {

namespace {

std::string S(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::vector<InterfaceRecord> Holding(const std::string& address) {
  return {LinkRecord("eth0", 2, {0, 1, 2, 3, 4, 5}),
          IPRecord("eth0", kUpBroadcast, address, "255.255.255.0")};
}

class IdleWorker : public BackgroundWorker {
 public:
  IdleWorker() : BackgroundWorker(false) {}
  std::uint32_t DoWork() override { return 100; }
};

// Power save over its own control manager and command queue, a fixture address list, the
// client log in a temporary folder, and the neighbours' hooks recorded.
class PowerSaveTest : public ClientLogFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    interfaces.records = Holding("192.0.2.1");
    previousSource = SetInterfaceRecordSource(&interfaces);
    control.SetClock([this] { return now; });
    control.SetCommandQueue(queue);
    control.Hooks().debugMessage = [this](UStringRef<UTF8> line) { lines.push_back(S(line)); };
    control.Hooks().startEvaluationTimeInterval = [this](std::uint32_t phase) {
      phases.push_back(phase);
      const std::uint32_t previous = currentPhase;
      currentPhase = phase;
      return previous;
    };
    control.Hooks().batteryFlags = [this](std::int32_t& out) {
      out = batteryFlags;
      return true;
    };
    PowerSaveHooks().processingActions = [] { return false; };
    // No user-interface channel or query worker here: nothing of theirs is waiting.
    control.Hooks().peekPendingUIMainCommand = [] { return false; };
    control.Hooks().peekPendingFastQMessage = [] { return false; };
    PowerSaveHooks().resetTooSoonTimer = [this] { ++tooSoonResets; };
    NeighbourServices& n = NeighbourServices::The();
    n.ui.notifyPowerSave = [this](int kind) { notices.push_back(kind); };
    n.compliance.pause = [this] { ++compliancePauses; };
    n.compliance.resume = [this] { ++complianceResumes; };
    worker.Launch();
    n.realtime.worker = [this] { return static_cast<BackgroundWorker*>(&worker); };
    // Registered, a relay just selected, the addresses read: nothing else is due.
    control.InitIPAddressList();
    control.Registered();
    control.NoteRelaySelectTime(now);
    lines.clear();
  }
  void TearDown() override {
    PowerSaveHooks() = PowerSaveServices();
    worker.Shutdown(5);
    SetInterfaceRecordSource(previousSource);
    ClientLogFixture::TearDown();
  }

  void Enable(bool light, bool deep, std::uint32_t level0Minutes = 10) {
    SetSetting("_ORVClient_Resource_PowerSaveEnable", light ? 1 : 0);
    SetSetting("_ORVClient_Resource_PowerSaveDeepSleepEnable", deep ? 1 : 0);
    SetSetting("_ORVClient_Resource_PowerSaveTimeout0", level0Minutes);
    OptionsManager::The().RefreshRealtimeControls();
  }

  // The first timeout after start reads 0 (the flags differ from the initial ones).
  void SettleTimeout() { control.EvaluatePowerSaveTimeout(true); }

  // Each slice moves the clock on by its length.
  void SimulatedSlices() {
    control.SetSliceSleeper([this](std::uint32_t ms) {
      now += TimeInterval::Millisecond() * ms;
      ++slices;
      if (duringSlice)
        duringSlice();
    });
  }

  bool Said(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line)
        return true;
    return false;
  }
  bool Logged(const std::string& line) {
    for (const std::string& l : BodyLines())
      if (l == "   " + line)
        return true;
    return false;
  }

  FixtureInterfaces interfaces;
  const InterfaceRecordSource* previousSource = nullptr;
  EventMaster stopEvent;
  std::atomic<bool> killFlag{false};
  ControlManager control{stopEvent, killFlag};
  UIDataQueue queue;
  Instant now = Instant(GmtSeconds(2026, December, 15) * 1000000);
  AuthenticationHandler handler;
  IdleWorker worker;
  std::int32_t batteryFlags = 0x81;
  std::vector<std::string> lines;
  std::vector<std::uint32_t> phases;
  std::uint32_t currentPhase = 8;
  std::vector<int> notices;
  std::atomic<int> noticeCount{0};
  int compliancePauses = 0, complianceResumes = 0, tooSoonResets = 0;
  int slices = 0;
  std::function<void()> duringSlice;
};

TEST_F(PowerSaveTest, OffMeansNothingHappens) {
  Enable(false, false);
  SimulatedSlices();
  EXPECT_FALSE(EnterPowerSaveMode(control, handler));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(phases.empty());
  EXPECT_EQ(slices, 0);
}

TEST_F(PowerSaveTest, WorkToDoKeepsTheAgentAwake) {
  Enable(true, false);
  SettleTimeout();
  SimulatedSlices();
  NeighbourServices& n = NeighbourServices::The();
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
  } cases[] = {
      {"dialog", [&] { n.ui.existsVisibleDialog = [] { return true; }; },
       [&] { n.ui.existsVisibleDialog = [] { return false; }; }},
      {"normal speed",
       [] { OptionsManager::The().SetEvaluationSpeed(OptionsManager::EvaluationSpeed::Normal); },
       [] { OptionsManager::The().SetEvaluationSpeed(OptionsManager::EvaluationSpeed::Idle); }},
      {"processing actions", [] { PowerSaveHooks().processingActions = [] { return true; }; },
       [] { PowerSaveHooks().processingActions = [] { return false; }; }},
      {"query message", [&] { control.Hooks().peekPendingFastQMessage = [] { return true; }; },
       [&] { control.Hooks().peekPendingFastQMessage = [] { return false; }; }},
      {"queries waiting", [&] { n.realtime.queriesWaiting = [] { return true; }; },
       [&] { n.realtime.queriesWaiting = [] { return false; }; }},
      {"client API work", [&] { n.compliance.hasWork = [] { return true; }; },
       [&] { n.compliance.hasWork = [] { return false; }; }},
      {"runnable action", [&] { n.actions.hasRunnableAction = [] { return true; }; },
       [&] { n.actions.hasRunnableAction = [] { return false; }; }},
      {"download job", [&] { n.downloads.existsActiveJob = [] { return true; }; },
       [&] { n.downloads.existsActiveJob = [] { return false; }; }},
      {"download waiting", [&] { n.actions.hasDownloadWaiting = [] { return true; }; },
       [&] { n.actions.hasDownloadWaiting = [] { return false; }; }},
      {"gather all", [&] { control.gatherAllPending = true; },
       [&] { control.gatherAllPending = false; }},
      {"gather action", [&] { control.gatherActionPending = true; },
       [&] { control.gatherActionPending = false; }},
      {"gather selected", [&] { control.gatherSelectedPending = true; },
       [&] { control.gatherSelectedPending = false; }},
      {"registration", [&] { control.ForceRegister(RegisterOrRelaySelectReason::UICommand); },
       [&] { control.ClearForceRegister(); }},
      {"relay selection",
       [&] { control.ForceRelaySelect(RegisterOrRelaySelectReason::RelaySelectCommand); },
       [&] { control.ClearForceRelaySelect(); }},
  };
  for (const Case& c : cases) {
    c.make();
    EXPECT_FALSE(EnterPowerSaveMode(control, handler)) << c.what;
    c.undo();
    EXPECT_TRUE(notices.empty()) << c.what;
    EXPECT_EQ(slices, 0) << c.what;
  }
}

TEST_F(PowerSaveTest, TheFirstAttemptAfterStartReturnsAtOnce) {
  Enable(true, false);
  SimulatedSlices();
  EXPECT_TRUE(EnterPowerSaveMode(control, handler));
  EXPECT_TRUE(Said("EvaluatePowerSaveTimeout::Switch in power level detected skip sleep"));
  EXPECT_EQ(slices, 0);
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(phases, (std::vector<std::uint32_t>{1, 8}));
  EXPECT_EQ(currentPhase, 8u);
}

TEST_F(PowerSaveTest, LightPowerSaveSleepsTheLevelTimeAMinuteAtATime) {
  Enable(true, false);
  SettleTimeout();
  SimulatedSlices();
  const Instant begin = now;
  EXPECT_TRUE(EnterPowerSaveMode(control, handler));
  EXPECT_EQ(slices, 10 * 120);  // ten minutes in 500 ms slices
  EXPECT_EQ(now - begin, TimeInterval::Minute() * 10);
  EXPECT_EQ(notices, (std::vector<int>{33, 34}));
  EXPECT_TRUE(Logged("Entering Client Power save mode (10mins)"));
  EXPECT_TRUE(Logged("Exiting Client power save mode"));
  EXPECT_EQ(compliancePauses, 1);
  EXPECT_EQ(complianceResumes, 1);
  EXPECT_EQ(tooSoonResets, 1);
  EXPECT_FALSE(worker.IsPaused());
  EXPECT_EQ(currentPhase, 8u);
}

TEST_F(PowerSaveTest, OneMinuteIsOneSleep) {
  Enable(true, false, 1);
  SettleTimeout();
  SimulatedSlices();
  EXPECT_TRUE(EnterPowerSaveMode(control, handler));
  EXPECT_EQ(slices, 120);
}

TEST_F(PowerSaveTest, ZeroMinutesReturnsWithoutSleeping) {
  Enable(true, false, 0);
  SettleTimeout();
  SimulatedSlices();
  EXPECT_TRUE(EnterPowerSaveMode(control, handler));
  EXPECT_EQ(slices, 0);
  EXPECT_TRUE(notices.empty());
}

TEST_F(PowerSaveTest, AWorkerPausedForTheSleepIsPausedWhileItLasts) {
  Enable(true, false, 1);
  SettleTimeout();
  SimulatedSlices();
  bool pausedDuring = false;
  duringSlice = [&] { pausedDuring = pausedDuring || worker.IsPaused(); };
  EXPECT_TRUE(EnterPowerSaveMode(control, handler));
  EXPECT_TRUE(pausedDuring);
  EXPECT_FALSE(worker.IsPaused());
}

TEST_F(PowerSaveTest, AnAddressChangeEndsLightPowerSaveAfterTheMinute) {
  Enable(true, false);
  SettleTimeout();
  SimulatedSlices();
  duringSlice = [&] {
    if (slices == 130)  // in the second minute
      interfaces.records = Holding("192.0.2.99");
  };
  EXPECT_FALSE(EnterPowerSaveMode(control, handler));
  EXPECT_EQ(slices, 2 * 120);
  EXPECT_TRUE(Said("Power save mode exited due to IP address change."));
  EXPECT_TRUE(Logged("Interrupted Client power save mode"));
  EXPECT_EQ(notices, (std::vector<int>{33, 34}));
  EXPECT_EQ(complianceResumes, 1);
}

TEST_F(PowerSaveTest, ThingsThatEndLightPowerSave) {
  NeighbourServices& n = NeighbourServices::The();
  bool download = false, clientApi = false;
  n.actions.hasDownloadWaiting = [&] { return download; };
  n.compliance.hasWork = [&] { return clientApi; };
  struct Case {
    bool* flag;
    const char* line;
  } cases[] = {{&download, "Power save mode exited due to download becoming available."},
               {&clientApi, "Power save mode exited due to client API manager work."}};
  Enable(true, false);
  SettleTimeout();
  SimulatedSlices();
  for (const Case& c : cases) {
    slices = 0;
    duringSlice = [&] {
      if (slices == 10)
        *c.flag = true;
    };
    EXPECT_FALSE(EnterPowerSaveMode(control, handler)) << c.line;
    *c.flag = false;
    EXPECT_EQ(slices, 120) << c.line;
    EXPECT_TRUE(Said(c.line)) << c.line;
  }
}

TEST_F(PowerSaveTest, APowerLevelChangeEndsTheModeAfterTheMinuteAsRunItsCourse) {
  Enable(true, false);
  SettleTimeout();
  SimulatedSlices();
  duringSlice = [&] {
    if (slices == 200)
      batteryFlags = 0x02;
  };
  EXPECT_TRUE(EnterPowerSaveMode(control, handler));
  EXPECT_EQ(slices, 2 * 120);
  EXPECT_TRUE(Logged("Exiting Client power save mode"));
}

TEST_F(PowerSaveTest, AStopFromAnotherThreadEndsLightPowerSave) {
  Enable(true, false, 1);
  SettleTimeout();
  NeighbourServices::The().ui.notifyPowerSave = [this](int kind) {
    notices.push_back(kind);
    ++noticeCount;
  };
  std::thread stopper([this] {
    for (int i = 0; i < 20000 && noticeCount == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    control.SetStopRequest(StopReason::ServiceManagerStopRequest);
  });
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(EnterPowerSaveMode(control, handler));
  const auto waited = std::chrono::steady_clock::now() - begin;
  stopper.join();
  EXPECT_LT(waited, std::chrono::seconds(45));  // far below the minute slept otherwise
  EXPECT_TRUE(Said("Power Save mode exited due to sleep interruption."));
  EXPECT_TRUE(Logged("Interrupted Client power save mode"));
  EXPECT_EQ(complianceResumes, 1);
}

TEST_F(PowerSaveTest, DeepSleepEndsAtOnceOnAStopOrAWakeEvent) {
  struct Case {
    const char* what;
    bool stop;
  } cases[] = {{"wake", false}, {"stop", true}};
  for (const Case& c : cases) {
    EventMaster event;
    std::atomic<bool> kill{false};
    ControlManager manager(event, kill);
    manager.SetClock([this] { return now; });
    manager.SetCommandQueue(queue);
    manager.Hooks() = control.Hooks();
    manager.InitIPAddressList();
    manager.Registered();
    manager.NoteRelaySelectTime(now);
    manager.EvaluatePowerSaveTimeout(true);
    Enable(false, true, 1);
    std::vector<std::string> said;
    manager.Hooks().debugMessage = [&](UStringRef<UTF8> line) { said.push_back(S(line)); };
    noticeCount = 0;
    NeighbourServices::The().ui.notifyPowerSave = [this](int kind) {
      notices.push_back(kind);
      ++noticeCount;
    };
    notices.clear();
    std::thread waker([&] {
      for (int i = 0; i < 20000 && noticeCount == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (c.stop)
        manager.SetStopRequest(StopReason::ServiceManagerStopRequest);
      else
        queue.SetWakeFromDeepSleepCommand();
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(EnterPowerSaveMode(manager, handler)) << c.what;
    const auto waited = std::chrono::steady_clock::now() - begin;
    waker.join();
    EXPECT_LT(waited, std::chrono::seconds(45)) << c.what;
    EXPECT_EQ(notices, (std::vector<int>{32, 34})) << c.what;
    EXPECT_NE(std::find(said.begin(), said.end(), "Power save DeepSleep mode exited due to event."),
              said.end())
        << c.what;
    EXPECT_TRUE(Logged("Entering Client Power DeepSleep mode (1mins)")) << c.what;
    EXPECT_TRUE(Logged("Interrupted Client power save mode")) << c.what;
    // The wake mark is cleared, so the next deep sleep waits again.
    EXPECT_FALSE(queue.GetWakeFromDeepSleepCommand()) << c.what;
  }
}

}  // namespace

}  // namespace orv::service
