#pragma once
// Tuple strings: the text form of a tuple, its members' texts joined by ", ".
//
//   TupleStringBuilder   writes a tuple string member by member, wrapping a member in
//                        parentheses where its own text would otherwise be misread
//   TupleStringIterator  walks the members of a tuple string forwards and backwards
//   IsSafe               whether a text can stand as a member without wrapping (apart
//                        from the "(...)" rule below)
//   AsInspectorString    finished UTF-8 text as a relevance "string" value (NFC)
//
// Format (byte-oriented; only "(", ")", "," and " " are special):
//   - members are separated by ", ";
//   - a member is wrapped when it has a comma outside parentheses, when its parentheses do
//     not balance, or when it begins with "(" and ends with ")". Wrapping writes k "(",
//     a space, the text, a space and m ")", with k = 1 + the ")" that close nothing and
//     m = 1 + the "(" left open, so the wrapped member balances and its commas are never
//     taken for separators;
//   - any other member is written as it is (an empty member as nothing).
// The tuple string of the members "1", "a, b" and "x" is "1, ( a, b ), x".
//
// Failures: BadTupleString for a separator comma without its space, a missing ", "
// between members or a wrapped member without its inner spaces; MismatchedParentheses
// (foundation/base/bytes/byte_set.h) for text whose parentheses do not balance.
//
// Lifetimes: the iterator's ranges point into the caller's text, which must outlive it.
// An empty member at the very end of a text cannot be told from the end position.
//
// Example:
//   TupleStringBuilder b;
//   b.AppendMember(U8("1"));
//   b.AppendMember(U8("a, b"));                       // b.Text(): "1, ( a, b )"
//   for (TupleStringIterator i = TupleStringBegin(b.Text()); !i.AtEnd(); ++i)
//     Use(*i);                                        // "1", then "a, b"

#include <cstdint>

#include "foundation/base/bytes/byte_set.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/as_inspector_string.h"

namespace orv::relevance_engine {

class BadTupleString : public base::DebuggableException {};

class TupleStringBuilder {
 public:
  // No members, empty text.
  void Clear();
  // ", " when a member came before, then the member, wrapped when the format asks for it.
  void AppendMember(const base::UStringRef<base::UTF8>& member);
  // opens times "(", a space if opens > 0, the member, a space if closes > 0, closes times
  // ")". Does not count as a member.
  void AppendMemberText(std::uint32_t opens, const base::UStringRef<base::UTF8>& member,
                        std::uint32_t closes);

  bool HasMembers() const { return hasMembers_; }
  const base::AutoUString<base::UTF8>& Text() const { return text_; }
  base::AutoUString<base::UTF8>& Text() { return text_; }

 private:
  bool hasMembers_ = false;
  base::AutoUString<base::UTF8> text_;
};

// The parentheses balance and there is no comma outside them. Does not look at whether
// the text begins with "(" and ends with ")".
bool IsSafe(base::ConstData text);

// The first member as written (up to the first comma outside parentheses), the last (after
// the last such comma and its space), and a written member without its wrapping; each a
// range of its argument.
base::UStringRef<base::UTF8> FirstWrappedMember(const base::UStringRef<base::UTF8>& text);
base::UStringRef<base::UTF8> LastWrappedMember(const base::UStringRef<base::UTF8>& text);
base::UStringRef<base::UTF8> UnwrapMember(const base::UStringRef<base::UTF8>& member);

class TupleStringIterator {
 public:
  // current = the unwrapped form of wrapped.
  TupleStringIterator(const base::UStringRef<base::UTF8>& whole,
                      const base::UStringRef<base::UTF8>& wrapped);

  // The current member, unwrapped; as written with Wrapped().
  const base::UStringRef<base::UTF8>& operator*() const { return current_; }
  const base::UStringRef<base::UTF8>& Wrapped() const { return wrapped_; }
  bool AtEnd() const { return wrapped_.SizeInUnits() == 0 && wrapped_.begin() == whole_.end(); }
  bool AtStart() const { return wrapped_.SizeInUnits() == 0 && wrapped_.begin() == whole_.begin(); }

  // To the next member, or the end position after the last.
  TupleStringIterator& operator++();
  // To the previous member, or the empty position before the first.
  TupleStringIterator& operator--();

 private:
  base::UStringRef<base::UTF8> whole_;
  base::UStringRef<base::UTF8> wrapped_;
  base::UStringRef<base::UTF8> current_;
};

// At the first member of text.
TupleStringIterator TupleStringBegin(const base::UStringRef<base::UTF8>& text);

// The owning text's bytes as a string value; the text stays with its owner.
inspector_string AsInspectorString(const base::AutoUString<base::UTF8>& text);

}  // namespace orv::relevance_engine
