#pragma once
// The machine's network as relevance sees it: one interface snapshot (IFAddrList,
// net/http/network_interfaces.h) and an index of that snapshot by physical interface.
//
//   network                the value of "network": the snapshot and its adapter index, shared
//                          by every copy; the last holder frees both
//   NetworkAdapterMap      one NetworkAdapter per distinct entry name, in byte-wise name order
//   NetworkAdapter         the entries of one physical interface (link entry, then IPv4, then
//                          IPv6), the union of their up / loopback / multicast flags and the
//                          MAC text ("00-03-ba-0f-1c-2d"; empty without a usable address)
//   network_adapter        the value of "network adapter": a reference into the index of a
//                          network value, valid while that value (or a copy) lives
//   network_interface      the value of "network interface": family, name and flags copied
//                          from one entry
//
// Nothing here calls the system but Network_of_world, which takes a new snapshot each time.
// A snapshot and its index are immutable once built; any thread may read them.
//
// Example:
//   network n = Network_of_world();
//   network_adapter lo = adapter_of_network_from_name("lo", n);
//   lo.Adapter().Loopback();   // true

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/sharing.h"
#include "net/http/ip_address.h"
#include "net/http/network_interfaces.h"

namespace orv::network {

// A NetworkAdapter was asked for a name that no entry carries.
class NoNamedInterfaces : public base::DebuggableException {};

class NetworkAdapter {
 public:
  // Raises NoNamedInterfaces when no entry of the snapshot carries the name.
  NetworkAdapter(base::SharingPtr<const http::IFAddrList> snapshot, std::string name);

  const std::vector<http::IFAddr>& Records() const { return records_; }
  const base::SharingPtr<const http::IFAddrList>& Snapshot() const { return snapshot_; }
  bool Up() const { return up_; }
  bool Loopback() const { return loopback_; }
  bool MulticastSupport() const { return multicast_; }
  const std::string& Name() const { return name_; }
  const std::string& MACAddress() const { return mac_; }

  // The first IPv4 entry of the adapter; a null handle when it has none.
  http::IPAddr IPInterface() const;

 private:
  std::vector<http::IFAddr> records_;
  base::SharingPtr<const http::IFAddrList> snapshot_;
  bool up_ = false;
  bool loopback_ = false;
  bool multicast_ = false;
  std::string name_;
  std::string mac_;
};

class NetworkAdapterMap {
 public:
  explicit NetworkAdapterMap(const base::SharingPtr<const http::IFAddrList>& snapshot);
  using Map = std::map<std::string, NetworkAdapter>;  // std::string compares byte-wise
  const Map& Adapters() const { return adapters_; }

 private:
  Map adapters_;
};

class network {
 public:
  network(base::SharingPtr<const http::IFAddrList> snapshot,
          base::SharingPtr<const NetworkAdapterMap> adapters)
      : snapshot_(std::move(snapshot)), adapters_(std::move(adapters)) {}
  static const char* TypeName() { return "network"; }

  const http::IFAddrList& Snapshot() const { return *snapshot_; }
  const base::SharingPtr<const http::IFAddrList>& SnapshotPtr() const { return snapshot_; }
  const NetworkAdapterMap& Adapters() const { return *adapters_; }

 private:
  base::SharingPtr<const http::IFAddrList> snapshot_;
  base::SharingPtr<const NetworkAdapterMap> adapters_;
};

class network_adapter {
 public:
  explicit network_adapter(const NetworkAdapter& adapter) : adapter_(&adapter) {}
  static const char* TypeName() { return "network adapter"; }
  const NetworkAdapter& Adapter() const { return *adapter_; }

  // Address, netmask and subnet address of the first IPv4 entry; NoSuchObject without one.
  http::IPAddressUnified Address() const;
  http::IPAddressUnified Subnet() const;
  http::IPAddressUnified SubnetAddress() const;

 private:
  const NetworkAdapter* adapter_;
};

class network_interface {
 public:
  explicit network_interface(const http::IFAddr& record);
  static const char* TypeName() { return "network interface"; }

  std::uint16_t family = 0;  // the vocabulary's numbers: 2, 26, 25, 0 (kFamilyNumbers)
  std::string name;
  std::uint64_t flags = 0;
};

// The vocabulary's number of an entry's family: 2 IPv4, 26 IPv6, 25 link, 0 none.
std::uint16_t FamilyNumber(int systemFamily);

// A new snapshot with its index. Raises what IFAddrList raises.
network Network_of_world();
// The adapter of exactly that name (byte-wise); NoSuchObject when there is none.
network_adapter adapter_of_network_from_name(const std::string& name, const network& n);

}  // namespace orv::network
