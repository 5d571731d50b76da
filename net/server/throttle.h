#pragma once
// Pacing of the embedded HTTP server's responses.
//
//   HTTPThrottleSettings    what a client asked for in its request headers: a rate, a group
//                           sharing it, and dynamic-throttle wishes (LoadThrottleSettings)
//   Bandwidth, TimeDebt     bytes per microsecond; a wait owed, fixed part and decaying part
//   TimeDebtDataThrottle    when the next burst may go and how big it may be: every burst
//                           adds the debt its policy charges, passing time pays it off
//   DynamicThrottlePolicy   the debt of a burst at the connection's target bandwidth
//
// Rates are bytes per second in 64 bits; 0 means no limit; a rate a request asks for only
// ever narrows the configured one.
//
// The throttle adapts the burst size: twenty whole bursts in a row that need almost no wait
// double it (up to the maximum), twenty bursts cut short by the socket at the largest size
// it has taken halve it and lower the maximum for good.
//
// Used on the serving thread only, one throttle and policy per writing connection.
//
// Example:
//   DynamicThrottlePolicy policy;
//   TimeDebtDataThrottle throttle;
//   throttle.SetPolicy(policy);
//   throttle.StartThrottle();
//   policy.SetMaximumBandwidth(Bandwidth(1024 * 1024, TimeInterval::Second()));
//   if (TimeMark::Now() >= throttle.TimeForBurst()) send throttle.SizeOfBurst() bytes ...

#include <cstdint>
#include <memory>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "foundation/base/time/clock.h"
#include "trust/crypto/arrival_time.h"
#include "net/http/ip_address.h"
#include "net/server/http_headers.h"

namespace orv::base {
class DataReceiver;  // foundation/base/bytes/stream.h
}  // namespace orv::base

namespace orv::server {

struct DynamicThrottleSettings {
  bool enabled = false;
  std::uint64_t maximum = 0;
  std::uint64_t minimum = 0;
  std::uint8_t percentage = 0;
};

struct HTTPThrottleSettings {
  std::uint64_t bytesPerSecond = 0;
  std::string throttleGroup;
  DynamicThrottleSettings dynamic;
};

// 0 when absent or not a plain decimal numeral that fits in 64 bits.
std::uint64_t IntegerThrottleHeader(const HTTPHeaders& headers, std::string_view name);
// The group header's value; "ipaddress" (any case) stands for the client's address text.
std::string ThrottleGroupHeader(const HTTPHeaders& headers, const http::IPAddressUnified& client);
HTTPThrottleSettings LoadThrottleSettings(const HTTPHeaders& headers,
                                          const http::IPAddressUnified& client);

struct Bandwidth {
  Bandwidth() = default;
  explicit Bandwidth(double bytesPerMicrosecond) : value(bytesPerMicrosecond) {}
  Bandwidth(std::uint64_t bytes, base::TimeInterval interval);
  double value = 0;  // bytes per microsecond
};
// bytes ÷ bandwidth, truncated; the greatest interval for a zero bandwidth.
base::TimeInterval operator/(std::uint64_t bytes, Bandwidth b);
// bandwidth × interval, truncated.
std::uint64_t operator*(Bandwidth b, base::TimeInterval t);

struct TimeDebt {
  base::TimeInterval fixed;
  base::TimeInterval decaying;
  TimeDebt& operator+=(const TimeDebt& d) {
    fixed += d.fixed;
    decaying += d.decaying;
    return *this;
  }
};

class TimeDebtPolicy {
 public:
  virtual ~TimeDebtPolicy() = default;
  // The base policy keeps no state: a fixed debt per burst, nothing to start or end.
  virtual void StartDebt() {}
  // The debt of a burst of which the socket took sent of offered bytes.
  virtual TimeDebt DebtIncurred(base::TimeMark, std::uint64_t, std::uint64_t) {
    return TimeDebt{base::TimeInterval::Millisecond() * 20, base::TimeInterval::Zero()};
  }
  virtual void EndDebt() {}  // no state (see StartDebt)
};

class DataThrottle {
 public:
  virtual ~DataThrottle() = default;
  virtual void StartThrottle() = 0;
  virtual base::TimeMark TimeForBurst() const = 0;
  virtual std::uint64_t SizeOfBurst() const = 0;
  virtual void RecordBurst(base::TimeMark time, std::uint64_t sent, std::uint64_t offered) = 0;
  virtual void StopThrottle() = 0;
};

class TimeDebtDataThrottle : public DataThrottle {
 public:
  struct Sizes {
    std::uint64_t minimum, maximum;
  };
  struct Delays {
    base::TimeInterval minimum, maximum;
  };
  explicit TimeDebtDataThrottle(double debtRatio = 10.0,
                                base::TimeInterval halfLife = base::TimeInterval::Second() * 15,
                                Sizes burstSizes = {2048, 1048576},
                                Delays delays = {base::TimeInterval::Millisecond() * 50,
                                                 base::TimeInterval::Second() * 10});

