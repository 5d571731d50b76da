#include "trust/crypto/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "testing/trust/crypto_fixtures.h"

namespace orv::crypto {

namespace {

constexpr int kDraws = 4000;
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

class Random : public ::testing::Test {
 protected:
  void SetUp() override { StartCryptoForTests(); }
};

TEST_F(Random, BytesOfCountZeroAreEmpty) {
  EXPECT_TRUE(SecureRandomBytes(0).empty());
  RandomBytes(nullptr, 0);  // nothing to fill, no call
}

TEST_F(Random, BytesHaveTheirCountAndVary) {
  std::vector<unsigned char> a = SecureRandomBytes(1000);
  std::vector<unsigned char> b = SecureRandomBytes(1000);
  ASSERT_EQ(a.size(), 1000u);
  EXPECT_NE(a, b);
  std::set<unsigned char> values(a.begin(), a.end());
  EXPECT_GT(values.size(), 200u);  // 1000 draws cover nearly every byte value
}

// Counts beyond one library call are filled in pieces: every piece is filled and nothing
// beyond the count is touched.
TEST_F(Random, LongCountsAreFilledPieceByPiece) {
  const std::uint64_t count = 1000;
  std::vector<unsigned char> area(count + 16, 0xAA);
  crypto_internal::RandomBytesInPieces(area.data(), count, 7);
  for (std::uint64_t at = 0; at + 7 <= count; at += 7) {
    bool changed = false;
    for (std::uint64_t i = at; i < at + 7; ++i)
      changed = changed || area[i] != 0xAA;
    EXPECT_TRUE(changed) << "piece at " << at;
  }
  for (std::uint64_t i = count; i < area.size(); ++i)
    EXPECT_EQ(area[i], 0xAA) << "byte " << i;
}

TEST_F(Random, Bounded32StaysBelowItsBound) {
  for (int i = 0; i < kDraws; ++i) {
    EXPECT_EQ(SecureRandom32(0), 0u);
    EXPECT_EQ(SecureRandom32(1), 0u);
    EXPECT_LT(SecureRandom32(10), 10u);
  }
  std::set<std::uint32_t> seen;
  for (int i = 0; i < kDraws; ++i)
    seen.insert(SecureRandom32(10));
  EXPECT_EQ(seen.size(), 10u);
}

TEST_F(Random, Bounded64IncludesItsBound) {
  std::set<std::uint64_t> small;
  for (int i = 0; i < kDraws; ++i) {
    EXPECT_EQ(SecureRandom64(0), 0u);
    EXPECT_LE(SecureRandom64(1), 1u);
    small.insert(SecureRandom64(6));
  }
  EXPECT_EQ(small, (std::set<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  // Half the draws are rejected at this bound: the loop must still end in range.
  const std::uint64_t half = std::uint64_t(1) << 63;
  bool upper = false;
  for (int i = 0; i < kDraws; ++i) {
    std::uint64_t r = SecureRandom64(half);
    EXPECT_LE(r, half);
    upper = upper || r >= half / 2;
  }
  EXPECT_TRUE(upper);
}

// The largest bound cannot be widened by one: every 64-bit draw is in range.
TEST_F(Random, Bounded64OverTheWholeRange) {
  bool high = false, low = false;
  for (int i = 0; i < kDraws; ++i) {
    std::uint64_t r = SecureRandom64(kMax64);
    high = high || r > (kMax64 / 4) * 3;
    low = low || r < kMax64 / 4;
  }
  EXPECT_TRUE(high);
  EXPECT_TRUE(low);
}

TEST_F(Random, UnboundedDrawsUseEveryBit) {
  std::uint64_t ored = 0, anded = kMax64;
  std::uint32_t ored32 = 0;
  for (int i = 0; i < 200; ++i) {
    std::uint64_t r = SecureRandom64();
    ored |= r;
    anded &= r;
    ored32 |= SecureRandom32();
  }
  EXPECT_EQ(ored, kMax64);
  EXPECT_EQ(anded, 0u);
  EXPECT_EQ(ored32, 0xFFFFFFFFu);
}

}  // namespace

}  // namespace orv::crypto
