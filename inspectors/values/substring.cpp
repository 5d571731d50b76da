/*
 * Cuts pieces out of UTF-8 strings and returns them as substrings over shared text, giving both
 * character positions and byte offsets so that the constructor needs no walk. The slicing
 * functions and both iterators take a working string from GetInspectorString, measure within its
 * view, then add the view's own start to get positions in its text. Cut does this for character
 * ranges and Occurrence for byte matches. The slicing functions throw NoSuchObject for a request
 * they can't meet, while the iterators return false. Each iterator keeps its working string and
 * offsets between calls, so First must run before Next.
 */
#include "inspectors/values/substring.h"

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/errors/overflow.h"
#include "foundation/base/text/text_ops.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

inspector_string substring::GetInspectorString() const {
  return inspector_string(MakeUString(Ref()));
}

inspector_string substring::FullText() const {
  return inspector_string(MakeUString(Text().Ref()));
}

// Position and length go in beside the text because equal characters cut from different places are
// different values: in "abcb" the first "b" adds 1 and 1, the second 3 and 1.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, const substring& x) {
  Fingerprint_Byte_Range(&fingerprinter, x.Text().begin(), x.Text().end());
  std::uint64_t first = x.FirstCharacter();
  std::uint64_t length = x.ByteLength();
  Fingerprint_Byte_Range(&fingerprinter, &first, &first + 1);
  Fingerprint_Byte_Range(&fingerprinter, &length, &length + 1);
  return fingerprinter;
}

substring preceding_text(const substring& x) {
  std::uint64_t firstByte = std::uint64_t(x.Begin() - x.Text().begin());
  return substring(x.Text(), 0, x.FirstCharacter(), 0, firstByte);
}

// Only the tail is counted, as x already knows its end. For the first "b" of "abcb" the tail "cb"
// has 2 characters, which gives characters 2 to 4 and bytes 2 to 4.
substring following_text(const substring& x) {
  UStringRef<UTF8> whole = x.Text().Ref();
  std::uint64_t endByte = std::uint64_t(x.End() - whole.begin());
  UStringRef<UTF8> after(x.End(), whole.end());
  return substring(x.Text(), x.EndCharacter(), x.EndCharacter() + CharLength(after), endByte,
                   whole.SizeInUnits());
}

inspector_string AsString(const substring& x) {
  return x.GetInspectorString();
}

substring AsSubString(const substring& x) {
  return x;
}

namespace {

// The byte offset of w's view in its text.
std::uint64_t ViewByte(const inspector_string& w) {
  return std::uint64_t(w.Begin() - w.Text().begin());
}

// The offset of character n of text, never past its end (a cut-off last character ends
// there).
std::uint64_t ByteOfCharacter(const UStringRef<UTF8>& text, std::uint64_t n) {
  std::uint64_t at = n == 0 ? 0 : CharBytePosition(text, n);
  std::uint64_t size = text.SizeInUnits();
  return at < size ? at : size;
}

// Characters [from, to) of w's view, counted from its first character, as a substring of
// w's text.
substring Cut(const inspector_string& w, std::uint64_t from, std::uint64_t to) {
  // Positions from the view need both bases added, one in characters and one in bytes. With "a€b"
  // viewed from its start, characters 1 to 2 become bytes 1 to 4.
  UStringRef<UTF8> view = w.Ref();
  std::uint64_t base = ViewByte(w);
  return substring(w.Text(), w.FirstCharacter() + from, w.FirstCharacter() + to,
                   base + ByteOfCharacter(view, from), base + ByteOfCharacter(view, to));
}

// The occurrence of sought at byte at of w's view, as a substring of w's text.
substring Occurrence(const inspector_string& w, const std::uint8_t* at,
                     const inspector_string& sought) {
  // A search yields a byte address, so the characters before it are counted here. The end needs no
  // walk over the match: its bytes equal those of sought, so both lengths are the same.
  std::uint64_t first = w.FirstCharacter() + CharLength(UStringRef<UTF8>(w.Begin(), at));
  std::uint64_t firstByte = std::uint64_t(at - w.Text().begin());
  return substring(w.Text(), first, first + CharLength(sought.Ref()), firstByte,
                   firstByte + sought.ByteLength());
}

}  // namespace

substring first_characters(unsigned long long n, const inspector_string& s) {
  inspector_string w = s.GetInspectorString();
  // n equal to the length is allowed and gives the whole string; 0 gives an empty substring at the
  // start.
  if (n > CharLength(w.Ref()))
    throw NoSuchObject();
  return Cut(w, 0, n);
}

substring last_characters(unsigned long long n, const inspector_string& s) {
  inspector_string w = s.GetInspectorString();
  std::uint64_t length = CharLength(w.Ref());
  // This must come before the subtraction below, which is unsigned and would wrap for a larger n.
  if (n > length)
    throw NoSuchObject();
  return Cut(w, length - n, length);
}

