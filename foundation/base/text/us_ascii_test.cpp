/*
 * Exercises the IsUSAscii overloads for ConstData, pointer pairs and text views, across the word
 * loop, the byte tail and empty ranges.
 */
#include "foundation/base/text/us_ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::base {

namespace {

TEST(IsUSAscii, EveryPositionOfAHighByteIsSeen) {
  // Lengths around the 8-byte stride, with one high byte at each position.
  for (size_t length = 0; length < 20; ++length) {
    std::string bytes(length, 'a');
    EXPECT_TRUE(IsUSAscii(ConstData(bytes.data(), bytes.size()))) << length;
    for (size_t at = 0; at < length; ++at) {
      std::string high = bytes;
      high[at] = char(0x80);
      // At length 19, positions 0 to 15 reach the word loop and 16 to 18 the byte loop.
      EXPECT_FALSE(IsUSAscii(ConstData(high.data(), high.size()))) << length << " " << at;
    }
  }
}

TEST(IsUSAscii, EmptyAndReversedRangesAreAscii) {
  // Reading either byte would turn the result false.
  const unsigned char bytes[] = {0xFF, 0xFF};
  EXPECT_TRUE(IsUSAscii(bytes, bytes));
  EXPECT_TRUE(IsUSAscii(bytes + 2, bytes));
  EXPECT_TRUE(IsUSAscii(nullptr, nullptr));
}

TEST(IsUSAscii, Texts) {
  // 0x7F is the highest value that still passes.
  EXPECT_TRUE(IsUSAscii(U8("plain\x7f\x01")));
  EXPECT_FALSE(IsUSAscii(U8("caf\xc3\xa9")));
}

}  // namespace

}  // namespace orv::base
