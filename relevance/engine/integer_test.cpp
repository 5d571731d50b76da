/*
 * Checks integer arithmetic, decimal text, bit tests, ranges and fingerprints, with weight on the
 * edges of the 64-bit range. Arithmetic and parsing run inside Try, which turns a missing value
 * into an empty optional, so that tables can list "no value" beside ordinary results. One test
 * also runs a large set of operand pairs through python3 and compares the answers as text, line by
 * line.
 */
#include "relevance/engine/integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/inspector_string.h"
#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

constexpr std::int64_t kMin = INT64_MIN;
constexpr std::int64_t kMax = INT64_MAX;

// Catches NoSuchObject alone; another exception passes through and fails the test. f has to return
// something with a Value(), such as an integer.
template <class F>
std::optional<std::int64_t> Try(F f) {
  try {
    return f().Value();
  } catch (const NoSuchObject&) {
    return std::nullopt;
  }
}

// The python script below prints the same word "none", which lets both sides be compared as
// strings.
std::string Show(std::optional<std::int64_t> v) {
  return v ? std::to_string(*v) : "none";
}

// Empty braces stand for no value. The least integer by -1 tells the two operators apart: the
// quotient would be 2^63, which does not fit, while the remainder is 0.
TEST(Integer, FlooredDivisionAndModulo) {
  struct Row {
    std::int64_t a, b;
    std::optional<std::int64_t> quotient, remainder;
  } rows[] = {
      {7, 2, 3, 1},    {-7, 2, -4, 1},    {7, -2, -4, -1},   {-7, -2, 3, -1},
      {-6, 2, -3, 0},  {7, 3, 2, 1},      {-7, 3, -3, 2},    {7, -3, -3, -2},
      {-7, -3, 2, -1}, {6, -3, -2, 0},    {kMin, -1, {}, 0}, {kMin, 1, kMin, 0},
      {5, 0, {}, {}},  {kMin, 0, {}, {}}, {0, 5, 0, 0},      {kMax, -1, -kMax, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.a) + " / " + std::to_string(r.b));
    EXPECT_EQ(Show(Try([&] { return integer(r.a) / integer(r.b); })), Show(r.quotient));
    EXPECT_EQ(Show(Try([&] { return integer(r.a) % integer(r.b); })), Show(r.remainder));
  }
}

TEST(Integer, OverflowHasNoValue) {
  EXPECT_FALSE(Try([] { return integer(kMax) + integer(1); }));
  EXPECT_FALSE(Try([] { return integer(kMin) - integer(1); }));
  // 2^32 times 2^32 is 2^64, which wraps to 0 in 64 bits, so looking at the sign of a wrapped
  // product would not reveal the overflow.
  EXPECT_FALSE(Try([] { return integer(4294967296) * integer(4294967296); }));
  EXPECT_FALSE(Try([] { return -integer(kMin); }));
  EXPECT_FALSE(Try([] { return absolute_value_of(integer(kMin)); }));
  EXPECT_FALSE(Try([] { return integer(kMin) * integer(-1); }));
  // From here on the results fit, some of them exactly at the edge, and the overflow tests must
  // let them through.
  EXPECT_EQ(Try([] { return integer(kMax) + integer(-1); }), kMax - 1);
  EXPECT_EQ(Try([] { return integer(-kMax) - integer(1); }), kMin);
  EXPECT_EQ(Try([] { return integer(kMin) * integer(1); }), kMin);
  EXPECT_EQ(Try([] { return integer(0) * integer(kMin); }), 0);
  EXPECT_EQ(Try([] { return absolute_value_of(integer(-5)); }), 5);
}

