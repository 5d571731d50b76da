// The vocabulary of the bit set type (bit_set.h): one line per registration, in
// registration order.
#include "inspectors/values/bit_set.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using B = bit_set;
using I = integer;
using S = inspector_string;
// Shared by the registrations below that take a fingerprint function, which fits because their
// results come from their operands alone. An inspector that also read outside state would need
// another function here.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// This wrapper and the three after it give each operator a plain function with one exact
// signature, whose address a registration can take. The set logic itself stays in the operators of
// bit_set.
boolean Equal(const B& a, const B& b) {
  return a == b;
}
B Plus(const B& a, const B& b) {
  return a + b;
}
B Minus(const B& a, const B& b) {
  return a - b;
}
B Times(const B& a, const B& b) {
  return a * b;
}

// Fingerprinting by bytes relies on the bytes of a bit_set being its whole value, so a member that
// pointed to storage elsewhere would break it.
Type<B, FingerprintingChoice::ByBytes> bitSetType;
Cast<B, I> bitSetAsInteger("integer", &BitSetAsInteger, depends);
Cast<I, B> integerAsBitSet("bit set", &IntegerAsBitSet, depends);
// A second name for the same conversion: both casts call IntegerAsBitSet, so a change there alters
// both.
Cast<I, B> integerAsBits("bits", &IntegerAsBitSet, depends);
Cast<B, S> bitSetAsString("string", &BitSetAsString, depends);
Property<B, S> paddedString("padded string", "padded strings", &PaddedBitsString, depends);
NamedGlobalProperty<B, S> bitSetOfText("bit set", "bit sets", &StringAsBitSet, depends);
// The result type comes first here and the argument second: an integer goes in and a bit set comes
// out. The "bit" property further down is a different inspector that asks a set about an index and
// answers a boolean.
NamedGlobalProperty<B, I> numberedBit("bit", "bits", &NumberedBit, depends);
RelationEqual<B, B, boolean> equal(&Equal, depends);
RelationContains<B, B, boolean> contains(&BitSetContains, depends);
OperatorPlus<B, B, B> plus(&Plus, depends);
BinaryOperatorMinus<B, B, B> minus(&Minus, depends);
OperatorTimes<B, B, B> times(&Times, depends);
Property<B, I> leastOneBit("least significant one bit", "least significant one bits",
                           &LeastSignificantOneBit, depends);
Property<B, I> mostOneBit("most significant one bit", "most significant one bits",
                          &MostSignificantOneBit, depends);
NamedProperty<B, B, I> rightShift("right shift", "right shifts", &RightShift, depends);
NamedProperty<B, B, I> leftShift("left shift", "left shifts", &LeftShift, depends);
NamedProperty<B, boolean, I> bit("bit", "bits", &Bit, depends);
IteratedPropertyOf<one_bit_iterator, B, I> oneBits("one bit", "one bits", &one_bit_iterator::First,
                                                   &one_bit_iterator::Next, depends);

}  // namespace

}  // namespace orv::values
