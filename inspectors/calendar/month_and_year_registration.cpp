// The vocabulary of the month and year (month_and_year.h): one line per registration, in
// registration order.
#include "inspectors/calendar/month_and_year.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
#include "inspectors/calendar/year.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::calendar {

namespace {

using MY = month_and_year;
using M = month_of_year;
using Y = year;
using N = month_count;
using I = integer;
using S = inspector_string;
using T = time_interval;
// One function pointer shared by the registrations below that take a dependency argument. Being
// constexpr, it is constant-initialized, so it already has its value when those objects are
// constructed.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// MonthOfMonthAndYear expects an Of tag ahead of the object, while the property is registered with
// a function of the object alone; this wrapper supplies the tag. YearOf and LengthOf do the same
// for their functions.
M MonthOf(const MY& m) {
  return MonthOfMonthAndYear(Of(), m);
}
Y YearOf(const MY& m) {
  return YearOfMonthAndYear(Of(), m);
}
T LengthOf(const MY& m) {
  return LengthOfMonthAndYear(Of(), m);
}
// The month is a template argument because the registered function receives the integer alone and
// has no place for a second value. Each month name therefore gets its own instantiation.
template <Month month>
MY OfInteger(const I& n) {
  return MonthOfInteger(month, n);
}
// operator+ and operator- are overloaded, so these named functions each settle on one operand pair
// and give the registrations an unambiguous address.
MY Forward(const MY& m, const N& n) {
  return m + n;
}
MY ForwardCount(const N& n, const MY& m) {
  return n + m;
}
MY Backward(const MY& m, const N& n) {
  return m - n;
}
// Two months and years subtract to a month_count, not to another MY, so the result can be handed
// back to Forward or Backward.
N Difference(const MY& a, const MY& b) {
  return a - b;
}

// The objects from here on do their work by being constructed; nothing refers to them by name.
// Within a source file they are constructed top to bottom, so moving a line changes the
// registration order.
Type<MY, FingerprintingChoice::ByBytes> monthType;
ComparableInspectorRegistration<MY> comparable(depends);  // = < <= and the aggregates
Property<MY, M> monthOfMonthAndYear("month", "months", &MonthOf, depends);
Property<MY, Y> yearOfMonthAndYear("year", "years", &YearOf, depends);
Property<MY, T> lengthOfMonthAndYear("length", "lengths", &LengthOf, depends);
// Here and in the next eleven lines the integer is the object of the property: "january of 2024"
// calls OfInteger<January> with 2024.
Property<I, MY> monthJanuaryOfInteger("january", "januarys", &OfInteger<January>, depends);
Property<I, MY> monthFebruaryOfInteger("february", "februarys", &OfInteger<February>, depends);
Property<I, MY> monthMarchOfInteger("march", "marchs", &OfInteger<March>, depends);
Property<I, MY> monthAprilOfInteger("april", "aprils", &OfInteger<April>, depends);
Property<I, MY> monthMayOfInteger("may", "mays", &OfInteger<May>, depends);
Property<I, MY> monthJuneOfInteger("june", "junes", &OfInteger<June>, depends);
Property<I, MY> monthJulyOfInteger("july", "julys", &OfInteger<July>, depends);
Property<I, MY> monthAugustOfInteger("august", "augusts", &OfInteger<August>, depends);
Property<I, MY> monthSeptemberOfInteger("september", "septembers", &OfInteger<September>, depends);
Property<I, MY> monthOctoberOfInteger("october", "octobers", &OfInteger<October>, depends);
Property<I, MY> monthNovemberOfInteger("november", "novembers", &OfInteger<November>, depends);
Property<I, MY> monthDecemberOfInteger("december", "decembers", &OfInteger<December>, depends);
// Both operand orders are registered, so a month and a year concatenate to an MY whichever comes
// first.
OperatorConcatenate<M, Y, MY> monthAndYear(&MonthAndYear, depends);
OperatorConcatenate<Y, M, MY> yearAndMonth(&YearAndMonth, depends);
OperatorPlus<MY, N, MY> monthPlusMonthCount(&Forward, depends);
OperatorPlus<N, MY, MY> monthCountPlusMonth(&ForwardCount, depends);
// Minus takes an MY on the left in both forms; no entry subtracts an MY from a count.
BinaryOperatorMinus<MY, N, MY> monthMinusMonthCount(&Backward, depends);
BinaryOperatorMinus<MY, MY, N> monthMinusMonth(&Difference, depends);
Cast<MY, S> monthAsString("string", &MonthAndYearAsString, depends);

}  // namespace

}  // namespace orv::calendar
