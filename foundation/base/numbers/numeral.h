#pragma once

// Integer numerals: integers to ASCII digits and ASCII digits to integers,
// without allocation and without the C library (no text depends on the locale).
//
//   Numeral                    the digits of one integer in radix 2..36, built
//                              on the stack, viewed as a byte range
//   ConstDataOfCapacity<N>     a fixed-capacity inline copy of up to N bytes
//   USAsciiStringOfCapacity<N> the same holding ASCII text: the result of the
//                              makers and of the other fixed-width texts
//   MakeAscii...Numeral        decimal or hex text with a minimum digit count
//   TryReadAscii...Numeral     whole-range readers giving a ReadNumeralResult
//   ReadAscii...Numeral        the same, throwing NotANumeral / NumeralTooLarge
//   ReadAscii...WithDefault    the same, giving a default on any failure
//   ...EatingReadNumeral       the first run of digits anywhere in a text
//   ConstDataToUint64, PointersToUint32, Uint64Maker
//                              decimal with blanks tolerated (header values)
//
// Reading rules. The readers take the whole range as one numeral: no blank, no
// prefix, no trailing text; leading zeros are allowed. Decimal readers of
// signed types take one leading "-" or "+"; hex readers take no sign and no
// "0x". Overflow is exact: the most negative value of each signed type reads,
// one beyond either limit is TooLarge. The check for overflow of a step comes
// before the check of its byte, so a numeral that already fills 64 bits
// followed by any byte is TooLarge, while a bad byte met earlier is NotNumeric.
// The unsigned 64-bit decimal try-reader leaves a partial value in its output
// on failure; every other reader writes its output only on success.
//
// Threads: everything here is a plain value or a pure function; a Uint64Maker
// is used by one thread at a time.
//
// Example:
//   Numeral n(-5);
//   n.PadTo(3);
//   ConstData text = n;                                   // "-005"
//   USAsciiStringOfCapacity<8> hex = MakeAsciiHexNumeral(255, 4);   // "00ff"
//   unsigned long long v;
//   TryReadAsciiDecimalNumeral(ConstData("007"), v);      // Success, v == 7
//   ReadAsciiSignedDecimalNumeral(ConstData("-12"));      // -12
//   StringEatingReadNumeral("abc-123def45");              // 123

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/data_rope.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// The input of a ConstDataOfCapacity, or a maker's result, is longer than the
// capacity.
class ConstDataCapacityExceeded : public DebuggableException {};
// The throwing readers: empty text or a byte that is not allowed.
class NotANumeral : public DebuggableException {};
// The throwing readers: the value does not fit the result type.
class NumeralTooLarge : public DebuggableException {};

// ---------------------------------------------------------------------------
// ConstDataOfCapacity<N>: a copy of at most N bytes held inline, followed by a
// zero byte (two zero bytes when copied from one ConstData), so its bytes can
// be handed to C as a string. Copies copy the bytes.
template <std::size_t N>
class ConstDataOfCapacity {
 public:
  // Empty.
  ConstDataOfCapacity() { bytes_[0] = bytes_[1] = 0; }
  // Throws ConstDataCapacityExceeded, copying nothing, when d is longer than N.
  ConstDataOfCapacity(ConstData d) {
    const std::uint64_t n = d.Length();
    if (n > N)
      throw ConstDataCapacityExceeded();
    for (std::uint64_t i = 0; i < n; ++i)
      bytes_[i] = d[i];
    bytes_[n] = 0;
    bytes_[n + 1] = 0;
    length_ = n;
  }
  // The pieces one after the other; the same capacity rule.
  ConstDataOfCapacity(ConstDataRopeReference rope) {
    const std::uint64_t n = TotalLength(rope);
    if (n > N)
      throw ConstDataCapacityExceeded();
    std::uint64_t at = 0;
    for (const ConstData& piece : rope) {
      for (unsigned char b : piece)
        bytes_[at++] = b;
    }
    bytes_[n] = 0;
    length_ = n;
  }

  std::uint64_t Length() const { return length_; }
  operator ConstData() const { return ConstData(bytes_, bytes_ + length_); }

 private:
  std::uint64_t length_ = 0;
  unsigned char bytes_[N + 2];
};

template <std::size_t N>
class USAsciiStringOfCapacity : public ConstDataOfCapacity<N> {
 public:
  using ConstDataOfCapacity<N>::ConstDataOfCapacity;
  USAsciiStringOfCapacity() = default;
};

template <std::size_t M, std::size_t N>
bool operator==(const ConstDataOfCapacity<M>& a, const ConstDataOfCapacity<N>& b) {
  return ConstData(a) == ConstData(b);
}

// ---------------------------------------------------------------------------
// Numeral: the digits of one value, written backwards from the end of its own
// area. Not copyable (the text start points into the object). Conversions
// write the minus sign, and the length byte of the length-prefixed form, just
// in front of the digits; they may be repeated in any order.
//
// The caller keeps the radix within 2..36.
class Numeral {
 public:
  Numeral(unsigned char value, unsigned radix = 10);
  Numeral(signed char value, unsigned radix = 10);
  Numeral(unsigned short value, unsigned radix = 10);
  Numeral(short value, unsigned radix = 10);
  Numeral(unsigned value, unsigned radix = 10);
  Numeral(int value, unsigned radix = 10);
  Numeral(unsigned long value, unsigned radix = 10);
  Numeral(long value, unsigned radix = 10);  // std::int64_t on this platform
  Numeral(unsigned long long value, unsigned radix = 10);
  Numeral(long long value, unsigned radix = 10);
  Numeral(const Numeral&) = delete;
  Numeral& operator=(const Numeral&) = delete;

