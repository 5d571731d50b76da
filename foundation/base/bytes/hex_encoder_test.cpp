#include "foundation/base/bytes/hex_encoder.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/text/text_receivers.h"
#include "testing/foundation/test_support.h"

namespace orv::base {

namespace {

TEST(HexEncoder, WritesTwoLowerCaseDigitsPerByteHighFirst) {
  EXPECT_EQ(HexEncode(ConstData("\x00\x01\xab\xff\x7f", 5)), "0001abff7f");
  EXPECT_EQ(HexEncode(ConstData()), "");
}

TEST(HexEncoder, TheCutOfInputAndOutputDoesNotMatter) {
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::string out;
    StringReceiver collect(out);
    HexEncoder encoder;
    DataFilterer filterer(collect, encoder);
    PushInPieces(filterer, ConstData(bytes.data(), bytes.size()), seed, 7);
    EXPECT_EQ(out, HexEncode(ConstData(bytes.data(), bytes.size())));
  }
}

TEST(HexEncoder, LeavesAByteUnreadWhenOnlyOneDigitFits) {
  unsigned char area[3];
  Buffer out(Data(area, sizeof area));
  ConstBuffer in(ConstData("\x12\x34", 2));
  HexEncoder encoder;
  encoder(in, out);
  EXPECT_EQ(in.RestLength(), 1u);
  EXPECT_EQ(out.RoomLength(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 2), "12");
}

}  // namespace

}  // namespace orv::base
