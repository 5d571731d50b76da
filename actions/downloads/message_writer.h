#pragma once

// MessageWriter: the events of a structured message (foundation/base/bytes/message_receiver.h)
// written back as lines, the counterpart of the message maker's parsing.
//
//   name ": " value-line-1          one line per header field, in call order
//   \t value-line-2                 a break inside a value (LF, CR or CR LF) starts a
//   ...                             continuation line indented by one tab
//                                   an empty line where the body starts
//   body lines                      passed on unchanged
//
// The writer hands lines to a LineReceiver, so the bytes that end each line are the
// receiver's choice: in front of a LineFlattener with CR LF it makes an HTTP header block.
//
// Safety: no byte of a value can start a header line of its own. Every break inside a value
// becomes a continuation line, and breaks at the very end of a value are dropped. A
// field name holding CR or LF is refused with BadMessageFieldName before anything of the
// field is written. The name is otherwise written as given (no case folding or trimming).
//
// The stage receivers returned by StartField and StartBody are members: they are valid
// while the writer lives and serve one field or body at a time. The sink is borrowed and
// must outlive the writer. One thread at a time.
//
// Example:
//   std::string out;
//   StringReceiver collect(out);
//   LineFlattener crlf(ConstData("\r\n"), collect);
//   MessageWriter writer(crlf);
//   writer.Start(0);
//   PutEntireField(writer, "Host", ConstData("relay"));
//   PutEmptyBody(writer, 0);
//   writer.ReceiveEnd(0);            // out: "Host: relay\r\n\r\n"

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::downloads {

class BadMessageFieldName : public base::DebuggableException {};

// Writes one header value's lines; every break inside the value is followed by a tab. A
// break is written only when more of the value follows it, so breaks at the value's end
// are dropped.
class HeaderLineWriter : public base::LineReceiver {
 public:
  void Bind(base::LineReceiver& out) {
    out_ = &out;
    pendingBreaks_ = 0;
  }
  void Start(std::uint64_t) override {}  // Bind starts a value afresh
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t) override {}  // the value's trailing breaks are dropped

 private:
  base::LineReceiver* out_ = nullptr;
  std::uint64_t pendingBreaks_ = 0;
};

// Passes the body's lines and breaks on unchanged (runs of lines whole).
class MessageBodyWriter : public base::LineReceiver {
 public:
  void Bind(base::LineReceiver& out) { out_ = &out; }
  void Start(std::uint64_t) override {}  // the body's ends belong to the message around it
  void Receive(base::ConstData text) override;
  void ReceiveLineBreak(base::Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t) override {}  // see Start
  void ReceiveLines(base::ConstData run, std::uint64_t offset) override;

 private:
  base::LineReceiver* out_ = nullptr;
};

// Cuts a header value into lines for the header-line writer. Its stream is never ended, so
// a break is reported only between two parts of a value and a trailing break is dropped.
class HeaderValueSplitter : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  void Bind(base::LineReceiver& target) { maker_(target); }
  void Start() override { maker_.Start(); }
  void Receive(base::ConstData d) override { maker_.Receive(d); }
  void ReceiveEnd() override {}  // never ended: a trailing break is dropped (see above)

 private:
  base::LineMaker maker_;
};

class MessageWriter : public base::MessageReceiver {
 public:
  explicit MessageWriter(base::LineReceiver& out) : out_(out) {}
  MessageWriter(const MessageWriter&) = delete;
  MessageWriter& operator=(const MessageWriter&) = delete;

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  base::LineReceiver& out_;
  HeaderValueSplitter valueSplitter_;
  HeaderLineWriter headerLineWriter_;
  MessageBodyWriter bodyWriter_;
};

}  // namespace orv::downloads
