/*
 * Checks the exact text of the dynamic throttle's trace by collecting it in a string receiver.
 * Most tests drive the log directly with made-up bursts and debts, whose times are plain
 * microsecond counts, so no clock is involved and the boundaries can be hit exactly. The last test
 * goes through a real policy instead and looks only for certain fragments. Taking the text empties
 * the recorder, so each expectation covers what was written since the previous take.
 */
#include "net/server/throttle_log.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::server {

using namespace orv::base;

namespace {

// Joins everything received into one string and marks Start and ReceiveEnd in it, so a test can
// also check where those calls fall relative to the text. The using declaration keeps the base's
// other Receive overloads visible beside the one overridden here.
class Recorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text += "<start>"; }
  void Receive(ConstData d) override { text.append(d.begin(), d.end()); }
  void ReceiveEnd() override { text += "<end>"; }
  std::string Take() { return std::exchange(text, std::string()); }
  std::string text;
};

TimeDebt Debt(std::int64_t fixed, std::int64_t decaying) {
  return TimeDebt{TimeInterval(fixed), TimeInterval(decaying)};
}
DataBurst Burst(std::uint64_t offset, std::uint64_t size, std::int64_t time) {
  return DataBurst{offset, size, TimeInterval(time)};
}

// The inputs are chosen to produce output if a receiver were present: the burst at 6000000 is past
// the five-second mark and the penalty is five seconds long. The byte counts must stay zero as
// well.
TEST(DynamicThrottleLog, WithoutReceiverNothingHappens) {
  DynamicThrottleLog log(nullptr);
  log.LogStart();
  log.LogSend(Burst(0, 100, 6000000));
  log.LogReceive(TimeInterval(1), Burst(0, 50, 1), Burst(0, 100, 0));
  log.LogSendPenalty(Debt(5000000, 0), 1);
  log.LogEnd();
  EXPECT_EQ(log.BytesSent(), 0u);
  EXPECT_EQ(log.BytesReceived(), 0u);
}

// Covers both sides of the one-second threshold, the sign of each part, and the wording of each
// kind of penalty. Captureless lambdas convert to the plain function pointer, which lets calls
// with different arguments share one table.
TEST(DynamicThrottleLog, PenaltyLinesTable) {
  struct Case {
    void (*call)(DynamicThrottleLog&, TimeDebt);
    TimeDebt debt;
    const char* line;  // "" when the penalty is only summed
  } cases[] = {
      {[](DynamicThrottleLog& l, TimeDebt d) { l.LogSendPenalty(d, 10); }, Debt(999999, 999999),
       ""},
      {[](DynamicThrottleLog& l, TimeDebt d) { l.LogSendPenalty(d, 10); }, Debt(1000000, 0),
       "\t\t\t\t\tpenalty 1000000 for 10 sent\n"},
      {[](DynamicThrottleLog& l, TimeDebt d) { l.LogSendPenalty(d, 10); }, Debt(0, -1000000),
       "\t\t\t\t\tpenalty 0 -1000000 for 10 sent\n"},
      {[](DynamicThrottleLog& l, TimeDebt d) { l.LogUnsentPenalty(d, 7); }, Debt(2000000, 500),
       "\t\t\t\t\tpenalty 2000000 +500 for 7 left unsent\n"},
      {[](DynamicThrottleLog& l, TimeDebt d) { l.LogInTransitPenalty(d, 0); }, Debt(2000000, -500),
       "\t\t\t\t\tpenalty 2000000 -500 for 0 still in transit\n"},
      {[](DynamicThrottleLog& l, TimeDebt d) { l.LogLatenessPenalty(d, 3, TimeInterval(-4)); },
       Debt(-1000000, 0), "\t\t\t\t\tpenalty -1000000 for 3 late by -4\n"},
      {[](DynamicThrottleLog& l, TimeDebt d) { l.LogStallingPenalty(d); }, Debt(2000000, 0),
       "\t\t\t\t\tpenalty 2000000 for stalling\n"},
  };
  for (const Case& c : cases) {
    Recorder r;
    // A new log for each case, so no sums carry over; the take after LogStart discards the start
    // marker.
    DynamicThrottleLog log(&r);
    log.LogStart();
    r.Take();
    c.call(log, c.debt);
    EXPECT_EQ(r.Take(), c.line);
  }
}

