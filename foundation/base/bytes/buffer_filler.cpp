#include "foundation/base/bytes/buffer_filler.h"

namespace orv::base {

DataReceiver& BufferFiller::operator()(BufferMaster& buffer, DataFilter& filter) {
  buffer_ = &buffer;
  filter_ = &filter;
  return *this;
}

void BufferFiller::Start() {
  if (buffer_ == nullptr)
    throw BufferFillerNotBound();
  buffer_->Clear();
}

void BufferFiller::Receive(ConstData d) {
  if (buffer_ == nullptr || filter_ == nullptr)
    throw BufferFillerNotBound();
  ConstBuffer in(d);
  // A filter may need several steps for one range; stop when the room is gone (the rest
  // is dropped) or when a step makes no progress.
  while (!in.IsEmpty() && !buffer_->IsFull()) {
    const unsigned char* read = in.Position();
    const unsigned char* written = buffer_->Position();
    (*filter_)(in, *buffer_);
    if (in.Position() == read && buffer_->Position() == written)
      break;
  }
}

void BufferFiller::ReceiveEnd() {
  if (buffer_ != nullptr && filter_ != nullptr)
    filter_->Flush(*buffer_);
  buffer_ = nullptr;
  filter_ = nullptr;
}

}  // namespace orv::base
