#pragma once

namespace orv::http {

// The address-family preference of name resolution and of the loopback address the agent
// talks to: which families are tried, in which order.
//
// The setting text maps to it through SocketHelpers::
// GetEnumResolveHostAddressesOrderingModeFromOptionString (net/http/host_address_resolver.h);
// OnlyIpv6 has no setting text, the resolver chooses it for passive lookups on a combined
// stack. A value outside the four behaves like Ipv4ThenIpv6.

enum class ResolveHostAddressesOrderingMode : int {
  Ipv4ThenIpv6 = 0,
  Ipv6ThenIpv4 = 1,
  OnlyIpv6 = 2,
  OnlyIpv4 = 3,
};

}  // namespace orv::http
