// The vocabulary of the time of day (time_of_day.h): one line per registration, in
// registration order.
#include "inspectors/calendar/time_of_day.h"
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

using D = time_of_day;
using T = time_interval;
using I = integer;
using S = inspector_string;
// Shared by the registrations below; the functions they name work from their arguments alone.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Plus, IntervalPlus, Minus and Distance each fix one overload of the time_of_day operators, so
// that its address can be registered.
D Plus(const D& t, const T& d) {
  return t + d;
}
D IntervalPlus(const T& d, const D& t) {
  return d + t;
}
D Minus(const D& t, const T& d) {
  return t - d;
}
// Yields an interval, not a time of day, and depends on the order: 23:00 - 01:00 is 22 hours,
// 01:00 - 23:00 is 2 hours.
T Distance(const D& a, const D& b) {
  return a - b;
}

// These objects register by being constructed, top to bottom, so their order in the file is the
// registration order.
Type<D, FingerprintingChoice::ByBytes> timeOfDayType;
ComparableInspectorRegistration<D> comparable(depends);  // = < <= and the aggregates
OperatorPlus<D, T, D> timeOfDayPlusTimeInterval(&Plus, depends);
OperatorPlus<T, D, D> timeIntervalPlusTimeOfDay(&IntervalPlus, depends);
// Minus needs a time of day on the left; unlike plus, it has no entry with the interval first.
BinaryOperatorMinus<D, T, D> timeOfDayMinusTimeInterval(&Minus, depends);
BinaryOperatorMinus<D, D, T> timeOfDayMinusTimeOfDay(&Distance, depends);
// Midnight and Noon take neither an object nor an Of tag, so they are registered without a
// wrapper.
GlobalProperty<D> midnightProp("midnight", "midnights", &Midnight, depends);
GlobalProperty<D> noonProp("noon", "noons", &Noon, depends);
// HourOfDay takes an Of tag before the object. ObjectOf receives the function as a template
// argument and supplies the tag, leaving a plain function of the object to register.
Property<D, I> hourOfDayProp("hour_of_day", "hours_of_day", &ObjectOf<&HourOfDay, D>, depends);
Property<D, I> minuteOfHourProp("minute_of_hour", "minutes_of_hour", &ObjectOf<&MinuteOfHour, D>,
                                depends);
Property<D, I> secondOfMinuteProp("second_of_minute", "seconds_of_minute",
                                  &ObjectOf<&SecondOfMinute, D>, depends);
// The two-digit properties return text and keep the leading zero: at 07:05 this one gives "07",
// while hour_of_day gives the integer 7.
Property<D, S> twoDigitHourProp("two digit hour", "two digit hours", &ObjectOf<&TwoDigitHour, D>,
                                depends);
Property<D, S> twoDigitMinuteProp("two digit minute", "two digit minutes",
                                  &ObjectOf<&TwoDigitMinute, D>, depends);
Property<D, S> twoDigitSecondProp("two digit second", "two digit seconds",
                                  &ObjectOf<&TwoDigitSecond, D>, depends);
// The property and the cast below share one reader, so they accept the same texts and fail on the
// same ones.
NamedGlobalProperty<D, S> stringToTimeOfDay("time_of_day", "times_of_day", &StringAsTimeOfDay,
                                            depends);
Cast<S, D> stringAsTimeOfDay("time_of_day", &StringAsTimeOfDay, depends);
Cast<D, S> timeOfDayAsString("string", &TimeOfDayAsString, depends);

}  // namespace

}  // namespace orv::calendar
