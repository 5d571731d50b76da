// The vocabulary of the year (year.h): one line per registration, in registration order.
#include "inspectors/calendar/month_count.h"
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

namespace orv::calendar {

namespace {

using Y = year;
using N = month_count;
using I = integer;
using S = inspector_string;
using T = time_interval;
// Serves every registration below, since none of these results reads a clock or a zone.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The plus and minus operators are overloaded; each wrapper settles on one operand pair.
Y Forward(const Y& y, const N& n) {
  return y + n;
}
Y ForwardCount(const N& n, const Y& y) {
  return n + y;
}
Y Backward(const Y& y, const N& n) {
  return y - n;
}
N Difference(const Y& a, const Y& b) {
  return a - b;
}
// Supplies the Of argument that a one-argument property getter has no place for.
boolean Leap(const Y& y) {
  return IsLeapYear(Of(), y);
}
T Length(const Y& y) {
  return LengthOfYear(Of(), y);
}

// Registration happens as these objects are constructed, in the order written.
Type<Y, FingerprintingChoice::ByBytes> yearType;
ComparableInspectorRegistration<Y> comparable(depends);  // = < <= and the aggregates
OperatorPlus<Y, N, Y> yearPlusMonthCount(&Forward, depends);
OperatorPlus<N, Y, Y> monthCountPlusYear(&ForwardCount, depends);
BinaryOperatorMinus<Y, N, Y> yearMinusMonthCount(&Backward, depends);
// Yields months, not years: 2024 - 2020 is 48 months.
BinaryOperatorMinus<Y, Y, N> yearMinusYear(&Difference, depends);
Property<Y, boolean> isLeapYear("leap", "leaps", &Leap, depends);
Property<Y, T> lengthOfYear("length", "lengths", &Length, depends);
// One function backs both the property and the cast, so they accept the same numbers. The result
// type comes first here but last in Cast.
NamedGlobalProperty<Y, I> integerToYear("year", "years", &IntegerAsYear, depends);
Cast<I, Y> integerAsYear("year", &IntegerAsYear, depends);
Cast<Y, I> yearAsInteger("integer", &YearAsInteger, depends);
// The text is read as an integer and then range-checked, so "1000000" parses yet still raises
// NoSuchObject.
NamedGlobalProperty<Y, S> stringToYear("year", "years", &StringAsYear, depends);
Cast<S, Y> stringAsYear("year", &StringAsYear, depends);
Cast<Y, S> yearAsString("string", &YearAsString, depends);

}  // namespace

}  // namespace orv::calendar
