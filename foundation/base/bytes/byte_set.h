#pragma once

// ByteSet: a set of byte values 0..255, the system's character classes (the
// ASCII classes, lexer separators, the bytes percent-encoding escapes, the
// characters a setting name may hold).
//
// A ByteSet is a plain value of eight 32-bit words, word 0 first: byte b is a
// member when bit (b % 32) of word (b / 32) is set. It can be written as a
// constant, copied freely and shared read-only between threads.
//
// Also here: two scanners over byte ranges that skip round-parenthesised
// groups, for splitting compound names such as "(a, b), c".
//
// Example:
//   constexpr ByteSet digits(0, 0x03FF0000, 0, 0, 0, 0, 0, 0);  // '0'..'9'
//   digits.Contains('7');                    // true
//   ByteSet notDigits = ~digits;             // 246 members
//   digits <= ByteSet::All();                // true
//   const unsigned char* comma = FindOutsideParentheses("a,(b,c),d", ',');  // at index 1

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"

namespace orv::base {

// Round parentheses of a searched range do not balance.
class MismatchedParentheses : public DebuggableException {};

class ByteSet {
 public:
  // The empty set.
  constexpr ByteSet() = default;
  constexpr ByteSet(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                    std::uint32_t w4, std::uint32_t w5, std::uint32_t w6, std::uint32_t w7)
      : words_{w0, w1, w2, w3, w4, w5, w6, w7} {}

  constexpr void Add(unsigned char b) { words_[b >> 5] |= Bit(b); }
  constexpr void Remove(unsigned char b) { words_[b >> 5] &= ~Bit(b); }
  constexpr bool Contains(unsigned char b) const { return (words_[b >> 5] & Bit(b)) != 0; }
  constexpr std::uint32_t Word(int i) const { return words_[i]; }

  constexpr void AddAll() {
    for (std::uint32_t& w : words_)
      w = ~std::uint32_t{0};
  }
  constexpr void RemoveAll() {
    for (std::uint32_t& w : words_)
      w = 0;
  }
  constexpr void ChangeAll() {
    for (std::uint32_t& w : words_)
      w = ~w;
  }

  constexpr ByteSet& operator&=(const ByteSet& o) {
    for (int i = 0; i < 8; ++i)
      words_[i] &= o.words_[i];
    return *this;
  }
  constexpr ByteSet& operator|=(const ByteSet& o) {
    for (int i = 0; i < 8; ++i)
      words_[i] |= o.words_[i];
    return *this;
  }
  constexpr ByteSet& operator^=(const ByteSet& o) {
    for (int i = 0; i < 8; ++i)
      words_[i] ^= o.words_[i];
    return *this;
  }
  // Removes the members of o.
  constexpr ByteSet& operator-=(const ByteSet& o) {
    for (int i = 0; i < 8; ++i)
      words_[i] &= ~o.words_[i];
    return *this;
  }
  // This set becomes o minus this set.
  constexpr ByteSet& Complement(const ByteSet& o) {
    for (int i = 0; i < 8; ++i)
      words_[i] = o.words_[i] & ~words_[i];
    return *this;
  }

  constexpr ByteSet operator&(const ByteSet& o) const { return ByteSet(*this) &= o; }
  constexpr ByteSet operator|(const ByteSet& o) const { return ByteSet(*this) |= o; }
  constexpr ByteSet operator^(const ByteSet& o) const { return ByteSet(*this) ^= o; }
  constexpr ByteSet operator-(const ByteSet& o) const { return ByteSet(*this) -= o; }
  constexpr ByteSet operator~() const {
    ByteSet r(*this);
    r.ChangeAll();
    return r;
  }

  constexpr bool operator==(const ByteSet& o) const {
    for (int i = 0; i < 8; ++i) {
      if (words_[i] != o.words_[i])
        return false;
    }
    return true;
  }
  // Subset (equality included).
  constexpr bool operator<=(const ByteSet& o) const {
    for (int i = 0; i < 8; ++i) {
      if ((words_[i] & ~o.words_[i]) != 0)
        return false;
    }
    return true;
  }

  // Every byte of d is a member (true for an empty range).
  bool ContainsAll(ConstData d) const {
    for (unsigned char b : d) {
      if (!Contains(b))
        return false;
    }
    return true;
  }
  // Some byte of d is a member (false for an empty range).
  bool ContainsAny(ConstData d) const {
    for (unsigned char b : d) {
      if (Contains(b))
        return true;
    }
    return false;
  }

  // Shared constants, constant-initialised and never changed.
  static const ByteSet& All() {
    static constexpr ByteSet all(~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u);
    return all;
  }
  static const ByteSet& None() {
    static constexpr ByteSet none;
    return none;
  }

 private:
  static constexpr std::uint32_t Bit(unsigned char b) { return std::uint32_t{1} << (b & 31); }

  std::uint32_t words_[8] = {};
};

// The first c at parenthesis depth zero, or range end when there is none.
// The test for c comes before the parenthesis handling, so c may be "(" or
// ")". Throws MismatchedParentheses for a ")" at depth zero, or a depth other
// than zero at the end. Only round parentheses nest.
const unsigned char* FindOutsideParentheses(ConstData range, unsigned char c);
// The mirror image, from the end: the position just after the last c at
// depth zero, or range start when there is none (so the result can end the
// part before c).
const unsigned char* ReverseFindOutsideParentheses(ConstData range, unsigned char c);

}  // namespace orv::base
