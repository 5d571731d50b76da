// The vocabulary of the version type (inspector_version.h): one line per registration,
// in registration order.
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/inspector_version.h"
#include "relevance/engine/integer.h"

namespace orv::types {

using namespace orv::relevance_engine;

namespace {

using V = inspector_version;
using S = inspector_string;
// Shared by the registrations below that take a fingerprint function: the result follows from the
// operands alone, with no outside state to track.
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;

boolean EqualToString(const V& a, const S& b) {
  return a == b;
}
boolean LessThanString(const V& a, const S& b) {
  return a < b;
}
boolean LessOrEqualToString(const V& a, const S& b) {
  return a <= b;
}
// Operand types are looked up in order, so a string on the left needs its own three relations. The
// remaining ones, such as != and "is greater than", are derived by the engine from these.
boolean StringEqualTo(const S& a, const V& b) {
  return a == b;
}
boolean StringLessThan(const S& a, const V& b) {
  return a < b;
}
boolean StringLessOrEqualTo(const S& a, const V& b) {
  return a <= b;
}
// Identity, so that "as version" also works on a value that is a version already.
V VersionAsVersion(const V& v) {
  return v;
}

Property<V, integer> majorRevision("major revision", "major revisions", &major_rev_of, depends);
Property<V, integer> minorRevision("minor revision", "minor revisions", &minor_rev_of, depends);
Property<V, integer> patchRevision("patch revision", "patch revisions", &patch_rev_of, depends);
Property<V, integer> buildRevision("build revision", "build revisions", &build_rev_of, depends);
Type<V, FingerprintingChoice::ByBytes> versionType;
// Uses the same conversion as the cast from string below, so version "1.2" and "1.2" as version
// agree.
NamedGlobalProperty<V, S> versionOf("version", "versions", &UnixPlatform::AsVersion, depends);
// Equality here is not transitive: 1.2 equals both 1.2.7 and 1.2.8, which differ. Unique values
// therefore keeps those three apart, yet merges 1.2 with 1.2.0.
ComparableInspectorRegistration<V> comparable(depends);  // = < <= and the aggregates
RelationEqual<V, S, boolean> equalToString(&EqualToString, depends);
RelationLess<V, S, boolean> lessThanString(&LessThanString, depends);
RelationLessOrEqual<V, S, boolean> lessOrEqualToString(&LessOrEqualToString, depends);
RelationEqual<S, V, boolean> stringEqualTo(&StringEqualTo, depends);
RelationLess<S, V, boolean> stringLessThan(&StringLessThan, depends);
RelationLessOrEqual<S, V, boolean> stringLessOrEqualTo(&StringLessOrEqualTo, depends);
Cast<V, S> versionAsString("string", &UnixPlatform::AsString, depends);
Cast<S, V> stringAsVersion("version", &UnixPlatform::AsVersion, depends);
Cast<V, V> versionAsVersion("version", &VersionAsVersion, depends);
Property<V, V> pad("pad", "pads", &UnixPlatform::pad_of, depends);

}  // namespace

}  // namespace orv::types
