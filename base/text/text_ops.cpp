#include "base/text/text_ops.h"

#include <cstring>
#include <string>

#include "base/bytes/lines.h"
#include "base/bytes/stream.h"
#include "base/text/transcode.h"

int CompareIgnoreCase(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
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
  std::string flat;
  StringReceiver collect(flat);
  LineFlattener flattener(ConstData(" "), collect);
  LineMaker maker(flattener);
  StartReceiveAndEnd(maker, EncodingCast<ConstData>(text));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(flat.data());
  return MakeUString(UStringRef<UTF8>(p, p + flat.size()));
}

AutoUString<UTF16> RemoveLineBreaks(const UStringRef<UTF16>& text) {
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
  for (uint64_t at = 0; at < len; at += Step(text.begin()[at]))
    ++count;
  return count;
}

template <class E>
uint64_t Position(const UStringRef<E>& text, uint64_t n) {
  uint64_t len = text.SizeInUnits();
  uint64_t at = 0;
  for (uint64_t i = 0; i < n && at < len; ++i)
    at += Step(text.begin()[at]);
  return at;
}

template <class E>
uint64_t PosFromOffset(const UStringRef<E>& text, uint64_t offset) {
  uint64_t limit = std::min<uint64_t>(offset, text.SizeInUnits());
  uint64_t count = 0;
  for (uint64_t at = 0; at < limit; at += Step(text.begin()[at]))
    ++count;
  return count;
}

}  // namespace

uint64_t CharLength(const UStringRef<UTF8>& text) {
  // Eight ASCII bytes at a time are eight characters; from the first other byte on, the
  // characters are stepped as everywhere else.
  const uint8_t* p = text.begin();
  const uint64_t len = text.SizeInUnits();
  uint64_t at = 0;
  while (len - at >= 8) {
    uint64_t word;
    std::memcpy(&word, p + at, 8);
    if ((word & 0x8080808080808080ull) != 0)
      break;
    at += 8;
  }
  if (len - at < 8) {
    // Fewer than eight bytes left, so no other byte stopped the run: an ASCII rest counts
    // its bytes. The rest is read in overlapping words, never past the text.
    const uint8_t* rest = p + at;
    const uint64_t n = len - at;
    uint64_t high = 0;
    if (len >= 8) {
      std::memcpy(&high, p + len - 8, 8);
    } else if (n >= 4) {
      uint32_t first, last;
      std::memcpy(&first, rest, 4);
      std::memcpy(&last, rest + n - 4, 4);
      high = first | last;
    } else if (n > 0) {
      high = rest[0] | rest[n / 2] | rest[n - 1];
    }
    if ((high & 0x8080808080808080ull) == 0)
      return len;
  }
  uint64_t count = at;
  for (; at < len; at += Step(p[at]))
    ++count;
  return count;
}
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
