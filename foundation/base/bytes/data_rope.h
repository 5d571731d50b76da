#pragma once

// Data ropes: a byte string made of N pieces that are not copied together
// until the final text is written once into its destination.
//
//   ConstDataRope<N>        N ConstData pieces, in order (a value)
//   ConstDataRopeReference  a view of a run of pieces; every rope converts to
//                           it and the operations below take it
//
// Contracts: a rope holds views, not bytes: the pieces' bytes must outlive
// the rope, and a reference must not outlive the rope it was taken from.
// Nothing here allocates except MakeString.
//
// Example:
//   ConstDataRope<3> rope = ConstDataRope<1>("ab") + ConstData() + ConstData("c");
//   TotalLength(rope);            // 3
//   MakeString(rope);             // "abc"
//   BufferOfSize<2> b;
//   b << rope;                    // b.Used() == "ab"; "c" does not fit and is dropped

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"

namespace orv::base {

class ConstDataRopeReference {
 public:
  constexpr ConstDataRopeReference() = default;
  constexpr ConstDataRopeReference(const ConstData* first, const ConstData* last)
      : first_(first), last_(last) {}

  constexpr const ConstData* begin() const { return first_; }
  constexpr const ConstData* end() const { return last_; }
  constexpr std::size_t Count() const { return static_cast<std::size_t>(last_ - first_); }

 private:
  const ConstData* first_ = nullptr;
  const ConstData* last_ = nullptr;
};

template <std::size_t N>
class ConstDataRope {
  static_assert(N > 0, "a rope holds at least one piece");

 public:
  explicit ConstDataRope(ConstData piece) requires(N == 1) : pieces_{piece} {}
  // The pieces of shorter, then last.
  ConstDataRope(const ConstDataRope<N - 1>& shorter, ConstData last) requires(N > 1) {
    for (std::size_t i = 0; i + 1 < N; ++i)
      pieces_[i] = shorter.Piece(i);
    pieces_[N - 1] = last;
  }

  ConstData Piece(std::size_t i) const { return pieces_[i]; }
  ConstDataRopeReference Reference() const {
    return ConstDataRopeReference(pieces_.data(), pieces_.data() + N);
  }
  operator ConstDataRopeReference() const { return Reference(); }

 private:
  std::array<ConstData, N> pieces_{};
};

template <std::size_t N>
ConstDataRope<N + 1> operator+(const ConstDataRope<N>& rope, ConstData last) {
  return ConstDataRope<N + 1>(rope, last);
}

// Sum of the piece lengths.
std::uint64_t TotalLength(ConstDataRopeReference rope);
// Writes the pieces one after the other into target; returns the part not
// written. Bytes that do not fit are dropped without an error.
Data operator<<(Data target, ConstDataRopeReference rope);
// Appends the pieces to the buffer the same way, advancing its position.
Buffer& operator<<(Buffer& out, ConstDataRopeReference rope);
// One string of TotalLength bytes holding the pieces in order.
std::string MakeString(ConstDataRopeReference rope);

template <std::size_t N>
std::uint64_t TotalLength(const ConstDataRope<N>& rope) {
  return TotalLength(rope.Reference());
}
template <std::size_t N>
Data operator<<(Data target, const ConstDataRope<N>& rope) {
  return target << rope.Reference();
}
template <std::size_t N>
Buffer& operator<<(Buffer& out, const ConstDataRope<N>& rope) {
  return out << rope.Reference();
}
template <std::size_t N>
std::string MakeString(const ConstDataRope<N>& rope) {
  return MakeString(rope.Reference());
}

}  // namespace orv::base
