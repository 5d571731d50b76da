/*
 * Compiles patterns to POSIX regular expressions, matches them against strings and escapes text
 * for use inside a pattern. The iterator's First reuses its last compiled pattern when it can;
 * otherwise CompileRegex consults a process-wide cache guarded by a mutex. The relations wrap the
 * string in a RegexSearchText, which holds the bytes given to the matcher. Match offsets count
 * those bytes, which may differ from the string's own UTF-8, so CharactersBefore and Utf8Offset
 * translate them back.
 */
#include "relevance/types/regular_expression.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <utility>

#include "foundation/charsets/encoding_validation.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/threads/checked_locks.h"
#include "relevance/engine/inspector_string.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::base_services;
using namespace orv::charsets;

namespace {

// Counts successful compilations, end-anchored variants included; a pattern that fails throws
// before the increment. Atomic because patterns are compiled outside the cache's lock.
std::atomic<std::uint64_t> compilations{0};

// Only a view: the string must outlive the returned reference.
UStringRef<UTF8> Utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

// The most recently used compiled patterns, newest first.
class RegexCache {
 public:
  std::shared_ptr<const CompiledRegex> Get(const UStringRef<UTF8>& pattern, int options) {
    std::string key(reinterpret_cast<const char*>(pattern.begin()), pattern.SizeInUnits());
    {
      base::CheckedHold lock(mutex_);
      if (auto found = FindLocked(key, options))
        return found;
    }
    // Compiled outside the lock: a long pattern must not hold up other evaluations.
    auto compiled = std::make_shared<const CompiledRegex>(pattern, options);
    // Another thread may have compiled and stored the same pattern while the lock was released.
    // Looking again keeps the list free of duplicates; the copy compiled here is then dropped in
    // favour of the stored one.
    base::CheckedHold lock(mutex_);
    if (auto found = FindLocked(key, options))
      return found;
    entries_.push_front(compiled);
    // Drops the least recently used entry, which is at the back since each hit moves to the front.
    // Holders of a dropped pattern keep it alive through their shared_ptr.
    if (entries_.size() > kRegexCacheSize)
      entries_.pop_back();
    return compiled;
  }

 private:
  std::shared_ptr<const CompiledRegex> FindLocked(const std::string& key, int options)
      ORV_REQUIRES(mutex_) {
    for (auto i = entries_.begin(); i != entries_.end(); ++i) {
      // A pattern compiled for another content encoding holds other bytes.
      if ((*i)->Options() == options && (*i)->Pattern() == key &&
          (*i)->Encoding() == GetZQFEncodingName()) {
        // Relinks the node within the list without copying it; the hit is then the front element.
        entries_.splice(entries_.begin(), entries_, i);
        return entries_.front();
      }
    }
    return nullptr;
  }
  base::CheckedMutex mutex_;
  std::list<std::shared_ptr<const CompiledRegex>> entries_ ORV_GUARDED_BY(mutex_);
};

RegexCache& TheCache() {
  static RegexCache* cache = new RegexCache;  // lives until exit, used by any thread
  return *cache;
}

// Bracket expressions, [:class:], [.coll.] and [=equiv=] included, from '[' to past ']'.
std::size_t SkipBracket(const std::string& p, std::size_t i) {
  // A ']' right after '[' or "[^" is an ordinary member and does not close the bracket. For
  // "[]a]x" from 0, j passes the first ']' and 'a', stops at index 3, and 4 is returned.
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '^')
    ++j;
  if (j < p.size() && p[j] == ']')
    ++j;
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '[' && j + 1 < p.size() &&
        (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
      // Finds the matching ":]", ".]" or "=]", so that the inner ']' does not end the bracket. In
      // "[[:alpha:]|]" the class ends at index 9, the '|' is a member, and 12 is returned. Without
      // a closing pair the '[' counts as an ordinary character.
      char close[3] = {p[j + 1], ']', 0};
      std::size_t k = p.find(close, j + 2);
      j = k == std::string::npos ? j + 1 : k + 2;
    } else {
      ++j;
    }
  }
  return j < p.size() ? j + 1 : j;
}

}  // namespace

// ---- Compiling -------------------------------------------------------------------------

CompiledRegex::CompiledRegex(const UStringRef<UTF8>& pattern, int options)
    : pattern_(reinterpret_cast<const char*>(pattern.begin()), pattern.SizeInUnits()),
      options_(options),
      encoding_(GetZQFEncodingName()) {
  // A pattern with a NUL byte is refused before compiling and reported as a missing object, not as
  // a syntax error.
  if (pattern_.find('\0') != std::string::npos)
    throw NoSuchObject();
  regex_ = RegComp(pattern, options);
  ++compilations;
}

