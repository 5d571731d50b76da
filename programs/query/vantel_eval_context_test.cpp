#include "programs/query/vantel_eval_context.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "relevance/engine/control_action.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/exchange/site_fixture.h"
#include "programs/query/interactive_evaluation.h"
#include "programs/query/pragle_list.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::vantel {

namespace {

using Helper = VANTELEvalContext::VantelTimingInspectorInterrupterPortHelper;

std::vector<std::uint32_t> slices;
void RecordSlice(std::uint32_t milliseconds) {
  slices.push_back(milliseconds);
}

// The helper with its slices recorded, and a real pipe whose read end is the stop
// descriptor.
class StopPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(ends), 0);
    slices.clear();
    Helper::The().SetSliceSleeper(&RecordSlice);
    Helper::The().SetDescriptor(ends[0]);
  }
  void TearDown() override {
    Helper::The().SetDescriptor(-1);
    Helper::The().SetSliceSleeper(nullptr);
    if (ends[0] >= 0)
      ::close(ends[0]);
    if (ends[1] >= 0)
      ::close(ends[1]);
  }
  int ends[2] = {-1, -1};
};

TEST_F(StopPipeTest, SleepsInSlicesOfAtMost250MillisecondsWhileNoStopIsAsked) {
  struct Case {
    std::uint32_t milliseconds;
    std::vector<std::uint32_t> slices;
  } cases[] = {
      {600, {250, 250, 100}}, {250, {250}}, {251, {250, 1}}, {1, {1}}, {0, {}},
  };
  for (const Case& c : cases) {
    slices.clear();
    EXPECT_FALSE(Helper::The().GetStopRequest());
    EXPECT_EQ(Helper::The().SleepUnlessStopped(c.milliseconds), 0u) << c.milliseconds;
    EXPECT_EQ(slices, c.slices) << c.milliseconds;
    EXPECT_NO_THROW(Helper::The().ThrowIfMessage());
  }
  slices.clear();
  Helper::The().DoSleep(600);
  EXPECT_EQ(slices, (std::vector<std::uint32_t>{250, 250, 100}));
}

TEST_F(StopPipeTest, AWaitingByteIsAStopAndIsLeftForTheChannel) {
  ASSERT_EQ(::write(ends[1], "<", 1), 1);
  EXPECT_TRUE(Helper::The().GetStopRequest());
  EXPECT_EQ(Helper::The().SleepUnlessStopped(600), 600u);
  EXPECT_EQ(Helper::The().SleepUnlessStopped(0), 0u);
  EXPECT_TRUE(slices.empty());
  EXPECT_THROW(Helper::The().ThrowIfMessage(), ControlAction);
  // Asking again changes nothing: the test polls, it never reads.
  EXPECT_TRUE(Helper::The().GetStopRequest());
  char c = 0;
  ASSERT_EQ(::read(ends[0], &c, 1), 1);
  EXPECT_EQ(c, '<');
  EXPECT_FALSE(Helper::The().GetStopRequest());
  EXPECT_NO_THROW(Helper::The().ThrowIfMessage());
}

TEST_F(StopPipeTest, AParentThatClosedThePipeIsAStop) {
  ::close(ends[1]);
  ends[1] = -1;
  EXPECT_TRUE(Helper::The().GetStopRequest());
  EXPECT_EQ(Helper::The().SleepUnlessStopped(300), 300u);
}

