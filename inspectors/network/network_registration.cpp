// The vocabulary of the network, its interfaces and its adapters (network_adapters.h): one
// line per registration, in registration order.
#include <net/if.h>

#include <cstring>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/ascii.h"
#include "inspectors/network/ip_address_values.h"
#include "inspectors/network/ip_interfaces.h"
#include "inspectors/network/network_adapters.h"
#include "inspectors/network/subnet_text.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;

namespace orv::network {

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

// A walk over IP entries of the selection, registered under its phrases.
template <template <enumWhichIteratedInterfaces, class> class Walk,
          enumWhichIteratedInterfaces which, class O, class T>
struct IPWalk : IteratedPropertyOf<Walk<which, T>, O, T> {
  IPWalk(const char* singular, const char* plural)
      : IteratedPropertyOf<Walk<which, T>, O, T>(singular, plural, &Walk<which, T>::First,
                                                 &Walk<which, T>::Next, UnknownDependency) {}
};
template <enumWhichIteratedInterfaces which, class T>
using NetworkWalk = IPWalk<gen_ip_network_interface_iterator, which, N, T>;
template <enumWhichIteratedInterfaces which>
using AdapterWalk = IPWalk<gen_ip_interface_of_adapter_iterator, which, NA, NAI>;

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
NetworkWalk<IPv4Interfaces, NIP> ipInterfaces("ip interface", "ip interfaces");
NumberedProperty<N, NIP> numberedIpInterface("ip interface", "ip interfaces",
                                             &IpInterface_ip_of_network, depends);
NetworkWalk<IPv4Interfaces, NAI> ipv4Interfaces("ipv4 interface", "ipv4 interfaces");
NetworkWalk<IPv6Interfaces, NAI> ipv6Interfaces("ipv6 interface", "ipv6 interfaces");
NetworkWalk<AllIPInterfaces, NAI> ipv4or6Interfaces("ipv4or6 interface", "ipv4or6 interfaces");
// The properties both IP interface types have, one table for each.
template <class T>
struct IPInterfaceProperties {
  using A = typename T::Address;
  Property<T, A> address{"address", "addresses", &AddressOf<T>, UnknownDependency};
  Property<T, A> broadcast{"broadcast address", "broadcast addresses", &BroadcastAddressOf<T>,
                           UnknownDependency};
  Property<T, boolean> broadcastSupport{"broadcast support", "broadcast supports",
                                        &BroadcastSupportOf<T>, UnknownDependency};
  Property<T, S> cidrAddress{"cidr address", "cidr addresses", &CidrAddressOf<T>,
                             UnknownDependency};
  Property<T, S> cidrString{"cidr string", "cidr strings", &CidrOf<T>, UnknownDependency};
  Property<T, boolean> loopback{"loopback", "loopbacks", &FlagOf<T, IFF_LOOPBACK>,
                                UnknownDependency};
  Property<T, S> mac{"mac address", "mac addresses", &MACAddressFromIPOf<T>, UnknownDependency};
  Property<T, boolean> multicast{"multicast support", "multicast supports",
                                 &FlagOf<T, IFF_MULTICAST>, UnknownDependency};
  Property<T, boolean> pointToPoint{"point to point", "point to points",
                                    &FlagOf<T, IFF_POINTOPOINT>, UnknownDependency};
  Property<T, A> subnetAddress{"subnet address", "subnet addresses", &SubnetAddressOf<T>,
                               UnknownDependency};
  Property<T, A> subnetMask{"subnet mask", "subnet masks", &SubnetOf<T>, UnknownDependency};
  Property<T, boolean> up{"up", "ups", &FlagOf<T, IFF_UP>, UnknownDependency};
};

IPInterfaceProperties<NIP> ipProperties;
Property<NIP, boolean> ipAlias("alias", "aliases", &IsAliasOf, UnknownDependency);
Property<NIP, S> ipName("name", "names", &InterfaceNameOf, UnknownDependency);
IPInterfaceProperties<NAI> adapterInterfaceProperties;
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
AdapterWalk<IPv4Interfaces> adapterIpv4("ipv4 interface", "ipv4 interfaces");
AdapterWalk<IPv6Interfaces> adapterIpv6("ipv6 interface", "ipv6 interfaces");
AdapterWalk<AllIPInterfaces> adapterIpv4or6("ipv4or6 interface", "ipv4or6 interfaces");

}  // namespace

}  // namespace orv::network
