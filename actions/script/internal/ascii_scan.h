#pragma once

// Byte scanning shared by the script parser and the override vocabulary. ASCII whitespace
// is Ascii::WhiteSpace(): tab, LF, CR and space.

#include <cstdint>

#include "foundation/base/numbers/ascii.h"

namespace orv::script {

namespace actions_script_internal {

inline bool IsAsciiSpace(uint8_t b) {
  return base::Ascii::WhiteSpace().Contains(b);
}

inline const uint8_t* SkipAsciiSpace(const uint8_t* p, const uint8_t* e) {
  while (p < e && IsAsciiSpace(*p))
    ++p;
  return p;
}

}  // namespace actions_script_internal

}  // namespace orv::script