// An answer pipe whose reader has gone is a stop, with or without a stop descriptor; one
// still read, a full one and a file are not.
TEST_F(StopPipeTest, AnAnswerPipeWhoseReaderHasGoneIsAStop) {
  struct Case {
    const char* name;
    bool stopDescriptor;
    bool readerGone;
    bool full;
    bool stop;
  } cases[] = {
      {"read", true, false, false, false},
      {"full", true, false, true, false},
      {"gone", true, true, false, true},
      {"gone, full", true, true, true, true},
      {"gone, no stop descriptor", false, true, false, true},
      {"read, no stop descriptor", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int answers[2];
    ASSERT_EQ(::pipe2(answers, O_NONBLOCK), 0);
    if (c.full) {
      const std::string bytes(4096, 'x');
      while (::write(answers[1], bytes.data(), bytes.size()) > 0) {
      }
    }
    if (c.readerGone)
      ::close(answers[0]);
    Helper::The().SetDescriptor(c.stopDescriptor ? ends[0] : -1);
    Helper::The().SetAnswerDescriptor(answers[1]);
    EXPECT_EQ(Helper::The().GetStopRequest(), c.stop);
    EXPECT_EQ(Helper::The().SleepUnlessStopped(300), c.stop ? 300u : 0u);
    Helper::The().SetAnswerDescriptor(-1);
    ::close(answers[1]);
    if (!c.readerGone)
      ::close(answers[0]);
  }
  // Answers into a device that takes every write.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  Helper::The().SetAnswerDescriptor(null);
  EXPECT_FALSE(Helper::The().GetStopRequest());
  Helper::The().SetAnswerDescriptor(-1);
  ::close(null);
}

TEST_F(StopPipeTest, WithoutADescriptorNothingStops) {
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  Helper::The().SetDescriptor(-1);
  EXPECT_FALSE(Helper::The().GetStopRequest());
  EXPECT_NO_THROW(Helper::The().ThrowIfMessage());
  EXPECT_EQ(Helper::The().SleepUnlessStopped(260), 0u);
  EXPECT_EQ(slices, (std::vector<std::uint32_t>{250, 10}));
  // A time-out always ends the evaluation.
  EXPECT_THROW(Helper::The().ThrowControlAction(), ControlAction);
}

// The real alarm rings once armed, not before; a wait it interrupts goes on (a child that
// takes 50 ms is waited for to its end).
TEST(RealCheckAlarm, RingsAfterItsTimeAndWhatItInterruptsGoesOn) {
  CheckAlarm& alarm = RealCheckAlarm();
  const TimeMark armed = TimeMark::Now();
  alarm.Arm();
  EXPECT_FALSE(alarm.Rung());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const timespec pause{0, 50000000};
    ::nanosleep(&pause, nullptr);
    ::_exit(7);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_GE((TimeMark::Now() - armed).Microseconds(), CheckAlarm::kLongestWithoutCheck);
  // A busy machine may hold the signal back a while: polled, with a bound.
  while (!alarm.Rung() && TimeMark::Now() - armed < TimeInterval::Second() * 30) {
  }
  EXPECT_TRUE(alarm.Rung());
  alarm.Arm();
  EXPECT_FALSE(alarm.Rung());
  alarm.Disarm();
}

class VANTELEvalContextTest : public SiteFixture {};

TEST_F(VANTELEvalContextTest, StartsWithTheToolsPacingAndTwoContentItemHooks) {
  VANTELEvalContext context;
  EXPECT_TRUE(context.UseCpuTime());
  EXPECT_EQ(context.WorkInterval(), TimeInterval::Millisecond() * 480);
  EXPECT_EQ(context.SleepInterval(), TimeInterval::Millisecond() * 10);
  EXPECT_EQ(context.InterruptInterval(), TimeInterval::Millisecond() * 5000);

  const InspectorPragleContext& items = context;
  EXPECT_EQ(items.properties, &VantelGetPragleProperties);
  ASSERT_NE(items.evaluatingRelevance, nullptr);
  EXPECT_FALSE(items.evaluatingRelevance());
  EXPECT_EQ(items.headerSize, nullptr);
  EXPECT_EQ(items.headerData, nullptr);
  EXPECT_EQ(items.header, nullptr);
  EXPECT_EQ(items.filesMissing, nullptr);
  EXPECT_EQ(items.changeCount, nullptr);
  EXPECT_EQ(items.analysisProperties, nullptr);

  // The question context's tables are filled, and the context is its own interrupter.
  const InspectorStorageContext& storage = context;
  ASSERT_NE(storage.storageLocation, nullptr);
  InspectorContextMaintainer current(&context);
  EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(),
            static_cast<const InspectorInterrupter*>(&context));
  EXPECT_EQ(&CurrentContextArea<InspectorPragleContext>(), &items);
}

