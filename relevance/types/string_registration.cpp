// The vocabulary of the string type: one line per registration, in registration order.
// The casts to binary strings come last, with the binary string type.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// This and the next four wrappers give the relations below plain functions with one signature,
// returning the engine's boolean. Operands keep their order, which matters for everything here but
// equality.
boolean Equal(const S& a, const S& b) {
  return a == b;
}
boolean Less(const S& a, const S& b) {
  return a < b;
}
boolean LessOrEqual(const S& a, const S& b) {
  return a <= b;
}
boolean StartsWithString(const S& a, const S& b) {
  return StartsWith(a, b);
}
boolean EndsWithString(const S& a, const S& b) {
  return EndsWith(a, b);
}

// Strings are registered with ByBytes, where the set and site version list types use None. The
// definitions from here on are constructed from top to bottom, so their order is the registration
// order.
Type<inspector_string, FingerprintingChoice::ByBytes> inspector_string_type;
NamedGlobalProperty<S, S> makeString("string", "strings", &string_of, depends);
NumberedGlobalProperty<S> makeCharacter("character", "characters", &character_of, depends);
Property<S, integer> getLength("length", "lengths", &length_of, depends);
RelationEqual<S, S, boolean> operatorEqual(&Equal, depends);
RelationLess<S, S, boolean> lessx(&Less, depends);
RelationLessOrEqual<S, S, boolean> lessOrEqual(&LessOrEqual, depends);
RelationStartsWith<S, S, boolean> startsWith(&StartsWithString, depends);
RelationEndsWith<S, S, boolean> endsWith(&EndsWithString, depends);
// Contains and Concatenate are passed without a wrapper; if a name is overloaded, the parameter
// type of the constructor selects the function.
RelationContains<S, S, boolean> contains(&Contains, depends);
OperatorConcatenate<S, S, S> concatenate(&Concatenate, depends);
// These three casts have string as both source and target type, so the name alone tells them
// apart.
Cast<S, S> asUppercase("uppercase", &AsUppercase, depends);
Cast<S, S> asLowercase("lowercase", &AsLowercase, depends);
Cast<S, S> stringToString("string", &AsString, depends);

}  // namespace

}  // namespace orv::types
