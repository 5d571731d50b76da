#include "runtime/control/retry_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::control {

using namespace orv::base;

namespace {

constexpr int64_t kSecond = 1000000;

TimeInterval Seconds(int64_t s) {
  return TimeInterval(s * kSecond);
}
Instant At(int64_t s) {
  return Instant(s * kSecond);
}

// Draws from a fixed seed, with the two extremes mixed in, so bounds are met at both ends.
class Draws {
 public:
  explicit Draws(unsigned seed) : engine_(seed) {
    retry_timer_internal::SetSources([this] { return Next(); }, nullptr);
  }
  ~Draws() { retry_timer_internal::SetSources(nullptr, nullptr); }
  Draws(const Draws&) = delete;
  Draws& operator=(const Draws&) = delete;

  uint32_t Next() {
    ++count_;
    switch (count_ % 5) {
      case 0:
        return 0;
      case 1:
        return 0xFFFFFFFFu;
      default:
        return static_cast<uint32_t>(engine_());
    }
  }
  unsigned Count() const { return count_; }

 private:
  std::mt19937 engine_;
  unsigned count_ = 0;
};

// A source that always gives one value.
class FixedDraw {
 public:
  explicit FixedDraw(uint32_t value) {
    retry_timer_internal::SetSources([value] { return value; }, nullptr);
  }
  ~FixedDraw() { retry_timer_internal::SetSources(nullptr, nullptr); }
};

constexpr int kRounds = 400;

TEST(RetryTimerSkew, StaysWithinTheRangeAndScalesTheDraw) {
  struct Case {
    uint32_t draw;
    int64_t range;
    int64_t skew;
  };
  const Case cases[] = {
      {0, 1000000, 0},
      {0x80000000u, 1000000, 500000},
      {0xFFFFFFFFu, 1000000, 999999},
      {0xFFFFFFFFu, 1, 0},
      {0x40000000u, 7200000000, 1800000000},
      {0xFFFFFFFFu, INT64_MAX, 9223372034707292160},
      {0x12345678u, 0, 0},
      {0x12345678u, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.draw) + " over " + std::to_string(c.range));
    FixedDraw draw(c.draw);
    EXPECT_EQ(RetryTimer::Skew(TimeInterval(c.range)).Microseconds(), c.skew);
  }
  Draws draws(7);
  for (int64_t range : {int64_t{1}, int64_t{2}, int64_t{16}, 90 * kSecond, INT64_MAX})
    for (int i = 0; i < kRounds; ++i) {
      int64_t skew = RetryTimer::Skew(TimeInterval(range)).Microseconds();
      ASSERT_GE(skew, 0);
      ASSERT_LT(skew, range);
    }
}

