#include "relevance/engine/evaluation_pacing.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/inspector_expression.h"
#include "testing/relevance/test_vocabulary.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

constexpr std::uint32_t kMax = 4294967295u;

int64_t Ms(int64_t ms) {
  return ms * 1000;
}

// Elapsed and processor time under the test's control. With realCpu the processor time
// is getrusage's, and every reading is kept.
struct FakeTime : PacingTimeSource {
  int64_t now = 0;
  int64_t cpu = 0;
  bool cpuFails = false;
  bool realCpu = false;
  unsigned processors = 0;  // 0: every check reads the processor time
  mutable int64_t lastCpuReading = 0;
  mutable std::vector<int64_t> readings;
  int64_t coarseLag = 0;  // how far the cheap clock is behind
  mutable int reads = 0;

  TimeMark Now() const override {
    ++reads;
    return TimeMark(now);
  }
  TimeMark CoarseNow() const override { return TimeMark(now - coarseLag); }
  bool ProcessorTime(TimeInterval& used) const override {
    if (cpuFails)
      return false;
    if (realCpu) {
      if (!RealPacingTimeSource().ProcessorTime(used))
        return false;
    } else {
      used = TimeInterval(cpu);
    }
    lastCpuReading = used.Microseconds();
    readings.push_back(lastCpuReading);
    return true;
  }
  unsigned ProcessorsAtOnce() const override { return realCpu ? 0 : processors; }
  // Running on the processor for us microseconds.
  void Work(int64_t us) {
    now += us;
    cpu += us;
  }
};

struct FakeControlAction : DebuggableException {
  explicit FakeControlAction(std::string w) : why(std::move(w)) {}
  std::string why;
};

// The agent's control object: sleeping moves the fake clock on exactly.
struct FakeControl : TimingInspectorInterrupterPortHelper {
  explicit FakeControl(FakeTime* t = nullptr) : time(t) {}
  FakeTime* time;
  std::vector<std::uint32_t> sleeps;
  std::vector<int64_t> cpuAtSleep;           // the processor time the port had just read
  std::vector<std::size_t> readingsAtSleep;  // how many readings it had taken
  int64_t othersUsPerMs = 0;  // the process's other threads' processor time while asleep
  bool stop = false;
  bool pending = false;

  void DoSleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    if (time != nullptr) {
      cpuAtSleep.push_back(time->lastCpuReading);
      readingsAtSleep.push_back(time->readings.size());
      time->now += Ms(ms);
      time->cpu += othersUsPerMs * ms;
    }
  }
  bool GetStopRequest() const override { return stop; }
  void ThrowIfMessage() override {
    if (stop)
      throw FakeControlAction("stop");
    if (pending)
      throw FakeControlAction("message");
  }
  void ThrowControlAction() override { throw FakeControlAction("timeout"); }

  int64_t SleptMs() const { return std::accumulate(sleeps.begin(), sleeps.end(), int64_t{0}); }
};

// A port under a fake clock and a fake controller.
struct Paced {
  explicit Paced(bool useCpuTime = true, std::uint32_t sleepMs = 480, std::uint32_t workMs = 10,
                 std::uint32_t interruptMs = 5000)
      : control(&time),
        port(useCpuTime, sleepMs, workMs, interruptMs, &control, TimeInterval::Zero(), time) {}
  FakeTime time;
  FakeControl control;
  TimingInspectorInterrupterPort port;
};

