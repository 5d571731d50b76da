#include "runtime/control/client_cpu_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/evaluation_pacing.h"
#include "foundation/base/threads/event.h"
#include "testing/agent/fake_evaluation_services.h"
#include "testing/agent/options_test_support.h"
#include "testing/agent/pacing_fakes.h"
#include "testing/foundation/death_tests.h"

namespace orv::control {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

struct Pace {
  const char* name;
  uint32_t sleepMs, workMs, entitlement;
  bool cpuTime;
  double ratio;           // sleep per unit of work that the budget must approach
  uint32_t longestSleep;  // ms
};

// A main thread that works without pause in 1 ms steps, balancing after each, keeps to the
// configured ratio; no single sleep leaves the port's bounds.
TEST(ClientCpuBudget, ContinuousWorkKeepsTheRatio) {
  const Pace paces[] = {
      {"idle, CPU time", 480, 10, 0, true, 48.0, 20000},
      {"idle, elapsed time", 480, 10, 0, false, 48.0, 1000},
      {"normal at half entitlement, CPU time", 50, 50, 50, true, 3.0, 20000},
      {"normal at half entitlement, elapsed time", 50, 50, 50, false, 3.0, 1000},
      {"normal, CPU time", 50, 50, 100, true, 1.0, 20000},
  };
  for (const Pace& pace : paces) {
    SCOPED_TRACE(pace.name);
    FakePacingTime time;
    FakeSleeper control(time);
    TimingInspectorInterrupterPort port(pace.cpuTime, 480, 10, 60000, &control,
                                        TimeInterval::Zero(), time);
    port.SetInterruptSleepTimes(pace.sleepMs, pace.workMs, 60000, pace.entitlement, pace.cpuTime);
    ClientCpuBudget budget(port);
    // Let the adaptive slices settle, then measure.
    for (int i = 0; i < 20000; ++i) {
      time.Work(1);
      budget.Balance();
    }
    control.sleeps.clear();
    const int kWorkMs = 60000;
    for (int i = 0; i < kWorkMs; ++i) {
      time.Work(1);
      budget.Balance();
    }
    ASSERT_FALSE(control.sleeps.empty());
    for (uint32_t ms : control.sleeps) {
      EXPECT_GE(ms, 1u);
      EXPECT_LE(ms, pace.longestSleep);
    }
    double ratio = static_cast<double>(control.Slept()) / kWorkMs;
    EXPECT_NEAR(ratio, pace.ratio, pace.ratio * 0.1);
  }
}

TEST(ClientCpuBudget, NoSleepBeforeTheWorkAllowanceIsUsed) {
  FakePacingTime time;
  FakeSleeper control(time);
  TimingInspectorInterrupterPort port(true, 480, 10, 60000, &control, TimeInterval::Zero(), time);
  ClientCpuBudget budget(port);
  budget.Balance();  // the first balance starts the meter
  time.Work(5);
  budget.Balance();
  EXPECT_TRUE(control.sleeps.empty());
  time.Work(6);
  budget.Balance();
  ASSERT_EQ(control.sleeps.size(), 1u);
}

TEST(ClientCpuBudget, SleepGoesThroughThePortAndCounts) {
  FakePacingTime time;
  FakeSleeper control(time);
  TimingInspectorInterrupterPort port(true, 480, 10, 60000, &control, TimeInterval::Zero(), time);
  port.ResetInterruptionTimer();
  ClientCpuBudget budget(port);
  budget.Sleep(30);
  budget.Sleep(70);
  EXPECT_EQ(control.sleeps, (std::vector<uint32_t>{30, 70}));
  EXPECT_EQ(port.SleepTime(), TimeInterval::Millisecond() * 100);
}

// The budget sleeps through the control manager, whose slices end on a stop request.
TEST(ClientCpuBudget, AStopRequestEndsABalancingSleepWithinOneSlice) {
  EventMaster stopEvent;
  std::atomic<bool> kill{false};
  ControlManager control(stopEvent, kill);
  FakePacingTime time;
  std::vector<uint32_t> slices;
  control.SetSliceSleeper([&](uint32_t ms) {
    slices.push_back(ms);
    time.Wait(ms);
    control.SetStopRequest(StopReason::ServiceManagerStopRequest);
  });
  TimingInspectorInterrupterPort port(true, 480, 10, 60000, &control, TimeInterval::Zero(), time);
  ClientCpuBudget budget(port);
  budget.Balance();
  time.Work(20);
  budget.Balance();
  EXPECT_EQ(slices, (std::vector<uint32_t>{250}));
  EXPECT_TRUE(control.GetStopRequest());
}

// The program hands its evaluation context's port over when that context exists, after
// the process-wide manager and budget may have been made: both then pace on that port, the
// manager with the speed it had set. In a child process, since the process-wide objects
// live until the process ends.
class ProcessWideBudget : public OptionsManagerFixture {};

TEST_F(ProcessWideBudget, BalancesOnTheEvaluationContextsPortHandedOverLater) {
  ORV_EXPECT_EXIT(
      {
        FakeEvaluationServices services;
        InstallEvaluationServices(&services);
        ClientCpuBudget& budget = ClientCpuBudget::The();  // the manager is made here
        EvaluationManager::The().GoIdle();
        const uint32_t work = OptionsManager::The().GetWorkIdle();
        FakePacingTime time;
        FakeSleeper control(time);
        // Of itself the port would let a long time of work go before a sleep.
        TimingInspectorInterrupterPort port(true, 1, 1000000, 60000, &control, TimeInterval::Zero(),
                                            time);
        InstallEvaluationContextPort(&port);
        int failed = 0;
        if (&EvaluationManager::The().Context().Port() != &port)
          failed |= 1;
        // The manager's idle speed reached the handed-over port, and the budget balances on
        // it: its work allowance, then a sleep.
        budget.Balance();
        time.Work(work);
        budget.Balance();
        if (!control.sleeps.empty())
          failed |= 2;
        time.Work(2);
        budget.Balance();
        if (control.sleeps.size() != 1)
          failed |= 4;
        InstallEvaluationContextPort(nullptr);
        std::exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace orv::control
