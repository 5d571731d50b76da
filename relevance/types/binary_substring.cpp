/*
 * Cuts runs of bytes and positions out of binary strings, sharing the source's buffer where
 * possible. The cutting functions check their bounds first, then take a parent from CutParentOf
 * and describe the cut by half-open indices into it. Cuts before and after an existing one reuse
 * the parent it carries. An iterator must be started with First, which sets its state; Next then
 * yields one result per call and reports the end by throwing NoSuchObject.
 */
#include "relevance/types/binary_substring.h"

#include <cstring>

#include "foundation/base/errors/overflow.h"
#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/inspector_string.h"

namespace orv::types {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

// Feeds the count's own eight bytes, a fixed width, so neighbouring counts cannot run together.
void FingerprintCount(Fingerprinter& fingerprinter, std::uint64_t count) {
  Fingerprint_Byte_Range(&fingerprinter, &count, &count + 1);
}

// The whole-string substring of a copy of bytes.
binary_substring WholeCopy(const std::uint8_t* begin, const std::uint8_t* end) {
  SharedUString<Binary8Bit> copy(UStringRef<Binary8Bit>(begin, end));
  return binary_substring(copy, 0, std::uint64_t(end - begin));
}

}  // namespace

// ---- binary_substring ------------------------------------------------------------------

inspector_string binary_substring::GetInspectorString() const {
  // Converts through a plain binary_string, so the call reaches the base version and not this
  // override again.
  return binary_string(Bytes()).GetInspectorString();
}

// Equal bytes at different places differ: in "abab" the two cuts "ab" have first indices 0 and 2.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, const binary_substring& u) {
  Fingerprint_Byte_Range(&fingerprinter, u.Field().begin(), u.Field().end());
  FingerprintCount(fingerprinter, u.FirstByte());
  FingerprintCount(fingerprinter, u.EndByte() - u.FirstByte());
  return fingerprinter;
}

SharedUString<Binary8Bit> CutParentOf(const binary_string& s) {
  // Callers count from the start of s's view, so a partial view needs a parent beginning there.
  // With "llo" cut from "hello", index 0 in the shared buffer would be "h".
  if (s.ViewsAll())
    return s.Field();
  return SharedUString<Binary8Bit>(s.Bytes());
}

binary_substring first_bytes(unsigned long long n, const binary_string& s) {
  if (n > s.ByteLength())
    throw NoSuchObject();
  return binary_substring(CutParentOf(s), 0, n);
}

binary_substring last_bytes(unsigned long long n, const binary_string& s) {
  std::uint64_t length = s.ByteLength();
  if (n > length)
    throw NoSuchObject();
  // The check above keeps length - n from wrapping: 3 of 5 bytes gives [2, 5).
  return binary_substring(CutParentOf(s), length - n, length);
}

binary_substring Binary_substring(const InspectorTuple2<integer, integer>& startAndLength,
                                  const binary_string& s) {
  std::int64_t a = static_cast<const integer*>(TupleItem(0, startAndLength.Nodes()))->Value();
  std::int64_t b = static_cast<const integer*>(TupleItem(1, startAndLength.Nodes()))->Value();
  // CanAdd must precede a + b, since signed overflow is undefined. On "hello", (1, 3) gives [1,
  // 4), (5, 0) is empty and (3, 3) is refused.
  if (a < 0 || b < 0 || !CanAdd(a, b) || std::uint64_t(a + b) > s.ByteLength())
    throw NoSuchObject();
  return binary_substring(CutParentOf(s), std::uint64_t(a), std::uint64_t(a + b));
}

binary_substring byte(unsigned long long n, const binary_string& s) {
  // n is an index here, not a count, so n equal to the length is refused too.
  if (n >= s.ByteLength())
    throw NoSuchObject();
  return binary_substring(CutParentOf(s), n, n + 1);
}

// A cut starting at 0 gives an empty substring, not an error.
binary_substring preceding_bytes(const binary_substring& u) {
  return binary_substring(u.Field(), 0, u.FirstByte());
}

