/*
 * Lets code that already holds a field's name and value send them to a MessageReceiver as the
 * events a parser would report. The PutEntireField overloads differ only in how name, value,
 * positions and filter are given; they turn names and texts into byte views and end in Put, which
 * fixes the event order. PutEmptyBody does the same for a body without lines. Start and ReceiveEnd
 * of the message itself are not sent here, so the caller puts them around these calls.
 */
#include "foundation/base/bytes/message_receiver.h"

#include <cstring>

#include "foundation/base/text/local8bit.h"

namespace orv::base {

namespace {

// Stateless, so constant-initialised before any dynamic initialiser can ask
// for it.
constinit IgnoreMessageReceiver ignoreMessageReceiver;

}  // namespace

MessageReceiver::~MessageReceiver() = default;

// Hands out one shared object, so callers borrow it and must not delete it.
MessageReceiver& MessageReceiver::Ignore() {
  return ignoreMessageReceiver;
}

namespace {

// A null name becomes an empty name, since strlen must not be given null. The bytes are passed on
// as spelled: unlike HeaderMaker, nothing here lowers A-Z.
ConstData NameOf(const char* name) {
  return name ? ConstData(name, std::strlen(name)) : ConstData();
}

ConstData NameOf(const UStringRef<UTF8>& name) {
  return ConstData(name.begin(), name.SizeInUnits());
}

// Views the text's bytes without converting or copying them, so the text must outlive the view.
// ConstData counts bytes, which makes the size in units right only for encodings with one-byte
// units.
template <class E>
ConstData BytesOf(const UStringRef<E>& text) {
  return ConstData(text.begin(), text.SizeInUnits());
}

// The one core: the value's pieces reach the field receiver, through the filter when one is
// given.
template <class Deliver>
void Put(MessageReceiver& r, MessagePositions at, ConstData name, DataFilter* filter,
         Deliver deliver) {
  // StartField comes first because it chooses the receiver of the value. If that receiver or
  // deliver throws, the calls below are skipped and the field stays without its EndField.
  DataReceiver& field = r.StartField(at.first, name);
  if (filter) {
    // The filterer stands in front of field, so Start and ReceiveEnd go to it and not to field
    // directly. ReceiveEnd has to come before EndField, as a filter may hold back bytes until the
    // end.
    DataFilterer filtering(field, *filter);
    filtering.Start();
    deliver(static_cast<DataReceiver&>(filtering));
    filtering.ReceiveEnd();
  } else {
    field.Start();
    deliver(field);
    field.ReceiveEnd();
  }
  // Reported only after the value has ended. For the line "a: b" at offset 0, positions {0, 4}
  // give StartField(0), the value "b", then EndField(4).
  r.EndField(at.second);
}

void PutBytes(MessageReceiver& r, MessagePositions at, ConstData name, ConstData value,
              DataFilter* filter) {
  // The value goes out in a single Receive, which is made for an empty value too.
  Put(r, at, name, filter, [&](DataReceiver& out) { out.Receive(value); });
}

void PutRope(MessageReceiver& r, MessagePositions at, ConstData name, ConstDataRopeReference value,
             DataFilter* filter) {
  Put(r, at, name, filter, [&](DataReceiver& out) {
    // One Receive for each piece of the rope, without joining them. A rope with no pieces gives
    // Start and ReceiveEnd with nothing between.
    for (ConstData piece : value)
      out.Receive(piece);
  });
}

// A C-string name takes the value in the local 8-bit encoding.
void PutLocal(MessageReceiver& r, MessagePositions at, const char* name,
              const UStringRef<UTF8>& value, DataFilter* filter) {
  // The converted text needs a named variable: PutBytes gets only a view of it, which must stay
  // valid until the field has ended.
  AutoUString<Local8Bit> local = UnixPlatform::ToLocal8Bit(value);
  PutBytes(r, at, NameOf(name), BytesOf(local.Ref()), filter);
}

}  // namespace

void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name, ConstData value) {
  PutBytes(r, at, name, value, nullptr);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name, ConstData value,
                    DataFilter& filter) {
  PutBytes(r, at, name, value, &filter);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name, ConstData value) {
  PutBytes(r, at, NameOf(name), value, nullptr);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name, ConstData value,
                    DataFilter& filter) {
  PutBytes(r, at, NameOf(name), value, &filter);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<UTF8>& value) {
  PutBytes(r, at, NameOf(name), BytesOf(value), nullptr);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<UTF8>& value, DataFilter& filter) {
  PutBytes(r, at, NameOf(name), BytesOf(value), &filter);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name,
                    ConstDataRopeReference value) {
  PutRope(r, at, name, value, nullptr);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, ConstData name,
                    ConstDataRopeReference value, DataFilter& filter) {
  PutRope(r, at, name, value, &filter);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name,
                    ConstDataRopeReference value) {
  PutRope(r, at, NameOf(name), value, nullptr);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, const char* name,
                    ConstDataRopeReference value, DataFilter& filter) {
  PutRope(r, at, NameOf(name), value, &filter);
}
// Only the value's bytes are passed on; the receiver is not told which encoding they are in.
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value) {
  PutBytes(r, at, NameOf(name), BytesOf(value), nullptr);
}
void PutEntireField(MessageReceiver& r, MessagePositions at, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value, DataFilter& filter) {
  PutBytes(r, at, NameOf(name), BytesOf(value), &filter);
}

