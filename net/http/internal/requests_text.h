#pragma once

// Small bridges between the text types and std::string for the request and status code:
// heads are built in a std::string and handed out as UTF-8 text.

#include <string>
#include <string_view>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/ustring.h"

namespace orv::http {

namespace requests_internal {

inline base::UStringRef<base::UTF8> AsText(std::string_view s) {
  return EncodingCast<base::UStringRef<base::UTF8>>(base::ConstData(s.data(), s.data() + s.size()));
}

inline std::string_view AsView(const base::UStringRef<base::UTF8>& t) {
  return std::string_view(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

inline base::CopiedUString<base::UTF8> ToText(std::string_view s) {
  return base::CopiedUString<base::UTF8>(AsText(s));
}

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether s begins with prefix, ASCII letters compared without case.
inline bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (prefix.size() > s.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(s[i]) != AsciiLower(prefix[i]))
      return false;
  return true;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace requests_internal

}  // namespace orv::http
