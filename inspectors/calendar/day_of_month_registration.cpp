// The vocabulary of the day of month (days.h): one line per registration, in registration
// order.
#include "inspectors/calendar/days.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace {

using DM = day_of_month;
using I = integer;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<DM, FingerprintingChoice::ByBytes> dayOfMonthType;
ComparableInspectorRegistration<DM> comparable(depends);  // = < <= and the aggregates
NamedGlobalProperty<DM, I> integerToDayOfMonth("day_of_month", "days_of_month",
                                               &IntegerAsDayOfMonth, depends);
Cast<I, DM> integerAsDayOfMonth("day_of_month", &IntegerAsDayOfMonth, depends);
Cast<DM, I> dayOfMonthAsInteger("integer", &DayOfMonthAsInteger, depends);
Cast<DM, S> dayOfMonthAsString("string", &DayOfMonthAsString, depends);

}  // namespace
