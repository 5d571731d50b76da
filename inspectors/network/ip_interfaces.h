#pragma once
// One IP address of the machine's network snapshot (network_adapters.h) as a relevance value:
//
//   ip_network_interface<ipv4_inspector_address>     "network ip interface", IPv4 only,
//                                                    reached from a network; read by the
//                                                    engine as its parent "network interface"
//   ip_network_interface<ipv4or6_inspector_address>  "network adapter interface", IPv4 and
//                                                    IPv6, reached from a network or an adapter
//
// A value copies the entry's family, name, flags and addresses, keeps a share of the snapshot
// (for the MAC text of its physical interface) and refers to its adapter, which lives in the
// index of the network value it came from. alias: the entry follows, in the walk that
// produced it, an entry of the same physical interface (never so through an adapter).
//
// Example:
//   IPAddr first = n.Snapshot().GetFirstIPAddrWithParam(IPv4Interfaces);
//   ip_network_interface<ipv4_inspector_address> v(first, IPAddr(), n.SnapshotPtr(),
//       adapter_of_network_from_name(first.Name(), n));

#include <cstring>
#include <type_traits>

#include "inspectors/network/ip_address_values.h"
#include "inspectors/network/network_adapters.h"

namespace orv::network {

template <class A>
class ip_network_interface : public network_interface {
 public:
  ip_network_interface(const http::IPAddr& record, const http::IFAddr& previous,
                       base::SharingPtr<const http::IFAddrList> snapshot,
                       const network_adapter& adapter);
  using Address = A;  // the type of its address values

  static const char* TypeName() {
    if constexpr (std::is_same_v<A, ipv4_inspector_address>)
      return "network ip interface";
    else
      return "network adapter interface";
  }

  // The broadcast condition: the broadcast bit, not loopback, not an alias, IPv4.
  bool BroadcastSupport() const;
  // Whether broadcast holds an address: the condition holds and the system gave one (an
  // address added without one has none, rather than 0.0.0.0).
  bool HasBroadcast() const { return hasBroadcast; }

  http::IPAddressUnified address;
  http::IPAddressUnified broadcast;
  http::IPAddressUnified netmask;
  http::IPAddressUnified subnetAddress;
  bool alias = false;
  bool hasBroadcast = false;
  base::SharingPtr<const http::IFAddrList> snapshot;
  network_adapter adapter;
};

using network_ip_interface = ip_network_interface<ipv4_inspector_address>;
using ip_interface_of_adapter_or_network = ip_network_interface<ipv4or6_inspector_address>;

extern template class ip_network_interface<ipv4_inspector_address>;
extern template class ip_network_interface<ipv4or6_inspector_address>;

}  // namespace orv::network
