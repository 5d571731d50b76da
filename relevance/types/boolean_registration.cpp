// The vocabulary of the world, boolean and undefined types: one line per registration,
// in registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// "null" and "nothing" (as NoResults, which throws): no value, told without a throw.
bool NoValue(InspectorResult<undefined>) {
  return false;
}

// World.
Type<world, FingerprintingChoice::None> world_type;

// Boolean.
Type<boolean, FingerprintingChoice::ByBytes> boolean_type;
GlobalProperty<boolean> makeTrue("true", "trues", &true_of, depends);
GlobalProperty<boolean> makeFalse("false", "falses", &false_of, depends);
NamedGlobalProperty<boolean, S> makeBooleanFromString("boolean", "booleans", &boolean_of, depends);
Cast<S, boolean> castFromString("boolean", &asBoolean, depends);
Cast<boolean, S> castToString("string", &asString, depends);
Cast<boolean, boolean> booleanToBoolean("boolean", &booleanAsBoolean, depends);
RelationEqual<boolean, boolean, boolean> equalFunc([](const boolean& a,
                                                      const boolean& b) { return a == b; },
                                                   depends);

// Undefined.
Type<undefined, FingerprintingChoice::None> undefined_type;
GlobalProperty<undefined> nothingProperty("null", "nothing", &NoValue, depends);
GlobalProperty<undefined> nothingsProperty("nil", "nothings", &NoValue, depends);
NamedGlobalProperty<undefined, S> errorProperty("error", "errors", &MakeError, depends);
Cast<undefined, S> undefinedToString("string", &AsString, depends);

}  // namespace

}  // namespace orv::types
