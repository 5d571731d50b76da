/*
 * Drives EvaluationManager with a fake clock, a fake sleeper and fake services, so that cycle
 * lengths, sleeps and calls can be compared exactly without waiting. A test sets the answers of
 * the services, runs PendingWork and Evaluate as the service loop would, and then reads the
 * manager's state and the calls, sleeps and slices the fake recorded. The speeds and site lists go
 * through the process-wide OptionsManager and option cache, which the fixture therefore resets
 * around each test. The manager is built on first use, so settings and state files meant for its
 * construction must be in place before that.
 */
#include "runtime/control/evaluation_pacing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/subsection_store.h"
#include "testing/agent/fake_evaluation_services.h"
#include "testing/agent/pacing_fakes.h"
#include "testing/exchange/site_fixture.h"

using namespace orv::http;

namespace orv::control {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Stands for one entry of the message index and records which of the two actions
// RestartLockedSites took on it. The site is held by reference and must outlive the message.
class FakeMessage : public PacedMessage {
 public:
  FakeMessage(const Site& site, bool isRelevant) : relevant(isRelevant), site_(site) {}
  const Site& GetSite() const override { return site_; }
  bool IsRelevant() const override { return relevant; }
  // Relevance drops as well, so a message restricted once reads as not relevant afterwards, as the
  // interface demands.
  void MakeRestricted() override {
    relevant = false;
    restricted = true;
  }
  void ResetEvaluation() override { reset = true; }

  bool relevant;
  bool restricted = false;
  bool reset = false;

 private:
  const Site& site_;
};

// The shared fake with the pacing's starting point: the pool evaluating, the process table
// refreshed, the server's date the epoch.
struct FakeServices : FakeEvaluationServices {
  FakeServices() {
    // A stopped pool makes PendingWork sleep and answer false, which would keep almost every test
    // here from reaching its slice.
    stopped = false;
    refreshed = true;
    serverDate = Instant();
  }
};

// Holds the fakes and the one manager under test. The manager borrows the clock, the sleeper and
// the services, so it has to go before them.
class PacingTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    ::mkdir(Global().c_str(), 0755);
    // The cache is marked before the refresh so that the controls are read from this test's
    // settings rather than from values cached by an earlier one.
    OptionCache::The().MarkForReload();
    OptionsManager::The().RefreshRealtimeControls();
    // Both lists live in a singleton and would otherwise carry over between tests; an empty list
    // locks no site.
    OptionsManager::The().SetLockAvailableSites({});
    OptionsManager::The().SetOldLockAvailableSites({});
    OptionsManager::The().SetHighPriorityActive(false);
  }
  void TearDown() override {
    // The manager goes first, while the services and folders it refers to still exist.
    manager_.reset();
    OptionsManager::The().SetLockAvailableSites({});
    OptionsManager::The().SetOldLockAvailableSites({});
    OptionCache::The().MarkForReload();
    SiteFixture::TearDown();
  }

  std::string Global() const { return Data() + "/__Global"; }
  FileLocation GlobalLocation() const { return LocationAt(Global()); }
  // Creation waits for the first call, which lets a test write settings or a saved-state file that
  // the constructor then picks up. Later calls return the same manager.
  EvaluationManager& Manager() {
    if (!manager_)
      manager_ = std::make_unique<EvaluationManager>(services, control, GlobalLocation(), time);
    return *manager_;
  }
  // A new manager, as at the next start of the agent.
  EvaluationManager& Restart() {
    // Without the reset, Manager() would hand back the old object and nothing would be read from
    // the state file again.
    manager_.reset();
    return Manager();
  }
  // Stores the value, reports the option as changed and refreshes the controls, so the next Go
  // call sees it. A failed ASSERT leaves only this helper; the calling test runs on.
  void Setting(const char* name, const char* value) {
    ASSERT_TRUE(
        ORVClientSettingStore().SetString(TextRef(std::string(name)), TextRef(std::string(value))));
    SetOptionChanged(TextRef(std::string(name)));
    OptionsManager::The().RefreshRealtimeControls();
  }
  // One evaluation cycle of the given length: a pass with a slice away from the first site,
  // then back. The boundary pass's answer must be false.
  void RunCycle(int64_t seconds) {
    // The pool has to leave the first site before it can return to it; that return is what makes
    // the last pass below a cycle boundary.
    services.atFirstSite = false;
    if (Manager().PendingWork())
      Manager().Evaluate();
    // The clock moves before the boundary pass, because that pass is the one that books the
    // cycle's length.
    time.Wait(seconds * 1000);
    services.atFirstSite = true;
    EXPECT_FALSE(Manager().PendingWork());
  }

  // Declared before the sleeper, which is constructed from it; members are initialised in the
  // order of declaration.
  FakePacingTime time;
  FakeSleeper control{time};
  FakeServices services;

 private:
  // Declared last, so it is destroyed before the fakes even if TearDown did not run.
  std::unique_ptr<EvaluationManager> manager_;
};

