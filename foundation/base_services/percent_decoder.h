#pragma once

// PercentDecoder: a DataReceiver stage in which "%" and two hex digits become the byte;
// malformed escapes pass through literally, and "+" is not special. It stands on the file
// model's percent coder, so it sits in the base services above the file model.
//
// Example:
//   std::string out;
//   StringReceiver collect(out);                    // foundation/base/text/text_receivers.h
//   PercentDecoder decoder;
//   StartReceiveAndEnd(decoder(collect), ConstData("a%20b%zz"));  // out == "a b%zz"

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/files/percent_coding.h"

namespace orv::base_services {

// A push stage that decodes percent escapes and forwards to next. Bind next before Start;
// it is borrowed. An escape cut between two received ranges is held (at most "%" and one
// digit) and decoded when the rest arrives; ReceiveEnd passes a held incomplete escape on
// unchanged. Restartable: Start forgets a held escape.
//
// It is a thin stage over URLDecoder (foundation/files/percent_coding.h), the system's one percent
// decoder, so its output is exactly that of a URLDecoder flushed at ReceiveEnd. Literal
// runs are passed on as views into the received range, each other byte on its own.
class PercentDecoder : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  PercentDecoder() = default;
  PercentDecoder(const PercentDecoder&) = delete;
  PercentDecoder& operator=(const PercentDecoder&) = delete;
  // Binds next; returns the decoder.
  base::DataReceiver& operator()(base::DataReceiver& next);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

 private:
  base::DataReceiver* next_ = nullptr;
  files::URLDecoder decoder_;
};

}  // namespace orv::base_services