// Restart on a stopped watch gives the time its runs accumulated, as ElapsedTime would,
// and starts a new run at that same reading of the clock; on a running one it counts the
// current run too.
TEST(PacingStopwatch, RestartGivesTheTimeSoFarAndRunsAgain) {
  FakeTime time;
  PacingStopwatch watch(time);
  time.now = Ms(100);
  watch.Start();
  time.now = Ms(130);
  watch.Stop();
  time.now = Ms(500);  // stopped: none of this counts
  EXPECT_EQ(watch.ElapsedTime().Microseconds(), Ms(30));
  EXPECT_EQ(watch.Restart().Microseconds(), Ms(30));
  EXPECT_TRUE(watch.IsRunning());
  EXPECT_EQ(watch.ElapsedTime().Microseconds(), 0);
  time.now = Ms(520);
  EXPECT_EQ(watch.ElapsedTime().Microseconds(), Ms(20));
  EXPECT_EQ(watch.Restart().Microseconds(), Ms(20));
  time.now = Ms(527);
  EXPECT_EQ(watch.ElapsedTime().Microseconds(), Ms(7));
  // A watch never started restarts from nothing.
  PacingStopwatch fresh(time);
  EXPECT_EQ(fresh.Restart().Microseconds(), 0);
  time.now = Ms(530);
  EXPECT_EQ(fresh.ElapsedTime().Microseconds(), Ms(3));
}

TEST(PacingStopwatch, RestartAtLatestTakesAnotherWatchsFreshReading) {
  FakeTime time;
  PacingStopwatch phase(time), check(time);
  check.Start();
  phase.Start();
  struct Row {
    const char* what;
    bool checkReads;  // another watch of this thread reads the clock at 10 ms
    int64_t lag;      // the coarse clock's lag at 13 ms
    int64_t booked;   // the run the restart ends
    bool ownReading;
  };
  const Row rows[] = {
      {"a check just before, within the coarse lag", true, Ms(4), Ms(10), false},
      {"a check, the coarse clock past it", true, Ms(2), Ms(13), true},
      {"no reading since the last restart", false, Ms(4), Ms(13), true},
  };
  int64_t start = 0;
  for (const Row& row : rows) {
    time.now = start + Ms(10);
    if (row.checkReads)
      (void)check.ElapsedTime();
    time.now = start + Ms(13);
    time.coarseLag = row.lag;
    const int before = time.reads;
    EXPECT_EQ(phase.RestartAtLatest().Microseconds(), row.booked) << row.what;
    EXPECT_EQ(time.reads - before, row.ownReading ? 1 : 0) << row.what;
    // The next run starts where this one ended: no time is lost or counted twice.
    EXPECT_EQ(phase.ElapsedTime().Microseconds(), Ms(13) - row.booked) << row.what;
    start = time.now;
    (void)phase.RestartAtLatest();  // at its own reading just taken
  }
}

TEST(InspectorInterrupterPort, SetInterruptSleepTimes) {
  struct Case {
    const char* id;
    std::uint32_t sleep, work, interrupt, entitlement;
    bool cpu;
    int64_t sleepUs, workUs, interruptUs;
  };
  const Case cases[] = {
      {"idle", 480, 10, 5000, 0, true, Ms(480), Ms(10), Ms(5000)},
      {"full-share", 480, 10, 5000, 100, false, Ms(480), Ms(10), Ms(5000)},
      {"half-share", 480, 10, 5000, 50, true, Ms(970), Ms(10), Ms(5000)},
      {"no-sleep", 0, kMax, kMax, 100, true, 0, int64_t{kMax} * 1000, int64_t{kMax} * 1000},
      // the sum wraps at 2^32 before the multiplication
      {"wrapping-sum", 2, kMax, 1, 100, true, Ms(1) - int64_t{kMax} * 1000, int64_t{kMax} * 1000,
       Ms(1)},
      {"zero-work", 480, 0, 5000, 100, true, Ms(480), Ms(1), Ms(5000)},
  };
  for (const Case& c : cases) {
    Paced p;
    p.port.SetInterruptSleepTimes(c.sleep, c.work, c.interrupt, c.entitlement, c.cpu);
    EXPECT_EQ(p.port.SleepInterval().Microseconds(), c.sleepUs) << c.id;
    EXPECT_EQ(p.port.WorkInterval().Microseconds(), c.workUs) << c.id;
    EXPECT_EQ(p.port.InterruptInterval().Microseconds(), c.interruptUs) << c.id;
    EXPECT_EQ(p.port.UseCpuTime(), c.cpu) << c.id;
  }
}

