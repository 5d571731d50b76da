// The vocabulary of the time type (moment.h): one line per registration, in registration
// order.
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using M = moment;
using T = time_interval;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

M Plus(const M& m, const T& t) {
  return m + t;
}
M IntervalPlus(const T& t, const M& m) {
  return t + m;
}
M Minus(const M& m, const T& t) {
  return m - t;
}
T Between(const M& a, const M& b) {
  return a - b;
}
S AsString(const M& m) {
  return asString(m);
}

Type<M, FingerprintingChoice::ByBytes> timeType;
NamedGlobalProperty<M, S> time("time", "times", &time_of, depends);
NamedGlobalProperty<M, S> localTime("local time", "local times", &local_time_of,
                                    &DependsOnLocalTimeZone);
NamedGlobalProperty<M, S> universalTime("universal time", "universal times", &universal_time_of,
                                        depends);
Cast<S, M> stringAsTime("time", &time_of, depends);
Cast<S, M> stringAsLocalTime("local time", &local_time_of, &DependsOnLocalTimeZone);
Cast<S, M> stringAsUniversalTime("universal time", &universal_time_of, depends);
// Read anew at every use: nothing that uses it can be reused by its fingerprint.
GlobalProperty<M> now("now", "nows", &moment_now, UnknownDependency);
ComparableInspectorRegistration<M> comparable(depends);  // = < <= and the aggregates
OperatorPlus<M, T, M> plus(&Plus, depends);
OperatorPlus<T, M, M> intervalPlus(&IntervalPlus, depends);
BinaryOperatorMinus<M, T, M> minus(&Minus, depends);
BinaryOperatorMinus<M, M, T> between(&Between, depends);
// "string" and "local string" write the same text in the local zone; only "local string"
// makes a fingerprinted result change with the zone.
Cast<M, S> timeAsString("string", &AsString, depends);
Cast<M, S> timeAsLocalString("local string", &asLocalString, &DependsOnLocalTimeZone);
Cast<M, S> timeAsUniversalString("universal string", &asUniversalString, depends);

}  // namespace

}  // namespace orv::values