// A clock the test moves: each call below stands for so many microseconds of work. No
// processor time, so pacing falls back to elapsed time (its sleeps are only recorded).
class ManualTime : public PacingTimeSource {
 public:
  TimeMark Now() const override {
    ++reads;
    return TimeMark(now);
  }
  TimeMark CoarseNow() const override { return TimeMark(now); }
  bool ProcessorTime(TimeInterval&) const override { return false; }
  // The fake's clocks move apart as the test wants: no bound holds.
  unsigned ProcessorsAtOnce() const override { return 0; }
  // Moves the clock on; an alarm over it rings as the timer would within that time.
  void Advance(std::int64_t microseconds);
  std::int64_t now = 0;
  mutable int reads = 0;
  class ManualAlarm* alarm = nullptr;
};

// An alarm over a manual clock: rings once the clock has passed kLongestWithoutCheck since
// the last Arm().
class ManualAlarm : public CheckAlarm {
 public:
  explicit ManualAlarm(ManualTime& time) : CheckAlarm(rung), time_(time) { time.alarm = this; }
  void Arm() override {
    rung = 0;
    armed_ = true;
    armedAt_ = time_.now;
  }
  void Disarm() override { armed_ = false; }
  void Passed() {
    if (armed_ && time_.now - armedAt_ >= kLongestWithoutCheck) {
      rung = 1;
      armed_ = false;
    }
  }
  volatile std::sig_atomic_t rung = 0;

 private:
  ManualTime& time_;
  bool armed_ = false;
  std::int64_t armedAt_ = 0;
};

void ManualTime::Advance(std::int64_t microseconds) {
  now += microseconds;
  if (alarm != nullptr)
    alarm->Passed();
}

// The context over a manual clock, a stop pipe and recorded sleeps.
class CheckCadenceTest : public VANTELEvalContextTest {
 protected:
  void SetUp() override {
    VANTELEvalContextTest::SetUp();
    ASSERT_EQ(::pipe(ends), 0);
    Helper::The().SetSliceSleeper(&RecordSlice);
    Helper::The().SetDescriptor(ends[0]);
  }
  void TearDown() override {
    Helper::The().SetDescriptor(-1);
    Helper::The().SetSliceSleeper(nullptr);
    ::close(ends[0]);
    ::close(ends[1]);
    VANTELEvalContextTest::TearDown();
  }
  // One safe point of an evaluation after `microseconds` of work, as the engine makes it.
  void Call(const VANTELEvalContext& context, ManualTime& time, std::int64_t microseconds) {
    time.Advance(microseconds);
    if (!context.TooSoon())
      context.ThrowInterruptingEvent();
  }
  // The calls of `microseconds` each until one throws ControlAction; 0 when none of `most`
  // does.
  int CallsUntilStopped(const VANTELEvalContext& context, ManualTime& time,
                        std::int64_t microseconds, int most) {
    for (int n = 1; n <= most; ++n) {
      try {
        Call(context, time, microseconds);
      } catch (const ControlAction&) {
        return n;
      }
    }
    return 0;
  }
  int ends[2] = {-1, -1};
};

// The coarse clock as the kernel's: behind the precise one, in steps.
constexpr std::int64_t kCoarseStep = 4000;
class SteppedTime : public ManualTime {
 public:
  TimeMark CoarseNow() const override {
    ++coarseReads;
    return TimeMark(now - now % kCoarseStep);
  }
  mutable int coarseReads = 0;
};

