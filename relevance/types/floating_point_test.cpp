// The floating point value (floating_point.h): its IEEE flags against a direct probe of
// the floating-point environment, the rules that the expression tables cannot reach, and
// numbers and thresholds against python3's float and math module. Built with
// -frounding-math like the code it tests.
#include "relevance/types/floating_point.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/numbers/floating_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "testing/foundation/test_support.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using F = floating_point;

// Flags default to none, so what a test later reads from a result built of such operands was
// raised by the operation itself.
F Value(double number, double threshold = 1e-15, std::uint32_t flags = 0) {
  return F(number, threshold, flags);
}

F Read(const char* text) {
  return asFloatingPoint(AsInspectorString(ConstData(text, text + std::strlen(text))));
}

std::string Text(const inspector_string& s) {
  return std::string(s.Begin(), s.End());
}

// What the environment itself reports for one operation, measured with volatile operands.
std::uint32_t ProbedFlags(double a, double b, char op) {
  // Volatile operands force the arithmetic to happen at run time. A result folded at compile time
  // would raise no flags here.
  volatile double x = a, y = b;
  // The environment's flags are sticky, so without this clear the probe would also report what
  // earlier arithmetic raised.
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile double r = 0;
  switch (op) {
    case '+':
      r = x + y;
      break;
    case '-':
      r = x - y;
      break;
    case '*':
      r = x * y;
      break;
    case '/':
      r = x / y;
      break;
  }
  (void)r;
  // The mask is compared directly with Exceptions(), so the flag bits of the class must have the
  // same values as these macros.
  return std::uint32_t(
      std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT));
}

// Every operation records exactly the flags the environment raises for it.
TEST(FloatingPointFlags, MatchTheEnvironmentProbe) {
  // The values are picked for their edges: signed zeros, the smallest subnormal 4.9e-324, numbers
  // near the top of the range, infinity, NaN, and 1e16, where neighbouring doubles are 2 apart and
  // adding 1 must round.
  const double values[] = {0.0,    -0.0,     1.0,      3.0,      0.1, 1e308, -1e308,
                           1e-308, 4.9e-324, 2.5e-300, INFINITY, NAN, 7.0,   1e16};
  for (double a : values)
    for (double b : values)
      for (char op : {'+', '-', '*', '/'}) {
        std::uint32_t expected = ProbedFlags(a, b, op);
        F x = Value(a), y = Value(b);
        F r = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y;
        EXPECT_EQ(r.Exceptions(), expected) << a << ' ' << op << ' ' << b;
      }
  // The loop compares raw bits; these fixed cases tie the named constants to their meaning. 1e309
  // exceeds the largest double, about 1.8e308, and an overflow is inexact as well.
  EXPECT_EQ((Value(1e308) * Value(10)).Exceptions(), F::kOverflow | F::kInexact);
  EXPECT_EQ((Value(1) / Value(3)).Exceptions(), F::kInexact);
  // The sum 2 is exact, but its threshold hypot(1e-15, 1e-15) is not. The zero shows that
  // threshold arithmetic leaves no flags in the result.
  EXPECT_EQ((Value(1) + Value(1)).Exceptions(), 0u);
  EXPECT_EQ((Value(1) / Value(0)).Exceptions(), F::kDivideByZero);
  EXPECT_EQ((Value(0) / Value(0)).Exceptions(), F::kInvalid);
  // 1e-318 lies below the smallest normal double, about 2.2e-308, and cannot be held exactly,
  // hence both flags.
  EXPECT_EQ((Value(1e-308) * Value(1e-10)).Exceptions(), F::kUnderflow | F::kInexact);
}

