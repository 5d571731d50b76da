#include "net/server/throttle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "net/server/server_sockets.h"

namespace {
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

bool ReadDecimal(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s.size() > 20) return false;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (kUnlimited - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

TimeInterval Truncate32(double microseconds) {
  if (!(microseconds > 0)) return TimeInterval::Zero();
  if (microseconds >= 4294967295.0) return TimeInterval(4294967295LL);
  return TimeInterval(static_cast<std::int64_t>(microseconds));
}
}  // namespace

std::uint64_t IntegerThrottleHeader(const HTTPHeaders& headers, std::string_view name) {
  std::uint64_t n = 0;
  return headers.Has(name) && ReadDecimal(headers.ValueOrEmpty(name), n) ? n : 0;
}

std::string ThrottleGroupHeader(const HTTPHeaders& headers, const IPAddressUnified& client) {
  const std::string group = headers.ValueOrEmpty("x-orv-download-throttlegroup");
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
  s.dynamic.percentage = static_cast<std::uint8_t>(
      std::min<std::uint64_t>(IntegerThrottleHeader(headers, "x-orv-dynamic-percentage"), 100));
  return s;
}

// ---------------------------------------------------------------------------------------
Bandwidth::Bandwidth(std::uint64_t bytes, TimeInterval interval) {
  const std::int64_t us = interval.Microseconds() == 0 ? 1 : interval.Microseconds();
  value = static_cast<double>(bytes) / static_cast<double>(us);
}

TimeInterval operator/(std::uint64_t bytes, Bandwidth b) {
  if (!(b.value > 0)) return TimeInterval::Greatest();
  const double us = static_cast<double>(bytes) / b.value;
  if (us >= 9.2e18) return TimeInterval::Greatest();
  return TimeInterval(static_cast<std::int64_t>(us));
}

std::uint64_t operator*(Bandwidth b, TimeInterval t) {
  const double bytes = b.value * static_cast<double>(t.Microseconds());
  if (!(bytes > 0)) return 0;
  if (bytes >= 1.8e19) return kUnlimited;
  return static_cast<std::uint64_t>(bytes);
}

// ---------------------------------------------------------------------------------------
double TimeDebtDataThrottle::DecayConstant(TimeInterval halfLife) {
  return -std::log(2.0) / static_cast<double>(halfLife.Microseconds());
}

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
  if (debt_.fixed < TimeInterval::Zero()) {
    debt_.decaying += debt_.fixed;
    debt_.fixed = TimeInterval::Zero();
  }
  if (debt_.fixed > delays_.maximum) debt_.fixed = delays_.maximum;
  if (debt_.decaying > maximumDebt_) debt_.decaying = maximumDebt_;
  if (debt_.decaying < TimeInterval::Zero()) debt_.decaying = TimeInterval::Zero();
}

TimeInterval TimeDebtDataThrottle::DebtPayment() const {
  const double a = static_cast<double>(debt_.fixed.Microseconds());
  const double b = static_cast<double>(debt_.decaying.Microseconds());
  if (!decaying_) return Truncate32(a);
  double x = a;
  for (int i = 0; i < 10000; ++i) {
    const double next = a + b - b * std::exp(decayConstant_ * x);
    const double step = next - x;
    x = next;
    if (step < 10) break;
  }
  return Truncate32(std::min(x, a + b));
}

void TimeDebtDataThrottle::StartThrottle() {
  debt_ = TimeDebt{};
  burstSize_ = sizes_.minimum;
  lastTime_ = TimeMark::Now();
  largestSent_ = 0;
  shortBursts_ = fastBursts_ = 0;
  nextTime_ = lastTime_;
  nextSize_ = burstSize_;
  if (policy_) policy_->StartDebt();
}

void TimeDebtDataThrottle::RecordBurst(TimeMark t, std::uint64_t sent, std::uint64_t offered) {
  AddDebt(TimeDebt{lastTime_ - t, TimeInterval::Zero()});
  lastTime_ = t;
  if (policy_) AddDebt(policy_->DebtIncurred(t, sent, offered));
  const TimeInterval pay = DebtPayment();
  if (sent > largestSent_) {
    largestSent_ = sent;
    shortBursts_ = 0;
  }
  if (sent < nextSize_ && sent == largestSent_ && ++shortBursts_ >= 20) {
    DecreaseBurstSize();
    sizes_.maximum = burstSize_;
    shortBursts_ = 0;
  }
  if (pay < delays_.minimum && sent == burstSize_ && ++fastBursts_ >= 20) {
    IncreaseBurstSize();
    fastBursts_ = 0;
  }
  if (sent < nextSize_) {
    nextSize_ -= sent;
    nextTime_ = TimeMark(t.Microseconds() + std::max(pay, delays_.minimum).Microseconds());
  } else {
    nextSize_ = burstSize_;
    TimeInterval wait = pay;
    if (minimumBandwidth_.value > 0 && sent < minimumBandwidth_ * pay) wait = sent / minimumBandwidth_;
    nextTime_ = TimeMark(t.Microseconds() + wait.Microseconds());
  }
}

void TimeDebtDataThrottle::StopThrottle() {
  if (policy_) policy_->EndDebt();
}

void TimeDebtDataThrottle::IncreaseBurstSize() {
  if (2 * burstSize_ <= sizes_.maximum) burstSize_ *= 2;
}

void TimeDebtDataThrottle::DecreaseBurstSize() {
  if (burstSize_ / 2 >= sizes_.minimum) burstSize_ /= 2;
}

// ---------------------------------------------------------------------------------------
DynamicThrottlePolicy::DynamicThrottlePolicy()
    : start_(TimeMark::Now()), maximum_(kUnlimited, TimeInterval::Second()) {}

void DynamicThrottlePolicy::SetMaximumBandwidth(Bandwidth b) {
  const double lowest = LeastPlausibleBandwidth().value / 10;
  maximum_ = Bandwidth(std::max(b.value, lowest));
}

void DynamicThrottlePolicy::SetTargetLoad(double x) {
  targetLoad_ = std::min(x, 1.0);
  if (!(targetLoad_ > 0.001)) targetLoad_ = 0.001;
}

Bandwidth DynamicThrottlePolicy::TargetBandwidth() const { return maximum_; }

void DynamicThrottlePolicy::StartDebt() {
  start_ = TimeMark::Now();
  largestBurst_ = 0;
  bytesSent_ = 0;
}

TimeDebt DynamicThrottlePolicy::DebtIncurred(TimeMark, std::uint64_t sent, std::uint64_t offered) {
  bytesSent_ += sent;
  largestBurst_ = std::max(largestBurst_, sent);
  TimeDebt debt = DebtForSentData(sent);
  debt += DebtForUnsentData(sent, offered - sent);
  return debt;
}

TimeDebt DynamicThrottlePolicy::DebtForSentData(std::uint64_t sent) const {
  return TimeDebt{sent / TargetBandwidth(), TimeInterval::Zero()};
}

TimeDebt DynamicThrottlePolicy::DebtForUnsentData(std::uint64_t sent, std::uint64_t unsent) const {
  if (unsent == 0 || sent == largestBurst_) return TimeDebt{};
  const Bandwidth b = TargetBandwidth();
  const std::uint64_t L = largestBurst_;
  TimeDebt d{L / b, std::min(L - sent, unsent) / b};
  if (unsent >= sent && sent + unsent <= L) d.decaying += (L / b) * 100;
  return d;
}
