#include "inspectors/values/bit_set.h"

#include <bit>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

inspector_string Digits(const std::string& digits) {
  return AsInspectorString(ConstData(digits.data(), digits.data() + digits.size()));
}

std::uint64_t Position(const integer& position) {
  if (position.Value() < 0 || position.Value() > 63)
    throw NoSuchObject();
  return static_cast<std::uint64_t>(position.Value());
}

// The highest position of a non-empty word.
int Highest(std::uint64_t word) {
  return 63 - std::countl_zero(word);
}

// Shifts towards position 63 by 0 <= n; NoSuchObject when a set bit would pass it.
std::uint64_t Raise(std::uint64_t word, std::uint64_t n) {
  if (word == 0)
    return 0;
  if (n >= 64 || std::uint64_t(Highest(word)) + n > 63)
    throw NoSuchObject();
  return word << n;
}

// Shifts towards position 0 by 0 <= n, dropping what leaves.
std::uint64_t Lower(std::uint64_t word, std::uint64_t n) {
  return n >= 64 ? 0 : word >> n;
}

// The magnitude of a negative amount, without overflow for the least integer.
std::uint64_t Magnitude(std::int64_t n) {
  return n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
}

}  // namespace

integer BitSetAsInteger(const bit_set& s) {
  return integer(static_cast<long long>(s.Word()));
}

bit_set IntegerAsBitSet(const integer& i) {
  return bit_set(static_cast<std::uint64_t>(i.Value()));
}

inspector_string BitSetAsString(const bit_set& s) {
  std::string digits;
  if (s.Word() != 0)
    for (int i = Highest(s.Word()); i >= 0; --i)
      digits += ((s.Word() >> i) & 1) ? '1' : '0';
  return Digits(digits);
}

inspector_string PaddedBitsString(const bit_set& s) {
  std::string digits;
  for (int i = 63; i >= 0; --i)
    digits += ((s.Word() >> i) & 1) ? '1' : '0';
  return Digits(digits);
}

bit_set StringAsBitSet(const inspector_string& text) {
  const std::uint8_t* p = text.Begin();
  const std::uint8_t* end = text.End();
  while (p != end && *p == '0')
    ++p;
  if (end - p > 64)
    throw NoSuchObject();
  std::uint64_t word = 0;
  for (; p != end; ++p) {
    if (*p != '0' && *p != '1')
      throw NoSuchObject();
    word = (word << 1) | std::uint64_t(*p - '0');
  }
  return bit_set(word);
}

bit_set NumberedBit(const integer& position) {
  return bit_set(std::uint64_t(1) << Position(position));
}

boolean Bit(const integer& position, const bit_set& s) {
  return ((s.Word() >> Position(position)) & 1) != 0;
}

boolean operator==(const bit_set& a, const bit_set& b) {
  return a.Word() == b.Word();
}

boolean BitSetContains(const bit_set& a, const bit_set& b) {
  return (a.Word() & b.Word()) == b.Word();
}

bit_set operator+(const bit_set& a, const bit_set& b) {
  return bit_set(a.Word() | b.Word());
}

bit_set operator-(const bit_set& a, const bit_set& b) {
  return bit_set(a.Word() & ~b.Word());
}

bit_set operator*(const bit_set& a, const bit_set& b) {
  return bit_set(a.Word() & b.Word());
}

integer LeastSignificantOneBit(const bit_set& s) {
  if (s.Word() == 0)
    throw NoSuchObject();
  return integer(std::countr_zero(s.Word()));
}

integer MostSignificantOneBit(const bit_set& s) {
  if (s.Word() == 0)
    throw NoSuchObject();
  return integer(Highest(s.Word()));
}

bit_set RightShift(const integer& n, const bit_set& s) {
  std::int64_t v = n.Value();
  return bit_set(v >= 0 ? Lower(s.Word(), Magnitude(v)) : Raise(s.Word(), Magnitude(v)));
}

bit_set LeftShift(const integer& n, const bit_set& s) {
  std::int64_t v = n.Value();
  return bit_set(v >= 0 ? Raise(s.Word(), Magnitude(v)) : Lower(s.Word(), Magnitude(v)));
}

bool one_bit_iterator::First(InspectorResult<integer> result, const bit_set& s) {
  if (s.Word() == 0)
    return false;
  position_ = std::uint64_t(std::countr_zero(s.Word()));
  remaining_ = s.Word() >> position_;
  result.Set(static_cast<long long>(position_));
  return true;
}

bool one_bit_iterator::Next(InspectorResult<integer> result, const bit_set&) {
  std::uint64_t above = remaining_ >> 1;
  if (above == 0)
    return false;
  int step = std::countr_zero(above) + 1;
  position_ += std::uint64_t(step);
  remaining_ >>= step;
  result.Set(static_cast<long long>(position_));
  return true;
}

}  // namespace orv::values
