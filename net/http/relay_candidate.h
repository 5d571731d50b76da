#pragma once
// Relay candidates: the hosts the agent might register with, what it has learnt of their
// network distance, and their stored byte form.
//
// HostInfo is one host: its name, an expiry time that the builder of a host list sets (only
// carried here), one address and port, its priority (lower is preferred), its weight within
// its priority, and the highest TTL at which it may be pinged (255: no limit).
// HostSelectorEntry adds what the host selector learns: a lower and an upper bound on the
// number of routers between the agent and the host (0: the host is on the agent's own
// subnet; 255 as the upper bound: none found yet, as the lower bound: unreachable), the size
// and total weight of its priority group when it was last shuffled, and the routers of the
// first 20 hops.
//
// Stored form (all integers big-endian), which is also how the selected relay is persisted:
//   HostInfo:  name length n (4), name (n), time in whole seconds since 1970 (4),
//              address in its 26-byte form with zone index, port (2), priority (2),
//              weight (2): 40 + n bytes. The TTL limit is not stored.
//   HostSelectorEntry: its HostInfo, minimum distance (1), maximum distance (1), group
//              size (4), group weight (4), gateway count g = min(minimum distance, 20) (4),
//              then g addresses of 26 bytes.
// Time: only whole seconds from 1970 to 2106 survive; the "none" time (Instant::First())
// is stored as the low 32 bits of its own second count and reads back as itself. A real
// time with that same second count (one second in April 2040) is stored one second earlier.
//
//   BufferOfSize<1024> out;
//   out << entry;                                // DataTooSmall when FlattenedLength won't fit
//   ConstBuffer in(out.Used());
//   HostSelectorEntry again;
//   in >> again;                                 // ConstDataTooSmall on short data
//
// Values; no shared state.

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/big_endian.h"
#include "foundation/base/bytes/data.h"
#include "foundation/base/text/text_receivers.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "net/http/ip_address.h"

namespace orv::http {

using IPPort = std::uint16_t;

struct IPPortAddress {
  IPAddressUnified address;
  IPPort port = 0;
};

struct HostInfo {
  base::CopiedUString<base::UTF8> name;
  base::Instant time = base::Instant::First();  // none
  IPPortAddress address;
  std::uint16_t priority = 65535;
  std::uint16_t weight = 0;
  std::uint8_t ttlLimit = 255;
};

struct HostSelectorEntry : HostInfo {
  static constexpr unsigned kGatewayCount = 20;

  std::uint8_t minimumDistance = 255;
  std::uint8_t maximumDistance = 255;
  std::uint32_t groupSize = 0;
  std::uint32_t groupWeight = 0;
  // Element k: the router at hop k + 1 on the way to the host, as far as it answered.
  IPAddressUnified gateways[kGatewayCount];

  // The routers of hops 1 to min(minimum distance, 20). A view into this entry.
  base::ConstArrayOf<IPAddressUnified> GatewayAddresses() const;
};

// The room a writer demands: n + 44 for a HostInfo (four bytes more than its form), and
// n + 574 for an entry (its largest form, with 20 gateways). Cut to 32 bits.
std::uint32_t FlattenedLength(const HostInfo& host);
std::uint32_t FlattenedLength(const HostSelectorEntry& entry);

// Write the stored form at the cursor and advance it. Too little room (less than
// FlattenedLength) or a name longer than 32 bits can count: DataTooSmall, nothing written.
base::Buffer& operator<<(base::Buffer& out, const HostInfo& host);
base::Buffer& operator<<(base::Buffer& out, const HostSelectorEntry& entry);

// Read the stored form at the cursor and advance it; the TTL limit becomes 255. Data that
// ends before the record: ConstDataTooSmall and the cursor stays where it was; a HostInfo
// target is left unchanged, an entry target is a default entry with the fields read before
// the failure. A gateway count above 20 is read in full, the first 20 kept.
base::ConstBuffer& operator>>(base::ConstBuffer& in, HostInfo& host);
base::ConstBuffer& operator>>(base::ConstBuffer& in,
                              IPPortAddress& address);  // 26-byte address, port
base::ConstBuffer& operator>>(base::ConstBuffer& in, HostSelectorEntry& entry);

// Every entry: minimum distance 0, maximum distance 255 (the state of a fresh list).
void ClearDistanceInformation(std::vector<HostSelectorEntry>& entries);

// What the default gateway of the agent's network and its subnet mask tell of the entry's
// distance; only when the entry's address, the gateway and the mask are all IPv4. On the
// gateway's subnet: both bounds 0 (unless the upper one is 0 already). Elsewhere, when the
// bounds still allow it (minimum below 1, maximum above 1): minimum 1 and the gateway as
// the router of hop 1.
void SetDistanceBySubnet(HostSelectorEntry& entry, const IPAddressUnified& gateway,
                         const IPAddressUnified& mask);
void SetDistanceBySubnet(std::vector<HostSelectorEntry>& entries, const IPAddressUnified& gateway,
                         const IPAddressUnified& mask);

// Removes the entries whose address (family, bytes and zone index; not the port) is one of
// the addresses; the others keep their order.
void EraseAddresses(std::vector<HostSelectorEntry>& entries,
                    base::ConstArrayOf<IPAddressUnified> addresses);

}  // namespace orv::http
