// The vocabulary of the "binary operator" and "unary operator" types: one line per
// registration, in registration order, the binary module first.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_operator.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/reflection_type.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using S = inspector_string;
using T = inspector_type;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

namespace binary {
using B = binary_operator;
using It = binary_operator_iterator;
Type<binary_operator, FingerprintingChoice::None> binary_operator_type;
IteratedPropertyOfWorld<It, B> properties("binary operator", "binary operators", &It::First,
                                          &It::Next, depends);
IteratedPropertyByIndexOfWorld<It, B, S> propertiesByName("binary operator", "binary operators",
                                                          &It::FirstWithName, &It::NextWithName,
                                                          depends);
IteratedPropertyByIndexOfWorld<It, B, T> propertiesReturning("binary operator returning",
                                                             "binary operators returning",
                                                             &It::FirstWithResult,
                                                             &It::NextWithResult, depends);
Property<B, S> name("name", "names", &name_of_operator, depends);
Property<B, S> symbol("symbol", "symbols", &symbol_of_operator, depends);
Property<B, T> resultType("result type", "result types", &result_type, depends);
Property<B, T> leftOperandType("left operand type", "left operand types", &left_operand_type,
                               depends);
Property<B, T> rightOperandType("right operand type", "right operand types", &right_operand_type,
                                depends);
Cast<B, S> castToString("string", &asString, depends);
}  // namespace binary

namespace unary {
using U = unary_operator;
using It = unary_operator_iterator;
Type<unary_operator, FingerprintingChoice::None> unary_operator_type;
IteratedPropertyOfWorld<It, U> properties("unary operator", "unary operators", &It::First,
                                          &It::Next, depends);
IteratedPropertyByIndexOfWorld<It, U, S> propertiesByName("unary operator", "unary operators",
                                                          &It::FirstWithName, &It::NextWithName,
                                                          depends);
IteratedPropertyByIndexOfWorld<It, U, T> propertiesReturning("unary operator returning",
                                                             "unary operators returning",
                                                             &It::FirstWithResult,
                                                             &It::NextWithResult, depends);
Property<U, S> name("name", "names", &name_of_operator, depends);
Property<U, S> symbol("symbol", "symbols", &symbol_of_operator, depends);
Property<U, T> resultType("result type", "result types", &result_type, depends);
Property<U, T> operandType("operand type", "operand types", &operand_type, depends);
Cast<U, S> castToString("string", &asString, depends);
}  // namespace unary

}  // namespace

}  // namespace orv::types