// One stretch of work after the port's first check: the sleep it owes.
TEST(TimingInspectorInterrupterPort, ProcessorTimePacingOwesWorkTimesRatioLessTimeOff) {
  struct Case {
    const char* id;
    int64_t cpuMs, offCpuMs;
    std::vector<std::uint32_t> sleeps;
  };
  const Case cases[] = {
      {"within-work", 10, 0, {}},
      {"twice-work", 20, 0, {960}},
      {"twice-work-100-off", 20, 100, {860}},
      {"off-exceeds-owed", 20, 2000, {}},
      {"cut-to-20s", 625, 0, {20000}},
  };
  for (const Case& c : cases) {
    Paced p;
    EXPECT_TRUE(p.port.TooSoon()) << c.id;  // the first check takes the start time
    p.time.Work(Ms(c.cpuMs));
    p.time.now += Ms(c.offCpuMs);
    EXPECT_TRUE(p.port.TooSoon()) << c.id;
    EXPECT_EQ(p.control.sleeps, c.sleeps) << c.id;
  }
}

TEST(TimingInspectorInterrupterPort, AccountingStartsAgainAfterEachSleep) {
  Paced p;
  p.port.ResetInterruptionTimer();
  p.port.TooSoon();
  p.time.Work(Ms(20));
  p.time.now += Ms(2000);  // off the processor for longer than owed: no sleep
  p.port.TooSoon();
  p.time.Work(Ms(10));
  p.port.TooSoon();  // only the 10 ms since then count
  EXPECT_TRUE(p.control.sleeps.empty());
  p.time.Work(Ms(1));
  p.port.TooSoon();
  EXPECT_EQ(p.control.sleeps, std::vector<std::uint32_t>{528});
  EXPECT_EQ(p.port.SleepTime().Microseconds(), Ms(528));
  p.port.ResetInterruptionTimer();
  EXPECT_EQ(p.port.SleepTime().Microseconds(), 0);
}

// The process's other threads (a download, the listener) keep running while the main loop
// sleeps: that time is theirs, not work of the loop. Charged to the loop, 3 % of one
// processor made every sleep after a long one the longest again, for good.
TEST(TimingInspectorInterrupterPort, OtherThreadsTimeWhileAsleepCountsUpToHalfTheWorkInterval) {
  Paced p;
  p.control.othersUsPerMs = 30;  // 3% of a processor, more than the share itself
  p.port.TooSoon();
  p.time.Work(Ms(625));
  p.port.TooSoon();
  ASSERT_EQ(p.control.sleeps, std::vector<std::uint32_t>{20000});
  // Then checks every millisecond of work: 5 ms of each sleep's 15.8 ms count, so each
  // period works 6 ms more and sleeps 11 * 48 ms; the loop goes on.
  for (int i = 0; i < 110; ++i) {
    p.time.Work(Ms(1));
    p.port.TooSoon();
  }
  const std::vector<std::uint32_t> later(p.control.sleeps.begin() + 1, p.control.sleeps.end());
  EXPECT_EQ(later, std::vector<std::uint32_t>(18, 528));
}

// Threads that use less than the share while the loop sleeps: their time counts, and the
// whole process keeps to 10 / 490 of a processor.
TEST(TimingInspectorInterrupterPort, TheWholeProcessKeepsItsShareBesideQuietThreads) {
  Paced p;
  p.control.othersUsPerMs = 2;  // 0.2% of a processor
  p.port.TooSoon();
  const int64_t cpu0 = p.time.cpu, now0 = p.time.now;
  while (p.control.sleeps.size() < 100) {
    p.time.Work(Ms(1));
    p.port.TooSoon();
  }
  const double percent =
      100.0 * static_cast<double>(p.time.cpu - cpu0) / static_cast<double>(p.time.now - now0);
  EXPECT_NEAR(percent, 100.0 * 10 / 490, 0.05);
}

