#pragma once

// Byte ranges and cursors: the vocabulary in which every byte of the system
// travels.
//
//   ConstData          read-only view [begin, end) of bytes it does not own
//   Data               writable view [begin, end)
//   Buffer             write cursor: [position, end) is the free room
//   ConstBuffer        read cursor: [position, end) is the unread rest
//   BufferMaster       Buffer that remembers start; [start, position) is written
//   ConstBufferMaster  ConstBuffer that remembers start; [start, position) is consumed
//   BufferOfSize<N>    BufferMaster over its own inline N bytes
//   ExpandableBuffer<N> BufferMaster that moves to the heap when it must grow
//   SizedAutoArray<T>  owning heap array (the storage of ExpandableBufferBase)
//
// Contracts:
// - None of the views or cursors owns its bytes: the area must outlive them.
//   They are small values (two or three pointers) passed by value.
// - A range whose end is not above its begin is empty (length 0); the
//   default ConstData/Data has two null pointers.
// - Bytes are unsigned 8-bit values everywhere (comparison, search).
// - Range-to-range copies move min(source, target) bytes and never throw;
//   only Buffer::Put, which must not lose a byte, throws DataOverflow.
// - Nothing here allocates except ExpandableBufferBase when it grows and the
//   vector/string results of a few ConstData functions.
// - Not thread-safe; values are used by one thread at a time.
//
// Example:
//   unsigned char area[8];
//   Buffer out(Data(area, sizeof area));
//   ConstBuffer in(ConstData("hello world"));
//   out << in;                       // copies 8 bytes, 3 stay unread
//   ConstData rest = in.Rest();      // "rld"
//   BufferOfSize<16> b;
//   b.Put('x');                      // b.Used() == "x"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// Thrown when a byte must be stored and there is no room for it.
class DataOverflow : public DebuggableException {};

class Data;

namespace data_internal {
// Pointer types a range may be made from with a length: any byte-sized
// element type, or void.
template <typename T>
concept BytePointee = std::is_void_v<T> || sizeof(T) == 1;
}  // namespace data_internal

class ConstData {
 public:
  // PositionOf answers this (all bits set) when there is no occurrence.
  static constexpr std::uint64_t notFound = ~std::uint64_t{0};

  constexpr ConstData() = default;
  constexpr ConstData(const unsigned char* begin, const unsigned char* end)
      : begin_(begin), end_(end) {}
  ConstData(const char* begin, const char* end)
      : begin_(reinterpret_cast<const unsigned char*>(begin)),
        end_(reinterpret_cast<const unsigned char*>(end)) {}
  template <typename T, std::integral L>
  requires data_internal::BytePointee<T> ConstData(const T* p, L length)
      : begin_(static_cast<const unsigned char*>(static_cast<const void*>(p))),
        end_(begin_ + static_cast<std::uint64_t>(length)) {}
  // A string literal: its characters without the terminating NUL.
  template <std::size_t N>
  ConstData(const char (&literal)[N]) : ConstData(literal, literal + (N > 0 ? N - 1 : 0)) {}

  constexpr const unsigned char* Start() const { return begin_; }
  constexpr const unsigned char* End() const { return end_; }
  constexpr std::uint64_t Length() const {
    return end_ > begin_ ? static_cast<std::uint64_t>(end_ - begin_) : 0;
  }
  constexpr bool IsEmpty() const { return !(end_ > begin_); }
  // Byte i, for i below Length().
  constexpr unsigned char operator[](std::uint64_t i) const { return begin_[i]; }

  // Iteration for range-for; an empty range yields nothing even when its end
  // lies before its begin.
  constexpr const unsigned char* begin() const { return begin_; }
  constexpr const unsigned char* end() const { return begin_ + Length(); }

  // The first min(n, Length()) bytes.
  ConstData BoundedHead(std::uint64_t n) const;
  // Copies min(Length(), target length) bytes to the front of target, from
  // the first byte on; returns the part of this range that was not copied.
  ConstData operator>>(Data target) const;

