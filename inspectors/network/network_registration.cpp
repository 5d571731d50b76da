// The vocabulary of the network, its interfaces and its adapters (network_adapters.h): one
// line per registration, in registration order.
#include <cstring>
#include <string>

#include "base/bytes/data.h"
#include "base/errors/no_such_object.h"
#include "base/numbers/ascii.h"
#include "inspectors/network/ip_address_values.h"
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
S CidrAddressOf(const NA& a) {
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

Type<N, FingerprintingChoice::None> networkType;
Type<NI, FingerprintingChoice::None> networkInterfaceType;
Type<NA, FingerprintingChoice::None> networkAdapterType;
GlobalProperty<N> networkOfWorld("network", "networks", &Network_of_world, UnknownDependency);
IteratedPropertyOf<network_interface_iterator, N, NI> interfaces("interface", "interfaces",
                                                                 &network_interface_iterator::First,
                                                                 &network_interface_iterator::Next,
                                                                 UnknownDependency);
NumberedProperty<N, NI> numberedInterface("interface", "interfaces", &Interface_of, depends);
Property<NI, integer> family("family", "families", &FamilyOf, UnknownDependency);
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
Property<NA, S> cidrAddress("cidr address", "cidr addresses", &CidrAddressOf, UnknownDependency);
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

}  // namespace