const AutoRegex* CompiledRegex::EndAnchored() const {
  // Compiled on the first "ends with" and at most once per shared pattern, even when several
  // threads ask together. A Regex_Failed is caught inside, so the attempt counts as done and is
  // not repeated; later calls then return null.
  std::call_once(anchoredOnce_, [this] {
    try {
      anchored_ = RegComp(Utf8(EndAnchoredPattern(pattern_)), options_);
      ++compilations;
    } catch (const Regex_Failed&) {
      // Left uncompiled: "ends with" then searches from each position.
    }
  });
  return anchored_.IsCompiled() ? &anchored_ : nullptr;
}

regular_expression CompileRegex(const UStringRef<UTF8>& pattern, int options) {
  // Empty patterns bypass the cache, so each request compiles anew and an error from the compiler
  // reaches the caller each time.
  if (pattern.SizeInUnits() == 0)
    return regular_expression(std::make_shared<const CompiledRegex>(pattern, options));
  return regular_expression(TheCache().Get(pattern, options));
}

std::uint64_t RegexCompilationCount() {
  return compilations.load();
}

// Puts '$' before each top-level '|' and at the end, so each alternative is anchored: "a|b"
// becomes "a$|b$". A '|' inside a group is left alone, since the '$' after the group covers it:
// "(a|b)c" becomes "(a|b)c$".
std::string EndAnchoredPattern(const std::string& p) {
  std::string out;
  int depth = 0;
  std::size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    // An escaped character is copied together with its backslash, so "\|" and "\(" are not taken
    // for syntax.
    if (c == '\\' && i + 1 < p.size()) {
      out.append(p, i, 2);
      i += 2;
    } else if (c == '[') {
      // Brackets are copied whole, because '(', ')' and '|' are ordinary characters inside them.
      std::size_t j = SkipBracket(p, i);
      out.append(p, i, j - i);
      i = j;
    } else {
      if (c == '(')
        ++depth;
      else if (c == ')' && depth > 0)
        --depth;
      else if (c == '|' && depth == 0)
        out += '$';
      out += c;
      ++i;
    }
  }
  out += '$';
  return out;
}

regular_expression regular_expression_iterator::FirstCaseSensitive(
    const inspector_string& pattern) {
  return First(pattern, REG_EXTENDED);
}

regular_expression regular_expression_iterator::FirstCaseInsensitive(
    const inspector_string& pattern) {
  return First(pattern, REG_EXTENDED | REG_ICASE);
}

regular_expression regular_expression_iterator::First(const inspector_string& pattern,
                                                      int options) {
  UStringRef<UTF8> text = pattern.Ref();
  // Reuses the pattern of the previous call when bytes, options and content encoding all agree,
  // which spares the cache's lock and key copy. The empty pattern is excluded here as it is in
  // CompileRegex.
  bool same = compiled_ != nullptr && !compiled_->Pattern().empty() &&
              compiled_->Options() == options && compiled_->Encoding() == GetZQFEncodingName() &&
              compiled_->Pattern().size() == text.SizeInUnits() &&
              std::memcmp(compiled_->Pattern().data(), text.begin(), text.SizeInUnits()) == 0;
  if (!same)
    compiled_ = CompileRegex(text, options).Shared();  // a failure changes nothing
  return regular_expression(compiled_);
}

regular_expression regular_expression_iterator::Next(const inspector_string&) {
  // One pattern yields one regular expression, so there is never a second value.
  throw NoSuchObject();
}

bool regular_expression_iterator::TryFirstCaseSensitive(InspectorResult<regular_expression> result,
                                                        const inspector_string& pattern) {
  // Compiled also when only existence is asked: the state moves on as with First.
  regular_expression compiled = FirstCaseSensitive(pattern);
  result.Set(std::move(compiled));
  return true;
}

bool regular_expression_iterator::TryFirstCaseInsensitive(
    InspectorResult<regular_expression> result, const inspector_string& pattern) {
  regular_expression compiled = FirstCaseInsensitive(pattern);
  result.Set(std::move(compiled));
  return true;
}

bool regular_expression_iterator::TryNext(InspectorResult<regular_expression>,
                                          const inspector_string&) {
  return false;
}

// ---- Searching -------------------------------------------------------------------------

