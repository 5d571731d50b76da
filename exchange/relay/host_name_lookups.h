#pragma once
// Two lookups through the resolver layer: the addresses of a relay's host name, for a relay
// list that names a relay without its address, and the fully qualified name of this
// computer.
//
//   std::vector<IPAddressUnified> a =
//       NameToIPAddresses(U8("relay.example."), ResolveHostAddressesOrderingMode::Ipv4ThenIpv6);
//
// Blocking calls on the caller's thread; no shared state.

#include <cstddef>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "net/http/address_ordering.h"
#include "net/http/host_address_resolver.h"
#include "net/http/ip_address.h"

namespace orv::relay {

// The IPv4 and IPv6 addresses of the name, one family after another in the mode's order;
// empty when it does not resolve. One trailing "." is dropped first. Exceptions of the
// resolver layer pass through.
std::vector<http::IPAddressUnified> NameToIPAddresses(
    const base::UStringRef<base::UTF8>& hostName, http::ResolveHostAddressesOrderingMode mode,
    http::NameLookup& lookup = http::SystemNameLookup());

// This computer's fully qualified name, zero-terminated, in a block from `allocate` that the
// caller releases with the matching release function. False, storing nothing, when either
// pointer is empty, the host name cannot be read, the name service knows no entry for it, or
// `allocate` gives no block. `unused` has no effect.
bool GetDnsDomainName(char** result, void* (*allocate)(std::size_t), bool unused,
                      http::NameLookup& lookup = http::SystemNameLookup());

}  // namespace orv::relay
