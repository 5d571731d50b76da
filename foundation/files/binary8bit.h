#pragma once

// Binary 8-bit text: bytes that carry no known character encoding (raw file names, binary
// strings of the relevance language, bytes read from devices), and the operations that move
// them to and from real text.
//
//   IsUTF8, IsUTF16                     whether the bytes are valid UTF-8 / host-order UTF-16
//                                       (the base transcoders decide what is valid)
//   MakeUTF8Ref, MakeUTF16Ref           the same bytes seen as UTF-8 / UTF-16, or an
//                                       Unrepresentable... error; no copy
//   ToUTF8, ToUTF16                     copies of those views
//   MakeBinary8Bit8Ref, ToBinary8Bit    text seen / copied as bytes (never fail)
//   ConvertFromUTF16                    host-order UTF-16 bytes converted to UTF-8
//   MakeBinaryLocalString               the bytes NUL-terminated, for the operating system
//   MakeHexFromBinary8Bit               two lower-case hexadecimal digits per byte
//   MakeBinary8BitFromHex               the reverse; either case; NotValidHEX otherwise
//   Split                               pieces between separators (no trimming: binary text
//                                       cannot be trimmed)
//   TrimAsciiWhitespace                 always raises BinaryManipulationNotSupported
// Concatenation (operator+), Join and Replace over binary text are the general text
// operations of foundation/base/text/text_ops.h.
//
// Contracts:
// - Views (MakeUTF8Ref, MakeUTF16Ref, MakeBinary8Bit8Ref, Split) point into the argument and
//   must not outlive it. A view is either valid or not made at all.
// - MakeUTF16Ref views the bytes in place, so they must start on a 2-byte boundary (as heap
//   text does; short owned text kept inside its object may not): a misaligned range raises
//   UnrepresentableBinaryStringU16 rather than make a view that cannot be read safely.
//   ToUTF16, IsUTF16 and ConvertFromUTF16 copy and take any alignment.
// - IsUTF8 and IsUTF16 never raise.
// - No state; any thread.
//
// Example:
//   AutoUString<UTF8> hex = MakeHexFromBinary8Bit(MakeBinary8Bit8Ref(U8("\xff/")));  // "ff2f"
//   AutoUString<Binary8Bit> back = MakeBinary8BitFromHex(U8("FF2f"));               // 2 bytes
//   IsUTF8(back);                                                                    // false

#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/ustring.h"

namespace orv::files {

// Bytes that cannot be read as text in the encoding asked for; the texts are the class
// names. The U8 and U16 kinds say which Unicode form the bytes failed.
class UnrepresentableBinaryString : public base::DebuggableException {};
class UnrepresentableBinaryStringU8 : public UnrepresentableBinaryString {};
class UnrepresentableBinaryStringU16 : public UnrepresentableBinaryString {};

// "Operation not supported for Binary data."
class BinaryManipulationNotSupported : public base::ExceptionPL {
 public:
  BinaryManipulationNotSupported();
};

// "Input is not valid hexadecimal."; or, with a detail (the error that made the bytes
// unreadable), that detail as its message.
class NotValidHEX : public base::ExceptionPL {
 public:
  NotValidHEX();
  explicit NotValidHEX(const base::UStringRef<base::UTF8>& detail)
      : ExceptionPL(detail), hasDetail_(true) {}
  bool HasDetail() const { return hasDetail_; }

 private:
  bool hasDetail_ = false;
};

bool IsUTF8(const base::UStringRef<base::Binary8Bit>& bytes) noexcept;
bool IsUTF16(const base::UStringRef<base::Binary8Bit>& bytes) noexcept;

base::UStringRef<base::UTF8> MakeUTF8Ref(const base::UStringRef<base::Binary8Bit>& bytes);
base::UStringRef<base::Binary8Bit> MakeBinary8Bit8Ref(const base::UStringRef<base::UTF8>& text);
base::AutoUString<base::UTF8> ToUTF8(const base::UStringRef<base::Binary8Bit>& bytes);

base::UStringRef<base::UTF16> MakeUTF16Ref(const base::UStringRef<base::Binary8Bit>& bytes);
base::AutoUString<base::UTF16> ToUTF16(const base::UStringRef<base::Binary8Bit>& bytes);
base::AutoUString<base::Binary8Bit> ToBinary8Bit(const base::UStringRef<base::UTF16>& text);
// Empty bytes give empty text; an odd last byte is ignored; invalid UTF-16 raises the base
// transcoder's InvalidTextEncoding.
base::AutoUString<base::UTF8> ConvertFromUTF16(const base::UStringRef<base::Binary8Bit>& bytes);

// The bytes followed by a NUL (not counted in the length); embedded NULs stay.
base::AutoUString<base::Local8Bit> MakeBinaryLocalString(
    const base::UStringRef<base::Binary8Bit>& bytes);

base::AutoUString<base::UTF8> MakeHexFromBinary8Bit(
    const base::UStringRef<base::Binary8Bit>& bytes);
// Pairs of hexadecimal digits of either case; an odd count or any other character
// (white space, "0x") raises NotValidHEX.
base::AutoUString<base::Binary8Bit> MakeBinary8BitFromHex(const base::UStringRef<base::UTF8>& hex);

}  // namespace orv::files

// Binary text's own forms of the text library's Split and TrimAsciiWhitespace, beside them so
// that the library's templates find them for binary text.
namespace orv::base {

// Pieces between occurrences of the separator; with keepEmpty empty pieces stay (a text
// ending in the separator has an empty last piece; empty text is one empty piece). An empty
// separator is never found. trim raises BinaryManipulationNotSupported.
std::vector<UStringRef<Binary8Bit>> Split(const UStringRef<Binary8Bit>& text,
                                          const UStringRef<Binary8Bit>& separator, bool trim,
                                          bool keepEmpty);

[[noreturn]] UStringRef<Binary8Bit> TrimAsciiWhitespace(const UStringRef<Binary8Bit>& text);

}  // namespace orv::base
