#pragma once
// regular_expression: the relevance "regular expression", a POSIX extended regular
// expression compiled from a string, for testing and searching strings. Patterns come
// from content and from local users of the query tools.
//
// Making one: the world properties "regex", "regular expression" (REG_EXTENDED) and
// "case insensitive regex", "case insensitive regular expression" (REG_EXTENDED |
// REG_ICASE) compile their string index; each gives exactly one value. No REG_NEWLINE
// ("." matches a newline, "^" and "$" anchor only at the ends of the text) and no
// REG_NOSUB (parenthesised parts are recorded). "regex escape of s" puts a backslash
// before each of .[]{}()\*+?|^$,- so that the result matches s literally.
//
// Matching sees the text as the content encoding (GetZQFNamedTextEncoding) holds it, never
// the UTF-8 text as such, and never depends on the process's locale: RegComp and RegExec
// (foundation/base_services/regex.h) match a single-byte encoding byte by byte, UTF-8 by
// its characters, and any other multi-byte encoding by its characters after a round trip
// of the text through it (RegexTextForm):
//   - the pattern is converted by RegComp, which refuses a character
//     the content encoding cannot hold (CharacterSetResult) rather than substituting one:
//     the substitute "?" is itself an operator and would change what the pattern means;
//     a pattern holding a NUL byte has no value (NoSuchObject): it cannot be a C string;
//   - the searched text is converted with the converter's substitution character for what
//     the encoding cannot hold. The whole text is searched (REG_STARTEND): a NUL byte is
//     an ordinary byte and never hides the rest of the text.
// A search from a byte offset p sees only the bytes from p on, with REG_NOTBOL when p is
// not 0, and reports the leftmost-longest match with offsets from the start of the text.
//
// Relations (string on the left, the expression on the right, "=" both ways):
//   s contains r      one search matches
//   s starts with r   a match begins at the first character
//   s = r, r = s      a match covers the whole of s
//   s ends with r     a match ends at the last character: one regexec of the pattern
//                     anchored at the end (each top-level alternative followed by "$"),
//                     never one search per tail position; only a pattern whose anchored
//                     form does not compile falls back to searching from each position.
//                     Word-boundary operators (a C library extension) therefore see the
//                     byte before a match.
// Failures: RegComp_Failed and RegExec_Failed ("Regex Error - " and the code's text) end
// the evaluation; CharacterSetResult for ill-formed UTF-8 or an unrepresentable pattern.
//
// Compiled patterns are immutable and shared (counted): a value holds its pattern, so it
// stays valid however long the engine keeps it. Each property occurrence keeps the
// pattern it compiled last and compiles again only for a different text or options; the
// process keeps the kRegexCacheSize patterns used last (least recently used goes), so the
// same pattern is compiled once however many expressions use it. The empty pattern is
// compiled every time. Compiling and matching may run on any thread; the cache is locked.
//
// RegexSearchText is the searched string converted once, with the map from byte offsets
// of the converted text back to character positions of the string (the matches of
// regular_expression_match use it).
//
// Example:
//   regular_expression r = CompileRegex(U8("b+"), REG_EXTENDED);
//   RegexSearchText t(U8("abbc"));
//   std::vector<regmatch_t> parts;
//   t.Search(r, 0, parts);            // true: parts[0] is {1, 3}
//   t.CharactersBefore(3);            // 3

#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base_services/regex.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/boolean.h"

namespace orv::relevance_engine {
class inspector_string;
}  // namespace orv::relevance_engine

namespace orv::types {

inline constexpr std::size_t kRegexCacheSize = 64;

// One compiled pattern; shared by the values, the property occurrences and the cache.
class CompiledRegex {
 public:
  // RegComp of the pattern (RegComp_Failed, CharacterSetResult); NoSuchObject for a NUL.
  CompiledRegex(const base::UStringRef<base::UTF8>& pattern, int options);
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;

  const base_services::AutoRegex& Regex() const { return regex_; }
  const std::string& Pattern() const { return pattern_; }
  int Options() const { return options_; }
  // The content encoding it was compiled for.
  const std::string& Encoding() const { return encoding_; }
  // The pattern anchored at the end of the text, compiled on first use; null when that
  // form does not compile.
  const base_services::AutoRegex* EndAnchored() const;