TEST(FloatingPointFlags, OperandFlagsSurvive) {
  F overflowed = Value(1e308) * Value(10);
  F inexact = Value(1) / Value(3);
  // The first operand is already infinity, and infinity plus a finite number raises nothing. The
  // overflow flag can therefore only have come from the operand.
  F sum = overflowed + inexact;
  EXPECT_TRUE(bool(Overflow(sum)));
  EXPECT_TRUE(bool(Inexact(sum)));
  EXPECT_EQ((integer(2) * overflowed).Exceptions(), F::kOverflow | F::kInexact);
  // A significance measure starts a new value: none of the operand's flags.
  EXPECT_EQ(significance_threshold(overflowed).Exceptions(), 0u);
  EXPECT_TRUE(bool(Invalid(FloatingSqrt(Value(-4)))));
  EXPECT_EQ(IntegerSqrt(integer(4)).Exceptions(), 0u);
  EXPECT_EQ(IntegerSqrt(integer(4)).Number(), 2.0);
}

// A double has 53 significant bits: 2^53 converts exactly, while 2^53 + 1 lies halfway between two
// doubles and must round. In the mixed addition the integer operand goes through the same
// rounding.
TEST(FloatingPointFlags, IntegerConversionRaisesInexactBeyond53Bits) {
  EXPECT_TRUE(bool(Inexact(asFloatingPoint(integer((1LL << 53) + 1)))));
  EXPECT_FALSE(bool(Inexact(asFloatingPoint(integer(1LL << 53)))));
  EXPECT_TRUE(bool(Inexact(Value(0.5) + integer((1LL << 53) + 1))));
}

TEST(FloatingPointFlags, MakeFloatingPointKeepsPendingFlags) {
  volatile double big = 1e308;
  // MakeFloatingPoint picks up flags already pending in the environment, so they are cleared first
  // and the multiplication is the one thing left to report. The volatile product makes it run
  // before the call.
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile double product = big * 10;
  F made = MakeFloatingPoint(double(product));
  EXPECT_TRUE(bool(Overflow(made)));
  EXPECT_EQ(made.Threshold(), 1.0 / std::pow(10.0, 15));
}

TEST(FloatingPoint, ThresholdsFollowTheRules) {
  // The inputs are powers of two, so the partial products are exact. For x * y the error terms are
  // 0.5 * 4 = 2, 0.25 * 2 = 0.5 and 0.5 * 0.25 = 0.125, which combine to about 2.065; x / y
  // divides that by 4 twice, giving about 0.129.
  F x = Value(2.0, 0.5), y = Value(4.0, 0.25);
  EXPECT_EQ((x + y).Threshold(), std::hypot(0.5, 0.25));
  EXPECT_EQ((x * y).Threshold(), std::hypot(std::hypot(0.5 * 4.0, 0.25 * 2.0), 0.5 * 0.25));
  EXPECT_EQ((x / y).Threshold(),
            std::hypot(std::hypot(0.5 * 4.0, 0.25 * 2.0), 0.5 * 0.25) / 4.0 / 4.0);
  // An integer operand is exact and adds no error of its own. As a factor or divisor it scales the
  // threshold by its absolute value, so -2 still gives a positive 1.0; as a summand it leaves 0.5
  // alone.
  EXPECT_EQ((integer(-2) * x).Threshold(), 1.0);
  EXPECT_EQ((x * integer(-2)).Threshold(), 1.0);
  EXPECT_EQ((x / integer(-2)).Threshold(), 0.25);
  EXPECT_EQ((integer(3) / x).Threshold(), 3 * 0.5 / 2.0 / 2.0);
  EXPECT_EQ((x - integer(3)).Threshold(), 0.5);
  EXPECT_EQ((integer(3) - x).Threshold(), 0.5);
  EXPECT_EQ((-x).Threshold(), 0.5);
  // Checked by sign bit because -0.0 == 0.0 holds. Negation written as 0 - x would yield +0.0 and
  // fail here.
  EXPECT_TRUE(std::signbit((-Value(0.0)).Number()));
  EXPECT_EQ(F().Threshold(), 2.2250738585072014e-308);
  EXPECT_EQ(more_digits(0, x).Threshold(), 0.5);
  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
  EXPECT_THROW(more_digits(2147483648ull, x), NoSuchObject);
  // Digits count in powers of ten: two fewer widen 0.5 to 50, and one relative digit of 2.0 is 2.0
  // / 10 = 0.2.
  EXPECT_EQ(fewer_digits(2, x).Threshold(), 50.0);
  EXPECT_EQ(relative_significance(1, x).Threshold(), 0.2);
  EXPECT_EQ(absolute_significance(0, x).Threshold(), 1.0);
}

