/*
 * Generates integer progressions and converts between integers, strings and hexadecimal text. A
 * progression is started by one of the First functions, which set the state through Start and then
 * share Next with the later steps, so the first value passes the same end test as the others. The
 * conversions check each step before it can overflow and report unusable input mostly as
 * NoSuchObject.
 */
#include "inspectors/values/integer_forms.h"

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/errors/overflow.h"
#include "foundation/base/numbers/ascii.h"
#include "relevance/engine/as_inspector_string.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

inspector_string Ascii8(const std::string& text) {
  return AsInspectorString(ConstData(text.data(), text.data() + text.size()));
}

std::string HexOfBytes(const std::uint8_t* p, const std::uint8_t* end) {
  std::string digits;
  digits.reserve(std::size_t(end - p) * 2);
  for (; p != end; ++p) {
    digits += char(Ascii::HexDigit(*p >> 4));
    digits += char(Ascii::HexDigit(*p & 0xF));
  }
  return digits;
}

// A member of a tuple index, found through its chain of nodes.
std::int64_t Member(std::uint32_t n, const TupleNode* nodes) {
  // The cast is unchecked: the item at position n must really be an integer.
  return static_cast<const integer*>(TupleItem(n, nodes))->Value();
}

bool IsHexDigit(std::uint8_t b) {
  return Ascii::HexDigits().Contains(b);
}

}  // namespace

InvalidArithmeticProgressionStep::InvalidArithmeticProgressionStep()
    : ExceptionPL("\"integers in\" step argument must not be 0") {}

// Sets all of the state, including the exhausted flag, so an iterator that has run out can be
// started again.
void arithmetic_progression::Start(std::int64_t first, std::int64_t bound, std::int64_t step) {
  next_ = first;
  bound_ = bound;
  step_ = step;
  exhausted_ = false;
}

bool arithmetic_progression::First1(InspectorResult<integer> result, const integer& n) {
  // Counts from 0 to n with n included: 3 gives 0, 1, 2, 3 and -2 gives 0, -1, -2.
  Start(0, n.Value(), n.Value() >= 0 ? 1 : -1);
  return Next(result);
}

bool arithmetic_progression::First2(InspectorResult<integer> result, const Pair& range) {
  std::int64_t a = Member(0, range.Nodes()), b = Member(1, range.Nodes());
  // The direction follows the order of the ends: (5, 3) gives 5, 4, 3, and equal ends give a
  // single value.
  Start(a, b, b < a ? -1 : 1);
  return Next(result);
}

bool arithmetic_progression::First3(InspectorResult<integer> result, const Triple& range) {
  std::int64_t step = Member(2, range.Nodes());
  // A zero step would satisfy neither comparison in Finished and so repeat the first value
  // forever.
  if (step == 0)
    throw InvalidArithmeticProgressionStep();
  // The step's sign is taken as given: (1, 10, 4) yields 1, 5, 9, while (1, 10, -1) yields
  // nothing.
  Start(Member(0, range.Nodes()), Member(1, range.Nodes()), step);
  return Next(result);
}

bool arithmetic_progression::Finished() const {
  return exhausted_ || (step_ > 0 && next_ > bound_) || (step_ < 0 && next_ < bound_);
}

bool arithmetic_progression::Next(InspectorResult<integer> result) {
  if (Finished())
    return false;
  result.Set(static_cast<long long>(next_));
  // The successor may not exist when the bound lies near the end of the 64-bit range. Without the
  // flag next_ would stay within the bound and the same value would be returned again and again.
  if (CanAdd(next_, step_))
    next_ += step_;
  else
    exhausted_ = true;
  return true;
}

// Takes the first run of digits and ignores what surrounds it, a minus sign included: "abc-12x"
// gives 12.
integer numeric_value_of(const inspector_string& text) {
  const std::uint8_t* p = text.Begin();
  const std::uint8_t* end = text.End();
  auto isDigit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
  while (p != end && !isDigit(*p))
    ++p;
  if (p == end)
    throw NoSuchObject();
  std::int64_t value = 0;
  for (; p != end && isDigit(*p); ++p) {
    std::int64_t digit = *p - '0';
    // Both tests come before the arithmetic, since signed overflow is undefined. The product is
    // formed only once the first test has passed.
    if (!CanMultiply(value, std::int64_t(10)) || !CanAdd(value * 10, digit))
      throw NoSuchObject();
    value = value * 10 + digit;
  }
  return integer(static_cast<long long>(value));
}

