#pragma once
// floating_point: the relevance "floating point", an IEEE 754 double carried with its
// absolute uncertainty (the significance threshold: digits below it are not significant)
// and the IEEE exceptions raised anywhere in the computation that made it.
//
// Arithmetic propagates the threshold by error propagation and collects the flags, so an
// expression can ask afterwards whether its result overflowed, was inexact or came from a
// division by zero, and the text form prints exactly as many digits as the threshold
// allows (foundation/base/numbers/floating_text.h writes and reads the texts).
//
// Flags (the x86-64 bits of the floating-point environment, used as they are):
//   0x01 invalid  0x04 division by zero  0x08 overflow  0x10 underflow  0x20 inexact
// (0x02, denormal operand, is never cleared, tested or recorded.) Each arithmetic
// operation, asFloatingPoint of an integer, FloatingSqrt and the three significance
// measures clear the five flags of the calling thread's environment, compute the number
// (an integer operand's conversion to double included, so integers beyond 2^53 that are
// not representable raise inexact), and read the flags back; the result's flags are those
// OR-ed with the operands' flags (the significance measures keep only their own). The
// threshold is computed afterwards, so its flags are never recorded. MakeFloatingPoint of
// a double does not clear first: it records the flags pending from the caller's own work.
// The code that computes flags is built with -frounding-math and never with -ffast-math.
//
// Thresholds (a, b the numbers, ea, eb their thresholds; i an integer operand, x and ex
// the floating point operand; hypot never overflows in between):
//   -x                 unchanged              a + b, a - b   hypot(ea, eb)
//   a * b              hypot(hypot(ea*b, eb*a), ea*eb)
//   a / b              the same / b / b       i + x, x + i, i - x, x - i   ex
//   i * x, x * i       |i| * ex               x / i          ex / |i|
//   i / x              |i| * ex / x / x
// Division by zero follows IEEE (+-infinity with the division flag, NaN with the invalid
// flag for 0 / 0); nothing is thrown. Default value: 0.0, threshold 2^-1022 (the smallest
// normal double), no flags; values made from an integer or a bare double: threshold 1e-15.
//
// Comparisons (==, <, <= with floating point or integer operands) compare the numbers
// only; NaN compares false; an integer is converted to double first. They are not an
// order over NaN, so "unique values" orders by FloatingPointTotalLess: the numbers'
// order, with every NaN in one group after all numbers (0.0 and -0.0 are one value).
//
// Failures: NoSuchObject from IntegerFloor, IntegerCeiling and asRoundedInteger outside
// -2^63 <= v < 2^63 (NaN and infinities included), from the counted significance settings
// for a count above 2147483647, and from asFloatingPoint / MakeFloatingPoint of a text
// that is not a number; TooLargeForStandardNotation from asStandardNotation (from 10^15).
// Everything else never fails.
//
// asRoundedInteger rounds to nearest, halves toward zero: 0.5 -> 0, 1.5 -> 1, 2.5 -> 2,
// 2.6 -> 3, -1.5 -> -1, -2.7 -> -3.
//
// Threads: values are plain data; the flags are the calling thread's, so evaluations on
// different threads do not disturb each other. Nothing else may compute floating point on
// the thread between an operation's clearing and its reading of the flags.
//
// Example:
//   floating_point x = asFloatingPoint(AsInspectorString(U8("2.5")));   // threshold 0.1
//   floating_point y = x * x;                                           // 6.25, ~0.354
//   asString(y);                                                        // "6.2"
//   Inexact(asFloatingPoint(integer(9007199254740993)));                // True

#include <cstdint>

#include "relevance/engine/boolean.h"
#include "relevance/types/comparable_registration.h"

namespace orv::relevance_engine {
class inspector_string;
class integer;
}  // namespace orv::relevance_engine

namespace orv::types {

class floating_point {
 public:
  static constexpr std::uint32_t kInvalid = 0x01;
  static constexpr std::uint32_t kDivideByZero = 0x04;
  static constexpr std::uint32_t kOverflow = 0x08;
  static constexpr std::uint32_t kUnderflow = 0x10;
  static constexpr std::uint32_t kInexact = 0x20;
  static constexpr std::uint32_t kAllFlags = 0x3D;

  // 0.0, threshold 2^-1022, no flags.
  floating_point();
  floating_point(double number, double threshold, std::uint32_t exceptions)
      : number_(number), threshold_(threshold), exceptions_(exceptions) {}

