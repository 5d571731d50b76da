/*
 * Compares, trims and flattens UTF-8 text and converts between character counts and unit offsets.
 * Comparisons and line-break removal hand the work to byte-level helpers through a ConstData view,
 * while the trims only move the two ends of a view. The counting functions are thin wrappers over
 * templates that advance by Step, so they agree on where each character starts, even in ill-formed
 * text.
 */
#include "foundation/base/text/text_ops.h"

#include <cstring>
#include <string>

#include "foundation/base/bytes/lines.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/transcode.h"

namespace orv::base {

int CompareIgnoreCase(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  // An empty side is settled by length alone, so its pointers never reach the byte comparison:
  // empty against five units gives -5.
  if (a.SizeInUnits() == 0 || b.SizeInUnits() == 0) {
    return text_ops_internal::LengthDifference(a.SizeInUnits(), b.SizeInUnits());
  }
  return Ascii::CompareLowercase(EncodingCast<ConstData>(a), EncodingCast<ConstData>(b));
}

bool EqualIgnoringCase(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  if (a.SizeInUnits() == 0 || b.SizeInUnits() == 0) {
    return a.SizeInUnits() == b.SizeInUnits();
  }
  return Ascii::EqualIgnoringCase(EncodingCast<ConstData>(a), EncodingCast<ConstData>(b));
}

bool StartsWithIgnoringCase(const UStringRef<UTF8>& text, const UStringRef<UTF8>& prefix) {
  size_t k = prefix.SizeInUnits();
  // Must come before the view below is built, since begin() + k would otherwise point past the end
  // of text.
  if (k > text.SizeInUnits())
    return false;
  return EqualIgnoringCase(UStringRef<UTF8>(text.begin(), text.begin() + k), prefix);
}

UStringRef<UTF8> TrimLeadingAsciiWhitespace(const UStringRef<UTF8>& text) {
  const ByteSet& ws = Ascii::WhiteSpace();
  const uint8_t* b = text.begin();
  const uint8_t* e = b + text.SizeInUnits();
  while (b < e && text_ops_internal::IsAsciiIn(*b, ws))
    ++b;
  return UStringRef<UTF8>(b, e);
}

UStringRef<UTF8> TrimTrailingAsciiWhitespace(const UStringRef<UTF8>& text) {
  const ByteSet& ws = Ascii::WhiteSpace();
  const uint8_t* b = text.begin();
  const uint8_t* e = b + text.SizeInUnits();
  while (e > b && text_ops_internal::IsAsciiIn(e[-1], ws))
    --e;
  return UStringRef<UTF8>(b, e);
}

UStringRef<UTF8> TrimToLeadingAsciiWhitespace(const UStringRef<UTF8>& text) {
  const ByteSet& ws = Ascii::WhiteSpace();
  const uint8_t* b = text.begin();
  const uint8_t* e = b + text.SizeInUnits();
  while (b < e && *b < 0x80 && !ws.Contains(*b))
    ++b;
  return UStringRef<UTF8>(b, e);
}

AutoUString<UTF8> RemoveLineBreaks(const UStringRef<UTF8>& text) {
  // The receivers are built from last to first because each takes the next one by reference: maker
  // splits the lines, flattener puts a space between them, and collect appends to flat.
  std::string flat;
  StringReceiver collect(flat);
  LineFlattener flattener(ConstData(" "), collect);
  LineMaker maker(flattener);
  StartReceiveAndEnd(maker, EncodingCast<ConstData>(text));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(flat.data());
  return MakeUString(UStringRef<UTF8>(p, p + flat.size()));
}

AutoUString<UTF16> RemoveLineBreaks(const UStringRef<UTF16>& text) {
  // The inner Transcode yields UTF-8, which selects the UTF-8 overload, so this does not call
  // itself.
  return Transcode<UTF16, UTF8>(RemoveLineBreaks(Transcode<UTF8, UTF16>(text)));
}

AutoUString<UTF32> RemoveLineBreaks(const UStringRef<UTF32>& text) {
  return Transcode<UTF32, UTF8>(RemoveLineBreaks(Transcode<UTF8, UTF32>(text)));
}

namespace {

uint64_t Step(uint8_t lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
uint64_t Step(uint16_t lead) {
  return lead >= 0xD800 && lead < 0xDC00 ? 2 : 1;
}

template <class E>
uint64_t Length(const UStringRef<E>& text) {
  uint64_t len = text.SizeInUnits();
  uint64_t count = 0;
  // A character cut off at the end still counts once: for bytes 41 C3, at goes 0, 1, 3 and the
  // count is 2.
  for (uint64_t at = 0; at < len; at += Step(text.begin()[at]))
    ++count;
  return count;
}

template <class E>
uint64_t Position(const UStringRef<E>& text, uint64_t n) {
  uint64_t len = text.SizeInUnits();
  uint64_t at = 0;
  // An n beyond the last character stops at the end of the walk. For bytes 41 E2 and n = 2, at
  // goes 0, 1, 4, past the length of 2, so check the result before indexing.
  for (uint64_t i = 0; i < n && at < len; ++i)
    at += Step(text.begin()[at]);
  return at;
}

template <class E>
uint64_t PosFromOffset(const UStringRef<E>& text, uint64_t offset) {
  uint64_t limit = std::min<uint64_t>(offset, text.SizeInUnits());
  uint64_t count = 0;
  // An offset inside a character counts that character: for C3 A9 41, offsets 1 and 2 both give 1,
  // and offset 3 gives 2.
  for (uint64_t at = 0; at < limit; at += Step(text.begin()[at]))
    ++count;
  return count;
}

}  // namespace

namespace text_ops_internal {

uint64_t SteppedCharLength(const uint8_t* text, uint64_t length, uint64_t at) {
  uint64_t count = 0;
  // Returns 0 when at has already reached length.
  for (; at < length; at += Step(text[at]))
    ++count;
  return count;
}

}  // namespace text_ops_internal

uint64_t CharLength(const UStringRef<UTF16>& text) {
  return Length(text);
}
uint64_t CharBytePosition(const UStringRef<UTF8>& text, uint64_t n) {
  return Position(text, n);
}
uint64_t CharBytePosition(const UStringRef<UTF16>& text, uint64_t n) {
  return Position(text, n);
}
uint64_t CharPosFromOffset(const UStringRef<UTF8>& text, uint64_t offset) {
  return PosFromOffset(text, offset);
}
uint64_t CharPosFromOffset(const UStringRef<UTF16>& text, uint64_t offset) {
  return PosFromOffset(text, offset);
}

}  // namespace orv::base
