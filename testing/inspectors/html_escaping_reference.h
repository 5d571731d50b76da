#pragma once
// The rules of HTML escaping read one byte at a time, for the tests and the fuzz target to
// compare with the escaping that looks at whole blocks of the text: '"', '<' and '>' become
// their references, and '&' becomes "&amp;" unless "#" follows it (a numeric reference is
// kept as it is).
//
//   EXPECT_EQ(html_escaping_reference::EscapedByteByByte("a<b"), "a&lt;b");

#include <cstddef>
#include <string>

namespace html_escaping_reference {

inline std::string EscapedByteByByte(const std::string& t) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    switch (t[i]) {
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += i + 1 < t.size() && t[i + 1] == '#' ? "&" : "&amp;";
        break;
      default:
        out += t[i];
    }
  }
  return out;
}

}  // namespace html_escaping_reference
