#include "foundation/base/threads/background_worker.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

#include "foundation/base/threads/event.h"
#include "foundation/base/time/clock.h"

namespace orv::base {

namespace {

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Counts its steps; the step's result and behaviour are set by the test.
class Counter : public BackgroundWorker {
 public:
  explicit Counter(bool paused, std::uint32_t delay = 0)
      : BackgroundWorker(paused), delay_(delay) {}

  std::atomic<int> steps{0};
  std::atomic<int> notifiedShutdown{0};
  std::atomic<int> notifiedPause{0};
  std::atomic<bool> throws{false};
  std::atomic<bool> interrupts{false};
  std::atomic<std::int64_t> firstStep{0}, secondStep{0};
  std::atomic<long> thread{0};
  EventMaster wake;  // ends a long step early

 protected:
  std::uint32_t DoWork() override {
    int n = steps.fetch_add(1) + 1;
    thread = syscall(SYS_gettid);
    if (n == 1)
      firstStep = MonotonicMilliseconds();
    if (n == 2)
      secondStep = MonotonicMilliseconds();
    if (throws.load())
      throw std::runtime_error("dropped");
    if (interrupts.load()) {
      // A long step that gives up once a request arrives.
      while (!IsShutdownRequested() && !IsPauseRequested()) {
        UnixPlatform::WaitForSingleEvent(wake, TimeInterval::Millisecond() * 10);
      }
      throw InterruptWorkException();
    }
    return delay_;
  }
  void NotifyShutdownRequested() override {
    notifiedShutdown.fetch_add(1);
    UnixPlatform::SetEvent(wake);
  }
  void NotifyPauseRequested() override {
    notifiedPause.fetch_add(1);
    UnixPlatform::SetEvent(wake);
  }

 private:
  std::uint32_t delay_;
};

TEST(BackgroundWorker, StartedPausedWaitsForResume) {
  Counter worker(true);
  EXPECT_TRUE(worker.IsPaused());
  worker.Launch();
  MilliSecondSleep(350);
  EXPECT_EQ(worker.steps.load(), 0);
  EXPECT_TRUE(worker.Resume(5));
  EXPECT_FALSE(worker.IsPaused());
  while (worker.steps.load() == 0)
    MilliSecondSleep(10);
  EXPECT_TRUE(worker.Shutdown(5));
  EXPECT_EQ(worker.notifiedShutdown.load(), 1);
  EXPECT_TRUE(worker.IsShutdownDone());
}

TEST(BackgroundWorker, DelayIsCountedInTicks) {
  // 250 ms: the next step comes after the third 100 ms sleep.
  Counter worker(false, 250);
  worker.Launch();
  while (worker.steps.load() < 2)
    MilliSecondSleep(10);
  EXPECT_TRUE(worker.Shutdown(5));
  EXPECT_GE(worker.secondStep.load() - worker.firstStep.load(), 300);
}

// The times a thread of this process gave up the processor of its own accord: each wait
// that blocked.
long VoluntarySwitches(long thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/status");
  const std::string key = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0)
      return std::stol(line.substr(key.size()));
  return -1;
}

TEST(BackgroundWorker, WakesOnlyWhenAStepIsDueOrARequestComes) {
  // A step due in 5 s, and then a pause: 500 ms of each pass without a wake-up (a tick of
  // its own would wake five times), and a request still ends either wait at once.
  Counter worker(false, 5000);
  worker.Launch();
  while (worker.steps.load() < 1)
    MilliSecondSleep(10);
  const long thread = worker.thread.load();
  for (int round = 0; round < 2; ++round) {
    const long before = VoluntarySwitches(thread);
    ASSERT_GE(before, 0);
    MilliSecondSleep(500);
    EXPECT_LE(VoluntarySwitches(thread) - before, 1) << "round " << round;
    if (round == 0) {
      EXPECT_TRUE(worker.Pause(5));
      EXPECT_EQ(worker.steps.load(), 1);
    }
  }
  // Resumed past the step's due time: the step comes at once.
  const std::int64_t resumed = MonotonicMilliseconds();
  EXPECT_TRUE(worker.Resume(5));
  EXPECT_TRUE(worker.Pause(5));
  EXPECT_EQ(worker.steps.load(), 1);  // not yet due: 5 s from the first step
  EXPECT_TRUE(worker.Resume(5));
  while (worker.steps.load() < 2)
    MilliSecondSleep(10);
  EXPECT_GE(worker.secondStep.load() - worker.firstStep.load(), 5000);
  EXPECT_LT(worker.secondStep.load() - resumed, 30000);
  EXPECT_TRUE(worker.Shutdown(5));
}

TEST(BackgroundWorker, PauseAndResumeAreAcknowledged) {
  Counter worker(false, 0);
  worker.Launch();
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(worker.Pause(5));
    EXPECT_TRUE(worker.IsPaused());
    int frozen = worker.steps.load();
    MilliSecondSleep(250);
    EXPECT_EQ(worker.steps.load(), frozen);
    EXPECT_TRUE(worker.Resume(5));
    while (worker.steps.load() == frozen)
      MilliSecondSleep(10);
  }
  EXPECT_EQ(worker.notifiedPause.load(), 2);
  {
    PauseBackgroundWorker paused(worker, 5);
    EXPECT_TRUE(worker.IsPaused());
  }
  EXPECT_FALSE(worker.IsPaused());
  EXPECT_TRUE(worker.Shutdown(5));
}

