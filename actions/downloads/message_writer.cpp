// Header lines with continuation lines, written from the events of a structured message.

#include "actions/downloads/message_writer.h"

namespace orv::downloads {

using namespace orv::base;

void HeaderLineWriter::Receive(ConstData text) {
  if (text.IsEmpty())
    return;
  for (; pendingBreaks_ != 0; --pendingBreaks_) {
    out_->ReceiveLineBreak(Range<unsigned long long>());
    out_->Receive(ConstData("\t"));
  }
  out_->Receive(text);
}

void HeaderLineWriter::ReceiveLineBreak(Range<unsigned long long>) {
  // Held until more of the value comes: a break that ends the value would end the header
  // line and leave an empty continuation line behind.
  ++pendingBreaks_;
}

void MessageBodyWriter::Receive(ConstData text) {
  out_->Receive(text);
}

void MessageBodyWriter::ReceiveLineBreak(Range<unsigned long long> lineBreak) {
  out_->ReceiveLineBreak(lineBreak);
}

void MessageBodyWriter::ReceiveLines(ConstData run, std::uint64_t offset) {
  out_->ReceiveLines(run, offset);
}

void MessageWriter::Start(std::uint64_t offset) {
  out_.Start(offset);
}

DataReceiver& MessageWriter::StartField(std::uint64_t, ConstData name) {
  // A break inside the name would end the header line and start a header of its own.
  if (name.Contains(static_cast<unsigned char>('\r')) ||
      name.Contains(static_cast<unsigned char>('\n')))
    throw BadMessageFieldName();
  out_.Receive(name);
  out_.Receive(ConstData(": "));
  headerLineWriter_.Bind(out_);
  valueSplitter_.Bind(headerLineWriter_);
  return valueSplitter_;
}

void MessageWriter::EndField(std::uint64_t) {
  out_.ReceiveLineBreak(Range<unsigned long long>());
}

LineReceiver& MessageWriter::StartBody(std::uint64_t) {
  out_.ReceiveLineBreak(Range<unsigned long long>());
  bodyWriter_.Bind(out_);
  return bodyWriter_;
}

void MessageWriter::ReceiveEnd(std::uint64_t offset) {
  out_.ReceiveEnd(offset);
}

}  // namespace orv::downloads
