#pragma once

// Header and message makers: push parsers of the system's structured messages
// (mastheads, site file lists, content, analysis and action messages,
// HTTP-style headers). A message is header lines, an empty line, a body:
//
//   Name: value
//   Other-Name:  a value that goes on
//   <space or tab> on a continuation line
//
//   body lines...
//
// The makers take lines (foundation/base/bytes/lines.h) and report events to a
// MessageReceiver (foundation/base/bytes/message_receiver.h):
//
//   HeaderMaker    a LineReceiver that parses header lines into fields and
//                  reports only StartField and EndField
//   MessageMaker   a LineReceiver that runs a HeaderMaker over the header and
//                  reports the whole message: Start, the fields, StartBody
//                  (the body's lines go to the LineReceiver it returns),
//                  ReceiveEnd
//
// The events of one message, in order, each with the byte offset at which it
// happens:
// 1. Start(first offset).
// 2. For each field: StartField(offset of the field line's first byte, name
//    with A-Z lowered); on the returned receiver Start(), the value bytes in
//    any number of Receive pieces, ReceiveEnd(); then EndField(offset of the
//    first byte of the break that ends the field's last line, or the end
//    offset when the message ends on that line).
// 3. StartBody(offset of the first body byte); on the returned receiver
//    Start(the same offset), the body's lines and breaks as the line contract
//    gives them, ReceiveEnd(end offset). Without an empty line the body is
//    empty and all of this happens at the end offset.
// 4. ReceiveEnd(end offset).
//
// Header syntax:
// - A line that begins with a space or tab continues the open field: its
//   value gets one space in place of the break and the leading blanks, then
//   the rest of the line. A line of blanks only is such a line, not the empty
//   line that ends the header.
// - Any other line starts a field: the name is the bytes before the first
//   colon, lowered; the blanks after the colon are skipped; the rest of the
//   line is the value, unchanged (trailing blanks stay).
// - Nothing is rejected: a line without a colon is dropped with its
//   continuation lines, and so is a field whose name has 48 bytes or more
//   (the longest name reported has 47). A line that begins with a colon
//   gives a field with an empty name.
//
// The makers hold only the state of the current line: the name in a 48-byte
// inline buffer, nothing of values or body, so values of any length pass
// through and nothing is allocated while parsing. The name passed to
// StartField is valid only during that call. The receivers are borrowed and
// must outlive the message. Exceptions of the receivers propagate to the
// producer of the lines, which abandons the message; Start begins a new one.
// The makers are used by one thread at a time and are not copyable (the name
// buffer points into the maker).
//
// Example:
//   MyMessageReceiver events;              // a MessageReceiver
//   ConstDataReader reader(ConstData("Subject: hello\r\n\r\nbody"));
//   ReadReader(reader, events);
//   // events: Start(0), StartField(0, "subject") with value "hello",
//   // EndField(14), StartBody(18) with the line "body", ReceiveEnd(22)
//
//   // The same chain, for a producer that pushes bytes itself:
//   MessageMaker message(events);
//   LineMaker lines(message);
//   StartReceiveAndEnd(lines, ConstData("Subject: hello\r\n\r\nbody"));

#include <cstddef>
#include <cstdint>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/bytes/message_receiver.h"

namespace orv::base {

class HeaderMaker : public LineReceiver {
 public:
  // Names must be shorter than this to be reported.
  static constexpr std::size_t nameBufferSize = 48;

  // Unbound: bind a receiver before Start.
  HeaderMaker();
  explicit HeaderMaker(MessageReceiver& receiver);
  HeaderMaker(const HeaderMaker&) = delete;
  HeaderMaker& operator=(const HeaderMaker&) = delete;
  // Binds receiver and returns the maker as the receiver of the header lines.
  LineReceiver& operator()(MessageReceiver& receiver);

  void Start(std::uint64_t offset) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  friend class MessageMaker;

  // A whole field line and its break, as Receive of text [line, lineEnd) and ReceiveLineBreak
  // of lineBreak would take it, for a maker at a line's start (after Start or a break): the
  // line's first byte is no blank and colon is the first colon in it. The bytes up to
  // readable (at least lineEnd) may be read.
  void ReceiveFieldLine(const unsigned char* line, const unsigned char* colon,
                        const unsigned char* lineEnd, Range<unsigned long long> lineBreak,
                        const unsigned char* readable);

  // Which step takes the next bytes of the current line. ORDER: Step().
  enum class State {
    StartHeaderLine,  // first byte of a line: continuation or new field
    HandleFieldName,  // collecting the name up to the colon
    EatWhiteSpace,    // blanks after the colon or at a continuation's start
    PassText,         // the value bytes
  };

  // Each step consumes some of the unread piece of line text.
  void Step(ConstBuffer& in);
  void StartHeaderLine(ConstBuffer& in);
  void HandleFieldName(ConstBuffer& in);
  void EatWhiteSpace(ConstBuffer& in);
  void PassText(ConstBuffer& in);
  void SetState(State next) { state_ = next; }
  // Reports StartField and starts its value.
  void OpenField(std::uint64_t at, ConstData name);
  // Ends the open value (and reports EndField at fieldEnd when a field is open).
  void EndValue(std::uint64_t fieldEnd);

  MessageReceiver* receiver_ = nullptr;
  const ByteSet* whiteSpace_;
  State state_ = State::StartHeaderLine;
  unsigned char nameArea_[nameBufferSize];
  BufferMaster name_;
  // The receiver that drops everything: a value that goes there is not passed at all.
  DataReceiver* ignore_;
  DataReceiver* value_;
  Range<unsigned long long> lastBreak_;
  bool inField_ = false;
};

class MessageMaker : public LineReceiver {
 public:
  // Unbound: bind a receiver before Start.
  MessageMaker() = default;
  explicit MessageMaker(MessageReceiver& receiver) : receiver_(&receiver) {}
  // Binds receiver and returns the maker as the receiver of the message lines.
  LineReceiver& operator()(MessageReceiver& receiver);

  void Start(std::uint64_t offset) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(std::uint64_t offset) override;
  // Header lines one by one, each whole where its break is in the run; the body's runs pass
  // on whole.
  void ReceiveLines(ConstData run, std::uint64_t offset) override;

 private:
  // The header's lines of [p, end) (start: the run's first byte, at offset) up to the empty
  // line that ends the header or the run's end: where they stop (after the empty line's
  // break, or end).
  const unsigned char* HeaderLines(const unsigned char* p, const unsigned char* end,
                                   const unsigned char* start, std::uint64_t offset);
  // The empty line whose break is lineBreak ends the header; the body begins.
  void EndHeader(Range<unsigned long long> lineBreak);

  MessageReceiver* receiver_ = nullptr;
  HeaderMaker header_;
  bool atLineStart_ = true;  // no text yet on the current line
  bool inHeader_ = false;
  LineReceiver* current_ = nullptr;  // the header maker, then the body's receiver
  bool dropBody_ = false;            // the body's receiver is LineReceiver::Ignore()
};

// Reads the whole reader as one message: a LineMaker bound to a MessageMaker
// bound to receiver, fed by ReadReader of foundation/base/bytes/stream.h.
void ReadReader(DataReader& reader, MessageReceiver& receiver);

}  // namespace orv::base
