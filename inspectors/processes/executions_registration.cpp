// The vocabulary of executions (executions.h), in registration order. Walks read the log
// afresh at every evaluation: no fingerprint anywhere.
#include "inspectors/processes/executions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;

namespace orv::processes {

namespace {

using E = execution;
using S = inspector_string;
constexpr FingerprintFunction UnknownDependency = nullptr;

Type<E, FingerprintingChoice::None> executionType;
IteratedPropertyByIndexOfWorld<execution_app_iterator, E, S> executions(
    "execution", "executions", &execution_app_iterator::First, &execution_app_iterator::Next,
    UnknownDependency);
Property<E, S> identity("identity", "identites", &Identity_of_execution, UnknownDependency);
Property<E, moment> time("time", "times", &Time_of_execution, UnknownDependency);
Property<E, S> type("type", "types", &Type_of_execution, UnknownDependency);
Property<E, S> path("path", "paths", &Path_of_execution, UnknownDependency);
Property<E, moment> modificationTime("modification time", "modification times",
                                     &ModificationTime_of_execution, UnknownDependency);
Property<E, S> versionInfo("version info", "version infos", &VersionInfo_of_execution,
                           UnknownDependency);
IteratedPropertyByIndexOfWorld<application_usage, TimedValue<integer>, S> usages(
    "application usage", "application usages", &application_usage::First, &application_usage::Next,
    UnknownDependency);

}  // namespace

}  // namespace orv::processes
