/*
 * Reads throttle settings from request headers and paces sending by debt: each burst adds time
 * owed, and that time decides when the next burst may go. StartThrottle must come before the first
 * RecordBurst, which credits the time passed, adds the debts of an optional policy and sets the
 * next time and size. The dynamic policy derives its debts from what was sent and from reports of
 * when data arrived, the kind ArrivalTimeMaker decodes from a byte stream. From these reports it
 * estimates bandwidth, round trip and capacity, and charges for lateness, stalling and too much
 * data in transit.
 */
#include "net/server/throttle.h"

#include "net/server/throttle_log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "foundation/base/numbers/numeral.h"
#include "net/server/server_sockets.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::server {

namespace {
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// Limits a time to 0 through 4,294,967,295 microseconds, about 71.6 minutes. The negated test also
// sends NaN to zero, and the upper test comes before the cast because converting a double that
// does not fit is undefined.
TimeInterval Truncate32(double microseconds) {
  if (!(microseconds > 0))
    return TimeInterval::Zero();
  if (microseconds >= 4294967295.0)
    return TimeInterval(4294967295LL);
  return TimeInterval(static_cast<std::int64_t>(microseconds));
}
}  // namespace

// An absent header gives 0, which is also the parser's default, so callers cannot tell absence
// from a 0 that was sent.
std::uint64_t IntegerThrottleHeader(const HTTPHeaders& headers, std::string_view name) {
  if (!headers.Has(name))
    return 0;
  const std::string v = headers.ValueOrEmpty(name);
  return ReadAsciiDecimalNumeral64WithDefault(ConstData(v.data(), v.data() + v.size()), 0);
}

std::string ThrottleGroupHeader(const HTTPHeaders& headers, const IPAddressUnified& client) {
  const std::string group = headers.ValueOrEmpty("x-orv-download-throttlegroup");
  // The word "ipaddress", in any case, puts each client address in a group of its own.
  return EqualsIgnoringCase(group, "ipaddress") ? AddressText(client) : group;
}

HTTPThrottleSettings LoadThrottleSettings(const HTTPHeaders& headers,
                                          const IPAddressUnified& client) {
  HTTPThrottleSettings s;
  s.bytesPerSecond = IntegerThrottleHeader(headers, "x-orv-download-bytespersecond");
  s.throttleGroup = ThrottleGroupHeader(headers, client);
  s.dynamic.enabled = IntegerThrottleHeader(headers, "x-orv-dynamic-enabled") != 0;
  s.dynamic.maximum = IntegerThrottleHeader(headers, "x-orv-dynamic-maxbytespersecond");
  s.dynamic.minimum = IntegerThrottleHeader(headers, "x-orv-dynamic-minbytespersecond");
  // Limited before narrowing: 300 becomes 100, where a bare cast to eight bits would give 44.
  s.dynamic.percentage = static_cast<std::uint8_t>(
      std::min<std::uint64_t>(IntegerThrottleHeader(headers, "x-orv-dynamic-percentage"), 100));
  return s;
}

// ---------------------------------------------------------------------------------------
Bandwidth::Bandwidth(std::uint64_t bytes, TimeInterval interval) {
  // A zero interval counts as one microsecond to avoid dividing by zero. The value is bytes per
  // microsecond, so 1,000,000 bytes in a second give 1.0.
  const std::int64_t us = interval.Microseconds() == 0 ? 1 : interval.Microseconds();
  value = static_cast<double>(bytes) / static_cast<double>(us);
}

TimeInterval operator/(std::uint64_t bytes, Bandwidth b) {
  // A zero, negative or NaN bandwidth gives the longest wait, even for 0 bytes. The limit below
  // lies just under the largest 64-bit signed value, so the cast fits.
  if (!(b.value > 0))
    return TimeInterval::Greatest();
  const double us = static_cast<double>(bytes) / b.value;
  if (us >= 9.2e18)
    return TimeInterval::Greatest();
  return TimeInterval(static_cast<std::int64_t>(us));
}

std::uint64_t operator*(Bandwidth b, TimeInterval t) {
  const double bytes = b.value * static_cast<double>(t.Microseconds());
  if (!(bytes > 0))
    return 0;
  // The limit lies just under 2^64, for the same reason.
  if (bytes >= 1.8e19)
    return kUnlimited;
  return static_cast<std::uint64_t>(bytes);
}

