#pragma once
// The integer vocabulary without a type of its own: arithmetic progressions, the number a
// text carries, rounding to significant digits, and hexadecimal forms and their readers.
//
//   arithmetic_progression    the state of "integers to" n (0 towards n, both ends
//                             included), "integers in" (a, b) (a towards b in steps of 1)
//                             and "integers in" (a, b, s) (a towards b in steps of s; a step
//                             pointing away from b gives nothing; step 0 raises
//                             InvalidArithmeticProgressionStep). A progression whose next
//                             value would leave the 64-bit range ends after the last value
//                             that fits, never wrapping.
//   numeric_value_of(s)       the first run of ASCII digits of the text (no sign is read);
//                             none, or one above 9223372036854775807: NoSuchObject
//   SigDigitsI_of(n, v)       v rounded to n significant decimal digits: only the first
//                             dropped digit decides, halves away from zero; n above
//                             4294967295, or a result beyond 64 bits: NoSuchObject
//   SigDigitsH_of(n, f)       the same for a frequency's count of hertz
//   integer_of_hexadecimal(s) the value of the text's local-character-set bytes as
//                             hexadecimal digits (either case, no prefix, no sign); empty,
//                             another byte, or above 9223372036854775807: NoSuchObject
//   string_of_hexadecimal(s)  the text whose local-character-set bytes the pairs of digits
//                             spell; odd length or another byte: NoSuchObject; bytes that are
//                             no text in the local set: NotValidHEX
//                             (foundation/files/binary8bit.h) with the conversion's error
//   AsHexadecimalString(x)    lower-case digits: of an integer its 64 bits unsigned without
//                             leading zeros; of a string two digits per byte of its local-
//                             character-set form; of a binary string two digits per byte
//
// Example:
//   SigDigitsI_of(3, integer(12550));                     // 12600
//   AsHexadecimalString(integer(-256));                   // "ffffffffffffff00"

#include <cstdint>

#include "foundation/base/errors/exception_pl.h"
#include "foundation/files/binary8bit.h"
#include "inspectors/values/hertz.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/structured_types.h"
#include "relevance/types/binary_string.h"

namespace orv::values {

// A step of 0 in "integers in" with a triple.
class InvalidArithmeticProgressionStep : public base::ExceptionPL {
 public:
  InvalidArithmeticProgressionStep();
};

class arithmetic_progression {
 public:
  using Pair =
      relevance_engine::InspectorTuple2<relevance_engine::integer, relevance_engine::integer>;
  using Triple =
      relevance_engine::InspectorTuple3<relevance_engine::integer, relevance_engine::integer,
                                        relevance_engine::integer>;

  bool First1(relevance_engine::InspectorResult<relevance_engine::integer> result,
              const relevance_engine::integer& n);
  bool First2(relevance_engine::InspectorResult<relevance_engine::integer> result,
              const Pair& range);
  bool First3(relevance_engine::InspectorResult<relevance_engine::integer> result,
              const Triple& range);
  bool Next1(relevance_engine::InspectorResult<relevance_engine::integer> result,
             const relevance_engine::integer&) {
    return Next(result);
  }
  bool Next2(relevance_engine::InspectorResult<relevance_engine::integer> result, const Pair&) {
    return Next(result);
  }
  bool Next3(relevance_engine::InspectorResult<relevance_engine::integer> result, const Triple&) {
    return Next(result);
  }

 private:
  void Start(std::int64_t first, std::int64_t bound, std::int64_t step);
  bool Finished() const;
  bool Next(relevance_engine::InspectorResult<relevance_engine::integer> result);

  std::int64_t next_ = 0;
  std::int64_t bound_ = 0;
  std::int64_t step_ = 1;
  // The next value would have left the 64-bit range.
  bool exhausted_ = false;
};

relevance_engine::integer numeric_value_of(const relevance_engine::inspector_string& text);
relevance_engine::integer SigDigitsI_of(unsigned long long digits,
                                        const relevance_engine::integer& value);
hertz SigDigitsH_of(unsigned long long digits, const hertz& value);
relevance_engine::integer integer_of_hexadecimal(const relevance_engine::inspector_string& text);
relevance_engine::inspector_string string_of_hexadecimal(
    const relevance_engine::inspector_string& text);
relevance_engine::inspector_string AsHexadecimalString(const relevance_engine::integer& value);
relevance_engine::inspector_string AsHexadecimalString(
    const relevance_engine::inspector_string& text);
relevance_engine::inspector_string AsHexadecimalString(const types::binary_string& bytes);

}  // namespace orv::values