  bool StartsWith(ConstData prefix) const;
  bool EndsWith(ConstData suffix) const;
  bool Contains(ConstData pattern) const;  // true for an empty pattern
  bool Contains(unsigned char b) const;
  // Offset of the first occurrence, or notFound (also for an empty pattern
  // and a pattern longer than the range).
  std::uint64_t PositionOf(ConstData pattern) const;
  std::uint64_t PositionOf(unsigned char b) const;
  // Offsets of all non-overlapping occurrences, left to right.
  std::vector<std::uint64_t> PositionsOf(ConstData pattern) const;
  // Pieces between occurrences of separator. An empty separator, or one
  // longer than the range, gives the whole range as the one piece (even when
  // empty). trimPieces trims ASCII white space off each piece; keepEmpty keeps
  // pieces that are empty (after trimming).
  std::vector<ConstData> Split(ConstData separator, bool trimPieces = false,
                               bool keepEmpty = false) const;

 private:
  const unsigned char* begin_ = nullptr;
  const unsigned char* end_ = nullptr;
};

// Inline: a name compared with a literal becomes a comparison of known length.
inline bool operator==(ConstData a, ConstData b) {
  const std::uint64_t n = a.Length();
  return n == b.Length() && (n == 0 || std::memcmp(a.Start(), b.Start(), n) == 0);
}
// Lexicographic by unsigned byte value; a proper prefix is less.
bool operator<(ConstData a, ConstData b);
// a[i] - b[i] at the first differing index (-255..255); when one is a prefix
// of the other -1 (a shorter) or 1 (a longer); 0 when equal.
std::int32_t Compare(ConstData a, ConstData b);
// As Compare, walking both ranges backwards from their last bytes.
std::int32_t CompareReversed(ConstData a, ConstData b);
// A copy of the bytes as a narrow string.
std::string MakeString(ConstData d);
// Without leading and trailing tab, line feed, carriage return and space.
ConstData TrimAsciiWhitespace(ConstData d);
ConstData TrimLeadingAsciiWhitespace(ConstData d);

class Data {
 public:
  constexpr Data() = default;
  constexpr Data(unsigned char* begin, unsigned char* end) : begin_(begin), end_(end) {}
  Data(char* begin, char* end)
      : begin_(reinterpret_cast<unsigned char*>(begin)),
        end_(reinterpret_cast<unsigned char*>(end)) {}
  template <typename T, std::integral L>
  requires data_internal::BytePointee<T> Data(T* p, L length)
      : begin_(static_cast<unsigned char*>(static_cast<void*>(p))),
        end_(begin_ + static_cast<std::uint64_t>(length)) {}

  constexpr unsigned char* Start() const { return begin_; }
  constexpr unsigned char* End() const { return end_; }
  constexpr std::uint64_t Length() const {
    return end_ > begin_ ? static_cast<std::uint64_t>(end_ - begin_) : 0;
  }
  constexpr bool IsEmpty() const { return !(end_ > begin_); }
  constexpr unsigned char& operator[](std::uint64_t i) const { return begin_[i]; }
  constexpr unsigned char* begin() const { return begin_; }
  constexpr unsigned char* end() const { return begin_ + Length(); }

  constexpr operator ConstData() const { return ConstData(begin_, end_); }

  // Copies min(Length(), source length) bytes of source to the front of this
  // range (overlap allowed, as a memory move); returns the rest of this range
  // after the copied bytes.
  Data operator<<(ConstData source) const;

 private:
  unsigned char* begin_ = nullptr;
  unsigned char* end_ = nullptr;
};

// Write cursor. [Position(), End()) is the free room.
class Buffer {
 public:
  constexpr Buffer() = default;
  constexpr explicit Buffer(Data room)
      : position_(room.Start()), end_(room.Start() + room.Length()) {}
  constexpr Buffer(unsigned char* position, unsigned char* end)
      : position_(position), end_(end > position ? end : position) {}

