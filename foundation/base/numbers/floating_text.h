#pragma once

// Decimal text of double-precision numbers, carried with a precision.
//
// Every number travels with its precision: the size of its last significant digit.
// Reading "1.50" gives 1.5 with precision 0.01, and writing 1.5 at precision 0.01 gives
// "1.50" again. Texts are ASCII, built without allocation in USAsciiStringOfCapacity<24>,
// and independent of the locale (the C library's formatted input and output is not used).
//
// Writing. Standard notation rounds the fraction in doubles to nearest with exact halves
// going down, and raises the whole part whenever a fraction remains below a precision at or
// above the units; scientific notation rounds its mantissa's exact digits:
//   StandardNotation(2.3, 0.1)  "2.3"          StandardNotation(1.5, 0.01)   "1.50"
//   StandardNotation(2.3, 1)    "3.0"          StandardNotation(0.3, 1)      "0"
//   StandardNotation(0.75, 0.1) "0.7"          StandardNotation(6.75, 0.1)   "6.7"
//   StandardNotation(-0.0001, 0.001) "-0.000"  a value that rounds to zero keeps its sign
//   StandardNotation(2.0, 0.01) "2.0"          a whole number always ends in ".0"
//   ScientificNotation(1.5e30, 1e-15) "1.50000000000000e+30"
//   ScientificNotation(9.99e-311, 1e-320) "0.009990000000e-308"  a subnormal value's
//                                         exponent stops at its resolution (the smallest
//                                         normal double); its mantissa keeps the digits
// Standard notation never writes more than 15 significant digits nor more than 14 fraction
// digits, and refuses magnitudes of 10^15 and more (TooLargeForStandardNotation).
// MakeAsciiFloatingPoint(value, precision) picks standard notation for magnitudes below
// 10^23 whose last significant digit is at 10^-22 or above, and scientific notation
// otherwise; from 10^15 below 10^23 it therefore raises TooLargeForStandardNotation.
// MakeAsciiFloatingPoint(value) writes at the default significance 10^-15 and drops the
// zeros that end a fraction without exponent: 1.5 gives "1.5", 100 gives "100", 1e-20
// gives "0", 1e30 gives "1.0e+30", 1e16 raises. PrintableFloatingPoint prints every
// finite value: scientific notation where standard notation refuses (the file writers).
// Non-finite values print as "NaN", "+infinity" and "-infinity".
//
// Reading. ReadAsciiFloatingPoint takes [blanks][sign]digits[.digits][e[blanks][sign]digits]
// with blanks (0x20) allowed between digits, or a non-finite word ("nan", "inf",
// "infinity" in any case, the infinities with an optional sign). The value is the correctly
// rounded double of the decimal text. The precision is the larger of the value's
// resolution and 10 to the position of the last digit written ("1.50" 0.01, "1.5e3" 100);
// the trailing zeros of a plain integer are not significant ("15000" 1000, "0" 1).
// Non-finite words read with precision 1. Flags: 0x08 overflow (the value is infinite),
// 0x10 underflow (a non-zero text gave zero or a subnormal), 0x20 inexact (either).
//
// All functions are free of shared state and may run on any thread.
//
// Example:
//   ReadAsciiFloatingPoint_Result r = ReadAsciiFloatingPoint(ConstData("1.50"));
//   USAsciiStringOfCapacity<24> t = MakeAsciiFloatingPoint(r.value, r.precision);  // "1.50"

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/numeral.h"

namespace orv::base {

// The text is not a number.
class NotAFloatingPoint : public DebuggableException {};
// Standard notation was asked for a magnitude of 10^15 or more.
class TooLargeForStandardNotation : public DebuggableException {};

struct ReadAsciiFloatingPoint_Result {
  double value;
  double precision;  // positive
  uint32_t flags;    // the floating-point exception bit layout, below

  static constexpr uint32_t kInvalid = 0x01;
  static constexpr uint32_t kDivideByZero = 0x04;
  static constexpr uint32_t kOverflow = 0x08;
  static constexpr uint32_t kUnderflow = 0x10;
  static constexpr uint32_t kInexact = 0x20;
};

// The text of `value` to `precision`, standard or scientific notation as above.
USAsciiStringOfCapacity<24> MakeAsciiFloatingPoint(double value, double precision);
// The text at the default significance, without the zeros that end its fraction.
USAsciiStringOfCapacity<24> MakeAsciiFloatingPoint(double value);
// The same texts, with scientific notation where standard notation refuses the magnitude.
USAsciiStringOfCapacity<24> PrintableFloatingPoint(double value, double precision);
USAsciiStringOfCapacity<24> PrintableFloatingPoint(double value);
// One notation, forced. StandardNotation raises TooLargeForStandardNotation for a
// magnitude of 10^15 or more.
USAsciiStringOfCapacity<24> StandardNotation(double value, double precision);
USAsciiStringOfCapacity<24> ScientificNotation(double value, double precision);

// Raises NotAFloatingPoint.
ReadAsciiFloatingPoint_Result ReadAsciiFloatingPoint(ConstData text);

// The default significance, 10^-15.
double MaxSignificance();
// The distance from |x| down to the next smaller double, at least the smallest normal
// double (also for 0).
double Resolution(double x);
// floor(log10(p / 0.95)) with p the larger of the precision and the resolution of x (a
// NaN precision counts as the resolution): 0.01 and 0.0096 give -2, 0.009 gives -3.
int LastSignificantDigit(double x, double precision);

}  // namespace orv::base