binary_substring following_bytes(const binary_substring& u) {
  return binary_substring(u.Field(), u.EndByte(), u.ParentLength());
}

inspector_string AsString(const binary_substring& u) {
  return u.GetInspectorString();
}

binary_substring AsSubString(const binary_substring& u) {
  return u;
}

binary_substring byte_iterator::First(const binary_string& s) {
  bytes_ = s.GetBinaryString();
  next_ = 0;
  return Next(s);
}

binary_substring byte_iterator::Next(const binary_string&) {
  if (next_ >= bytes_.ByteLength())
    throw NoSuchObject();
  ++next_;
  // Indices refer to the whole of Field(), so bytes_ must view all of it.
  return binary_substring(bytes_.Field(), next_ - 1, next_);
}

binary_substring binary_substring_iterator::First(const binary_string& sought,
                                                  const binary_string& searched) {
  bytes_ = searched.GetBinaryString();
  position_ = 0;
  return Next(sought, searched);
}

binary_substring binary_substring_iterator::Next(const binary_string& sought,
                                                 const binary_string&) {
  std::uint64_t length = bytes_.ByteLength();
  std::uint64_t n = sought.ByteLength();
  // An empty sought string, or an empty remainder, never matches.
  if (n == 0 || position_ >= length || n > length - position_)
    throw NoSuchObject();
  // memmem works with lengths, so NUL bytes match like others.
  const void* found = memmem(bytes_.Begin() + position_, length - position_, sought.Begin(), n);
  if (found == nullptr)
    throw NoSuchObject();
  // Measured from the beginning of the bytes, not from position_, because the cut needs a parent
  // index.
  std::uint64_t m = std::uint64_t(static_cast<const std::uint8_t*>(found) - bytes_.Begin());
  // Searching "aa" in "aaa" matches at 0 and resumes at 2, where one byte is too few.
  position_ = m + n;
  return binary_substring(bytes_.Field(), m, m + n);
}

// ---- binary_position -------------------------------------------------------------------

Fingerprinter& operator<<(Fingerprinter& fingerprinter, const binary_position& p) {
  // Only parent and offset count: in "hello", the end of "he" and the start of "llo" have equal
  // fingerprints.
  const binary_substring& s = p.String();
  Fingerprint_Byte_Range(&fingerprinter, s.Field().begin(), s.Field().end());
  FingerprintCount(fingerprinter, p.Offset());
  return fingerprinter;
}

binary_position position(unsigned long long n, const binary_string& s) {
  std::uint64_t length = s.ByteLength();
  // n equal to the length is allowed: it is the place after the last byte.
  if (n > length)
    throw NoSuchObject();
  return binary_position(n, binary_substring(CutParentOf(s), 0, length));
}

binary_position start(const binary_substring& u) {
  return binary_position(u.FirstByte(), u);
}

binary_position end(const binary_substring& u) {
  return binary_position(u.EndByte(), u);
}

binary_substring preceding_text(const binary_position& p) {
  const SharedUString<Binary8Bit>& whole = p.String().Field();
  return WholeCopy(whole.begin(), whole.begin() + p.Offset());
}

binary_substring following_text(const binary_position& p) {
  const SharedUString<Binary8Bit>& whole = p.String().Field();
  return WholeCopy(whole.begin() + p.Offset(), whole.end());
}

binary_position binary_position_iterator::First(const binary_string& s) {
  // The last position is inclusive, so an empty string still has position 0 and "ab" has 0, 1 and
  // 2.
  last_ = s.ByteLength();
  // Built once, so all positions share one parent.
  whole_ = binary_substring(CutParentOf(s), 0, last_);
  current_ = 0;
  return binary_position(current_, whole_);
}

binary_position binary_position_iterator::Next(const binary_string&) {
  if (current_ >= last_)
    throw NoSuchObject();
  ++current_;
  return binary_position(current_, whole_);
}

}  // namespace orv::types