using Speed = OptionsManager::EvaluationSpeed;

// The command time is 0 because the global folder of a fresh test holds no saved state.
TEST_F(PacingTest, ConstructionProcessesActionsAtNormalSpeed) {
  EvaluationManager& m = Manager();
  EXPECT_TRUE(services.processing);
  EXPECT_EQ(m.CurrentSpeed(), Speed::Normal);
  EXPECT_EQ(m.CurrentPhase(), kPhaseOther);
  EXPECT_EQ(m.LastCommandTime(), Instant(0));
}

// Runs each speed with default settings. The times give the share of the processor: idle works 10
// of 490 ms, about 2 %, normal 50 of 100 ms, or 50 %, and UI 20 of 80 ms, or 25 %. UI and fast
// hash verify share their times, so the reported speed is what tells them apart.
TEST_F(PacingTest, EachSpeedSetsThePortFromItsSettings) {
  struct Row {
    const char* name;
    void (EvaluationManager::*go)();
    Speed speed;
    int64_t sleepMs, workMs;
    uint32_t trickleSleep;
  };
  const Row rows[] = {
      {"idle", &EvaluationManager::GoIdle, Speed::Idle, 480, 10, 32},
      {"normal", &EvaluationManager::GoNormal, Speed::Normal, 50, 50, 1},
      {"UI", &EvaluationManager::GoUI, Speed::UI, 60, 20, 1},
      {"fast hash verify", &EvaluationManager::GoFastHashVerify, Speed::FastHashVerify, 60, 20, 1},
  };
  EvaluationManager& m = Manager();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    (m.*row.go)();
    EXPECT_EQ(m.CurrentSpeed(), row.speed);
    // The manager keeps no speed of its own; the options manager must show the same value to its
    // other readers.
    EXPECT_EQ(OptionsManager::The().GetEvaluationSpeed(), row.speed);
    const TimingInspectorInterrupterPort& port = m.Context().Port();
    EXPECT_EQ(port.SleepInterval(), TimeInterval::Millisecond() * row.sleepMs);
    EXPECT_EQ(port.WorkInterval(), TimeInterval::Millisecond() * row.workMs);
    EXPECT_EQ(port.InterruptInterval(), TimeInterval::Second() * 60);
    EXPECT_TRUE(port.UseCpuTime());
    EXPECT_EQ(m.TrickleSleep(), row.trickleSleep);
    // The trickle sleep is held by the manager and by the context that the background evaluation
    // reads, so a speed change has to reach both.
    EXPECT_EQ(m.Context().trickleSleep, row.trickleSleep);
  }
}

TEST_F(PacingTest, SettingsChangeTheSpeeds) {
  // An entitlement of 50 doubles the whole period of work and sleep while the work time stays, so
  // all the added time goes into sleep.
  Setting("_ORVClient_Resource_Entitlement", "50");
  Setting("_ORVClient_Resource_InterruptSeconds", "5");
  Setting("_ORVClient_Resource_UseCpuTime", "0");
  Setting("_ORVClient_Resource_SlowTrickleSleep", "7");
  EvaluationManager& m = Manager();
  m.GoNormal();
  // (50 + 50) x 100 / 50 - 50
  EXPECT_EQ(m.Context().Port().SleepInterval(), TimeInterval::Millisecond() * 150);
  EXPECT_EQ(m.Context().Port().InterruptInterval(), TimeInterval::Second() * 5);
  EXPECT_FALSE(m.Context().Port().UseCpuTime());
  m.GoIdle();
  // The same rule at idle speed: (10 + 480) x 100 / 50 - 10 = 970.
  EXPECT_EQ(m.Context().Port().SleepInterval(), TimeInterval::Millisecond() * 970);
  EXPECT_EQ(m.TrickleSleep(), 7u);
}

TEST_F(PacingTest, TheSpeedsPaceTheEvaluationContextsPortOnceItIsHandedOver) {
  EvaluationManager& m = Manager();  // normal speed: 50 / 50
  // The evaluation context's port as the agent builds it: idle times, interrupts every 5 s.
  TimingInspectorInterrupterPort contextPort(true, 480, 10, 5000, &control, TimeInterval::Zero(),
                                             time);
  // The hand-over itself applies the times of the last speed; no Go call is needed. Normal speed
  // was set in construction, before this port existed.
  m.UseEvaluationContextPort(&contextPort);
  EXPECT_EQ(&m.Context().Port(), &contextPort);
  EXPECT_EQ(contextPort.SleepInterval(), TimeInterval::Millisecond() * 50);
  EXPECT_EQ(contextPort.WorkInterval(), TimeInterval::Millisecond() * 50);
  // The interrupt time is replaced too: the port was built with 5 s and now follows the setting's
  // default.
  EXPECT_EQ(contextPort.InterruptInterval(), TimeInterval::Second() * 60);
  m.GoUI();
  EXPECT_EQ(contextPort.SleepInterval(), TimeInterval::Millisecond() * 60);
  EXPECT_EQ(contextPort.WorkInterval(), TimeInterval::Millisecond() * 20);

  m.UseEvaluationContextPort(nullptr);  // before the context goes
  EXPECT_NE(&m.Context().Port(), &contextPort);
  m.GoIdle();
  // The returned port keeps the UI times it had, since the idle speed now goes to the manager's
  // own port.
  EXPECT_EQ(contextPort.SleepInterval(), TimeInterval::Millisecond() * 60);
  EXPECT_EQ(m.Context().Port().SleepInterval(), TimeInterval::Millisecond() * 480);
}

