// The vocabulary of the number of months (month_count.h): one line per registration, in
// registration order.
#include "inspectors/calendar/month_count.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace {

using N = month_count;
using I = integer;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

N Negate(const N& a) {
  return -a;
}
N Add(const N& a, const N& b) {
  return a + b;
}
N Subtract(const N& a, const N& b) {
  return a - b;
}
N TimesCount(const I& n, const N& a) {
  return n * a;
}
N Times(const N& a, const I& n) {
  return a * n;
}
I Quotient(const N& a, const N& b) {
  return a / b;
}
N Divide(const N& a, const I& n) {
  return a / n;
}
N Remainder(const N& a, const N& b) {
  return a % b;
}

Type<N, FingerprintingChoice::ByBytes> monthCountType;
ComparableInspectorRegistration<N> comparable(depends);  // = < <= and the aggregates
GlobalProperty<N> oneMonth("month", "months", &OneMonth, depends);
GlobalProperty<N> oneYear("year", "years", &OneYear, depends);
UnaryOperatorMinus<N, N> minusMonthCount(&Negate, depends);
OperatorPlus<N, N, N> monthCountPlusMonthCount(&Add, depends);
BinaryOperatorMinus<N, N, N> monthCountMinusMonthCount(&Subtract, depends);
OperatorTimes<I, N, N> integerTimesMonthCount(&TimesCount, depends);
OperatorTimes<N, I, N> monthCountTimesInteger(&Times, depends);
OperatorDivide<N, N, I> monthCountDividedByMonthCount(&Quotient, depends);
OperatorDivide<N, I, N> monthCountDividedByInteger(&Divide, depends);
OperatorModulo<N, N, N> monthCountModuloMonthCount(&Remainder, depends);
Cast<N, S> monthCountAsString("string", &MonthCountAsString, depends);

}  // namespace