  static double DecayConstant(base::TimeInterval halfLife);
  static base::TimeInterval MaximumDebt(double ratio, double decayConstant);

  void SetPolicy(TimeDebtPolicy& policy) { policy_ = &policy; }
  void SetDecaying(bool decaying) { decaying_ = decaying; }
  void SetMinimumBandwidth(Bandwidth b) { minimumBandwidth_ = b; }

  void StartThrottle() override;
  base::TimeMark TimeForBurst() const override { return nextTime_; }
  std::uint64_t SizeOfBurst() const override { return nextSize_; }
  void RecordBurst(base::TimeMark time, std::uint64_t sent, std::uint64_t offered) override;
  void StopThrottle() override;

  void AddDebt(const TimeDebt& d);
  base::TimeInterval DebtPayment() const;
  void IncreaseBurstSize();
  void DecreaseBurstSize();

  const TimeDebt& Debt() const { return debt_; }
  base::TimeInterval MaximumDebtValue() const { return maximumDebt_; }
  std::uint64_t BurstSize() const { return burstSize_; }
  std::uint64_t MaximumBurstSize() const { return sizes_.maximum; }

 private:
  double decayConstant_;
  base::TimeInterval maximumDebt_;
  Sizes sizes_;
  Delays delays_;
  Bandwidth minimumBandwidth_;
  bool decaying_ = true;
  TimeDebtPolicy* policy_ = nullptr;
  TimeDebt debt_;
  std::uint64_t burstSize_ = 0;
  base::TimeMark lastTime_, nextTime_;
  std::uint64_t nextSize_ = 0;
  std::uint64_t largestSent_ = 0;
  std::uint32_t shortBursts_ = 0, fastBursts_ = 0;
};

// --- the back channel ----------------------------------------------------------------------
// A client taking part in dynamic throttling reports on the connection when the bytes
// arrived: a format byte (0; any other makes the rest ignored), then 8-byte records, each a
// big-endian 32-bit byte count and a big-endian 32-bit arrival time in microseconds on the
// client's clock (a smaller time than the one before counts one more wrap of 2^32). The
// reports go to an ArrivalTimeReceiver (trust/crypto/arrival_time.h): the client received
// the bytes [offset, offset + length) of the response at the arrival time given.

// Turns the back channel's bytes into ReceiveArrivalTime calls; a partial record waits for
// its rest.
class ArrivalTimeMaker {
 public:
  explicit ArrivalTimeMaker(crypto::ArrivalTimeReceiver& receiver) : receiver_(receiver) {}
  void Start();
  void Receive(const unsigned char* data, std::size_t size);
  void ReceiveEnd() { receiver_.ReceiveEnd(); }

 private:
  crypto::ArrivalTimeReceiver& receiver_;
  bool formatRead_ = false, ignoring_ = false;
  unsigned char record_[8] = {};
  std::size_t filled_ = 0;
  std::uint64_t offset_ = 0;
  std::uint32_t lastTime_ = 0;
  std::uint64_t wraps_ = 0;
};

struct DataBurst {
  std::uint64_t offset = 0, size = 0;
  base::TimeInterval time;
};

// The bursts sent, oldest first, at most `capacity` (the oldest dropped first).
class DataBurstQueue {
 public:
  explicit DataBurstQueue(std::size_t capacity) : capacity_(capacity) {}
  void Push(const DataBurst& burst);
  void Clear() { bursts_.clear(); }
  // Drops every burst that ends at or before offset; the first remaining one when it holds
  // the whole range [offset, offset + size).
  std::optional<DataBurst> FindBurstContaining(std::uint64_t offset, std::uint64_t size);
  std::size_t Size() const { return bursts_.size(); }

