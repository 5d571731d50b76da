// The vocabulary of the service inspectors, module by module in registration order. Every
// property reads the repository anew, so only the casts depend on their value alone.
#include "inspectors/processes/smf_fmri_time.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace {

using S = inspector_string;
constexpr FingerprintFunction UnknownDependency = nullptr;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// FMRI and time values.
Type<smf_fmri, FingerprintingChoice::None> smfFmriType;
Type<smf_time, FingerprintingChoice::None> smfTimeType;
Property<smf_time, integer> secondsOfSMFTime("seconds value", "seconds values",
                                             &seconds_of_smf_time, UnknownDependency);
Property<smf_time, integer> nanosecondsOfSMFTime("nanoseconds value", "nanoseconds values",
                                                 &nanoseconds_of_smf_time, UnknownDependency);
Cast<smf_fmri, S> smfFmriAsString("string", &smf_fmri_as_string, depends);
Cast<smf_time, S> smfTimeAsString("string", &smf_time_as_string, depends);

}  // namespace
