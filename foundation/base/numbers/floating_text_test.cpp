/*
 * Checks the writing and reading of decimal number texts against two generated tables and against
 * hand-written rows for exact halves, subnormals, the limits at 10^15 and 10^23, non-finite words
 * and extreme precisions. The row types have to stand before the included tables, which are built
 * from them. Written results pass through one helper that turns them into std::string, so texts
 * are compared character by character and a change in digit count or rounding fails.
 */
#include "foundation/base/numbers/floating_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace orv::base {

namespace {

// One value and precision with the text expected from each way of writing. The three columns that
// may be nullptr are independent: 1e30 is refused by standard notation, yet
// MakeAsciiFloatingPoint(1e30) gives "1.0e+30".
struct WriteCase {
  double value;
  double precision;
  const char* standard;  // nullptr: TooLargeForStandardNotation
  const char* scientific;
  const char* choice;     // MakeAsciiFloatingPoint(value, precision); nullptr: too large
  const char* byDefault;  // MakeAsciiFloatingPoint(value); nullptr: too large
};

struct ReadCase {
  const char* text;
  double value;
  double precision;
  uint32_t flags;
};

// Expected texts computed with Python's decimal module by floating_text_cases.py.
#include "foundation/base/numbers/floating_text_cases.inc"

// Copies by explicit length, so no terminating zero is needed, and the returned string stays valid
// after a temporary argument is gone.
std::string Str(const USAsciiStringOfCapacity<24>& t) {
  ConstData d = t;
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

// %a prints a double exactly in hexadecimal, so a failing row can be reproduced bit for bit. Two
// of the longest finite values (24 characters each) and the words around them fit in the 80
// characters.
std::string Describe(double v, double p) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "value %a precision %a", v, p);
  return buffer;
}

TEST(FloatingText, Examples) {
  ReadAsciiFloatingPoint_Result r = ReadAsciiFloatingPoint(ConstData("1.50"));
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(r.value, r.precision)), "1.50");
  EXPECT_EQ(Str(StandardNotation(2.3, 0.1)), "2.3");
  EXPECT_EQ(Str(StandardNotation(2.3, 1)), "3.0");
  EXPECT_EQ(Str(StandardNotation(0.3, 1)), "0");
  EXPECT_EQ(Str(StandardNotation(-0.0001, 0.001)), "-0.000");
  EXPECT_EQ(Str(StandardNotation(2.0, 0.01)), "2.0");
  EXPECT_EQ(Str(ScientificNotation(1.5e30, 1e-15)), "1.50000000000000e+30");
  // The leading digit stands at 10^-30 and the last one at 10^-40, which leaves ten fraction
  // digits.
  EXPECT_EQ(Str(ScientificNotation(2.5e-30, 1e-40)), "2.5000000000e-30");
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(1.5)), "1.5");
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(100.0)), "100");
  // The default precision puts the last digit at 10^-15, still within the range of standard
  // notation, so 1e-20 rounds to zero there instead of turning to an exponent.
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(1e-20)), "0");
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(1e30)), "1.0e+30");
}

// A subnormal value's exponent stops at -308 (its resolution is the smallest normal double);
// at a finer precision, or none, the mantissa below 1 keeps its digits.
TEST(FloatingText, SubnormalMantissaKeepsItsDigits) {
  struct Case {
    double value;
    double precision;
    const char* text;
  } cases[] = {
      {9.99e-311, 1e-320, "0.009990000000e-308"},
      {9.99e-311, 0.0, "0.00999000000000e-308"},
      {-9.99e-311, std::nan(""), "-0.00999000000000e-308"},
      {9.99999999999995e-309, 1e-320, "1.000000000000e-308"},  // rounds up to 1
      {5e-324, 1e-323, "0.000000000000000e-308"},              // rounds to zero at that precision
      {1e-310, 2.2250738585072014e-308, "0e-308"},             // at its resolution: the old form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(ScientificNotation(c.value, c.precision)), c.text)
        << Describe(c.value, c.precision);
    // The same text is expected without forcing the notation, because the last significant digit
    // of these rows lies far below 10^-22.
    EXPECT_EQ(Str(MakeAsciiFloatingPoint(c.value, c.precision)), c.text)
        << Describe(c.value, c.precision);
  }
}

// Standard notation rounds the fraction in doubles with exact halves going down, and the
// integer part up whenever a fraction remains below a precision at or above the units.
TEST(FloatingText, StandardNotationRounding) {
  // 0.75 and 6.75 tell halves going down from halves going to even, which would give "0.8" and
  // "6.8"; 1.25 and 0.125 come out the same under both rules.
  struct Case {
    double value;
    double precision;
    const char* text;
  } cases[] = {
      {0.75, 0.1, "0.7"},     // an exact half goes down
      {6.75, 0.1, "6.7"},     //
      {1.25, 0.1, "1.2"},     //
      {0.125, 0.01, "0.12"},  //
      {1.35, 0.1, "1.4"},     // 1.350000000000000088...
      {2.675, 0.01, "2.67"},  // 2.67499999...
      {1.005, 0.01, "1.00"},  // 1.00499999...
      {0.999, 0.01, "1.00"},  // carry into the integer
      {9.96, 0.1, "10.0"},    //
      {2.3, 1, "3.0"},        // a remaining fraction raises the integer part
      {2.5, 1, "3.0"},        //
      {3.5, 1, "4.0"},        //
      {-2.3, 1, "-3.0"},      //
      {123.4, 100, "124.0"},  // the digits below the precision are kept
      {2.0, 1, "2.0"},        // no fraction, nothing to raise
      {0.5, 1, "0"},          // half a unit rounds to zero
      {0.51, 1, "1.0"},       //
  };
  for (const Case& c : cases)
    EXPECT_EQ(Str(StandardNotation(c.value, c.precision)), c.text)
        << Describe(c.value, c.precision);
}

