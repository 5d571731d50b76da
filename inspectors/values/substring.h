#pragma once
// substring: the relevance "substring", a string (derived from "string": it is accepted
// wherever a string is) that remembers the whole text it was cut from. Its text is the
// whole source, shared and never copied; its first and end character positions mark the
// cut, so the text before and after it can be reached.
//
//   GetInspectorString()   a plain string of the substring's own characters (a copy)
//   FullText()             a plain string of the whole source (a copy)
//   preceding_text(x)      the source before x, as a substring of the same source
//   following_text(x)      the source after x, as a substring of the same source
//   AsString(x)            the "string" cast: GetInspectorString
//   AsSubString(x)         the "substring" cast: the same substring
// Fingerprint: the source's bytes, then the first position and the byte length of the
// cut (8 bytes each, native order).
//
// Slicing: every position, length and count is in characters (UTF-8 code points, as
// CharLength counts them); searches compare bytes exactly. Each begins with the object's
// working string w (its GetInspectorString: a substring's own characters only), and cuts
// substrings over w's text, so slicing a substring again counts from its first character
// and the cuts' preceding and following texts stop at its edges.
//   first_characters(n, s)    the first n characters; NoSuchObject beyond w's length
//   last_characters(n, s)     the last n characters; the same
//   Substring((a, b), s)      b characters from a (from 0); NoSuchObject for a or b
//                             negative, a + b overflowing or past the end
//   first_match(t, s)         the first occurrence of t; NoSuchObject when absent or empty
//   last_match(t, s)          the last occurrence of t; an empty t is the empty substring at
//                             w's end; NoSuchObject when absent
//   character(n, s)           character n (from 0); NoSuchObject from the length on
//   character_iterator        every character in order ("characters of")
//   substring_iterator        every occurrence of t, left to right, never overlapping; an
//                             empty t has none ("substrings t of")
// The regular-expression matches (regular_expression_match.h) are substrings of the
// searched string too.
//
// Threads: values are immutable; copies share their source (counted under a lock).
//
// Example:
//   substring b(whole.Text(), 1, 2);     // "b" of "abcb"
//   preceding_text(b);                   // "a"
//   following_text(preceding_text(b));   // "bcb": the same source

#include <cstdint>

#include "foundation/base/text/shared_ustring.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/structured_types.h"

namespace orv::values {

class substring : public relevance_engine::inspector_string {
 public:
  substring() = default;
  // Characters [first, end) of the shared source.
  substring(const base::SharedUString<base::UTF8>& text, std::uint64_t first, std::uint64_t end)
      : inspector_string(text, first, end) {}
  // The same with the cut's byte offsets known (no walk over the text).
  substring(const base::SharedUString<base::UTF8>& text, std::uint64_t first, std::uint64_t end,
            std::uint64_t firstByte, std::uint64_t endByte)
      : inspector_string(text, first, end, firstByte, endByte) {}

  inspector_string GetInspectorString() const override;
  inspector_string FullText() const;

  static const char* TypeName() { return "substring"; }
};

relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const substring& x);

substring preceding_text(const substring& x);
substring following_text(const substring& x);
relevance_engine::inspector_string AsString(const substring& x);
substring AsSubString(const substring& x);

substring first_characters(unsigned long long n, const relevance_engine::inspector_string& s);
substring last_characters(unsigned long long n, const relevance_engine::inspector_string& s);
substring Substring(const relevance_engine::InspectorTuple2<
                        relevance_engine::integer, relevance_engine::integer>& startAndLength,
                    const relevance_engine::inspector_string& s);
substring first_match(const relevance_engine::inspector_string& sought,
                      const relevance_engine::inspector_string& s);
substring last_match(const relevance_engine::inspector_string& sought,
                     const relevance_engine::inspector_string& s);
substring character(unsigned long long n, const relevance_engine::inspector_string& s);

// "characters of s": one one-character substring per character of w, in order. First
// starts the walk; both return false at the end.
class character_iterator {
 public:
  bool First(relevance_engine::InspectorResult<substring> r,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<substring> r,
            const relevance_engine::inspector_string& s);

 private:
  relevance_engine::inspector_string w_;
  std::uint64_t character_ = 0;  // characters of w's view handed out
  std::uint64_t byte_ = 0;       // offset in w's view of the next character
};

// "substrings t of s": the occurrences of t's bytes in w, left to right.
class substring_iterator {
 public:
  bool First(relevance_engine::InspectorResult<substring> r,
             const relevance_engine::inspector_string& sought,
             const relevance_engine::inspector_string& s);
  bool Next(relevance_engine::InspectorResult<substring> r,
            const relevance_engine::inspector_string& sought,
            const relevance_engine::inspector_string& s);

 private:
  relevance_engine::inspector_string w_;
  std::uint64_t character_ = 0;  // characters of w's view before the search offset
  std::uint64_t byte_ = 0;       // the search offset in w's view
};

}  // namespace orv::values