TEST(FloatingPoint, ConversionsToInteger) {
  EXPECT_EQ(IntegerFloor(Value(-2.5)).Value(), -3);
  EXPECT_EQ(IntegerCeiling(Value(-2.5)).Value(), -2);
  // The range is lopsided: 2^63 is one past the largest 64-bit integer and throws, while -2^63 is
  // exactly the smallest and converts.
  EXPECT_THROW(IntegerFloor(Value(9223372036854775808.0)), NoSuchObject);
  EXPECT_EQ(IntegerFloor(Value(-9223372036854775808.0)).Value(), INT64_MIN);
  EXPECT_THROW(IntegerCeiling(Value(INFINITY)), NoSuchObject);
  EXPECT_THROW(asRoundedInteger(Value(NAN)), NoSuchObject);
  EXPECT_EQ(asRoundedInteger(Value(-9223372036854775808.0)).Value(), INT64_MIN);
  EXPECT_THROW(asRoundedInteger(Value(9223372036854775808.0)), NoSuchObject);
  // Ties go toward zero: 1.5 gives 1, 3.5 gives 3 and -1.5 gives -1. Rounding to even would give
  // 2, 4 and -2, so std::nearbyint or std::round cannot replace the rule.
  const double halves[][2] = {{0.5, 0},   {1.5, 1},  {2.5, 2},   {2.6, 3}, {-1.3, -1},
                              {-2.7, -3}, {-0.5, 0}, {-1.5, -1}, {3.5, 3}, {1.7, 2}};
  for (const auto& h : halves)
    EXPECT_EQ(asRoundedInteger(Value(h[0])).Value(), (long long)h[1]) << h[0];
}

TEST(FloatingPoint, Texts) {
  EXPECT_THROW(Read("abc"), NoSuchObject);
  EXPECT_THROW(Read("1e"), NoSuchObject);
  // The threshold is the place of the last significant digit written. Trailing zeros of a whole
  // number do not count, so 1200 gives 100, but a zero after the point does, so 12.0 gives 0.1.
  EXPECT_EQ(Read("1e16").Threshold(), 1e16);
  EXPECT_EQ(Read(" 12 ").Number(), 12.0);
  EXPECT_EQ(Read("1200").Threshold(), 100.0);
  EXPECT_EQ(Read("12.0").Threshold(), Read("0.1").Number());
  EXPECT_EQ(Text(asString(Read("3.14"))), "3.14");
  // The product is 6.25 with a threshold of about 0.35, so one decimal is printed, and the tie
  // goes down to 6.2.
  EXPECT_EQ(Text(asString(Read("2.5") * Read("2.5"))), "6.2");
  EXPECT_EQ(Text(asString(asFloatingPoint(integer(5)))), "5.0");
  // The number lies well inside its threshold of 5, so no digit of 0.3 is significant.
  EXPECT_EQ(Text(asString(Value(0.3, 5))), "0");
  EXPECT_EQ(Text(asScientificNotation(Read("1e16"))), "1.0e+16");
  EXPECT_THROW(asStandardNotation(Read("1e16")), TooLargeForStandardNotation);
}

// Unique values order NaN after every number, as one group.
TEST(FloatingPoint, TotalOrderPutsNaNLast) {
  F nan = Value(NAN), one = Value(1), inf = Value(INFINITY);
  EXPECT_TRUE(FloatingPointTotalLess(one, nan));
  EXPECT_TRUE(FloatingPointTotalLess(inf, nan));
  // A strict order must find NaN equal to itself. With plain <, NaN would be equivalent to every
  // number and an ordered container would lose its ordering.
  EXPECT_FALSE(FloatingPointTotalLess(nan, nan));
  EXPECT_FALSE(FloatingPointTotalLess(nan, one));
  // Neither zero precedes the other, so both signs form one value.
  EXPECT_FALSE(FloatingPointTotalLess(Value(0.0), Value(-0.0)));
  EXPECT_FALSE(FloatingPointTotalLess(Value(-0.0), Value(0.0)));
}

