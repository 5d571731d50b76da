// The vocabulary of the list aggregates (numeric_aggregates.h): one line per registration,
// in registration order.
#include "inspectors/values/numeric_aggregates.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using I = integer;
using F = floating_point;
// Binds the aggregate state classes to the names used in expressions, through objects constructed
// in the order they are written. All share this one dependency function, as a result follows from
// the list items alone.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

SimpleAggregator<IntegerSum> sum("sum", "sums", depends);
SimpleAggregator<IntegerProduct> product("product", "products", depends);
SimpleAggregator<Mean<I>> meanOfIntegers("mean", "means", depends);
SimpleAggregator<Mean<F>> meanOfFloatingPoints("mean", "means", depends);
SimpleAggregator<StandardDeviation<I>> deviationOfIntegers("standard deviation",
                                                           "standard deviations", depends);
SimpleAggregator<StandardDeviation<F>> deviationOfFloatingPoints("standard deviation",
                                                                 "standard deviations", depends);
SimpleAggregator<Conjunction> conjunction("conjunction", "conjunctions", depends);
SimpleAggregator<Disjunction> disjunction("disjunction", "disjunctions", depends);

}  // namespace

}  // namespace orv::values
