#pragma once

// Test code of the archive and upload tests: reproducible random bytes.

#include <cstddef>
#include <random>
#include <string>

namespace archives_internal {

inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s)
    c = char(random() & 0xFF);
  return s;
}

}  // namespace archives_internal