// With a bound on how fast the processor time can grow, checks that cannot have used up the
// work interval skip the reading; the sleeps stay those of reading at every check, also while
// other threads work beside this one (their time grows faster than the clock).
TEST(TimingInspectorInterrupterPort, ChecksReadTheProcessorTimeOnlyWhenTheWorkMayBeUsedUp) {
  struct Case {
    const char* id;
    unsigned processors;  // what the time source declares
    int64_t threads;      // how many run: processor microseconds per elapsed microsecond
    std::size_t mostReadings;
  };
  const Case cases[] = {
      {"no bound: every check reads", 0, 1, 20100},
      {"one processor, one thread", 1, 1, 100},
      {"four processors, four threads", 4, 4, 400},
      {"four processors, one thread", 4, 1, 600},
  };
  auto run = [](unsigned processors, int64_t threads, std::vector<std::uint32_t>& sleeps,
                std::vector<int64_t>& cpuAtSleep) {
    Paced p;
    p.time.processors = processors;
    p.port.TooSoon();
    // 20,000 checks 10 us of elapsed time apart: 200 ms of loop.
    for (int i = 0; i < 20000; ++i) {
      p.time.now += 10;
      p.time.cpu += 10 * threads;
      p.port.TooSoon();
    }
    sleeps = p.control.sleeps;
    cpuAtSleep = p.control.cpuAtSleep;
    return p.time.readings.size();
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> wanted, got;
    std::vector<int64_t> wantedCpu, gotCpu;
    run(0, c.threads, wanted, wantedCpu);
    const std::size_t readings = run(c.processors, c.threads, got, gotCpu);
    ASSERT_FALSE(wanted.empty()) << c.id;
    EXPECT_EQ(got, wanted) << c.id;
    EXPECT_EQ(gotCpu, wantedCpu) << c.id;
    EXPECT_LE(readings, c.mostReadings) << c.id << ": " << readings << " readings";
  }
}

// The first of the main loop's budget checks, then count more 10 us of work apart.
void QuickChecks(Paced& p, int count) {
  p.port.SleepIfNeeded();
  for (int i = 0; i < count; ++i) {
    p.time.Work(10);
    p.port.SleepIfNeeded();
  }
}

// The main loop's budget checks come microseconds apart: most need no reading of the clock,
// and the sleeps come where they come when every check reads it.
TEST(TimingInspectorInterrupterPort, QuickChecksSkipTheClockAndSleepAsBefore) {
  auto run = [](unsigned processors, std::vector<std::uint32_t>& sleeps) {
    Paced p;
    p.time.processors = processors;
    QuickChecks(p, 20000);
    sleeps = p.control.sleeps;
    return p.time.reads;
  };
  for (unsigned processors : {1u, 4u, 15u}) {
    std::vector<std::uint32_t> wanted, got;
    const int everyRead = run(0, wanted);
    const int reads = run(processors, got);
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(got, wanted) << processors;
    EXPECT_LT(reads * 2, everyRead) << processors << ": " << reads << " of " << everyRead;
  }
}

// A long step after quick checks: the work interval is found used up within the checks that
// may pass without the clock, and the sleep owes the whole step.
TEST(TimingInspectorInterrupterPort, LongStepAfterQuickChecksSleepsWithinTheSkippedChecks) {
  for (unsigned processors : {1u, 15u}) {
    Paced p;
    p.time.processors = processors;
    QuickChecks(p, 50);
    ASSERT_TRUE(p.control.sleeps.empty());
    p.time.Work(Ms(20));
    std::uint32_t checks = 0;
    while (p.control.sleeps.empty() && checks < 100) {
      p.port.SleepIfNeeded();
      ++checks;
      p.time.Work(10);
    }
    EXPECT_LE(checks, TimingInspectorInterrupterPort::kMostChecksWithoutClock + 1) << processors;
    ASSERT_EQ(p.control.sleeps.size(), 1u) << processors;
    EXPECT_GE(p.control.sleeps[0], 20u * 48) << processors;
  }
}

