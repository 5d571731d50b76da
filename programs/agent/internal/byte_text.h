#pragma once
// The verbs' texts between std::string (bytes as the C library and the console take them)
// and UTF-8 views, unchecked both ways.

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::orvclient {

namespace verbs_internal {

// A view of s's bytes; valid while s lives unchanged.
inline base::UStringRef<base::UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return base::UStringRef<base::UTF8>(p, p + s.size());
}

inline std::string Std(const base::UStringRef<base::UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace verbs_internal

}  // namespace orv::orvclient
