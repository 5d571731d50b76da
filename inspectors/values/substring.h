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
// The slicing properties of the generic value inspectors make substrings too; the
// regular-expression matches (regular_expression_match.h) are substrings of the searched
// string.
//
// Threads: values are immutable; copies share their source (counted under a lock).
//
// Example:
//   substring b(whole.Text(), 1, 2);     // "b" of "abcb"
//   preceding_text(b);                   // "a"
//   following_text(preceding_text(b));   // "bcb": the same source

#include <cstdint>

#include "base/text/shared_ustring.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"

class substring : public inspector_string {
 public:
  substring() = default;
  // Characters [first, end) of the shared source.
  substring(const SharedUString<UTF8>& text, std::uint64_t first, std::uint64_t end)
      : inspector_string(text, first, end) {}
  // The same with the cut's byte offsets known (no walk over the text).
  substring(const SharedUString<UTF8>& text, std::uint64_t first, std::uint64_t end,
            std::uint64_t firstByte, std::uint64_t endByte)
      : inspector_string(text, first, end, firstByte, endByte) {}

  inspector_string GetInspectorString() const override;
  inspector_string FullText() const;

  static const char* TypeName() { return "substring"; }
};

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const substring& x);

substring preceding_text(const substring& x);
substring following_text(const substring& x);
inspector_string AsString(const substring& x);
substring AsSubString(const substring& x);
