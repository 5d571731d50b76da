#include "foundation/base/numbers/numeral.h"

#include <cassert>
#include <cstring>

#include "foundation/base/errors/overflow.h"
#include "foundation/base/numbers/ascii.h"

namespace orv::base {

// ---------------------------------------------------------------------------
// Numeral

namespace {

// The magnitude of a signed value, exact for the most negative one: negated
// in the unsigned type of the same width, which is modulo 2^n.
template <typename U, typename S>
U Magnitude(S value) {
  return value < 0 ? static_cast<U>(U(0) - static_cast<U>(value)) : static_cast<U>(value);
}

}  // namespace

void Numeral::Build32(std::uint32_t magnitude, unsigned radix) {
  assert(radix >= 2 && radix <= 36);
  textStart_ = digits_ + kArea;
  do {
    *--textStart_ = Digit(magnitude % radix);
    magnitude /= radix;
  } while (magnitude != 0);
}

void Numeral::Build64(std::uint64_t magnitude, unsigned radix) {
  assert(radix >= 2 && radix <= 36);
  textStart_ = digits_ + kArea;
  do {
    *--textStart_ = Digit(static_cast<unsigned>(magnitude % radix));
    magnitude /= radix;
  } while (magnitude != 0);
}

Numeral::Numeral(unsigned char value, unsigned radix) : sign_(Sign(value)) {
  Build32(value, radix);
}
Numeral::Numeral(signed char value, unsigned radix) : sign_(Sign(value)), negative_(value < 0) {
  Build32(Magnitude<std::uint32_t>(static_cast<std::int32_t>(value)), radix);
}
Numeral::Numeral(unsigned short value, unsigned radix) : sign_(Sign(value)) {
  Build32(value, radix);
}
Numeral::Numeral(short value, unsigned radix) : sign_(Sign(value)), negative_(value < 0) {
  Build32(Magnitude<std::uint32_t>(static_cast<std::int32_t>(value)), radix);
}
Numeral::Numeral(unsigned value, unsigned radix) : sign_(Sign(value)) {
  Build32(value, radix);
}
Numeral::Numeral(int value, unsigned radix) : sign_(Sign(value)), negative_(value < 0) {
  Build32(Magnitude<std::uint32_t>(value), radix);
}
Numeral::Numeral(unsigned long value, unsigned radix) : sign_(Sign(value)) {
  Build64(value, radix);
}
Numeral::Numeral(long value, unsigned radix) : sign_(Sign(value)), negative_(value < 0) {
  Build64(Magnitude<std::uint64_t>(value), radix);
}
Numeral::Numeral(unsigned long long value, unsigned radix) : sign_(Sign(value)) {
  Build64(value, radix);
}
Numeral::Numeral(long long value, unsigned radix) : sign_(Sign(value)), negative_(value < 0) {
  Build64(Magnitude<std::uint64_t>(value), radix);
}

void Numeral::PadTo(unsigned width) {
  if (width > kMaxDigits)
    width = kMaxDigits;
  unsigned char* const end = digits_ + kArea;
  while (static_cast<unsigned>(end - textStart_) < width)
    *--textStart_ = '0';
}

const unsigned char* Numeral::Text() const {
  if (!negative_)
    return textStart_;
  textStart_[-1] = '-';
  return textStart_ - 1;
}

Numeral::operator ConstData() const {
  return ConstData(Text(), digits_ + kArea);
}

Numeral::operator const unsigned char*() const {
  const unsigned char* text = Text();
  unsigned char* lengthByte = digits_ + (text - digits_) - 1;
  *lengthByte = static_cast<unsigned char>(digits_ + kArea - text);
  return lengthByte;
}

AutoUString<UTF8> Numeral::MakeAutoUTF8String() const {
  const ConstData text = *this;
  return MakeUString(UStringRef<UTF8>(text.Start(), text.Start() + text.Length()));
}

Numeral::operator std::string() const {
  return MakeString(static_cast<ConstData>(*this));
}

// ---------------------------------------------------------------------------
// Makers

namespace {

// Digits of value into the end of scratch[0, capacity); returns the first.
template <std::size_t Capacity>
unsigned char* Digits(unsigned char (&scratch)[Capacity], std::uint64_t value, unsigned radix,
                      unsigned minDigits) {
  // Refused before any digit is written.
  if (minDigits > Capacity)
    throw ConstDataCapacityExceeded();
  unsigned char* p = scratch + Capacity;
  unsigned count = 0;
  while (value != 0 || count < minDigits) {
    *--p = Ascii::HexDigit(static_cast<unsigned>(value % radix));
    value /= radix;
    ++count;
  }
  return p;
}

template <std::size_t Capacity>
USAsciiStringOfCapacity<Capacity> Unsigned64(std::uint64_t value, unsigned radix,
                                             unsigned minDigits) {
  unsigned char scratch[Capacity];
  const unsigned char* first = Digits(scratch, value, radix, minDigits);
  return USAsciiStringOfCapacity<Capacity>(ConstData(first, scratch + Capacity));
}

USAsciiStringOfCapacity<21> Signed64(long long value, unsigned minDigits) {
  if (value >= 0)
    return USAsciiStringOfCapacity<21>(MakeAsciiDecimalNumeral64(value, minDigits));
  const USAsciiStringOfCapacity<20> digits =
      MakeAsciiDecimalNumeral64(Magnitude<std::uint64_t>(value), minDigits);
  unsigned char text[21];
  text[0] = '-';
  const ConstData d = digits;
  std::memcpy(text + 1, d.Start(), d.Length());
  return USAsciiStringOfCapacity<21>(ConstData(text, d.Length() + 1));
}

}  // namespace

USAsciiStringOfCapacity<20> MakeAsciiDecimalNumeral64(unsigned long long value,
                                                      unsigned minDigits) {
  return Unsigned64<20>(value, 10, minDigits);
}
USAsciiStringOfCapacity<16> MakeAsciiHexNumeral64(unsigned long long value, unsigned minDigits) {
  return Unsigned64<16>(value, 16, minDigits);
}
USAsciiStringOfCapacity<21> MakeAsciiSignedDecimalNumeral64(long long value, unsigned minDigits) {
  return Signed64(value, minDigits);
}
// The 32-bit forms widen and copy into their smaller capacity, which throws
// when minDigits asked for more than fits.
USAsciiStringOfCapacity<10> MakeAsciiDecimalNumeral(unsigned value, unsigned minDigits) {
  return USAsciiStringOfCapacity<10>(MakeAsciiDecimalNumeral64(value, minDigits));
}
USAsciiStringOfCapacity<8> MakeAsciiHexNumeral(unsigned value, unsigned minDigits) {
  return USAsciiStringOfCapacity<8>(MakeAsciiHexNumeral64(value, minDigits));
}
USAsciiStringOfCapacity<11> MakeAsciiSignedDecimalNumeral(int value, unsigned minDigits) {
  return USAsciiStringOfCapacity<11>(MakeAsciiSignedDecimalNumeral64(value, minDigits));
}

// ---------------------------------------------------------------------------
// Readers

namespace {

using Result = ReadNumeralResult::Value;

// The 64-bit unsigned reader of one radix; out holds the partial value on
// failure. The overflow test of a step comes before the test of its byte.
template <unsigned Radix>
Result ReadUnsigned64(ConstData text, std::uint64_t& out) {
  if (text.IsEmpty())
    return ReadNumeralResult::NotNumeric;
  const ByteSet& allowed = Radix == 10 ? Ascii::Numeric() : Ascii::HexDigits();
  out = 0;
  for (unsigned char b : text) {
    if (!CanMultiply(out, std::uint64_t{Radix}))
      return ReadNumeralResult::TooLarge;
    out *= Radix;
    if (!allowed.Contains(b))
      return ReadNumeralResult::NotNumeric;
    const std::uint64_t digit = Ascii::HexDigitValue(b);
    if (!CanAdd(out, digit))
      return ReadNumeralResult::TooLarge;
    out += digit;
  }
  return ReadNumeralResult::Success;
}

Result ReadSigned64(ConstData text, std::int64_t& out) {
  bool negative = false;
  if (!text.IsEmpty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text = ConstData(text.Start() + 1, text.End());
  }
  std::uint64_t magnitude = 0;
  const Result r = ReadUnsigned64<10>(text, magnitude);
  if (r != ReadNumeralResult::Success)
    return r;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kLimit)
      return ReadNumeralResult::TooLarge;
    // Negated modulo 2^64; 2^63 becomes the most negative value.
    out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
  } else {
    if (magnitude >= kLimit)
      return ReadNumeralResult::TooLarge;
    out = static_cast<std::int64_t>(magnitude);
  }
  return ReadNumeralResult::Success;
}

