#pragma once
// Views between std::string, C strings and UTF-8 text for the agent program's own files.
// A view must not outlive the text it looks at.

#include <cstring>
#include <string>

#include "foundation/base/text/ustring.h"

namespace orv::orvclient {

namespace program_text {

inline base::UStringRef<base::UTF8> Ref(const std::string& text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  return base::UStringRef<base::UTF8>(p, p + text.size());
}
inline base::UStringRef<base::UTF8> Ref(const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  return base::UStringRef<base::UTF8>(p, p + std::strlen(text));
}
inline std::string Text(base::UStringRef<base::UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace program_text

}  // namespace orv::orvclient