// The overloads from here on take no positions, so StartField and EndField get the offsets of a
// default MessagePositions.
void PutEntireField(MessageReceiver& r, ConstData name, ConstData value) {
  PutBytes(r, MessagePositions{}, name, value, nullptr);
}
void PutEntireField(MessageReceiver& r, ConstData name, ConstData value, DataFilter& filter) {
  PutBytes(r, MessagePositions{}, name, value, &filter);
}
void PutEntireField(MessageReceiver& r, const char* name, ConstData value) {
  PutBytes(r, MessagePositions{}, NameOf(name), value, nullptr);
}
void PutEntireField(MessageReceiver& r, const char* name, ConstData value, DataFilter& filter) {
  PutBytes(r, MessagePositions{}, NameOf(name), value, &filter);
}
void PutEntireField(MessageReceiver& r, ConstData name, ConstDataRopeReference value) {
  PutRope(r, MessagePositions{}, name, value, nullptr);
}
void PutEntireField(MessageReceiver& r, ConstData name, ConstDataRopeReference value,
                    DataFilter& filter) {
  PutRope(r, MessagePositions{}, name, value, &filter);
}
void PutEntireField(MessageReceiver& r, const char* name, ConstDataRopeReference value) {
  PutRope(r, MessagePositions{}, NameOf(name), value, nullptr);
}
void PutEntireField(MessageReceiver& r, const char* name, ConstDataRopeReference value,
                    DataFilter& filter) {
  PutRope(r, MessagePositions{}, NameOf(name), value, &filter);
}
// The type of the name decides the value's encoding. With a C-string name, UTF-8 bytes C3 A9
// arrive as the single byte E9 where the local encoding is Latin-1; the overload with a UTF-8 name
// passes C3 A9 unchanged.
void PutEntireField(MessageReceiver& r, const char* name, const UStringRef<UTF8>& value) {
  PutLocal(r, MessagePositions{}, name, value, nullptr);
}
void PutEntireField(MessageReceiver& r, const char* name, const UStringRef<UTF8>& value,
                    DataFilter& filter) {
  PutLocal(r, MessagePositions{}, name, value, &filter);
}
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name,
                    const UStringRef<UTF8>& value) {
  PutBytes(r, MessagePositions{}, NameOf(name), BytesOf(value), nullptr);
}
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name, const UStringRef<UTF8>& value,
                    DataFilter& filter) {
  PutBytes(r, MessagePositions{}, NameOf(name), BytesOf(value), &filter);
}
// Despite the C-string name, this value is not converted to the local encoding.
void PutEntireField(MessageReceiver& r, const char* name,
                    const UStringRef<IANANamedTextEncoding>& value) {
  PutBytes(r, MessagePositions{}, NameOf(name), BytesOf(value), nullptr);
}
void PutEntireField(MessageReceiver& r, const char* name,
                    const UStringRef<IANANamedTextEncoding>& value, DataFilter& filter) {
  PutBytes(r, MessagePositions{}, NameOf(name), BytesOf(value), &filter);
}
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value) {
  PutBytes(r, MessagePositions{}, NameOf(name), BytesOf(value), nullptr);
}
void PutEntireField(MessageReceiver& r, const UStringRef<UTF8>& name,
                    const UStringRef<IANANamedTextEncoding>& value, DataFilter& filter) {
  PutBytes(r, MessagePositions{}, NameOf(name), BytesOf(value), &filter);
}

// Gives the events MessageMaker reports when the input ends without an empty line: at position 4,
// StartBody(4), then Start(4) and ReceiveEnd(4) on the body's receiver. The message's own
// ReceiveEnd is left to the caller.
void PutEmptyBody(MessageReceiver& r, unsigned long long position) {
  LineReceiver& body = r.StartBody(position);
  body.Start(position);
  body.ReceiveEnd(position);
}

}  // namespace orv::base
