#pragma once
// Overflow predicates for integer arithmetic.
//
// Arithmetic that must not wrap silently (numeral parsing, the relevance
// language's integer sums and products, byte counters, size computations)
// asks first whether the exact mathematical result fits the result type:
//
//   if (!CanAdd(total, n)) throw Overflow();
//   total += n;
//
// Every predicate takes its operands by value, never computes the result in a
// wider type and never traps. The types are the eight fixed-width integers; an
// unsigned and a signed type of the same width form a pair.
//
//   CanAdd(a, b)              a + b, both of one type, result that type
//   CanAddSigned(s, u)        s + u, result the signed type
//   CanAddUnsigned(s, u)      s + u, result the unsigned type
//   CanOverflowWithAdd(a)     true when a + 1 does NOT fit (a is the maximum)
//   CanSubtract(a, b)         a - b, both of one type, result that type
//   CanSubtractSigned(x, y)   (s,u), (u,s) or (u,u): result the signed type
//   CanSubtractUnsigned(x, y) (s,u) or (u,s): result the unsigned type
//   CanMultiply(a, b)         a * b, both of one type, result that type

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace orv::base {

namespace overflow_internal {

template <class T>
concept FixedInt = std::same_as<T, std::int8_t> || std::same_as<T, std::int16_t> ||
    std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> ||
    std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
    std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>;

template <class T>
concept Signed = FixedInt<T> && std::is_signed_v<T>;

template <class T>
concept Unsigned = FixedInt<T> && std::is_unsigned_v<T>;

template <class S, class U>
concept SamePair = Signed<S> && Unsigned<U> && sizeof(S) == sizeof(U);

// Arithmetic modulo 2^n in U, immune to the promotion of 8- and 16-bit
// operands to int.
template <Unsigned U>
constexpr U Wrap(U a, U b, bool subtract) {
  return subtract ? static_cast<U>(a - b) : static_cast<U>(a + b);
}

}  // namespace overflow_internal

template <overflow_internal::FixedInt T>
constexpr bool CanAdd(T a, T b) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  if constexpr (std::is_unsigned_v<T>) {
    return b <= static_cast<T>(kMax - a);
  } else {
    return a < 0 ? b >= static_cast<T>(kMin - a) : b <= static_cast<T>(kMax - a);
  }
}

template <class S, class U>
requires overflow_internal::SamePair<S, U>
constexpr bool CanAddSigned(S a, U b) {
  using overflow_internal::Wrap;
  // max - a lies in [0, 2^n - 1] for every a, so it is exact modulo 2^n.
  return b <= Wrap(static_cast<U>(std::numeric_limits<S>::max()), static_cast<U>(a), true);
}

template <class S, class U>
requires overflow_internal::SamePair<S, U>
constexpr bool CanAddUnsigned(S a, U b) {
  using overflow_internal::Wrap;
  if (a >= 0)
    return b <= Wrap(std::numeric_limits<U>::max(), static_cast<U>(a), true);
  return b >= Wrap(U{0}, static_cast<U>(a), true);  // b must make up for -a
}

template <overflow_internal::FixedInt T>
constexpr bool CanOverflowWithAdd(T a) {
  return a == std::numeric_limits<T>::max();
}

template <overflow_internal::FixedInt T>
constexpr bool CanSubtract(T a, T b) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  if constexpr (std::is_unsigned_v<T>) {
    return a >= b;
  } else {
    return a < 0 ? b <= static_cast<T>(a - kMin) : b >= static_cast<T>(a - kMax);
  }
}

// Signed result: signed minus unsigned.
template <class S, class U>
requires overflow_internal::SamePair<S, U>
constexpr bool CanSubtractSigned(S a, U b) {
  using overflow_internal::Wrap;
  // a - min lies in [0, 2^n - 1]; the difference can only fall below min.
  return b <= Wrap(static_cast<U>(a), static_cast<U>(std::numeric_limits<S>::min()), true);
}

// Signed result: unsigned minus signed.
template <class U, class S>
requires overflow_internal::SamePair<S, U>
constexpr bool CanSubtractSigned(U a, S b) {
  using overflow_internal::Wrap;
  constexpr U kMax = static_cast<U>(std::numeric_limits<S>::max());
  if (b >= 0)
    return a <= Wrap(kMax, static_cast<U>(b), false);
  const U magnitude = Wrap(U{0}, static_cast<U>(b), true);
  return magnitude <= kMax && a <= Wrap(kMax, magnitude, true);
}

// Signed result: unsigned minus unsigned.
template <overflow_internal::Unsigned U>
constexpr bool CanSubtractSigned(U a, U b) {
  using S = std::make_signed_t<U>;
  constexpr U kMax = static_cast<U>(std::numeric_limits<S>::max());
  if (a >= b)
    return static_cast<U>(a - b) <= kMax;
  return static_cast<U>(b - a) <= static_cast<U>(kMax + 1u);
}

// Unsigned result: signed minus unsigned.
template <class S, class U>
requires overflow_internal::SamePair<S, U>
constexpr bool CanSubtractUnsigned(S a, U b) {
  return a >= 0 && static_cast<U>(a) >= b;
}

// Unsigned result: unsigned minus signed.
template <class U, class S>
requires overflow_internal::SamePair<S, U>
constexpr bool CanSubtractUnsigned(U a, S b) {
  using overflow_internal::Wrap;
  if (b >= 0)
    return a >= static_cast<U>(b);
  return a <= Wrap(std::numeric_limits<U>::max(), Wrap(U{0}, static_cast<U>(b), true), true);
}

template <overflow_internal::FixedInt T>
constexpr bool CanMultiply(T a, T b) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  if constexpr (std::is_unsigned_v<T>) {
    return a == 0 || b <= static_cast<T>(kMax / a);
  } else if constexpr (sizeof(T) <= 2) {
    const std::int32_t product = std::int32_t{a} * std::int32_t{b};
    return product >= kMin && product <= kMax;
  } else {
    if (a == 0 || b == 0)
      return true;
    if (a == -1)
      return b != kMin;
    // Truncating division rounds toward zero, which is the floor of a positive
    // bound and the ceiling of a negative one: exactly the bound b may reach.
    if (a > 0)
      return b > 0 ? b <= kMax / a : b >= kMin / a;
    return b > 0 ? b <= kMin / a : b >= kMax / a;
  }
}

}  // namespace orv::base
