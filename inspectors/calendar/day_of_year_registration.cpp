// The vocabulary of the day of year (days.h): one line per registration, in registration
// order.
#include "inspectors/calendar/days.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace {

using DY = day_of_year;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<DY, FingerprintingChoice::ByBytes> dayOfYearType;
ComparableInspectorRegistration<DY> comparable(depends);  // = < <= and the aggregates
Cast<DY, S> dayOfYearAsString("string", &DayOfYearAsString, depends);

}  // namespace
