#include "foundation/base/bytes/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orv::base {

namespace {

// The register after feeding bytes one bit at a time: the definition itself.
uint32_t BitwiseRegister(const unsigned char* p, size_t n, uint32_t r = 0xFFFFFFFF) {
  for (size_t i = 0; i < n; ++i) {
    r ^= uint32_t(p[i]) << 24;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 0x80000000u) ? (r << 1) ^ ChecksumReceiver::kPolynomial : r << 1;
  }
  return r;
}

TEST(ChecksumReceiver, KnownVectors) {
  struct Case {
    const char* text;
    uint32_t checksum;
  } cases[] = {{"", 0}, {"123456789", 0xFC891918u}};
  for (const Case& c : cases) {
    ChecksumReceiver crc;
    crc.Start();
    crc.Receive(ConstData(c.text, std::char_traits<char>::length(c.text)));
    EXPECT_EQ(crc.Checksum(), c.checksum) << c.text;
  }
}

// Every length and alignment, whole or cut in pieces, on both sides of the sizes where
// the wide paths begin, matches the bit-by-bit register.
TEST(ChecksumReceiver, MatchesTheBitwiseDefinition) {
  std::mt19937 rng(7);
  std::vector<unsigned char> data(1 << 16);
  for (unsigned char& b : data)
    b = static_cast<unsigned char>(rng());
  for (int round = 0; round < 2000; ++round) {
    size_t offset = rng() % 64;
    size_t length = round < 300 ? size_t(round) : rng() % (data.size() - 64);
    const unsigned char* p = data.data() + offset;
    uint32_t expected = BitwiseRegister(p, length);

    ChecksumReceiver whole;
    whole.Start();
    whole.Receive(ConstData(p, length));
    ASSERT_EQ(whole.Register(), expected) << "offset " << offset << " length " << length;

    ChecksumReceiver pieces;
    pieces.Start();
    for (size_t done = 0; done < length;) {
      size_t piece = std::min<size_t>(length - done, rng() % 300);
      pieces.Receive(ConstData(p + done, piece));
      done += piece;
    }
    ASSERT_EQ(pieces.Register(), expected) << "offset " << offset << " length " << length;
  }
}

// A register carried in from earlier bytes (no Start) goes through the wide path too.
TEST(ChecksumReceiver, ContinuesFromAnyRegister) {
  std::vector<unsigned char> data(4096);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i * 131 + 7);
  ChecksumReceiver crc;
  crc.Start();
  crc.Receive(ConstData(data.data(), 3));
  crc.Receive(ConstData(data.data() + 3, data.size() - 3));
  EXPECT_EQ(crc.Register(), BitwiseRegister(data.data(), data.size()));
}

}  // namespace

}  // namespace orv::base
