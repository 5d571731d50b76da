#include "programs/query/vantel_eval_context.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "relevance/engine/control_action.h"
#include "relevance/engine/inspector_interruption.h"
#include "testing/exchange/site_fixture.h"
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
  TimeMark Now() const override { return TimeMark(now); }
  bool ProcessorTime(TimeInterval&) const override { return false; }
  // The fake's clocks move apart as the test wants: no bound holds.
  unsigned ProcessorsAtOnce() const override { return 0; }
  std::int64_t now = 0;
};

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
  static void Call(const VANTELEvalContext& context, ManualTime& time, std::int64_t microseconds) {
    time.now += microseconds;
    if (!context.TooSoon())
      context.ThrowInterruptingEvent();
  }
  // The calls of `microseconds` each until one throws ControlAction; 0 when none of `most`
  // does.
  static int CallsUntilStopped(const VANTELEvalContext& context, ManualTime& time,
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

TEST_F(CheckCadenceTest, AStopEndsAnEvaluationWithinAMillisecondOrAFewCalls) {
  struct Case {
    const char* id;
    std::int64_t before;  // microseconds per call before the stop
    int callsBefore;
    std::int64_t after;  // and after it
    int most;            // calls after the stop until it is seen, at most
  } cases[] = {
      // Calls of a microsecond: within the check interval and one run between clock reads.
      {"fast", 1, 200000, 1, 1000 + 256},
      // Calls slower than the interval: the very next one sees it.
      {"slow", 5000, 50, 5000, 1},
      // Fast calls that turn slow: no more than one run between clock reads.
      {"fast-then-slow", 1, 200000, 100000, 256},
      // A clock that never moves holds nothing off.
      {"still-clock", 0, 200000, 0, 256},
  };
  for (const Case& c : cases) {
    ManualTime time;
    VANTELEvalContext context(time);
    for (int n = 0; n < c.callsBefore; ++n)
      ASSERT_NO_THROW(Call(context, time, c.before)) << c.id << " call " << n;
    ASSERT_EQ(::write(ends[1], "<", 1), 1);
    const int calls = CallsUntilStopped(context, time, c.after, 1000000);
    EXPECT_GE(calls, 1) << c.id;
    EXPECT_LE(calls, c.most) << c.id;
    char byte = 0;
    ASSERT_EQ(::read(ends[0], &byte, 1), 1);
  }
}

// A clock of whole microseconds whose processor time is the clock itself; counts the reads
// of processor time, one for each full check.
class CountingTime : public ManualTime {
 public:
  bool ProcessorTime(TimeInterval& used) const override {
    ++processorReads;
    used = TimeInterval(now);
    return true;
  }
  mutable int processorReads = 0;
};

TEST_F(CheckCadenceTest, FastCallsMakeAFullCheckAboutOnceAMillisecond) {
  struct Case {
    const char* id;
    int callsPerMicrosecond;
  } cases[] = {
      // Calls so fast that the clock often reads the same at two reads in a row.
      {"32 calls a microsecond", 32},
      {"20 calls a microsecond", 20},
      {"a call a microsecond", 1},
  };
  for (const Case& c : cases) {
    CountingTime time;
    VANTELEvalContext context(time);
    // 100 ms of the clock.
    for (int n = 0; n < 100000 * c.callsPerMicrosecond; ++n) {
      if (n % c.callsPerMicrosecond == 0)
        time.now += 1;
      if (!context.TooSoon())
        context.ThrowInterruptingEvent();
    }
    // One a millisecond, and a few more around each pacing sleep.
    EXPECT_LE(time.processorReads, 100 + 30) << c.id;
    EXPECT_GE(time.processorReads, 90) << c.id;
  }
}

// Counts the reads of the clock.
class ReadCountingTime : public ManualTime {
 public:
  TimeMark Now() const override {
    ++reads;
    return ManualTime::Now();
  }
  mutable int reads = 0;
};

TEST_F(CheckCadenceTest, FastCallsReadTheClockRarelyAndALateReadDoesNotUndoThat) {
  struct Case {
    const char* id;
    int gapEvery;  // calls between two pauses of 2 ms (the process not running); 0: none
    int most;      // clock reads per 100,000 calls, at most
  } cases[] = {
      // 32 calls a microsecond: a read every 256 calls, and the few of the start.
      {"steady", 0, 100000 / 256 + 20},
      // A pause every 2,000 calls, each making a full check: the next reads come after about
      // as many calls as took a millisecond before it, not after one, two, four...
      {"paused", 2000, 400},
  };
  for (const Case& c : cases) {
    ReadCountingTime time;
    VANTELEvalContext context(time);
    for (int n = 1; n <= 100000; ++n) {
      if (n % 32 == 0)
        time.now += 1;
      if (c.gapEvery != 0 && n % c.gapEvery == 0)
        time.now += 2000;
      if (!context.TooSoon())
        context.ThrowInterruptingEvent();
    }
    EXPECT_LE(time.reads, c.most) << c.id;
  }
}

TEST_F(CheckCadenceTest, TheTimeLimitEndsAFastEvaluationWithinAMillisecondOfIt) {
  ManualTime time;
  VANTELEvalContext context(time);
  context.SetTimeout(TimeInterval::Second());
  const int calls = CallsUntilStopped(context, time, 1, 10000000);
  EXPECT_GE(time.now, 1000000) << calls;
  EXPECT_LE(time.now, 1000000 + 1000 + 256) << calls;
}

}  // namespace

}  // namespace orv::vantel
