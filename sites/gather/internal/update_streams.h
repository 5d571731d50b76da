#pragma once

// Small stream stages of the site update: a byte counter and a sink that refuses to pass
// more than a given number of bytes.

#include <cstdint>

#include "base/bytes/data.h"
#include "base/bytes/stream.h"
#include "base/errors/debuggable_exception.h"

// Counts the bytes of one stream into a caller's counter (reset at Start).
class ByteCounter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit ByteCounter(std::uint64_t& count) : count_(&count) {}
  void Start() override { *count_ = 0; }
  void Receive(ConstData d) override { *count_ += d.Length(); }
  void ReceiveEnd() override {}

 private:
  std::uint64_t* count_;
};