// From 10^15 up to 10^23 the choice is standard notation, which refuses the magnitude;
// there is no fall-back to scientific notation.
TEST(FloatingText, LargeValuesFailInStandardNotation) {
  // The values run from the lower limit itself, 1e15, to just below the upper one, 1e23, where the
  // choice turns to scientific notation.
  for (double v : {1e15, 1e16, -1e16, 1234567890123456789.0, 9.9e22}) {
    EXPECT_THROW(StandardNotation(v, 1), TooLargeForStandardNotation) << v;
    EXPECT_THROW(MakeAsciiFloatingPoint(v, 1), TooLargeForStandardNotation) << v;
    EXPECT_THROW(MakeAsciiFloatingPoint(v), TooLargeForStandardNotation) << v;
  }
  EXPECT_EQ(Str(ScientificNotation(1e16, 1e16)), "1.0e+16");
  // The file writers' form prints them all.
  EXPECT_EQ(Str(PrintableFloatingPoint(1e16)), "1.0e+16");
  EXPECT_EQ(Str(PrintableFloatingPoint(-1e15, 1)), "-1.0e+15");
  EXPECT_EQ(Str(PrintableFloatingPoint(0.75, 0.1)), "0.7");
  EXPECT_EQ(Str(PrintableFloatingPoint(1.5)), "1.5");
  // The nearest double lies slightly below 10^23, yet it has to count as having reached the limit;
  // a comparison with the exact power would raise here.
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(1e23)), "1.0e+23");  // 99999999999999991611392
  // The test for zero has to come before the refusal of large magnitudes: in the other order this
  // call would raise.
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(1e15, 1e16)), "0");  // rounds to zero first
  // The limit applies to the value before rounding. This one is below 10^15 and is accepted, then
  // rounds up to a text of sixteen digits.
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(999999999999999.9)), "1000000000000000");
}

TEST(FloatingText, AgainstPythonDecimal) {
  for (const WriteCase& c : kWriteCases) {
    std::string where = Describe(c.value, c.precision);
    if (c.standard == nullptr) {
      EXPECT_THROW(StandardNotation(c.value, c.precision), TooLargeForStandardNotation) << where;
    } else {
      EXPECT_EQ(Str(StandardNotation(c.value, c.precision)), c.standard) << where;
    }
    // No nullptr branch here, as scientific notation refuses no magnitude.
    EXPECT_EQ(Str(ScientificNotation(c.value, c.precision)), c.scientific) << where;
    if (c.choice == nullptr) {
      EXPECT_THROW(MakeAsciiFloatingPoint(c.value, c.precision), TooLargeForStandardNotation)
          << where;
    } else {
      EXPECT_EQ(Str(MakeAsciiFloatingPoint(c.value, c.precision)), c.choice) << where;
    }
    if (c.byDefault == nullptr) {
      EXPECT_THROW(MakeAsciiFloatingPoint(c.value), TooLargeForStandardNotation) << where;
    } else {
      EXPECT_EQ(Str(MakeAsciiFloatingPoint(c.value)), c.byDefault) << where;
    }
  }
}

TEST(FloatingText, ReadingAgainstPythonDecimal) {
  for (const ReadCase& c : kReadCases) {
    ReadAsciiFloatingPoint_Result r =
        ReadAsciiFloatingPoint(ConstData(c.text, std::strlen(c.text)));
    EXPECT_EQ(r.value, c.value) << c.text;
    // -0.0 == 0.0 holds, so the comparison above can't see a lost sign on zero.
    EXPECT_EQ(std::signbit(r.value), std::signbit(c.value)) << c.text;
    EXPECT_EQ(r.precision, c.precision) << c.text;
    EXPECT_EQ(r.flags, c.flags) << c.text;
  }
}

TEST(FloatingText, ReadingExamples) {
  struct Case {
    const char* text;
    double value;
    double precision;
  };
  // In "1.5e3" the last digit written stands at 10^-1 and the exponent moves it to 10^2, hence
  // 100. "15e3" and "15000" both give 1000, the first by its exponent, the second because its
  // trailing zeros don't count.
  const Case cases[] = {
      {"1.50", 1.5, 0.01},      {"15000", 15000, 1000}, {"0", 0, 1},        {"100", 100, 100},
      {"1.5e3", 1500, 100},     {"15e3", 15000, 1000},  {"-.5", -0.5, 0.1}, {"1 000", 1000, 1000},
      {"1e 5", 100000, 100000}, {"0.3", 0.3, 0.1},
  };
  for (const Case& c : cases) {
    ReadAsciiFloatingPoint_Result r =
        ReadAsciiFloatingPoint(ConstData(c.text, std::strlen(c.text)));
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_DOUBLE_EQ(r.precision, c.precision) << c.text;
    // 0.3 has no exact double and still reads with no flags: ordinary rounding doesn't set the
    // inexact flag.
    EXPECT_EQ(r.flags, 0u) << c.text;
  }
}