template <unsigned Radix>
Result ReadUnsigned32(ConstData text, unsigned& out) {
  std::uint64_t v = 0;
  const Result r = ReadUnsigned64<Radix>(text, v);
  if (r != ReadNumeralResult::Success)
    return r;
  if (v > 0xFFFFFFFFu)
    return ReadNumeralResult::TooLarge;
  out = static_cast<unsigned>(v);
  return ReadNumeralResult::Success;
}

void ThrowOnFailure(Result r) {
  if (r == ReadNumeralResult::NotNumeric)
    throw NotANumeral();
  if (r == ReadNumeralResult::TooLarge)
    throw NumeralTooLarge();
}

}  // namespace

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned long long& out) {
  std::uint64_t v = out;
  const Result r = ReadUnsigned64<10>(text, v);
  out = v;
  return r;
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned& out) {
  return ReadUnsigned32<10>(text, out);
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, long long& out) {
  std::int64_t v = 0;
  const Result r = ReadSigned64(text, v);
  if (r == ReadNumeralResult::Success)
    out = v;
  return r;
}

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, int& out) {
  std::int64_t v = 0;
  Result r = ReadSigned64(text, v);
  if (r != ReadNumeralResult::Success)
    return r;
  if (v < -2147483647 - 1 || v > 2147483647)
    return ReadNumeralResult::TooLarge;
  out = static_cast<int>(v);
  return ReadNumeralResult::Success;
}

ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned long long& out) {
  std::uint64_t v = 0;
  const Result r = ReadUnsigned64<16>(text, v);
  if (r == ReadNumeralResult::Success)
    out = v;
  return r;
}

ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned& out) {
  return ReadUnsigned32<16>(text, out);
}