// Counts the reads of processor time, one for each full check.
class CountingTime : public SteppedTime {
 public:
  bool ProcessorTime(TimeInterval& used) const override {
    ++processorReads;
    used = TimeInterval(now);
    return true;
  }
  mutable int processorReads = 0;
};

// Between two full checks no call reads the precise clock or the processor time, fast
// calls read the coarse clock a few times a step of it, and the next full check comes
// within the interval, a step and kMostCallsBetweenClockReads calls.
TEST_F(CheckCadenceTest, BetweenTwoFullChecksTheCallsReadOnlyTheCoarseClockAndSeldom) {
  const std::int64_t interval = VANTELEvalContext::kCheckInterval.Microseconds();
  const std::int64_t most = CheckTimer::kMostCallsBetweenClockReads;
  CountingTime time;
  ManualAlarm alarm(time);
  time.now = 1000000;
  VANTELEvalContext context(time, CheckTimer::Pace::kCheckInterval, alarm);
  // The first call of all makes a full check.
  EXPECT_TRUE(context.TooSoon());
  EXPECT_GE(time.processorReads, 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int reads = time.reads;
    const int processorReads = time.processorReads;
    const int coarseReads = time.coarseReads;
    const std::int64_t checked = time.now;
    int readsBefore = reads;
    int calls = 0;
    while (time.processorReads == processorReads && time.now < checked + 10 * interval) {
      readsBefore = time.reads;
      time.Advance(1 + calls % 3);
      ++calls;
      ASSERT_TRUE(context.TooSoon()) << "call " << calls;
    }
    EXPECT_EQ(readsBefore, reads);
    EXPECT_GT(time.processorReads, processorReads);
    EXPECT_GE(time.now - checked, interval - kCoarseStep);
    EXPECT_LE(time.now - checked, interval + kCoarseStep + 3 * most);
    EXPECT_LE((time.coarseReads - coarseReads) * 8, calls)
        << time.coarseReads - coarseReads << " coarse reads in " << calls << " calls";
  }
}

TEST_F(CheckCadenceTest, AStopOrTheTimeLimitIsSeenWithinTheIntervalAndTheCallUnderWay) {
  const std::int64_t interval = VANTELEvalContext::kCheckInterval.Microseconds();
  const std::int64_t most = CheckTimer::kMostCallsBetweenClockReads;
  struct Case {
    const char* id;
    std::int64_t before;  // microseconds per call before the stop or the limit
    int callsBefore;
    std::int64_t after;  // and after it
    bool stop;           // a stop at the end of the calls before; else a limit of 1 s
    std::int64_t most;   // microseconds from the stop or the limit until it is seen, at most
  } cases[] = {
      // Calls of a microsecond: within the check interval, a step of the coarse clock and
      // the calls between two reads of it.
      {"fast, stop", 1, 200000, 1, true, interval + kCoarseStep + most},
      // Calls as long as the interval: each reads the clock, the next due one sees it.
      {"slow, stop", interval, 50, interval, true, interval + kCoarseStep + interval},
      // Fast calls that turn slow: the next slow call, whatever ran before.
      {"fast then 100 ms calls, stop", 1, 300000, 100000, true, 100000},
      {"fast then 20 ms calls, stop", 1, 300000, 20000, true, 20000},
      {"fast, limit", 1, 0, 1, false, interval + kCoarseStep + most},
      {"slow, limit", interval, 0, interval, false, interval + kCoarseStep + interval},
      // Fast calls up to just before the limit, then calls of 20 ms or of 250 ms.
      {"fast then 20 ms calls, limit", 1, 999000, 20000, false, 20000},
      {"fast then 250 ms calls, limit", 1, 999000, 250000, false, 250000},
  };
  for (const Case& c : cases) {
    // Fast runs of every length modulo the most calls between two clock reads: the first
    // slow call may come anywhere between two of them.
    const bool turns = c.before == 1 && c.after > 1;
    for (int more = 0; more < (turns ? most : 1); ++more) {
      SteppedTime time;
      ManualAlarm alarm(time);
      VANTELEvalContext context(time, CheckTimer::Pace::kCheckInterval, alarm);
      if (!c.stop)
        context.SetTimeout(TimeInterval::Second());
      const int callsBefore = c.callsBefore + (c.stop ? more : -more);
      for (int n = 0; n < callsBefore; ++n)
        ASSERT_NO_THROW(Call(context, time, c.before)) << c.id << " call " << n;
      std::int64_t from = time.now;
      if (c.stop)
        ASSERT_EQ(::write(ends[1], "<", 1), 1);
      else
        from = 1000000;
      const int calls = CallsUntilStopped(context, time, c.after, 3000000);
      EXPECT_GE(calls, 1) << c.id;
      EXPECT_GE(time.now, from) << c.id;
      EXPECT_LE(time.now - from, c.most)
          << c.id << ", " << more << " more, after " << calls << " calls";
      if (c.stop) {
        char byte = 0;
        ASSERT_EQ(::read(ends[0], &byte, 1), 1);
      }
    }
  }
}

