/*
 * Checks that ropes measure, join and write their pieces in order, with empty pieces adding
 * nothing and surplus bytes being dropped.
 */
#include "foundation/base/bytes/data_rope.h"

#include <gtest/gtest.h>

namespace orv::base {

namespace {

TEST(ConstDataRope, LengthAndString) {
  ConstDataRope<3> rope = ConstDataRope<1>("ab") + ConstData() + ConstData("c");
  EXPECT_EQ(TotalLength(rope), 3u);
  EXPECT_EQ(MakeString(rope), "abc");
  EXPECT_EQ(TotalLength(ConstDataRopeReference()), 0u);
  EXPECT_EQ(MakeString(ConstDataRopeReference()), "");
  const char text[] = "xyz";
  // The second piece ends before it starts and counts as 0 bytes, so the total is 1.
  ConstDataRope<2> withReversed(ConstDataRope<1>("q"), ConstData(text + 2, text));
  EXPECT_EQ(TotalLength(withReversed), 1u);
  EXPECT_EQ(MakeString(withReversed), "q");
}

TEST(ConstDataRope, WriteIntoShortRangeDropsTheRest) {
  ConstDataRope<2> rope = ConstDataRope<1>("abc") + ConstData("de");
  unsigned char out[3] = {};
  // "abc" uses up all 3 bytes, so "de" is written to an empty rest.
  Data rest = Data(out, sizeof out) << rope;
  EXPECT_TRUE(rest.IsEmpty());
  EXPECT_EQ(ConstData(out, 3), ConstData("abc"));

  unsigned char big[8] = {};
  rest = Data(big, sizeof big) << rope;
  EXPECT_EQ(rest.Length(), 3u);
  EXPECT_EQ(ConstData(big, 5), ConstData("abcde"));
}

TEST(ConstDataRope, AppendToBuffer) {
  BufferOfSize<4> b;
  b << ConstData("x");
  // "x" leaves room for 3: "ab" fits whole, then only the "c" of "cd".
  b << (ConstDataRope<1>("ab") + ConstData("cd"));
  EXPECT_EQ(b.Used(), ConstData("xabc"));
  EXPECT_TRUE(b.IsFull());
}

}  // namespace

}  // namespace orv::base