unsigned ReadAsciiDecimalNumeral(ConstData text) {
  unsigned v = 0;
  ThrowOnFailure(TryReadAsciiDecimalNumeral(text, v));
  return v;
}
unsigned ReadAsciiHexNumeral(ConstData text) {
  unsigned v = 0;
  ThrowOnFailure(TryReadAsciiHexNumeral(text, v));
  return v;
}
int ReadAsciiSignedDecimalNumeral(ConstData text) {
  int v = 0;
  ThrowOnFailure(TryReadAsciiDecimalNumeral(text, v));
  return v;
}
unsigned long long ReadAsciiDecimalNumeral64(ConstData text) {
  unsigned long long v = 0;
  ThrowOnFailure(TryReadAsciiDecimalNumeral(text, v));
  return v;
}
unsigned long long ReadAsciiHexNumeral64(ConstData text) {
  unsigned long long v = 0;
  ThrowOnFailure(TryReadAsciiHexNumeral(text, v));
  return v;
}
long long ReadAsciiSignedDecimalNumeral64(ConstData text) {
  long long v = 0;
  ThrowOnFailure(TryReadAsciiDecimalNumeral(text, v));
  return v;
}

unsigned ReadAsciiDecimalNumeral32WithDefault(ConstData text, unsigned otherwise) {
  unsigned v = 0;
  return TryReadAsciiDecimalNumeral(text, v) == ReadNumeralResult::Success ? v : otherwise;
}
unsigned long long ReadAsciiDecimalNumeral64WithDefault(ConstData text,
                                                        unsigned long long otherwise) {
  unsigned long long v = 0;
  return TryReadAsciiDecimalNumeral(text, v) == ReadNumeralResult::Success ? v : otherwise;
}
int ReadAsciiSignedDecimalNumeral32WithDefault(ConstData text, int otherwise) {
  int v = 0;
  return TryReadAsciiDecimalNumeral(text, v) == ReadNumeralResult::Success ? v : otherwise;
}
long long ReadAsciiSignedDecimalNumeral64WithDefault(ConstData text, long long otherwise) {
  long long v = 0;
  return TryReadAsciiDecimalNumeral(text, v) == ReadNumeralResult::Success ? v : otherwise;
}

// ---------------------------------------------------------------------------
// Digit-eating readers

namespace {

ConstData FirstDigitRun(ConstData text) {
  const ByteSet& digits = Ascii::Numeric();
  const unsigned char* p = text.begin();
  const unsigned char* const end = text.end();
  while (p != end && !digits.Contains(*p))
    ++p;
  const unsigned char* run = p;
  while (p != end && digits.Contains(*p))
    ++p;
  return ConstData(run, p);
}

ConstData CText(const char* text) {
  return text == nullptr ? ConstData() : ConstData(text, std::strlen(text));
}

ConstData UText(const UStringRef<UTF8>& text) {
  return ConstData(text.begin(), text.SizeInUnits());
}

}  // namespace

