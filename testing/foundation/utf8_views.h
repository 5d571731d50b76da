#pragma once
// Between the tests' std::string texts and the system's UTF-8 views.
//
//   Str(view)    the view's bytes as a std::string
//   View(text)   a UTF-8 view of the string's bytes; valid while the string lives unchanged
//   Bytes(text)  the string's bytes as ConstData, with the same lifetime
//
// Example:
//   std::string url = "http://relay/a";
//   EXPECT_EQ(Str(URL(View(url)).Text()), url);

#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"

namespace testing_text {

inline std::string Str(const orv::base::UStringRef<orv::base::UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

inline orv::base::UStringRef<orv::base::UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  return orv::base::UStringRef<orv::base::UTF8>(p, p + s.size());
}

inline orv::base::ConstData Bytes(const std::string& s) {
  return orv::base::ConstData(s.data(), s.data() + s.size());
}

}  // namespace testing_text
