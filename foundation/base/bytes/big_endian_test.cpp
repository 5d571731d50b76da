/*
 * Checks the big-endian fields in both directions, on advancing buffers and on plain ranges that
 * return their rest. The failure cases check that a field without enough room or bytes throws and
 * leaves buffer, cursor and variable as they were.
 */
#include "foundation/base/bytes/big_endian.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orv::base {

namespace {

TEST(BigEndian, WritesTheLowBytesMostSignificantFirst) {
  BufferOfSize<16> out;
  const unsigned value = 0x11223344;
  // The two-byte field drops the high byte AA of 0xAABBCC, and -1 becomes the single byte FF.
  out << BigEndian<4, unsigned>(value) << BigEndian<2, unsigned>(0xAABBCCu)
      << BigEndian<1, int>(-1);
  EXPECT_EQ(out.Used(), ConstData("\x11\x22\x33\x44\xBB\xCC\xFF"));
}

TEST(BigEndian, WriteWithoutRoomThrowsAndWritesNothing) {
  BufferOfSize<3> out;
  // One of three bytes is used, so four bytes do not fit, while the two-byte field further down
  // fills the buffer exactly.
  out.Put('x');
  EXPECT_THROW((out << BigEndian<4, unsigned>(1u)), DataTooSmall);
  EXPECT_THROW((out << BigEndian<4, unsigned>(1u)), DataOverflow);
  EXPECT_EQ(out.Used(), ConstData("x"));
  out << BigEndian<2, unsigned>(0x0102u);
  EXPECT_TRUE(out.IsFull());
}

TEST(BigEndian, WritesIntoARange) {
  unsigned char area[6] = {};
  Data rest = Data(area, 6) << BigEndian<4, std::uint32_t>(0xDEADBEEFu);
  EXPECT_EQ(rest.Start(), area + 4);
  EXPECT_EQ(rest.Length(), 2u);
  EXPECT_EQ(ConstData(area, 4), ConstData("\xDE\xAD\xBE\xEF"));
  EXPECT_THROW((rest << BigEndian<4, std::uint32_t>(0u)), DataTooSmall);
}

TEST(BigEndian, ReadsAndAdvances) {
  // Seven bytes for fields of 4 + 2 + 1, so the cursor must end up empty.
  ConstBuffer in(ConstData("\x00\x00\x01\x00\xFF\xFE\x07"));
  unsigned a = 0, b = 0;
  unsigned char c = 0;
  in >> BigEndian<4, unsigned>(a) >> BigEndian<2, unsigned>(b) >> BigEndian<1, unsigned char>(c);
  EXPECT_EQ(a, 256u);
  EXPECT_EQ(b, 0xFFFEu);
  EXPECT_EQ(c, 7);
  EXPECT_TRUE(in.IsEmpty());
}

TEST(BigEndian, ShortReadThrowsAndConsumesNothing) {
  ConstBuffer in(ConstData("\x01\x02\x03"));
  // A value the input could not produce by accident, to show that the failed read left v alone.
  unsigned v = 99;
  EXPECT_THROW((in >> BigEndian<4, unsigned>(v)), ConstDataTooSmall);
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(in.RestLength(), 3u);
  EXPECT_THROW((ConstData("\x01") >> BigEndian<2, unsigned>(v)), ConstDataTooSmall);
}

TEST(BigEndian, ReadsFromARangeAndReturnsTheRest) {
  std::uint32_t v = 0;
  // The top bit is set to catch sign trouble. The last hex escape ends at t, which is no hex
  // digit.
  ConstData rest = ConstData("\x80\x00\x00\x01tail") >> BigEndian<4, std::uint32_t>(v);
  EXPECT_EQ(v, 0x80000001u);
  EXPECT_EQ(rest, ConstData("tail"));
}

TEST(BigEndian, RoundTrip) {
  // The values sit on both sides of the 7-bit and 16-bit limits and at the two extremes.
  for (std::uint32_t value : {0u, 1u, 0x7Fu, 0x80u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
    BufferOfSize<4> out;
    out << BigEndian<4, std::uint32_t>(value);
    // Starts at 1 so that for value 0 a read that stores nothing would fail.
    std::uint32_t back = 1;
    out.Used() >> BigEndian<4, std::uint32_t>(back);
    EXPECT_EQ(back, value);
  }
}

}  // namespace

}  // namespace orv::base
