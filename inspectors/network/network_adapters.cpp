#include "inspectors/network/network_adapters.h"

#include <net/if.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <utility>

#include "foundation/base/errors/no_such_object.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::network {

namespace {

constexpr std::uint64_t kUp = IFF_UP;
constexpr std::uint64_t kLoopback = IFF_LOOPBACK;
constexpr std::uint64_t kMulticast = IFF_MULTICAST;

// The system's families and the numbers the vocabulary shows for them.
constexpr std::pair<int, std::uint16_t> kFamilyNumbers[] = {
    {AF_INET, 2},
    {AF_INET6, 26},
    {kLinkFamily, 25},
};

}  // namespace

std::uint16_t FamilyNumber(int systemFamily) {
  for (const auto& [system, number] : kFamilyNumbers)
    if (system == systemFamily)
      return number;
  return 0;
}

NetworkAdapter::NetworkAdapter(SharingPtr<const IFAddrList> snapshot, std::string name)
    : snapshot_(std::move(snapshot)), name_(std::move(name)) {
  for (IFAddr r(snapshot_->Head()); r; r = IFAddr(r.Entry()->ifa_next)) {
    if (name_ != r.Name())
      continue;
    records_.push_back(r);
    if (r.Family() == kLinkFamily)
      mac_ = LinkAddr(r.Entry()).MACAddressFormattedString('-');
    up_ = up_ || (r.Flags() & kUp) != 0;
    loopback_ = loopback_ || (r.Flags() & kLoopback) != 0;
    multicast_ = multicast_ || (r.Flags() & kMulticast) != 0;
  }
  if (records_.empty())
    throw NoNamedInterfaces();
}

IPAddr NetworkAdapter::IPInterface() const {
  for (const IFAddr& r : records_)
    if (r.Family() == AF_INET)
      return IPAddr(r.Entry(), AllIPInterfaces);
  return IPAddr();
}

NetworkAdapterMap::NetworkAdapterMap(const SharingPtr<const IFAddrList>& snapshot) {
  for (const ifaddrs_local* e = snapshot->Head(); e != nullptr; e = e->ifa_next)
    if (adapters_.find(e->ifa_name) == adapters_.end())
      adapters_.emplace(e->ifa_name, NetworkAdapter(snapshot, e->ifa_name));
}

namespace {
IPAddr PrimaryOrRaise(const NetworkAdapter& adapter) {
  IPAddr primary = adapter.IPInterface();
  if (!primary)
    throw NoSuchObject();
  return primary;
}
}  // namespace

IPAddressUnified network_adapter::Address() const {
  return PrimaryOrRaise(*adapter_).Address();
}
IPAddressUnified network_adapter::Subnet() const {
  return PrimaryOrRaise(*adapter_).NetMask();
}
IPAddressUnified network_adapter::SubnetAddress() const {
  return PrimaryOrRaise(*adapter_).SubnetAddress();
}

network_interface::network_interface(const IFAddr& record)
    : family(FamilyNumber(record.Family())), name(record.Name()), flags(record.Flags()) {}

network Network_of_world() {
  SharingPtr<const IFAddrList> snapshot(std::make_unique<const IFAddrList>().release());
  SharingPtr<const NetworkAdapterMap> adapters(new NetworkAdapterMap(snapshot));
  return network(std::move(snapshot), std::move(adapters));
}

network_adapter adapter_of_network_from_name(const std::string& name, const network& n) {
  const auto& map = n.Adapters().Adapters();
  auto found = map.find(name);
  if (found == map.end())
    throw NoSuchObject();
  return network_adapter(found->second);
}

}  // namespace orv::network