TEST(RetryTimerSkew, ABrokenSecureSourceFallsBackToThirtyTwoThousandSteps) {
  int64_t wall = 0;
  retry_timer_internal::SetSources([]() -> uint32_t { throw std::runtime_error("no source"); },
                                   [&wall] { return wall; });
  const int64_t range = 32768 * 1000;
  std::set<int64_t> seen;
  for (int i = 0; i < kRounds; ++i) {
    wall = 1700000000LL * kSecond + i * 7919;
    int64_t skew = RetryTimer::Skew(TimeInterval(range)).Microseconds();
    ASSERT_GE(skew, 0);
    ASSERT_LT(skew, range);
    EXPECT_EQ(skew % 1000, 0) << skew;  // one of 32768 steps
    seen.insert(skew);
    // Seeded from the clock: the same moment gives the same skew.
    EXPECT_EQ(RetryTimer::Skew(TimeInterval(range)).Microseconds(), skew);
  }
  EXPECT_GT(seen.size(), 300u);  // the seed follows the clock
  wall = -123456789;             // a clock before 1970 still seeds
  int64_t skew = RetryTimer::Skew(TimeInterval(range)).Microseconds();
  EXPECT_GE(skew, 0);
  EXPECT_LT(skew, range);
  retry_timer_internal::SetSources(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------
// Delays.

TEST(RetryTimerDelays, FirstFailureLiesBetweenTheMinimumAndOneAndAHalfTimesIt) {
  struct Case {
    int64_t a, b;
    int64_t lowest, below;  // the delay lies in [lowest, below); below == lowest: exactly
  };
  const Case cases[] = {
      {60, 7200, 60, 90},  // a / 2 of room
      {60, 70, 60, 70},    // the maximum is nearer
      {60, 90, 60, 90},    // a + a / 2 == b: a / 2 of room, ending at b
      {60, 60, 60, 60},    // no room
      {1, 1000, 1, 1},     // a / 2 == 0 s is still 500000 us of room
  };
  Draws draws(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    RetryTimer timer(Seconds(c.a), Seconds(c.b), Seconds(21600), Instant::First(),
                     Instant::First());
    for (int i = 0; i < kRounds; ++i) {
      TimeInterval delay = timer.DelayAfterFirstFailure();
      ASSERT_GE(delay, Seconds(c.lowest));
      if (c.a == 1)
        ASSERT_LT(delay, TimeInterval(1500000));
      else if (c.below == c.lowest)
        ASSERT_EQ(delay, Seconds(c.lowest));
      else
        ASSERT_LT(delay, Seconds(c.below));
    }
  }
}

TEST(RetryTimerDelays, FurtherFailuresWaitOneAndAQuarterToOneAndThreeQuartersOfTheGap) {
  struct Case {
    int64_t gap;
    int64_t lowest, below;  // below == lowest: exactly
  };
  const Case cases[] = {
      {80, 100, 140},                                         // within [a, b]
      {7200, 7200, 7200},                                     // both bounds clamp to b
      {4800, 6000, 7200},                                     // only the upper bound clamps
      {10, 60, 60},                                           // both clamp to a
      {40, 60, 70},                                           // only the lower bound clamps
      {0, 60, 60},        {INT64_MAX / kSecond, 7200, 7200},  // a gap of ages: still the maximum
  };
  Draws draws(13);
  RetryTimer timer(Seconds(60), Seconds(7200), Seconds(21600), Instant::First(), Instant::First());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    for (int i = 0; i < kRounds; ++i) {
      TimeInterval delay = timer.DelayAfterSubsequentFailure(Seconds(c.gap));
      ASSERT_GE(delay, Seconds(c.lowest));
      if (c.below == c.lowest)
        ASSERT_EQ(delay, Seconds(c.lowest));
      else
        ASSERT_LT(delay, Seconds(c.below));
    }
  }
  EXPECT_EQ(timer.DelayAfterSubsequentFailure(TimeInterval::Greatest()), Seconds(7200));
}

TEST(RetryTimerDelays, ASuccessWaitsFifteenSixteenthsToAllOfTheInterval) {
  Draws draws(17);
  RetryTimer timer(Seconds(60), Seconds(7200), Seconds(21600), Instant::First(), Instant::First());
  for (int i = 0; i < kRounds; ++i) {
    TimeInterval delay = timer.DelayAfterSuccess();
    ASSERT_GT(delay, Seconds(20250));
    ASSERT_LE(delay, Seconds(21600));
  }
}

// ---------------------------------------------------------------------------------------
// Sequences of marks, checked against the bounds after every mark.

struct Mark {
  char kind;  // 'S' success, 'F' failure
  int64_t at;
};

// The bounds of the next try after each mark, worked out from the rules alone, in
// microseconds.
struct Bounds {
  int64_t lowest;  // included
  int64_t upTo;
  bool upToIncluded;
};

class Model {
 public:
  Model(int64_t a, int64_t b, int64_t c, int64_t start)
      : a_(a * kSecond),
        b_(b * kSecond),
        c_(c * kSecond),
        attempt_(start * kSecond),
        success_(start * kSecond) {}

  // The expected bounds, or false when the mark must change nothing.
  bool Apply(const Mark& m, Bounds& out) {
    const int64_t t = m.at * kSecond;
    const bool failing = attempt_ > success_;
    if (m.kind == 'F') {
      if (t < attempt_)
        return false;
      if (failing) {
        int64_t e = t - attempt_;
        int64_t lo = std::min(std::max(e + e / 4, a_), b_);
        int64_t hi = std::min(std::max(e + e / 4 + e / 2, a_), b_);
        out = {t + lo, t + hi, hi == lo};
      } else {
        int64_t room = a_ + a_ / 2 > b_ ? b_ - a_ : a_ / 2;
        out = {t + a_, t + a_ + room, room == 0};
      }
      attempt_ = t;
      return true;
    }
    success_ = std::max(success_, t);
    if (t < attempt_)
      return false;
    attempt_ = t;
    out = {success_ + c_ - c_ / 16 + 1, success_ + c_, true};
    return true;
  }

 private:
  int64_t a_, b_, c_, attempt_, success_;
};

TEST(RetryTimerMarks, EverySequenceKeepsTheNextTryWithinItsBounds) {
  struct Case {
    const char* what;
    int64_t start;  // last attempt and last success at construction
    std::vector<Mark> marks;
  };
  const Case cases[] = {
      {"fail, fail, fail", 1000, {{'F', 1000}, {'F', 1080}, {'F', 1200}, {'F', 9000}}},
      {"fail then succeed", 1000, {{'F', 1000}, {'F', 1100}, {'S', 1150}, {'F', 1200}}},
      {"succeed repeatedly", 1000, {{'S', 2000}, {'S', 2000}, {'S', 30000}}},
      {"late failure ignored", 1000, {{'F', 5000}, {'F', 4000}, {'F', 5100}}},
      {"old success", 1000, {{'F', 5000}, {'S', 4000}, {'F', 5060}, {'S', 5060}}},
      {"failure at the success's second", 1000, {{'S', 2000}, {'F', 2000}, {'F', 2000}}},
      {"from never", INT64_MIN / kSecond, {{'F', 10}, {'F', 20}, {'S', 30}, {'F', 40}}},
  };
  const int64_t a = 60, b = 7200, c = 21600;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (unsigned seed = 0; seed < 50; ++seed) {
      Draws draws(seed);
      RetryTimer timer(Seconds(a), Seconds(b), Seconds(c), At(k.start), At(k.start));
      Model model(a, b, c, k.start);
      for (std::size_t i = 0; i < k.marks.size(); ++i) {
        SCOPED_TRACE("mark " + std::to_string(i));
        const Mark& m = k.marks[i];
        Instant before = timer.NextTry();
        if (m.kind == 'F')
          timer.MarkFailure(At(m.at));
        else
          timer.MarkSuccess(At(m.at));
        Bounds bounds{};
        if (!model.Apply(m, bounds)) {
          ASSERT_EQ(timer.NextTry(), before);
          continue;
        }
        const int64_t next = timer.NextTry().Microseconds();
        ASSERT_GE(next, bounds.lowest);
        if (bounds.upToIncluded)
          ASSERT_LE(next, bounds.upTo);
        else
          ASSERT_LT(next, bounds.upTo);
      }
    }
  }
}