TEST(DynamicThrottleLog, SummaryEveryFiveSecondsWithTheIntervalSums) {
  Recorder r;
  DynamicThrottleLog log(&r);
  log.LogStart();
  EXPECT_EQ(r.Take(), "<start>\n---Transfer started---\n");
  log.LogBandwidthChange(Bandwidth(2000000, TimeInterval::Second()));
  log.LogCapacityChange(65536);
  log.LogLatencyChange(TimeInterval(1500));
  // The first burst sits at time 0, where the interval begins, so it adds bytes without causing a
  // summary.
  log.LogSend(Burst(0, 5000000, 0));
  log.LogStallingPenalty(Debt(0, 0));
  log.LogSendPenalty(Debt(3, 4), 1);
  // A negative decaying part with no positive one, which must come out as "0 +0 -7".
  log.LogUnsentPenalty(Debt(0, -7), 1);
  log.LogReceive(TimeInterval(10), Burst(0, 1000000, 10), Burst(0, 5000000, 0));
  log.LogLateness(Burst(0, 1, 0), Burst(0, 1, 0), TimeInterval(1), TimeInterval(1));
  // One microsecond short of the interval, so nothing may be written yet, but its 10 bytes are
  // counted.
  log.LogSend(Burst(5000000, 10, 4999999));
  EXPECT_EQ(r.Take(), "");
  // Exactly on the boundary. Output is 5000000 bytes in 5 seconds, half of the 2000000 Bps
  // estimate. Outstanding is 5000000 + 10 + 10 sent less 1000000 received, 4000020 bytes, which
  // take 2000010 microseconds at 2 bytes each.
  log.LogSend(Burst(5000000, 10, 5000000));
  EXPECT_EQ(r.Take(),
            "5000000"
            "\n\tOutput rate: 1000000 Bps (50%)"
            "\n\tBytes outstanding: 4000020 (2000010 microseconds)"
            "\n\tBandwidth estimate: 2000000 Bps"
            "\n\tLatency estimate:   1500 microseconds"
            "\n\tCapacity estimate:  65536 bytes"
            "\n\tPenalty for sending:     3 +4"
            "\n\t            not sending: 0 +0 -7"
            "\n\t            fullness:    0"
            "\n\t            stalling:    0"
            "\n\t            lateness:    0"
            "\n");
  // The next interval starts at that burst; the sums start again, the bytes carry over.
  log.LogSendPenalty(Debt(1, 0), 1);
  // Again one microsecond early, now measured from the burst at 5000000. Its size of 0 leaves the
  // outstanding count unchanged.
  log.LogSend(Burst(5000010, 0, 9999999));
  EXPECT_EQ(r.Take(), "");
  log.LogSend(Burst(5000010, 0, 10000000));
  const std::string second = r.Take();
  // The offset moved by 10 bytes in 5 seconds, hence 2 Bps, and its share of the estimate
  // truncates to 0%.
  EXPECT_NE(second.find("Output rate: 2 Bps (0%)"), std::string::npos) << second;
  EXPECT_NE(second.find("Bytes outstanding: 4000020 "), std::string::npos) << second;
  EXPECT_NE(second.find("sending:     1\n"), std::string::npos) << second;
  EXPECT_NE(second.find("not sending: 0\n"), std::string::npos) << second;
}

// Tries the values just below and exactly at one megabyte, and one with a remainder. The end
// marker must come before the receiver's ReceiveEnd.
TEST(DynamicThrottleLog, EndReportsWholeMegabytesAndStartResets) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {1048575, "\n---Transfer ended.  0 megabytes sent.---\n<end>"},
      {1048576, "\n---Transfer ended.  1 megabytes sent.---\n<end>"},
      {5u << 20 | 7, "\n---Transfer ended.  5 megabytes sent.---\n<end>"},
  };
  Recorder r;
  DynamicThrottleLog log(&r);
  for (const Case& c : cases) {
    log.LogStart();  // a second run of the same log begins again at zero
    r.Take();
    // Time 0 keeps a summary from appearing between the two markers.
    log.LogSend(Burst(0, c.bytes, 0));
    log.LogEnd();
    EXPECT_EQ(r.Take(), c.text);
  }
}

// The policy reports its transfer to the log over the receiver it was built with: start,
// the sends' penalties, end; without a receiver it writes nothing.
TEST(DynamicThrottleLog, ThePolicyTracesThroughItsReceiver) {
  Recorder r;
  DynamicThrottlePolicy traced(&r);
  DynamicThrottlePolicy silent;
  // Both policies go through the same calls; the silent one has no output to compare, so for it
  // the test shows only that the calls work without a receiver.
  for (DynamicThrottlePolicy* p : {&traced, &silent}) {
    p->SetMaximumBandwidth(Bandwidth(1024, TimeInterval::Second()));
    p->StartDebt();
    p->Start();
    // 4 KB at 1 KB/s: a four-second penalty for data sent, worth a line.
    p->DebtIncurred(TimeMark::Now(), 4096, 4096);
    p->ReceiveArrivalTime(0, 4096, TimeInterval::Millisecond() * 5);
    p->EndDebt();
  }
  const std::string text = r.Take();
  EXPECT_NE(text.find("---Transfer started---"), std::string::npos) << text;
  EXPECT_NE(text.find("for 4096 sent\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Transfer ended."), std::string::npos) << text;
  // The order check means something only because the expectations above require both markers to be
  // found.
  EXPECT_LT(text.find("---Transfer started---"), text.find("Transfer ended.")) << text;
}

}  // namespace

}  // namespace orv::server
