/*
 * Checks the pacing of response data, from its parts up to a whole connection: the debt that sets
 * the time and size of the next burst, the policies that charge it, and the request headers that
 * set limits. Burst times are passed in as marks, so no test waits for them. The range cases run
 * RangeHeader and ResolveRange in sequence, as a file response does. The last test builds
 * connections on default-constructed sockets and reads back the rate they settled on.
 */
#include "net/server/throttle.h"

#include <gtest/gtest.h>

#include "net/server/writing_pool.h"

using namespace orv::http;

namespace orv::server {

using namespace orv::crypto;
using namespace orv::base;

namespace {

TimeInterval Us(std::int64_t n) {
  return TimeInterval(n);
}
TimeInterval S(std::int64_t n) {
  return TimeInterval::Second() * n;
}

// The constant is -ln 2 / 15,000,000, a half-life of 15 s counted per microsecond. The largest
// debt, about 19.48 s, is 0.9 times its inverse, 21.64 s.
TEST(TimeDebtDataThrottle, ConstantsOfTheDefaults) {
  EXPECT_NEAR(TimeDebtDataThrottle::DecayConstant(S(15)), -4.620981203732968e-08, 1e-20);
  TimeDebtDataThrottle t;
  EXPECT_NEAR(static_cast<double>(t.MaximumDebtValue().Microseconds()), 19.48e6, 0.01e6);
  t.StartThrottle();
  EXPECT_EQ(t.SizeOfBurst(), 2048u);
}

// With decay the payment T solves T = fixed + decaying * (1 - 2^(-T / 15 s)): for 1 s and 10 s, 1
// + 10 * (1 - 0.9203) = 1.797 s. With no fixed part T = 0 solves it, so a purely decaying debt
// costs no wait.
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
  // A credit of 5 s against 2 s fixed leaves 3 s, exactly the decaying debt, so both parts end at
  // zero.
  t.AddDebt({-S(5), Us(0)});
  EXPECT_EQ(t.Debt().fixed, Us(0));
  EXPECT_EQ(t.Debt().decaying, Us(0));
  // The fixed part stops at 10 s, the decaying part at MaximumDebtValue.
  t.AddDebt({S(12), Us(0)});
  EXPECT_EQ(t.Debt().fixed, S(10));
  t.AddDebt({Us(0), S(30)});
  EXPECT_EQ(t.Debt().decaying, t.MaximumDebtValue());
}

// A policy that charges nothing, so only the socket's answers steer the burst size.
struct Free : TimeDebtPolicy {
  TimeDebt DebtIncurred(TimeMark, std::uint64_t, std::uint64_t) override { return {}; }
};

// The size changes on the twentieth burst of a kind: nineteen full ones leave 2048, one more makes
// it 4096.
TEST(TimeDebtDataThrottle, FastWholeBurstsDoubleTheSizeShortOnesHalveIt) {
  Free policy;
  TimeDebtDataThrottle t;
  t.SetPolicy(policy);
  t.StartThrottle();
  std::int64_t now = TimeMark::Now().Microseconds();
  for (int i = 0; i < 19; ++i)
    t.RecordBurst(TimeMark(now += 1000), 2048, 2048);
  EXPECT_EQ(t.BurstSize(), 2048u);
  t.RecordBurst(TimeMark(now += 1000), 2048, 2048);
  EXPECT_EQ(t.BurstSize(), 4096u);
  // Twenty bursts cut short at the largest size taken so far halve it, for good.
  for (int i = 0; i < 20; ++i) {
    t.RecordBurst(TimeMark(now += 1000), 3000, t.SizeOfBurst());
    // After a short burst SizeOfBurst is the unsent rest, 4096 - 3000 = 1096. It is written in
    // full here, so that the next pass starts on a new burst.
    if (t.SizeOfBurst() != t.BurstSize())
      t.RecordBurst(TimeMark(now += 100000), t.SizeOfBurst(), t.SizeOfBurst());
  }
  EXPECT_EQ(t.BurstSize(), 2048u);
  // The ceiling drops with the size, so later full bursts cannot double it back to 4096.
  EXPECT_EQ(t.MaximumBurstSize(), 2048u);
}

// Of 2048 bytes 500 were taken, so 1548 are still owed, and they fall due 50 ms after the burst.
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

// The policy asks for 5 s, but at 1000 bytes per second 2048 bytes justify a wait of only 2.048 s,
// and the shorter wait wins.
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

// 2000 bytes at 1000 per second cost 2 s of fixed debt. A bandwidth's value is in bytes per
// microsecond, hence the factor 1e6 below.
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

// Header names match in any case. A missing number, a negative one and one too large for 64 bits
// read as 0, and a percentage over 100 becomes 100. The group name IPAddress is replaced by the
// client's address, so requests from one address share a group.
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
  // Enabling takes a nonzero number: the 2 above switches it on, the word yes does not.
  g.Add("x-orv-download-throttlegroup", "team").Add("x-orv-dynamic-enabled", "yes");
  s = LoadThrottleSettings(g, client);
  EXPECT_EQ(s.throttleGroup, "team");
  EXPECT_FALSE(s.dynamic.enabled);
}

