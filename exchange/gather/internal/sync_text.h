#pragma once

// Byte views between std::string and UTF-8 text for the synchronisation's own texts (log
// lines, URLs, names), which are built with std::string. Views, no copies: valid while the
// viewed text lives unchanged.

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::gather {

namespace sync_text {

inline base::UStringRef<base::UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  return base::UStringRef<base::UTF8>(p, p + text.size());
}

inline std::string Text(const base::UStringRef<base::UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace sync_text

}  // namespace orv::gather
