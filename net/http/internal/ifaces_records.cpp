#include "net/http/internal/ifaces_records.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "net/http/network_interfaces.h"

namespace orv::http {

namespace {

// The system calls of the enumeration; a failure raises InterfaceInfoError.
int Socket(int domain, int type, int protocol) {
  const int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
  if (fd < 0)
    throw InterfaceInfoError();
  return fd;
}

void Ioctl(int fd, unsigned long request, ifreq* argument) {
  if (::ioctl(fd, request, argument) < 0)
    throw InterfaceInfoError();
}

class SocketCloser {
 public:
  explicit SocketCloser(int fd) : fd_(fd) {}
  ~SocketCloser() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;

 private:
  int fd_;
};

class IfaddrsHolder {
 public:
  IfaddrsHolder() {
    if (::getifaddrs(&list_) != 0)
      throw InterfaceInfoError();
  }
  ~IfaddrsHolder() { ::freeifaddrs(list_); }
  IfaddrsHolder(const IfaddrsHolder&) = delete;
  IfaddrsHolder& operator=(const IfaddrsHolder&) = delete;
  const ifaddrs* Head() const { return list_; }

 private:
  ifaddrs* list_ = nullptr;
};

std::size_t SizeOfFamily(int family) {
  return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

void CopyAddress(const sockaddr* from, int family, sockaddr_storage& to) {
  std::memcpy(&to, from, SizeOfFamily(family));
}

// Whether the broadcast field of an address on a broadcast link holds a broadcast address.
// The C library fills that field from the address's peer when the system gives no broadcast
// address, and the peer of an address without one is the address itself; IPv6 has no
// broadcast addresses at all. A broadcast address is another address of the subnet.
bool IsBroadcastOf(const sockaddr& candidate, const sockaddr& address, const sockaddr* netmask) {
  if (address.sa_family != AF_INET)
    return false;
  const in_addr_t b = reinterpret_cast<const sockaddr_in&>(candidate).sin_addr.s_addr;
  const in_addr_t a = reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr;
  const in_addr_t m =
      netmask != nullptr ? reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr.s_addr : 0;
  return b != a && (b & m) == (a & m);
}

// The MTU and metric of the interface; the name's alias label is dropped, as the system
// does for these requests.
void ReadMtuAndMetric(int fd, const char* name, InterfaceRecord& record) {
  ifreq request{};
  std::strncpy(request.ifr_name, name, sizeof request.ifr_name - 1);
  if (char* colon = std::strchr(request.ifr_name, ':'))
    *colon = 0;
  Ioctl(fd, SIOCGIFMTU, &request);
  record.mtu = request.ifr_mtu;
  Ioctl(fd, SIOCGIFMETRIC, &request);
  record.metric = request.ifr_metric;
}

class SystemSource : public InterfaceRecordSource {
 public:
  std::vector<InterfaceRecord> Read() const override {
    const IfaddrsHolder list;
    const int fd = Socket(AF_INET, SOCK_DGRAM, 0);
    const SocketCloser closer(fd);
    std::vector<InterfaceRecord> links;
    std::vector<InterfaceRecord> addresses;
    for (const ifaddrs* e = list.Head(); e != nullptr; e = e->ifa_next) {
      if (e->ifa_name == nullptr)
        continue;
      InterfaceRecord r;
      r.name = e->ifa_name;
      r.flags = e->ifa_flags;
      if (e->ifa_addr == nullptr) {
        // The link record of an interface without a hardware address (a tun device) comes
        // without an address record, and so without its index.
        r.family = kLinkFamily;
        const unsigned index = ::if_nametoindex(e->ifa_name);
        r.index = index != 0 ? static_cast<int>(index) : -1;
        links.push_back(std::move(r));
        continue;
      }
      const int family = e->ifa_addr->sa_family;
      r.family = family;
      if (family == kLinkFamily) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(e->ifa_addr);
        r.index = link->sll_ifindex;
        // The C library's record holds the whole address; sockaddr_ll declares 8 bytes.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        r.hardware.assign(link->sll_addr, link->sll_addr + length);
        links.push_back(std::move(r));
      } else if (family == AF_INET || family == AF_INET6) {
        CopyAddress(e->ifa_addr, family, r.address);
        if (e->ifa_netmask != nullptr) {
          CopyAddress(e->ifa_netmask, family, r.netmask);
          r.netmask.ss_family = static_cast<sa_family_t>(family);
          r.hasNetmask = true;
        }
        // The C library keeps the broadcast and the peer address in one field.
        const sockaddr* other =
            (e->ifa_flags & IFF_POINTOPOINT) != 0 ? e->ifa_dstaddr : e->ifa_broadaddr;
        if ((e->ifa_flags & (IFF_BROADCAST | IFF_POINTOPOINT)) != 0 && other != nullptr &&
            other->sa_family == family) {
          CopyAddress(other, family, r.otherAddress);
          r.hasOtherAddress = (e->ifa_flags & IFF_POINTOPOINT) != 0 ||
                              IsBroadcastOf(*other, *e->ifa_addr, e->ifa_netmask);
        }
        ReadMtuAndMetric(fd, e->ifa_name, r);
        addresses.push_back(std::move(r));
      }
    }
    links.insert(links.end(), std::make_move_iterator(addresses.begin()),
                 std::make_move_iterator(addresses.end()));
    return links;
  }
};

std::atomic<const InterfaceRecordSource*> gInstalled{nullptr};

}  // namespace

const InterfaceRecordSource& SystemInterfaceRecords() {
  static const SystemSource source;
  return source;
}

const InterfaceRecordSource& CurrentInterfaceRecordSource() {
  const InterfaceRecordSource* installed = gInstalled.load();
  return installed != nullptr ? *installed : SystemInterfaceRecords();
}

const InterfaceRecordSource* SetInterfaceRecordSource(const InterfaceRecordSource* source) {
  return gInstalled.exchange(source);
}

}  // namespace orv::http
