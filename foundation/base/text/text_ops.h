#pragma once

// Operations on text: comparison, search, trimming, splitting, joining, replacing, removing
// line breaks, concatenation and character counting.
//
// They work on code units, not characters: comparisons order by unit value, searches match
// unit sequences, and the ASCII trims and case-insensitive comparisons never touch units of
// 80 (hexadecimal) and above. Only the character counts know UTF-8 and UTF-16, and they do
// not validate. Nothing here checks the encoding, except RemoveLineBreaks of UTF16 and UTF32
// text, which goes through UTF-8 and so refuses ill-formed input (InvalidTextEncoding).
//
// Results that are views (trims, Middle, Split, SplitPair, the positions of Find) point into
// the argument, which must outlive them. Functions that build text return AutoUString<E>.
// A search that finds nothing returns the end of the searched text.
//
// Comparisons take any mix of UStringRef<E>, AutoUString<E> and CopiedUString<E> (two empty
// texts are equal whatever their pointers), so CopiedUString<E> works as a map or set key.
//
// Example:
//   std::vector<UStringRef<UTF8>> parts = Split(U8(" a, b,,c "), U8(","), true, false);
//   // "a", "b", "c"
//   AutoUString<UTF8> joined = Join(parts, U8(" + "));        // "a + b + c"
//   bool same = EqualIgnoringCase(U8("Content-Type"), U8("content-type"));   // true
//   UStringRef<UTF8> word = TrimAsciiWhitespace(U8("  word\r\n"));           // "word"

#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"