 private:
  std::string pattern_;
  int options_;
  std::string encoding_;
  base_services::AutoRegex regex_;
  mutable std::once_flag anchoredOnce_;
  mutable base_services::AutoRegex anchored_;
};

class regular_expression {
 public:
  regular_expression() = default;
  explicit regular_expression(std::shared_ptr<const CompiledRegex> compiled)
      : compiled_(std::move(compiled)) {}

  const CompiledRegex& Compiled() const { return *compiled_; }
  const std::shared_ptr<const CompiledRegex>& Shared() const { return compiled_; }

  static const char* TypeName() { return "regular expression"; }

 private:
  std::shared_ptr<const CompiledRegex> compiled_;
};

// The pattern compiled with the options, through the process cache (an empty pattern is
// always compiled afresh).
regular_expression CompileRegex(const base::UStringRef<base::UTF8>& pattern, int options);
// How many patterns have been compiled in this process (for tests and measurements).
std::uint64_t RegexCompilationCount();

// The pattern with every top-level alternative followed by "$".
std::string EndAnchoredPattern(const std::string& pattern);

// The compile state of one occurrence of a "regex" property: the pattern it compiled last.
class regular_expression_iterator {
 public:
  regular_expression FirstCaseSensitive(const relevance_engine::inspector_string& pattern);
  regular_expression FirstCaseInsensitive(const relevance_engine::inspector_string& pattern);
  regular_expression First(const relevance_engine::inspector_string& pattern, int options);
  // Each property gives one value.
  regular_expression Next(const relevance_engine::inspector_string& pattern);
  // The same in the never-raising form the registrations use: the end is no exception.
  bool TryFirstCaseSensitive(relevance_engine::InspectorResult<regular_expression> result,
                             const relevance_engine::inspector_string& pattern);
  bool TryFirstCaseInsensitive(relevance_engine::InspectorResult<regular_expression> result,
                               const relevance_engine::inspector_string& pattern);
  bool TryNext(relevance_engine::InspectorResult<regular_expression> result,
               const relevance_engine::inspector_string& pattern);

 private:
  std::shared_ptr<const CompiledRegex> compiled_;
};

// A string's text as the matcher reads it (RegexTextForm), and the way back to its
// characters.
class RegexSearchText {
 public:
  explicit RegexSearchText(const base::UStringRef<base::UTF8>& text);

  std::size_t Length() const { return bytes_.size(); }
  // Searches from byte offset `from` (REG_NOTBOL unless 0); parts get one record per
  // parenthesised subexpression plus the whole match, offsets from the text's start (-1
  // for a group that took no part). RegExec_Failed for a failing search.
  bool Search(const regular_expression& r, std::size_t from, std::vector<regmatch_t>& parts) const;
  bool Search(const base_services::AutoRegex& regex, std::size_t from,
              std::vector<regmatch_t>& parts) const;
  // Characters of the converted text that start before the byte offset.
  std::uint64_t CharactersBefore(std::size_t offset) const;
  // The byte offset one character after the one starting at offset (past the end: +1).
  std::size_t NextCharacter(std::size_t offset) const;
  // The offset in the searched UTF-8 text at which character n (from 0) starts, for n up
  // to the character count (the end).
  std::uint64_t Utf8Offset(std::uint64_t n) const;

 private:
  std::string bytes_;
  // Where each character starts in the UTF-8 text, when that is not pure ASCII; and its
  // length.
  std::vector<std::uint32_t> utf8Starts_;
  std::uint64_t utf8Length_ = 0;
  // Byte offsets of the characters' first bytes, when not every character is one byte.
  std::vector<std::uint32_t> starts_;
  bool oneBytePerCharacter_ = true;
};

relevance_engine::boolean Contains(const relevance_engine::inspector_string& s,
                                   const regular_expression& r);
relevance_engine::boolean StartsWith(const relevance_engine::inspector_string& s,
                                     const regular_expression& r);
relevance_engine::boolean EndsWith(const relevance_engine::inspector_string& s,
                                   const regular_expression& r);
relevance_engine::boolean Equal(const relevance_engine::inspector_string& s,
                                const regular_expression& r);
relevance_engine::boolean Equal(const regular_expression& r,
                                const relevance_engine::inspector_string& s);

relevance_engine::inspector_string regex_escape(const relevance_engine::inspector_string& s);
bool IsSpecialRegexCharacter(unsigned char c);

}  // namespace orv::types