// A busy evaluation checking every millisecond: under the fake clock, sleep and work keep
// the configured ratio exactly.
TEST(TimingInspectorInterrupterPort, PacedBusyLoopKeepsTheRatioUnderAFakeClock) {
  struct Case {
    const char* id;
    std::uint32_t entitlement;
    bool cpu;
    int64_t periods, workMs, sleepMs;  // totals expected after `periods` sleeps
  };
  const Case cases[] = {
      // each period: 11 ms (the first past the 10 ms work interval), then 11 * 48 ms
      {"processor-time", 100, true, 200, 200 * 11, 200 * 528},
      {"processor-time-half-share", 50, true, 200, 200 * 11, 200 * 1067},
      // the feedback shortens the work slice to 9 ms after the first 11 ms overran it,
      // then holds work 10 ms to sleep 480 ms
      {"elapsed-time", 100, false, 200, 11 + 199 * 10, 200 * 480},
  };
  for (const Case& c : cases) {
    Paced p(c.cpu);
    p.port.SetInterruptSleepTimes(480, 10, 5000, c.entitlement, c.cpu);
    p.port.ResetInterruptionTimer();
    p.port.TooSoon();  // the first check takes the start time
    int64_t worked = 0;
    while (static_cast<int64_t>(p.control.sleeps.size()) < c.periods) {
      p.time.Work(Ms(1));
      worked += Ms(1);
      p.port.TooSoon();
    }
    EXPECT_EQ(worked, Ms(c.workMs)) << c.id;
    EXPECT_EQ(p.control.SleptMs(), c.sleepMs) << c.id;
    EXPECT_EQ(p.port.SleepTime().Microseconds(), Ms(c.sleepMs)) << c.id;
  }
}

int64_t ProcessCpuMicroseconds() {
  rusage usage{};
  EXPECT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  return (int64_t{usage.ru_utime.tv_sec} + usage.ru_stime.tv_sec) * 1000000 +
         usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

// Real work measured with getrusage, under a fake elapsed clock that stands still while
// the loop runs: every sleep is exactly 48 times the processor time read since the last.
TEST(TimingInspectorInterrupterPort, PacedBusyLoopMeasuredWithGetrusageUnderAFakeClock) {
  Paced p;
  p.time.realCpu = true;
  p.port.ResetInterruptionTimer();
  p.port.TooSoon();
  int64_t start = p.time.readings.front();  // the first check's start time
  volatile std::uint64_t sink = 0;
  while (p.control.sleeps.size() < 20) {
    for (int i = 0; i < 10000; ++i)
      sink = sink + i;
    p.port.TooSoon();
  }
  // Each stretch counts from the reading at the previous sleeping check: the processor time
  // while asleep (here a few microseconds) counts as work of the next one.
  int64_t previous = start;
  int64_t worked = 0;
  for (std::size_t i = 0; i < p.control.sleeps.size(); ++i) {
    int64_t used = p.control.cpuAtSleep[i] - previous;
    EXPECT_GT(used, Ms(10)) << i;
    EXPECT_EQ(p.control.sleeps[i], static_cast<std::uint32_t>(used * 48 / 1000)) << i;
    worked += used;
    ASSERT_LT(p.control.readingsAtSleep[i], p.time.readings.size()) << i;
    previous = p.control.cpuAtSleep[i];
  }
  EXPECT_LE(p.control.SleptMs() * 1000, worked * 48);
  EXPECT_GT(p.control.SleptMs() * 1000, worked * 48 - Ms(1) * 20);
}

// Really sleeping for the controller.
struct SleepingControl : TimingInspectorInterrupterPortHelper {
  void DoSleep(std::uint32_t ms) override { MilliSecondSleep(ms); }
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw FakeControlAction("timeout"); }
};

