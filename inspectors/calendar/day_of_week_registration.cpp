// The vocabulary of the day of week (days.h): one line per registration, in registration
// order.
#include "inspectors/calendar/days.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::calendar {

namespace {

using W = day_of_week;
using T = time_interval;
using S = inspector_string;
using B = boolean;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Fixes the day at compile time, so each weekday gets its own function without parameters whose
// address a global property can take.
template <DayOfWeek day>
W TheDay() {
  return W(day);
}
// Returns the engine's boolean, as the relation registered below expects; the < on weekdays
// returns a plain bool and is not registered as a relation.
B Equal(const W& a, const W& b) {
  return a == b;
}
W Plus(const W& d, const T& t) {
  return d + t;
}
W IntervalPlus(const T& t, const W& d) {
  return t + d;
}
W Minus(const W& d, const T& t) {
  return d - t;
}
// Counts forward from b to a and is never negative: Monday - Saturday is 2 days, Saturday - Monday
// is 5.
T Distance(const W& a, const W& b) {
  return a - b;
}

Type<W, FingerprintingChoice::ByBytes> dayOfWeekType;
// Registered by itself rather than through the comparable set, which would also bring < and <= to
// a type that has only equality. It still needs the operator< of days.h to order its values.
UniqueValuesInspectorRegistration<W> uniqueValues(depends);
RelationEqual<W, W, B> dayOfWeekEqualsDayOfWeek(&Equal, depends);
GlobalProperty<W> sundayProp("sunday", "sundays", &TheDay<Sunday>, depends);
GlobalProperty<W> mondayProp("monday", "mondays", &TheDay<Monday>, depends);
GlobalProperty<W> tuesdayProp("tuesday", "tuesdays", &TheDay<Tuesday>, depends);
GlobalProperty<W> wednesdayProp("wednesday", "wednesdays", &TheDay<Wednesday>, depends);
GlobalProperty<W> thursdayProp("thursday", "thursdays", &TheDay<Thursday>, depends);
GlobalProperty<W> fridayProp("friday", "fridays", &TheDay<Friday>, depends);
GlobalProperty<W> saturdayProp("saturday", "saturdays", &TheDay<Saturday>, depends);
OperatorPlus<W, T, W> dayOfWeekPlusTimeInterval(&Plus, depends);
OperatorPlus<T, W, W> timeIntervalPlusDayOfWeek(&IntervalPlus, depends);
BinaryOperatorMinus<W, T, W> dayOfWeekMinusTimeInterval(&Minus, depends);
BinaryOperatorMinus<W, W, T> dayOfWeekMinusDayOfWeek(&Distance, depends);
NamedGlobalProperty<W, S> stringToDayOfWeek("day_of_week", "days_of_week", &StringAsDayOfWeek,
                                            depends);
// The property above and this cast share one function, so both accept "fri" and "Friday" alike.
Cast<S, W> stringAsDayOfWeek("day_of_week", &StringAsDayOfWeek, depends);
Cast<W, S> dayOfWeekAsString("string", &DayOfWeekAsString, depends);
Cast<W, S> dayOfWeekAsThreeLetters("three letters", &DayOfWeekAsThreeLetters, depends);

}  // namespace

}  // namespace orv::calendar
