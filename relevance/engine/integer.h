#pragma once
// integer and integer_range: the relevance "integer" and "integer range" values.
//
//   integer        a signed 64-bit number, from -9223372036854775808 (least integer) to
//                  9223372036854775807 (greatest integer). A plain value.
//   integer_range  a lower and an upper bound, stored as their producer gave them (nothing
//                  checks that lower <= upper).
//
// Arithmetic never wraps. Whatever has no value in 64 bits throws NoSuchObject, which the
// engine reads as "no value": overflow of -x, x + y, x - y and x * y (tested before the
// operation), division or remainder by 0, and the least integer divided by -1.
// Division and remainder are floored: the quotient is rounded toward minus infinity and
// the remainder has the divisor's sign, so x = (x / y) * y + (x mod y) always holds:
//   7 / 2 = 3    -7 / 2 = -4    7 / -2 = -4    -7 / -2 = 3
//   7 mod 3 = 1  -7 mod 3 = 2   7 mod -3 = -2  -7 mod -3 = -1
// The least integer mod -1 is 0 (the quotient alone overflows).
//
// Text: integer_of reads an optional "+" or "-" followed by ASCII digits only (leading
// zeros allowed; no blanks, no other form), within the 64-bit range; anything else is
// NoSuchObject. asString writes the shortest decimal form ("-42", "0").
//
// bit_of(n, x) is bit n of x in two's complement (bit 0 lowest); from bit 64 up it reads
// the sign bit.
//
// Example:
//   integer q = integer(-7) / integer(2);            // -4
//   integer r = integer(-7) % integer(3);            // 2
//   integer_of(AsInspectorString(U8("+5")));         // 5
//   greatest_integer_of() + integer(1);              // throws NoSuchObject

#include <cstdint>

#include "foundation/base/errors/overflow.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/boolean.h"

namespace orv::relevance_engine {

class inspector_string;

class integer {
 public:
  constexpr integer() = default;
  constexpr explicit integer(long long value) : value_(value) {}

  constexpr std::int64_t Value() const { return value_; }

  static const char* TypeName() { return "integer"; }

 private:
  std::int64_t value_ = 0;
};

// The engine reads integer indexes and literals as a stored int64_t.
static_assert(sizeof(integer) == 8 && alignof(integer) == alignof(std::int64_t));

struct integer_range {
  integer lower;
  integer upper;

  static const char* TypeName() { return "integer range"; }
};

inline constexpr std::int64_t kLeastInteger = INT64_MIN;
inline constexpr std::int64_t kGreatestInteger = INT64_MAX;

inline boolean operator==(integer a, integer b) {
  return a.Value() == b.Value();
}
inline boolean operator<(integer a, integer b) {
  return a.Value() < b.Value();
}
inline boolean operator<=(integer a, integer b) {
  return a.Value() <= b.Value();
}

inline integer operator-(integer a) {
  if (a.Value() == kLeastInteger)
    throw base::NoSuchObject();
  return integer(-a.Value());
}
inline integer operator+(integer a, integer b) {
  if (!base::CanAdd(a.Value(), b.Value()))
    throw base::NoSuchObject();
  return integer(a.Value() + b.Value());
}
inline integer operator-(integer a, integer b) {
  if (!base::CanSubtract(a.Value(), b.Value()))
    throw base::NoSuchObject();
  return integer(a.Value() - b.Value());
}
inline integer operator*(integer a, integer b) {
  if (!base::CanMultiply(a.Value(), b.Value()))
    throw base::NoSuchObject();
  return integer(a.Value() * b.Value());
}
integer operator/(integer a, integer b);
integer operator%(integer a, integer b);

inline Fingerprinter& operator<<(Fingerprinter& fingerprinter, integer value) {
  std::int64_t v = value.Value();
  Fingerprint_Byte_Range(&fingerprinter, &v, &v + 1);
  return fingerprinter;
}

integer integer_of(unsigned long long value);
integer integer_of(const std::uint8_t* text, std::uint64_t length);
// The same without a throw: false where integer_of throws NoSuchObject.
bool ReadInteger(const std::uint8_t* text, std::uint64_t length, std::int64_t& value);
integer integer_of(const inspector_string& text);
integer asInteger(const inspector_string& text);
integer asInteger(const integer& value);
inspector_string asString(const integer& value);

boolean bit_of(unsigned long long n, const integer& x);
integer absolute_value_of(const integer& x);
integer greatest_integer_of();
integer least_integer_of();

integer LowerBoundOf(const integer_range& range);
integer UpperBoundOf(const integer_range& range);

}  // namespace orv::relevance_engine
