// The vocabulary of the month (month_of_year.h): one line per registration, in
// registration order.
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace orv::calendar {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace {

using M = month_of_year;
using N = month_count;
using I = integer;
using S = inspector_string;
// Suits these entries because each registered function computes its result from its arguments
// alone; an entry reading other state, such as the clock, would need a different function.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Turns a compile-time month into a function without parameters, the form a global property is
// registered with.
template <Month m>
M TheMonth() {
  return M(m);
}
// These wrappers each pick one overload of operator+ or operator-, so that a registration can take
// its address. Operand order is part of the signature, hence a separate ForwardCount.
M Forward(const M& a, const N& n) {
  return a + n;
}
M ForwardCount(const N& n, const M& a) {
  return n + a;
}
M Backward(const M& a, const N& n) {
  return a - n;
}
// Order matters, since the distance runs forward from b to a: january - november is 2 months,
// november - january is 10.
N Distance(const M& a, const M& b) {
  return a - b;
}

// Constructing these objects is what performs the registrations, in the order they are defined
// here.
Type<M, FingerprintingChoice::ByBytes> monthType;
ComparableInspectorRegistration<M> comparable(depends);  // = < <= and the aggregates
// The twelve names stand alone here and give a month without a year. The same names applied to an
// integer are registered separately and give a month and year.
GlobalProperty<M> monthJanuary("january", "januarys", &TheMonth<January>, depends);
GlobalProperty<M> monthFebruary("february", "februarys", &TheMonth<February>, depends);
GlobalProperty<M> monthMarch("march", "marchs", &TheMonth<March>, depends);
GlobalProperty<M> monthApril("april", "aprils", &TheMonth<April>, depends);
GlobalProperty<M> monthMay("may", "mays", &TheMonth<May>, depends);
GlobalProperty<M> monthJune("june", "junes", &TheMonth<June>, depends);
GlobalProperty<M> monthJuly("july", "julys", &TheMonth<July>, depends);
GlobalProperty<M> monthAugust("august", "augusts", &TheMonth<August>, depends);
GlobalProperty<M> monthSeptember("september", "septembers", &TheMonth<September>, depends);
GlobalProperty<M> monthOctober("october", "octobers", &TheMonth<October>, depends);
GlobalProperty<M> monthNovember("november", "novembers", &TheMonth<November>, depends);
GlobalProperty<M> monthDecember("december", "decembers", &TheMonth<December>, depends);
OperatorPlus<M, N, M> monthPlusMonthCount(&Forward, depends);
OperatorPlus<N, M, M> monthCountPlusMonth(&ForwardCount, depends);
BinaryOperatorMinus<M, N, M> monthMinusMonthCount(&Backward, depends);
BinaryOperatorMinus<M, M, N> monthMinusMonth(&Distance, depends);
// One function backs both the property and the cast that follows, so "month 9" and "9 as month"
// agree, and 0 or 13 fails alike in both.
NamedGlobalProperty<M, I> integerToMonth("month", "months", &IntegerAsMonth, depends);
Cast<I, M> integerAsMonth("month", &IntegerAsMonth, depends);
Cast<M, I> monthAsInteger("integer", &MonthAsInteger, depends);
// Text is paired the same way: property and cast share StringAsMonth and accept the same
// spellings.
NamedGlobalProperty<M, S> stringToMonth("month", "months", &StringAsMonth, depends);
Cast<S, M> stringAsMonth("month", &StringAsMonth, depends);
// Three casts lead from M to S, so the cast name alone selects the form. "two digits" gives the
// text "09" where the integer cast gives 9.
Cast<M, S> monthAsString("string", &MonthAsString, depends);
Cast<M, S> monthAsThreeLetters("three letters", &MonthAsThreeLetters, depends);
Cast<M, S> monthAsTwoDigits("two digits", &MonthAsTwoDigits, depends);

}  // namespace

}  // namespace orv::calendar
