#include "trust/crypto/arrival_time.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base/text/text_receivers.h"

namespace orv::crypto {

using namespace orv::base;

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s += static_cast<char>(v);
  return s;
}

TEST(ArrivalTimeWriter, RecordsBlocksThatContinueTheTransfer) {
  std::string out;
  StringReceiver sink(out);
  ArrivalTimeWriter writer(sink);
  writer.Start();
  writer.ReceiveArrivalTime(0, 100, TimeInterval(2500));
  writer.ReceiveArrivalTime(100, 50, TimeInterval(0x01020304));
  writer.ReceiveArrivalTime(120, 10, TimeInterval(7));  // a gap: skipped
  writer.ReceiveArrivalTime(0, 100, TimeInterval(8));   // a repeat: skipped
  EXPECT_EQ(out.size(), 17u);
  writer.ReceiveArrivalTime(150, 1, TimeInterval(9));
  writer.ReceiveEnd();
  EXPECT_EQ(out, Bytes({0, 0, 0, 0, 100, 0, 0, 0x09, 0xc4, 0, 0, 0, 50,
                        1, 2, 3, 4, 0,   0, 0, 1,    0,    0, 0, 9}));
}

TEST(ArrivalTimeWriter, LengthsAndTimesKeepTheirLow32Bits) {
  std::string out;
  StringReceiver sink(out);
  ArrivalTimeWriter writer(sink);
  writer.Start();
  writer.ReceiveArrivalTime(0, 0x100000005ULL, TimeInterval(4294967296LL + 3));
  writer.ReceiveEnd();
  EXPECT_EQ(out, Bytes({0, 0, 0, 0, 5, 0, 0, 0, 3}));
}

TEST(ArrivalTimeWriter, StartingAgainBeginsANewRecord) {
  std::string out;
  StringReceiver sink(out);
  ArrivalTimeWriter writer(sink);
  writer.Start();
  writer.ReceiveArrivalTime(0, 10, TimeInterval(1));
  writer.ReceiveEnd();
  writer.Start();  // the string receiver empties its string
  writer.ReceiveArrivalTime(0, 10, TimeInterval(1));
  writer.ReceiveEnd();
  EXPECT_EQ(out.size(), 9u);
}

}  // namespace

}  // namespace orv::crypto