// The agent's CPU budget is made before the program hands over its evaluation context's
// port (the process table takes it at start-up): it still balances on that port, at the
// speed set there after the hand-over, not on the manager's own port.
TEST_F(PacingTest, TheCpuBudgetMadeBeforeTheHandOverBalancesOnTheHandedOverPort) {
  EvaluationManager& m = Manager();  // normal speed on its own port: 50 / 50
  // The budget is given the context and not a port, so it can follow a port that is exchanged
  // later.
  ClientCpuBudget budget(m.Context());
  TimingInspectorInterrupterPort contextPort(true, 480, 10, 5000, &control, TimeInterval::Zero(),
                                             time);
  m.UseEvaluationContextPort(&contextPort);
  m.GoUI();          // 60 / 20, on the handed-over port only
  budget.Balance();  // starts the meter
  // Drops whatever the first Balance slept, leaving the second one alone to be measured.
  control.sleeps.clear();
  time.Work(40);
  budget.Balance();
  ASSERT_EQ(control.sleeps.size(), 1u);
  EXPECT_EQ(control.sleeps[0], 120u);  // 40 x 60 / 20; the own port would sleep 40
  // The sleep must also be booked on the handed-over port, so that the port's own pacing counts
  // it.
  EXPECT_EQ(contextPort.SleepTime(), TimeInterval::Millisecond() * control.sleeps[0]);
  // A sleep asked for directly is booked in the same place: 120 + 30 = 150 ms.
  budget.Sleep(30);
  EXPECT_EQ(contextPort.SleepTime(), TimeInterval::Millisecond() * (control.sleeps[0] + 30));
  // The port is a local of this test while the manager lives until TearDown, so the borrowed
  // pointer has to be given back here.
  m.UseEvaluationContextPort(nullptr);
}

// The clock moves 5 ms in the phase Other and 2 ms in Gather, so the total ends at 7 ms. The
// switches in between that are refused must neither book time nor restart the stopwatch.
TEST_F(PacingTest, PhasesBookOnlyPositiveTime) {
  EvaluationManager& m = Manager();
  time.Wait(5);
  EXPECT_EQ(m.StartEvaluationTimeInterval(kPhaseGather), kPhaseOther);
  EXPECT_EQ(m.PhaseTime(kPhaseOther), TimeInterval::Millisecond() * 5);
  EXPECT_EQ(m.CurrentPhase(), kPhaseGather);

  // No time since the last switch: the phase stays.
  EXPECT_EQ(m.StartEvaluationTimeInterval(kPhaseRelevance), kPhaseGather);
  EXPECT_EQ(m.CurrentPhase(), kPhaseGather);

  // 13 is no phase: nothing changes, and the running time is not lost.
  time.Wait(2);
  EXPECT_EQ(m.StartEvaluationTimeInterval(13), kPhaseGather);
  EXPECT_EQ(m.StartEvaluationTimeInterval(kPhaseCount + 100), kPhaseGather);
  // The refused calls have booked nothing; the 2 ms are still running and go to Gather with the
  // next valid switch.
  EXPECT_EQ(m.PhaseTime(kPhaseGather), TimeInterval::Zero());
  EXPECT_EQ(m.StartEvaluationTimeInterval(kPhaseSleep), kPhaseGather);
  EXPECT_EQ(m.PhaseTime(kPhaseGather), TimeInterval::Millisecond() * 2);
  EXPECT_EQ(m.PhaseTime(kPhaseTotal), TimeInterval::Millisecond() * 7);
  EXPECT_EQ(m.CurrentPhase(), kPhaseSleep);
}

// Eleven cycles of 1 to 11 s go into a ring of ten, so the eleventh overwrites the 1 s entry.
TEST_F(PacingTest, CycleStatisticsCoverTheLastTenCycles) {
  Manager();
  control.advance = false;  // only the test moves the clock
  for (int64_t seconds = 1; seconds <= 11; ++seconds)
    RunCycle(seconds);
  EvaluationManager& m = Manager();
  // The count stops at the size of the ring, which makes it the right divisor for the average: 65
  // s / 10 = 6.5 s.
  EXPECT_EQ(m.CycleCount(), 10u);
  EXPECT_EQ(m.MaximumCycleTime(), TimeInterval::Second() * 11);
  // (2 + ... + 11) / 10
  EXPECT_EQ(m.AverageCycleTime(), TimeInterval::Millisecond() * 6500);
}