// Through the real clocks and the real alarm: a fast run up to just before the limit, then
// calls that each spend 10 ms of processor time; the limit is seen within one such call and
// 50 ms of processor time after it passes.
TEST_F(VANTELEvalContextTest, TheTimeLimitHoldsAfterAFastRunFollowedBySlowCalls) {
  auto threadTime = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
  };
  auto spend = [&](std::int64_t microseconds) {
    const std::int64_t until = threadTime() + microseconds;
    while (threadTime() < until) {
    }
  };
  // The pacing sleep would count neither way; none in this mode.
  VANTELEvalContext context;
  context.SetInterruptSleepTimes(0, 4294967295u, 4294967295u, 100, true);
  const TimeInterval limit = TimeInterval::Millisecond() * 400;
  const TimeMark start = TimeMark::Now();
  context.SetTimeout(limit);
  std::int64_t passedAt = -1;  // the thread's processor time once the clock passed the limit
  bool seen = false;
  try {
    // All but the last 5 ms before the limit in calls of no work at all (a busy machine
    // may let the limit pass in them: it is then seen there).
    while (TimeMark::Now() - start < limit - TimeInterval::Millisecond() * 5) {
      for (int n = 0; n < 1000; ++n) {
        if (!context.TooSoon())
          context.ThrowInterruptingEvent();
      }
    }
    for (;;) {
      if (passedAt < 0 && TimeMark::Now() - start >= limit)
        passedAt = threadTime();
      spend(10000);
      if (passedAt < 0 && TimeMark::Now() - start >= limit)
        passedAt = threadTime();
      if (!context.TooSoon())
        context.ThrowInterruptingEvent();
    }
  } catch (const ControlAction&) {
    seen = true;
  }
  const TimeInterval ended = TimeMark::Now() - start;
  ASSERT_TRUE(seen);
  ASSERT_GE(ended, limit) << "ended before the limit";
  if (passedAt >= 0) {
    EXPECT_LE(threadTime() - passedAt, 10000 + 50000)
        << "microseconds of processor time past the limit";
  }
}

// The input-file mode's context with its answers into a real pipe, over a manual clock:
// the engine's checks look at the reader themselves, on the evaluating thread.
class ReaderLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    time.now = 1000000;
    out = std::make_unique<CoutLineReceiver>("/proc/self/fd/" + std::to_string(ends[1]));
  }
  void TearDown() override {
    out.reset();
    for (int end : ends)
      if (end >= 0)
        ::close(end);
  }
  void ReaderLeaves() {
    ::close(ends[0]);
    ends[0] = -1;
  }
  // Checks, each `microseconds` after the last, until one ends the question or the clock
  // has passed `until`; the clock then.
  std::int64_t CheckUntilStopped(const InterruptibleEvalContext& context, std::int64_t microseconds,
                                 std::int64_t until) {
    while (time.now < until) {
      time.Advance(microseconds);
      if (!context.TooSoon())
        return time.now;
    }
    return -1;
  }

  ManualTime time;
  ManualAlarm alarm{time};
  int ends[2] = {-1, -1};
  std::unique_ptr<CoutLineReceiver> out;
};