// The real clock and getrusage: work 10 ms, sleep 40 ms holds the loop to about a fifth of
// one processor. Only a generous bound: a loaded machine can only lower the share. A port
// that stops pacing ends the loop at its deadline and fails the test.
TEST(TimingInspectorInterrupterPort, PacedBusyLoopUnderTheRealClock) {
  SleepingControl control;
  TimingInspectorInterrupterPort port(true, 40, 10, 5000, &control);
  port.ResetInterruptionTimer();
  int64_t cpuBefore = ProcessCpuMicroseconds();
  TimeMark wallBefore = TimeMark::Now();
  const TimeInterval deadline(Ms(60000));
  volatile std::uint64_t sink = 0;
  while (port.SleepTime() < TimeInterval(Ms(400)) && TimeMark::Now() - wallBefore < deadline) {
    for (int i = 0; i < 10000; ++i)
      sink = sink + i;
    port.TooSoon();
  }
  int64_t cpu = ProcessCpuMicroseconds() - cpuBefore;
  int64_t wall = (TimeMark::Now() - wallBefore).Microseconds();
  ASSERT_GE(port.SleepTime().Microseconds(), Ms(400)) << "slept in " << wall << " us";
  EXPECT_GT(cpu, Ms(50));  // it did work: at least ten periods
  EXPECT_LT(cpu * 2, wall) << "cpu " << cpu << " us of " << wall << " us";
  EXPECT_LT(wall, Ms(60000));
}

TEST(TimingInspectorInterrupterPort, ProcessorTimeUnavailableFallsBackToElapsedTime) {
  Paced p;
  p.time.cpuFails = true;
  p.port.TooSoon();
  EXPECT_EQ(p.port.GetCpuTime().Microseconds(), 0);
  p.time.now += Ms(20);  // elapsed, whether on the processor or not: no credit for time off
  p.port.TooSoon();
  EXPECT_EQ(p.control.sleeps, std::vector<std::uint32_t>{960});
  p.time.cpuFails = false;  // stays on elapsed time once it failed
  p.time.cpu += Ms(1000);
  p.time.now += Ms(5);
  p.port.TooSoon();
  EXPECT_EQ(p.control.sleeps.size(), 1u);
}

TEST(TimingInspectorInterrupterPort, ElapsedTimeSliceOverrunShortensTheNextSlice) {
  Paced p(false);
  p.time.now += Ms(25);
  p.port.TooSoon();
  EXPECT_EQ(p.control.sleeps, std::vector<std::uint32_t>{480});
  // 10 - 25 clamps to 1 ms: one more millisecond of work is allowed, the second sleeps.
  p.time.now += Ms(1);
  p.port.TooSoon();
  EXPECT_EQ(p.control.sleeps.size(), 1u);
  p.time.now += Ms(1);
  p.port.TooSoon();
  EXPECT_EQ(p.control.sleeps.size(), 2u);
}

TEST(TimingInspectorInterrupterPort, OversleepingShortensTheNextSleep) {
  Paced p(false);
  struct Late : FakeControl {
    using FakeControl::FakeControl;
    void DoSleep(std::uint32_t ms) override {
      FakeControl::DoSleep(ms);
      time->now += Ms(700);  // woke 700 ms late
    }
  } late(&p.time);
  TimingInspectorInterrupterPort port(false, 480, 10, 5000, &late, TimeInterval::Zero(), p.time);
  p.time.now += Ms(11);
  port.TooSoon();
  p.time.now += Ms(11);
  port.TooSoon();
  p.time.now += Ms(11);
  port.TooSoon();
  // 480 + 480 - 1180 clamps to 1 ms, then 1 + 480 - 701 clamps to 1 ms again
  EXPECT_EQ(late.sleeps, (std::vector<std::uint32_t>{480, 1, 1}));
}

TEST(TimingInspectorInterrupterPort, StopRequestAnswersAtOnceWithoutSleeping) {
  Paced p;
  p.port.StartTooSoonTimer();
  p.port.TooSoon();
  p.time.Work(Ms(100));  // sleep owed
  p.control.stop = true;
  EXPECT_FALSE(p.port.TooSoon());
  EXPECT_TRUE(p.control.sleeps.empty());
  try {
    p.port.ThrowInterruptingEvent();
    ADD_FAILURE();
  } catch (const FakeControlAction& e) {
    EXPECT_EQ(e.why, "stop");
  }
}