// Taint affects only whether a cycle counts as complete. Tainted cycles are still measured, and
// the boundary clears the mark so that the next cycle starts clean.
TEST_F(PacingTest, ATaintedCycleIsNotComplete) {
  EvaluationManager& m = Manager();
  control.advance = false;
  RunCycle(1);  // the first cycle starts tainted
  EXPECT_FALSE(m.CycleCompleted());
  RunCycle(1);
  EXPECT_TRUE(m.CycleCompleted());
  services.atFirstSite = false;
  EXPECT_TRUE(m.PendingWork());
  EXPECT_FALSE(m.CycleCompleted());  // cleared by the next pass
  m.Evaluate();
  // Set in the middle of the cycle, after its slice; the mark has to last until the boundary that
  // evaluates it.
  m.SetCycleTainted();
  time.Wait(1000);
  services.atFirstSite = true;
  EXPECT_FALSE(m.PendingWork());
  EXPECT_FALSE(m.CycleCompleted());
  RunCycle(1);
  EXPECT_TRUE(m.CycleCompleted());
  // A boundary is handled once: staying at the first site is an ordinary pass, and so is
  // the pass after it, even before a slice ran.
  EXPECT_TRUE(m.PendingWork());
  EXPECT_TRUE(m.PendingWork());
  // Four boundaries were met, two of them tainted; the two passes that stayed at the first site
  // added none.
  EXPECT_EQ(m.CycleCount(), 4u);
}

// When the processor time cannot be read, the pacing goes over to elapsed time. The second cycle
// checks that the log entry is not repeated.
TEST_F(PacingTest, AFailingCpuTimerIsToldOnce) {
  Manager();
  control.advance = false;
  time.cpuReadable = false;
  RunCycle(1);
  RunCycle(1);
  EXPECT_EQ(services.Count("log: CPU usage timer failed, switching to elapsed time."), 1u);
}

// A pause is a state entered once: two passes sleep twice, yet the log line and the Pausing event
// appear once. Each sleep is the idle speed's 480 ms although the manager stands at normal speed.
TEST_F(PacingTest, AHighPriorityProcessPausesEvaluation) {
  EvaluationManager& m = Manager();
  services.highPriority = "backupd";
  EXPECT_FALSE(m.PendingWork());
  EXPECT_TRUE(m.PausedForPriority());
  EXPECT_TRUE(OptionsManager::The().GetHighPriorityActive());
  EXPECT_FALSE(m.PendingWork());
  EXPECT_EQ(services.sleeps, (std::vector<uint32_t>{480, 480}));
  EXPECT_EQ(services.Count("debug: High Priority Process Found : backupd"), 1u);
  EXPECT_EQ(services.Count("event: Pausing"), 1u);
  EXPECT_EQ(services.Count("StopIdle"), 1u);
  EXPECT_EQ(services.Count("StartIdle"), 1u);

  services.highPriority = "";
  // The pass that finds the process gone resumes and lets a slice run at once, without a further
  // sleep.
  EXPECT_TRUE(m.PendingWork());
  EXPECT_FALSE(m.PausedForPriority());
  EXPECT_EQ(services.Count("event: Resuming"), 1u);
  EXPECT_EQ(services.sleeps.size(), 2u);
}

// Unlike a high-priority process, a trickle process leaves PendingWork true. Each pass pays with
// the idle sleep of 480 ms first, and the context passes the 32 ms trickle sleep on to the
// evaluation.
TEST_F(PacingTest, ATrickleProcessSleepsBeforeEachSlice) {
  EvaluationManager& m = Manager();
  m.GoIdle();
  services.trickle = "indexer";
  EXPECT_TRUE(m.PendingWork());
  EXPECT_TRUE(m.Context().trickle);
  EXPECT_EQ(m.Context().trickleSleep, 32u);
  services.atFirstSite = false;
  EXPECT_TRUE(m.PendingWork());
  EXPECT_EQ(services.sleeps, (std::vector<uint32_t>{480, 480}));
  EXPECT_EQ(services.Count("debug: Trickle Process Running : indexer"), 1u);
  EXPECT_EQ(services.Count("RefreshConflictTables"), 1u);
}

TEST_F(PacingTest, AStoppedPoolSleepsInsteadOfEvaluating) {
  EvaluationManager& m = Manager();
  services.stopped = true;
  EXPECT_FALSE(m.PendingWork());
  EXPECT_EQ(services.sleeps, (std::vector<uint32_t>{480}));
  // The pass ends before it looks at the process table, so a stopped pool costs no refresh.
  EXPECT_EQ(services.refreshes, 0);
}