unsigned StringEatingReadNumeral(const char* text) {
  return ReadAsciiDecimalNumeral32WithDefault(FirstDigitRun(CText(text)), 0);
}
unsigned long long StringEatingReadNumeral64(const char* text) {
  return ReadAsciiDecimalNumeral64WithDefault(FirstDigitRun(CText(text)), 0);
}
unsigned UStringEatingReadNumeral(const UStringRef<UTF8>& text) {
  return ReadAsciiDecimalNumeral32WithDefault(FirstDigitRun(UText(text)), 0);
}
unsigned long long UStringEatingReadNumeral64(const UStringRef<UTF8>& text) {
  return ReadAsciiDecimalNumeral64WithDefault(FirstDigitRun(UText(text)), 0);
}

// ---------------------------------------------------------------------------
// Blank-tolerant decimal

namespace {

// Digits, with spaces skipped when skipSpaces; false on any other byte or
// when the value passes limit.
bool AccumulateDecimal(ConstData text, bool skipSpaces, std::uint64_t limit, std::uint64_t& out) {
  std::uint64_t v = 0;
  if (text.Length() <= 19) {
    // Nineteen digits stay below 2^64, and the value only grows digit by digit: one check
    // against the limit at the end stands for one per digit (each a division), which an
    // identifier or count read per message would pay.
    for (unsigned char b : text) {
      if (skipSpaces && b == ' ')
        continue;
      if (b < '0' || b > '9')
        return false;
      v = v * 10 + (b - '0');
    }
    if (v > limit)
      return false;
    out = v;
    return true;
  }
  for (unsigned char b : text) {
    if (skipSpaces && b == ' ')
      continue;
    if (b < '0' || b > '9')
      return false;
    const std::uint64_t digit = b - '0';
    if (!CanMultiply(v, std::uint64_t{10}))
      return false;
    v *= 10;
    if (!CanAdd(v, digit) || v + digit > limit)
      return false;
    v += digit;
  }
  out = v;
  return true;
}

ConstData Between(const unsigned char* first, const unsigned char* end) {
  if (first == nullptr || end == nullptr)
    return ConstData();
  return ConstData(first, end);
}

}  // namespace

unsigned long long ConstDataToUint64(ConstData text) {
  std::uint64_t v = 0;
  return AccumulateDecimal(text, true, ~std::uint64_t{0}, v) ? v : 0;
}

bool ConstDataToUint64(ConstData text, unsigned long long& out) {
  if (text.IsEmpty()) {
    out = 0;
    return false;
  }
  std::uint64_t v = 0;
  if (!AccumulateDecimal(text, false, ~std::uint64_t{0}, v))
    return false;
  out = v;
  return true;
}

unsigned PointersToUint32(const unsigned char* first, const unsigned char* end) {
  std::uint64_t v = 0;
  return AccumulateDecimal(Between(first, end), true, 0xFFFFFFFFu, v) ? static_cast<unsigned>(v)
                                                                      : 0;
}

bool PointersToUint32(const unsigned char* first, const unsigned char* end, unsigned& out) {
  const ConstData text = Between(first, end);
  if (text.IsEmpty()) {
    out = 0;
    return false;
  }
  std::uint64_t v = 0;
  if (!AccumulateDecimal(text, false, 0xFFFFFFFFu, v))
    return false;
  out = static_cast<unsigned>(v);
  return true;
}

// ---------------------------------------------------------------------------
// Uint64Maker

DataReceiver& Uint64Maker::operator()() {
  target_ = nullptr;
  return *this;
}

DataReceiver& Uint64Maker::operator()(unsigned long long& target) {
  target_ = &target;
  return *this;
}

void Uint64Maker::Start() {
  digitSeen_ = false;
  failed_ = false;
  value_ = 0;
}

void Uint64Maker::Receive(ConstData d) {
  const ByteSet& blanks = Ascii::LinearWhiteSpace();
  for (unsigned char b : d) {
    if (failed_)
      return;
    if (b >= '0' && b <= '9') {
      digitSeen_ = true;
      const std::uint64_t digit = b - '0';
      if (!CanMultiply(value_, std::uint64_t{10})) {
        failed_ = true;
      } else {
        value_ *= 10;
        if (!CanAdd(value_, digit)) {
          failed_ = true;
        } else {
          value_ += digit;
        }
      }
    } else if (!blanks.Contains(b)) {
      failed_ = true;
    }
  }
}

void Uint64Maker::ReceiveEnd() {
  if (target_ != nullptr && digitSeen_ && !failed_)
    *target_ = value_;
}

}  // namespace orv::base
