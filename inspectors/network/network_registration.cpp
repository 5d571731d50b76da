// The vocabulary of the network, its interfaces and its adapters (network_adapters.h): one
// line per registration, in registration order.
#include <net/if.h>

#include <cstring>
#include <string>

#include "base/bytes/data.h"
#include "base/errors/no_such_object.h"
#include "base/numbers/ascii.h"
#include "inspectors/network/ip_address_values.h"
#include "inspectors/network/ip_interfaces.h"
#include "inspectors/network/network_adapters.h"
#include "inspectors/network/subnet_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace {

using N = network;
using NI = network_interface;
using NA = network_adapter;
using S = inspector_string;
using V4 = ipv4_inspector_address;
using V46 = ipv4or6_inspector_address;
using NIP = network_ip_interface;
using NAI = ip_interface_of_adapter_or_network;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
// Everything here reads the machine's interfaces: the engine is not told what it depends on.
constexpr FingerprintFunction UnknownDependency = nullptr;

S Text(const std::string& text) {
  return AsInspectorString(ConstData(text.data(), text.data() + text.size()));
}

// Every entry of the snapshot, in snapshot order.
class network_interface_iterator {
 public:
  NI First(const N& n) {
    entry_ = n.Snapshot().Head();
    return Next(n);
  }
  NI Next(const N&) {
    if (entry_ == nullptr)
      throw NoSuchObject();
    const IFAddr record(entry_);
    entry_ = entry_->ifa_next;
    return NI(record);
  }

 private:
  const ifaddrs_local* entry_ = nullptr;
};

NI Interface_of(unsigned long long n, const N& net) {
  if (n == 0 || n > net.Snapshot().Count())
    throw NoSuchObject();
  const ifaddrs_local* entry = net.Snapshot().Head();
  for (unsigned long long i = 1; i < n && entry != nullptr; ++i)
    entry = entry->ifa_next;
  if (entry == nullptr)
    throw NoSuchObject();
  return NI(IFAddr(entry));
}

integer FamilyOf(const NI& i) {
  return integer(i.family);
}

// The adapters in name order.
class network_adapter_iterator {
 public:
  NA First(const N& n) {
    at_ = n.Adapters().Adapters().begin();
    return Next(n);
  }
  NA Next(const N& n) {
    if (at_ == n.Adapters().Adapters().end())
      throw NoSuchObject();
    return NA((at_++)->second);
  }

 private:
  NetworkAdapterMap::Map::const_iterator at_;
};

// The adapters whose names begin with the text, in any ASCII case, in name order.
class named_network_adapter_iterator {
 public:
  NA First(const S& prefix, const N& n) {
    at_ = n.Adapters().Adapters().begin();
    return Next(prefix, n);
  }
  NA Next(const S& prefix, const N& n) {
    const ConstData wanted = prefix.Bytes();
    const std::size_t length = wanted.Length();
    while (at_ != n.Adapters().Adapters().end()) {
      const NetworkAdapter& adapter = (at_++)->second;
      const std::string& name = adapter.Name();
      if (length <= name.size() &&
          Ascii::EqualIgnoringCase(wanted, ConstData(name.data(), name.data() + length)))
        return NA(adapter);
    }
    throw NoSuchObject();
  }

 private:
  NetworkAdapterMap::Map::const_iterator at_;
};

V4 Ipv4AddressOfAdapter(const NA& a) {
  return V4(a.Address());
}
V4 Ipv4SubnetOfAdapter(const NA& a) {
  return V4(a.Subnet());
}
V4 Ipv4SubnetAddressOfAdapter(const NA& a) {
  return V4(a.SubnetAddress());
}
S AdapterCidrAddressOf(const NA& a) {
  return IPSubnetInspectorString(a.Address(), a.Subnet(), false);
}
S Ipv4CidrOfAdapter(const NA& a) {
  return IPSubnetInspectorString(a.Address(), a.Subnet(), true);
}
S MACAddressOfAdapter(const NA& a) {
  if (a.Adapter().MACAddress().empty())
    throw NoSuchObject();
  return Text(a.Adapter().MACAddress());
}
S NameOf(const NA& a) {
  return Text(a.Adapter().Name());
}
boolean IsUpOf(const NA& a) {
  return a.Adapter().Up();
}
boolean IsLoopbackOf(const NA& a) {
  return a.Adapter().Loopback();
}
boolean MulticastSupportOf(const NA& a) {
  return a.Adapter().MulticastSupport();
}

