#pragma once
// The byte views the telemetry and compliance files are built from: a UTF-8 text as the
// std::string of its bytes and back, and a location's path as the system calls take it.
// The view RefOf returns must not outlive its string.

#include <cstdint>
#include <string>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::telemetry {

inline std::string BytesOf(const base::UStringRef<base::UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

inline base::UStringRef<base::UTF8> RefOf(const std::string& text) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
  return base::UStringRef<base::UTF8>(begin, begin + text.size());
}

inline std::string PathOf(const files::FileLocation& location) {
  const auto path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

}  // namespace orv::telemetry