  constexpr unsigned char* Position() const { return position_; }
  constexpr unsigned char* End() const { return end_; }
  constexpr Data Room() const { return Data(position_, end_); }
  constexpr std::uint64_t RoomLength() const {
    return static_cast<std::uint64_t>(end_ - position_);
  }
  constexpr bool IsFull() const { return position_ == end_; }

  // Stores b; throws DataOverflow, changing nothing, when the buffer is full.
  void Put(unsigned char b) {
    if (position_ == end_)
      throw DataOverflow();
    *position_++ = b;
  }
  // Moves position over n bytes the caller has written into Room();
  // n must not exceed RoomLength().
  void Advance(std::uint64_t n) { position_ += n; }
  // p must lie in [Position(), End()] (or in the written area of a master).
  void SetPosition(unsigned char* p) { position_ = p; }

 protected:
  unsigned char* position_ = nullptr;
  unsigned char* end_ = nullptr;
};

// Read cursor. [Position(), End()) is the unread rest.
class ConstBuffer {
 public:
  constexpr ConstBuffer() = default;
  constexpr explicit ConstBuffer(ConstData d)
      : position_(d.Start()), end_(d.Start() + d.Length()) {}
  constexpr ConstBuffer(const unsigned char* position, const unsigned char* end)
      : position_(position), end_(end > position ? end : position) {}

  constexpr const unsigned char* Position() const { return position_; }
  constexpr const unsigned char* End() const { return end_; }
  constexpr ConstData Rest() const { return ConstData(position_, end_); }
  constexpr std::uint64_t RestLength() const {
    return static_cast<std::uint64_t>(end_ - position_);
  }
  constexpr bool IsEmpty() const { return position_ == end_; }

  // The caller makes sure a byte is left.
  unsigned char Get() { return *position_++; }
  unsigned char Peek() const { return *position_; }
  // n must not exceed RestLength().
  void Advance(std::uint64_t n) { position_ += n; }
  void SetPosition(const unsigned char* p) { position_ = p; }

 protected:
  const unsigned char* position_ = nullptr;
  const unsigned char* end_ = nullptr;
};

// Both copy min(unread bytes of in, free room of out) bytes and advance both
// cursors by that count; nothing is thrown when not everything fits.
Buffer& operator<<(Buffer& out, ConstBuffer& in);
ConstBuffer& operator>>(ConstBuffer& in, Buffer& out);
// Appends as much of d as fits; the rest is dropped silently. Inline: values are appended
// piece by piece on every message read.
inline Buffer& operator<<(Buffer& out, ConstData d) {
  const std::uint64_t room = out.RoomLength();
  const std::uint64_t n = d.Length() < room ? d.Length() : room;
  if (n != 0)
    std::memmove(out.Position(), d.Start(), n);
  out.Advance(n);
  return out;
}

// A Buffer that remembers where its area starts.
class BufferMaster : public Buffer {
 public:
  constexpr BufferMaster() = default;
  constexpr explicit BufferMaster(Data area) : Buffer(area), start_(area.Start()) {}

  constexpr unsigned char* Begin() const { return start_; }
  // Written so far: [start, position).
  constexpr ConstData Used() const { return ConstData(start_, position_); }
  constexpr std::uint64_t UsedLength() const {
    return static_cast<std::uint64_t>(position_ - start_);
  }
  // The whole area [start, end).
  constexpr Data Area() const { return Data(start_, end_); }
  // Empties the buffer.
  void Clear() { position_ = start_; }
  // Discards the first n written bytes (n <= UsedLength()); the rest moves
  // to the start.
  void ShiftOut(std::uint64_t n);

 protected:
  unsigned char* start_ = nullptr;
};

// A ConstBuffer that remembers where its range starts.
class ConstBufferMaster : public ConstBuffer {
 public:
  constexpr ConstBufferMaster() = default;
  constexpr explicit ConstBufferMaster(ConstData d) : ConstBuffer(d), start_(d.Start()) {}

  constexpr const unsigned char* Begin() const { return start_; }
  // Consumed so far: [start, position).
  constexpr ConstData Consumed() const { return ConstData(start_, position_); }
  constexpr ConstData Whole() const { return ConstData(start_, end_); }
  void Rewind() { position_ = start_; }

