#pragma once
// DataCounter: a stream sink that counts the bytes pushed into it and keeps nothing else,
// so that a downloaded file's decoded length can be compared with the length promised for
// it. A count that would pass 2^64 - 1 stops there and sets overflow.
//
//   DataCounter counter;
//   counter.Start();  counter << ConstData("abc");  counter.ReceiveEnd();
//   counter.count;     // 3
//   counter.overflow;  // false
//
// Threads: one stream at a time, like every receiver.

#include <cstdint>

#include "foundation/base/bytes/stream.h"

namespace orv::hardware {

class DataCounter : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override {}

  std::uint64_t count = 0;  // bytes since Start
  bool overflow = false;    // a range no longer fitted into the count
};

}  // namespace orv::hardware