// The IP entries of a network of the selection, in snapshot order; the record before each
// is the one the walk gave before it.
template <enumWhichIteratedInterfaces which, class T>
class gen_ip_network_interface_iterator {
 public:
  T First(const N& n) {
    next_ = n.Snapshot().GetFirstIPAddrWithParam(which);
    previous_ = IFAddr();
    return Next(n);
  }
  T Next(const N& n) {
    if (!next_)
      throw NoSuchObject();
    const IPAddr current = next_;
    const IFAddr previous = previous_;
    next_ = current.NextIPAddrWithParam(which);
    previous_ = current;
    return T(current, previous, n.SnapshotPtr(), adapter_of_network_from_name(current.Name(), n));
  }

 private:
  IPAddr next_;
  IFAddr previous_;
};

// The n-th IPv4 entry, counted from 1, as the walk of "ip interfaces" gives it.
NIP IpInterface_ip_of_network(unsigned long long n, const N& net) {
  if (n == 0 || n > net.Snapshot().IPCount())
    throw NoSuchObject();
  IPAddr current = net.Snapshot().GetFirstIPAddrWithParam(IPv4Interfaces);
  IFAddr previous;
  for (unsigned long long i = 1; i < n && current; ++i) {
    previous = current;
    current = current.NextIPAddrWithParam(IPv4Interfaces);
  }
  if (!current)
    throw NoSuchObject();
  return NIP(current, previous, net.SnapshotPtr(),
             adapter_of_network_from_name(current.Name(), net));
}

// The IP entries of one adapter of the selection; none of them is an alias.
template <enumWhichIteratedInterfaces which, class T>
class gen_ip_interface_of_adapter_iterator {
 public:
  T First(const NA& a) {
    at_ = 0;
    return Next(a);
  }
  T Next(const NA& a) {
    const std::vector<IFAddr>& records = a.Adapter().Records();
    while (at_ < records.size()) {
      const IFAddr& record = records[at_++];
      if (PassesFilter(record.Entry(), which))
        return T(IPAddr(record.Entry(), which), IFAddr(), a.Adapter().Snapshot(), a);
    }
    throw NoSuchObject();
  }

 private:
  std::size_t at_ = 0;
};

template <class T>
typename T::Address AddressOf(const T& i) {
  return typename T::Address(i.address);
}
template <class T>
typename T::Address SubnetOf(const T& i) {
  return typename T::Address(i.netmask);
}
template <class T>
typename T::Address SubnetAddressOf(const T& i) {
  return typename T::Address(i.subnetAddress);
}
template <class T>
boolean BroadcastSupportOf(const T& i) {
  return i.BroadcastSupport();
}
template <class T>
typename T::Address BroadcastAddressOf(const T& i) {
  if (!i.HasBroadcast())
    throw NoSuchObject();
  return typename T::Address(i.broadcast);
}
template <class T>
S CidrAddressOf(const T& i) {
  return IPSubnetInspectorString(i.address, i.netmask, false);
}
template <class T>
S CidrOf(const T& i) {
  return IPSubnetInspectorString(i.address, i.netmask, true);
}
template <class T, std::uint64_t bit>
boolean FlagOf(const T& i) {
  return (i.flags & bit) != 0;
}
template <class T>
S MACAddressFromIPOf(const T& i) {
  if ((i.flags & IFF_LOOPBACK) != 0)
    throw NoSuchObject();
  const LinkAddr link = i.snapshot->GetNamedLinkAddr(i.name.c_str());
  if (!link)
    throw NoSuchObject();
  const std::string mac = link.MACAddressFormattedString('-');
  if (mac.empty())
    throw NoSuchObject();
  return Text(mac);
}
boolean IsAliasOf(const NIP& i) {
  return i.alias;
}
S InterfaceNameOf(const NIP& i) {
  return Text(i.name);
}
NA AdapterOf(const NAI& i) {
  return i.adapter;
}

Type<N, FingerprintingChoice::None> networkType;
Type<NI, FingerprintingChoice::None> networkInterfaceType;
DerivedType<NIP, NI, FingerprintingChoice::None> networkIpInterfaceType;
Type<NA, FingerprintingChoice::None> networkAdapterType;
Type<NAI, FingerprintingChoice::None> networkAdapterInterfaceType;
GlobalProperty<N> networkOfWorld("network", "networks", &Network_of_world, UnknownDependency);
IteratedPropertyOf<network_interface_iterator, N, NI> interfaces("interface", "interfaces",
                                                                 &network_interface_iterator::First,
                                                                 &network_interface_iterator::Next,
                                                                 UnknownDependency);