TEST(TimingInspectorInterrupterPort, TimeOutIsCheckedAfterTheSleepEvenWhenTooSoon) {
  Paced p;
  p.port.StartTooSoonTimer();
  p.port.SetTimeout(TimeInterval(Ms(100)));
  p.port.TooSoon();
  p.time.Work(Ms(50));  // 50 ms of work: before the sleep the time-out has not passed
  try {
    p.port.TooSoon();
    ADD_FAILURE();
  } catch (const FakeControlAction& e) {
    EXPECT_EQ(e.why, "timeout");
  }
  EXPECT_EQ(p.control.sleeps, std::vector<std::uint32_t>{2400});
  p.port.SetTimeout(TimeInterval::Zero());
  p.time.now += Ms(10000);
  EXPECT_FALSE(p.port.TooSoon());  // no time-out now; the interrupt interval has passed
}

TEST(TimingInspectorInterrupterPort, InterruptingEventRestartsTheTooSoonTimer) {
  Paced p(true, 0, kMax, 100);    // no pacing sleep
  EXPECT_TRUE(p.port.TooSoon());  // the timer has not been started
  p.time.now += Ms(1000);
  EXPECT_TRUE(p.port.TooSoon());
  p.port.ResetTooSoonTimer();  // not running: stays stopped
  EXPECT_TRUE(p.port.TooSoon());
  p.port.StartTooSoonTimer();
  p.time.now += Ms(99);
  EXPECT_TRUE(p.port.TooSoon());
  p.time.now += Ms(1);
  EXPECT_FALSE(p.port.TooSoon());
  p.port.ThrowInterruptingEvent();  // no message waiting: returns, timer restarted
  EXPECT_TRUE(p.port.TooSoon());
  p.time.now += Ms(60);
  p.port.ResetTooSoonTimer();
  p.time.now += Ms(60);
  EXPECT_TRUE(p.port.TooSoon());
  p.port.Sleep(250);
  EXPECT_EQ(p.port.SleepTime().Microseconds(), Ms(250));
  EXPECT_FALSE(p.port.TooSoon());
}

// Two ports keep their own accounting: one first used late does not inherit the other's
// start time, and neither sees the other's sleeps.
TEST(TimingInspectorInterrupterPort, PortsKeepTheirOwnPacingState) {
  Paced a;
  FakeControl bControl(&a.time);
  TimingInspectorInterrupterPort b(true, 480, 10, 5000, &bControl, TimeInterval::Zero(), a.time);
  a.port.TooSoon();
  a.time.Work(Ms(100));
  b.TooSoon();  // its first check: 100 ms of earlier processor time are not its work
  EXPECT_TRUE(bControl.sleeps.empty());
  a.port.TooSoon();
  EXPECT_EQ(a.control.sleeps, std::vector<std::uint32_t>{4800});
  a.time.Work(Ms(5));
  b.TooSoon();
  EXPECT_TRUE(bControl.sleeps.empty());
}

// ---- Through the engine --------------------------------------------------------------

struct Installed {
  Installed() { InstallGuardExpressionEngine(); }
};
const Installed installed;

// The agent's evaluation context: the InspectorContext that is its own interrupter.
class AgentContext : public InspectorContext, public TimingInspectorInterrupterPort {
 public:
  AgentContext(FakeControl* control, FakeTime& time, std::uint32_t sleepMs, std::uint32_t workMs,
               std::uint32_t interruptMs)
      : TimingInspectorInterrupterPort(true, sleepMs, workMs, interruptMs, control,
                                       TimeInterval::Zero(), time) {}
};

// "pacing value"/"pacing values": the integers 1..limit, each taking 1 ms of (fake)
// processor time; the controller is told to stop after stopAfter values.
struct Source {
  FakeTime* time = nullptr;
  FakeControl* control = nullptr;
  std::int64_t limit = 0;
  std::int64_t stopAfter = -1;
  std::int64_t produced = 0;
};
Source source;