// ---------------------------------------------------------------------------------------
double TimeDebtDataThrottle::DecayConstant(TimeInterval halfLife) {
  // Negative, so that exp(constant * t) halves with every half-life; one second gives about
  // -6.93e-7 per microsecond. The half-life must not be zero.
  return -std::log(2.0) / static_cast<double>(halfLife.Microseconds());
}

// Caps the decaying debt so that DebtPayment's equation has a slope of at most 1 - 1/ratio. This
// makes its loop converge and keeps the wait within ratio times the fixed debt. Ratio 2 with a
// half-life of one second gives about 721,000 microseconds.
TimeInterval TimeDebtDataThrottle::MaximumDebt(double ratio, double decayConstant) {
  return Truncate32((1.0 - 1.0 / ratio) / -decayConstant);
}

TimeDebtDataThrottle::TimeDebtDataThrottle(double debtRatio, TimeInterval halfLife,
                                           Sizes burstSizes, Delays delays)
    : decayConstant_(DecayConstant(halfLife)),
      maximumDebt_(MaximumDebt(debtRatio, decayConstant_)),
      sizes_(burstSizes),
      delays_(delays) {}

void TimeDebtDataThrottle::AddDebt(const TimeDebt& d) {
  debt_ += d;
  // A negative fixed part is credit left over, and it pays off decaying debt. Fixed 100 and
  // decaying 500 with 300 credited become fixed 0 and decaying 300. This must come before the
  // limits, which would discard the credit.
  if (debt_.fixed < TimeInterval::Zero()) {
    debt_.decaying += debt_.fixed;
    debt_.fixed = TimeInterval::Zero();
  }
  if (debt_.fixed > delays_.maximum)
    debt_.fixed = delays_.maximum;
  if (debt_.decaying > maximumDebt_)
    debt_.decaying = maximumDebt_;
  if (debt_.decaying < TimeInterval::Zero())
    debt_.decaying = TimeInterval::Zero();
}

// Solves x = a + b - b * exp(decayConstant_ * x) by repeated substitution from x = a, as the
// decaying part shrinks during the wait itself. With a = 100,000, b = 500,000 and a half-life of
// one second, x goes to about 133,500, then 144,200, and settles near 149,090. It stops once a
// step gains less than 10 microseconds.
TimeInterval TimeDebtDataThrottle::DebtPayment() const {
  const double a = static_cast<double>(debt_.fixed.Microseconds());
  const double b = static_cast<double>(debt_.decaying.Microseconds());
  if (!decaying_)
    return Truncate32(a);
  double x = a;
  for (int i = 0; i < 10000; ++i) {
    const double next = a + b - b * std::exp(decayConstant_ * x);
    const double step = next - x;
    x = next;
    if (step < 10)
      break;
  }
  return Truncate32(std::min(x, a + b));
}

void TimeDebtDataThrottle::StartThrottle() {
  debt_ = TimeDebt{};
  burstSize_ = sizes_.minimum;
  lastTime_ = TimeMark::Now();
  largestSent_ = 0;
  shortBursts_ = fastBursts_ = 0;
  // The first burst may go at once, at the minimum size.
  nextTime_ = lastTime_;
  nextSize_ = burstSize_;
  if (policy_)
    policy_->StartDebt();
}

void TimeDebtDataThrottle::RecordBurst(TimeMark t, std::uint64_t sent, std::uint64_t offered) {
  // Last time minus now is negative, a credit for the time passed. It is booked before the
  // policy's debt so that time already waited pays for earlier bursts and not for this one.
  AddDebt(TimeDebt{lastTime_ - t, TimeInterval::Zero()});
  lastTime_ = t;
  if (policy_)
    AddDebt(policy_->DebtIncurred(t, sent, offered));
  const TimeInterval pay = DebtPayment();
  if (sent > largestSent_) {
    largestSent_ = sent;
    shortBursts_ = 0;
  }
  // Twenty short bursts at the largest size yet seen, not necessarily in a row, show that more is
  // not being taken. The burst size is halved if the minimum allows, and becomes the new maximum.
  if (sent < nextSize_ && sent == largestSent_ && ++shortBursts_ >= 20) {
    DecreaseBurstSize();
    sizes_.maximum = burstSize_;
    shortBursts_ = 0;
  }
  // Twenty full bursts whose payment is under the minimum delay mean the bursts are too small to
  // time, so they are doubled.
  if (pay < delays_.minimum && sent == burstSize_ && ++fastBursts_ >= 20) {
    IncreaseBurstSize();
    fastBursts_ = 0;
  }
  // The rest of a short burst follows as its own send, after the minimum delay or longer.
  if (sent < nextSize_) {
    nextSize_ -= sent;
    nextTime_ = TimeMark(t.Microseconds() + std::max(pay, delays_.minimum).Microseconds());
  } else {
    nextSize_ = burstSize_;
    TimeInterval wait = pay;
    // The minimum bandwidth shortens the wait. For 10,000 bytes, a minimum of 0.1 and a payment of
    // 500,000, the product 50,000 exceeds what was sent, so the wait is 100,000 microseconds.
    if (minimumBandwidth_.value > 0 && sent < minimumBandwidth_ * pay)
      wait = sent / minimumBandwidth_;
    nextTime_ = TimeMark(t.Microseconds() + wait.Microseconds());
  }
}

