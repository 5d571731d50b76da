/*
 * Implements the searching, comparing, trimming and copying behind the byte ranges, and the growth
 * of the expandable buffer. Searches build on one another: Split cuts at the offsets from
 * PositionsOf, which calls PositionOf repeatedly on the remaining range. Results that are ranges
 * point into the caller's bytes, while MakeString copies. Copies between ranges and cursors are
 * cut to the shorter side, so a buffer that must keep everything has to grow before it copies.
 */
#include "foundation/base/bytes/data.h"

#include <algorithm>
#include <cstring>

namespace orv::base {

namespace {

// Only these four bytes count as white space; vertical tab, form feed and zero bytes are kept by
// the trimming functions.
bool IsAsciiWhiteSpace(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\r' || b == ' ';
}

// memcmp/memchr/memmove are undefined on null pointers even for 0 bytes, and
// the default range is null: every caller below checks for empty first.

}  // namespace

ConstData ConstData::BoundedHead(std::uint64_t n) const {
  return ConstData(begin_, begin_ + std::min(n, Length()));
}

// Copies in ascending order one byte at a time, which matters when the ranges overlap: with a
// target one byte after begin_, each step reads the byte just written, so the first byte is
// repeated through the target. Data::operator<< behaves as a memory move instead.
ConstData ConstData::operator>>(Data target) const {
  std::uint64_t n = std::min(Length(), target.Length());
  unsigned char* out = target.Start();
  for (std::uint64_t i = 0; i < n; ++i)
    out[i] = begin_[i];
  return ConstData(begin_ + n, begin_ + Length());
}

bool ConstData::StartsWith(ConstData prefix) const {
  std::uint64_t n = prefix.Length();
  if (n > Length())
    return false;
  return n == 0 || std::memcmp(begin_, prefix.Start(), n) == 0;
}

bool ConstData::EndsWith(ConstData suffix) const {
  std::uint64_t n = suffix.Length();
  // Must come before the subtraction below, which would otherwise point in front of the range.
  if (n > Length())
    return false;
  return n == 0 || std::memcmp(begin_ + Length() - n, suffix.Start(), n) == 0;
}

bool ConstData::Contains(ConstData pattern) const {
  // PositionOf answers notFound for an empty pattern, so that case has to be decided here.
  return pattern.IsEmpty() || PositionOf(pattern) != notFound;
}

bool ConstData::Contains(unsigned char b) const {
  return PositionOf(b) != notFound;
}

// Lets memchr jump to each candidate for the first pattern byte and compares the whole pattern
// only there. For "rld" in "hello world", last is offset 8, so the first memchr covers 9 bytes and
// hits at 8.
std::uint64_t ConstData::PositionOf(ConstData pattern) const {
  std::uint64_t n = pattern.Length();
  std::uint64_t length = Length();
  // Keeps length - n from wrapping below and makes sure first[0] exists.
  if (n == 0 || n > length)
    return notFound;
  const unsigned char* first = pattern.Start();
  const unsigned char* last = begin_ + (length - n);  // last possible start
  for (const unsigned char* p = begin_; p <= last;) {
    const void* hit = std::memchr(p, first[0], static_cast<std::size_t>(last - p + 1));
    if (hit == nullptr)
      return notFound;
    p = static_cast<const unsigned char*>(hit);
    if (std::memcmp(p, first, n) == 0)
      return static_cast<std::uint64_t>(p - begin_);
    ++p;
  }
  return notFound;
}

std::uint64_t ConstData::PositionOf(unsigned char b) const {
  if (IsEmpty())
    return notFound;
  const void* hit = std::memchr(begin_, b, Length());
  return hit == nullptr
             ? notFound
             : static_cast<std::uint64_t>(static_cast<const unsigned char*>(hit) - begin_);
}

std::vector<std::uint64_t> ConstData::PositionsOf(ConstData pattern) const {
  std::vector<std::uint64_t> result;
  std::uint64_t n = pattern.Length();
  if (n == 0)
    return result;
  std::uint64_t offset = 0;
  std::uint64_t length = Length();
  // A match ends within the range, so offset never passes length and the subtraction can't wrap.
  // Skipping the whole match makes results non-overlapping: "aa" in "aaaa" gives 0 and 2.
  while (length - offset >= n) {
    std::uint64_t k = ConstData(begin_ + offset, begin_ + length).PositionOf(pattern);
    if (k == notFound)
      break;
    result.push_back(offset + k);
    offset += k + n;
  }
  return result;
}

std::vector<ConstData> ConstData::Split(ConstData separator, bool trimPieces,
                                        bool keepEmpty) const {
  std::vector<ConstData> pieces;
  const unsigned char* end = begin_ + Length();
  // This single piece is returned even when it is empty and keepEmpty is false.
  if (separator.IsEmpty() || separator.Length() > Length()) {
    pieces.push_back(trimPieces ? TrimAsciiWhitespace(*this) : ConstData(begin_, end));
    return pieces;
  }
  auto add = [&](const unsigned char* from, const unsigned char* to) {
    ConstData piece(from, to);
    if (trimPieces)
      piece = TrimAsciiWhitespace(piece);
    // Tested after trimming, so a piece of only white space counts as empty. "a,,b" cut at ","
    // gives "a" and "b", or three pieces with keepEmpty; "," alone gives no pieces without it.
    if (!piece.IsEmpty() || keepEmpty)
      pieces.push_back(piece);
  };
  const unsigned char* pieceStart = begin_;
  for (std::uint64_t position : PositionsOf(separator)) {
    add(pieceStart, begin_ + position);
    pieceStart = begin_ + position + separator.Length();
  }
  add(pieceStart, end);
  return pieces;
}

bool operator<(ConstData a, ConstData b) {
  return Compare(a, b) < 0;
}

// The first differing byte decides before length does: "b" against "abc" gives 1, while "ab"
// against "abc" gives -1 because the common part is equal.
std::int32_t Compare(ConstData a, ConstData b) {
  std::uint64_t la = a.Length(), lb = b.Length();
  std::uint64_t n = std::min(la, lb);
  for (std::uint64_t i = 0; i < n; ++i) {
    if (a[i] != b[i])
      return static_cast<std::int32_t>(a[i]) - static_cast<std::int32_t>(b[i]);
  }
  return la < lb ? -1 : la > lb ? 1 : 0;
}

std::int32_t CompareReversed(ConstData a, ConstData b) {
  std::uint64_t la = a.Length(), lb = b.Length();
  std::uint64_t n = std::min(la, lb);
  // Counts from 1 so that la - i starts at the last byte. "abc" against "xbc" passes two equal
  // bytes and returns 97 - 120 = -23.
  for (std::uint64_t i = 1; i <= n; ++i) {
    unsigned char x = a[la - i], y = b[lb - i];
    if (x != y)
      return static_cast<std::int32_t>(x) - static_cast<std::int32_t>(y);
  }
  return la < lb ? -1 : la > lb ? 1 : 0;
}

std::string MakeString(ConstData d) {
  if (d.IsEmpty())
    return std::string();
  // The explicit length keeps zero bytes inside the data.
  return std::string(reinterpret_cast<const char*>(d.Start()), d.Length());
}

ConstData TrimLeadingAsciiWhitespace(ConstData d) {
  const unsigned char* p = d.begin();
  const unsigned char* e = d.end();
  while (p < e && IsAsciiWhiteSpace(*p))
    ++p;
  return ConstData(p, e);
}

ConstData TrimAsciiWhitespace(ConstData d) {
  ConstData lead = TrimLeadingAsciiWhitespace(d);
  const unsigned char* p = lead.begin();
  const unsigned char* e = lead.end();
  while (e > p && IsAsciiWhiteSpace(e[-1]))
    --e;
  return ConstData(p, e);
}

Data Data::operator<<(ConstData source) const {
  std::uint64_t n = std::min(Length(), source.Length());
  if (n != 0)
    std::memmove(begin_, source.Start(), n);
  return Data(begin_ + n, begin_ + Length());
}

// The count is fixed before either cursor moves, since both advances change the lengths it is
// computed from.
Buffer& operator<<(Buffer& out, ConstBuffer& in) {
  std::uint64_t n = std::min(in.RestLength(), out.RoomLength());
  if (n != 0)
    std::memmove(out.Position(), in.Position(), n);
  out.Advance(n);
  in.Advance(n);
  return out;
}

ConstBuffer& operator>>(ConstBuffer& in, Buffer& out) {
  out << in;
  return in;
}

void BufferMaster::ShiftOut(std::uint64_t n) {
  if (n == 0)
    return;
  // Wraps to a huge count if n exceeds UsedLength(), so callers must keep to that limit.
  std::uint64_t remaining = UsedLength() - n;
  unsigned char* from = start_ + n;
  // Short tails are the usual case (a partial line, a partial group) and a
  // plain loop beats the call overhead there.
  if (remaining <= 32) {
    // Ascending order is required: the destination lies below the source, so each byte is read
    // before it is overwritten. With 10 bytes used and n = 4, bytes 4 to 9 move to 0 to 5.
    for (std::uint64_t i = 0; i < remaining; ++i)
      start_[i] = from[i];
  } else {
    std::memmove(start_, from, remaining);
  }
  position_ = start_ + remaining;
}

ExpandableBufferBase::ExpandableBufferBase(Data initial)
    : BufferMaster(initial), storage_(initial) {}

ExpandableBufferBase::ExpandableBufferBase(Data initial, std::uint64_t minimum)
    : BufferMaster(initial), storage_(initial) {
  if (minimum > initial.Length()) {
    heap_ = CreateArray<unsigned char>(minimum);
    storage_ = Data(heap_.Start(), heap_.End());
    // The base class set these to the initial area; all three cursor pointers must move together,
    // or writes would still go there.
    start_ = position_ = heap_.Start();
    end_ = heap_.End();
  }
}

void ExpandableBufferBase::ExpandTo(std::uint64_t size) {
  std::uint64_t current = storage_.Length();
  if (size <= current)
    return;
  // Allocates before any member changes, so a throw leaves the buffer as it was. Doubling keeps
  // repeated small appends from copying each time: from 16 bytes, a request for 17 gives 32 and
  // one for 100 gives 100.
  SizedAutoArray<unsigned char> bigger = CreateArray<unsigned char>(std::max(size, 2 * current));
  std::uint64_t used = UsedLength();
  if (used != 0)
    std::memcpy(bigger.Start(), start_, used);
  start_ = bigger.Start();
  position_ = start_ + used;
  end_ = bigger.End();
  storage_ = Data(bigger.Start(), bigger.End());
  // Has to follow the memcpy, because the written bytes may still be in the array this releases.
  heap_ = std::move(bigger);  // frees the previous heap array, never the caller's area
}

// Append comes here when d doesn't fit. Growing first matters because the << below drops whatever
// exceeds the room.
void ExpandableBufferBase::AppendGrowing(ConstData d) {
  ExpandTo(UsedLength() + d.Length());
  *this << d;
}

}  // namespace orv::base