NumberedProperty<N, NI> numberedInterface("interface", "interfaces", &Interface_of, depends);
Property<NI, integer> family("family", "families", &FamilyOf, UnknownDependency);

// The IP entries of the network.
IteratedPropertyOf<gen_ip_network_interface_iterator<IPv4Interfaces, NIP>, N, NIP> ipInterfaces(
    "ip interface", "ip interfaces", &gen_ip_network_interface_iterator<IPv4Interfaces, NIP>::First,
    &gen_ip_network_interface_iterator<IPv4Interfaces, NIP>::Next, UnknownDependency);
NumberedProperty<N, NIP> numberedIpInterface("ip interface", "ip interfaces",
                                             &IpInterface_ip_of_network, depends);
IteratedPropertyOf<gen_ip_network_interface_iterator<IPv4Interfaces, NAI>, N, NAI> ipv4Interfaces(
    "ipv4 interface", "ipv4 interfaces",
    &gen_ip_network_interface_iterator<IPv4Interfaces, NAI>::First,
    &gen_ip_network_interface_iterator<IPv4Interfaces, NAI>::Next, UnknownDependency);
IteratedPropertyOf<gen_ip_network_interface_iterator<IPv6Interfaces, NAI>, N, NAI> ipv6Interfaces(
    "ipv6 interface", "ipv6 interfaces",
    &gen_ip_network_interface_iterator<IPv6Interfaces, NAI>::First,
    &gen_ip_network_interface_iterator<IPv6Interfaces, NAI>::Next, UnknownDependency);
IteratedPropertyOf<gen_ip_network_interface_iterator<AllIPInterfaces, NAI>, N, NAI>
    ipv4or6Interfaces("ipv4or6 interface", "ipv4or6 interfaces",
                      &gen_ip_network_interface_iterator<AllIPInterfaces, NAI>::First,
                      &gen_ip_network_interface_iterator<AllIPInterfaces, NAI>::Next,
                      UnknownDependency);
Property<NIP, V4> ipAddress("address", "addresses", &AddressOf<NIP>, UnknownDependency);
Property<NIP, boolean> ipAlias("alias", "aliases", &IsAliasOf, UnknownDependency);
Property<NIP, V4> ipBroadcast("broadcast address", "broadcast addresses", &BroadcastAddressOf<NIP>,
                              UnknownDependency);
Property<NIP, boolean> ipBroadcastSupport("broadcast support", "broadcast supports",
                                          &BroadcastSupportOf<NIP>, UnknownDependency);
Property<NIP, S> ipCidrAddress("cidr address", "cidr addresses", &CidrAddressOf<NIP>,
                               UnknownDependency);
Property<NIP, S> ipCidrString("cidr string", "cidr strings", &CidrOf<NIP>, UnknownDependency);
Property<NIP, boolean> ipLoopback("loopback", "loopbacks", &FlagOf<NIP, IFF_LOOPBACK>,
                                  UnknownDependency);
Property<NIP, S> ipMac("mac address", "mac addresses", &MACAddressFromIPOf<NIP>, UnknownDependency);
Property<NIP, boolean> ipMulticast("multicast support", "multicast supports",
                                   &FlagOf<NIP, IFF_MULTICAST>, UnknownDependency);
Property<NIP, S> ipName("name", "names", &InterfaceNameOf, UnknownDependency);
Property<NIP, boolean> ipPointToPoint("point to point", "point to points",
                                      &FlagOf<NIP, IFF_POINTOPOINT>, UnknownDependency);
Property<NIP, V4> ipSubnetAddress("subnet address", "subnet addresses", &SubnetAddressOf<NIP>,
                                  UnknownDependency);
Property<NIP, V4> ipSubnetMask("subnet mask", "subnet masks", &SubnetOf<NIP>, UnknownDependency);
Property<NIP, boolean> ipUp("up", "ups", &FlagOf<NIP, IFF_UP>, UnknownDependency);
Property<NAI, V46> aiAddress("address", "addresses", &AddressOf<NAI>, UnknownDependency);
Property<NAI, V46> aiBroadcast("broadcast address", "broadcast addresses", &BroadcastAddressOf<NAI>,
                               UnknownDependency);
Property<NAI, boolean> aiBroadcastSupport("broadcast support", "broadcast supports",
                                          &BroadcastSupportOf<NAI>, UnknownDependency);
Property<NAI, S> aiCidrAddress("cidr address", "cidr addresses", &CidrAddressOf<NAI>,
                               UnknownDependency);