 private:
  std::size_t capacity_;
  std::deque<DataBurst> bursts_;
};

struct TransitTime {
  base::TimeInterval send, receive;  // each on the clock of its own side
  base::TimeInterval Duration() const { return receive - send; }
};

// The best (shortest) transits seen: inbound, outbound, and outbound per size class of
// `granule` bytes. A transit is better than another when it is not longer by more than a
// thousandth of the time between their receipts (which allows for drifting clocks).
class TransitHistory {
 public:
  explicit TransitHistory(std::uint64_t granule) : granule_(granule) {}
  // How much longer than the best transit of that size this one took (at least 0).
  base::TimeInterval RecordOutboundTransit(std::uint64_t bytes, const TransitTime& t);
  base::TimeInterval RecordInboundTransit(const TransitTime& t);
  // Best inbound plus best outbound duration (at least 1 µs); an hour while one is missing.
  base::TimeInterval RoundTripLatencyBound() const;
  std::uint64_t BestOutboundBytes() const { return outboundBytes_; }
  void Clear();

 private:
  static bool Better(const TransitTime& a, const std::optional<TransitTime>& b);
  static base::TimeInterval Lateness(const TransitTime& t, const std::optional<TransitTime>& best);
  std::uint64_t granule_;
  std::optional<TransitTime> inbound_, outbound_;
  std::uint64_t outboundBytes_ = 0;
  std::map<std::uint64_t, TransitTime> bySize_;
};

class DynamicThrottleLog;  // net/server/throttle_log.h

// The debt of each burst: its bytes at the target bandwidth, a penalty when the socket took
// less than offered, and, once the client reports arrivals, penalties for too much data in
// flight, for a client that stopped reporting and for data that arrived late. From the
// reports it estimates the path's bandwidth (only ever rising) and capacity.
//
// The trace: a policy built with a receiver reports its start, bursts, arrivals, estimates,
// penalties and end to a DynamicThrottleLog over it (not owned; it must outlive the
// policy). The server builds its policies without one, and the log then stays silent.
class DynamicThrottlePolicy : public TimeDebtPolicy, public crypto::ArrivalTimeReceiver {
 public:
  static Bandwidth LeastPlausibleBandwidth() {
    return Bandwidth(1024, base::TimeInterval::Second());
  }
  static constexpr std::uint64_t kLargestPlausibleCapacity = 1073741824;

  explicit DynamicThrottlePolicy(base::DataReceiver* log = nullptr);
  ~DynamicThrottlePolicy() override;
  DynamicThrottlePolicy(const DynamicThrottlePolicy&) = delete;
  DynamicThrottlePolicy& operator=(const DynamicThrottlePolicy&) = delete;
  void SetMaximumBandwidth(Bandwidth b);
  void SetTargetLoad(double x);
  Bandwidth TargetBandwidth() const;
  std::uint64_t TargetFullness() const;
  double TargetLoad() const { return targetLoad_; }
  Bandwidth MaximumBandwidth() const { return maximum_; }
  Bandwidth EstimatedBandwidth() const { return estimated_; }
  std::uint64_t Capacity() const { return capacity_; }
  std::uint64_t BytesAcknowledged() const { return acknowledged_; }
  std::uint64_t BytesSent() const { return bytesSent_; }

  void StartDebt() override;
  TimeDebt DebtIncurred(base::TimeMark t, std::uint64_t sent, std::uint64_t offered) override;
  void EndDebt() override;
  void Start() override;
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size,
                          base::TimeInterval arrival) override;

  TimeDebt DebtForSentData(std::uint64_t sent) const;
  TimeDebt DebtForUnsentData(std::uint64_t sent, std::uint64_t unsent) const;
  TimeDebt DebtForDataInTransit(std::uint64_t bytes) const;
  TimeDebt DebtForStalling() const;
  TimeDebt DebtForLateData(std::uint64_t bytes, base::TimeInterval lateness) const;

 private:
  std::unique_ptr<DynamicThrottleLog> log_;
  base::TimeMark start_;
  DataBurstQueue bursts_{1024};
  TransitHistory transits_{64};
  double targetLoad_ = 1.0;
  Bandwidth maximum_;
  Bandwidth estimated_;
  std::uint64_t capacity_ = kLargestPlausibleCapacity;
  TimeDebt accumulatedLateness_;
  std::uint64_t largestReport_ = 0;
  std::uint64_t largestBurst_ = 0;
  std::uint64_t bytesSent_ = 0;
  std::uint64_t acknowledged_ = 0;
  std::uint64_t lateBurst_ = 0;
  TimeDebt pendingLateness_;
  base::TimeInterval lastReport_;
  base::TimeInterval lastSend_;
};

}  // namespace orv::server
