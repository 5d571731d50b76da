#include "foundation/base/text/us_ascii.h"

#include <cstdint>
#include <cstring>

namespace orv::base {

bool IsUSAscii(const unsigned char* begin, const unsigned char* end) {
  if (!(end > begin))
    return true;
  const unsigned char* p = begin;
  // Eight bytes at a time: any high bit in the word means a byte of 0x80 or above.
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & kHighBits)
      return false;
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p >= 0x80)
      return false;
  }
  return true;
}

}  // namespace orv::base
