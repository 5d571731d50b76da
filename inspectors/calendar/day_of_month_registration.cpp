// The vocabulary of the day of month (days.h): one line per registration, in registration
// order.
#include "inspectors/calendar/days.h"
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

using DM = day_of_month;
using T = time_interval;
using I = integer;
using S = inspector_string;
// The handlers registered below compute from their arguments alone, and this is the dependency
// function that goes with that.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

DM Plus(const DM& d, const T& t) {
  return d + t;
}
DM IntervalPlus(const T& t, const DM& d) {
  return t + d;
}
DM Minus(const DM& d, const T& t) {
  // The interval is negated before it is floored to days, so part of a day counts as a whole one:
  // 10 - 23 hours is 9, though 10 + 23 hours is 10.
  return d - t;
}
// The sign is kept, so 3 - 10 is minus 7 days.
T Difference(const DM& a, const DM& b) {
  return a - b;
}

// Objects in one source file are constructed in the order written, so moving a line here changes
// the registration order.
Type<DM, FingerprintingChoice::ByBytes> dayOfMonthType;
ComparableInspectorRegistration<DM> comparable(depends);  // = < <= and the aggregates
OperatorPlus<DM, T, DM> dayOfMonthPlusTimeInterval(&Plus, depends);
OperatorPlus<T, DM, DM> timeIntervalPlusDayOfMonth(&IntervalPlus, depends);
BinaryOperatorMinus<DM, T, DM> dayOfMonthMinusTimeInterval(&Minus, depends);
BinaryOperatorMinus<DM, DM, T> dayOfMonthMinusDayOfMonth(&Difference, depends);
NamedGlobalProperty<DM, I> integerToDayOfMonth("day_of_month", "days_of_month",
                                               &IntegerAsDayOfMonth, depends);
// Shares its function with the property above, so 0 or 32 ends in NoSuchObject by either route.
Cast<I, DM> integerAsDayOfMonth("day_of_month", &IntegerAsDayOfMonth, depends);
Cast<DM, I> dayOfMonthAsInteger("integer", &DayOfMonthAsInteger, depends);
NamedGlobalProperty<DM, S> stringToDayOfMonth("day_of_month", "days_of_month", &StringAsDayOfMonth,
                                              depends);
Cast<S, DM> stringAsDayOfMonth("day_of_month", &StringAsDayOfMonth, depends);
Cast<DM, S> dayOfMonthAsString("string", &DayOfMonthAsString, depends);
// Day 7 gives "07" here and "7" from the string cast.
Cast<DM, S> dayOfMonthAsTwoDigits("two digits", &DayOfMonthAsTwoDigits, depends);

}  // namespace

}  // namespace orv::calendar