void TimeDebtDataThrottle::StopThrottle() {
  if (policy_)
    policy_->EndDebt();
}

void TimeDebtDataThrottle::IncreaseBurstSize() {
  // Doubles only when the result fits: 4,096 under a maximum of 10,000 goes to 8,192 and stays
  // there.
  if (2 * burstSize_ <= sizes_.maximum)
    burstSize_ *= 2;
}

void TimeDebtDataThrottle::DecreaseBurstSize() {
  if (burstSize_ / 2 >= sizes_.minimum)
    burstSize_ /= 2;
}

// ---------------------------------------------------------------------------------------
void ArrivalTimeMaker::Start() {
  formatRead_ = ignoring_ = false;
  filled_ = 0;
  offset_ = 0;
  lastTime_ = 0;
  wraps_ = 0;
  receiver_.Start();
}

void ArrivalTimeMaker::Receive(const unsigned char* data, std::size_t size) {
  for (std::size_t i = 0; i < size && !ignoring_; ++i) {
    if (!formatRead_) {
      formatRead_ = true;
      // The first byte names the format. Any value but 0 makes the rest of the stream ignored
      // until the next Start.
      ignoring_ = data[i] != 0;
      continue;
    }
    // Records are eight bytes, a count and a time, both with the high byte first. The partial
    // record is kept between calls, so input may be split anywhere.
    record_[filled_++] = data[i];
    if (filled_ < 8)
      continue;
    filled_ = 0;
    const std::uint32_t count = (std::uint32_t(record_[0]) << 24) |
                                (std::uint32_t(record_[1]) << 16) |
                                (std::uint32_t(record_[2]) << 8) | record_[3];
    const std::uint32_t time = (std::uint32_t(record_[4]) << 24) |
                               (std::uint32_t(record_[5]) << 16) |
                               (std::uint32_t(record_[6]) << 8) | record_[7];
    // A time below the previous one means the 32-bit clock wrapped: 4,294,967,290 followed by 5 is
    // read as 4,294,967,301. Reports must therefore come in time order.
    if (time < lastTime_)
      ++wraps_;
    lastTime_ = time;
    const std::uint64_t arrival = (wraps_ << 32) + time;
    receiver_.ReceiveArrivalTime(offset_, count,
                                 TimeInterval(static_cast<std::int64_t>(arrival & INT64_MAX)));
    // Records carry no offset; each is taken to follow directly on the one before.
    offset_ += count;
  }
}

void DataBurstQueue::Push(const DataBurst& burst) {
  if (capacity_ == 0)
    return;
  if (bursts_.size() == capacity_)
    bursts_.pop_front();
  bursts_.push_back(burst);
}

std::optional<DataBurst> DataBurstQueue::FindBurstContaining(std::uint64_t offset,
                                                             std::uint64_t size) {
  // Tested before anything is dropped, so an offset past the newest burst does not empty the
  // queue.
  if (bursts_.empty() || offset >= bursts_.back().offset + bursts_.back().size)
    return std::nullopt;
  // Bursts that end at or before the offset are dropped for good, so queries must not go back.
  // With bursts 0-1000 and 1000-2000, offset 1000 and size 500 drop the first and find the second;
  // offset 1500 and size 600 run past its end and find nothing.
  while (!bursts_.empty() && bursts_.front().offset + bursts_.front().size <= offset)
    bursts_.pop_front();
  if (bursts_.empty())
    return std::nullopt;
  const DataBurst& b = bursts_.front();
  if (b.offset <= offset && offset + size <= b.offset + b.size)
    return b;
  return std::nullopt;
}

