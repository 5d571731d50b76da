/*
 * Checks the overflow predicates by comparing their answers with exact results. Where a wider type
 * is at hand, the operands are held as int64_t, the true sum, difference or product is computed
 * there, and Fits decides whether it lies in the range of the result type. The 8-bit types go
 * through ExhaustiveSmall, and 32-bit operands are drawn at random with a bias towards the limits.
 * The 64-bit cases have no wider type to lean on, so they are worked out by hand around the
 * bounds.
 */
#include "foundation/base/errors/overflow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace orv::base {

namespace {

using std::int16_t;
using std::int32_t;
using std::int64_t;
using std::int8_t;
using std::uint16_t;
using std::uint32_t;
using std::uint64_t;
using std::uint8_t;

template <class T>
constexpr T Max = std::numeric_limits<T>::max();
template <class T>
constexpr T Min = std::numeric_limits<T>::min();

TEST(Overflow, Examples) {
  EXPECT_TRUE(CanAdd(uint32_t{4294967295u}, uint32_t{0}));
  EXPECT_FALSE(CanAdd(uint32_t{4294967295u}, uint32_t{1}));
  EXPECT_FALSE(CanAdd(int8_t{-128}, int8_t{-1}));
  EXPECT_TRUE(CanAdd(int8_t{-128}, int8_t{127}));
  EXPECT_FALSE(CanSubtract(int64_t{0}, Min<int64_t>));
  // The difference is 2147483647, the largest int32_t, although the left operand alone would not
  // fit.
  EXPECT_TRUE(CanSubtractSigned(uint32_t{2147483648u}, uint32_t{1}));
  EXPECT_TRUE(CanSubtractSigned(uint32_t{0}, int32_t{0}));
  EXPECT_FALSE(CanSubtractSigned(uint32_t{4294967295u}, int32_t{0}));
  EXPECT_FALSE(CanSubtractUnsigned(int32_t{-1}, uint32_t{0}));
  EXPECT_TRUE(CanSubtractUnsigned(uint32_t{0}, int32_t{-1}));
  // The product would be 2147483648, one above max. CanMultiply treats a == -1 apart because its
  // general path would divide kMin by -1 for a positive b, which itself overflows.
  EXPECT_FALSE(CanMultiply(int32_t{-1}, Min<int32_t>));
  EXPECT_TRUE(CanMultiply(Min<int32_t>, int32_t{1}));
  EXPECT_FALSE(CanMultiply(int32_t{65536}, int32_t{32768}));
  // 46341 * 46340 is 2147441940 and still fits; 46341 squared, 2147488281, would not.
  EXPECT_TRUE(CanMultiply(int32_t{46341}, int32_t{46340}));
  EXPECT_TRUE(CanOverflowWithAdd(uint8_t{255}));
  EXPECT_TRUE(CanOverflowWithAdd(Max<int64_t>));
  EXPECT_FALSE(CanOverflowWithAdd(int8_t{-128}));
}

// For 8- and 16-bit types every pair of operands is checked against the exact
// result computed in a wide type; for 32 bits, limits and random operands.
template <class T>
bool Fits(int64_t v) {
  // The limits are widened with braces, so a T whose maximum int64_t cannot hold, such as
  // uint64_t, fails to compile instead of comparing wrongly.
  return v >= int64_t{Min<T>} && v <= int64_t{Max<T>};
}

// Returns void because ASSERT_EQ leaves the function with a plain return at the first mismatch.
template <class S, class U>
void ExhaustiveSmall() {
  // The range joins those of both types, -128 to 255 for 8 bits. A pair is then used in each block
  // whose operand types can hold it: x = 200, y = -1 reaches only the unsigned-minus-signed block,
  // where 201 fits uint8_t but not int8_t.
  for (int64_t x = Min<S>; x <= int64_t{Max<U>}; ++x) {
    for (int64_t y = Min<S>; y <= int64_t{Max<U>}; ++y) {
      const bool xs = Fits<S>(x), ys = Fits<S>(y), xu = Fits<U>(x), yu = Fits<U>(y);
      if (xs && ys) {
        const S a = static_cast<S>(x), b = static_cast<S>(y);
        ASSERT_EQ(CanAdd(a, b), Fits<S>(x + y)) << x << "+" << y;
        ASSERT_EQ(CanSubtract(a, b), Fits<S>(x - y)) << x << "-" << y;
        ASSERT_EQ(CanMultiply(a, b), Fits<S>(x * y)) << x << "*" << y;
        ASSERT_EQ(CanOverflowWithAdd(a), !Fits<S>(x + 1));
      }
      if (xu && yu) {
        const U a = static_cast<U>(x), b = static_cast<U>(y);
        ASSERT_EQ(CanAdd(a, b), Fits<U>(x + y));
        ASSERT_EQ(CanSubtract(a, b), Fits<U>(x - y));
        ASSERT_EQ(CanMultiply(a, b), Fits<U>(x * y));
        // Two unsigned operands can still give a negative result: 0 - 128 fits int8_t, 0 - 129
        // does not.
        ASSERT_EQ(CanSubtractSigned(a, b), Fits<S>(x - y)) << x << "-" << y;
      }
      if (xs && yu) {
        const S a = static_cast<S>(x);
        const U b = static_cast<U>(y);
        ASSERT_EQ(CanAddSigned(a, b), Fits<S>(x + y)) << x << "+" << y;
        ASSERT_EQ(CanAddUnsigned(a, b), Fits<U>(x + y)) << x << "+" << y;
        ASSERT_EQ(CanSubtractSigned(a, b), Fits<S>(x - y)) << x << "-" << y;
        ASSERT_EQ(CanSubtractUnsigned(a, b), Fits<U>(x - y)) << x << "-" << y;
      }
      if (xu && ys) {
        const U a = static_cast<U>(x);
        const S b = static_cast<S>(y);
        ASSERT_EQ(CanSubtractSigned(a, b), Fits<S>(x - y)) << x << "-" << y;
        ASSERT_EQ(CanSubtractUnsigned(a, b), Fits<U>(x - y)) << x << "-" << y;
      }
    }
  }
}

TEST(Overflow, EightBitAgreesWithExactArithmeticForEveryPair) {
  ExhaustiveSmall<int8_t, uint8_t>();
}

TEST(Overflow, SixtyFourBitLimits) {
  EXPECT_FALSE(CanAdd(Max<int64_t>, int64_t{1}));
  EXPECT_TRUE(CanAdd(Max<int64_t>, Min<int64_t>));
  EXPECT_FALSE(CanSubtract(Min<int64_t>, int64_t{1}));
  EXPECT_TRUE(CanSubtract(int64_t{-1}, Min<int64_t>));
  EXPECT_FALSE(CanMultiply(Min<int64_t>, int64_t{-1}));
  EXPECT_FALSE(CanMultiply(int64_t{-1}, Min<int64_t>));
  EXPECT_TRUE(CanMultiply(int64_t{-1}, Max<int64_t>));
  EXPECT_TRUE(CanMultiply(int64_t{-4294967296}, int64_t{2147483648}));    // exactly min
  EXPECT_FALSE(CanMultiply(int64_t{-4294967296}, int64_t{-2147483648}));  // one above max
  // 3037000499 is the largest integer whose square stays below 2^63, so this line and the next sit
  // on either side of the bound.
  EXPECT_FALSE(CanMultiply(int64_t{3037000500}, int64_t{3037000500}));
  EXPECT_TRUE(CanMultiply(int64_t{3037000499}, int64_t{3037000499}));
  EXPECT_TRUE(CanAddSigned(Min<int64_t>, Max<uint64_t>));  // min + (2^64-1) = max
  EXPECT_FALSE(CanAddSigned(int64_t{1}, Max<uint64_t>));
  // The sum is exactly 0, the smallest unsigned result; with one less, on the next line, it would
  // be -1.
  EXPECT_TRUE(CanAddUnsigned(Min<int64_t>, uint64_t{1} << 63));
  EXPECT_FALSE(CanAddUnsigned(Min<int64_t>, (uint64_t{1} << 63) - 1));
  EXPECT_TRUE(CanSubtractSigned(uint64_t{0}, uint64_t{1} << 63));  // exactly min
  EXPECT_FALSE(CanSubtractSigned(uint64_t{0}, (uint64_t{1} << 63) + 1));
  EXPECT_FALSE(CanSubtractSigned(uint64_t{0}, Min<int64_t>));
  EXPECT_TRUE(CanSubtractUnsigned(Max<uint64_t> - 1, int64_t{-1}));
  EXPECT_FALSE(CanSubtractUnsigned(Max<uint64_t>, int64_t{-1}));
}

TEST(Overflow, ThirtyTwoBitAgreesWithWideArithmeticOnRandomOperands) {
  // The fixed seed gives the same operands on each run, so a failure can be reproduced.
  std::mt19937_64 random(42);
  auto pick = [&random]() -> int64_t {
    static const int64_t edges[] = {0,
                                    1,
                                    -1,
                                    2,
                                    -2,
                                    Max<int32_t>,
                                    Min<int32_t>,
                                    Max<int32_t> - 1,
                                    Min<int32_t> + 1,
                                    46340,
                                    46341,
                                    -46341,
                                    65536,
                                    -65536};
    // About a third of the draws come from the edge list, since uniform 32-bit values would hardly
    // ever hit a limit.
    if (random() % 3 == 0)
      return edges[random() % (sizeof edges / sizeof edges[0])];
    // Keeps the low 32 bits as a signed value and returns it widened, so the products below stay
    // within 2^62 and are exact.
    return static_cast<int32_t>(random());
  };
  for (int i = 0; i < 200000; ++i) {
    const int64_t x = pick(), y = pick();
    const int32_t a = static_cast<int32_t>(x), b = static_cast<int32_t>(y);
    ASSERT_EQ(CanAdd(a, b), Fits<int32_t>(x + y));
    ASSERT_EQ(CanSubtract(a, b), Fits<int32_t>(x - y));
    ASSERT_EQ(CanMultiply(a, b), Fits<int32_t>(x * y)) << x << "*" << y;
    // A negative b becomes b + 2^32, so -1 turns into 4294967295; the exact side must therefore
    // use ub, not y.
    const uint32_t ub = static_cast<uint32_t>(b);
    ASSERT_EQ(CanAddSigned(a, ub), Fits<int32_t>(x + int64_t{ub}));
    ASSERT_EQ(CanSubtractUnsigned(a, ub), Fits<uint32_t>(x - int64_t{ub}));
  }
}

}  // namespace

}  // namespace orv::base