// Every operation against python3's unbounded integers, whose // and % are floored.
TEST(Integer, ArithmeticAgreesWithPython) {
  ORV_REQUIRE_TOOL("python3");
  // 3037000499 is the greatest number whose square fits in a signed 64-bit integer; the square of
  // 3037000500 is already too large.
  std::vector<std::int64_t> edges = {
      0,    1,    -1,       2,        -2,         3,           -3,         7,          -7,
      kMax, kMin, kMax - 1, kMin + 1, 4294967296, -4294967296, 3037000499, 3037000500, -3037000500};
  // The fixed seed gives the same operands on each run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  // Shifting by 0 to 62 bits spreads the values over all magnitudes. Without it nearly every
  // number would be huge and nearly every product would overflow.
  for (int i = 0; i < 40; ++i)
    edges.push_back(static_cast<std::int64_t>(random()) >> (random() % 63));
  std::ostringstream pairs;
  std::vector<std::pair<std::int64_t, std::int64_t>> operands;
  // Every value is paired with every other and with itself: 58 values give 3364 pairs.
  for (std::int64_t a : edges)
    for (std::int64_t b : edges) {
      // Kept in the order of the file's lines, because answers are matched to operands by position
      // alone.
      operands.emplace_back(a, b);
      pairs << a << ' ' << b << '\n';
    }
  TempFolder folder;
  WriteFile(folder.Path() + "/pairs", pairs.str());
  // Prints seven columns for each pair, in the order in which the string "ours" is put together
  // below. Python's integers do not overflow, so f turns results outside 64 bits into "none".
  WriteFile(folder.Path() + "/check.py",
            "import sys\n"
            "lo, hi = -2**63, 2**63 - 1\n"
            "def f(v): return str(v) if lo <= v <= hi else 'none'\n"
            "for line in open(sys.argv[1]):\n"
            "  a, b = map(int, line.split())\n"
            "  q = f(a // b) if b else 'none'\n"
            "  r = f(a % b) if b else 'none'\n"
            "  print(f(a + b), f(a - b), f(a * b), q, r, f(-a), f(abs(a)))\n");
  std::istringstream expected(CheckedOutput("python3 " + ShellQuote(folder.Path() + "/check.py") +
                                            " " + ShellQuote(folder.Path() + "/pairs")));
  for (auto [a, b] : operands) {
    std::string line;
    // Ends the test when the script printed fewer lines than there are pairs.
    ASSERT_TRUE(std::getline(expected, line));
    integer x(a), y(b);
    std::string ours = Show(Try([&] { return x + y; })) + " " + Show(Try([&] { return x - y; })) +
                       " " + Show(Try([&] { return x * y; })) + " " +
                       Show(Try([&] { return x / y; })) + " " +
                       // python's remainder by -1 is 0 for every a, as ours
                       Show(Try([&] { return x % y; })) + " " + Show(Try([&] { return -x; })) +
                       " " + Show(Try([&] { return absolute_value_of(x); }));
    EXPECT_EQ(ours, line) << a << " " << b;
  }
}

// 9223372036854775808 fits the unsigned magnitude and is refused by the limit for positive
// numbers. 18446744073709551616 is one above the unsigned maximum and has to be caught before the
// last digit is added, or it would wrap to 0.
TEST(Integer, ReadsDecimalTextOnly) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> value;
  } rows[] = {
      {"+5", 5},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"", {}},
      {"-", {}},
      {"+", {}},
      {" 5", {}},
      {"5 ", {}},
      {"--5", {}},
      {"+-5", {}},
      {"0x10", {}},
      {"1e3", {}},
      {"5.0", {}},
      {"9223372036854775808", {}},
      {"-9223372036854775809", {}},
      {"99999999999999999999", {}},
      {"18446744073709551616", {}},
      {"\xd9\xa3", {}},  // ARABIC-INDIC DIGIT THREE is not an ASCII digit
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    inspector_string text = AsInspectorString(ConstData(r.text, r.text + strlen(r.text)));
    EXPECT_EQ(Show(Try([&] { return integer_of(text); })), Show(r.value));
  }
}

TEST(Integer, DecimalTextRoundTrips) {
  // The least integer is the hard case on the way back: its magnitude, 2^63, is one that no
  // positive integer has.
  for (std::int64_t v : {std::int64_t(-42), std::int64_t(0), kMin, kMax, std::int64_t(10)}) {
    inspector_string text = asString(integer(v));
    EXPECT_EQ(integer_of(text).Value(), v);
    EXPECT_EQ(text.ByteLength(), std::to_string(v).size());
    EXPECT_EQ(std::string(text.Begin(), text.End()), std::to_string(v));
  }
}

TEST(Integer, Bits) {
  // 5 is 101 in binary: bit 0 is set and bit 1 is not.
  EXPECT_TRUE(bit_of(0, integer(5)));
  EXPECT_FALSE(bit_of(1, integer(5)));
  EXPECT_TRUE(bit_of(63, integer(-1)));
  // Past bit 63 the sign bit answers, so -1 reads as set and 5 as clear however large n is.
  EXPECT_TRUE(bit_of(64, integer(-1)));
  EXPECT_FALSE(bit_of(1000, integer(5)));
  EXPECT_TRUE(bit_of(63, integer(kMin)));
}

TEST(Integer, UnsignedAndRange) {
  EXPECT_EQ(integer_of(9223372036854775807ull).Value(), kMax);
  // One above the greatest integer: a plain cast would give the least integer instead of no value.
  EXPECT_THROW(integer_of(9223372036854775808ull), NoSuchObject);
  // The bounds come back as stored, neither swapped nor refused.
  integer_range backwards{integer(9), integer(2)};
  EXPECT_EQ(LowerBoundOf(backwards).Value(), 9);
  EXPECT_EQ(UpperBoundOf(backwards).Value(), 2);
}

TEST(Integer, FingerprintFeedsTheEightBytes) {
  Fingerprinter a, b, c;
  a << integer(5);
  std::int64_t five = 5;
  // Feeds the same eight bytes by hand, in the machine's own byte order, as operator<< takes them
  // from the stored number.
  b.Accumulate(ConstData(reinterpret_cast<const unsigned char*>(&five), 8));
  c << integer(6);
  EXPECT_EQ(a.sum, b.sum);
  EXPECT_NE(a.sum, c.sum);
  EXPECT_EQ(a.globals, Fingerprinter::directInputBit);
}

}  // namespace

}  // namespace orv::relevance_engine