// Fast checks and slow ones alike: the reader is looked at once at the first check, then
// never again within the interval (a gone reader is not seen there), and soon after it
// (within kMostChecksBetweenClockReads fast checks, or at the first slow one); the clock
// is read about four times an interval, however fast the checks come.
TEST_F(ReaderLookTest, TheChecksLookAtTheReaderOnceAnIntervalAtMost) {
  const std::int64_t interval = InterruptibleEvalContext::kReaderLookInterval.Microseconds();
  struct Case {
    const char* pace;
    std::int64_t microseconds;  // between two checks
    std::int64_t latest;        // after the interval, when the gone reader is seen at last
  } cases[] = {
      {"fast", 1, InterruptibleEvalContext::kMostChecksBetweenClockReads},
      {"a check a millisecond", 1000, 1000},
      {"slower than the interval", 7000, 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pace);
    TearDown();
    SetUp();
    InterruptibleEvalContext context(time, alarm);
    context.StopWhenLost(out.get(), true);
    time.reads = 0;
    EXPECT_TRUE(context.TooSoon());  // the look at once: the reader is there
    EXPECT_EQ(time.reads, 1);
    const std::int64_t looked = time.now;
    ReaderLeaves();
    const std::int64_t seen = CheckUntilStopped(context, c.microseconds, looked + 60 * interval);
    ASSERT_GT(seen, 0);
    EXPECT_GE(seen - looked, std::min(interval, c.microseconds));
    EXPECT_LE(seen - looked, std::max(interval, c.microseconds) + c.latest);
    if (c.microseconds == 1) {
      EXPECT_LE(time.reads * 32, seen - looked)
          << time.reads << " clock reads in " << seen - looked << " checks";
    }
    // Once seen, every later look finds it gone.
    const std::int64_t again = CheckUntilStopped(context, c.microseconds, seen + 60 * interval);
    EXPECT_GE(again - seen, std::min(interval, c.microseconds));
    EXPECT_LE(again - seen, std::max(interval, c.microseconds) + c.latest);
  }
}

// A check that takes long after a run of fast ones, whatever their number: the next one
// looks, and the gone reader is seen.
TEST_F(ReaderLookTest, ASlowCheckAfterFastOnesLooksAtTheNext) {
  for (int more = 0;
       more < static_cast<int>(InterruptibleEvalContext::kMostChecksBetweenClockReads); ++more) {
    SCOPED_TRACE(more);
    TearDown();
    SetUp();
    InterruptibleEvalContext context(time, alarm);
    context.StopWhenLost(out.get(), true);
    EXPECT_TRUE(context.TooSoon());
    for (int i = 0; i < 10000 + more; ++i) {
      time.Advance(1);
      ASSERT_TRUE(context.TooSoon());
    }
    ReaderLeaves();
    int checks = 0;
    while (checks <= 1000) {
      time.Advance(1000000);
      ++checks;
      if (!context.TooSoon())
        break;
    }
    EXPECT_EQ(checks, 1);
  }
}

// Without readerToo (the interactive mode), or once the output is given back, nothing is
// looked at and no clock is read.
TEST_F(ReaderLookTest, OnlyAWatchedReaderIsLookedAt) {
  InterruptibleEvalContext context(time, alarm);
  ReaderLeaves();
  for (bool readerToo : {false, true}) {
    context.StopWhenLost(out.get(), readerToo);
    if (readerToo)
      context.StopWhenLost(nullptr);
    time.reads = 0;
    EXPECT_EQ(CheckUntilStopped(context, 1000, time.now + 100000), -1);
    EXPECT_EQ(time.reads, 0);
  }
}

}  // namespace

}  // namespace orv::vantel