TEST(FloatingText, ReadingRefusals) {
  // Blanks may separate digits but not the letters of a word ("in f"), a sign is refused before
  // "nan", and an exponent has to be a whole number ("1e5.0").
  for (const char* text : {"", ".", "-", "x.5", "1e", "1e+", "1.2.3", "1e5e5", "1x", "--1", "-nan",
                           "1e5n", "nanx", "in f", "+", " ", "1,5", "1e5.0"}) {
    EXPECT_THROW(ReadAsciiFloatingPoint(ConstData(text, std::strlen(text))), NotAFloatingPoint)
        << text;
  }
}

TEST(FloatingText, NonFiniteWords) {
  auto read = [](const char* t) { return ReadAsciiFloatingPoint(ConstData(t, std::strlen(t))); };
  // NaN compares unequal even to itself, so EXPECT_EQ can't be used.
  EXPECT_TRUE(std::isnan(read("NaN").value));
  EXPECT_TRUE(std::isnan(read(" nan ").value));
  for (const char* t : {"INF", "Infinity", "+ infinity", " inf "}) {
    ReadAsciiFloatingPoint_Result r = read(t);
    EXPECT_EQ(r.value, HUGE_VAL) << t;
    EXPECT_EQ(r.precision, 1.0) << t;
    EXPECT_EQ(r.flags, 0u) << t;
  }
  EXPECT_EQ(read("-inf").value, -HUGE_VAL);
  EXPECT_EQ(read(" - Infinity ").value, -HUGE_VAL);

  EXPECT_EQ(Str(MakeAsciiFloatingPoint(std::nan(""))), "NaN");
  EXPECT_EQ(Str(MakeAsciiFloatingPoint(HUGE_VAL)), "+infinity");
  EXPECT_EQ(Str(StandardNotation(-HUGE_VAL, 1)), "-infinity");
  EXPECT_EQ(Str(ScientificNotation(HUGE_VAL, 1)), "+infinity");
  // The written words have to be readable again, including the "+" that the positive one carries.
  for (double v : {HUGE_VAL, -HUGE_VAL}) {
    USAsciiStringOfCapacity<24> t = MakeAsciiFloatingPoint(v);
    EXPECT_EQ(ReadAsciiFloatingPoint(t).value, v);
  }
  EXPECT_TRUE(std::isnan(ReadAsciiFloatingPoint(MakeAsciiFloatingPoint(std::nan(""))).value));
}

// Only the absence of an exception is checked, not the text. None of the values lies from 10^15 up
// to 10^23, where MakeAsciiFloatingPoint would raise for its magnitude.
TEST(FloatingText, ExtremePrecisionsStayInCapacity) {
  for (double p : {HUGE_VAL, std::nan(""), 0.0, -1.0, 1e300, 5e-324}) {
    for (double v : {1.0, -1e-300, 1.7976931348623157e308, 5e-324, 123.456}) {
      EXPECT_NO_THROW(ScientificNotation(v, p)) << Describe(v, p);
      EXPECT_NO_THROW(MakeAsciiFloatingPoint(v, p)) << Describe(v, p);
    }
  }
}

TEST(FloatingText, HugeDigitStringsSaturate) {
  std::string ones(100000, '1');
  ReadAsciiFloatingPoint_Result r = ReadAsciiFloatingPoint(ConstData(ones.data(), ones.size()));
  EXPECT_EQ(r.value, HUGE_VAL);
  // 0x28 is overflow (0x08) together with inexact (0x20).
  EXPECT_EQ(r.flags, 0x28u);
}

TEST(FloatingText, Resolution) {
  EXPECT_EQ(Resolution(0), 2.2250738585072014e-308);
  // This is 2^-53: just below a power of two the doubles lie twice as close as just above it,
  // where the step is 2^-52.
  EXPECT_EQ(Resolution(1.0), 1.1102230246251565e-16);
  EXPECT_EQ(LastSignificantDigit(1, 0.01), -2);
  // 0.0096 / 0.95 is about 0.0101, just above 10^-2, while 0.009 / 0.95 is about 0.0095 and falls
  // to -3.
  EXPECT_EQ(LastSignificantDigit(1, 0.0096), -2);
  EXPECT_EQ(LastSignificantDigit(1, 0.009), -3);
  // The NaN gives way to the resolution of 1, about 1.11e-16; divided by 0.95 that is 1.17e-16,
  // hence -16.
  EXPECT_EQ(LastSignificantDigit(1, std::nan("")), -16);
}

}  // namespace

}  // namespace orv::base