RegexSearchText::RegexSearchText(const UStringRef<UTF8>& text) {
  std::uint64_t characters = CharLength(text);
  const IANANamedTextEncoding& content = GetZQFNamedTextEncoding();
  const RegexTextForm form = ContentRegexTextForm();
  utf8Length_ = text.SizeInUnits();
  if (text.SizeInUnits() == 0)
    return;
  // Filled only when some character takes more than one byte; an empty list later means that
  // character number and byte offset agree. For "é1" (3 bytes) the starts are 0 and 2.
  if (characters != text.SizeInUnits()) {
    const std::uint8_t* base = text.begin();
    for (std::size_t i = 0; i < text.SizeInUnits();) {
      utf8Starts_.push_back(std::uint32_t(i));
      std::uint8_t b = base[i];
      // The lead byte gives the length of the character: below 0x80 one byte, below 0xE0 two,
      // below 0xF0 three, otherwise four.
      i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
  }
  if (form == RegexTextForm::utf8) {
    bytes_.assign(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
  } else {
    AutoUString<IANANamedTextEncoding> converted = Transcoder<IANANamedTextEncoding, UTF8>(content)(
        text, CharacterSet::SubstituteInvalidCharacters);
    if (form == RegexTextForm::utf8Through) {
      // Converting there and back leaves UTF-8 bytes in which characters the content encoding
      // cannot hold have been replaced by their substitutes.
      AutoUString<UTF8> back = Transcoder<UTF8, IANANamedTextEncoding>()(
          converted, CharacterSet::SubstituteInvalidCharacters);
      bytes_.assign(reinterpret_cast<const char*>(back.begin()), back.SizeInUnits());
    } else {
      bytes_.assign(reinterpret_cast<const char*>(converted.begin()), converted.SizeInUnits());
    }
  }
  // As many bytes as characters: offsets need no table, and starts_ stays empty.
  if (bytes_.size() == characters)
    return;
  oneBytePerCharacter_ = false;
  // With multi-byte text the byte count says nothing, so characters are counted again after
  // conversion. If the count still equals the string's, the n-th start in bytes_ belongs to the
  // n-th character of the string.
  if (form != RegexTextForm::singleByte &&
      CharLength(UStringRef<UTF8>(
          reinterpret_cast<const std::uint8_t*>(bytes_.data()),
          reinterpret_cast<const std::uint8_t*>(bytes_.data()) + bytes_.size())) == characters) {
    // By lead bytes, as the string counts its characters.
    for (std::size_t i = 0; i < bytes_.size();) {
      starts_.push_back(std::uint32_t(i));
      unsigned char b = static_cast<unsigned char>(bytes_[i]);
      i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    }
    return;
  }
  // The conversion did not keep one character for each of the string's (bytes that are no
  // UTF-8 character): convert one character at a time (the content encodings are
  // stateless, so the pieces join to the same text) and note where each begins.
  CharacterSet set(std::string(content.Name()), CharacterSet::SubstituteInvalidCharacters, true);
  bytes_.clear();
  const std::uint8_t* p = text.begin();
  const std::uint8_t* end = text.begin() + text.SizeInUnits();
  while (p < end) {
    std::uint8_t b = *p;
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // A character cut off at the end of the string takes the bytes that are left, so the loop does
    // not read past the end.
    const std::uint8_t* next = std::size_t(end - p) < n ? end : p + n;
    AutoUString<IANANamedTextEncoding> piece{content};
    CharacterSetResult result = set.ConvertFromUTF8(UStringRef<UTF8>(p, next), piece);
    if (result.ErrorCode() > 0)
      throw result;
    // Recorded before the piece is appended, so starts_ gets one entry per character however many
    // bytes its conversion yields.
    starts_.push_back(std::uint32_t(bytes_.size()));
    if (form == RegexTextForm::utf8Through) {
      AutoUString<UTF8> back = Transcoder<UTF8, IANANamedTextEncoding>()(
          piece, CharacterSet::SubstituteInvalidCharacters);
      bytes_.append(reinterpret_cast<const char*>(back.begin()), back.SizeInUnits());
    } else {
      bytes_.append(reinterpret_cast<const char*>(piece.begin()), piece.SizeInUnits());
    }
    p = next;
  }
}

bool RegexSearchText::Search(const regular_expression& r, std::size_t from,
                             std::vector<regmatch_t>& parts) const {
  return Search(r.Compiled().Regex(), from, parts);
}

bool RegexSearchText::Search(const AutoRegex& regex, std::size_t from,
                             std::vector<regmatch_t>& parts) const {
  // One slot for the whole match plus one per group. Slots at -1 mark groups that took no part.
  parts.assign(regex.SubexpressionCount() + 1, regmatch_t{-1, -1});
  if (from > bytes_.size())
    return false;
  // Only the bytes from `from` on are seen, and all of them, NUL bytes included.
  parts[0].rm_so = 0;
  parts[0].rm_eo = regoff_t(bytes_.size() - from);
  // REG_STARTEND makes the matcher take its range from parts[0]. REG_NOTBOL keeps '^' from
  // matching at a later starting point, which is not the beginning of the text.
  int flags = REG_STARTEND | (from != 0 ? REG_NOTBOL : 0);
  if (!RegExec(regex, bytes_.data() + from, flags, parts.size(), parts.data()))
    return false;
  for (regmatch_t& m : parts) {
    if (m.rm_so != -1) {
      // The matcher counts from the shifted start, so `from` is added back. With from = 3, a match
      // at 1 to 4 becomes 4 to 7. Unused groups keep their -1.
      m.rm_so += regoff_t(from);
      m.rm_eo += regoff_t(from);
    }
  }
  return true;
}

std::uint64_t RegexSearchText::CharactersBefore(std::size_t offset) const {
  if (oneBytePerCharacter_)
    return offset;
  // Counts the characters that begin before the offset. With starts 0, 2 and 3, offset 2 gives 1
  // and offset 3 gives 2.
  return std::uint64_t(std::lower_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
}

std::uint64_t RegexSearchText::Utf8Offset(std::uint64_t n) const {
  // Positions at or beyond the last character's end are clamped to the length of the string.
  if (utf8Starts_.empty())
    return n < utf8Length_ ? n : utf8Length_;
  return n < utf8Starts_.size() ? utf8Starts_[n] : utf8Length_;
}

std::size_t RegexSearchText::NextCharacter(std::size_t offset) const {
  // At or past the end this still moves on by one, so a loop over matches steps beyond the text,
  // where Search returns false. Otherwise the result is the next recorded start, or the length
  // after the last character.
  if (oneBytePerCharacter_ || offset >= bytes_.size())
    return offset + 1;
  auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return next == starts_.end() ? bytes_.size() : *next;
}

// ---- Relations -------------------------------------------------------------------------

boolean Contains(const inspector_string& s, const regular_expression& r) {
  RegexSearchText text(s.Ref());
  std::vector<regmatch_t> parts;
  return text.Search(r, 0, parts);
}

boolean StartsWith(const inspector_string& s, const regular_expression& r) {
  RegexSearchText text(s.Ref());
  std::vector<regmatch_t> parts;
  // POSIX matching reports the leftmost match, so if a match begins at 0 it is the one found.
  return text.Search(r, 0, parts) && parts[0].rm_so == 0;
}

boolean Equal(const inspector_string& s, const regular_expression& r) {
  RegexSearchText text(s.Ref());
  std::vector<regmatch_t> parts;
  // At one starting point POSIX matching prefers the longest match, so for "a|ab" against "ab" it
  // reports 0 to 2 and the whole text counts as equal.
  return text.Search(r, 0, parts) && parts[0].rm_so == 0 &&
         std::size_t(parts[0].rm_eo) == text.Length();
}

boolean Equal(const regular_expression& r, const inspector_string& s) {
  return Equal(s, r);
}

boolean EndsWith(const inspector_string& s, const regular_expression& r) {
  RegexSearchText text(s.Ref());
  std::vector<regmatch_t> parts;
  if (const AutoRegex* anchored = r.Compiled().EndAnchored())
    return text.Search(*anchored, 0, parts);
  // Fallback without an anchored pattern. The match found from one position may stop short, so the
  // search restarts one byte further: "a" in "aba" first matches 0 to 1, then from position 1
  // matches 2 to 3, which is the end. The position equal to the length is tried too, for patterns
  // that match empty text.
  for (std::size_t p = 0;; ++p) {
    if (!text.Search(r, p, parts))
      return false;
    if (std::size_t(parts[0].rm_eo) == text.Length())
      return true;
    if (p >= text.Length())
      return false;
  }
}

// ---- Escaping --------------------------------------------------------------------------

bool IsSpecialRegexCharacter(unsigned char c) {
  static const char special[] = ".[]{}()\\*+?|^$,-";
  // strchr also finds the terminating NUL of the list, so 0 has to be excluded explicitly.
  return c != 0 && std::strchr(special, c) != nullptr;
}

inspector_string regex_escape(const inspector_string& s) {
  // Counting first allows an early return of the string unchanged and an exact reservation: "a.b*"
  // has 2 specials and needs 4 + 2 = 6 bytes, giving "a\.b\*".
  std::size_t specials = 0;
  for (const std::uint8_t* p = s.Begin(); p < s.End(); ++p)
    specials += IsSpecialRegexCharacter(*p) ? 1 : 0;
  if (specials == 0)
    return s;
  std::string escaped;
  escaped.reserve(s.ByteLength() + specials);
  // Working byte by byte cannot split a UTF-8 character: the special characters are ASCII, and the
  // bytes of a multi-byte character are 0x80 or above.
  for (const std::uint8_t* p = s.Begin(); p < s.End(); ++p) {
    if (IsSpecialRegexCharacter(*p))
      escaped += '\\';
    escaped += char(*p);
  }
  return inspector_string(MakeUString(Utf8(escaped)));
}

}  // namespace orv::types
