// The vocabulary of the frequency type (hertz.h): one line per registration, in
// registration order.
#include "inspectors/values/hertz.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace {

using H = hertz;
using I = integer;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

H Negate(const H& a) {
  return -a;
}
H Add(const H& a, const H& b) {
  return a + b;
}
H Subtract(const H& a, const H& b) {
  return a - b;
}
H Times(const H& a, const I& n) {
  return a * n;
}
H TimesHertz(const I& n, const H& a) {
  return n * a;
}
I Quotient(const H& a, const H& b) {
  return a / b;
}
H Divide(const H& a, const I& n) {
  return a / n;
}
H Remainder(const H& a, const H& b) {
  return a % b;
}
H AbsoluteValue(const H& a) {
  return absolute_value_of(a);
}
S HertzAsString(const H& a) {
  return AsString(a);
}

Type<H, FingerprintingChoice::ByBytes> hertzType;
GlobalProperty<H> hz("hz", "hzs", &hertz_of, depends);
GlobalProperty<H> khz("khz", "khzs", &kilohz_of, depends);
GlobalProperty<H> mhz("mhz", "mhzs", &megahz_of, depends);
GlobalProperty<H> ghz("ghz", "ghzs", &gigahz_of, depends);
ComparableInspectorRegistration<H> comparable(depends);  // = < <= and the aggregates
Cast<H, S> hertzAsString("string", &HertzAsString, depends);
UnaryOperatorMinus<H, H> negate(&Negate, depends);
OperatorPlus<H, H, H> add(&Add, depends);
BinaryOperatorMinus<H, H, H> subtract(&Subtract, depends);
OperatorTimes<H, I, H> times(&Times, depends);
OperatorTimes<I, H, H> timesHertz(&TimesHertz, depends);
OperatorDivide<H, H, I> quotient(&Quotient, depends);
OperatorDivide<H, I, H> divide(&Divide, depends);
OperatorModulo<H, H, H> remainder(&Remainder, depends);
Property<H, H> absoluteValue("absolute value", "absolute values", &AbsoluteValue, depends);
GlobalProperty<H> greatest("greatest hz", "greatest hzs", &greatest_hertz_of, depends);
GlobalProperty<H> least("least hz", "least hzs", &least_hertz_of, depends);

}  // namespace
