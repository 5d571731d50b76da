#pragma once
// Lines of the kernel's route listing as the kernel writes them, for the tests of the
// routing table (test code only).
//
//   ListingAddress(192, 168, 1, 0)   the address as the listing prints it: the number whose
//                                    bytes in memory are the address bytes, as eight
//                                    upper-case hexadecimal digits ("0001A8C0" here)
//   StoredAddress(192, 168, 1, 0)    that number, as a route record holds it

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

inline std::uint32_t StoredAddress(unsigned a, unsigned b, unsigned c, unsigned d) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
  std::uint32_t n;
  std::memcpy(&n, bytes, sizeof n);
  return n;
}

inline std::string ListingAddress(unsigned a, unsigned b, unsigned c, unsigned d) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(StoredAddress(a, b, c, d)));
  return text;
}
