// The vocabulary of the time zone type (time_zone.h): one line per registration, in
// registration order. The dependency "TimeZoneDependency" itself is defined once, in
// local_time_zone_dependency.cpp.
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/time_zone.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using Z = time_zone;
using T = time_interval;
using S = inspector_string;
// Suits every registration here that takes a dependency except the local zone, whose answer can
// change without any parameter changing.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The functions from here to Equal wrap overloaded operators, so that each registration can name a
// single function by its address.
Z Plus(const Z& z, const T& t) {
  return z + t;
}
Z PlusZone(const T& t, const Z& z) {
  return t + z;
}
Z Minus(const Z& z, const T& t) {
  return z - t;
}
// The difference of two zones is an interval and may be negative.
T Between(const Z& a, const Z& b) {
  return a - b;
}
boolean Equal(const Z& a, const Z& b) {
  return a == b;
}
S AsString(const Z& z) {
  return asString(z);
}

Type<Z, FingerprintingChoice::ByBytes> timeZoneType;
GlobalProperty<Z> universal("universal time zone", "universal time zones", &universal_time_zone_of,
                            depends);
// Depends on the zone setting: with the plain dependency, a stored answer would still check out
// after the local offset had changed.
GlobalProperty<Z> local("local time zone", "local time zones", &local_time_zone_of,
                        &DependsOn<timeZoneDependency>);
// Addition is registered for both operand orders, but an interval can only be subtracted from a
// zone, not the reverse.
OperatorPlus<Z, T, Z> plus(&Plus, depends);
OperatorPlus<T, Z, Z> plusZone(&PlusZone, depends);
BinaryOperatorMinus<Z, T, Z> minus(&Minus, depends);
BinaryOperatorMinus<Z, Z, T> between(&Between, depends);
// Equality is the only comparison offered to expressions; the C++ less-than serves the unique
// values below.
RelationEqual<Z, Z, boolean> equal(&Equal, depends);
NamedGlobalProperty<Z, S> fromText("time zone", "time zones", &time_zone_of, depends);
Cast<S, Z> stringAsTimeZone("time zone", &asTimeZone, depends);
Cast<Z, S> timeZoneAsString("string", &AsString, depends);
UniqueValuesInspectorRegistration<Z> uniqueValues(depends);

}  // namespace

}  // namespace orv::values
