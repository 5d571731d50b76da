#pragma once

// BufferFiller: a push stage that keeps what it receives in a fixed buffer, through a
// filter: the plain copy (DataFilter::copy) or, for instance, the ASCII lower-casing filter.
// Bytes beyond the buffer's room are dropped: a header value kept in a 32-byte field is
// cut at 32 bytes.
//
// Start empties the buffer (its cursor goes back to the beginning); Receive filters the
// bytes into it; ReceiveEnd flushes the filter into what room is left and unbinds buffer
// and filter. Start or Receive while unbound throws BufferFillerNotBound.
//
// The buffer and the filter are borrowed and must outlive the stream.
//
// Example:
//   BufferOfSize<32> encoding;
//   BufferFiller filler;
//   StartReceiveAndEnd(filler(encoding, Ascii::LowerCase()), ConstData("Base64"));
//   encoding.Used();                                  // "base64"

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

class BufferFillerNotBound : public DebuggableException {};

class BufferFiller : public DataReceiver {
 public:
  using DataReceiver::Receive;

  BufferFiller() = default;
  explicit BufferFiller(BufferMaster& buffer, DataFilter& filter = DataFilter::copy)
      : buffer_(&buffer), filter_(&filter) {}
  BufferFiller(const BufferFiller&) = delete;
  BufferFiller& operator=(const BufferFiller&) = delete;

  // Binds buffer and filter; returns this filler.
  DataReceiver& operator()(BufferMaster& buffer, DataFilter& filter = DataFilter::copy);

  void Start() override;
  void Receive(ConstData d) override;
  void ReceiveEnd() override;

 private:
  BufferMaster* buffer_ = nullptr;
  DataFilter* filter_ = nullptr;
};

}  // namespace orv::base
