#pragma once

// Arrival-time records: the timing of a transfer kept as a compact binary stream.
//
//   ArrivalTimeReceiver   the interface of receivers of block arrival reports: where each
//                         block lies in the transfer and how long after the transfer's start
//                         it arrived (the socket reader reports them; the HTTPS file
//                         server's throttle is another receiver)
//   ArrivalTimeWriter     records the reports on a DataReceiver:
//
//     offset  size  content
//     0       1     0x00, the format
//     1 + 8k  4     length of block k, big-endian (the low 32 bits of the length)
//     5 + 8k  4     arrival of block k in microseconds, big-endian (the low 32 bits)
//
// Only blocks that continue the transfer are recorded: a block reported at any offset other
// than the end of the last recorded block (a repeat or a gap) is skipped, and recording goes
// on once the reports reach that offset again.
//
// Threads: a writer serves one transfer at a time on the caller's thread. The target is
// borrowed and must outlive the stream.
//
// Example:
//   std::string bytes;
//   StringReceiver sink(bytes);                  // foundation/base/text/text_receivers.h
//   ArrivalTimeWriter writer(sink);
//   writer.Start();
//   writer.ReceiveArrivalTime(0, 100, TimeInterval(2500));
//   writer.ReceiveEnd();                         // bytes: 00 00000064 000009c4

#include <cstdint>

#include "foundation/base/bytes/stream.h"
#include "foundation/base/time/instant.h"

namespace orv::crypto {

class ArrivalTimeReceiver {
 public:
  virtual ~ArrivalTimeReceiver();
  virtual void Start() {}
  virtual void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t length,
                                  base::TimeInterval elapsed) = 0;
  virtual void ReceiveEnd() {}
};

class ArrivalTimeWriter : public ArrivalTimeReceiver {
 public:
  explicit ArrivalTimeWriter(base::DataReceiver& target) : target_(&target) {}

  void Start() override;
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t length,
                          base::TimeInterval elapsed) override;
  void ReceiveEnd() override;

 private:
  base::DataReceiver* target_;
  std::uint64_t expected_ = 0;
};

}  // namespace orv::crypto
