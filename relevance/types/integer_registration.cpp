// The vocabulary of the integer and integer range types: one line per registration, in
// registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using I = integer;
using S = inspector_string;
// Declares that a result depends on its operands alone. Each integer registration below that takes
// a dependency uses it; the range bounds do not.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The registrations take the address of a plain function, so this and the next five wrap the
// operators of integer. They add no checks: overflow is left to those operators.
I Negate(const I& a) {
  return -a;
}
I Add(const I& a, const I& b) {
  return a + b;
}
I Subtract(const I& a, const I& b) {
  return a - b;
}
I Multiply(const I& a, const I& b) {
  return a * b;
}
// A zero divisor is not tested here or in Modulo; the operator of integer deals with it.
I Divide(const I& a, const I& b) {
  return a / b;
}
I Modulo(const I& a, const I& b) {
  return a % b;
}

// "integer <string>": text that is no integer has no value, told without a throw.
bool IntegerOfText(InspectorResult<I> result, const S& text) {
  std::int64_t value = 0;
  // Returning false leaves the result unset, which means no value rather than an error: integer
  // "x" | 9 falls through to 9.
  if (!ReadInteger(text.Begin(), text.ByteLength(), value))
    return false;
  // std::int64_t is long on some platforms and long long on others; the cast hands Set the same
  // type on all of them.
  result.Set(static_cast<long long>(value));
  return true;
}

// Objects at namespace scope in one file are constructed in the order of their definitions and
// destroyed in reverse, so the type is registered before its operators and properties and outlasts
// them. Keep it first.
Type<integer, FingerprintingChoice::ByBytes> integer_type;
NumberedGlobalProperty<I> makeInteger("integer", "integers", &integer_of, depends);
ComparableInspectorRegistration<I> comparable(depends);  // = < <= and the aggregates
UnaryOperatorMinus<I, I> unaryMinus(&Negate, depends);
OperatorPlus<I, I, I> add(&Add, depends);
BinaryOperatorMinus<I, I, I> subtract(&Subtract, depends);
OperatorTimes<I, I, I> multiply(&Multiply, depends);
OperatorDivide<I, I, I> divide(&Divide, depends);
OperatorModulo<I, I, I> modulo(&Modulo, depends);
NumberedProperty<I, boolean> bit("bit", "bits", &bit_of, depends);
Property<I, I> absoluteValue("absolute value", "absolute values", &absolute_value_of, depends);
GlobalProperty<I> greatest("greatest integer", "greatest integers", &greatest_integer_of, depends);
GlobalProperty<I> least("least integer", "least integers", &least_integer_of, depends);
// Shares its names with makeInteger above; the operand's type, a string here, tells the two apart.
NamedGlobalProperty<I, S> makeIntegerFromString("integer", "integers", &IntegerOfText, depends);
// asInteger is overloaded, and the operand type in the template arguments picks the function: a
// string here, an integer in integerToInteger.
Cast<S, I> castFromString("integer", &asInteger, depends);
Cast<I, S> castToString("string", &asString, depends);
Cast<I, I> integerToInteger("integer", &asInteger, depends);

// Ranges are registered without fingerprinting, and both bounds name UnknownDependency instead of
// depends, so nothing claims that a bound is unchanged.
Type<integer_range, FingerprintingChoice::None> integer_range_type;
Property<integer_range, I> lowerBound("lower bound", "lower bounds", &LowerBoundOf,
                                      UnknownDependency);
Property<integer_range, I> upperBound("upper bound", "upper bounds", &UpperBoundOf,
                                      UnknownDependency);

}  // namespace

}  // namespace orv::types