 protected:
  const unsigned char* start_ = nullptr;
};

// A BufferMaster over its own N inline bytes; lives on the stack.
// Copies copy the written bytes, never the pointers into the other's area.
template <std::size_t N>
class BufferOfSize : public BufferMaster {
 public:
  BufferOfSize() : BufferMaster(Data(bytes_, N)) {}
  BufferOfSize(const BufferOfSize& other) : BufferMaster(Data(bytes_, N)) { *this << other.Used(); }
  BufferOfSize& operator=(const BufferOfSize& other) {
    if (this != &other) {
      Clear();
      *this << other.Used();
    }
    return *this;
  }

 private:
  unsigned char bytes_[N];
};

// Owning heap array; moves hand the array over, copies are not allowed.
template <typename T>
class SizedAutoArray {
 public:
  SizedAutoArray() = default;
  SizedAutoArray(T* begin, T* end) : begin_(begin), end_(end) {}
  SizedAutoArray(SizedAutoArray&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)), end_(std::exchange(other.end_, nullptr)) {}
  SizedAutoArray& operator=(SizedAutoArray&& other) noexcept {
    if (this != &other) {
      T* old = begin_;
      begin_ = std::exchange(other.begin_, nullptr);
      end_ = std::exchange(other.end_, nullptr);
      delete[] old;
    }
    return *this;
  }
  SizedAutoArray(const SizedAutoArray&) = delete;
  SizedAutoArray& operator=(const SizedAutoArray&) = delete;
  ~SizedAutoArray() { delete[] begin_; }

  T* Start() const { return begin_; }
  T* End() const { return end_; }
  std::size_t Count() const { return static_cast<std::size_t>(end_ - begin_); }
  bool IsEmpty() const { return begin_ == end_; }

 private:
  T* begin_ = nullptr;
  T* end_ = nullptr;
};

// A new array of count elements; throws std::bad_alloc when memory is gone.
template <typename T>
SizedAutoArray<T> CreateArray(std::size_t count) {
  T* p = new T[count];
  return SizedAutoArray<T>(p, p + count);
}

// A BufferMaster that starts on a caller's area and moves to a heap array
// when asked to grow. The caller's area is never freed; it must outlive the
// buffer. Not copyable (the cursor may point into the buffer's own heap).
class ExpandableBufferBase : public BufferMaster {
 public:
  explicit ExpandableBufferBase(Data initial);
  // Starts on a heap array of exactly minimum bytes when the initial area is
  // smaller than that.
  ExpandableBufferBase(Data initial, std::uint64_t minimum);
  ExpandableBufferBase(const ExpandableBufferBase&) = delete;
  ExpandableBufferBase& operator=(const ExpandableBufferBase&) = delete;

  // Makes the area at least size bytes long: a new heap area of
  // max(size, 2 x current) bytes keeps the written bytes. Leaves the buffer
  // unchanged when the allocation fails (std::bad_alloc).
  void ExpandTo(std::uint64_t size);
  // Appends d, growing as needed; d must not view this buffer's own bytes
  // (growing frees them).
  void Append(ConstData d) {
    const std::uint64_t n = d.Length();
    if (n > RoomLength()) {
      AppendGrowing(d);
      return;
    }
    if (n != 0)
      std::memcpy(position_, d.Start(), n);
    position_ += n;
  }
  Data Storage() const { return storage_; }

 private:
  void AppendGrowing(ConstData d);

  SizedAutoArray<unsigned char> heap_;
  Data storage_;
};

template <std::size_t N>
class ExpandableBuffer : public ExpandableBufferBase {
 public:
  ExpandableBuffer() : ExpandableBufferBase(Data(initial_, N)) {}
  explicit ExpandableBuffer(std::uint64_t minimum)
      : ExpandableBufferBase(Data(initial_, N), minimum) {}

 private:
  unsigned char initial_[N];
};

}  // namespace orv::base
