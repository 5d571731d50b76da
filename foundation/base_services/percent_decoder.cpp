#include "foundation/base_services/percent_decoder.h"

#include <cstdint>

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

namespace {

// Hands the decoder's output to the next receiver as it comes: literal runs without a copy.
class ReceiverSink : public URLDecoder::Sink {
 public:
  explicit ReceiverSink(DataReceiver& next) : next_(next) {}
  std::uint64_t Room() const override { return UINT64_MAX; }
  void Run(ConstData literal) override { next_.Receive(literal); }
  void Byte(unsigned char b) override { next_.Receive(ConstData(&b, 1)); }

 private:
  DataReceiver& next_;
};

}  // namespace

DataReceiver& PercentDecoder::operator()(DataReceiver& next) {
  next_ = &next;
  return *this;
}

void PercentDecoder::Start() {
  decoder_ = URLDecoder();
  next_->Start();
}

void PercentDecoder::Receive(ConstData d) {
  ConstBuffer in(d);
  ReceiverSink sink(*next_);
  decoder_.Decode(in, sink);
}

void PercentDecoder::ReceiveEnd() {
  ReceiverSink sink(*next_);
  decoder_.FlushTo(sink);
  next_->ReceiveEnd();
}

}  // namespace orv::base_services
