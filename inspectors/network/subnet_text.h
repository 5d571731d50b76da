#pragma once
// A subnet written as CIDR text: the address, "/", the prefix length in decimal.
//
//   IPSubnetToText            a subnet record (net/http/ip_subnet.h) in any address format
//   IPSubnetInspectorString   an address and its netmask as a relevance string: optionally
//                             masked, the prefix length the netmask's leading one bits, the
//                             address compressed and without its zone
//
// The netmask need not be contiguous: the prefix length counts its leading one bits up to
// the first zero bit, while masking ANDs every byte of it. A netmask of the other family
// leaves the address unmasked; an IPv4 address with an IPv6 netmask of more than 32
// leading one bits raises SubnetPrefixLengthTooLarge.
//
// Pure functions; any thread.
//
// Example:
//   IPSubnetInspectorString(TextToIPAddress(ConstData("192.168.1.10")),
//                           TextToIPAddress(ConstData("255.255.255.0")), true);
//   // "192.168.1.0/24"

#include "foundation/base/numbers/numeral.h"
#include "net/http/ip_address.h"
#include "net/http/ip_subnet.h"
#include "relevance/engine/inspector_string.h"

namespace orv::network {

// The longest text is 54 bytes (50 for the address with a 10-byte zone, "/", 3 digits).
base::USAsciiStringOfCapacity<68> IPSubnetToText(const http::IPSubnetUnified& subnet, bool ipv6Form,
                                                 http::enumIPAddressToTextFormat format,
                                                 char separator, bool withZone, char zoneSeparator);

relevance_engine::inspector_string IPSubnetInspectorString(const http::IPAddressUnified& address,
                                                           const http::IPAddressUnified& netmask,
                                                           bool masked);

}  // namespace orv::network
