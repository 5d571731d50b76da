// The vocabulary of the time of day with time zone (zoned_time_of_day.h): one line per
// registration, in registration order.
#include "inspectors/calendar/time_of_day.h"
#include "inspectors/calendar/zoned_time_of_day.h"
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "inspectors/values/time_zone.h"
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

using Z = zoned_time_of_day;
using D = time_of_day;
using TZ = time_zone;
using T = time_interval;
using M = moment;
using I = integer;
using S = inspector_string;
using B = boolean;
// For registrations whose answer is settled by the operands alone, so neither the clock nor the
// local zone has to enter the fingerprint.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
// The answer depends on the local zone in force.
constexpr FingerprintFunction dependsOnLocalZone = &DependsOnLocalTimeZone;
// The answer depends on the clock: no fingerprint can stand for it.
constexpr FingerprintFunction dependsOnClock = UnknownDependency;

// The registrations take the address of a function with exact parameter and result types. These
// small functions supply one for each operator and fix the result as B, Z or T.
B Less(const Z& a, const Z& b) {
  return a < b;
}
B LessOrEqual(const Z& a, const Z& b) {
  return a <= b;
}
B Equal(const Z& a, const Z& b) {
  return a == b;
}
Z Plus(const Z& z, const T& d) {
  return z + d;
}
// The parameters stand in the order of the OperatorPlus<T, Z, Z> registration, interval on the
// left.
Z IntervalPlus(const T& d, const Z& z) {
  return d + z;
}
Z Minus(const Z& z, const T& d) {
  return z - d;
}
// The second meaning of minus: two Z values give the interval between them, while Minus takes an
// interval off and stays a Z.
T Distance(const Z& a, const Z& b) {
  return a - b;
}

// Objects at namespace scope are constructed from top to bottom within one source file, so moving
// a definition changes the registration order.
Type<Z, FingerprintingChoice::ByBytes> zonedTimeOfDayType;
RelationLess<Z, Z, B> zonedTimeOfDayLessZonedTimeOfDay(&Less, depends);
RelationLessOrEqual<Z, Z, B> zonedTimeOfDayLessOrEqualsZonedTimeOfDay(&LessOrEqual, depends);
UniqueValuesInspectorRegistration<Z> uniqueValues(depends);
RelationEqual<Z, Z, B> zonedTimeOfDayEqualsZonedTimeOfDay(&Equal, depends);
// ObjectOf takes the function as a template argument, so each property gets an accessor of its
// own, fixed at compile time.
Property<Z, D> timeOfZonedTimeOfDayProp("time", "times", &ObjectOf<&TimeOfZonedTimeOfDay, Z>,
                                        depends);
Property<Z, TZ> zoneOfZonedTimeOfDayProp("zone", "zones", &ObjectOf<&ZoneOfZonedTimeOfDay, Z>,
                                         depends);
// The zone may stand on either side, and each order of operand types needs its own registration.
OperatorConcatenate<D, TZ, Z> timeOfDayAndTimeZone(&TimeOfDayAndTimeZone, depends);
OperatorConcatenate<TZ, D, Z> timeZoneAndTimeOfDay(&TimeZoneAndTimeOfDay, depends);
// Takes a value that already has a zone and gives a Z again, so concatenations chain: D with TZ
// gives Z, and that Z with a further TZ is still a Z.
OperatorConcatenate<Z, TZ, Z> zonedTimeOfDayAndTimeZone(&ZonedTimeOfDayAndTimeZone, depends);
OperatorConcatenate<TZ, Z, Z> timeZoneAndZonedTimeOfDay(&TimeZoneAndZonedTimeOfDay, depends);
OperatorPlus<Z, T, Z> zonedTimeOfDayPlusTimeInterval(&Plus, depends);
OperatorPlus<T, Z, Z> timeIntervalPlusZonedTimeOfDay(&IntervalPlus, depends);
// The right operand's type picks between the two minus registrations: T gives a Z, Z gives a T.
BinaryOperatorMinus<Z, T, Z> zonedTimeOfDayMinusTimeInterval(&Minus, depends);
BinaryOperatorMinus<Z, Z, T> zonedTimeOfDayMinusZonedTimeOfDay(&Distance, depends);
Property<Z, I> hourOfDayProp("hour_of_day", "hours_of_day", &ObjectOf<&ZonedHourOfDay, Z>, depends);
Property<Z, I> minuteOfHourProp("minute_of_hour", "minutes_of_hour",
                                &ObjectOf<&ZonedMinuteOfHour, Z>, depends);
Property<Z, I> secondOfMinuteProp("second_of_minute", "seconds_of_minute",
                                  &ObjectOf<&ZonedSecondOfMinute, Z>, depends);
// The result is a string, since an integer cannot carry a leading zero; hour_of_day gives the
// integer.
Property<Z, S> twoDigitHourProp("two digit hour", "two digit hours",
                                &ObjectOf<&ZonedTwoDigitHour, Z>, depends);
Property<Z, S> twoDigitMinuteProp("two digit minute", "two digit minutes",
                                  &ObjectOf<&ZonedTwoDigitMinute, Z>, depends);
Property<Z, S> twoDigitSecondProp("two digit second", "two digit seconds",
                                  &ObjectOf<&ZonedTwoDigitSecond, Z>, depends);
// The same function serves this property and the cast of the same name below, so a change to it
// reaches both ways of writing the conversion.
NamedGlobalProperty<Z, S> stringToZonedTimeOfDay("zoned time_of_day", "zoned times_of_day",
                                                 &StringAsZonedTimeOfDay, depends);
Cast<S, Z> stringAsZonedTimeOfDay("zoned time_of_day", &StringAsZonedTimeOfDay, depends);
Cast<S, Z> stringAsUniversalZonedTimeOfDay("universal zoned time_of_day",
                                           &StringAsUniversalZonedTimeOfDay, depends);
// The same string can give another value once the local zone changes, so the operand's fingerprint
// alone would let a stale result stand.
Cast<S, Z> stringAsLocalZonedTimeOfDay("local zoned time_of_day", &StringAsLocalZonedTimeOfDay,
                                       dependsOnLocalZone);
Cast<Z, S> zonedTimeOfDayAsString("string", &ZonedTimeOfDayAsString, depends);
// The template arguments name the object, the result and then the index, whereas IndexedObjectOf
// wants the index before the object. Moment and zone are both operands, so no clock or local zone
// is involved.
NamedProperty<M, Z, TZ> timeOfMoment("time", "times", &IndexedObjectOf<&TimeOfMoment, TZ, M>,
                                     depends);
// Naming the zone settles only the zone; the answer still moves with the clock.
NamedGlobalProperty<Z, TZ> currentTimeInZone("current time_of_day", "current times_of_day",
                                             &CurrentTimeInZone, dependsOnClock);
// Shares its names with the registration above; the form without an index comes here.
GlobalProperty<Z> currentTime("current time_of_day", "current times_of_day", &CurrentTime,
                              dependsOnClock);

}  // namespace

}  // namespace orv::calendar
