#pragma once

// The address-family preference of the agent's outgoing connections: which family of a
// host's resolved addresses is tried first, or whether only IPv4 is used. The agent reads
// it from the setting "_ORVClient_Comm_IPCommunicationsMode" and hands it to its transfer
// settings.
//
//   "Ipv6ThenIpv4"   IPv6 first (1)
//   "OnlyIpv4"       IPv4 only (3)
//   anything else    IPv4 first (0), the empty text included
//
// The texts compare exactly (letter case matters), as the settings tables write them.
//
// Threads: a pure function; any thread may call.
//
// Example:
//   ResolveHostAddressesOrderingMode mode =
//       SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(U8("OnlyIpv4"));
//   // mode == ResolveHostAddressesOrderingMode::IPv4Only

#include <cstdint>

#include "base/text/ustring.h"

// The HTTP client has a type and a mapping of the same names with its own values and texts
// (net/http/address_ordering.h); an inline namespace keeps the two apart at link time, so
// that a program linking both libraries gets each one's own. No file may include both.
inline namespace control_options {

enum class ResolveHostAddressesOrderingMode : uint32_t {
  IPv4First = 0,
  IPv6First = 1,
  IPv4Only = 3,
};

namespace SocketHelpers {
ResolveHostAddressesOrderingMode GetEnumResolveHostAddressesOrderingModeFromOptionString(
    const UStringRef<UTF8>& text);
}  // namespace SocketHelpers

}  // namespace control_options