bool TransitHistory::Better(const TransitTime& a, const std::optional<TransitTime>& b) {
  if (!b)
    return true;
  // The best time ages by a thousandth of the time between the two samples, so a changed route can
  // replace it. A best of 50,000 microseconds from ten seconds earlier gives way to a sample of
  // 58,000, since 60,000 is allowed.
  const std::int64_t between = std::llabs((a.receive - b->receive).Microseconds());
  return a.Duration().Microseconds() <= b->Duration().Microseconds() + between / 1000;
}

TimeInterval TransitHistory::Lateness(const TransitTime& t,
                                      const std::optional<TransitTime>& best) {
  if (!best)
    return TimeInterval::Zero();
  const TimeInterval late = t.Duration() - best->Duration();
  return late < TimeInterval::Zero() ? TimeInterval::Zero() : late;
}

TimeInterval TransitHistory::RecordOutboundTransit(std::uint64_t bytes, const TransitTime& t) {
  // Rounds up to whole granules, so with a granule of 1,000 a transit of 1,500 bytes is compared
  // with others of 1,001 to 2,000.
  const std::uint64_t key = granule_ == 0 ? bytes : (bytes + granule_ - 1) / granule_;
  std::optional<TransitTime> best;
  if (auto it = bySize_.find(key); it != bySize_.end())
    best = it->second;
  // Judged before the tables change, or a new best would be compared with itself.
  const TimeInterval late = Lateness(t, best);
  if (Better(t, best))
    bySize_[key] = t;
  if (Better(t, outbound_)) {
    outbound_ = t;
    outboundBytes_ = bytes;
  }
  return late;
}

TimeInterval TransitHistory::RecordInboundTransit(const TransitTime& t) {
  const TimeInterval late = Lateness(t, inbound_);
  if (Better(t, inbound_))
    inbound_ = t;
  return late;
}

TimeInterval TransitHistory::RoundTripLatencyBound() const {
  if (!inbound_ || !outbound_)
    return TimeInterval::Hour();
  // The two ends' clocks need not agree, as the difference cancels in the sum. With a client clock
  // 5,000 ms ahead, 20 ms out and 30 ms back are seen as 5,020 and -4,970, which add up to 50.
  const TimeInterval sum = inbound_->Duration() + outbound_->Duration();
  return sum < TimeInterval(1) ? TimeInterval(1) : sum;
}

void TransitHistory::Clear() {
  inbound_.reset();
  outbound_.reset();
  outboundBytes_ = 0;
  bySize_.clear();
}

// ---------------------------------------------------------------------------------------
DynamicThrottlePolicy::DynamicThrottlePolicy(DataReceiver* log)
    : log_(std::make_unique<DynamicThrottleLog>(log)),
      start_(TimeMark::Now()),
      maximum_(kUnlimited, TimeInterval::Second()) {}

DynamicThrottlePolicy::~DynamicThrottlePolicy() = default;

void DynamicThrottlePolicy::EndDebt() {
  log_->LogEnd();
}

void DynamicThrottlePolicy::SetMaximumBandwidth(Bandwidth b) {
  // The floor keeps the target above zero, where every debt for sent data would become the longest
  // wait.
  const double lowest = LeastPlausibleBandwidth().value / 10;
  maximum_ = Bandwidth(std::max(b.value, lowest));
}

void DynamicThrottlePolicy::SetTargetLoad(double x) {
  targetLoad_ = std::min(x, 1.0);
  // Keeps the load within 0.001 to 1, NaN included, because DebtForLateData divides by it.
  if (!(targetLoad_ > 0.001))
    targetLoad_ = 0.001;
}

Bandwidth DynamicThrottlePolicy::TargetBandwidth() const {
  // Until data is acknowledged the estimate is still the lowest plausible one and would slow the
  // start, so the maximum applies alone.
  if (acknowledged_ == 0)
    return maximum_;
  return Bandwidth(std::min(estimated_.value * targetLoad_, maximum_.value));
}

std::uint64_t DynamicThrottlePolicy::TargetFullness() const {
  // The largest report is added because acknowledgements arrive in steps of that size. Capacity
  // 100,000, report 10,000 and load 0.5 give 55,000.
  const double f = static_cast<double>(capacity_ + largestReport_) * targetLoad_;
  return f >= 1.8e19 ? kUnlimited : static_cast<std::uint64_t>(f);
}

