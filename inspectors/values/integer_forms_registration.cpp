// The vocabulary of progressions, numeric values, significant digits and hexadecimal
// forms (integer_forms.h): one line per registration, in registration order.
#include "inspectors/values/integer_forms.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using I = integer;
using S = inspector_string;
using P = arithmetic_progression;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

S HexOfInteger(const I& i) {
  return AsHexadecimalString(i);
}
S HexOfString(const S& s) {
  return AsHexadecimalString(s);
}
S HexOfBytes(const binary_string& b) {
  return AsHexadecimalString(b);
}

IteratedPropertyByIndexOfWorld<P, I, I> integersTo("integer to", "integers to", &P::First1,
                                                   &P::Next1, depends);
IteratedPropertyByIndexOfWorld<P, I, P::Pair> integersInPair("integer in", "integers in",
                                                             &P::First2, &P::Next2, depends);
IteratedPropertyByIndexOfWorld<P, I, P::Triple> integersInTriple("integer in", "integers in",
                                                                 &P::First3, &P::Next3, depends);
Property<S, I> numericValue("numeric value", "numeric values", &numeric_value_of, depends);
NumberedProperty<I, I> significantDigits("significant digits", "significant digitss",
                                         &SigDigitsI_of, depends);
NumberedProperty<hertz, hertz> significantDigitsOfHertz("significant digits", "significant digitss",
                                                        &SigDigitsH_of, depends);
NamedGlobalProperty<I, S> hexadecimalInteger("hexadecimal integer", "hexadecimal integers",
                                             &integer_of_hexadecimal, depends);
NamedGlobalProperty<S, S> hexadecimalString("hexadecimal string", "hexadecimal strings",
                                            &string_of_hexadecimal, depends);
Cast<I, S> integerAsHexadecimal("hexadecimal", &HexOfInteger, depends);
Cast<S, S> stringAsHexadecimal("hexadecimal", &HexOfString, depends);
Cast<binary_string, S> bytesAsHexadecimal("hexadecimal", &HexOfBytes, depends);

}  // namespace

}  // namespace orv::values