// Rounds on the decimal text of the magnitude, so halves move away from zero. With 2 digits, 1250
// keeps 12, sees the 5, becomes 13 and is padded to 1300; -1250 gives -1300.
integer SigDigitsI_of(unsigned long long digits, const integer& value) {
  if (digits > 4294967295ull)
    throw NoSuchObject();
  std::int64_t v = value.Value();
  // Negating in unsigned arithmetic also works for the least integer, whose magnitude 2^63 has no
  // signed form.
  std::uint64_t magnitude = v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
  std::string text = std::to_string(magnitude);
  std::size_t length = text.size();
  std::size_t kept = digits < length ? std::size_t(digits) : length;
  std::uint64_t rounded = 0;
  for (std::size_t i = 0; i < kept; ++i)
    rounded = rounded * 10 + std::uint64_t(text[i] - '0');
  // A carry may add a digit, as when 99 to one digit becomes 10 and then 100. With zero digits
  // kept, 600 gives 1000 and 400 gives 0.
  if (kept < length && text[kept] >= '5')
    ++rounded;  // at most 10^19, which still fits
  for (std::size_t i = kept; i < length; ++i) {
    if (!CanMultiply(rounded, std::uint64_t(10)))
      throw NoSuchObject();
    rounded *= 10;
  }
  if (v < 0) {
    // Exactly 2^63 is allowed, as it is the magnitude of the least integer; rounding can go beyond
    // it, and that result does not exist.
    if (rounded > std::uint64_t(1) << 63)
      throw NoSuchObject();
    return integer(static_cast<long long>(std::uint64_t(0) - rounded));
  }
  return integer_of(static_cast<unsigned long long>(rounded));
}

hertz SigDigitsH_of(unsigned long long digits, const hertz& value) {
  return hertz(SigDigitsI_of(digits, value.Count()));
}

integer integer_of_hexadecimal(const inspector_string& text) {
  if (text.Begin() == text.End())
    throw NoSuchObject();
  binary_string local = AsBinaryLocalString(text);
  std::uint64_t value = 0;
  for (const std::uint8_t* p = local.Begin(); p != local.End(); ++p) {
    // Multiplying by 16 leaves the low four bits zero, so adding the digit needs no check of its
    // own. Leading zeros cost nothing, and "ff" gives 15 * 16 + 15 = 255.
    if (!IsHexDigit(*p) || !CanMultiply(value, std::uint64_t(16)))
      throw NoSuchObject();
    value = value * 16 + Ascii::HexDigitValue(*p);
  }
  return integer_of(static_cast<unsigned long long>(value));
}

inspector_string string_of_hexadecimal(const inspector_string& text) {
  const std::uint8_t* p = text.Begin();
  const std::uint8_t* end = text.End();
  // An even length also keeps p[1] in range and lets the loop, which moves by two, land exactly on
  // end.
  if ((end - p) % 2 != 0)
    throw NoSuchObject();
  // Empty input gives an empty string here, whereas integer_of_hexadecimal rejects it.
  if (p == end)
    return inspector_string();
  std::string bytes;
  bytes.reserve(std::size_t(end - p) / 2);
  for (; p != end; p += 2) {
    if (!IsHexDigit(p[0]) || !IsHexDigit(p[1]))
      throw NoSuchObject();
    // Each pair is one byte, high digit first: "41" gives 4 * 16 + 1 = 65.
    bytes += char(Ascii::HexDigitValue(p[0]) * 16 + Ascii::HexDigitValue(p[1]));
  }
  const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
  try {
    return BinaryStringAsLocalString(binary_string(UStringRef<Binary8Bit>(b, b + bytes.size())));
  } catch (const DebuggableException& error) {
    // The digits were well formed but the conversion of their bytes to a string failed; the
    // original message is carried over.
    throw NotValidHEX(error.uwhat());
  }
}

inspector_string AsHexadecimalString(const integer& value) {
  // A negative value is shown as its 64-bit two's complement, so -1 gives sixteen digits.
  std::uint64_t v = static_cast<std::uint64_t>(value.Value());
  std::string digits;
  // The body runs at least once, so zero gives "0" and not an empty string. Digits emerge lowest
  // first and are therefore inserted at the front.
  do {
    digits.insert(digits.begin(), char(Ascii::HexDigit(unsigned(v & 0xF))));
    v >>= 4;
  } while (v != 0);
  return Ascii8(digits);
}

inspector_string AsHexadecimalString(const inspector_string& text) {
  // The digits show the text's bytes in the local encoding, the same form that
  // string_of_hexadecimal reads back.
  binary_string local = AsBinaryLocalString(text);
  return Ascii8(HexOfBytes(local.Begin(), local.End()));
}

inspector_string AsHexadecimalString(const binary_string& bytes) {
  return Ascii8(HexOfBytes(bytes.Begin(), bytes.End()));
}

}  // namespace orv::values
