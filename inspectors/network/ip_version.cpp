#include "inspectors/network/ip_version.h"

#include "foundation/base/errors/no_such_object.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

ip_version ip_version::GetIPVersionFromAddress(const IPAddressUnified& address) {
  if (!address.valid)
    throw NoSuchObject();
  return ip_version(address.isIPv6 ? enumIPVersion::IPVersion6 : enumIPVersion::IPVersion4);
}

ip_version getIPVersionFromNumber(unsigned long long n) {
  return ip_version(static_cast<std::uint32_t>(n));
}

inspector_string IPVersionAsString(const ip_version& v) {
  switch (static_cast<enumIPVersion>(v.Value())) {
    case enumIPVersion::IPVersion4:
      return AsInspectorString(ConstData("ipv4"));
    case enumIPVersion::IPVersion6:
      return AsInspectorString(ConstData("ipv6"));
    case enumIPVersion::IPVersionAny:
      return AsInspectorString(ConstData("any ip version"));
  }
  throw NoSuchObject();
}

}  // namespace orv::network
