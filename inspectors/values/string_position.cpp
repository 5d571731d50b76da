/*
 * Makes positions that carry the text they index, and splits that text at them. position_of and
 * the iterator first copy the string's own characters, so their indexes start at 0 there; start_of
 * and end_of keep the given substring, whose indexes count in its source. preceding_text and
 * following_text turn the character index back into a byte offset in the whole text and copy one
 * side of it.
 */
#include "inspectors/values/string_position.h"

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/text_ops.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// A substring over a fresh copy of s's own characters, covering all of them.
substring OwnCopy(const inspector_string& s, std::uint64_t count) {
  // The caller passes the character count it already has; the byte range covers the whole copy.
  return substring(SharedUString<UTF8>(MakeUString(s.Ref())), 0, count, 0, s.ByteLength());
}

// A detached substring over a copy of [from, to).
substring DetachedCopy(const std::uint8_t* from, const std::uint8_t* to) {
  UStringRef<UTF8> part(from, to);
  return substring(SharedUString<UTF8>(MakeUString(part)), 0, CharLength(part), 0,
                   std::uint64_t(to - from));
}

}  // namespace

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const string_position& p) {
  // The whole source text goes in, not just the selected part, so equal indexes over different
  // texts feed different bytes.
  const SharedUString<UTF8>& whole = p.Text().Text();
  Fingerprint_Byte_Range(&fingerprinter, whole.begin(), whole.end());
  std::uint64_t index = p.Index();
  Fingerprint_Byte_Range(&fingerprinter, &index, &index + 1);
  return fingerprinter;
}

string_position position_of(unsigned long long n, const inspector_string& s) {
  std::uint64_t count = CharLength(s.Ref());
  // n equal to the count is the end and is allowed: "abc" accepts 3 and refuses 4.
  if (n > count)
    throw NoSuchObject();
  return string_position(n, OwnCopy(s, count));
}

string_position start_of(const substring& x) {
  return string_position(x.FirstCharacter(), x);
}

string_position end_of(const substring& x) {
  return string_position(x.EndCharacter(), x);
}

substring preceding_text(const string_position& p) {
  UStringRef<UTF8> whole = p.Text().Text().Ref();
  std::uint64_t at = CharBytePosition(whole, p.Index());
  // Keeps the cut inside the text, so that the pointer arithmetic below cannot run past its end.
  if (at > whole.SizeInUnits())
    at = whole.SizeInUnits();
  return DetachedCopy(whole.begin(), whole.begin() + at);
}

substring following_text(const string_position& p) {
  UStringRef<UTF8> whole = p.Text().Text().Ref();
  std::uint64_t at = CharBytePosition(whole, p.Index());
  if (at > whole.SizeInUnits())
    at = whole.SizeInUnits();
  return DetachedCopy(whole.begin() + at, whole.end());
}

bool string_position_iterator::First(InspectorResult<string_position> result,
                                     const inspector_string& s) {
  limit_ = CharLength(s.Ref());
  // Copied once here; Next reuses this copy and the limit, so it must follow First.
  whole_ = OwnCopy(s, limit_);
  next_ = 0;
  result.Set(next_, whole_);
  return true;
}

bool string_position_iterator::Next(InspectorResult<string_position> result,
                                    const inspector_string&) {
  // Tested before the increment, so the last position equals the length; "" yields only the 0 set
  // by First.
  if (next_ >= limit_)
    return false;
  ++next_;
  result.Set(next_, whole_);
  return true;
}

}  // namespace orv::values
