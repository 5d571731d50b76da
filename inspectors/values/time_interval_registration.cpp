// The vocabulary of the time interval type (time_interval.h): one line per registration,
// in registration order.
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace {

using T = time_interval;
using I = integer;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

T Negate(const T& a) {
  return -a;
}
T Add(const T& a, const T& b) {
  return a + b;
}
T Subtract(const T& a, const T& b) {
  return a - b;
}
T Times(const T& a, const I& n) {
  return a * n;
}
T TimesInterval(const I& n, const T& a) {
  return n * a;
}
I Quotient(const T& a, const T& b) {
  return a / b;
}
T Divide(const T& a, const I& n) {
  return a / n;
}
T Remainder(const T& a, const T& b) {
  return a % b;
}
T AbsoluteValue(const T& a) {
  return absolute_value_of(a);
}
S AsString(const T& a) {
  return asString(a);
}

Type<T, FingerprintingChoice::ByBytes> timeIntervalType;
GlobalProperty<T> microsecond("microsecond", "microseconds", &microsecond_of, depends);
GlobalProperty<T> millisecond("millisecond", "milliseconds", &millisecond_of, depends);
GlobalProperty<T> second("second", "seconds", &second_of, depends);
GlobalProperty<T> minute("minute", "minutes", &minute_of, depends);
GlobalProperty<T> hour("hour", "hours", &hour_of, depends);
GlobalProperty<T> day("day", "days", &day_of, depends);
GlobalProperty<T> week("week", "weeks", &week_of, depends);
ComparableInspectorRegistration<T> comparable(depends);  // = < <= and the aggregates
UnaryOperatorMinus<T, T> negate(&Negate, depends);
OperatorPlus<T, T, T> add(&Add, depends);
BinaryOperatorMinus<T, T, T> subtract(&Subtract, depends);
OperatorTimes<T, I, T> times(&Times, depends);
OperatorTimes<I, T, T> timesInterval(&TimesInterval, depends);
OperatorDivide<T, T, I> quotient(&Quotient, depends);
OperatorDivide<T, I, T> divide(&Divide, depends);
OperatorModulo<T, T, T> remainder(&Remainder, depends);
Property<T, T> absoluteValue("absolute value", "absolute values", &AbsoluteValue, depends);
GlobalProperty<T> greatest("greatest time interval", "greatest time intervals",
                           &greatest_time_interval_of, depends);
GlobalProperty<T> least("least time interval", "least time intervals", &least_time_interval_of,
                        depends);
NamedGlobalProperty<T, S> fromText("time interval", "time intervals", &time_interval_of, depends);
Cast<S, T> stringAsTimeInterval("time interval", &StringToTimeInterval, depends);
Cast<T, S> timeIntervalAsString("string", &AsString, depends);

}  // namespace