TEST(BackgroundWorker, ExceptionsFromDoWorkAreDropped) {
  Counter worker(false, 0);
  worker.throws = true;
  worker.Launch();
  while (worker.steps.load() < 3)
    MilliSecondSleep(10);  // tried again every tick
  EXPECT_TRUE(worker.Shutdown(5));
}

TEST(BackgroundWorker, InterruptedStepEndsOnRequest) {
  Counter worker(false, 0);
  worker.interrupts = true;
  worker.Launch();
  while (worker.steps.load() == 0)
    MilliSecondSleep(10);
  EXPECT_TRUE(worker.Pause(5));  // the step gives up, the pause is recorded
  worker.interrupts = false;
  EXPECT_TRUE(worker.Resume(5));
  EXPECT_TRUE(worker.Shutdown(5));
}

TEST(BackgroundWorker, PauseTimesOutWhileAStepRuns) {
  // A step that outlasts the wait: Pause reports false; a later Pause waits
  // for a fresh acknowledgement.
  class Slow : public BackgroundWorker {
   public:
    Slow() : BackgroundWorker(false) {}
    EventMaster finish;
    std::atomic<int> steps{0};

   protected:
    std::uint32_t DoWork() override {
      steps.fetch_add(1);
      UnixPlatform::WaitForSingleEvent(finish, TimeInterval::Greatest());
      return 0;
    }
  } worker;
  worker.Launch();
  while (worker.steps.load() == 0)
    MilliSecondSleep(10);
  std::int64_t before = MonotonicMilliseconds();
  EXPECT_FALSE(worker.Pause(1));
  EXPECT_GE(MonotonicMilliseconds() - before, 1000);
  UnixPlatform::SetEvent(worker.finish);
  EXPECT_TRUE(worker.Pause(5));
  EXPECT_TRUE(worker.Resume(5));
  EXPECT_TRUE(worker.Pause(5));
  EXPECT_TRUE(worker.Shutdown(5));
}

// The stop waits for several workers in turn: a wait that slept whole seconds past the
// acknowledgement added a second for each. The quickest of a few tries, so a busy machine's
// late wake-up cannot fail it.
TEST(BackgroundWorker, ShutdownReturnsSoonAfterTheAcknowledgement) {
  std::int64_t quickest = 1 << 30;
  for (int attempt = 0; attempt < 5 && quickest >= 1000; ++attempt) {
    Counter worker(false, 60000);
    worker.Launch();
    while (worker.steps.load() == 0)
      MilliSecondSleep(10);
    const std::int64_t before = MonotonicMilliseconds();
    EXPECT_TRUE(worker.Shutdown(5));
    quickest = std::min(quickest, MonotonicMilliseconds() - before);
  }
  EXPECT_LT(quickest, 1000);
}

TEST(BackgroundWorker, RequestsWithZeroSecondsReturnAtOnce) {
  Counter worker(false);
  EXPECT_FALSE(worker.Pause(0));
  EXPECT_FALSE(worker.Resume(0));
}

TEST(BackgroundWorker, ShutdownOfUnlaunchedWorkerTimesOut) {
  Counter worker(false);
  std::int64_t before = MonotonicMilliseconds();
  EXPECT_FALSE(worker.Shutdown(1));
  EXPECT_GE(MonotonicMilliseconds() - before, 1000);
}

}  // namespace

}  // namespace orv::base
