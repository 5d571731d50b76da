#pragma once

// MessageReceiver: the events of one structured message (mastheads, site file
// lists, content, analysis and action messages, HTTP-style headers), as the
// message maker (foundation/base/bytes/message_maker.h) reports them while it parses:
//
//   Start(offset)                 the message begins
//   StartField(offset, name)      a header field begins; returns the
//                                 DataReceiver that takes its value
//   EndField(offset)              the field's value has ended
//   StartBody(offset)             the header has ended; returns the
//                                 LineReceiver that takes the body's lines
//   ReceiveEnd(offset)            the message has ended
//
// Every offset is the byte offset in the message at which the event happens.
// The name passed to StartField is valid only during the call. The receivers
// returned by StartField and StartBody are borrowed by the caller until the
// field or the body has ended: they must outlive that. Exceptions thrown from
// any of these propagate to the producer, which abandons the message.
//
// MessageReceiver::Ignore() is the process's one receiver that drops a whole
// message; it is stateless and may be shared between threads.
//
// Code that builds a message from values frames it itself (Start, then fields,
// a body, ReceiveEnd) and delivers whole fields and empty bodies with:
//
//   PutEntireField(receiver, [positions,] name, value [, filter])
//                 StartField(first position, name); on its receiver Start(),
//                 the value, ReceiveEnd(); EndField(second position). Without
//                 a range both positions are 0. A name is given as bytes, a C
//                 string (its bytes before the NUL) or UTF-8 text, and arrives
//                 exactly as spelled. A value is bytes (one Receive, also when
//                 empty), a rope (one Receive per piece, none for no pieces),
//                 UTF-8 text (its bytes; with a C-string name, its local 8-bit
//                 transcoding instead) or text of a named encoding (its bytes).
//                 With a filter, the value passes through it (DataFilterer),
//                 which is flushed before ReceiveEnd.
//   PutEmptyBody(receiver, position)
//                 StartBody(position); on its receiver Start and ReceiveEnd,
//                 both at the position. The message's ReceiveEnd is the
//                 caller's.
//
// Example:
//   class ContentTypeOnly : public MessageReceiver {
//     ...
//     DataReceiver& StartField(std::uint64_t, ConstData name) override {
//       if (name == ConstData("content-type")) return typeText_;
//       return DataReceiver::Ignore();
//     }
//     LineReceiver& StartBody(std::uint64_t) override { return LineReceiver::Ignore(); }
//   };

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/data_rope.h"
#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/named_encoding_tag.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

class MessageReceiver {
 public:
  virtual ~MessageReceiver();
  virtual void Start(std::uint64_t offset) = 0;
  virtual DataReceiver& StartField(std::uint64_t offset, ConstData name) = 0;
  virtual void EndField(std::uint64_t offset) = 0;
  virtual LineReceiver& StartBody(std::uint64_t offset) = 0;
  virtual void ReceiveEnd(std::uint64_t offset) = 0;

  // The process's one receiver that drops every event.
  static MessageReceiver& Ignore();

 protected:
  constexpr MessageReceiver() = default;
  MessageReceiver(const MessageReceiver&) = default;
  MessageReceiver& operator=(const MessageReceiver&) = default;
};

// Drops every event: field values go to DataReceiver::Ignore(), the body to
// LineReceiver::Ignore().
class IgnoreMessageReceiver : public MessageReceiver {
 public:
  constexpr IgnoreMessageReceiver() = default;
  void Start(std::uint64_t) override {}
  DataReceiver& StartField(std::uint64_t, ConstData) override { return DataReceiver::Ignore(); }
  void EndField(std::uint64_t) override {}
  LineReceiver& StartBody(std::uint64_t) override { return LineReceiver::Ignore(); }
  void ReceiveEnd(std::uint64_t) override {}
};

using MessagePositions = Range<unsigned long long>;

// With positions.
void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name, ConstData value);
void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name, ConstData value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name, ConstData value);
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name, ConstData value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<UTF8>& value);
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<UTF8>& value, DataFilter& filter);
void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name,
                    ConstDataRopeReference value);
void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name,
                    ConstDataRopeReference value, DataFilter& filter);
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name,
                    ConstDataRopeReference value);
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name,
                    ConstDataRopeReference value, DataFilter& filter);
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value);
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value, DataFilter& filter);

// Without positions (both 0).
void PutEntireField(MessageReceiver& r, ConstData name, ConstData value);
void PutEntireField(MessageReceiver& r, ConstData name, ConstData value, DataFilter& filter);
void PutEntireField(MessageReceiver& r, const char* name, ConstData value);
void PutEntireField(MessageReceiver& r, const char* name, ConstData value, DataFilter& filter);
void PutEntireField(MessageReceiver& r, ConstData name, ConstDataRopeReference value);
void PutEntireField(MessageReceiver& r, ConstData name, ConstDataRopeReference value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& r, const char* name, ConstDataRopeReference value);
void PutEntireField(MessageReceiver& r, const char* name, ConstDataRopeReference value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& r, const char* name, const UStringRef<UTF8>& value);
void PutEntireField(MessageReceiver& r, const char* name, const UStringRef<UTF8>& value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name,
                    const UStringRef<UTF8>& value);
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name, const UStringRef<UTF8>& value,
                    DataFilter& filter);
void PutEntireField(MessageReceiver& r, const char* name,
                    const UStringRef<IANANamedTextEncoding>& value);
void PutEntireField(MessageReceiver& r, const char* name,
                    const UStringRef<IANANamedTextEncoding>& value, DataFilter& filter);
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value);
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value, DataFilter& filter);

void PutEmptyBody(MessageReceiver& r, unsigned long long position);

}  // namespace orv::base