Property<NAI, S> aiCidrString("cidr string", "cidr strings", &CidrOf<NAI>, UnknownDependency);
Property<NAI, boolean> aiLoopback("loopback", "loopbacks", &FlagOf<NAI, IFF_LOOPBACK>,
                                  UnknownDependency);
Property<NAI, S> aiMac("mac address", "mac addresses", &MACAddressFromIPOf<NAI>, UnknownDependency);
Property<NAI, boolean> aiMulticast("multicast support", "multicast supports",
                                   &FlagOf<NAI, IFF_MULTICAST>, UnknownDependency);
Property<NAI, boolean> aiPointToPoint("point to point", "point to points",
                                      &FlagOf<NAI, IFF_POINTOPOINT>, UnknownDependency);
Property<NAI, V46> aiSubnetAddress("subnet address", "subnet addresses", &SubnetAddressOf<NAI>,
                                   UnknownDependency);
Property<NAI, V46> aiSubnetMask("subnet mask", "subnet masks", &SubnetOf<NAI>, UnknownDependency);
Property<NAI, boolean> aiUp("up", "ups", &FlagOf<NAI, IFF_UP>, UnknownDependency);
Property<NAI, NA> aiAdapter("adapter", "adapters", &AdapterOf, UnknownDependency);
IteratedPropertyOf<network_adapter_iterator, N, NA> adapters("adapter", "adapters",
                                                             &network_adapter_iterator::First,
                                                             &network_adapter_iterator::Next,
                                                             UnknownDependency);
IteratedPropertyOf<network_adapter_iterator, N, NA> anyAdapters("any adapter", "any adapters",
                                                                &network_adapter_iterator::First,
                                                                &network_adapter_iterator::Next,
                                                                UnknownDependency);
IteratedPropertyByIndexOf<named_network_adapter_iterator, N, NA, S> findAdapters(
    "find adapter", "find adapters", &named_network_adapter_iterator::First,
    &named_network_adapter_iterator::Next, depends);
Property<NA, V4> address("address", "addresses", &Ipv4AddressOfAdapter, UnknownDependency);
Property<NA, S> cidrAddress("cidr address", "cidr addresses", &AdapterCidrAddressOf,
                            UnknownDependency);
Property<NA, S> cidrString("cidr string", "cidr strings", &Ipv4CidrOfAdapter, UnknownDependency);
Property<NA, boolean> loopback("loopback", "loopbacks", &IsLoopbackOf, UnknownDependency);
Property<NA, S> macAddress("mac address", "mac addresses", &MACAddressOfAdapter, UnknownDependency);
Property<NA, boolean> multicast("multicast support", "multicast supports", &MulticastSupportOf,
                                UnknownDependency);
Property<NA, S> name("name", "names", &NameOf, UnknownDependency);
Property<NA, S> friendlyName("friendly name", "friendly names", &NameOf, UnknownDependency);
Property<NA, V4> subnetAddress("subnet address", "subnet addresses", &Ipv4SubnetAddressOfAdapter,
                               UnknownDependency);
Property<NA, V4> subnetMask("subnet mask", "subnet masks", &Ipv4SubnetOfAdapter, UnknownDependency);
Property<NA, boolean> up("up", "ups", &IsUpOf, UnknownDependency);

// The IP entries of an adapter.
IteratedPropertyOf<gen_ip_interface_of_adapter_iterator<IPv4Interfaces, NAI>, NA, NAI> adapterIpv4(
    "ipv4 interface", "ipv4 interfaces",
    &gen_ip_interface_of_adapter_iterator<IPv4Interfaces, NAI>::First,
    &gen_ip_interface_of_adapter_iterator<IPv4Interfaces, NAI>::Next, UnknownDependency);
IteratedPropertyOf<gen_ip_interface_of_adapter_iterator<IPv6Interfaces, NAI>, NA, NAI> adapterIpv6(
    "ipv6 interface", "ipv6 interfaces",
    &gen_ip_interface_of_adapter_iterator<IPv6Interfaces, NAI>::First,
    &gen_ip_interface_of_adapter_iterator<IPv6Interfaces, NAI>::Next, UnknownDependency);
IteratedPropertyOf<gen_ip_interface_of_adapter_iterator<AllIPInterfaces, NAI>, NA, NAI>
    adapterIpv4or6("ipv4or6 interface", "ipv4or6 interfaces",
                   &gen_ip_interface_of_adapter_iterator<AllIPInterfaces, NAI>::First,
                   &gen_ip_interface_of_adapter_iterator<AllIPInterfaces, NAI>::Next,
                   UnknownDependency);

}  // namespace