// --- ranges -------------------------------------------------------------------------------
TEST(RangeHeader, TableAgainstAThousandByteFile) {
  // A header that cannot be read, names several ranges or runs backwards yields the whole file,
  // not an error. Against 1000 bytes, a suffix of 500 starts at 1000 - 500 = 500, and 990-6000 is
  // cut to end at 999. For unsatisfiable cases first and last are fillers that are not compared.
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
    if (c.value)
      h.Add("range", c.value);
    std::uint64_t first = 0, last = 0;
    bool whole = false;
    const bool ok = ResolveRange(RangeHeader(h), 1000, first, last, whole);
    SCOPED_TRACE(c.value ? c.value : "(none)");
    EXPECT_EQ(ok, c.satisfiable);
    if (!ok)
      continue;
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

// Both positions lie above 2^32 = 4294967296, so a cut to 32 bits on the way would show here.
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

TEST(HttpDate, GmtForm) {
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace

namespace {

struct Reports : ArrivalTimeReceiver {
  std::vector<std::string> got;
  int starts = 0;
  void Start() override { ++starts; }
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size, TimeInterval at) override {
    got.push_back(std::to_string(offset) + "+" + std::to_string(size) + "@" +
                  std::to_string(at.Microseconds()));
  }
};

// One record is two 32-bit numbers with the high byte first, eight bytes in all.
std::string Record(std::uint32_t count, std::uint32_t time) {
  std::string r;
  for (int s = 24; s >= 0; s -= 8)
    r.push_back(static_cast<char>((count >> s) & 0xff));
  for (int s = 24; s >= 0; s -= 8)
    r.push_back(static_cast<char>((time >> s) & 0xff));
  return r;
}

// A clock value lower than the one before means the 32-bit clock wrapped, so 2^32 is added: 10
// after 4000000000 reads as 4294967306, and the drop from 20 to 5 adds it again. Offsets are the
// running sum of the counts, which is why the empty record and the one after it share offset 150.
TEST(ArrivalTimeMaker, RecordsInAnyCutWithWrapsOfTheClock) {
  const std::string stream = std::string(1, '\0') + Record(100, 4000000000u) + Record(50, 10) +
                             Record(0, 20) + Record(7, 5);
  // Pieces of 1 and 3 bytes split records across calls, so the maker must carry a partial record
  // over to the next Receive.
  for (std::size_t piece : {stream.size(), std::size_t(1), std::size_t(3)}) {
    Reports r;
    ArrivalTimeMaker maker(r);
    maker.Start();
    for (std::size_t i = 0; i < stream.size(); i += piece)
      maker.Receive(reinterpret_cast<const unsigned char*>(stream.data()) + i,
                    std::min(piece, stream.size() - i));
    EXPECT_EQ(r.starts, 1);
    EXPECT_EQ(r.got, (std::vector<std::string>{"0+100@4000000000", "100+50@4294967306",
                                               "150+0@4294967316", "150+7@8589934597"}))
        << piece;
  }
  Reports other;
  ArrivalTimeMaker maker(other);
  maker.Start();
  const std::string unknown = std::string(1, '\1') + Record(1, 1);
  maker.Receive(reinterpret_cast<const unsigned char*>(unknown.data()), unknown.size());
  EXPECT_TRUE(other.got.empty());
}

// A successful search drops the bursts before the match, so searches must move forward through the
// stream. A report has to lie inside one burst: bytes 150 to 249 touch two and find none.
TEST(DataBurstQueue, FindsTheBurstHoldingAWholeReport) {
  DataBurstQueue q(2);
  q.Push({0, 100, TimeInterval(1)});
  q.Push({100, 100, TimeInterval(2)});
  q.Push({200, 100, TimeInterval(3)});  // drops the first
  EXPECT_EQ(q.Size(), 2u);
  EXPECT_FALSE(q.FindBurstContaining(300, 1));
  EXPECT_FALSE(q.FindBurstContaining(150, 100));  // straddles two bursts
  const auto b = q.FindBurstContaining(210, 20);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->offset, 200u);
  EXPECT_EQ(q.Size(), 1u);  // the burst before it is gone
}

// Lateness is the transit minus the best so far: 1800 - 1000 = 800 against 500 gives 300. The
// bound adds the best of both directions, 500 + 200 = 700, and is one hour while nothing is
// recorded.
TEST(TransitHistory, LatenessAgainstTheBestAndTheRoundTripBound) {
  TransitHistory h(64);
  EXPECT_EQ(h.RoundTripLatencyBound(), TimeInterval::Hour());
  EXPECT_EQ(h.RecordOutboundTransit(100, {TimeInterval(0), TimeInterval(500)}), TimeInterval(0));
  EXPECT_EQ(h.RecordOutboundTransit(100, {TimeInterval(1000), TimeInterval(1800)}),
            TimeInterval(300));
  EXPECT_EQ(h.RecordInboundTransit({TimeInterval(0), TimeInterval(200)}), TimeInterval(0));
  EXPECT_EQ(h.RoundTripLatencyBound(), TimeInterval(700));
  EXPECT_EQ(h.BestOutboundBytes(), 100u);
  h.Clear();
  EXPECT_EQ(h.RoundTripLatencyBound(), TimeInterval::Hour());
}

TEST(DynamicThrottlePolicy, ReportsRaiseTheEstimateAndTargetTheLoad) {
  DynamicThrottlePolicy p;
  p.StartDebt();
  p.Start();
  p.SetTargetLoad(0.5);
  EXPECT_NEAR(p.EstimatedBandwidth().value, DynamicThrottlePolicy::LeastPlausibleBandwidth().value,
              1e-12);
  // Before any report: the maximum, and nothing is charged for data in flight.
  p.SetMaximumBandwidth(Bandwidth(1000000, TimeInterval::Second()));
  // One million bytes per second is 1.0 per microsecond; the load of 0.5 does not halve it before
  // the first report.
  EXPECT_NEAR(p.TargetBandwidth().value, 1.0, 1e-9);
  EXPECT_EQ(p.DebtForDataInTransit(1 << 30).fixed, TimeInterval(0));
  const TimeMark now = TimeMark::Now();
  p.DebtIncurred(now, 100000, 100000);
  p.ReceiveArrivalTime(0, 100000, TimeInterval(1000));
  EXPECT_EQ(p.BytesAcknowledged(), 100000u);
  EXPECT_GT(p.EstimatedBandwidth().value, DynamicThrottlePolicy::LeastPlausibleBandwidth().value);
  EXPECT_LE(p.TargetBandwidth().value, 1.0 + 1e-9);
  EXPECT_NEAR(p.TargetBandwidth().value,
              std::min(p.EstimatedBandwidth().value * 0.5, p.MaximumBandwidth().value), 1e-9);
}

TEST(DynamicThrottlePolicy, LateDataCostsDecayingDebt) {
  DynamicThrottlePolicy p;
  p.StartDebt();
  p.Start();
  // 1024 bytes per second: 1024 bytes take 1 s; 3 s late is n = 5, (5 / 1)^2 * 1 s = 25 s.
  const TimeDebt d = p.DebtForLateData(1024, TimeInterval::Second() * 3);
  EXPECT_EQ(d.fixed, TimeInterval(0));
  EXPECT_NEAR(static_cast<double>(d.decaying.Microseconds()), 25e6, 1e3);
  EXPECT_EQ(p.DebtForLateData(1024, TimeInterval::Millisecond() * 900).decaying, TimeInterval(0));
}

// The request's rate is divided by the size of its group, then the lower of it and the pool's
// share applies, 0 meaning no limit. 1000 in a group of two gives 500; 1 in a group of three is
// held at 1 and then raised to 102.4.
TEST(WritingHTTPConnection, RatesOfThePoolAndOfTheRequestNarrowEachOther) {
  HTTPServerConfiguration config;
  config.SetDefaults();
  struct Case {
    std::uint64_t requested;
    std::string group;
    std::uint32_t groupCount;
    std::uint64_t share;  // the pool's share for the connection, 0 none
    double want;          // bytes per second
  } cases[] = {
      {2000, "", 0, 5000, 2000}, {9000, "", 0, 5000, 5000}, {1000, "g", 2, 0, 500},
      {1, "g", 3, 0, 102.4},  // at least 1 each, and never below the lowest maximum
      {0, "", 0, 5000, 5000},
  };
  for (const auto& c : cases) {
    auto request = std::make_shared<HTTPRequestParameters>(ConnectedSocket());
    HTTPThrottleSettings s;
    s.bytesPerSecond = c.requested;
    s.throttleGroup = c.group;
    WritingHTTPConnection w(request,
                            std::make_unique<AsyncHTTPResponseReader>(HTTPResponse(200, ""), ""),
                            config, s, SilentHTTPServerLogger());
    std::map<std::string, std::uint32_t> groups;
    if (!c.group.empty())
      groups[c.group] = c.groupCount;
    w.UpdateBandwidthThrottling(0, 0, 0, c.share, groups);
    EXPECT_NEAR(w.MaximumBandwidth().value * 1e6, c.want, 1e-3) << c.requested << " " << c.share;
  }
}

}  // namespace

}  // namespace orv::server
