// The vocabulary of the rope type (rope.h): one line per registration, in registration
// order.
#include "inspectors/values/rope.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::values {

using namespace orv::relevance_engine;

namespace {

using R = rope;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

// Concatenate has three overloads; a separate name for each gives the registrations below one
// unambiguous function address.
R RopeAndString(const R& r, const S& s) {
  return Concatenate(r, s);
}
R StringAndRope(const S& s, const R& r) {
  return Concatenate(s, r);
}
R RopeAndRope(const R& a, const R& b) {
  return Concatenate(a, b);
}
boolean RopeContains(const R& r, const S& s) {
  return Contains(r, s);
}
S RopeAsString(const R& r) {
  return AsString(r);
}

// Objects in one source file are constructed in the order they are written, so moving a line
// changes the registration order.
Type<R, FingerprintingChoice::None> ropeType;
NamedGlobalProperty<R, S> ropeOfString("rope", "ropes", &rope_of, depends);
// The first two template arguments are the operand types in order, so string before rope needs its
// own entry.
OperatorConcatenate<R, S, R> ropeAndString(&RopeAndString, depends);
OperatorConcatenate<S, R, R> stringAndRope(&StringAndRope, depends);
OperatorConcatenate<R, R, R> ropeAndRope(&RopeAndRope, depends);
RelationContains<R, S, boolean> contains(&RopeContains, depends);
// Counts UTF-8 bytes: a rope of one "é" encoded as two bytes has length 2.
Property<R, integer> length("length", "lengths", &length_of, depends);
Cast<R, S> ropeAsString("string", &RopeAsString, depends);

}  // namespace

}  // namespace orv::values
