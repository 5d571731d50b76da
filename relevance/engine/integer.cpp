/*
 * Implements the integer operations that need more than a line: floored division and remainder,
 * conversion to and from decimal text, and bit tests. The machine's truncated results are
 * corrected to floored ones. Reading text ends in ReadInteger, which reports failure by its return
 * value, and the integer_of overload over it turns that into NoSuchObject.
 */
#include "relevance/engine/integer.h"

#include "foundation/base/numbers/numeral.h"
#include "relevance/engine/inspector_string.h"

namespace orv::relevance_engine {

using namespace orv::base;

integer operator/(integer a, integer b) {
  std::int64_t x = a.Value(), y = b.Value();
  if (y == 0 || (y == -1 && x == kLeastInteger))
    throw NoSuchObject();
  std::int64_t q = x / y;
  // A positive quotient means equal signs, where truncating and flooring agree. Zero is not
  // settled yet: -1 / 2 truncates to 0 but floors to -1.
  if (q > 0)
    return integer(q);
  std::int64_t r = x - q * y;
  // -7 / 2 truncates to q = -3 with r = -1; the signs differ, so the result is -4.
  if (r != 0 && ((x < 0) != (y < 0)))
    return integer(q - 1);
  return integer(q);
}

integer operator%(integer a, integer b) {
  std::int64_t x = a.Value(), y = b.Value();
  if (y == 0)
    throw NoSuchObject();
  // x % -1 overflows in the machine's division when x is the least integer.
  if (y == -1)
    return integer(0);
  std::int64_t r = x % y;
  // -7 % 3 leaves r = -1, and adding 3 gives 2. The sum cannot overflow, as r and y have opposite
  // signs here.
  if (r != 0 && ((x < 0) != (y < 0)))
    return integer(r + y);
  return integer(r);
}

integer integer_of(unsigned long long value) {
  if (value > static_cast<unsigned long long>(kGreatestInteger))
    throw NoSuchObject();
  return integer(static_cast<long long>(value));
}

// value is written only on success.
bool ReadInteger(const std::uint8_t* text, std::uint64_t length, std::int64_t& value) {
  if (length == 0)
    return false;
  const std::uint8_t* p = text;
  const std::uint8_t* end = text + length;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  if (p == end)
    return false;
  std::uint64_t magnitude = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    unsigned digit = *p - '0';
    // Tested before multiplying, so magnitude never wraps: 1844674407370955161 may still take a
    // digit up to 5, but not 6.
    if (magnitude > (UINT64_MAX - digit) / 10)
      return false;
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(kGreatestInteger);
  if (!negative) {
    if (magnitude > kLimit)
      return false;
    value = static_cast<std::int64_t>(magnitude);
    return true;
  }
  // The negative side reaches one further, to 9223372036854775808.
  if (magnitude > kLimit + 1)
    return false;
  // Negated in unsigned arithmetic so that the least integer's magnitude does not overflow.
  value = static_cast<std::int64_t>(~magnitude + 1);
  return true;
}

integer integer_of(const std::uint8_t* text, std::uint64_t length) {
  std::int64_t value = 0;
  if (!ReadInteger(text, length, value))
    throw NoSuchObject();
  return integer(static_cast<long long>(value));
}

integer integer_of(const inspector_string& text) {
  return integer_of(text.Begin(), text.ByteLength());
}

integer asInteger(const inspector_string& text) {
  return integer_of(text);
}

integer asInteger(const integer& value) {
  return value;
}

inspector_string asString(const integer& value) {
  USAsciiStringOfCapacity<21> digits = MakeAsciiSignedDecimalNumeral64(value.Value(), 1);
  ConstData bytes(digits);
  return inspector_string(MakeUString(UStringRef<UTF8>(bytes.begin(), bytes.end())));
}

boolean bit_of(unsigned long long n, const integer& x) {
  // Shifting a 64-bit number by 64 or more is undefined, so n is held at 63.
  std::uint64_t mask = std::uint64_t(1) << (n <= 63 ? n : 63);
  return (static_cast<std::uint64_t>(x.Value()) & mask) != 0;
}

integer absolute_value_of(const integer& x) {
  if (x.Value() == kLeastInteger)
    throw NoSuchObject();
  return integer(x.Value() < 0 ? -x.Value() : x.Value());
}

integer greatest_integer_of() {
  return integer(kGreatestInteger);
}
integer least_integer_of() {
  return integer(kLeastInteger);
}

integer LowerBoundOf(const integer_range& range) {
  return range.lower;
}
integer UpperBoundOf(const integer_range& range) {
  return range.upper;
}

}  // namespace orv::relevance_engine
