#include "trust/crypto/internal/ip_text.h"

#include <cstdio>

namespace orv::crypto {

using namespace orv::base;

namespace crypto_internal {

std::string IPAddressText(ConstData address) {
  char piece[8];
  std::string text;
  if (address.Length() == 4) {
    for (unsigned i = 0; i < 4; ++i) {
      std::snprintf(piece, sizeof piece, i == 0 ? "%u" : ".%u", address[i]);
      text += piece;
    }
    return text;
  }
  if (address.Length() != 16)
    return text;
  unsigned groups[8];
  for (unsigned i = 0; i < 8; ++i)
    groups[i] = (unsigned{address[2 * i]} << 8) | address[2 * i + 1];
  int bestStart = -1;
  int bestLength = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0)
      ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':')
      text += ':';
    std::snprintf(piece, sizeof piece, "%x", groups[i]);
    text += piece;
  }
  return text;
}

}  // namespace crypto_internal

}  // namespace orv::crypto
