// The vocabulary of regular expressions (regular_expression.h): one line per
// registration, in registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/regular_expression.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using R = regular_expression;
using S = inspector_string;
using It = regular_expression_iterator;
// Shared by each property and relation below; the type itself is registered without
// fingerprinting.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// These wrappers give each relation a function with one exact signature to point to. Equal is
// overloaded for both operand orders, so its bare name does not identify one function.
boolean StringContains(const S& s, const R& r) {
  return Contains(s, r);
}
boolean StringEquals(const S& s, const R& r) {
  return Equal(s, r);
}
boolean ExpressionEquals(const R& r, const S& s) {
  return Equal(r, s);
}
boolean StringStartsWith(const S& s, const R& r) {
  return StartsWith(s, r);
}
boolean StringEndsWith(const S& s, const R& r) {
  return EndsWith(s, r);
}

// Objects at namespace scope in one source file are constructed from top to bottom, so moving a
// line changes the registration order.
Type<R, FingerprintingChoice::None> regularExpressionType;
// The first-value function fixes the compile options, while TryNext is common to all four
// properties and ends the iteration after one value.
IteratedPropertyByIndexOfWorld<It, R, S> regex("regex", "regexes", &It::TryFirstCaseSensitive,
                                               &It::TryNext, depends);
IteratedPropertyByIndexOfWorld<It, R, S> regularExpression("regular expression",
                                                           "regular expressions",
                                                           &It::TryFirstCaseSensitive, &It::TryNext,
                                                           depends);
// Differs from "regex" in the first-value function, which adds REG_ICASE.
IteratedPropertyByIndexOfWorld<It, R, S> caseInsensitiveRegex("case insensitive regex",
                                                              "case insensitive regexes",
                                                              &It::TryFirstCaseInsensitive,
                                                              &It::TryNext, depends);
IteratedPropertyByIndexOfWorld<It, R, S> caseInsensitiveRegularExpression(
    "case insensitive regular expression", "case insensitive regular expressions",
    &It::TryFirstCaseInsensitive, &It::TryNext, depends);
Property<S, S> regexEscape("regex escape", "regex escapes", &regex_escape, depends);
RelationContains<S, R, boolean> contains(&StringContains, depends);
RelationEqual<S, R, boolean> stringEquals(&StringEquals, depends);
// The template arguments fix the operand types in order, so "r = s" needs its own registration
// beside "s = r".
RelationEqual<R, S, boolean> expressionEquals(&ExpressionEquals, depends);
RelationStartsWith<S, R, boolean> startsWith(&StringStartsWith, depends);
RelationEndsWith<S, R, boolean> endsWith(&StringEndsWith, depends);

}  // namespace

}  // namespace orv::types
