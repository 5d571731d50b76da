// The vocabulary of regular expression matches (regular_expression_match.h): one line per
// registration, in registration order. The matches are substrings of the value inspectors,
// so they are registered here rather than with the regular expressions.
#include "inspectors/values/regular_expression_match.h"
#include "inspectors/values/substring.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/reflection_support.h"
#include "relevance/types/regular_expression.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using M = regular_expression_match;
using R = regular_expression;
using S = inspector_string;
using Search = regular_expression_match_iterator;
using Parts = regular_expression_match_part_iterator;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

DerivedType<M, substring, FingerprintingChoice::None> matchType;
IteratedPropertyByIndexOf<Search, S, M, R> matches("match", "matches", &Search::First,
                                                   &Search::Next, depends);
IteratedPropertyByIndexOf<Search, S, M, R> firstMatch("first match", "first matches",
                                                      &Search::FirstOfFirstMatch,
                                                      &Search::NextOfFirstMatch, depends);
IteratedPropertyOf<Parts, M, substring> parts("parenthesized part", "parenthesized parts",
                                              &Parts::First, &Parts::Next, depends);
NumberedProperty<M, substring> part("parenthesized part", "parenthesized parts", &MatchPart,
                                    depends);

}  // namespace

}  // namespace orv::values
