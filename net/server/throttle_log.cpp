/*
 * Keeps running totals for one transfer and turns them into trace text. LogStart resets
 * everything, then sends, arrivals, estimates and penalties update the totals as they come in, and
 * LogEnd closes the trace. Estimates and arrivals write nothing themselves; they show up when a
 * later send finds the interval over and prints a summary. Penalties are always summed for that
 * summary, and large ones also get a line at once. Numbers are formatted into local fixed-capacity
 * strings that a rope only refers to, so they must stay alive until Receive returns.
 */
#include "net/server/throttle_log.h"

#include "foundation/base/bytes/data_rope.h"
#include "foundation/base/numbers/numeral.h"

namespace orv::server {

using namespace orv::base;

namespace {

constexpr std::int64_t kSummaryEvery = 5000000;  // microseconds of transfer time

USAsciiStringOfCapacity<21> TimeToString(TimeInterval t) {
  return MakeAsciiSignedDecimalNumeral64(t.Microseconds(), 1);
}
// Twenty characters hold the largest 64-bit value, 18446744073709551615.
USAsciiStringOfCapacity<20> SizeToString(unsigned long long n) {
  return MakeAsciiDecimalNumeral64(n, 1);
}
// Multiplying by one second gives whole bytes per second, truncated, so a rate below 1 Bps prints
// as 0.
USAsciiStringOfCapacity<20> BandwidthToString(Bandwidth b) {
  return SizeToString(b * TimeInterval::Second());
}

// The fixed part always appears, the decaying part only when nonzero: 2000000 and 500 give
// "2000000 +500", 2000000 and -500 give "2000000 -500". A negative numeral brings its own minus
// sign, so only a positive one needs the plus added. The longest result is 20 + 2 + 19 = 41
// characters, within the capacity.
ConstDataOfCapacity<42> TimeDebtToString(const TimeDebt& d) {
  const auto first = TimeToString(d.fixed);
  const auto second = TimeToString(d.decaying);
  if (d.decaying.Microseconds() == 0)
    return ConstDataOfCapacity<42>(ConstData(first));
  const ConstData pieces[] = {
      first, d.decaying.Microseconds() > 0 ? ConstData(" +") : ConstData(" "), second};
  return ConstDataOfCapacity<42>(ConstDataRopeReference(pieces, pieces + 3));
}

// Uses one, three or five of the pieces. A nonzero negative sum forces the positive one to be
// shown too, even when it is zero, so 0, 0 and -7 print as "0 +0 -7" and the columns keep their
// meaning.
ConstDataOfCapacity<66> AccumulatedTimeDebtToString(const AccumulatedTimeDebt& d) {
  const auto fixed = TimeToString(d.fixed);
  const auto positive = TimeToString(d.positive);
  const auto negative = TimeToString(d.negative);
  const ConstData pieces[] = {fixed, ConstData(" +"), positive, ConstData(" "), negative};
  std::size_t count = 1;
  if (d.negative.Microseconds() != 0)
    count = 5;
  else if (d.positive.Microseconds() != 0)
    count = 3;
  return ConstDataOfCapacity<66>(ConstDataRopeReference(pieces, pieces + count));
}

// Each part is tested on its own and in both directions: 999999 fixed with 999999 decaying is not
// significant, while a decaying part of -1000000 alone is.
bool IsSignificantPenalty(const TimeDebt& d) {
  auto big = [](TimeInterval t) {
    return t.Microseconds() >= 1000000 || t.Microseconds() <= -1000000;
  };
  return big(d.fixed) || big(d.decaying);
}

void Send(DataReceiver& r, std::initializer_list<ConstData> pieces) {
  r.Receive(ConstDataRopeReference(pieces.begin(), pieces.end()));
}

}  // namespace

// Splitting the decaying part by sign keeps credits from cancelling charges: +4 and then -7 stay
// visible as 4 and -7 instead of -3.
AccumulatedTimeDebt& AccumulatedTimeDebt::operator+=(const TimeDebt& d) {
  fixed += d.fixed;
  (d.decaying.Microseconds() < 0 ? negative : positive) += d.decaying;
  return *this;
}

void DynamicThrottleLog::LogStart() {
  if (!receiver_)
    return;
  receiver_->Start();
  Send(*receiver_, {ConstData("\n---Transfer started---\n")});
  // Assigning a fresh log clears the byte counts, estimates, sums and interval start together, so
  // one object can trace several transfers in turn; only the receiver is carried over.
  DataReceiver* const receiver = receiver_;
  *this = DynamicThrottleLog(receiver);
  // A tiny nonzero rate stands in until the first estimate, because LogSummary divides by this
  // value.
  bandwidth_ = Bandwidth(1, TimeInterval::Second());
}

void DynamicThrottleLog::LogSend(const DataBurst& sent) {
  if (!receiver_)
    return;
  // Counted before the interval check, so the burst that triggers a summary is already among its
  // outstanding bytes, though not in its output rate, which stops at the burst's offset.
  bytesSent_ += sent.size;
  // No timer runs: a summary appears only when a burst is sent, so after a long pause a single one
  // covers the whole gap. The comparison includes equality, so a burst exactly 5000000
  // microseconds after the start triggers it.
  if (sent.time >= summaryStart_ + TimeInterval(kSummaryEvery)) {
    LogSummary(sent.time, sent.offset);
    ClearSummary(sent.time, sent.offset);
  }
}

void DynamicThrottleLog::LogReceive(TimeInterval, const DataBurst& arrival, const DataBurst&) {
  if (!receiver_)
    return;
  bytesReceived_ += arrival.size;
}

// Only stores the value; the next summary prints whichever estimate was set last.
void DynamicThrottleLog::LogBandwidthChange(Bandwidth estimate) {
  if (receiver_ && estimate.value != bandwidth_.value)
    bandwidth_ = estimate;
}
void DynamicThrottleLog::LogCapacityChange(std::uint64_t estimate) {
  if (receiver_ && estimate != capacity_)
    capacity_ = estimate;
}
void DynamicThrottleLog::LogLatencyChange(TimeInterval estimate) {
  if (receiver_ && estimate != latency_)
    latency_ = estimate;
}

void DynamicThrottleLog::Penalty(AccumulatedTimeDebt& sum, const TimeDebt& debt, ConstData middle,
                                 std::uint64_t bytes, ConstData tail, const ConstData* late) {
  if (!receiver_)
    return;
  // Summed before the significance test, so penalties too small for a line of their own still
  // count in the summary.
  sum += debt;
  if (!IsSignificantPenalty(debt))
    return;
  const auto debtText = TimeDebtToString(debt);
  const auto size = SizeToString(bytes);
  // The rope always has seven pieces; without a lateness the sixth is simply empty.
  const ConstData pieces[] = {ConstData("\t\t\t\t\tpenalty "), debtText,       middle, size, tail,
                              late ? *late : ConstData(),      ConstData("\n")};
  receiver_->Receive(ConstDataRopeReference(pieces, pieces + 7));
}

void DynamicThrottleLog::LogSendPenalty(const TimeDebt& debt, std::uint64_t bytes) {
  Penalty(sending_, debt, ConstData(" for "), bytes, ConstData(" sent"), nullptr);
}
void DynamicThrottleLog::LogUnsentPenalty(const TimeDebt& debt, std::uint64_t bytes) {
  Penalty(notSending_, debt, ConstData(" for "), bytes, ConstData(" left unsent"), nullptr);
}
void DynamicThrottleLog::LogInTransitPenalty(const TimeDebt& debt, std::uint64_t bytes) {
  Penalty(fullness_, debt, ConstData(" for "), bytes, ConstData(" still in transit"), nullptr);
}
void DynamicThrottleLog::LogLatenessPenalty(const TimeDebt& debt, std::uint64_t bytes,
                                            TimeInterval late) {
  // A named local, because lateData refers to its characters and Penalty reads them through the
  // pointer.
  const auto lateText = TimeToString(late);
  const ConstData lateData = lateText;
  Penalty(lateness_, debt, ConstData(" for "), bytes, ConstData(" late by "), &lateData);
}
// Repeats the steps of Penalty because a stalling line has no byte count to print.
void DynamicThrottleLog::LogStallingPenalty(const TimeDebt& debt) {
  if (!receiver_)
    return;
  stalling_ += debt;
  if (!IsSignificantPenalty(debt))
    return;
  const auto debtText = TimeDebtToString(debt);
  Send(*receiver_, {ConstData("\t\t\t\t\tpenalty "), debtText, ConstData(" for stalling\n")});
}

void DynamicThrottleLog::LogEnd() {
  if (!receiver_)
    return;
  // The shift divides by 1048576 and drops the remainder, so 1048575 bytes are reported as 0
  // megabytes.
  const auto megabytes = SizeToString(bytesSent_ >> 20);
  Send(*receiver_,
       {ConstData("\n---Transfer ended.  "), megabytes, ConstData(" megabytes sent.---\n")});
  receiver_->ReceiveEnd();
}

// Called only from LogSend, which has checked the receiver and that at least five seconds have
// passed, so the interval is never zero. It changes nothing; ClearSummary must follow to begin the
// next interval.
void DynamicThrottleLog::LogSummary(TimeInterval now, std::uint64_t offset) const {
  const Bandwidth output(offset - summaryOffset_, now - summaryStart_);
  const double ratio = output.value / bandwidth_.value * 100.0;
  // Converting a double outside the 64-bit range is undefined, so negative, infinite, NaN and
  // oversized ratios all become 0. For example, 1 byte per microsecond against an estimate of 2
  // gives 50.
  const std::uint64_t percentage =
      ratio > 0 && ratio < 1.8e19 ? static_cast<std::uint64_t>(ratio) : 0;
  // Unsigned subtraction: it relies on the bytes received not exceeding the bytes sent.
  const std::uint64_t outstanding = bytesSent_ - bytesReceived_;
  const auto nowText = TimeToString(now);
  const auto outputText = BandwidthToString(output);
  const auto percentText = SizeToString(percentage);
  const auto outstandingText = SizeToString(outstanding);
  const auto outstandingTime = TimeToString(outstanding / bandwidth_);
  const auto bandwidthText = BandwidthToString(bandwidth_);
  const auto latencyText = TimeToString(latency_);
  const auto capacityText = SizeToString(capacity_);
  const auto sending = AccumulatedTimeDebtToString(sending_);
  const auto notSending = AccumulatedTimeDebtToString(notSending_);
  const auto fullness = AccumulatedTimeDebtToString(fullness_);
  const auto stalling = AccumulatedTimeDebtToString(stalling_);
  const auto lateness = AccumulatedTimeDebtToString(lateness_);
  Send(*receiver_, {nowText,
                    ConstData("\n\tOutput rate: "),
                    outputText,
                    ConstData(" Bps ("),
                    percentText,
                    ConstData("%)"),
                    ConstData("\n\tBytes outstanding: "),
                    outstandingText,
                    ConstData(" ("),
                    outstandingTime,
                    ConstData(" microseconds)"),
                    ConstData("\n\tBandwidth estimate: "),
                    bandwidthText,
                    ConstData(" Bps"),
                    ConstData("\n\tLatency estimate:   "),
                    latencyText,
                    ConstData(" microseconds"),
                    ConstData("\n\tCapacity estimate:  "),
                    capacityText,
                    ConstData(" bytes"),
                    ConstData("\n\tPenalty for sending:     "),
                    sending,
                    ConstData("\n\t            not sending: "),
                    notSending,
                    ConstData("\n\t            fullness:    "),
                    fullness,
                    ConstData("\n\t            stalling:    "),
                    stalling,
                    ConstData("\n\t            lateness:    "),
                    lateness,
                    ConstData("\n")});
}

// Resets only what belongs to the interval. The byte totals and the estimates carry on, since
// outstanding bytes are counted over the whole transfer.
void DynamicThrottleLog::ClearSummary(TimeInterval time, std::uint64_t offset) {
  summaryStart_ = time;
  summaryOffset_ = offset;
  sending_ = notSending_ = fullness_ = lateness_ = stalling_ = AccumulatedTimeDebt{};
}

}  // namespace orv::server
