// The vocabulary of the number of months (month_count.h): one line per registration, in
// registration order.
#include "inspectors/calendar/month_count.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/types/quantity_registration.h"

namespace orv::calendar {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using N = month_count;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<N, FingerprintingChoice::ByBytes> monthCountType;
ComparableInspectorRegistration<N> comparable(depends);  // = < <= and the aggregates
GlobalProperty<N> oneMonth("month", "months", &OneMonth, depends);
GlobalProperty<N> oneYear("year", "years", &OneYear, depends);
QuantityArithmeticRegistration<N> arithmetic(depends);
Cast<N, S> monthCountAsString("string", &MonthCountAsString, depends);

}  // namespace

}  // namespace orv::calendar
