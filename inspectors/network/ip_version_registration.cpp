// The vocabulary of the IP version type (ip_version.h): one line per registration, in
// registration order.
#include "inspectors/network/ip_version.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"

namespace orv::network {

using namespace orv::relevance_engine;

namespace {

using V = ip_version;
using S = inspector_string;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
// The three constants and the numbered property are registered without a fingerprint
// function, as every global property of this family that names a value of its own.
constexpr FingerprintFunction UnknownDependency = nullptr;

template <enumIPVersion v>
V getIPVersionOutaTemplate() {
  return V(v);
}
boolean Equal(const V& a, const V& b) {
  return a == b;
}

Type<V, FingerprintingChoice::None> ipVersionType;
GlobalProperty<V> ipv4("ipv4", "ipv4s", &getIPVersionOutaTemplate<enumIPVersion::IPVersion4>,
                       UnknownDependency);
GlobalProperty<V> ipv6("ipv6", "ipv6s", &getIPVersionOutaTemplate<enumIPVersion::IPVersion6>,
                       UnknownDependency);
GlobalProperty<V> any("any ip version", "any ip versions",
                      &getIPVersionOutaTemplate<enumIPVersion::IPVersionAny>, UnknownDependency);
NumberedGlobalProperty<V> byNumber("ip version", "ip versions", &getIPVersionFromNumber,
                                   UnknownDependency);
RelationEqual<V, V, boolean> equal(&Equal, depends);
Cast<V, S> asString("string", &IPVersionAsString, depends);

}  // namespace

}  // namespace orv::network
