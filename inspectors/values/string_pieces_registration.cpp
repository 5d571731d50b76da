// The vocabulary of the pieces of a string cut at a delimiter (string_pieces.h): one line
// per registration, in registration order.
#include "inspectors/values/string_pieces.h"
#include "inspectors/values/substring.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using X = substring;
using S = inspector_string;
using Before = word_before_iterator;
using After = word_after_iterator;
using Between = word_between_iterator;
using Separated = word_separated_iterator;
// One fingerprint function for the four phrases below.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// The delimiter is the index and the string is the object; First and Next receive them in that
// order, after the result. "a,b,c" cut at "," gives "a" and "b".
IteratedPropertyByIndexOf<Before, S, X, S> before("substring before", "substrings before",
                                                  &Before::First, &Before::Next, depends);
// Gives "b" and "c" for the same input, and nothing when the delimiter does not occur.
IteratedPropertyByIndexOf<After, S, X, S> after("substring after", "substrings after",
                                                &After::First, &After::Next, depends);
// Needs two occurrences to yield anything: "a," gives no piece, "a,,b" gives one empty piece.
IteratedPropertyByIndexOf<Between, S, X, S> between("substring between", "substrings between",
                                                    &Between::First, &Between::Next, depends);
// The one phrase of the four that yields at least one piece for any input: "" gives a single empty
// substring.
IteratedPropertyByIndexOf<Separated, S, X, S> separated("substring separated by",
                                                        "substrings separated by",
                                                        &Separated::First, &Separated::Next,
                                                        depends);

}  // namespace

}  // namespace orv::values