// Hexadecimal notation carries a double without rounding, and python's float.fromhex reads it back
// bit for bit.
std::string Hex(double d) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", d);
  return buffer;
}

// Within 4 units in the last place (python's hypot is its own, not the C library's).
bool Near(double ours, double theirs) {
  // NaN equals nothing, itself included, so a matching pair has to be accepted explicitly.
  if (std::isnan(ours) || std::isnan(theirs))
    return std::isnan(ours) && std::isnan(theirs);
  // Infinity minus infinity is NaN and would fail the tolerance test, so infinities are compared
  // directly.
  if (std::isinf(ours) || std::isinf(theirs))
    return ours == theirs;
  double scale = std::max(std::fabs(ours), std::fabs(theirs));
  return std::fabs(ours - theirs) <= 4 * std::numeric_limits<double>::epsilon() * scale ||
         std::fabs(ours - theirs) < 1e-300;
}

// Numbers exactly, thresholds to a few units in the last place: the four operations with
// floating point and integer operands, sqrt, floor, log10 (significance place) and
// overflow to infinity, against python3.
TEST(FloatingPointArithmetic, AgreesWithPython) {
  ORV_REQUIRE_TOOL("python3");
  const double numbers[] = {0.0,   1.0,   -1.0,       2.5, -3.75, 0.1,     1e-300,
                            1e300, 1e308, 123456.789, 7.0, 1e16,  -2.0e-5, 3.0};
  const double thresholds[] = {1e-15, 0.01, 0.5, 2.0};
  // The last integer is 2^53 + 1, which rounds when converted; python's float(i) rounds it the
  // same way.
  const long long integers[] = {0, 1, -2, 3, 1000000007, 9007199254740993LL};
  // Holds one line of script input and the result computed here. Answers are matched by position,
  // so the script must print exactly one line per case, in order.
  struct Case {
    std::string line;
    F result;
  };
  std::vector<Case> cases;
  int t = 0;
  for (double a : numbers)
    for (double b : numbers) {
      // Declarators are evaluated left to right, so the pairing is fixed: x alternates between
      // 1e-15 and 0.5, y between 0.01 and 2.0.
      F x = Value(a, thresholds[t++ % 4]), y = Value(b, thresholds[t++ % 4]);
      std::string operands = Hex(x.Number()) + " " + Hex(x.Threshold()) + " " + Hex(y.Number()) +
                             " " + Hex(y.Threshold());
      cases.push_back({"+ " + operands, x + y});
      cases.push_back({"- " + operands, x - y});
      cases.push_back({"* " + operands, x * y});
      cases.push_back({"/ " + operands, x / y});
    }
  for (double a : numbers)
    for (long long i : integers) {
      F x = Value(a, thresholds[t++ % 4]);
      std::string operands = Hex(x.Number()) + " " + Hex(x.Threshold()) + " " + std::to_string(i);
      cases.push_back({"fi* " + operands, x * integer(i)});
      cases.push_back({"fi/ " + operands, x / integer(i)});
      cases.push_back({"if/ " + operands, integer(i) / x});
      cases.push_back({"fi+ " + operands, x + integer(i)});
    }
  for (double a : numbers) {
    // The absolute value is taken because python's math.sqrt raises an error on a negative number,
    // which would cut the output short.
    F x = Value(std::fabs(a), thresholds[t++ % 4]);
    std::string operand = Hex(x.Number()) + " " + Hex(x.Threshold());
    cases.push_back({"sqrt " + operand, FloatingSqrt(x)});
    cases.push_back({"log10 " + operand, absolute_significance(x)});
    if (x.Number() < 9e18)  // IntegerFloor has no value beyond 2^63
      cases.push_back({"floor " + operand, Value(double(IntegerFloor(x).Value()), 0)});
  }
  std::ostringstream input;
  for (const Case& c : cases)
    input << c.line << '\n';
  TempFolder folder;
  WriteFile(folder.File("cases"), input.str());
  // The script's div replaces python's own division, which raises ZeroDivisionError. It returns a
  // signed infinity for a nonzero number over zero and NaN for 0 / 0, as IEEE arithmetic does.
  WriteFile(folder.File("check.py"),
            "import math, sys\n"
            "h = float.fromhex\n"
            "def out(n, e): print(float.hex(n), float.hex(e))\n"
            "def prod_err(a, ea, b, eb): return math.hypot(math.hypot(ea*b, eb*a), ea*eb)\n"
            "def div(a, b):\n"
            "  if b == 0: return math.copysign(math.inf, a) * math.copysign(1, b) if a != 0 and a "
            "== a else math.nan\n"
            "  return a / b\n"
            "for line in open(sys.argv[1]):\n"
            "  w = line.split()\n"
            "  op = w[0]\n"
            "  if op in '+-*/':\n"
            "    a, ea, b, eb = map(h, w[1:])\n"
            "    if op == '+': out(a + b, math.hypot(ea, eb))\n"
            "    elif op == '-': out(a - b, math.hypot(ea, eb))\n"
            "    elif op == '*': out(a * b, prod_err(a, ea, b, eb))\n"
            "    else: out(div(a, b), div(div(prod_err(a, ea, b, eb), b), b))\n"
            "  elif op.startswith('fi') or op.startswith('if'):\n"
            "    x, ex, i = h(w[1]), h(w[2]), int(w[3])\n"
            "    d = float(i)\n"
            "    if op == 'fi*': out(x * d, abs(d) * ex)\n"
            "    elif op == 'fi/': out(div(x, d), div(ex, abs(d)))\n"
            "    elif op == 'if/': out(div(d, x), div(div(abs(d) * ex, x), x))\n"
            "    else: out(x + d, ex)\n"
            "  elif op == 'sqrt':\n"
            "    x, ex = h(w[1]), h(w[2])\n"
            "    s = math.sqrt(x)\n"
            "    eps = 1.0 / 10.0**15\n"
            "    out(s, math.hypot(math.hypot(s * ex, eps * x), eps * ex))\n"
            "  elif op == 'log10':\n"
            "    out(math.log10(h(w[2])), 0.01)\n"
            "  elif op == 'floor':\n"
            "    x = h(w[1])\n"
            "    out(float(math.floor(x)), 0.0)\n");
  std::istringstream expected(CommandOutput("python3 " + ShellQuote(folder.File("check.py")) + " " +
                                            ShellQuote(folder.File("cases"))));
  for (const Case& c : cases) {
    std::string n, e;
    // Read as strings and passed to strtod, since stream extraction into a double is unreliable
    // for hexadecimal, inf and nan. A missing answer stops the test, as later cases would have
    // none either.
    ASSERT_TRUE(expected >> n >> e) << c.line;
    double number = std::strtod(n.c_str(), nullptr), threshold = std::strtod(e.c_str(), nullptr);
    // The sign of a NaN may differ between the two sides and show up in its text, so only NaN-ness
    // is compared.
    if (std::isnan(number)) {
      EXPECT_TRUE(std::isnan(c.result.Number())) << c.line;
    } else {
      // Comparing the texts is exact and also tells -0.0 from 0.0, which == would not.
      EXPECT_EQ(Hex(c.result.Number()), Hex(number)) << c.line;
    }
    EXPECT_TRUE(Near(c.result.Threshold(), threshold))
        << c.line << ": " << Hex(c.result.Threshold()) << " / " << e;
  }
  // Overflow to infinity, with the flag.
  F big = Value(1e308);
  EXPECT_EQ((big * big).Number(), INFINITY);
  EXPECT_TRUE(bool(Overflow(big * big)));
}

}  // namespace

}  // namespace orv::types
