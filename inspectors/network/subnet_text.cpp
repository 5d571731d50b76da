#include "inspectors/network/subnet_text.h"

#include "foundation/base/bytes/data_rope.h"
#include "relevance/engine/as_inspector_string.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

USAsciiStringOfCapacity<68> IPSubnetToText(const IPSubnetUnified& subnet, bool ipv6Form,
                                           enumIPAddressToTextFormat format, char separator,
                                           bool withZone, char zoneSeparator) {
  const USAsciiStringOfCapacity<60> address =
      IPAddressToText(subnet.address, ipv6Form, format, separator, withZone, zoneSeparator);
  const USAsciiStringOfCapacity<10> prefix = MakeAsciiDecimalNumeral(subnet.prefixLength, 1);
  const ConstData slash("/");
  const ConstData pieces[] = {ConstData(address), slash, ConstData(prefix)};
  return USAsciiStringOfCapacity<68>(ConstDataRopeReference(pieces, pieces + 3));
}

inspector_string IPSubnetInspectorString(const IPAddressUnified& address,
                                         const IPAddressUnified& netmask, bool masked) {
  IPSubnetUnified subnet;
  subnet.address = masked ? address.maskThisAddress(netmask, false) : address;
  const unsigned prefix = netmask.prefixLengthOfMask();
  if (prefix > (subnet.address.isIPv6 ? 128u : 32u))
    throw SubnetPrefixLengthTooLarge();
  subnet.prefixLength = static_cast<std::uint8_t>(prefix);
  subnet.mask = netmask;
  return AsInspectorString(
      ConstData(IPSubnetToText(subnet, false, enumIPAddressToTextFormat::Compressed, 0, false, 0)));
}

}  // namespace orv::network
