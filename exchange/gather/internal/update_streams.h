#pragma once

// Small stream stages of the site update: a byte counter and a sink that refuses to pass
// more than a given number of bytes.

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/exception_pl.h"

namespace orv::gather {

// Counts the bytes of one stream into a caller's counter (reset at Start).
class ByteCounter : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  explicit ByteCounter(std::uint64_t& count) : count_(&count) {}
  void Start() override { *count_ = 0; }
  void Receive(base::ConstData d) override { *count_ += d.Length(); }
  void ReceiveEnd() override {}  // the count is read at the end

 private:
  std::uint64_t* count_;
};

// Passes a stream on while it stays within a limit; one byte more raises FormatError
// before it reaches the output, so nothing larger than the limit is ever written.
class LimitedReceiver : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  LimitedReceiver(base::DataReceiver& out, std::uint64_t limit) : out_(&out), limit_(limit) {}
  void Start() override {
    count_ = 0;
    out_->Start();
  }
  void Receive(base::ConstData d) override {
    if (d.Length() > limit_ - count_)
      throw base::FormatError();
    count_ += d.Length();
    out_->Receive(d);
  }
  void ReceiveEnd() override { out_->ReceiveEnd(); }

 private:
  base::DataReceiver* out_;
  std::uint64_t limit_;
  std::uint64_t count_ = 0;
};

}  // namespace orv::gather
