#include "foundation/base/numbers/ascii.h"

#include <cassert>
#include <cstdint>
#include <cstring>

namespace orv::base {

// The classes are constant ByteSets (word k holds bytes 32k..32k+31, bit i
// standing for byte 32k+i), so they are constant-initialised: they exist before
// any code runs and need neither a built flag nor a lock.

const ByteSet& Ascii::Printable() {
  static constexpr ByteSet set(0, 0xFFFFFFFE, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Unprintable() {
  static constexpr ByteSet set(0xFFFFFFFF, 0x00000001, 0, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF,
                               0xFFFFFFFF, 0xFFFFFFFF);
  return set;
}
const ByteSet& Ascii::PlainText() {
  static constexpr ByteSet set(0, 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Control() {
  static constexpr ByteSet set(0xFFFFFFFF, 0, 0, 0x80000000, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::High() {
  static constexpr ByteSet set(0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  return set;
}
const ByteSet& Ascii::Low() {
  static constexpr ByteSet set(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::WhiteSpace() {
  static constexpr ByteSet set(0x00002600, 0x00000001, 0, 0, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::LinearWhiteSpace() {
  static constexpr ByteSet set(0x00000200, 0x00000001, 0, 0, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Alphabetic() {
  static constexpr ByteSet set(0, 0, 0x07FFFFFE, 0x07FFFFFE, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Numeric() {
  static constexpr ByteSet set(0, 0x03FF0000, 0, 0, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Alphanumeric() {
  static constexpr ByteSet set(0, 0x03FF0000, 0x07FFFFFE, 0x07FFFFFE, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Punctuation() {
  static constexpr ByteSet set(0, 0xFC00FFFE, 0xF8000001, 0x78000001, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::HexDigits() {
  static constexpr ByteSet set(0, 0x03FF0000, 0x0000007E, 0x0000007E, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Alphabetic_() {
  static constexpr ByteSet set(0, 0, 0x87FFFFFE, 0x07FFFFFE, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::Alphanumeric_() {
  static constexpr ByteSet set(0, 0x03FF0000, 0x87FFFFFE, 0x07FFFFFE, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::LowercaseAlphabet() {
  static constexpr ByteSet set(0, 0, 0, 0x07FFFFFE, 0, 0, 0, 0);
  return set;
}
const ByteSet& Ascii::UppercaseAlphabet() {
  static constexpr ByteSet set(0, 0, 0x07FFFFFE, 0, 0, 0, 0, 0);
  return set;
}
// Its only user trims trailing line ends off a text, so it holds exactly the
// line-end bytes.
const ByteSet& Ascii::Newline() {
  static constexpr ByteSet set(0x00002400, 0, 0, 0, 0, 0, 0, 0);
  return set;
}

namespace {

void MapRange(ConstData source, Data target, const std::array<unsigned char, 256>& table) {
  const std::uint64_t n = source.Length();
  const std::uint64_t room = target.Length();
  const std::uint64_t fit = n < room ? n : room;
  const unsigned char* from = source.Start();
  unsigned char* to = target.Start();
  // Forward, byte by byte: safe when both are the same range.
  for (std::uint64_t i = 0; i < fit; ++i)
    to[i] = table[from[i]];
  if (fit < n)
    throw DataOverflow();
}

void MapCursors(ConstBuffer& source, Buffer& target, const std::array<unsigned char, 256>& table) {
  const std::uint64_t n = source.RestLength();
  const std::uint64_t room = target.RoomLength();
  const std::uint64_t fit = n < room ? n : room;
  const unsigned char* from = source.Position();
  unsigned char* to = target.Position();
  for (std::uint64_t i = 0; i < fit; ++i)
    to[i] = table[from[i]];
  source.Advance(fit);
  target.Advance(fit);
}

// A..Z of eight bytes lowered at once, every other byte kept: lowercaseTable on a word.
std::uint64_t LowerWord(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t low = x & (0x7F * ones);
  const std::uint64_t fromA = low + (0x80 - 'A') * ones;      // bit 7 where low >= 'A'
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * ones;  // bit 7 where low > 'Z'
  const std::uint64_t upper = fromA & ~pastZ & ~x & (0x80 * ones);
  return x | (upper >> 2);
}

// MapCursors with lowercaseTable, a word at a time (field names and keywords are lowered
// for every lookup).
void LowerCursors(ConstBuffer& source, Buffer& target) {
  const std::uint64_t n = source.RestLength();
  const std::uint64_t room = target.RoomLength();
  const std::uint64_t fit = n < room ? n : room;
  const unsigned char* from = source.Position();
  unsigned char* to = target.Position();
  if (fit >= 8) {
    // Whole words, the last one ending with the range (lowering twice changes nothing).
    for (std::uint64_t i = 0;; i += 8) {
      if (i + 8 > fit)
        i = fit - 8;
      std::uint64_t word;
      std::memcpy(&word, from + i, 8);
      word = LowerWord(word);
      std::memcpy(to + i, &word, 8);
      if (i + 8 == fit)
        break;
    }
  } else {
    for (std::uint64_t i = 0; i < fit; ++i)
      to[i] = Ascii::lowercaseTable[from[i]];
  }
  source.Advance(fit);
  target.Advance(fit);
}

std::string MapCopy(ConstData source, const std::array<unsigned char, 256>& table) {
  std::string out(source.Length(), '\0');
  for (std::uint64_t i = 0; i < source.Length(); ++i) {
    out[i] = static_cast<char>(table[source[i]]);
  }
  return out;
}

std::int32_t CompareMapped(ConstData a, ConstData b, const std::array<unsigned char, 256>& table) {
  const std::uint64_t na = a.Length();
  const std::uint64_t nb = b.Length();
  const std::uint64_t n = na < nb ? na : nb;
  for (std::uint64_t i = 0; i < n; ++i) {
    const int x = table[a[i]];
    const int y = table[b[i]];
    if (x != y)
      return x - y;
  }
  return na > nb ? 1 : na < nb ? -1 : 0;
}

}  // namespace

void Ascii::CaseLoweringFilter::operator()(ConstBuffer& in, Buffer& out) {
  Ascii::LowerCase(in, out);
}
void Ascii::CaseRaisingFilter::operator()(ConstBuffer& in, Buffer& out) {
  Ascii::RaiseCase(in, out);
}

void Ascii::LowerCase(ConstData source, Data target) {
  MapRange(source, target, lowercaseTable);
}
void Ascii::RaiseCase(ConstData source, Data target) {
  MapRange(source, target, uppercaseTable);
}
void Ascii::LowerCase(ConstBuffer& source, Buffer& target) {
  LowerCursors(source, target);
}
void Ascii::RaiseCase(ConstBuffer& source, Buffer& target) {
  MapCursors(source, target, uppercaseTable);
}
std::string Ascii::LowerCase(ConstData source) {
  return MapCopy(source, lowercaseTable);
}
std::string Ascii::RaiseCase(ConstData source) {
  return MapCopy(source, uppercaseTable);
}

Ascii::CaseLoweringFilter& Ascii::LowerCase() {
  static CaseLoweringFilter filter;
  return filter;
}
Ascii::CaseRaisingFilter& Ascii::RaiseCase() {
  static CaseRaisingFilter filter;
  return filter;
}

bool Ascii::IsLowercase(ConstData d) {
  return !UppercaseAlphabet().ContainsAny(d);
}
bool Ascii::IsUppercase(ConstData d) {
  return !LowercaseAlphabet().ContainsAny(d);
}

bool Ascii::EqualIgnoringCase(ConstData a, ConstData b) {
  if (a.Length() != b.Length())
    return false;
  if (a.Start() == b.Start())
    return true;
  for (std::uint64_t i = 0; i < a.Length(); ++i) {
    if (lowercaseTable[a[i]] != lowercaseTable[b[i]])
      return false;
  }
  return true;
}

std::int32_t Ascii::CompareLowercase(ConstData a, ConstData b) {
  return CompareMapped(a, b, lowercaseTable);
}
std::int32_t Ascii::CompareUppercase(ConstData a, ConstData b) {
  return CompareMapped(a, b, uppercaseTable);
}

std::int32_t Ascii::CompareLowercase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  // NUL maps to 0 and nothing else does, so the string that ends first gives a
  // negative difference against the other's next byte.
  for (;; ++x, ++y) {
    const int p = lowercaseTable[*x];
    const int q = lowercaseTable[*y];
    if (p != q)
      return p - q;
    if (p == 0)
      return 0;
  }
}

bool Ascii::CaseTablesAreCorrect() {
  for (int b = 0; b < 256; ++b) {
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    if (lowercaseTable[b] != (upper ? b + 0x20 : b))
      return false;
    if (uppercaseTable[b] != (lower ? b - 0x20 : b))
      return false;
  }
  return true;
}

void Ascii::InitializeStaticDataAtStartup() {
  LowerCase();
  RaiseCase();
  Printable();
  Unprintable();
  PlainText();
  Control();
  High();
  Low();
  WhiteSpace();
  LinearWhiteSpace();
  Alphabetic();
  Numeric();
  Alphanumeric();
  Punctuation();
  HexDigits();
  Alphabetic_();
  Alphanumeric_();
  LowercaseAlphabet();
  UppercaseAlphabet();
  Newline();
}

void AssertCaseTablesAreCorrect() {
  assert(Ascii::CaseTablesAreCorrect());
}

namespace {

// Static data first: the filters exist before main, so no thread races to
// build them.
struct AsciiStartup {
  AsciiStartup() {
    AssertCaseTablesAreCorrect();
    Ascii::InitializeStaticDataAtStartup();
  }
} asciiStartup;

}  // namespace

}  // namespace orv::base
