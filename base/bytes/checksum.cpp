#include "base/bytes/checksum.h"

#include <cstddef>

namespace {

constexpr std::array<uint32_t, 256> kChecksumTable = ChecksumReceiver::MakeTable();
static_assert(kChecksumTable[0] == 0 && kChecksumTable[1] == ChecksumReceiver::kPolynomial);

// Eight bytes at a time ("slicing by eight"): table k gives the effect of a byte followed by
// k zero bytes, so eight lookups fold eight bytes at once with the same result as the
// byte-wise update. Still one lookup per byte, without the dependency of each byte on the
// previous one.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSlices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = ChecksumReceiver::MakeTable();
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i)
      t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}
constexpr std::array<std::array<uint32_t, 256>, 8> kSlices = MakeSlices();

}  // namespace

const uint32_t* ChecksumReceiver::Table() {
  return kChecksumTable.data();
}

void ChecksumReceiver::Receive(ConstData d) {
  uint32_t r = register_;
  const uint32_t* table = table_;
  const unsigned char* p = d.Start();
  const unsigned char* const e = p + d.Length();
  if (table == kChecksumTable.data()) {
    const auto& t = kSlices;
    for (; e - p >= 8; p += 8) {
      r ^= uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      r = t[7][r >> 24] ^ t[6][(r >> 16) & 0xFF] ^ t[5][(r >> 8) & 0xFF] ^ t[4][r & 0xFF] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
  }
  for (; p < e; ++p)
    r = (r << 8) ^ table[((r >> 24) ^ *p) & 0xFF];
  register_ = r;
}
