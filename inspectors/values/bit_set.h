#pragma once
// bit_set: the relevance "bit set", a set of the positions 0 to 63 held in one 64-bit
// word (position i is bit i, bit 0 the least significant; the empty set is 0).
//
// Conversions with integer keep the 64 bits: a set holding position 63 is a negative
// integer. Texts are binary digits, most significant first: BitSetAsString writes no
// leading zeros (the empty set is the empty text), PaddedBitsString always 64 digits, and
// StringAsBitSet reads any number of leading zeros, then at most 64 digits of 0 and 1.
//
// Shifts take a signed amount (a negative one shifts the other way): bits leaving past
// position 0 are dropped, a set bit that would pass position 63 is an error.
//
// Failures raise NoSuchObject: a text with another byte or more than 64 significant
// digits; a position outside 0 to 63; the lowest or highest position of the empty set; a
// shift that would move a set bit past position 63.
//
// Example:
//   BitSetAsString(IntegerAsBitSet(integer(5)));              // "101"
//   LeftShift(integer(1), IntegerAsBitSet(integer(12)));     // the set of 24

#include <cstdint>

#include "relevance/engine/boolean.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

class bit_set {
 public:
  constexpr bit_set() = default;
  constexpr explicit bit_set(std::uint64_t word) : word_(word) {}

  constexpr std::uint64_t Word() const { return word_; }

  static const char* TypeName() { return "bit set"; }

 private:
  std::uint64_t word_ = 0;
};

static_assert(sizeof(bit_set) == 8);

relevance_engine::integer BitSetAsInteger(const bit_set& s);
bit_set IntegerAsBitSet(const relevance_engine::integer& i);
relevance_engine::inspector_string BitSetAsString(const bit_set& s);
relevance_engine::inspector_string PaddedBitsString(const bit_set& s);
bit_set StringAsBitSet(const relevance_engine::inspector_string& text);
bit_set NumberedBit(const relevance_engine::integer& position);
relevance_engine::boolean Bit(const relevance_engine::integer& position, const bit_set& s);

relevance_engine::boolean operator==(const bit_set& a, const bit_set& b);
// Whether a holds every position of b.
relevance_engine::boolean BitSetContains(const bit_set& a, const bit_set& b);
bit_set operator+(const bit_set& a, const bit_set& b);  // union
bit_set operator-(const bit_set& a, const bit_set& b);  // the positions of a not in b
bit_set operator*(const bit_set& a, const bit_set& b);  // intersection

relevance_engine::integer LeastSignificantOneBit(const bit_set& s);
relevance_engine::integer MostSignificantOneBit(const bit_set& s);
bit_set RightShift(const relevance_engine::integer& n, const bit_set& s);
bit_set LeftShift(const relevance_engine::integer& n, const bit_set& s);

// The positions of a set, lowest first; an empty set has none.
class one_bit_iterator {
 public:
  bool First(relevance_engine::InspectorResult<relevance_engine::integer> result, const bit_set& s);
  bool Next(relevance_engine::InspectorResult<relevance_engine::integer> result, const bit_set& s);

 private:
  std::uint64_t position_ = 0;
  // The set shifted right so that the current position is bit 0.
  std::uint64_t remaining_ = 0;
};

inline relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                                   const bit_set& s) {
  return fingerprinter << relevance_engine::integer(static_cast<long long>(s.Word()));
}

}  // namespace orv::values
