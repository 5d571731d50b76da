// The distinct strings of a list with their counts: the type "string with multiplicity"
// (a string that also answers "multiplicity"), "unique values" in ascending byte order
// and "multiplicities".
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/comparable_registration.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

UniqueValuesInspectorRegistration<inspector_string> uniqueStrings(&DependsOnlyOnParameters);

}  // namespace

}  // namespace orv::values
