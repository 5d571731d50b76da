/*
 * Checks that bytes gather behind what the vector already holds, across empty pieces, zero bytes,
 * a second stream and a filtered one.
 */
#include "foundation/base/bytes/vector_appender.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::base {

namespace {

std::vector<unsigned char> Bytes(const char* s) {
  return std::vector<unsigned char>(s, s + std::char_traits<char>::length(s));
}

TEST(VectorAppender, AppendsWithoutClearing) {
  std::vector<unsigned char> bytes = Bytes("xy");
  VectorAppender appender;
  DataReceiver& r = appender(bytes);
  r.Start();
  r.Receive(ConstData("ab"));
  r.Receive(ConstData());
  // The length is given because the leading zero byte would end a C string at once.
  r << ConstData("\0c", 2);
  r.ReceiveEnd();
  std::vector<unsigned char> expected = Bytes("xyab");
  expected.push_back(0);
  expected.push_back('c');
  EXPECT_EQ(bytes, expected);

  // A second stream into the same vector, bound again after ReceiveEnd.
  StartReceiveAndEnd(appender(bytes), ConstData("!"));
  expected.push_back('!');
  EXPECT_EQ(bytes, expected);
}

TEST(VectorAppender, TakesAFilteredStream) {
  std::vector<unsigned char> bytes;
  VectorAppender appender;
  std::string big(3000, 'q');
  // 3000 bytes exceed one filter round, so the vector grows over several Receive calls.
  StartReceiveAndEnd(appender(bytes), ConstData(big.data(), big.size()), DataFilter::copy);
  EXPECT_EQ(bytes.size(), 3000u);
}

}  // namespace

}  // namespace orv::base
