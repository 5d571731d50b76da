// The vocabulary of string positions (string_position.h): one line per registration, in
// registration order.
#include "inspectors/values/string_position.h"
#include "inspectors/values/substring.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::values {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using P = string_position;
using X = substring;
using S = inspector_string;
using Positions = string_position_iterator;
// Used by the six properties below; the type registration takes none.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

X Preceding(const P& p) {
  return preceding_text(p);
}
X Following(const P& p) {
  return following_text(p);
}

// With integer as the base, a position can be used as a number: the start of "b" in "abc" equals
// 1, and adding 1 to it gives the integer 2.
DerivedType<P, integer, FingerprintingChoice::ByBytes> stringPositionType;
// The number becomes n of position_of, which throws NoSuchObject past the end.
NumberedProperty<S, P> position("position", "positions", &position_of, depends);
// For the match "c" in "abcd", start gives 2 and end gives 3.
Property<X, P> start("start", "starts", &start_of, depends);
Property<X, P> end("end", "ends", &end_of, depends);
Property<P, X> precedingText("preceding text", "preceding texts", &Preceding, depends);
Property<P, X> followingText("following text", "following texts", &Following, depends);
// Shares its name with the numbered property above; without a number the phrase lists the
// positions from 0 to the length.
IteratedPropertyOf<Positions, S, P> positions("position", "positions", &Positions::First,
                                              &Positions::Next, depends);

}  // namespace

}  // namespace orv::values
