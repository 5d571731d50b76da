// The vocabulary of the "cast" type: one line per registration, in registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_cast.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
using T = inspector_type;
using C = inspector_cast;
using It = inspector_cast_iterator;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

Type<inspector_cast, FingerprintingChoice::None> inspector_cast_type;
IteratedPropertyOfWorld<It, C> casts("cast", "casts", &It::First, &It::Next, depends);
IteratedPropertyByIndexOfWorld<It, C, S> castsByName("cast", "casts", &It::FirstWithName,
                                                     &It::NextWithName, depends);
IteratedPropertyOf<It, T, C> catstFrom("cast from", "casts from", &It::FirstWithInput,
                                       &It::NextWithInput, depends);
IteratedPropertyByIndexOfWorld<It, C, T> catstTo("cast returning", "casts returning",
                                                 &It::FirstWithResult, &It::NextWithResult,
                                                 depends);
Property<C, S> name("name", "names", &name_of_cast, depends);
Property<C, T> operandType("operand type", "operand types", &operand_type, depends);
Property<C, T> resultType("result type", "result types", &result_type, depends);
Cast<C, S> castToString("string", &asString, depends);

}  // namespace

}  // namespace orv::types