TEST(RetryTimerMarks, OutOfOrderMarksChangeOnlyTheLastSuccess) {
  Draws draws(3);
  RetryTimer timer(Seconds(60), Seconds(7200), Seconds(21600), At(1000), At(1000));
  timer.MarkFailure(At(5000));
  const Instant next = timer.NextTry();

  timer.MarkFailure(At(4999));  // older than the last attempt
  EXPECT_EQ(timer.NextTry(), next);
  EXPECT_EQ(timer.LastAttempt(), At(5000));

  timer.MarkSuccess(At(4000));  // older than the last attempt: advances the last success only
  EXPECT_EQ(timer.LastSuccess(), At(4000));
  EXPECT_EQ(timer.LastAttempt(), At(5000));
  EXPECT_EQ(timer.NextTry(), next);
  EXPECT_TRUE(timer.IsFailing());

  timer.MarkSuccess(At(3000));  // older than the last success too
  EXPECT_EQ(timer.LastSuccess(), At(4000));
}

TEST(RetryTimerConstruction, StartsDueOrWaitingAsItsInstantsSay) {
  Draws draws(5);
  RetryTimer never(Seconds(60), Seconds(7200), Seconds(21600), Instant::First(), Instant::First());
  EXPECT_FALSE(never.IsFailing());
  EXPECT_LT(never.NextTry(), Instant::Jan_1_1970_GMT());  // due at once

  RetryTimer failing(Seconds(60), Seconds(7200), Seconds(21600), At(5000), At(1000));
  EXPECT_TRUE(failing.IsFailing());
  EXPECT_GE(failing.NextTry(), At(5060));
  EXPECT_LT(failing.NextTry(), At(5090));

  RetryTimer succeeded(Seconds(60), Seconds(7200), Seconds(21600), At(1000), At(1000));
  EXPECT_GT(succeeded.NextTry(), At(1000 + 20250));
  EXPECT_LE(succeeded.NextTry(), At(1000 + 21600));
}