// Short cycles (content that has not changed) refresh the process table once per refresh
// period, not at every first site; a cycle longer than the period refreshes at its start.
TEST_F(PacingTest, TheProcessTableIsRefreshedOncePerPeriodHoweverShortTheCycles) {
  struct Row {
    const char* name;
    int64_t cycleSeconds;
    int cycles;
    int refreshes;
  } rows[] = {
      {"one-second cycles", 1, 12, 2},  // at 0 s and 6 s
      {"half-minute cycles", 30, 3, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Assigned in place, since the manager refers to this very object; done before Restart so that
    // the new manager starts from fresh answers.
    services = FakeServices();
    EvaluationManager& m = Restart();
    // With one-second cycles the timer reads 0 to 11 s: the refresh at 0 covers the readings up to
    // 5 s, the one at 6 s covers the rest, and 12 s is not reached. With half-minute cycles the
    // readings 0, 30 and 60 s are each due.
    for (int cycle = 0; cycle < row.cycles; ++cycle) {
      // The background timer at the cycle's first site, one slice later, and its end.
      services.backgroundTimer = TimeInterval::Second() * (row.cycleSeconds * cycle);
      services.atFirstSite = true;
      if (m.PendingWork())
        m.Evaluate();
      services.atFirstSite = false;
      if (m.PendingWork())
        m.Evaluate();
      services.atFirstSite = true;
      // The return to the first site only books the cycle, so no slice and no refresh belong to
      // this pass.
      EXPECT_FALSE(m.PendingWork());
    }
    EXPECT_EQ(services.refreshes, row.refreshes);
  }
}

// Each slice of background evaluation may take the speed's whole work time.
TEST_F(PacingTest, ASliceLastsTheSpeedsWorkTime) {
  EvaluationManager& m = Manager();
  services.atFirstSite = false;
  const std::pair<std::function<void()>, int64_t> speeds[] = {
      {[&] { m.GoIdle(); }, 10},
      {[&] { m.GoNormal(); }, 50},
      {[&] { m.GoUI(); }, 20},
  };
  for (const auto& [go, ms] : speeds) {
    go();
    m.Evaluate();
    // Stops the test here if no slice was recorded, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(services.sliceLengths.empty());
    EXPECT_EQ(services.sliceLengths.back(), TimeInterval::Millisecond() * ms);
  }
}

// Separates the outcomes of an exception by where it is thrown. From the slice, a ControlAction is
// silent and anything else is logged and stops the agent; from the process-table refresh, an error
// is only logged. The refresh runs at 6 s of background time but not at 5 s, so the last row's
// exception is never thrown.
TEST_F(PacingTest, SliceFailures) {
  struct Row {
    const char* name;
    std::function<void()> slice;
    std::function<void()> refresh;
    int64_t timerSeconds;
    std::vector<std::string> logs;
    bool stopped;
  };
  const Row rows[] = {
      {"interrupted", [] { throw ControlAction(); }, nullptr, 0, {}, false},
      {"unexpected",
       [] { throw std::runtime_error("boom"); },
       nullptr,
       0,
       {"log: Unhandled error in background evaluation: boom",
        "event: UnexpectedEvaluationException"},
       true},
      {"process table fails",
       nullptr,
       [] { throw std::runtime_error("no proc"); },
       6,
       {"log: Unhandled error updating Process Table: no proc"},
       false},
      {"process table interrupted", nullptr, [] { throw ControlAction(); }, 6, {}, false},
      {"process table not due", nullptr, [] { throw std::runtime_error("no proc"); }, 5, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    services = FakeServices();
    services.atFirstSite = false;
    EvaluationManager& m = Restart();
    // The throwing functions are put in after the restart, so they act on Evaluate and not on the
    // construction of the manager.
    services.slice = row.slice;
    services.refreshThrows = row.refresh;
    services.backgroundTimer = TimeInterval::Second() * row.timerSeconds;
    m.Evaluate();
    std::vector<std::string> logs;
    // Keeps log entries and events in their order and drops the other calls, which do not matter
    // here.
    for (const std::string& c : services.calls)
      if (c.rfind("log: ", 0) == 0 || c.rfind("event: ", 0) == 0)
        logs.push_back(c);
    EXPECT_EQ(logs, row.logs);
    // The slice runs in every row: a failed or interrupted refresh does not cost the pass its
    // evaluation.
    EXPECT_EQ(services.slices, 1);
    EXPECT_EQ(services.stops.size(), row.stopped ? 1u : 0u);
    if (row.stopped) {
      EXPECT_EQ(services.stops[0], StopReason::UnexpectedErrorWhileEvaluatingRelevance);
    }
  }
}

// Covers the four cases of a changed allow-list: news stays allowed, back is newly allowed, gone
// loses its place, and the action site is in neither list and is evaluated regardless.
TEST_F(PacingTest, AllowListChangesReachSitesAndMessages) {
  Site* news = MakeSite("news", SiteType());
  Site* back = MakeSite("back", SiteType());
  Site* gone = MakeSite("gone", SiteType());
  Site* action = MakeSite("actionsite", SiteType(true, 0, U8(""), U8(""), false));
  ASSERT_TRUE(news && back && gone && action);
  AddFile(*gone, "a.msg")->SetUnprocessed(true);
  // Taken after the file was added, so it includes it. The sum is static and shared by all sites,
  // so the test compares differences and not absolute values.
  const uint32_t sumBefore = Site::m_sumOfEvaluateUnprocessMessageFileCount;
  auto url = [](const char* name) {
    return URL(TextRef(std::string("http://relay.example:52311/gather/") + name));
  };
  OptionsManager::The().SetLockAvailableSites({url("news"), url("back")});
  OptionsManager::The().SetOldLockAvailableSites({url("news"), url("gone")});

  EvaluationManager& m = Manager();
  // Construction set this flag; it is cleared so that the restart runs as it does outside action
  // processing.
  services.processing = false;
  FakeMessage* goneRelevant = nullptr;
  FakeMessage* goneIdle = nullptr;
  FakeMessage* backIdle = nullptr;
  FakeMessage* backRelevant = nullptr;
  FakeMessage* actionRelevant = nullptr;
  FakeMessage* newsIdle = nullptr;
  for (auto [site, relevant, out] :
       std::vector<std::tuple<Site*, bool, FakeMessage**>>{{gone, true, &goneRelevant},
                                                           {gone, false, &goneIdle},
                                                           {back, false, &backIdle},
                                                           {back, true, &backRelevant},
                                                           {action, true, &actionRelevant},
                                                           {news, false, &newsIdle}}) {
    auto message = std::make_unique<FakeMessage>(*site, relevant);
    *out = message.get();
    // The services own the messages; the plain pointers above stay valid as long as this list
    // keeps them.
    services.messages.push_back(std::move(message));
  }
  m.RestartLockedSites();

  EXPECT_TRUE(news->m_countsUnprocessed);
  EXPECT_TRUE(back->m_countsUnprocessed);
  EXPECT_FALSE(gone->m_countsUnprocessed);
  EXPECT_TRUE(action->m_countsUnprocessed);
  // The dropped site takes its one unprocessed file out of the sum; the file itself stays
  // unprocessed.
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, sumBefore - 1);

  // Only messages whose state no longer fits are touched: a relevant one of a dropped site is
  // restricted, and an irrelevant one of a newly allowed site is reset because it may now become
  // relevant. The others keep their results.
  EXPECT_TRUE(goneRelevant->restricted);
  EXPECT_FALSE(goneIdle->restricted || goneIdle->reset);
  EXPECT_TRUE(backIdle->reset);
  EXPECT_FALSE(backRelevant->restricted || backRelevant->reset);
  EXPECT_FALSE(actionRelevant->restricted || actionRelevant->reset);
  EXPECT_FALSE(newsIdle->restricted || newsIdle->reset);
  EXPECT_EQ(services.Count("MarkSiteFilesForReading back"), 1u);
  EXPECT_EQ(services.Count("MarkSiteFilesForReading news"), 0u);
  EXPECT_EQ(m.CurrentSpeed(), Speed::Idle);
  // Everything above happens between stopping and starting the pool, so no evaluation sees the
  // sites half changed.
  EXPECT_EQ(services.calls.front(), "StopIdle");
  EXPECT_EQ(services.calls.back(), "StartIdle");

  // Allowed again: the site is evaluated and its count comes back.
  OptionsManager::The().SetLockAvailableSites({});
  m.RestartNormal();
  EXPECT_TRUE(gone->m_countsUnprocessed);
  EXPECT_EQ(Site::m_sumOfEvaluateUnprocessMessageFileCount, sumBefore);
  EXPECT_EQ(m.CurrentSpeed(), Speed::Normal);
}

TEST_F(PacingTest, RestartIdleWhileActionsAreProcessed) {
  Site* news = MakeSite("news", SiteType());
  Site* custom = MakeSite("custom", CustomSite("tag"));
  // An operator site counts among the action sites here, while the ordinary and the custom site do
  // not.
  Site* op = MakeSite("opsite", OperatorSite(2));
  ASSERT_TRUE(news && custom && op);
  EvaluationManager& m = Manager();
  m.GoUI();

  services.processing = true;
  // While actions are processed, a plain restart narrows evaluation to the action sites, keeps the
  // speed that was set and resumes where it stood.
  m.RestartIdle(false);
  EXPECT_FALSE(news->m_countsUnprocessed);
  EXPECT_FALSE(custom->m_countsUnprocessed);
  EXPECT_TRUE(op->m_countsUnprocessed);
  EXPECT_EQ(m.CurrentSpeed(), Speed::UI);
  EXPECT_EQ(services.Count("ResetResumeState"), 0u);

  m.RestartIdle(true);  // all: every site that is not locked, from the first site
  EXPECT_TRUE(news->m_countsUnprocessed);
  EXPECT_TRUE(custom->m_countsUnprocessed);
  EXPECT_EQ(services.Count("ResetResumeState"), 1u);
  // Asking for all sites widens the choice and starts from the first site, but the speed still
  // stays as long as actions are processed.
  EXPECT_EQ(m.CurrentSpeed(), Speed::UI);

  services.processing = false;
  m.RestartIdle(false);
  EXPECT_EQ(m.CurrentSpeed(), Speed::Idle);
  EXPECT_EQ(services.Count("verbose: EvaluationManager::Restart Idle All"), 1u);
  // Turns the idle restart into one at normal speed, with its own verbose line.
  m.SetStartupNormalSpeed(true);
  m.RestartIdle(false);
  EXPECT_EQ(m.CurrentSpeed(), Speed::Normal);
  EXPECT_EQ(services.Count("verbose: EvaluationManager::Restart NormalLock All"), 1u);

  // Narrows evaluation to the action sites even though the processing flag is off.
  m.ProcessActionSite(false);
  EXPECT_FALSE(news->m_countsUnprocessed);
  EXPECT_TRUE(op->m_countsUnprocessed);
}

// The first pass after a gather that brought new content goes at the pace of the first pass
// after a start, however long the gather took and whatever pace the pass after an earlier
// failed gather chose; the pace goes idle again once a whole pass has run.
TEST_F(PacingTest, AFirstPassAfterAnyGatherTakesThePaceOfAFirstPass) {
  EvaluationManager& m = Manager();
  // The share of the processor the pacing leaves to 10 ms slices of work, over a minute.
  auto share = [&] {
    const int64_t now = time.now;
    const int64_t cpu = time.cpu;
    while (time.now - now < 60 * 1000000) {
      time.Work(10);
      m.Context().Port().SleepIfNeeded();
    }
    return double(time.cpu - cpu) / double(time.now - now);
  };
  // A pass ends as the service loop ends it.
  auto passEnds = [&] {
    // Has to come first: it takes back the processing flag set in construction, since no action is
    // active. With the flag still on, the restart would leave the speed alone.
    m.UpdateProcessingAction();
    m.RestartIdle(false);
  };
  const double first = share();
  EXPECT_EQ(m.CurrentSpeed(), Speed::Normal);

  // The first gather fails; the pass over what is held ends (the cycle of the start does
  // not count), and the pace goes idle.
  RunCycle(1);
  // The first cycle begins tainted, so a second one is needed before a cycle counts as complete.
  RunCycle(1);
  ASSERT_TRUE(m.CycleCompleted());
  passEnds();
  EXPECT_EQ(m.CurrentSpeed(), Speed::Idle);
  const double idle = share();
  // The expected shares are about 10 / 490 = 2 % at idle and 50 / 100 = 50 % at normal speed, well
  // over a factor of ten apart.
  EXPECT_LT(idle, first / 10);

  // The retried gather takes 19 minutes and brings the site's files.
  time.Wait(19 * 60 * 1000);
  m.NewContentGathered();
  EXPECT_EQ(m.CurrentSpeed(), Speed::Normal);
  // The long wait must leave neither credit nor debt behind: the share has to match that of the
  // first pass within a tenth.
  EXPECT_NEAR(share(), first, first * 0.1);
  // The cycle the gather came in is not the pass over its files; the next one is.
  RunCycle(30);
  EXPECT_FALSE(m.CycleCompleted());
  EXPECT_EQ(m.CurrentSpeed(), Speed::Normal);
  RunCycle(30);
  ASSERT_TRUE(m.CycleCompleted());
  passEnds();
  EXPECT_EQ(m.CurrentSpeed(), Speed::Idle);

  // From the UI's pace as well; the fast hash verification keeps its own.
  m.GoUI();
  m.NewContentGathered();
  EXPECT_EQ(m.CurrentSpeed(), Speed::Normal);
  m.GoFastHashVerify();
  m.NewContentGathered();
  EXPECT_EQ(m.CurrentSpeed(), Speed::FastHashVerify);
}

// A request or a busy engine is enough to turn processing on, and it goes off when neither holds.
TEST_F(PacingTest, ProcessingFollowsTheActionEngine) {
  struct Row {
    bool before, requested, busy;
    bool after;
    const char* message;  // or null
  };
  const Row rows[] = {
      {false, true, false, true, "debug: EvaluationManager::UpdateProcessingAction (on)"},
      {false, false, true, true, "debug: EvaluationManager::UpdateProcessingAction (on)"},
      {true, false, true, true, nullptr},
      {true, false, false, false, "debug: EvaluationManager::UpdateProcessingAction (off)"},
      {false, false, false, false, nullptr},
  };
  EvaluationManager& m = Manager();
  for (const Row& row : rows) {
    services.calls.clear();
    services.processing = row.before;
    services.requested = row.requested;
    services.busy = row.busy;
    m.UpdateProcessingAction();
    EXPECT_EQ(m.GetProcessingAction(), row.after);
    // The request is used up by the update in every row, so one request cannot keep processing on.
    EXPECT_FALSE(services.requested);
    // The whole call list is compared, so a row without a change of state must write no line at
    // all.
    EXPECT_EQ(services.calls,
              row.message ? std::vector<std::string>{row.message} : std::vector<std::string>{});
  }
}

TEST_F(PacingTest, SavedTimesSurviveARestart) {
  const Instant command(TextToTime(U8("Sun, 27 Dec 2026 06:00:00 +0000")));
  const Instant report(TextToTime(U8("Sat, 26 Dec 2026 23:59:59 -0500")));
  EvaluationManager& m = Manager();
  services.serverDate = command;
  m.SetLastCommandTime();
  services.serverDate = Instant(command.Microseconds() - 1000000);
  m.SetLastCommandTime();  // earlier: kept
  m.SetLastReportTime(report);
  // A report time of 0 does not replace a known one; the saved file below still holds the report.
  m.SetLastReportTime(Instant(0));
  m.SaveEvaluationStates();

  // Both times are written in GMT, whatever zone they came in: 23:59:59 -0500 on the 26th is
  // 04:59:59 on the 27th.
  EXPECT_EQ(ReadFile(Global() + "/__EMSerialization"),
            "Sun, 27 Dec 2026 06:00:00 +0000;Sun, 27 Dec 2026 04:59:59 +0000;");
  // The temporary file was renamed over the state file, so none may be left behind.
  struct stat status;
  EXPECT_NE(::stat((Global() + "/__EMSerialization.new").c_str(), &status), 0);

  EvaluationManager& again = Restart();
  EXPECT_EQ(again.LastCommandTime(), command);
  EXPECT_EQ(again.LastReportTime(), report);
}

// The command time is accepted without its closing separator, but the report time is not, so a
// text cut off in the second time yields 0 for it. Unreadable times also give 0.
TEST_F(PacingTest, SavedStateFiles) {
  struct Row {
    const char* name;
    const char* state;        // "__EMSerialization", or null
    const char* udpTime;      // "__LastUDPTime", or null
    int64_t command, report;  // seconds
    // The older file is deleted once it has been used, even if its time could not be read; it
    // stays when the newer file was there to be read.
    bool udpTimeLeft;
  };
  const Row rows[] = {
      {"both times", "Thu, 01 Jan 1970 00:00:10 GMT;Thu, 01 Jan 1970 00:00:20 GMT;", nullptr, 10,
       20, false},
      {"no second separator", "Thu, 01 Jan 1970 00:00:10 GMT;Thu, 01 Jan 1970 00:00:20 GMT",
       nullptr, 10, 0, false},
      {"command time only", "Thu, 01 Jan 1970 00:00:10 GMT", nullptr, 10, 0, false},
      {"garbage", "later;sooner;", nullptr, 0, 0, false},
      {"empty", "", nullptr, 0, 0, false},
      {"older file", nullptr, "Sun, 06 Nov 1994 08:49:37 GMT", 784111777, 0, false},
      {"older file unreadable time", nullptr, "yesterday", 0, 0, false},
      {"the newer file wins", "Thu, 01 Jan 1970 00:00:10 GMT;", "Sun, 06 Nov 1994 08:49:37 GMT", 10,
       0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ::unlink((Global() + "/__EMSerialization").c_str());
    ::unlink((Global() + "/__LastUDPTime").c_str());
    // Null leaves the file absent, which makes the manager look for the older one; an empty text
    // creates an empty file.
    if (row.state)
      WriteFile(Global() + "/__EMSerialization", row.state);
    if (row.udpTime)
      WriteFile(Global() + "/__LastUDPTime", row.udpTime);
    EvaluationManager& m = Restart();
    // The table holds seconds and Instant counts microseconds, hence the factor: 10 becomes
    // 10,000,000.
    EXPECT_EQ(m.LastCommandTime(), Instant(row.command * 1000000));
    EXPECT_EQ(m.LastReportTime(), Instant(row.report * 1000000));
    struct stat status;
    EXPECT_EQ(::stat((Global() + "/__LastUDPTime").c_str(), &status) == 0, row.udpTimeLeft);
  }
}

TEST_F(PacingTest, AFailedSaveKeepsThePreviousState) {
  WriteFile(Global() + "/__EMSerialization",
            "Thu, 01 Jan 1970 00:00:10 GMT;Thu, 01 Jan 1970 00:00:20 GMT;");
  EvaluationManager& m = Manager();
  // The temporary file cannot be made: the save fails before the old state is touched.
  ASSERT_EQ(::mkdir((Global() + "/__EMSerialization.new").c_str(), 0755), 0);
  // This changes the time in memory alone; the save that follows fails, so the 30 s must not reach
  // the file.
  m.SetLastReportTime(Instant(30 * 1000000LL));
  // The failure is swallowed: the call returns normally, without an exception.
  m.SaveEvaluationStates();
  EXPECT_EQ(ReadFile(Global() + "/__EMSerialization"),
            "Thu, 01 Jan 1970 00:00:10 GMT;Thu, 01 Jan 1970 00:00:20 GMT;");
  // The next start falls back to the last state that was written in full, 20 s and not 30 s.
  EXPECT_EQ(Restart().LastReportTime(), Instant(20 * 1000000LL));
}

}  // namespace

}  // namespace orv::control
