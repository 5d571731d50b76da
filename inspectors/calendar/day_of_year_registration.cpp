// The vocabulary of the day of year (days.h): one line per registration, in registration
// order.
#include "inspectors/calendar/days.h"
#include "inspectors/calendar/month_count.h"
#include "inspectors/calendar/month_of_year.h"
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

using DY = day_of_year;
using DM = day_of_month;
using M = month_of_year;
using N = month_count;
using T = time_interval;
using I = integer;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The month is fixed by the template argument and the day comes from the expression. The day is
// checked against a leap year, so february 29 is accepted, while february 30 and april 31 are
// NoSuchObject.
template <Month month>
DY DayOf(const I& day) {
  return DayOfMonthOf(month, day);
}
DY Plus(const DY& d, const T& t) {
  return d + t;
}
DY IntervalPlus(const T& t, const DY& d) {
  return t + d;
}
// Steps back through the same walk as Plus, so March 1 - 1 day has no value: the day before it
// depends on the year.
DY Minus(const DY& d, const T& t) {
  return d - t;
}
// Measures forward from b, across the new year if need be: January 1 - December 31 is 1 day.
T Distance(const DY& a, const DY& b) {
  return a - b;
}
// Keeps the day number and changes only the month, so January 31 + 1 month has no value rather
// than moving to the end of February.
DY PlusMonths(const DY& d, const N& n) {
  return d + n;
}
DY MonthsPlus(const N& n, const DY& d) {
  return n + d;
}
DY MinusMonths(const DY& d, const N& n) {
  return d - n;
}

Type<DY, FingerprintingChoice::ByBytes> dayOfYearType;
ComparableInspectorRegistration<DY> comparable(depends);  // = < <= and the aggregates
// The accessors take a leading Of tag; ObjectOf adapts them to the form a property registration
// takes.
Property<DY, DM> dayOfDayOfYear("day", "days", &ObjectOf<&DayOfDayOfYear, DY>, depends);
Property<DY, M> monthOfDayOfYear("month", "months", &ObjectOf<&MonthOfDayOfYear, DY>, depends);
// Two registrations let the month and the day be written in either order; both build the same
// value.
OperatorConcatenate<M, DM, DY> monthAndDay(&MonthAndDay, depends);
OperatorConcatenate<DM, M, DY> dayAndMonth(&DayAndMonth, depends);
// The plurals simply add an s. They are part of the vocabulary, so respelling one changes which
// expressions are understood.
NamedGlobalProperty<DY, I> dayOfJanuary("january", "januarys", &DayOf<January>, depends);
NamedGlobalProperty<DY, I> dayOfFebruary("february", "februarys", &DayOf<February>, depends);
NamedGlobalProperty<DY, I> dayOfMarch("march", "marchs", &DayOf<March>, depends);
NamedGlobalProperty<DY, I> dayOfApril("april", "aprils", &DayOf<April>, depends);
NamedGlobalProperty<DY, I> dayOfMay("may", "mays", &DayOf<May>, depends);
NamedGlobalProperty<DY, I> dayOfJune("june", "junes", &DayOf<June>, depends);
NamedGlobalProperty<DY, I> dayOfJuly("july", "julys", &DayOf<July>, depends);
NamedGlobalProperty<DY, I> dayOfAugust("august", "augusts", &DayOf<August>, depends);
NamedGlobalProperty<DY, I> dayOfSeptember("september", "septembers", &DayOf<September>, depends);
NamedGlobalProperty<DY, I> dayOfOctober("october", "octobers", &DayOf<October>, depends);
NamedGlobalProperty<DY, I> dayOfNovember("november", "novembers", &DayOf<November>, depends);
NamedGlobalProperty<DY, I> dayOfDecember("december", "decembers", &DayOf<December>, depends);
OperatorPlus<DY, T, DY> dayPlusTimeInterval(&Plus, depends);
OperatorPlus<T, DY, DY> timeIntervalPlusDay(&IntervalPlus, depends);
BinaryOperatorMinus<DY, T, DY> dayMinusTimeInterval(&Minus, depends);
BinaryOperatorMinus<DY, DY, T> dayMinusDay(&Distance, depends);
// Month counts have operators of their own because a month has no fixed number of days and cannot
// be turned into an interval.
OperatorPlus<DY, N, DY> dayPlusMonthCount(&PlusMonths, depends);
OperatorPlus<N, DY, DY> monthCountPlusDay(&MonthsPlus, depends);
BinaryOperatorMinus<DY, N, DY> dayMinusMonthCount(&MinusMonths, depends);
Cast<DY, S> dayOfYearAsString("string", &DayOfYearAsString, depends);

}  // namespace

}  // namespace orv::calendar