TEST(RetryTimerSettings, NewTimesRedrawOnlyANextTryOutsideTheNewBounds) {
  for (unsigned seed = 0; seed < 50; ++seed) {
    SCOPED_TRACE(seed);
    Draws draws(seed);
    // Succeeding: a larger interval keeps the next try; a smaller one redraws it.
    RetryTimer timer(Seconds(60), Seconds(7200), Seconds(21600), At(1000), At(1000));
    Instant next = timer.NextTry();
    timer.SetRetryTimes(Seconds(60), Seconds(7200), Seconds(43200));
    EXPECT_EQ(timer.NextTry(), next);
    EXPECT_EQ(timer.Interval(), Seconds(43200));
    timer.SetRetryTimes(Seconds(60), Seconds(7200), Seconds(3600));
    EXPECT_GT(timer.NextTry(), At(1000 + 3600 - 225));
    EXPECT_LE(timer.NextTry(), At(1000 + 3600));

    // Failing: a next try within [attempt + a, attempt + b] stays; outside it, a new
    // first-failure delay is drawn.
    timer.MarkFailure(At(2000));
    next = timer.NextTry();  // in [2060, 2090)
    timer.SetRetryTimes(Seconds(30), Seconds(100), Seconds(3600));
    EXPECT_EQ(timer.NextTry(), next);
    timer.SetRetryTimes(Seconds(600), Seconds(7200), Seconds(3600));  // too early now
    EXPECT_GE(timer.NextTry(), At(2600));
    EXPECT_LT(timer.NextTry(), At(2900));
    timer.SetRetryTimes(Seconds(10), Seconds(50), Seconds(3600));  // too late now
    EXPECT_GE(timer.NextTry(), At(2010));
    EXPECT_LT(timer.NextTry(), At(2015));
  }
}

TEST(RetryTimerValue, CopiesAreIndependent) {
  Draws draws(9);
  RetryTimer timer(Seconds(60), Seconds(7200), Seconds(21600), At(1000), At(1000));
  RetryTimer copy = timer;
  copy.MarkFailure(At(2000));
  EXPECT_FALSE(timer.IsFailing());
  EXPECT_TRUE(copy.IsFailing());
}

