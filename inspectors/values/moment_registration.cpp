// The vocabulary of the time type (moment.h), as far as the core types need it: one line
// per registration, in registration order.
#include "inspectors/values/local_time_zone_dependency.h"
#include "inspectors/values/moment.h"
#include "inspectors/values/time_interval.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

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
NamedGlobalProperty<M, S> universalTime("universal time", "universal times", &universal_time_of,
                                        depends);
Cast<S, M> stringAsTime("time", &time_of, depends);
Cast<S, M> stringAsUniversalTime("universal time", &universal_time_of, depends);
ComparableInspectorRegistration<M> comparable(depends);  // = < <= and the aggregates
OperatorPlus<M, T, M> plus(&Plus, depends);
OperatorPlus<T, M, M> intervalPlus(&IntervalPlus, depends);
BinaryOperatorMinus<M, T, M> minus(&Minus, depends);
BinaryOperatorMinus<M, M, T> between(&Between, depends);
// Written in the local zone.
Cast<M, S> timeAsString("string", &AsString, &DependsOnLocalTimeZone);
Cast<M, S> timeAsUniversalString("universal string", &asUniversalString, depends);

}  // namespace
