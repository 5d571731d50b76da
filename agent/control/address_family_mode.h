#pragma once

// The address-family preference of the agent's connections: which family a name's
// addresses are tried in, read from the communication setting "_ORVClient_Comm_IPCommunicationsMode",
// and the loopback address that local relay URLs are built on.
//
//   ResolveHostAddressesOrderingMode       IPv4 first (0), IPv6 first (1), IPv4 only (3)
//   SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString
//                                          "Ipv6ThenIpv4" gives IPv6 first, "OnlyIpv4" IPv4
//                                          only, every other text (the empty one included)
//                                          IPv4 first; the texts compare exactly
//   LocalLoopbackPreferredFamilyString     "127.0.0.1" for IPv4 first and IPv4 only; for IPv6
//                                          first "[::1]" when the text goes into a URL, else
//                                          "::1"
//
// These are the least the HTTP client's addressing must offer the options manager; the
// client's own address types take them over when they land. Pure functions, any thread.
//
// Example:
//   auto mode = SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(
//       U8("Ipv6ThenIpv4"));                                     // kIPv6First
//   LocalLoopbackPreferredFamilyString(mode, true);              // "[::1]"

#include <cstdint>

#include "base/text/ustring.h"

enum class ResolveHostAddressesOrderingMode : uint32_t {
  kIPv4First = 0,
  kIPv6First = 1,
  kIPv4Only = 3,
};

namespace SocketHelpers {
ResolveHostAddressesOrderingMode GetEnumResolveHostAddressesOrderingModeFromOptionString(
    const UStringRef<UTF8>& text);
}  // namespace SocketHelpers

// A view of a constant text.
UStringRef<UTF8> LocalLoopbackPreferredFamilyString(ResolveHostAddressesOrderingMode mode,
                                                    bool forUrl);
