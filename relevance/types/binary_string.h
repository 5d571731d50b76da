#pragma once
// binary_string: the relevance "binary_string" value, bytes with no text encoding of their
// own.
//
// A value holds its bytes (SharedUString<Binary8Bit>: up to 64 bytes inside the value,
// longer ones in a heap buffer that copies share, counted, never changed) and views a
// range of them: first and end byte offsets into the bytes, and the two pointers they
// stand for. Every value made here views all its bytes; the binary substring
// (binary_substring.h) derives from binary_string, views part of its bytes (sharing its
// parent's buffer) and overrides GetInspectorString.
//
// What reads what:
//   the view [Begin(), End())   relations, "length", "&", the UTF-16, local, "zqf" and
//                               named-encoding conversions, GetBinaryString
//   the whole bytes field       IsValidUTF8, GetInspectorString, the fingerprint
// (for the values of this module the two are the same).
//
// Relations are byte-wise, exactly as for strings: equal by length and bytes, ordered by
// unsigned bytes with the empty value least; an empty part is always contained, started
// and ended with.
//
// Conversions to text (the casts from "binary_string"):
//   "string", "utf8 string"  the bytes, when well-formed UTF-8 (UnrepresentableBinaryStringU8
//                            otherwise); not normalised
//   "utf16 string"           UTF-16 code units in the machine's byte order (little-endian),
//                            no byte-order mark handling; an odd count or an unpaired
//                            surrogate raises UnrepresentableBinaryStringU16
//   "local string"           from the process's local 8-bit encoding (taken over unchecked
//                            in a UTF-8 locale); failure: UnrepresentableBinaryString
//   "zqf string"             from the content-exchange encoding, invalid sequences
//                            substituted; only a converter that cannot work raises
//                            UnrepresentableBinaryString
// Conversions from text (the casts from "string", registered with the string vocabulary):
//   "binary_string", "utf8 binary_string"   the string's UTF-8 bytes
//   "utf16 binary_string"    UTF-16 in the machine's byte order, no byte-order mark
//   "local binary_string"    the local 8-bit encoding; its errors pass unchanged
//   "zqf binary_string"      the content-exchange encoding, stopping at a character it
//                            cannot hold: CharacterSetResult
// Embedded NUL bytes survive the local conversions in both directions (the C library
// would stop at the first one; NUL is NUL in every local encoding, so the text between
// NULs is converted piece by piece).
//
// "binary_string" of a text: percent-decoding when the text holds a "%" (malformed escapes,
// a trailing "%" among them, pass through unchanged), hexadecimal otherwise (pairs of
// digits of either case; an odd count or any other byte raises NotValidHEX).
//
// Encoding lists ("representable in", "representation in"): names separated by ";"
// (ENCODING_SEPARATOR), each trimmed of ASCII white space, empty ones skipped, tried in
// order. "UTF-8" and "UTF8" (ASCII case ignored) test the bytes as UTF-8; any other name
// opens a converter that stops at the first invalid sequence; every failure of one name
// (too long, unknown, invalid bytes) only moves on to the next. "representable in" answers
// False when no name works; "representation in" raises UnrepresentableBinaryString.
//
// Errors and the sentences users see for them (content/evaluation/expression_message_maker.h):
//   UnrepresentableBinaryString          "Unrepresentable binary data in binary_string."
//   UnrepresentableBinaryStringU8        "... binary_string. Not UTF-8."
//   UnrepresentableBinaryStringU16       "... binary_string. Not UTF-16."
//   UnrepresentableBinaryStringEncoding  "... binary_string. Encoding not valid."
//   NotValidHEX                          "Input is not valid hexadecimal."
//   CharacterSetResult                   its own text
// The family's base and its U8 and U16 kinds are those of foundation/files/binary8bit.h, so
// catching UnrepresentableBinaryString catches them all. StringEncodingError
// (relevance/engine/parser.h) is shared with the parser.
//
// Threads: values are immutable after construction; copies share long bytes (the sharing
// count is locked, the bytes never change), so copies may live on different threads.
//
// Example:
//   binary_string b = binary_string_of(AsInspectorString(U8("48656c6c6f")));   // "Hello"
//   length_of(b);                                      // integer(5)
//   BinaryStringAsString(b) == AsInspectorString(U8("Hello"));                 // True
//   BinaryStringAsString(byte_of(255));                // throws UnrepresentableBinaryStringU8

#include <cstdint>
#include <exception>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/shared_ustring.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/binary8bit.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/boolean.h"

namespace orv::relevance_engine {
class inspector_string;
class integer;
}  // namespace orv::relevance_engine

namespace orv::types {

// UnrepresentableBinaryString and its U8 and U16 kinds are in files/binary8bit.h.
class UnrepresentableBinaryStringEncoding : public files::UnrepresentableBinaryString {};

// The separator of encoding lists: ";".
extern const base::UStringRef<base::UTF8> ENCODING_SEPARATOR;

class binary_string {
 public:
  using Byte = std::uint8_t;

  // No bytes.
  binary_string() { SetView(0, 0); }
  // A copy of the bytes, all of them viewed.
  explicit binary_string(const base::UStringRef<base::Binary8Bit>& bytes) : bytes_(bytes) {
    SetView(0, bytes_.Ref().SizeInUnits());
  }
  // Takes the bytes over, all of them viewed.
  explicit binary_string(base::AutoUString<base::Binary8Bit>&& bytes);
  binary_string(const binary_string& other) : bytes_(other.bytes_) {
    SetView(other.firstByte_, other.endByte_);
  }
  binary_string& operator=(const binary_string& other) {
    if (this != &other) {
      bytes_ = other.bytes_;
      SetView(other.firstByte_, other.endByte_);
    }
    return *this;
  }
  virtual ~binary_string() = default;