// Resets the sending side and the estimates, while Start resets what comes from reports; a new
// transfer needs both. The estimate begins low and can only rise, and the capacity begins at its
// largest.
void DynamicThrottlePolicy::StartDebt() {
  bursts_.Clear();
  transits_.Clear();
  start_ = TimeMark::Now();
  lastSend_ = TimeInterval::Zero();
  estimated_ = LeastPlausibleBandwidth();
  capacity_ = kLargestPlausibleCapacity;
  accumulatedLateness_ = TimeDebt{};
  largestBurst_ = 0;
  bytesSent_ = 0;
  log_->LogStart();
  log_->LogBandwidthChange(estimated_);
  log_->LogCapacityChange(capacity_);
}

void DynamicThrottlePolicy::Start() {
  largestReport_ = 0;
  acknowledged_ = 0;
  lateBurst_ = 0;
  pendingLateness_ = TimeDebt{};
  lastReport_ = TimeInterval::Zero();
}

TimeDebt DynamicThrottlePolicy::DebtIncurred(TimeMark t, std::uint64_t sent,
                                             std::uint64_t offered) {
  // The sent count must not exceed the offered count, since their unsigned difference is used
  // below.
  const TimeInterval rel = t - start_;
  const DataBurst burst{bytesSent_, sent, rel};
  bursts_.Push(burst);
  log_->LogSend(burst);
  bytesSent_ += sent;
  largestBurst_ = std::max(largestBurst_, sent);
  TimeDebt debt = accumulatedLateness_;
  // Cleared once taken, so that lateness is charged a single time.
  accumulatedLateness_ = TimeDebt{};
  const TimeInterval bound = transits_.RoundTripLatencyBound();
  // Here lastSend_ is still the time of the previous burst, which is why it is updated afterwards.
  // With a bound of 50 ms and a last report at 100 ms, a previous send at 310 ms counts as
  // stalling.
  if (lastReport_ + bound * 4 < lastSend_) {
    const TimeDebt stalling = DebtForStalling();
    log_->LogStallingPenalty(stalling);
    debt += stalling;
  }
  lastSend_ = rel;
  const TimeDebt forSent = DebtForSentData(sent);
  log_->LogSendPenalty(forSent, sent);
  debt += forSent;
  const TimeDebt forUnsent = DebtForUnsentData(sent, offered - sent);
  log_->LogUnsentPenalty(forUnsent, offered - sent);
  debt += forUnsent;
  const std::uint64_t earlier = bytesSent_ - sent;
  const std::uint64_t inTransit = earlier > acknowledged_ ? earlier - acknowledged_ : 0;
  const TimeDebt forTransit = DebtForDataInTransit(inTransit);
  log_->LogInTransitPenalty(forTransit, inTransit);
  debt += forTransit;
  return debt;
}

TimeDebt DynamicThrottlePolicy::DebtForSentData(std::uint64_t sent) const {
  return TimeDebt{sent / TargetBandwidth(), TimeInterval::Zero()};
}

TimeDebt DynamicThrottlePolicy::DebtForUnsentData(std::uint64_t sent, std::uint64_t unsent) const {
  // The largest burst already includes this one, so L - sent below cannot go under zero. At one
  // byte per microsecond with L = 10,000, 4,000 sent and 2,000 unsent owe 10,000 fixed and 2,000
  // decaying.
  if (unsent == 0 || sent == largestBurst_)
    return TimeDebt{};
  const Bandwidth b = TargetBandwidth();
  const std::uint64_t L = largestBurst_;
  TimeDebt d{L / b, std::min(L - sent, unsent) / b};
  // Adds a hundred times the largest burst's time when at least half was refused although the
  // whole offer was no larger than a burst that once went through.
  if (unsent >= sent && sent + unsent <= L)
    d.decaying += (L / b) * 100;
  return d;
}

TimeDebt DynamicThrottlePolicy::DebtForDataInTransit(std::uint64_t bytes) const {
  if (acknowledged_ == 0)
    return TimeDebt{};
  const std::uint64_t full = TargetFullness();
  // Charges the time the excess needs at the estimated bandwidth, half in each kind. 75,000 bytes
  // against a fullness of 55,000 at 2 bytes per microsecond give 5,000 and 5,000.
  const TimeInterval d = bytes > full ? (bytes - full) / estimated_ : TimeInterval::Zero();
  const TimeInterval half(d.Microseconds() / 2);
  return TimeDebt{half, half};
}