namespace orv::base {

// ---------------------------------------------------------------------------------------
// The view of any text type; other owners join in with an overload of TextView.

template <class E>
UStringRef<E> TextView(const UStringRef<E>& t) {
  return t;
}
template <class E>
UStringRef<E> TextView(const AutoUString<E>& t) {
  return t.Ref();
}

namespace text_ops_internal {
template <class T>
concept Text = requires(const T& t) {
  TextView(t);
};
template <class T>
using EncodingOf = typename decltype(TextView(std::declval<const T&>()))::Encoding_type;
template <class A, class B>
concept SameEncodingTexts = Text<A> && Text<B> && std::is_same_v<EncodingOf<A>, EncodingOf<B>>;

template <class E>
ConstData Bytes(const UStringRef<E>& t) {
  return EncodingCast<ConstData>(t);
}
template <class Unit>
bool IsAsciiIn(Unit u, const ByteSet& set) {
  return u < 0x80 && set.Contains(static_cast<unsigned char>(u));
}
// a - b held to the range of an int, so that the sign survives lengths beyond 2^31.
inline int LengthDifference(std::uint64_t a, std::uint64_t b) {
  if (a >= b)
    return a - b > std::uint64_t(INT_MAX) ? INT_MAX : int(a - b);
  return b - a > std::uint64_t(INT_MAX) ? INT_MIN : -int(b - a);
}
}  // namespace text_ops_internal

// ---------------------------------------------------------------------------------------
// Comparison.

template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B>
bool operator==(const A& a, const B& b) {
  auto x = TextView(a);
  auto y = TextView(b);
  size_t n = x.SizeInUnits();
  return n == y.SizeInUnits() && std::equal(x.begin(), x.begin() + n, y.begin());
}

template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B>
bool operator!=(const A& a, const B& b) {
  return !(a == b);
}

// Lexicographic by unsigned unit value (a proper prefix is smaller).
template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B>
bool operator<(const A& a, const B& b) {
  auto x = TextView(a);
  auto y = TextView(b);
  size_t n = x.SizeInUnits();
  size_t m = y.SizeInUnits();
  if (n == 0 || m == 0)
    return n < m;
  return std::lexicographical_compare(x.begin(), x.begin() + n, y.begin(), y.begin() + m);
}

template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B>
bool operator>(const A& a, const B& b) {
  return b < a;
}
template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B>
bool operator<=(const A& a, const B& b) {
  return !(b < a);
}
template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B>
bool operator>=(const A& a, const B& b) {
  return !(a < b);
}

// The byte comparison of the units (Compare of ConstData) when both are non-empty; else the
// length of a minus the length of b, held to the range of an int.
template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B>
int Compare(const A& a, const B& b) {
  auto x = TextView(a);
  auto y = TextView(b);
  if (x.SizeInUnits() == 0 || y.SizeInUnits() == 0) {
    return text_ops_internal::LengthDifference(x.SizeInUnits(), y.SizeInUnits());
  }
  return Compare(text_ops_internal::Bytes(x), text_ops_internal::Bytes(y));
}

// ASCII case folding only; bytes of 80 and above compare as they are.
int CompareIgnoreCase(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b);
bool EqualIgnoringCase(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b);

// ---------------------------------------------------------------------------------------
// Search. Positions are pointers into text.

// The first occurrence of needle; the end when not found or when either is empty.
template <class E>
const typename E::Unit* Find(const UStringRef<E>& text,
                             const std::type_identity_t<UStringRef<E>>& needle) {
  size_t n = text.SizeInUnits();
  size_t k = needle.SizeInUnits();
  if (n == 0 || k == 0 || k > n)
    return text.end();
  const typename E::Unit* e = text.begin() + n;
  const typename E::Unit* p = std::search(text.begin(), e, needle.begin(), needle.begin() + k);
  return p == e ? text.end() : p;
}

template <class E>
const typename E::Unit* Find(const UStringRef<E>& text, typename E::Unit unit) {
  const typename E::Unit* e = text.begin() + text.SizeInUnits();
  const typename E::Unit* p = std::find(text.begin(), e, unit);
  return p == e ? text.end() : p;
}

// The last occurrence; the end when not found or when either is empty.
template <class E>
const typename E::Unit* RFind(const UStringRef<E>& text,
                              const std::type_identity_t<UStringRef<E>>& needle) {
  size_t n = text.SizeInUnits();
  size_t k = needle.SizeInUnits();
  if (n == 0 || k == 0 || k > n)
    return text.end();
  const typename E::Unit* e = text.begin() + n;
  const typename E::Unit* p = std::find_end(text.begin(), e, needle.begin(), needle.begin() + k);
  return p == e ? text.end() : p;
}

// True for an empty needle.
template <class E>
bool Contains(const UStringRef<E>& text, const std::type_identity_t<UStringRef<E>>& needle) {
  return text.Contains(needle);
}

template <class E>
bool StartsWith(const UStringRef<E>& text, const std::type_identity_t<UStringRef<E>>& prefix) {
  size_t k = prefix.SizeInUnits();
  return k <= text.SizeInUnits() && std::equal(prefix.begin(), prefix.begin() + k, text.begin());
}

template <class E>
bool EndsWith(const UStringRef<E>& text, const std::type_identity_t<UStringRef<E>>& suffix) {
  size_t n = text.SizeInUnits();
  size_t k = suffix.SizeInUnits();
  return k <= n && std::equal(suffix.begin(), suffix.begin() + k, text.begin() + (n - k));
}

bool StartsWithIgnoringCase(const UStringRef<UTF8>& text, const UStringRef<UTF8>& prefix);

// The view [from, to); the positions are taken as they are.
template <class E>
UStringRef<E> Middle(const UStringRef<E>& text, const typename E::Unit* from,
                     const typename E::Unit* to) {
  return UStringRef<E>(from, to, text.Encoding());
}

// ---------------------------------------------------------------------------------------
// Trimming: views into the argument. White space is Ascii::WhiteSpace(), newline
// Ascii::Newline(); a unit of 80 or above belongs to neither.

template <class E>
UStringRef<E> TrimAsciiWhitespace(const UStringRef<E>& text) {
  static_assert(std::is_same_v<E, UTF8> || std::is_same_v<E, UTF16> || std::is_same_v<E, UTF32>);
  const ByteSet& ws = Ascii::WhiteSpace();
  const typename E::Unit* b = text.begin();
  const typename E::Unit* e = b + text.SizeInUnits();
  while (b < e && text_ops_internal::IsAsciiIn(*b, ws))
    ++b;
  while (e > b && text_ops_internal::IsAsciiIn(e[-1], ws))
    --e;
  return UStringRef<E>(b, e, text.Encoding());
}

UStringRef<UTF8> TrimLeadingAsciiWhitespace(const UStringRef<UTF8>& text);
UStringRef<UTF8> TrimTrailingAsciiWhitespace(const UStringRef<UTF8>& text);
// From the first unit that is white space or 80 and above to the end; empty when none is.
UStringRef<UTF8> TrimToLeadingAsciiWhitespace(const UStringRef<UTF8>& text);

// Without the trailing run of newline units.
template <class E>
UStringRef<E> TrimTrailingAsciiNewline(const UStringRef<E>& text) {
  static_assert(std::is_same_v<E, UTF8> || std::is_same_v<E, UTF16> || std::is_same_v<E, UTF32>);
  const ByteSet& nl = Ascii::Newline();
  const typename E::Unit* b = text.begin();
  const typename E::Unit* e = b + text.SizeInUnits();
  while (e > b && text_ops_internal::IsAsciiIn(e[-1], nl))
    --e;
  return UStringRef<E>(b, e, text.Encoding());
}

// ---------------------------------------------------------------------------------------
// Building new text.

template <class A, class B>
requires text_ops_internal::SameEncodingTexts<A, B> AutoUString<text_ops_internal::EncodingOf<A>>
operator+(const A& a, const B& b) {
  using E = text_ops_internal::EncodingOf<A>;
  auto x = TextView(a);
  auto y = TextView(b);
  UStringBuilder<E> builder(uint64_t(x.SizeInUnits()) + y.SizeInUnits());
  builder.Start(x.Encoding());
  builder.Receive(x);
  builder.Receive(y);
  builder.ReceiveEnd();
  return builder.Finish();
}

namespace text_ops_internal {
template <class E, class Items>
AutoUString<E> Join(const Items& items, const UStringRef<E>& separator) {
  uint64_t hint = 0;
  for (const auto& item : items)
    hint += TextView(item).SizeInUnits();
  if (!items.empty())
    hint += uint64_t(separator.SizeInUnits()) * (items.size() - 1);
  UStringBuilder<E> builder(hint);
  builder.Start(separator.Encoding());
  bool first = true;
  for (const auto& item : items) {
    if (!first)
      builder.Receive(separator);
    builder.Receive(TextView(item));
    first = false;
  }
  builder.ReceiveEnd();
  return builder.Finish();
}
}  // namespace text_ops_internal

// The items in their container's order, separator between neighbours.
template <class E>
AutoUString<E> Join(const std::vector<UStringRef<E>>& items,
                    const std::type_identity_t<UStringRef<E>>& separator) {
  return text_ops_internal::Join<E>(items, separator);
}
template <class E>
AutoUString<E> Join(const std::vector<CopiedUString<E>>& items,
                    const std::type_identity_t<UStringRef<E>>& separator) {
  return text_ops_internal::Join<E>(items, separator);
}
template <class E>
AutoUString<E> Join(const std::set<UStringRef<E>>& items,
                    const std::type_identity_t<UStringRef<E>>& separator) {
  return text_ops_internal::Join<E>(items, separator);
}
template <class E>
AutoUString<E> Join(const std::set<CopiedUString<E>>& items,
                    const std::type_identity_t<UStringRef<E>>& separator) {
  return text_ops_internal::Join<E>(items, separator);
}

// Every occurrence of what replaced by with, left to right, without overlap; an empty what
// leaves the text unchanged.
template <class E>
AutoUString<E> Replace(const UStringRef<E>& text, const std::type_identity_t<UStringRef<E>>& what,
                       const std::type_identity_t<UStringRef<E>>& with) {
  UStringBuilder<E> builder(256);
  builder.Start(text.Encoding());
  const typename E::Unit* cur = text.begin();
  const typename E::Unit* e = text.begin() + text.SizeInUnits();
  if (what.SizeInUnits() != 0) {
    for (;;) {
      UStringRef<E> rest(cur, e, text.Encoding());
      const typename E::Unit* found = Find(rest, what);
      if (found == rest.end())
        break;
      builder.Receive(ConstArrayOf<typename E::Unit>(cur, found));
      builder.Receive(with);
      cur = found + what.SizeInUnits();
    }
  }
  builder.Receive(ConstArrayOf<typename E::Unit>(cur, e));
  builder.ReceiveEnd();
  return builder.Finish();
}

// Every line break (CR, LF or CR LF) replaced by one space.
AutoUString<UTF8> RemoveLineBreaks(const UStringRef<UTF8>& text);
AutoUString<UTF16> RemoveLineBreaks(const UStringRef<UTF16>& text);
AutoUString<UTF32> RemoveLineBreaks(const UStringRef<UTF32>& text);

// ---------------------------------------------------------------------------------------
// Splitting: views into text.

// The pieces between the occurrences of separator (k separators give k + 1 pieces), each
// trimmed of ASCII white space with trim; empty pieces are dropped unless keepEmpty. An empty
// separator is never found: the whole text is the one piece.
template <class E>
std::vector<UStringRef<E>> Split(const UStringRef<E>& text,
                                 const std::type_identity_t<UStringRef<E>>& separator, bool trim,
                                 bool keepEmpty) {
  std::vector<UStringRef<E>> pieces;
  const typename E::Unit* cur = text.begin();
  const typename E::Unit* e = text.begin() + text.SizeInUnits();
  for (;;) {
    UStringRef<E> rest(cur, e, text.Encoding());
    const typename E::Unit* found = Find(rest, separator);
    bool last = found == rest.end();
    UStringRef<E> piece(cur, last ? e : found, text.Encoding());
    if (trim)
      piece = TrimAsciiWhitespace(piece);
    if (keepEmpty || piece.SizeInUnits() != 0)
      pieces.push_back(piece);
    if (last)
      break;
    cur = found + separator.SizeInUnits();
  }
  return pieces;
}

// Before and after the first occurrence of separator; two null views when there is none.
template <class E>
std::pair<UStringRef<E>, UStringRef<E>> SplitPair(
    const UStringRef<E>& text, const std::type_identity_t<UStringRef<E>>& separator) {
  const typename E::Unit* found = Find(text, separator);
  if (found == text.end())
    return {};
  return {UStringRef<E>(text.begin(), found, text.Encoding()),
          UStringRef<E>(found + separator.SizeInUnits(), text.end(), text.Encoding())};
}

// ---------------------------------------------------------------------------------------
// Characters, by lead units without validation: UTF-8 below 80 one unit, below E0 two (so a
// stray continuation byte counts as a two-unit character), below F0 three, else four;
// UTF-16 a high surrogate two, else one. Offsets in units.

namespace text_ops_internal {
// The characters of text[at, length), stepped one by one; at is where one starts.
uint64_t SteppedCharLength(const uint8_t* text, uint64_t length, uint64_t at);
}  // namespace text_ops_internal

// In line, so that the ASCII words of a short text are counted where it is at hand.
inline uint64_t CharLength(const UStringRef<UTF8>& text) {
  // Eight ASCII bytes at a time are eight characters; from the first other byte on, the
  // characters are stepped as everywhere else.
  const uint8_t* p = text.begin();
  const uint64_t len = text.SizeInUnits();
  uint64_t at = 0;
  while (len - at >= 8) {
    uint64_t word;
    std::memcpy(&word, p + at, 8);
    if ((word & 0x8080808080808080ull) != 0)
      break;
    at += 8;
  }
  if (len - at < 8) {
    // Fewer than eight bytes left, so no other byte stopped the run: an ASCII rest counts
    // its bytes. The rest is read in overlapping words, never past the text.
    const uint8_t* rest = p + at;
    const uint64_t n = len - at;
    uint64_t high = 0;
    if (len >= 8) {
      std::memcpy(&high, p + len - 8, 8);
    } else if (n >= 4) {
      uint32_t first, last;
      std::memcpy(&first, rest, 4);
      std::memcpy(&last, rest + n - 4, 4);
      high = first | last;
    } else if (n > 0) {
      high = rest[0] | rest[n / 2] | rest[n - 1];
    }
    if ((high & 0x8080808080808080ull) == 0)
      return len;
  }
  return at + text_ops_internal::SteppedCharLength(p, len, at);
}
uint64_t CharLength(const UStringRef<UTF16>& text);
// The offset at which character n (from 0) starts; may pass the length when the last
// character is cut off.
uint64_t CharBytePosition(const UStringRef<UTF8>& text, uint64_t n);
uint64_t CharBytePosition(const UStringRef<UTF16>& text, uint64_t n);
// The number of characters that start before min(offset, length).
uint64_t CharPosFromOffset(const UStringRef<UTF8>& text, uint64_t offset);
uint64_t CharPosFromOffset(const UStringRef<UTF16>& text, uint64_t offset);

}  // namespace orv::base
