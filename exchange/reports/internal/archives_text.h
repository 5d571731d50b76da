#pragma once

// Small text helpers of the archive and upload code: std::string and UTF-8 views of each
// other, and ASCII lower case. Views are valid while the string lives unchanged.

#include <cctype>
#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::reports {

namespace archives_internal {

inline base::UStringRef<base::UTF8> Ref(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return base::UStringRef<base::UTF8>(p, p + s.size());
}

inline std::string Str(const base::UStringRef<base::UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

inline std::string Lower(std::string s) {
  for (char& c : s)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace archives_internal

}  // namespace orv::reports
