#pragma once
// string_position: the relevance "string position", a character index (derived from
// "integer": it adds and compares as its index) that remembers the text it indexes.
//
//   position_of(n, s)          the position before character n of s's own characters
//                              (n = the length: the end); NoSuchObject beyond the end.
//                              Its text is a fresh copy of s's characters, so for a
//                              substring the positions count within the substring.
//   start_of(x), end_of(x)     the index of x's first character, and one past its last, in
//                              x's source; the position keeps x itself
//   preceding_text(p)          the characters of p's whole text before p, as a substring
//   following_text(p)          the characters from p to the end
//                              Both are detached: their text is only the copied characters,
//                              so their own preceding and following texts are empty.
//   string_position_iterator   the positions 0 to the length ("positions of s")
// Fingerprint: the bytes of the whole text, then the index (8 bytes, native order).
//
// Threads: values are immutable; copies share their text.
//
// Example:
//   string_position p = position_of(2, abcd);   // 2
//   preceding_text(p);                          // "ab", whose start is 0
//   following_text(p);                          // "cd"

#include <cstdint>

#include "inspectors/values/substring.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

class string_position : public relevance_engine::integer {
 public:
  string_position() = default;
  string_position(std::uint64_t index, const substring& text)
      : integer(static_cast<long long>(index)), text_(text) {}

  std::uint64_t Index() const { return static_cast<std::uint64_t>(Value()); }
  // The substring the position was taken from; its text is the one the index counts in.
  const substring& Text() const { return text_; }

  static const char* TypeName() { return "string position"; }

 private:
  substring text_;
};

relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const string_position& p);

string_position position_of(unsigned long long n, const relevance_engine::inspector_string& s);
string_position start_of(const substring& x);
string_position end_of(const substring& x);
substring preceding_text(const string_position& p);
substring following_text(const string_position& p);

// "positions of s": 0 to s's character count, all over one copy of s's characters.
class string_position_iterator {
 public:
  bool First(relevance_engine::InspectorResult<string_position> result,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<string_position> result,
            const relevance_engine::inspector_string& s);

 private:
  substring whole_;
  std::uint64_t next_ = 0;
  std::uint64_t limit_ = 0;
};

}  // namespace orv::values
