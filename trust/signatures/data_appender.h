#pragma once

// DataAppender: writes a stream into a receiver that somebody else starts and ends. Receive
// passes the bytes to the target's Receive; Start and ReceiveEnd do nothing. A stage that
// always starts and ends its output (a signer, an encryptor) is bound to an appender when
// its owner wants to start and end the output itself, exactly once around everything.
//
// The target is borrowed and must outlive the stream. Used by one thread at a time.
//
// Example:
//   std::string out;
//   StringReceiver sink(out);
//   DataAppender appender;
//   sink.Start();
//   sink << ConstData("marker");
//   StartReceiveAndEnd(appender(sink), ConstData("body"));   // sink is neither restarted
//   sink.ReceiveEnd();                                       // nor ended: out == "markerbody"

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"

namespace orv::signatures {

class DataAppender : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  DataAppender() = default;
  explicit DataAppender(base::DataReceiver& target) : target_(&target) {}
  // Binds the target; returns the appender as the stage to push into.
  DataAppender& operator()(base::DataReceiver& target) {
    target_ = &target;
    return *this;
  }

  void Start() override {}
  void Receive(base::ConstData d) override { target_->Receive(d); }
  void ReceiveEnd() override {}

 private:
  base::DataReceiver* target_ = nullptr;
};

}  // namespace orv::signatures
