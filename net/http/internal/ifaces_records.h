#pragma once
// The raw interface records that the interface list (net/http/network_interfaces.h) is built
// from, and the source that reads them.
//
// The system source reads the records with getifaddrs: one link record per interface (its
// AF_PACKET entry, which carries the interface index and the hardware address) and one IP
// record per IPv4 or IPv6 address, with the interface's MTU and metric asked by ioctl
// (SIOCGIFMTU, SIOCGIFMETRIC). Tests give the list builder records of their own through a
// source of their own, so that the rules of the list (base names, aliases, ordering, cut
// hardware addresses) are checked on records no machine has.
//
//   class Fixture : public InterfaceRecordSource {
//     std::vector<InterfaceRecord> Read() const override { return {LinkRecord(...), ...}; }
//   };
//   Fixture fixture;
//   IFAddrList list(fixture);
//
// Threads: a source is read by whichever thread enumerates; the system source keeps no
// state and may be read by several threads at once.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orv::http {

// One record. Which fields count depends on the family:
// - kLinkFamily: index, hardware; the address fields are unused.
// - AF_INET, AF_INET6: address, netmask (when hasNetmask), the broadcast or point-to-point
//   peer address (when hasOtherAddress), mtu and metric.
// Records of any other family are skipped by the builder.
struct InterfaceRecord {
  std::string name;  // as the system gives it, alias label included ("eth0:1")
  std::uint64_t flags = 0;
  int family = AF_UNSPEC;
  int index = -1;                       // link records: the interface index
  std::vector<unsigned char> hardware;  // link records: the hardware address, any length
  sockaddr_storage address{};           // IP records
  bool hasNetmask = false;
  sockaddr_storage netmask{};
  bool hasOtherAddress = false;  // broadcast, or the peer of a point-to-point link
  sockaddr_storage otherAddress{};
  std::int32_t mtu = 0;
  std::int32_t metric = 0;
};

// The family of the link entries and link records: this platform's link-level socket
// address family.
inline constexpr int kLinkFamily = AF_PACKET;

class InterfaceRecordSource {
 public:
  virtual ~InterfaceRecordSource() = default;
  // A fresh snapshot: link records first, then IP records, each in the system's order.
  // A failure raises (the system source: InterfaceInfoError, net/http/network_interfaces.h).
  virtual std::vector<InterfaceRecord> Read() const = 0;
};

// The records of this machine (getifaddrs and ioctl). Raises InterfaceInfoError when a
// system call fails.
const InterfaceRecordSource& SystemInterfaceRecords();

// The source that IFAddrList() and IPAddressListSpecialized read when given none: the system
// source unless one was installed. Install at start-up or in a test, before other threads
// enumerate; null restores the system source. Returns the source installed before.
const InterfaceRecordSource& CurrentInterfaceRecordSource();
const InterfaceRecordSource* SetInterfaceRecordSource(const InterfaceRecordSource* source);

}  // namespace orv::http