TimeDebt DynamicThrottlePolicy::DebtForStalling() const {
  if (acknowledged_ == 0)
    return TimeDebt{};
  const std::uint64_t unacknowledged = bytesSent_ > acknowledged_ ? bytesSent_ - acknowledged_ : 0;
  const std::uint64_t full = TargetFullness();
  if (unacknowledged <= full)
    return TimeDebt{};
  return TimeDebt{TimeInterval(((unacknowledged - full) / estimated_).Microseconds() / 2),
                  TimeInterval::Zero()};
}

TimeDebt DynamicThrottlePolicy::DebtForLateData(std::uint64_t bytes, TimeInterval lateness) const {
  TimeInterval t = bytes / estimated_;
  if (t < TimeInterval(1))
    t = TimeInterval(1);
  // Integer division leaves n at 0 or below until the lateness reaches the data's own sending
  // time. With t = 1,000, lateness 2,500 and load 0.5, n is 4, f is 8 and the debt is 64,000
  // microseconds.
  std::int64_t n = (2 * lateness.Microseconds()) / t.Microseconds() - 1;
  n = std::min<std::int64_t>(n, 10);
  if (n <= 0)
    return TimeDebt{};
  const double f = static_cast<double>(n) / targetLoad_;
  const double us = f * f * static_cast<double>(t.Microseconds());
  return TimeDebt{TimeInterval::Zero(), us >= 9.2e18 ? TimeInterval::Greatest()
                                                     : TimeInterval(static_cast<std::int64_t>(us))};
}

void DynamicThrottlePolicy::ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size,
                                               TimeInterval arrival) {
  const TimeInterval elapsed = TimeMark::Now() - start_;
  // Set before the size test, so an empty report still shows that the client is alive and holds
  // off the stalling penalty.
  lastReport_ = elapsed;
  acknowledged_ = offset + size;
  if (size == 0)
    return;
  largestReport_ = std::max(largestReport_, size);
  const std::optional<DataBurst> burst = bursts_.FindBurstContaining(offset, size);
  const DataBurst reported{offset, size, arrival};
  log_->LogReceive(elapsed, reported, burst ? *burst : DataBurst{});
  if (!burst)
    return;
  // Counts from the start of the burst, because all of it left at one time: a report of 200 bytes
  // at 1,400 in a burst from 1,000 spans 600.
  const std::uint64_t span = offset + size - burst->offset;
  const TimeInterval outLate =
      transits_.RecordOutboundTransit(span, TransitTime{burst->time, arrival});
  const TimeInterval inLate = transits_.RecordInboundTransit(TransitTime{arrival, elapsed});
  // Taking out both delays leaves the time of an undisturbed trip. A negative remainder gives a
  // negative bandwidth, which the test below passes over.
  const Bandwidth measured(span, elapsed - burst->time - outLate - inLate);
  if (measured.value > estimated_.value) {
    estimated_ = measured;
    log_->LogBandwidthChange(estimated_);
  }
  const TimeInterval rtt = transits_.RoundTripLatencyBound();
  log_->LogLatencyChange(rtt);
  const std::uint64_t best = transits_.BestOutboundBytes();
  // What the path holds beyond the best transit's own bytes, at least 552. With best 1,000,
  // estimate 2 and round trip 5,000 the result is 9,000.
  const std::uint64_t capacity = std::max(best + 552, estimated_ * rtt) - best;
  if (capacity != capacity_) {
    capacity_ = capacity;
    log_->LogCapacityChange(capacity_);
  }
  // Each report on a burst replaces the pending debt, and it is handed on when a report on another
  // burst arrives. A burst is thus charged once, by its last report, however many reports cover
  // it.
  if (burst->offset != lateBurst_) {
    accumulatedLateness_ += pendingLateness_;
    lateBurst_ = burst->offset;
  }
  log_->LogLateness(*burst, reported, elapsed, outLate);
  pendingLateness_ = DebtForLateData(span, outLate);
  if (pendingLateness_.fixed != TimeInterval::Zero() ||
      pendingLateness_.decaying != TimeInterval::Zero())
    log_->LogLatenessPenalty(pendingLateness_, span, outLate);
}

}  // namespace orv::server
