// The vocabulary of environment variables (environment.h): one line per registration, in
// registration order. The properties read the process's block anew, so none carries a
// fingerprint; the cast depends on its operand alone.
#include "inspectors/network/environment.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::network {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using E = environment;
using V = environment_variable;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

S VariableAsString(const V& v) {
  return AsString(v);
}

Type<E, FingerprintingChoice::None> environmentType;
Type<V, FingerprintingChoice::None> variableType;
GlobalProperty<E> environmentOfWorld("environment", "environments", &Environment_of_world, unknown);
IteratedPropertyOf<environment_var_iterator, E, V> variables("variable", "variables",
                                                             &environment_var_iterator::First,
                                                             &environment_var_iterator::Next,
                                                             unknown);
NamedProperty<E, V, S> variable("variable", "variables", &variable_of, unknown);
Property<V, S> name("name", "names", &name_of, unknown);
Property<V, S> value("value", "values", &value_of, unknown);
Cast<V, S> asString("string", &VariableAsString, depends);

}  // namespace

}  // namespace orv::network
