#pragma once

// Internals of the options manager's relay URL and proxy regions, shared by their source
// files and their tests.
//
//   LocalLoopbackPreferredFamilyString  "127.0.0.1" for IPv4 first and IPv4 only; for IPv6
//                                       first "[::1]" in a URL, else "::1" (a view of a
//                                       constant text)
//   ResetRelayState, ResetProxyState    every process-wide variable of the two regions back
//                                       to its state at process start; for tests that start
//                                       over under a new settings root (the agent never
//                                       calls them)
//
// Threads: main thread only, like the options manager.
//
// Example:
//   LocalLoopbackPreferredFamilyString(ResolveHostAddressesOrderingMode::Ipv6ThenIpv4, true);

#include "net/http/address_ordering.h"
#include "foundation/base/text/ustring.h"

namespace orv::control {

base::UStringRef<base::UTF8> LocalLoopbackPreferredFamilyString(
    http::ResolveHostAddressesOrderingMode mode, bool forUrl);

namespace options_manager_internal {
void ResetRelayState();
void ResetProxyState();
}  // namespace options_manager_internal

}  // namespace orv::control