bool Produce(void* result, void* state) {
  auto* n = static_cast<std::int64_t*>(state);
  if (++*n > source.limit)
    return false;
  ++source.produced;
  source.time->Work(Ms(1));
  if (source.produced == source.stopAfter)
    source.control->stop = true;
  if (result != nullptr)
    new (result) integer(*n);
  return true;
}
bool FirstValue(void* result, const void*, const void*, void* state, const void*) {
  *static_cast<std::int64_t*>(state) = 0;
  return Produce(result, state);
}
bool NextValue(void* result, const void*, const void*, void* state, const void*) {
  return Produce(result, state);
}

class LongEvaluation : public ::testing::Test {
 protected:
  LongEvaluation() {
    vocabulary_.IteratedPropertyWith("pacing value", "pacing values", "", "", "integer",
                                     sizeof(std::int64_t), nullptr, nullptr, &FirstValue,
                                     &NextValue);
    source = Source{&time_, &control_, 0, -1, 0};
  }

  // The count of "number of pacing values", or the reason it was ended.
  std::string Count(AgentContext& context) {
    InspectorExpression* e = Create_New_Inspector_Expression(&context);
    std::string out;
    try {
      Add_Text_To_Inspector_Expression(e, U8("number of pacing values"));
      End_Text_Of_Inspector_Expression(e);
      const void* v = First_Value_Of_Inspector_Expression(e);
      out = std::to_string(static_cast<const integer*>(v)->Value());
    } catch (const FakeControlAction& a) {
      out = "ended: " + a.why;
    }
    Delete_Inspector_Expression(e);
    return out;
  }

  TestVocabulary vocabulary_;
  FakeTime time_;
  FakeControl control_{&time_};
};

TEST_F(LongEvaluation, RunsToTheEndPacedWhenNothingInterrupts) {
  AgentContext context(&control_, time_, 480, 10, 5000);
  context.ResetInterruptionTimer();
  source.limit = 1000;
  EXPECT_EQ(Count(context), "1000");
  // The first check point follows the second value: it takes the start time, and the
  // 2 ms of work before it count as time off the processor. Then each sleep follows 11 ms
  // of work (the value past the work interval) and owes 11 * 48 ms.
  ASSERT_EQ(control_.sleeps.size(), 90u);
  EXPECT_EQ(control_.sleeps.front(), 528u - 2u);
  EXPECT_EQ(control_.SleptMs(), 528 - 2 + 89 * 528);
  EXPECT_EQ(context.SleepTime().Microseconds(), Ms(control_.SleptMs()));
}

TEST_F(LongEvaluation, StopEndsItAtTheNextCheckPoint) {
  AgentContext context(&control_, time_, 480, 10, 5000);
  context.ResetInterruptionTimer();
  source.limit = 1000000;
  source.stopAfter = 50;
  EXPECT_EQ(Count(context), "ended: stop");
  EXPECT_EQ(source.produced, 50);
}

TEST_F(LongEvaluation, TimeOutEndsIt) {
  AgentContext context(&control_, time_, 0, kMax, 5000);  // no pacing sleep
  context.ResetInterruptionTimer();
  context.SetTimeout(TimeInterval(Ms(200)));
  source.limit = 1000000;
  EXPECT_EQ(Count(context), "ended: timeout");
  EXPECT_GE(source.produced, 200);
  EXPECT_LE(source.produced, 201);
  EXPECT_TRUE(control_.sleeps.empty());
}

TEST_F(LongEvaluation, WaitingMessageEndsItOnceTheInterruptIntervalPassed) {
  AgentContext context(&control_, time_, 0, kMax, 100);
  context.ResetInterruptionTimer();
  control_.pending = true;
  source.limit = 1000000;
  EXPECT_EQ(Count(context), "ended: message");
  EXPECT_GE(source.produced, 100);
  EXPECT_LE(source.produced, 101);
}

}  // namespace

}  // namespace orv::relevance_engine
