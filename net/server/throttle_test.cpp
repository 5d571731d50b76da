#include "net/server/throttle.h"

#include <gtest/gtest.h>

#include "net/server/writing_pool.h"

namespace {

TimeInterval Us(std::int64_t n) { return TimeInterval(n); }
TimeInterval S(std::int64_t n) { return TimeInterval::Second() * n; }

TEST(TimeDebtDataThrottle, ConstantsOfTheDefaults) {
  EXPECT_NEAR(TimeDebtDataThrottle::DecayConstant(S(15)), -4.620981203732968e-08, 1e-20);
  TimeDebtDataThrottle t;
  EXPECT_NEAR(static_cast<double>(t.MaximumDebtValue().Microseconds()), 19.48e6, 0.01e6);
  t.StartThrottle();
  EXPECT_EQ(t.SizeOfBurst(), 2048u);
}

TEST(TimeDebtDataThrottle, PaymentWithAndWithoutDecay) {
  struct Case {
    TimeDebt debt;
    bool decaying;
    std::int64_t want, tolerance;
  } cases[] = {
      {{S(1), S(10)}, false, 1000000, 0},
      {{S(1), S(10)}, true, 1796729, 20},
      {{Us(0), S(10)}, true, 0, 0},
      {{S(10), S(30)}, true, 22630000, 10000},  // decaying part capped at about 19.48 s
  };
  for (const auto& c : cases) {
    TimeDebtDataThrottle t;
    t.StartThrottle();
    t.SetDecaying(c.decaying);
    t.AddDebt(c.debt);
    EXPECT_NEAR(static_cast<double>(t.DebtPayment().Microseconds()), static_cast<double>(c.want),
                static_cast<double>(c.tolerance))
        << c.debt.fixed.Microseconds() << " " << c.debt.decaying.Microseconds();
  }
}

TEST(TimeDebtDataThrottle, AddDebtKeepsBothPartsInBounds) {
  TimeDebtDataThrottle t;
  t.StartThrottle();
  t.AddDebt({S(2), S(3)});
  t.AddDebt({-S(5), Us(0)});
  EXPECT_EQ(t.Debt().fixed, Us(0));
  EXPECT_EQ(t.Debt().decaying, Us(0));
  t.AddDebt({S(12), Us(0)});
  EXPECT_EQ(t.Debt().fixed, S(10));
  t.AddDebt({Us(0), S(30)});
  EXPECT_EQ(t.Debt().decaying, t.MaximumDebtValue());
}

// A policy that charges nothing, so only the socket's answers steer the burst size.
struct Free : TimeDebtPolicy {
  TimeDebt DebtIncurred(TimeMark, std::uint64_t, std::uint64_t) override { return {}; }
};

TEST(TimeDebtDataThrottle, FastWholeBurstsDoubleTheSizeShortOnesHalveIt) {
  Free policy;
  TimeDebtDataThrottle t;
  t.SetPolicy(policy);
  t.StartThrottle();
  std::int64_t now = TimeMark::Now().Microseconds();
  for (int i = 0; i < 19; ++i) t.RecordBurst(TimeMark(now += 1000), 2048, 2048);
  EXPECT_EQ(t.BurstSize(), 2048u);
  t.RecordBurst(TimeMark(now += 1000), 2048, 2048);
  EXPECT_EQ(t.BurstSize(), 4096u);
  // Twenty bursts cut short at the largest size taken so far halve it, for good.
  for (int i = 0; i < 20; ++i) {
    t.RecordBurst(TimeMark(now += 1000), 3000, t.SizeOfBurst());
    if (t.SizeOfBurst() != t.BurstSize()) t.RecordBurst(TimeMark(now += 100000), t.SizeOfBurst(), t.SizeOfBurst());
  }
  EXPECT_EQ(t.BurstSize(), 2048u);
  EXPECT_EQ(t.MaximumBurstSize(), 2048u);
}

TEST(TimeDebtDataThrottle, ShortBurstLeavesTheRestDueAfterTheMinimumDelay) {
  Free policy;
  TimeDebtDataThrottle t;
  t.SetPolicy(policy);
  t.StartThrottle();
  const TimeMark at(TimeMark::Now().Microseconds() + 1000);
  t.RecordBurst(at, 500, 2048);
  EXPECT_EQ(t.SizeOfBurst(), 1548u);
  EXPECT_EQ(t.TimeForBurst().Microseconds(), at.Microseconds() + 50000);
}

TEST(TimeDebtDataThrottle, MinimumBandwidthShortensALongWait) {
  struct FiveSeconds : TimeDebtPolicy {
    TimeDebt DebtIncurred(TimeMark, std::uint64_t, std::uint64_t) override { return {S(5), Us(0)}; }
  } policy;
  TimeDebtDataThrottle t;
  t.SetPolicy(policy);
  t.StartThrottle();
  t.SetDecaying(false);
  t.SetMinimumBandwidth(Bandwidth(1000, S(1)));
  const TimeMark at(TimeMark::Now().Microseconds() + 10);
  t.RecordBurst(at, 2048, 2048);
  EXPECT_NEAR(static_cast<double>((t.TimeForBurst() - at).Microseconds()), 2048000.0, 1.0);
}

TEST(DynamicThrottlePolicy, RateLimitAtTheMaximumBandwidth) {
  DynamicThrottlePolicy p;
  p.StartDebt();
  p.SetMaximumBandwidth(Bandwidth(1000, S(1)));
  EXPECT_NEAR(static_cast<double>(p.DebtIncurred(TimeMark::Now(), 2000, 2000).fixed.Microseconds()),
              2e6, 1.0);
  p.SetMaximumBandwidth(Bandwidth(1, S(1)));  // raised to the lowest maximum
  EXPECT_NEAR(p.MaximumBandwidth().value * 1e6, 102.4, 1e-6);
  p.SetTargetLoad(0);
  EXPECT_DOUBLE_EQ(p.TargetLoad(), 0.001);
  p.SetTargetLoad(5);
  EXPECT_DOUBLE_EQ(p.TargetLoad(), 1.0);
}

TEST(LoadThrottleSettings, ReadsTheSixHeaders) {
  HTTPHeaders none;
  const IPAddressUnified client(192, 168, 1, 20);
  HTTPThrottleSettings s = LoadThrottleSettings(none, client);
  EXPECT_EQ(s.bytesPerSecond, 0u);
  EXPECT_EQ(s.throttleGroup, "");
  EXPECT_FALSE(s.dynamic.enabled);

  HTTPHeaders h;
  h.Add("X-ORV-Download-BytesPerSecond", "1234")
      .Add("x-orv-download-throttlegroup", "IPAddress")
      .Add("x-orv-dynamic-enabled", "2")
      .Add("x-orv-dynamic-maxbytespersecond", "99999999999999999999999")
      .Add("x-orv-dynamic-minbytespersecond", "-5")
      .Add("x-orv-dynamic-percentage", "250");
  s = LoadThrottleSettings(h, client);
  EXPECT_EQ(s.bytesPerSecond, 1234u);
  EXPECT_EQ(s.throttleGroup, "192.168.1.20");
  EXPECT_TRUE(s.dynamic.enabled);
  EXPECT_EQ(s.dynamic.maximum, 0u);
  EXPECT_EQ(s.dynamic.minimum, 0u);
  EXPECT_EQ(s.dynamic.percentage, 100u);

  HTTPHeaders g;
  g.Add("x-orv-download-throttlegroup", "team").Add("x-orv-dynamic-enabled", "yes");
  s = LoadThrottleSettings(g, client);
  EXPECT_EQ(s.throttleGroup, "team");
  EXPECT_FALSE(s.dynamic.enabled);
}

// --- ranges -------------------------------------------------------------------------------
TEST(RangeHeader, TableAgainstAThousandByteFile) {
  struct Case {
    const char* value;  // nullptr: no header
    bool satisfiable;
    bool whole;
    std::uint64_t first, last;
  } cases[] = {
      {nullptr, true, true, 0, 999},
      {"bytes=0-", true, true, 0, 999},
      {"bytes=100-199", true, false, 100, 199},
      {"bytes=5-5", true, false, 5, 5},
      {"bytes=990-6000", true, false, 990, 999},
      {"bytes=-500", true, false, 500, 999},
      {"bytes=-5000", true, true, 0, 999},
      {"bytes=-0", false, false, 0, 0},
      {"bytes=1000-", false, false, 0, 0},
      {"bytes=5000-6000", false, false, 0, 0},
      {"bytes=0-5,10-15", true, true, 0, 999},
      {"bytes=9-3", true, true, 0, 999},
      {"bytes= 7 - 8 ", true, false, 7, 8},
      {"bytes=x-3", true, true, 0, 999},
      {"bytes=99999999999999999999999-", true, true, 0, 999},
      {"items=0-5", true, true, 0, 999},
      {"bytes=5", true, true, 0, 999},
      {"Bytes=0-5", true, true, 0, 999},
  };
  for (const auto& c : cases) {
    HTTPHeaders h;
    if (c.value) h.Add("range", c.value);
    std::uint64_t first = 0, last = 0;
    bool whole = false;
    const bool ok = ResolveRange(RangeHeader(h), 1000, first, last, whole);
    SCOPED_TRACE(c.value ? c.value : "(none)");
    EXPECT_EQ(ok, c.satisfiable);
    if (!ok) continue;
    EXPECT_EQ(whole, c.whole);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST(RangeHeader, EmptyFileIsAlwaysWhole) {
  HTTPHeaders h;
  h.Add("Range", "bytes=0-5");
  std::uint64_t first = 1, last = 1;
  bool whole = false;
  EXPECT_TRUE(ResolveRange(RangeHeader(h), 0, first, last, whole));
  EXPECT_TRUE(whole);
}

TEST(RangeHeader, PositionsBeyondFourGigabytes) {
  HTTPHeaders h;
  h.Add("Range", "bytes=5000000000-5000000009");
  std::uint64_t first = 0, last = 0;
  bool whole = true;
  ASSERT_TRUE(ResolveRange(RangeHeader(h), 6000000000ull, first, last, whole));
  EXPECT_FALSE(whole);
  EXPECT_EQ(first, 5000000000ull);
  EXPECT_EQ(last, 5000000009ull);
}

TEST(HttpDate, GmtForm) { EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT"); }

}  // namespace