substring Substring(const InspectorTuple2<integer, integer>& startAndLength,
                    const inspector_string& s) {
  std::int64_t a = static_cast<const integer*>(TupleItem(0, startAndLength.Nodes()))->Value();
  std::int64_t b = static_cast<const integer*>(TupleItem(1, startAndLength.Nodes()))->Value();
  // The sum is tested before it is formed, since signed overflow is undefined, and negatives are
  // refused before the casts to unsigned.
  if (a < 0 || b < 0 || !CanAdd(a, b))
    throw NoSuchObject();
  inspector_string w = s.GetInspectorString();
  // A start equal to the length passes when b is 0 and gives an empty substring at the end.
  if (std::uint64_t(a + b) > CharLength(w.Ref()))
    throw NoSuchObject();
  return Cut(w, std::uint64_t(a), std::uint64_t(a + b));
}

substring first_match(const inspector_string& sought, const inspector_string& s) {
  inspector_string w = s.GetInspectorString();
  UStringRef<UTF8> view = w.Ref();
  // An empty text is never found (Find reports it absent).
  const std::uint8_t* at = Find(view, sought.Ref());
  if (at == view.end())
    throw NoSuchObject();
  return Occurrence(w, at, sought);
}

substring last_match(const inspector_string& sought, const inspector_string& s) {
  inspector_string w = s.GetInspectorString();
  UStringRef<UTF8> view = w.Ref();
  if (sought.ByteLength() > view.SizeInUnits())
    throw NoSuchObject();
  // The empty text is found at the very end.
  if (sought.ByteLength() == 0) {
    std::uint64_t end = w.FirstCharacter() + CharLength(view);
    std::uint64_t endByte = ViewByte(w) + view.SizeInUnits();
    return substring(w.Text(), end, end, endByte, endByte);
  }
  const std::uint8_t* at = RFind(view, sought.Ref());
  if (at == view.end())
    throw NoSuchObject();
  return Occurrence(w, at, sought);
}

substring character(unsigned long long n, const inspector_string& s) {
  inspector_string w = s.GetInspectorString();
  // Positions count from 0, so n equal to the length is already past the last character.
  if (n >= CharLength(w.Ref()))
    throw NoSuchObject();
  return Cut(w, n, n + 1);
}

bool character_iterator::First(InspectorResult<substring> r, const inspector_string& s) {
  // Next reads this kept string and ignores its own string argument, so the offsets always refer
  // to the same text.
  w_ = s.GetInspectorString();
  character_ = 0;
  byte_ = 0;
  return Next(r, s);
}

bool character_iterator::Next(InspectorResult<substring> r, const inspector_string&) {
  UStringRef<UTF8> view = w_.Ref();
  std::uint64_t size = view.SizeInUnits();
  if (byte_ >= size)
    return false;
  UStringRef<UTF8> rest(view.begin() + byte_, view.end());
  // The step is the byte length of one character: over "a😀b" the offset goes 0, 1, 5, 6, and 6
  // ends the walk.
  std::uint64_t next = byte_ + ByteOfCharacter(rest, 1);
  std::uint64_t base = ViewByte(w_);
  std::uint64_t first = w_.FirstCharacter() + character_;
  r.Set(w_.Text(), first, first + 1, base + byte_, base + next);
  ++character_;
  byte_ = next;
  return true;
}

bool substring_iterator::First(InspectorResult<substring> r, const inspector_string& sought,
                               const inspector_string& s) {
  w_ = s.GetInspectorString();
  character_ = 0;
  byte_ = 0;
  return Next(r, sought, s);
}

bool substring_iterator::Next(InspectorResult<substring> r, const inspector_string& sought,
                              const inspector_string&) {
  UStringRef<UTF8> view = w_.Ref();
  // An offset equal to the size is let through: after a match at the very end the rest is empty
  // and Find reports nothing.
  if (byte_ > view.SizeInUnits())
    return false;
  UStringRef<UTF8> rest(view.begin() + byte_, view.end());
  // Find reports an empty text, or one longer than the rest, as absent.
  const std::uint8_t* at = Find(rest, sought.Ref());
  if (at == rest.end())
    return false;
  // Characters are counted only from the last search offset and added to the running total, so
  // earlier text isn't walked again.
  std::uint64_t first = character_ + CharLength(UStringRef<UTF8>(rest.begin(), at));
  std::uint64_t end = first + CharLength(sought.Ref());
  std::uint64_t atByte = std::uint64_t(at - view.begin());
  std::uint64_t base = ViewByte(w_);
  r.Set(w_.Text(), w_.FirstCharacter() + first, w_.FirstCharacter() + end, base + atByte,
        base + atByte + sought.ByteLength());
  // The search resumes after the whole match, in characters and bytes together. For "aa" in "aaaa"
  // the matches start at 0 and 2, not at 1.
  character_ = end;
  byte_ = atByte + sought.ByteLength();
  return true;
}

}  // namespace orv::values
