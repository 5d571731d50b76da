#include "relevance/engine/inspector_string.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/text/icu_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::relevance_engine {

using namespace orv::base;

boolean operator==(const inspector_string& a, const inspector_string& b) {
  std::uint64_t n = a.ByteLength();
  return n == b.ByteLength() && (n == 0 || std::memcmp(a.Begin(), b.Begin(), n) == 0);
}

boolean operator!=(const inspector_string& a, const inspector_string& b) {
  return !(a == b);
}

boolean operator<(const inspector_string& a, const inspector_string& b) {
  std::uint64_t na = a.ByteLength(), nb = b.ByteLength();
  if (na == 0 || nb == 0)
    return na < nb;
  // memcmp compares as unsigned bytes: the order of the code points.
  int c = std::memcmp(a.Begin(), b.Begin(), std::min(na, nb));
  return c < 0 || (c == 0 && na < nb);
}

boolean operator<=(const inspector_string& a, const inspector_string& b) {
  return !(b < a);
}

boolean Contains(const inspector_string& text, const inspector_string& part) {
  return text.Ref().Contains(part.Ref());
}

boolean StartsWith(const inspector_string& text, const inspector_string& start) {
  std::uint64_t n = start.ByteLength();
  return n <= text.ByteLength() && (n == 0 || std::memcmp(text.Begin(), start.Begin(), n) == 0);
}

bool EndsWith(const UStringRef<UTF8>& text, const UStringRef<UTF8>& end) {
  std::size_t n = end.SizeInUnits(), size = text.SizeInUnits();
  return n <= size && (n == 0 || std::memcmp(text.begin() + (size - n), end.begin(), n) == 0);
}

boolean EndsWith(const inspector_string& text, const inspector_string& end) {
  return EndsWith(text.Ref(), end.Ref());
}

inspector_string Concatenate(const inspector_string& a, const inspector_string& b) {
  AutoUString<UTF8> joined = MakeUString(a.Ref());
  joined += b.Ref();
  return inspector_string(std::move(joined));
}

namespace {

bool IsAscii(const inspector_string& s) {
  for (const std::uint8_t* p = s.Begin(); p != s.End(); ++p) {
    if (*p >= 0x80)
      return false;
  }
  return true;
}

// The root locale's full case mapping of ASCII text is the plain one of A-Z and a-z (no
// context rule reaches ASCII there), so text of ASCII bytes is mapped here, without the
// case mapper. from is 'a' for uppercase and 'A' for lowercase.
// Eight ASCII bytes mapped at once: a byte from `from` to `from` + 25 gets bit 5 flipped.
// No byte carries into the next: each is below 0x80, and below 0x80 + 0x1f after adding.
std::uint64_t MappedAsciiWord(std::uint64_t word, std::uint8_t from) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t atOrAboveFirst = word + (0x80 - from) * ones;
  const std::uint64_t aboveLast = word + (0x80 - from - 26) * ones;
  const std::uint64_t inRange = atOrAboveFirst & ~aboveLast & (0x80 * ones);
  return word ^ (inRange >> 2);
}

inspector_string MappedAscii(const inspector_string& s, std::uint8_t from) {
  const std::uint64_t n = s.ByteLength();
  // Built in the string's own body, which the result then takes over.
  AutoUString<UTF8> mapped;
  mapped.Body().Reset(s.Ref().Encoding(), n, n);
  std::uint8_t* out = mapped.begin();
  const std::uint8_t* in = s.Begin();
  // Whole words, the last one overlapping the one before it (a word read soon after is then
  // read as it was written); a text of fewer than eight bytes byte by byte.
  if (n >= 8) {
    for (std::uint64_t i = 0;; i += 8) {
      const std::uint64_t at = i + 8 <= n ? i : n - 8;
      std::uint64_t word;
      std::memcpy(&word, in + at, 8);
      word = MappedAsciiWord(word, from);
      std::memcpy(out + at, &word, 8);
      if (at + 8 == n)
        break;
    }
  } else {
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t c = in[i];
      out[i] = c >= from && c <= from + 25 ? std::uint8_t(c ^ 0x20) : c;
    }
  }
  return inspector_string(std::move(mapped));
}

}  // namespace

inspector_string AsUppercase(const inspector_string& s) {
  if (IsAscii(s))
    return MappedAscii(s, 'a');
  return inspector_string(ToUpper(s.Ref()));
}

inspector_string AsLowercase(const inspector_string& s) {
  if (IsAscii(s))
    return MappedAscii(s, 'A');
  return inspector_string(ToLower(s.Ref()));
}

inspector_string AsString(const inspector_string& s) {
  return s;
}

inspector_string string_of(const std::uint8_t* bytes, std::uint32_t count) {
  return AsInspectorString(UStringRef<UTF8>(bytes, bytes + count));
}

inspector_string string_of(const inspector_string& s) {
  return s;
}

inspector_string character_of(unsigned long long code) {
  if (code > 255)
    throw NoSuchObject();
  std::uint8_t byte = static_cast<std::uint8_t>(code);
  return inspector_string(MakeUString(UStringRef<UTF8>(&byte, &byte + 1)));
}

integer length_of(const inspector_string& s) {
  // Counted over the view, not from the character positions: a view made past its text's
  // end stands for the end.
  std::uint64_t n = CharLength(s.Ref());
  if (n > static_cast<std::uint64_t>(kGreatestInteger))
    throw NoSuchObject();
  return integer(static_cast<long long>(n));
}

AutoUString<UTF8> InspectorStringToUTF8(const inspector_string& s) {
  return MakeUString(s.Ref());
}

}  // namespace orv::relevance_engine
