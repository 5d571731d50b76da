#pragma once

namespace orv::base {

// Range<T>: a half-open range [first, second) of positions, such as stream
// offsets of a line break (Range<unsigned long long>) or the span of a token
// in a text (Range<unsigned>).
//
// A plain value with public fields, compared field by field. Begin() and
// End() name the two fields for code that reads them as a byte range;
// Length() is second - first when second is above first and 0 otherwise.
//
// Example:
//   Range<unsigned long long> crlf{7, 9};   // a carriage return at 7, a line feed at 8
//   crlf.Length();                          // 2

template <typename T>
struct Range {
  T first{};
  T second{};

  constexpr T Begin() const { return first; }
  constexpr T End() const { return second; }
  constexpr T Length() const { return second > first ? T(second - first) : T(0); }
  constexpr bool IsEmpty() const { return !(second > first); }

  friend constexpr bool operator==(const Range&, const Range&) = default;
};

}  // namespace orv::base
