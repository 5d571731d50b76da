#pragma once
// A plain-text trace of one transfer's dynamic throttle: start and end markers, a line for
// each penalty of a second or more, and a summary block (output rate, bytes outstanding,
// the estimates, the interval's penalties) at most once per 5 seconds of transfer time.
//
// The text goes to a DataReceiver the owner hands in and keeps; with none every operation
// returns at once and changes nothing. Each line or block reaches the receiver as one
// Receive of a rope of pieces (constant texts and fixed-capacity numbers): nothing here
// allocates. Errors of the receiver pass out unchanged. One caller at a time.
//
//   DynamicThrottleLog log(&receiver);
//   log.LogStart();                                  // "\n---Transfer started---\n"
//   log.LogSend(burst);                              // a summary when 5 s have passed
//   log.LogSendPenalty(debt, bytes);                 // "\t\t\t\t\tpenalty 2000000 for 10 sent\n"
//   log.LogEnd();                                    // "...Transfer ended.  N megabytes sent.---"

#include <cstdint>

#include "foundation/base/bytes/stream.h"
#include "net/server/throttle.h"

namespace orv::server {

// Sums of debts: the fixed parts, and the decaying parts split by sign.
struct AccumulatedTimeDebt {
  base::TimeInterval fixed;
  base::TimeInterval positive;
  base::TimeInterval negative;
  AccumulatedTimeDebt& operator+=(const TimeDebt& d);
};

class DynamicThrottleLog {
 public:
  explicit DynamicThrottleLog(base::DataReceiver* receiver) : receiver_(receiver) {}

  void LogStart();
  void LogSend(const DataBurst& sent);
  void LogReceive(base::TimeInterval now, const DataBurst& arrival, const DataBurst& sent);
  void LogBandwidthChange(Bandwidth estimate);
  void LogCapacityChange(std::uint64_t estimate);
  void LogLatencyChange(base::TimeInterval estimate);
  // Lateness alone writes no line: LogLatenessPenalty does, when the lateness costs a penalty.
  void LogLateness(const DataBurst&, const DataBurst&, base::TimeInterval, base::TimeInterval) {}
  void LogSendPenalty(const TimeDebt& debt, std::uint64_t bytes);
  void LogUnsentPenalty(const TimeDebt& debt, std::uint64_t bytes);
  void LogInTransitPenalty(const TimeDebt& debt, std::uint64_t bytes);
  void LogLatenessPenalty(const TimeDebt& debt, std::uint64_t bytes, base::TimeInterval late);
  void LogStallingPenalty(const TimeDebt& debt);
  void LogEnd();

  std::uint64_t BytesSent() const { return bytesSent_; }
  std::uint64_t BytesReceived() const { return bytesReceived_; }

 private:
  void LogSummary(base::TimeInterval now, std::uint64_t offset) const;
  void ClearSummary(base::TimeInterval time, std::uint64_t offset);
  void Penalty(AccumulatedTimeDebt& sum, const TimeDebt& debt, base::ConstData middle,
               std::uint64_t bytes, base::ConstData tail, const base::ConstData* late);

  base::DataReceiver* receiver_;
  base::TimeInterval summaryStart_;
  std::uint64_t summaryOffset_ = 0;
  Bandwidth bandwidth_;
  std::uint64_t capacity_ = 0;
  base::TimeInterval latency_;
  AccumulatedTimeDebt sending_, notSending_, fullness_, lateness_, stalling_;
  std::uint64_t bytesSent_ = 0;
  std::uint64_t bytesReceived_ = 0;
};

}  // namespace orv::server
