// The vocabulary of the time interval type (time_interval.h): one line per registration,
// in registration order.
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/types/quantity_registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using T = time_interval;
using S = inspector_string;
// Used even for the greatest and least intervals: they take no parameters and are constants, so
// nothing outside can change them.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Adapts asString to the one signature the "string" cast registers.
S AsString(const T& a) {
  return asString(a);
}

// Stands first because the objects of a file are initialised from top to bottom; the registrations
// after it refer to this type.
Type<T, FingerprintingChoice::ByBytes> timeIntervalType;
// The units are ordinary properties without parameters, each giving an interval of one unit;
// longer intervals come from multiplying, as in 90 * second.
GlobalProperty<T> microsecond("microsecond", "microseconds", &microsecond_of, depends);
GlobalProperty<T> millisecond("millisecond", "milliseconds", &millisecond_of, depends);
GlobalProperty<T> second("second", "seconds", &second_of, depends);
GlobalProperty<T> minute("minute", "minutes", &minute_of, depends);
GlobalProperty<T> hour("hour", "hours", &hour_of, depends);
GlobalProperty<T> day("day", "days", &day_of, depends);
GlobalProperty<T> week("week", "weeks", &week_of, depends);
ComparableInspectorRegistration<T> comparable(depends);  // = < <= and the aggregates
// Takes only the dependency: the operators are chosen by the type T, so no function is named here.
QuantityArithmeticRegistration<T> arithmetic(depends);
QuantityAbsoluteValueRegistration<T> absoluteValue(depends);
GlobalProperty<T> greatest("greatest time interval", "greatest time intervals",
                           &greatest_time_interval_of, depends);
GlobalProperty<T> least("least time interval", "least time intervals", &least_time_interval_of,
                        depends);
// Shares its phrase with the cast below. Both end in StringToTimeInterval, so the property and the
// cast accept the same texts.
NamedGlobalProperty<T, S> fromText("time interval", "time intervals", &time_interval_of, depends);
Cast<S, T> stringAsTimeInterval("time interval", &StringToTimeInterval, depends);
Cast<T, S> timeIntervalAsString("string", &AsString, depends);

}  // namespace

}  // namespace orv::values
