#include "inspectors/network/ip_interfaces.h"

#include <net/if.h>
#include <sys/socket.h>

#include <utility>

using namespace orv::http;
using namespace orv::base;

namespace orv::network {

template <class A>
ip_network_interface<A>::ip_network_interface(const IPAddr& record, const IFAddr& previous,
                                              SharingPtr<const IFAddrList> shared,
                                              const network_adapter& owner)
    : network_interface(record),
      alias(previous && std::strcmp(previous.Name(), record.Name()) == 0),
      snapshot(std::move(shared)),
      adapter(owner) {
  record.TryGetAddress(address);
  hasBroadcast = BroadcastSupport() && record.TryGetBroadcast(broadcast);
  record.TryGetNetMask(netmask);
  record.TryGetSubnetAddress(subnetAddress);
}

template <class A>
bool ip_network_interface<A>::BroadcastSupport() const {
  return (flags & IFF_BROADCAST) != 0 && (flags & IFF_LOOPBACK) == 0 && !alias &&
         family == FamilyNumber(AF_INET);
}

template class ip_network_interface<ipv4_inspector_address>;
template class ip_network_interface<ipv4or6_inspector_address>;

}  // namespace orv::network
