/*
 * Checks the sum over several ranges, the stop at the largest 64-bit value and the treatment of a
 * range whose end lies before its beginning.
 */
#include "inspectors/hardware/data_counter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orv::hardware {

using namespace orv::base;

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(DataCounter, CountsEveryRangeSinceStart) {
  DataCounter counter;
  counter.Start();
  counter << ConstData("abc") << ConstData("") << ConstData("defgh");
  counter.ReceiveEnd();
  EXPECT_EQ(counter.count, 8u);
  EXPECT_FALSE(counter.overflow);
  // Without a Start that clears the count, the 8 would still be there.
  counter.Start();
  counter.ReceiveEnd();
  EXPECT_EQ(counter.count, 0u);
}

TEST(DataCounter, StopsAtTheLargestCountAndSaysSo) {
  const char bytes[] = "xy";
  struct Case {
    std::uint64_t before;
    std::size_t length;
    std::uint64_t after;
    bool overflow;
  } const cases[] = {
      {kMax - 2, 2, kMax, false},
      {kMax - 1, 2, kMax, true},
      {kMax, 1, kMax, true},
  };
  // 2 bytes on top of kMax - 2 land exactly on kMax and still fit; on top of kMax - 1 they do not,
  // so the count is pinned and the flag set. The public count is preset because that many bytes
  // could not be streamed.
  for (const Case& c : cases) {
    DataCounter counter;
    counter.Start();
    counter.count = c.before;
    counter.Receive(ConstData(bytes, bytes + c.length));
    EXPECT_EQ(counter.count, c.after) << c.before;
    EXPECT_EQ(counter.overflow, c.overflow) << c.before;
    counter.Receive(ConstData(bytes, bytes));  // an empty range leaves both
    EXPECT_EQ(counter.count, c.after);
    EXPECT_EQ(counter.overflow, c.overflow);
  }
  DataCounter counter;
  counter.count = kMax;
  counter.Receive(ConstData(bytes, bytes + 1));
  ASSERT_TRUE(counter.overflow);
  counter.Start();
  EXPECT_EQ(counter.count, 0u);
  EXPECT_FALSE(counter.overflow);
}

TEST(DataCounter, AReversedRangeCountsNothing) {
  const char bytes[] = "abcd";
  DataCounter counter;
  counter.Start();
  // The difference is -3, which must not reach the count as 2^64 - 3.
  counter.Receive(ConstData(bytes + 3, bytes));
  EXPECT_EQ(counter.count, 0u);
  EXPECT_FALSE(counter.overflow);
}

}  // namespace

}  // namespace orv::hardware
