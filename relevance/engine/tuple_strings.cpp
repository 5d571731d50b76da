/*
 * Joins member strings into one tuple string and splits such a string again. The builder wraps a
 * member in parentheses where its text could be mistaken for structure, so that a comma outside
 * parentheses is always a separator. The iterator walks the separators in either direction and
 * strips the wrapping from each member; malformed text throws BadTupleString. Iterators refer to
 * the text without copying it, so the text must outlive them.
 */
#include "relevance/engine/tuple_strings.h"

#include <cstring>

namespace orv::relevance_engine {

using namespace orv::base;

namespace {

using Ref = UStringRef<UTF8>;

ConstData AsData(const Ref& r) {
  return ConstData(r.begin(), r.end());
}

Ref Range(const std::uint8_t* b, const std::uint8_t* e) {
  return Ref(b, e);
}

}  // namespace

void TupleStringBuilder::Clear() {
  hasMembers_ = false;
  text_ = AutoUString<UTF8>();
}

// Unmatched parentheses are balanced by extra ones outside the wrapping space. "a)" has one
// unmatched close, so it gets two opens and one close: "(( a) )". A text like "(a)" is wrapped
// too, or UnwrapMember would take its own parentheses for wrapping.
void TupleStringBuilder::AppendMember(const Ref& member) {
  bool commaOutside = false;
  std::uint32_t depth = 0;
  std::uint32_t unmatchedCloses = 0;
  for (std::uint8_t c : member) {
    if (c == ',' && depth == 0) {
      commaOutside = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0)
        ++unmatchedCloses;
      else
        --depth;
    }
  }
  std::size_t size = member.SizeInUnits();
  bool wrap = commaOutside || unmatchedCloses != 0 || depth != 0 ||
              (size != 0 && member.begin()[0] == '(' && member.begin()[size - 1] == ')');
  // Testing text_ for emptiness would not do: after an empty first member the text is still empty,
  // yet "a" must follow as ", a".
  if (hasMembers_)
    text_ += U8(", ");
  std::uint32_t w = wrap ? 1 : 0;
  AppendMemberText(w + unmatchedCloses, member, depth + w);
  hasMembers_ = true;
}

void TupleStringBuilder::AppendMemberText(std::uint32_t opens, const Ref& member,
                                          std::uint32_t closes) {
  std::size_t length = std::size_t(opens) + (opens > 0 ? 1 : 0) + member.SizeInUnits() +
                       (closes > 0 ? 1 : 0) + closes;
  UStringBody<UTF8> body(UTF8(), length, length);
  std::uint8_t* p = body.Get();
  std::memset(p, '(', opens);
  p += opens;
  if (opens > 0)
    *p++ = ' ';
  if (member.SizeInUnits() != 0)
    std::memcpy(p, member.begin(), member.SizeInUnits());
  p += member.SizeInUnits();
  if (closes > 0)
    *p++ = ' ';
  std::memset(p, ')', closes);
  AutoUString<UTF8> piece{std::move(body)};
  text_ += piece.Ref();
}

// True when the parentheses match in order and no comma lies outside them: "(a, b)" passes, "a, b"
// and ")(" do not.
bool IsSafe(ConstData text) {
  std::uint64_t depth = 0;
  for (std::uint8_t c : text) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0)
        return false;
      --depth;
    } else if (c == ',' && depth == 0) {
      return false;
    }
  }
  return depth == 0;
}

Ref FirstWrappedMember(const Ref& text) {
  const std::uint8_t* comma = FindOutsideParentheses(AsData(text), ',');
  if (comma == text.end())
    return text;
  // The end is tested before the next byte is read, so "a," throws as "a,b" does.
  if (comma + 1 == text.end() || comma[1] != ' ')
    throw BadTupleString();
  return Range(text.begin(), comma);
}

Ref LastWrappedMember(const Ref& text) {
  // The position just after the last comma outside parentheses, or the start.
  const std::uint8_t* after = ReverseFindOutsideParentheses(AsData(text), ',');
  if (after == text.begin())
    return text;
  if (after == text.end() || *after != ' ')
    throw BadTupleString();
  return Range(after + 1, text.end());
}

// Strips whole runs of parentheses, whose lengths may differ, then one space per side: "(( a) )"
// gives back "a)". Both spaces are required, so "(a)" throws, while "f(x)" is returned unchanged.
Ref UnwrapMember(const Ref& member) {
  const std::uint8_t* b = member.begin();
  const std::uint8_t* e = member.end();
  if (b == e || *b != '(' || e[-1] != ')')
    return member;
  while (b != e && *b == '(')
    ++b;
  while (b != e && e[-1] == ')')
    --e;
  if (e - b < 2 || *b != ' ' || e[-1] != ' ')
    throw BadTupleString();
  return Range(b + 1, e - 1);
}

TupleStringIterator::TupleStringIterator(const Ref& whole, const Ref& wrapped)
    : whole_(whole), wrapped_(wrapped), current_(UnwrapMember(wrapped)) {}

TupleStringIterator& TupleStringIterator::operator++() {
  const std::uint8_t* from = wrapped_.end();
  if (from != whole_.end()) {
    if (whole_.end() - from < 2 || from[0] != ',' || from[1] != ' ')
      throw BadTupleString();
    wrapped_ = FirstWrappedMember(Range(from + 2, whole_.end()));
  } else {
    wrapped_ = Range(whole_.end(), whole_.end());
  }
  current_ = UnwrapMember(wrapped_);
  return *this;
}

TupleStringIterator& TupleStringIterator::operator--() {
  const std::uint8_t* to = wrapped_.begin();
  if (AtEnd() && to != whole_.begin()) {
    // From the end position no separator precedes: the last member is all that is left.
    wrapped_ = LastWrappedMember(whole_);
  } else if (to != whole_.begin()) {
    if (to - whole_.begin() < 2 || to[-2] != ',' || to[-1] != ' ')
      throw BadTupleString();
    // Cuts off the separator before searching: from "c" in "a, b, c" it looks in "a, b" and finds
    // "b".
    wrapped_ = LastWrappedMember(Range(whole_.begin(), to - 2));
  } else {
    wrapped_ = Range(whole_.begin(), whole_.begin());
  }
  current_ = UnwrapMember(wrapped_);
  return *this;
}

TupleStringIterator TupleStringBegin(const Ref& text) {
  return TupleStringIterator(text, FirstWrappedMember(text));
}

inspector_string AsInspectorString(const AutoUString<UTF8>& text) {
  return AsInspectorString(text.Ref());
}

}  // namespace orv::relevance_engine
