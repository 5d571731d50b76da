// The vocabulary of the uuid type (uuid.h): one line per registration, in registration order.
// Everything depends on its operands alone, but the two world properties, which take the
// registration default.
#include "inspectors/hardware/uuid.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/comparable_registration.h"

namespace orv::hardware {

using namespace orv::relevance_engine;
using namespace orv::types;

namespace {

using U = uuid;
using S = inspector_string;
using BS = binary_string;
using B = boolean;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction unknown = nullptr;

S AsString(const U& u) {
  return UuidAsString(u);
}
B EqualString(const U& a, const S& b) {
  return a == b;
}
B LessEqualString(const U& a, const S& b) {
  return a <= b;
}
B LessString(const U& a, const S& b) {
  return a < b;
}
B StringEqual(const S& a, const U& b) {
  return a == b;
}
B StringLessEqual(const S& a, const U& b) {
  return a <= b;
}
B StringLess(const S& a, const U& b) {
  return a < b;
}

NamedGlobalProperty<U, S> UuidOfWorld("uuid", "uuids", &uuidOfWorld, unknown);
NamedGlobalProperty<U, BS> UuidOfWorldBinaryString("uuid", "uuids", &uuidOfWorldBinaryString,
                                                   unknown);
Type<U, FingerprintingChoice::None> uuidType;
Cast<U, S> uuidAsString("string", &AsString, depends);
Cast<U, S> uuidAsHexadecimal("hexadecimal", &UuidAsHexadecimal, depends);
Cast<U, BS> uuidAsBinaryString("binary_string", &UuidAsBinaryString, depends);
ComparableInspectorRegistration<U> comparableUuid(depends);
RelationEqual<U, S, B> uuidEQString(&EqualString, depends);
RelationLessOrEqual<U, S, B> uuidLEString(&LessEqualString, depends);
RelationLess<U, S, B> uuidLTString(&LessString, depends);
RelationEqual<S, U, B> stringEQUuid(&StringEqual, depends);
RelationLessOrEqual<S, U, B> stringLEUuid(&StringLessEqual, depends);
RelationLess<S, U, B> stringLTUuid(&StringLess, depends);

}  // namespace

}  // namespace orv::hardware
