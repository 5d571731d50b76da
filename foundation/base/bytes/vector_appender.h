#pragma once

// VectorAppender: a DataReceiver that appends the stream to a caller's byte
// vector, the usual end of a pipeline whose result is wanted as bytes (a
// decoded Base64 text, an encrypted or decrypted message).
//
// Start does not clear the vector, so several streams may be collected one
// after another; ReceiveEnd unbinds it. The vector is borrowed: it must
// outlive the stream. Used by one thread at a time.
//
// Example:
//   std::vector<unsigned char> bytes;
//   VectorAppender appender;
//   StartReceiveAndEnd(appender(bytes), ConstData("abc"));  // bytes: a, b, c

#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"

namespace orv::base {

class VectorAppender : public DataReceiver {
 public:
  using DataReceiver::Receive;

  // Unbound: bind a vector before Start.
  VectorAppender() = default;
  // Binds target and returns the appender as the stage to push into.
  DataReceiver& operator()(std::vector<unsigned char>& target);

  void Start() override {}
  void Receive(ConstData d) override;
  void ReceiveEnd() override { target_ = nullptr; }

 private:
  std::vector<unsigned char>* target_ = nullptr;
};

}  // namespace orv::base