  // "-" below zero, "+" above, a blank for zero.
  template <typename T>
  static char Sign(T value) {
    return value < T(0) ? '-' : value == T(0) ? ' ' : '+';
  }
  // '0'..'9' then 'a'..'z'.
  static unsigned char Digit(unsigned v) {
    return static_cast<unsigned char>(v < 10 ? 0x30 + v : 0x61 + (v - 10));
  }

  // "0"s in front of the digits until there are at least width digits; the
  // minus sign stays in front. Widths above 64 count as 64.
  void PadTo(unsigned width);

  char SignCharacter() const { return sign_; }
  bool IsNegative() const { return negative_; }

  // "-" when negative, then the digits; never "+" or a blank.
  operator ConstData() const;
  // The same text after one byte holding its length; no NUL.
  operator const unsigned char*() const;
  AutoUString<UTF8> MakeAutoUTF8String() const;
  // The text as a narrow string.
  operator std::string() const;

 private:
  static constexpr std::size_t kArea = 66;  // 64 digits, sign, length byte
  static constexpr std::size_t kMaxDigits = 64;

  void Build32(std::uint32_t magnitude, unsigned radix);
  void Build64(std::uint64_t magnitude, unsigned radix);
  const unsigned char* Text() const;

  unsigned char* textStart_;
  char sign_ = ' ';
  bool negative_ = false;
  mutable unsigned char digits_[kArea];
};

// ---------------------------------------------------------------------------
// Makers: least significant first, while the value is not zero or fewer than
// minDigits digits exist, so 0 with minDigits 0 is the empty text. minDigits
// counts digits, not the sign; no "+" is written; hex is lower case. A result
// longer than the capacity throws ConstDataCapacityExceeded.
USAsciiStringOfCapacity<10> MakeAsciiDecimalNumeral(unsigned value, unsigned minDigits);
USAsciiStringOfCapacity<8> MakeAsciiHexNumeral(unsigned value, unsigned minDigits);
USAsciiStringOfCapacity<11> MakeAsciiSignedDecimalNumeral(int value, unsigned minDigits);
USAsciiStringOfCapacity<20> MakeAsciiDecimalNumeral64(unsigned long long value, unsigned minDigits);
USAsciiStringOfCapacity<16> MakeAsciiHexNumeral64(unsigned long long value, unsigned minDigits);
USAsciiStringOfCapacity<21> MakeAsciiSignedDecimalNumeral64(long long value, unsigned minDigits);

// ---------------------------------------------------------------------------
// Readers.
struct ReadNumeralResult {
  enum Value { Success = 0, NotNumeric = 1, TooLarge = 2 };
};

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned long long& out);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned& out);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, long long& out);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, int& out);
ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned long long& out);
ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned& out);

unsigned ReadAsciiDecimalNumeral(ConstData text);
unsigned ReadAsciiHexNumeral(ConstData text);
int ReadAsciiSignedDecimalNumeral(ConstData text);
unsigned long long ReadAsciiDecimalNumeral64(ConstData text);
unsigned long long ReadAsciiHexNumeral64(ConstData text);
long long ReadAsciiSignedDecimalNumeral64(ConstData text);

unsigned ReadAsciiDecimalNumeral32WithDefault(ConstData text, unsigned otherwise);
unsigned long long ReadAsciiDecimalNumeral64WithDefault(ConstData text,
                                                        unsigned long long otherwise);
int ReadAsciiSignedDecimalNumeral32WithDefault(ConstData text, int otherwise);
long long ReadAsciiSignedDecimalNumeral64WithDefault(ConstData text, long long otherwise);

// The first run of decimal digits anywhere in the text (a null pointer is the
// empty text), read with the default 0: no digits, or a run too large for the
// result, gives 0. Everything around the run is ignored, a minus sign too.
unsigned StringEatingReadNumeral(const char* text);
unsigned long long StringEatingReadNumeral64(const char* text);
unsigned UStringEatingReadNumeral(const UStringRef<UTF8>& text);
unsigned long long UStringEatingReadNumeral64(const UStringRef<UTF8>& text);

// Decimal digits with spaces (0x20) skipped anywhere; any other byte or an
// overflow gives 0, as do empty text and spaces only.
unsigned long long ConstDataToUint64(ConstData text);
// Only digits. Success writes out and gives true; a bad byte or an overflow
// gives false with out untouched; an empty range gives false and sets out to 0.
bool ConstDataToUint64(ConstData text, unsigned long long& out);
// The same two over [first, end) with a 32-bit result.
unsigned PointersToUint32(const unsigned char* first, const unsigned char* end);
bool PointersToUint32(const unsigned char* first, const unsigned char* end, unsigned& out);

// ---------------------------------------------------------------------------
// Uint64Maker: a receiver that reads decimal digits with tabs and spaces
// skipped anywhere, and at ReceiveEnd stores the value in its target when a
// digit was seen and nothing failed (a bad byte or an overflow); otherwise
// the target keeps its old value. The target is borrowed.
//
//   unsigned long long length = 0;
//   Uint64Maker maker;
//   StartReceiveAndEnd(maker(length), ConstData(" 42\t"));   // length == 42
class Uint64Maker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  Uint64Maker() = default;

  // No target.
  DataReceiver& operator()();
  DataReceiver& operator()(unsigned long long& target);

  void Start() override;
  void Receive(ConstData d) override;
  void ReceiveEnd() override;

  // At least one digit arrived and the value stayed valid.
  bool Usable() const { return digitSeen_ && !failed_; }
  std::uint64_t Value() const { return value_; }

 private:
  bool digitSeen_ = false;
  bool failed_ = false;
  std::uint64_t value_ = 0;
  unsigned long long* target_ = nullptr;
};

}  // namespace orv::base