// Each of the agent's timers after a failed try (or a success), the wall clock then set
// back an hour: polled each second as the timer's users poll it, the try comes within the
// timer's longest delay of the set-back clock, and a failure then marked sets a new next
// try within the retry bounds instead of being dropped as older than the last attempt.
TEST(RetryTimerClock, AClockSetBackAfterAFailedTryHoldsTheRetryNoLongerThanTheLongestDelay) {
  struct Case {
    const char* timer;
    int64_t a, b, c;  // minimum retry, maximum retry, interval
    bool failed;      // the last mark a failure (else a success)
    int64_t back;     // seconds the clock is set back after the mark
    bool atOnce;      // due at the first poll of the set-back clock (else at the old next try)
  };
  const Case cases[] = {
      // Within its two-hour longest delay: the try waits for the old next try (the control
      // manager forces a selection on such a step anyway).
      {"relay selection", 60, 7200, 21600, true, 3600, false},
      {"relay selection, the clock set back beyond its longest delay", 60, 7200, 21600, true,
       3 * 3600, true},
      {"relay selection after a success", 60, 7200, 21600, false, 3600, true},
      {"registration attempts", 30, 120, 120, true, 3600, true},
      {"local relay probe", 30, 120, 120, true, 3600, true},
      {"report posts", 60, 600, 60, true, 3600, true},
      {"enrollment", 1, 600, 600, true, 3600, true},
      {"relay selection, the clock set back within the longest delay", 60, 7200, 21600, true, 600,
       false},
      {"a minimum above the maximum", 300, 120, 600, true, 3600, true},
  };
  const int64_t mark = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer);
    for (unsigned seed = 0; seed < 20; ++seed) {
      Draws draws(seed);
      RetryTimer timer(Seconds(c.a), Seconds(c.b), Seconds(c.c), Instant::First(),
                       Instant::First());
      timer.MarkFailure(At(mark - 5000));
      timer.MarkSuccess(At(mark - 4000));
      if (c.failed)
        timer.MarkFailure(At(mark));
      else
        timer.MarkSuccess(At(mark));
      const int64_t longest = c.failed ? std::max(c.a, c.b) : c.c;
      const int64_t setBack = mark - c.back;
      int64_t due = -1;
      for (int64_t t = setBack; t <= setBack + longest + 1; ++t) {
        timer.FollowClock(At(t));
        // The strictest of the users' comparisons.
        if (timer.NextTry() < At(t)) {
          due = t;
          break;
        }
      }
      ASSERT_GE(due, setBack) << "no try within " << longest << " s of the set-back clock";
      EXPECT_LE(due, setBack + longest);
      if (c.atOnce) {
        EXPECT_EQ(due, setBack);
      }
      EXPECT_EQ(timer.IsFailing(), c.failed);

      // The retry fails again: a new back-off from it, not the old one an hour ahead.
      timer.MarkFailure(At(due));
      EXPECT_EQ(timer.LastAttempt(), At(due));
      EXPECT_GE(timer.NextTry(), At(due) + Seconds(std::min(c.a, c.b)));
      EXPECT_LE(timer.NextTry(), At(due) + Seconds(std::max(c.a, c.b)));
      EXPECT_FALSE(timer.FollowClock(At(due + 1)));
    }
  }
}

// With the clock going only forward, following it never moves a timer.
TEST(RetryTimerClock, AClockGoingForwardLeavesEveryTimerAlone) {
  for (unsigned seed = 0; seed < 50; ++seed) {
    SCOPED_TRACE(seed);
    Draws draws(seed);
    RetryTimer timer(Seconds(60), Seconds(7200), Seconds(21600), At(1000), At(1000));
    int64_t t = 1000;
    for (int i = 0; i < 40; ++i) {
      t += 1 + (draws.Next() % 9000);
      const Instant next = timer.NextTry();
      EXPECT_FALSE(timer.FollowClock(At(t)));
      EXPECT_EQ(timer.NextTry(), next);
      if (draws.Next() % 3 == 0)
        timer.MarkSuccess(At(t));
      else
        timer.MarkFailure(At(t));
    }
  }
}

}  // namespace

}  // namespace orv::control