  double Number() const { return number_; }
  double Threshold() const { return threshold_; }
  std::uint32_t Exceptions() const { return exceptions_; }

  static const char* TypeName() { return "floating point"; }

 private:
  double number_;
  double threshold_;
  std::uint32_t exceptions_;
};

floating_point operator-(const floating_point& x);
floating_point operator+(const floating_point& a, const floating_point& b);
floating_point operator-(const floating_point& a, const floating_point& b);
floating_point operator*(const floating_point& a, const floating_point& b);
floating_point operator/(const floating_point& a, const floating_point& b);
floating_point operator+(const relevance_engine::integer& i, const floating_point& x);
floating_point operator-(const relevance_engine::integer& i, const floating_point& x);
floating_point operator*(const relevance_engine::integer& i, const floating_point& x);
floating_point operator/(const relevance_engine::integer& i, const floating_point& x);
floating_point operator+(const floating_point& x, const relevance_engine::integer& i);
floating_point operator-(const floating_point& x, const relevance_engine::integer& i);
floating_point operator*(const floating_point& x, const relevance_engine::integer& i);
floating_point operator/(const floating_point& x, const relevance_engine::integer& i);

relevance_engine::boolean operator==(const floating_point& a, const floating_point& b);
relevance_engine::boolean operator<=(const floating_point& a, const floating_point& b);
relevance_engine::boolean operator<(const floating_point& a, const floating_point& b);
relevance_engine::boolean operator==(const relevance_engine::integer& i, const floating_point& x);
relevance_engine::boolean operator<=(const relevance_engine::integer& i, const floating_point& x);
relevance_engine::boolean operator<(const relevance_engine::integer& i, const floating_point& x);
relevance_engine::boolean operator==(const floating_point& x, const relevance_engine::integer& i);
relevance_engine::boolean operator<=(const floating_point& x, const relevance_engine::integer& i);
relevance_engine::boolean operator<(const floating_point& x, const relevance_engine::integer& i);

// Significance measures: new values with threshold 0.01 and only their own flags.
floating_point significance_threshold(const floating_point& x);  // the threshold
floating_point absolute_significance(const floating_point& x);   // log10 of it
floating_point relative_significance(const floating_point& x);   // significant digits
// Significance settings: the value with another threshold (10^N, |x| / 10^N, ex / 10^N,
// ex * 10^N); NoSuchObject for N above 2147483647.
floating_point absolute_significance(unsigned long long n, const floating_point& x);
floating_point relative_significance(unsigned long long n, const floating_point& x);
floating_point more_digits(unsigned long long n, const floating_point& x);
floating_point fewer_digits(unsigned long long n, const floating_point& x);

relevance_engine::boolean DivideByZero(const floating_point& x);
relevance_engine::boolean Inexact(const floating_point& x);
relevance_engine::boolean Invalid(const floating_point& x);
relevance_engine::boolean Overflow(const floating_point& x);
relevance_engine::boolean Underflow(const floating_point& x);
relevance_engine::boolean IsFinite(const floating_point& x);
relevance_engine::boolean IsInfinite(const floating_point& x);
relevance_engine::boolean IsNaN(const floating_point& x);
relevance_engine::boolean IsNormal(const floating_point& x);

floating_point asFloatingPoint(const relevance_engine::integer& i);
floating_point MakeFloatingPoint(double d);
floating_point asFloatingPoint(const relevance_engine::inspector_string& text);
floating_point MakeFloatingPoint(const relevance_engine::inspector_string& text);
floating_point FloatingPointFromFloatingPoint(const floating_point& x);
relevance_engine::integer IntegerFloor(const floating_point& x);
relevance_engine::integer IntegerCeiling(const floating_point& x);
relevance_engine::integer asRoundedInteger(const floating_point& x);
floating_point FloatingSqrt(const floating_point& x);
floating_point IntegerSqrt(const relevance_engine::integer& i);

relevance_engine::inspector_string asString(const floating_point& x);
relevance_engine::inspector_string asScientificNotation(const floating_point& x);
relevance_engine::inspector_string asStandardNotation(const floating_point& x);

// The order of "unique values": numbers ascending, NaN after every number.
bool FloatingPointTotalLess(const floating_point& a, const floating_point& b);

template <>
struct ComparableLess<floating_point> {
  bool operator()(const floating_point& a, const floating_point& b) const {
    return FloatingPointTotalLess(a, b);
  }
};

}  // namespace orv::types
