// Significant digits and bit-set shifts on their own, against plain 128-bit models over
// every count and amount near the edges and many values, the range ends included.
#include "inspectors/values/integer_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/values/bit_set.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using Wide = __int128;

// v rounded half away from zero to n significant digits; empty beyond 64 bits.
std::optional<std::int64_t> ModelSignificant(unsigned n, std::int64_t v) {
  Wide magnitude = v < 0 ? -Wide(v) : Wide(v);
  unsigned length = 1;
  for (Wide m = magnitude; m >= 10; m /= 10)
    ++length;
  if (n >= length)
    return v;
  Wide unit = 1;
  for (unsigned i = n; i < length; ++i)
    unit *= 10;
  Wide rounded = (magnitude + unit / 2) / unit * unit;
  Wide result = v < 0 ? -rounded : rounded;
  if (result > std::numeric_limits<std::int64_t>::max() ||
      result < std::numeric_limits<std::int64_t>::min())
    return std::nullopt;
  return std::int64_t(result);
}

std::optional<std::int64_t> Significant(unsigned n, std::int64_t v) {
  try {
    return SigDigitsI_of(n, integer(v)).Value();
  } catch (const NoSuchObject&) {
    return std::nullopt;
  }
}

std::vector<std::int64_t> Values() {
  std::vector<std::int64_t> values = {0,
                                      1,
                                      -1,
                                      5,
                                      -5,
                                      45,
                                      49,
                                      50,
                                      95,
                                      99,
                                      999,
                                      12549,
                                      12550,
                                      -12550,
                                      9150000000000000000,
                                      9199999999999999999,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::min() + 1};
  std::int64_t power = 1;
  for (int i = 0; i < 18; ++i, power *= 10)
    for (std::int64_t d : {-1, 0, 1, 4, 5})
      for (std::int64_t sign : {1, -1})
        values.push_back(sign * (power * 5 + d));
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i)
    values.push_back(std::int64_t(random() >> (random() % 64)) * (i % 2 ? 1 : -1));
  return values;
}

TEST(SignificantDigits, AgreeWithRoundingHalfAwayFromZero) {
  for (std::int64_t v : Values())
    for (unsigned n = 0; n <= 21; ++n)
      EXPECT_EQ(Significant(n, v), ModelSignificant(n, v)) << n << " digits of " << v;
}

// The word shifted towards position 63 by k (negative: towards 0); empty when a set bit
// would pass position 63.
std::optional<std::uint64_t> ModelShiftUp(std::uint64_t word, std::int64_t k) {
  if (k <= -64)
    return 0;
  if (k < 0)
    return word >> -k;
  if (word == 0)
    return 0;
  for (std::int64_t i = 0; i < k; ++i) {
    if (word >> 63)
      return std::nullopt;
    word <<= 1;
  }
  return word;
}

std::optional<std::uint64_t> Shift(bool left, std::int64_t k, std::uint64_t word) {
  try {
    bit_set s(word);
    return (left ? LeftShift(integer(k), s) : RightShift(integer(k), s)).Word();
  } catch (const NoSuchObject&) {
    return std::nullopt;
  }
}

TEST(BitSetShifts, AgreeWithOneStepAtATime) {
  const std::uint64_t words[] = {0,
                                 1,
                                 2,
                                 3,
                                 12,
                                 0x8000000000000000u,
                                 0x4000000000000001u,
                                 0xffffffffffffffffu,
                                 0x00f0000000000000u};
  const std::int64_t ends[] = {std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::min() + 1,
                               std::numeric_limits<std::int64_t>::max()};
  for (std::uint64_t w : words) {
    std::vector<std::int64_t> amounts(ends, ends + 3);
    for (std::int64_t k = -70; k <= 70; ++k)
      amounts.push_back(k);
    for (std::int64_t k : amounts) {
      std::optional<std::uint64_t> up =
          k > 200 ? (w == 0 ? std::optional<std::uint64_t>(0) : std::nullopt) : ModelShiftUp(w, k);
      std::optional<std::uint64_t> down =
          k < -200 ? (w == 0 ? std::optional<std::uint64_t>(0) : std::nullopt)
                   : (k > 200 ? std::optional<std::uint64_t>(0) : ModelShiftUp(w, -k));
      EXPECT_EQ(Shift(true, k, w), up) << "left shift " << k << " of " << w;
      EXPECT_EQ(Shift(false, k, w), down) << "right shift " << k << " of " << w;
    }
  }
}

}  // namespace

}  // namespace orv::values