  // The bytes as a string: UnrepresentableBinaryStringU8 unless IsValidUTF8().
  virtual relevance_engine::inspector_string GetInspectorString() const;
  // A new plain value of the view's bytes (sharing them when the view is all the bytes).
  virtual binary_string GetBinaryString() const;

  // The whole bytes field is well-formed UTF-8; never raises.
  bool IsValidUTF8() const;
  // The whole bytes field seen as UTF-8 text (unchecked).
  base::UStringRef<base::UTF8> GetBinaryUTF8Ref() const;

  const Byte* Begin() const { return begin_; }
  const Byte* End() const { return end_; }
  std::uint64_t ByteLength() const { return std::uint64_t(end_ - begin_); }
  std::uint64_t FirstByte() const { return firstByte_; }
  std::uint64_t EndByte() const { return endByte_; }
  // The view.
  base::UStringRef<base::Binary8Bit> Bytes() const {
    return base::UStringRef<base::Binary8Bit>(begin_, end_);
  }
  // The whole bytes field.
  const base::SharedUString<base::Binary8Bit>& Field() const { return bytes_; }
  // The view is the whole bytes field.
  bool ViewsAll() const { return firstByte_ == 0 && endByte_ == bytes_.Ref().SizeInUnits(); }

  static const char* TypeName() { return "binary_string"; }

 protected:
  // For substring types: a copy of the bytes viewing [firstByte, endByte) of them (offsets
  // past the end stand for the end).
  binary_string(const base::UStringRef<base::Binary8Bit>& bytes, std::uint64_t firstByte,
                std::uint64_t endByte)
      : bytes_(bytes) {
    SetView(firstByte, endByte);
  }
  // The same over shared bytes: no copy of a heap buffer.
  binary_string(const base::SharedUString<base::Binary8Bit>& bytes, std::uint64_t firstByte,
                std::uint64_t endByte)
      : bytes_(bytes) {
    SetView(firstByte, endByte);
  }

 private:
  // Pointers are worked out again from the offsets: short bytes live inside the value, so
  // a copy's bytes are elsewhere.
  void SetView(std::uint64_t first, std::uint64_t end) {
    std::uint64_t size = bytes_.Ref().SizeInUnits();
    if (end > size)
      end = size;
    if (first > end)
      first = end;
    firstByte_ = first;
    endByte_ = end;
    begin_ = bytes_.begin() + first;
    end_ = bytes_.begin() + end;
  }

  base::SharedUString<base::Binary8Bit> bytes_;
  std::uint64_t firstByte_ = 0;
  std::uint64_t endByte_ = 0;
  const Byte* begin_ = nullptr;
  const Byte* end_ = nullptr;
};

// Feeds the whole bytes field: equal bytes give equal fingerprints.
inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const binary_string& b) {
  Fingerprint_Byte_Range(&fingerprinter, b.Field().begin(), b.Field().end());
  return fingerprinter;
}

// Making values.
binary_string binary_string_of(const relevance_engine::inspector_string& text);
binary_string AsHexadecimalBinaryString(const relevance_engine::inspector_string& text);
// One byte of value n; NoSuchObject above 255.
binary_string byte_of(unsigned long long n);

relevance_engine::integer length_of(const binary_string& b);

relevance_engine::boolean operator==(const binary_string& a, const binary_string& b);
relevance_engine::boolean operator!=(const binary_string& a, const binary_string& b);
relevance_engine::boolean operator<(const binary_string& a, const binary_string& b);
relevance_engine::boolean operator<=(const binary_string& a, const binary_string& b);
relevance_engine::boolean Contains(const binary_string& text, const binary_string& part);
relevance_engine::boolean StartsWith(const binary_string& text, const binary_string& start);
relevance_engine::boolean EndsWith(const binary_string& text, const binary_string& end);
binary_string Concatenate(const binary_string& a, const binary_string& b);

// Validity tests; none raises.
relevance_engine::boolean IsValidString(const binary_string& b);
relevance_engine::boolean IsValidUTF8(const binary_string& b);
relevance_engine::boolean IsValidUTF16(const binary_string& b);
relevance_engine::boolean TestMultiEncoding(const relevance_engine::inspector_string& encodings,
                                            const binary_string& b);

// "UTF-8" or "UTF8", ASCII case ignored.
bool IsUTF8Encoding(const base::UStringRef<base::UTF8>& name);

// To text.
relevance_engine::inspector_string TranscodingMulti(
    const relevance_engine::inspector_string& encodings, const binary_string& b);
relevance_engine::inspector_string BinaryStringAsString(const binary_string& b);
relevance_engine::inspector_string BinaryStringAsUTF8String(const binary_string& b);
relevance_engine::inspector_string BinaryStringAsUTF16String(const binary_string& b);
relevance_engine::inspector_string BinaryStringAsLocalString(const binary_string& b);
relevance_engine::inspector_string BinaryStringAsZqfString(const binary_string& b);

// From text.
binary_string AsBinaryString(const relevance_engine::inspector_string& s);
binary_string AsBinaryUTF8String(const relevance_engine::inspector_string& s);
binary_string AsBinaryUTF16String(const relevance_engine::inspector_string& s);
binary_string AsBinaryLocalString(const relevance_engine::inspector_string& s);
binary_string AsBinaryZqfString(const relevance_engine::inspector_string& s);

}  // namespace orv::types
