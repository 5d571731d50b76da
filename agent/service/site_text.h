#pragma once

// Small text helpers of the site start-up code: bytes held in std::string seen as UTF-8
// (the setting and character-set names it reads are ASCII) and the decimal text of numbers.

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::service {

namespace site_text {

inline base::UStringRef<base::UTF8> Utf8(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return base::UStringRef<base::UTF8>(p, p + bytes.size());
}

inline std::string Bytes(const base::UStringRef<base::UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace site_text

}  // namespace orv::service
