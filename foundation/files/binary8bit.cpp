/*
 * Moves raw bytes to and from UTF-8, UTF-16, NUL-terminated local text and hexadecimal, either as
 * views over the same memory or as new text. The makers of UTF-8 and UTF-16 views first run a
 * trial transcode and throw when it fails, so a view that is returned has passed the check. UTF-16
 * copies go through CopyUnits16, which lifts the alignment demand of the in-place view. Functions
 * that write the result themselves size a UStringBody beforehand, fill it and move it out.
 */
#include "foundation/files/binary8bit.h"

#include <cstdint>
#include <cstring>

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/transcode.h"

namespace orv::files {

using namespace orv::base;

BinaryManipulationNotSupported::BinaryManipulationNotSupported()
    : ExceptionPL(U8("Operation not supported for Binary data.")) {}

NotValidHEX::NotValidHEX() : ExceptionPL(U8("Input is not valid hexadecimal.")) {}

namespace {

// Relabels the bytes without checking them; a caller may hand the result out only after IsUTF8 has
// accepted the same bytes.
UStringRef<UTF8> AsUTF8(const UStringRef<Binary8Bit>& bytes) {
  return UStringRef<UTF8>(bytes.begin(), bytes.begin() + bytes.SizeInUnits());
}

// The bytes copied into 16-bit units, so that any alignment of the source is safe; an odd
// last byte is left out.
AutoUString<UTF16> CopyUnits16(const UStringRef<Binary8Bit>& bytes) {
  size_t units = bytes.SizeInUnits() / 2;
  UStringBody<UTF16> body(UTF16(), units, units);
  // memcpy must not be given a null pointer even for zero bytes, so an empty range skips it.
  if (units != 0)
    std::memcpy(body.Get(), bytes.begin(), units * 2);
  return AutoUString<UTF16>(std::move(body));
}

}  // namespace

bool IsUTF8(const UStringRef<Binary8Bit>& bytes) noexcept {
  if (bytes.SizeInUnits() == 0)
    return true;
  try {
    // The converted text is dropped; only whether the call throws matters. A failed allocation
    // also ends in the catch and answers false, which keeps noexcept true.
    Transcode<UTF16, UTF8>(AsUTF8(bytes));
    return true;
  } catch (...) {
    return false;
  }
}

bool IsUTF16(const UStringRef<Binary8Bit>& bytes) noexcept {
  size_t n = bytes.SizeInUnits();
  if (n == 0)
    return true;
  // Has to come before the copy, which would drop the last byte: three bytes would otherwise be
  // judged by their first unit alone.
  if (n % 2 != 0)
    return false;
  try {
    AutoUString<UTF16> units = CopyUnits16(bytes);
    Transcode<UTF8, UTF16>(units.Ref());
    return true;
  } catch (...) {
    return false;
  }
}

UStringRef<UTF8> MakeUTF8Ref(const UStringRef<Binary8Bit>& bytes) {
  if (!IsUTF8(bytes))
    throw UnrepresentableBinaryStringU8();
  return AsUTF8(bytes);
}

UStringRef<Binary8Bit> MakeBinary8Bit8Ref(const UStringRef<UTF8>& text) {
  return UStringRef<Binary8Bit>(text.begin(), text.begin() + text.SizeInUnits());
}

AutoUString<UTF8> ToUTF8(const UStringRef<Binary8Bit>& bytes) {
  return MakeUString(MakeUTF8Ref(bytes));
}

UStringRef<UTF16> MakeUTF16Ref(const UStringRef<Binary8Bit>& bytes) {
  if (!IsUTF16(bytes))
    throw UnrepresentableBinaryStringU16();
  size_t n = bytes.SizeInUnits();
  // Empty input returns before the alignment test, so an empty range is accepted at any address.
  if (n == 0)
    return UStringRef<UTF16>();
  if (reinterpret_cast<std::uintptr_t>(bytes.begin()) % alignof(uint16_t) != 0)
    throw UnrepresentableBinaryStringU16();
  const uint16_t* p = reinterpret_cast<const uint16_t*>(bytes.begin());
  return UStringRef<UTF16>(p, p + n / 2);
}

AutoUString<UTF16> ToUTF16(const UStringRef<Binary8Bit>& bytes) {
  if (!IsUTF16(bytes))
    throw UnrepresentableBinaryStringU16();
  // IsUTF16 has refused odd counts, so the copy loses no byte here.
  return CopyUnits16(bytes);
}

AutoUString<Binary8Bit> ToBinary8Bit(const UStringRef<UTF16>& text) {
  size_t n = text.SizeInUnits() * 2;
  UStringBody<Binary8Bit> body(Binary8Bit(), n, n);
  if (n != 0)
    std::memcpy(body.Get(), text.begin(), n);
  return AutoUString<Binary8Bit>(std::move(body));
}

AutoUString<UTF8> ConvertFromUTF16(const UStringRef<Binary8Bit>& bytes) {
  if (bytes.SizeInUnits() < 2)
    return AutoUString<UTF8>();
  AutoUString<UTF16> units = CopyUnits16(bytes);
  return Transcode<UTF8, UTF16>(units.Ref());
}

AutoUString<Local8Bit> MakeBinaryLocalString(const UStringRef<Binary8Bit>& bytes) {
  size_t n = bytes.SizeInUnits();
  // Length n but room for n + 1 units: the NUL at index n lies outside the length.
  UStringBody<Local8Bit> body(Local8Bit(), n, uint64_t(n) + 1);
  UStringBody<Local8Bit>::CopyUnits(body.Get(), bytes.begin(), n);
  body.Get()[n] = 0;
  return AutoUString<Local8Bit>(std::move(body));
}

AutoUString<UTF8> MakeHexFromBinary8Bit(const UStringRef<Binary8Bit>& bytes) {
  size_t n = bytes.SizeInUnits();
  UStringBody<UTF8> body(UTF8(), n * 2, n * 2);
  uint8_t* out = body.Get();
  for (const uint8_t* p = bytes.begin(); p != bytes.begin() + n; ++p) {
    *out++ = Ascii::HexDigit(*p >> 4);
    *out++ = Ascii::HexDigit(*p & 0x0F);
  }
  return AutoUString<UTF8>(std::move(body));
}

AutoUString<Binary8Bit> MakeBinary8BitFromHex(const UStringRef<UTF8>& hex) {
  size_t n = hex.SizeInUnits();
  if (n % 2 != 0)
    throw NotValidHEX();
  const ByteSet& digits = Ascii::HexDigits();
  UStringBody<Binary8Bit> body(Binary8Bit(), n / 2, n / 2);
  uint8_t* out = body.Get();
  // Steps of two meet the end exactly only because odd counts were refused above; the same check
  // keeps p[1] inside the text.
  for (const uint8_t* p = hex.begin(); p != hex.begin() + n; p += 2) {
    // Both characters are tested before their values are used. "2f" then gives 2 * 16 + 15 = 47.
    if (!digits.Contains(p[0]) || !digits.Contains(p[1]))
      throw NotValidHEX();
    *out++ = uint8_t(Ascii::HexDigitValue(p[0]) * 16 + Ascii::HexDigitValue(p[1]));
  }
  return AutoUString<Binary8Bit>(std::move(body));
}

}  // namespace orv::files

namespace orv::base {

using namespace orv::files;

std::vector<UStringRef<Binary8Bit>> Split(const UStringRef<Binary8Bit>& text,
                                          const UStringRef<Binary8Bit>& separator, bool trim,
                                          bool keepEmpty) {
  // Every split yields at least one piece, and trimming any piece of binary text fails.
  if (trim)
    TrimAsciiWhitespace(text);
  // Reached only with trim false. The explicit template argument selects the library's template; a
  // plain Split call would choose this overload again and recurse.
  return Split<Binary8Bit>(text, separator, false, keepEmpty);
}

UStringRef<Binary8Bit> TrimAsciiWhitespace(const UStringRef<Binary8Bit>&) {
  throw BinaryManipulationNotSupported();
}

}  // namespace orv::base
