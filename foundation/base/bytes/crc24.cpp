#include "foundation/base/bytes/crc24.h"

namespace orv::base {

void CRC24::Receive(ConstData d) {
  std::uint32_t r = register_;
  for (unsigned char b : d)
    r = (r << 8) ^ table_[((r >> 16) ^ b) & 0xFF];
  register_ = r;
}

const std::uint32_t* CRC24::Table() {
  static const std::array<std::uint32_t, 256> table = MakeTable();
  return table.data();
}

std::array<std::uint32_t, 256> CRC24::MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 16;
    for (int bit = 0; bit < 8; ++bit) {
      bool high = (c & 0x800000) != 0;
      c = (c << 1) ^ (high ? polynomial : 0);
    }
    table[i] = c;
  }
  return table;
}

namespace {
// Built before main, so that no thread has to race for it later.
[[maybe_unused]] const std::uint32_t* const builtAtStartUp = CRC24::Table();
}  // namespace

}  // namespace orv::base
