#pragma once
// The computer's network interfaces: one snapshot as a linked list of entries, and typed
// handles to walk it.
//
// A snapshot (IFAddrList) holds, in this order:
// - one link entry per physical interface: family kLinkFamily, the ORed flags of every
//   logical interface of that base name, and the hardware address in its link data;
// - one IP entry per IPv4 address, then one per IPv6 address: flags, address, netmask,
//   broadcast address (or the peer of a point-to-point link), MTU, metric and the hardware
//   address of its physical interface. The system's list gives a broadcast address only for
//   IPv4, and only one that is another address of the entry's subnet; the peer of an address
//   on a link that is not point-to-point is left out.
// The entries come from records (net/http/internal/ifaces_records.h): the system's, or a
// test's own.
// Every entry is named by its base name: the system's name cut at its first ":" (so the
// alias "eth0:1" is named "eth0") and limited to 15 characters. An IP entry whose base name
// equals that of the IP entry before it is marked aliasOfPrevious.
//
//   IFAddrList list;                                  // enumerates now; raises on failure
//   for (IPAddr a = list.GetFirstIPAddr(); a; a = a.NextIPAddr())   // IPv4, then IPv6
//     use(a.Name(), a.Address(), a.TryGetNetMask(mask));
//   for (LinkAddr l = list.GetFirstLinkAddr(); l; l = l.NextLinkAddr())
//     use(l.Name(), l.MACAddressFormattedString(':'));  // "00:11:22:aa:bb:cc", or ""
//
// Ownership: the list owns its entries from construction to FreeList() or destruction; the
// handles are pointers into it and must not outlive it. A snapshot is never refreshed: make a
// new list for a new snapshot. Lists are independent of each other, so different threads may
// enumerate at once; one list is used by one thread at a time.

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "net/http/internal/ifaces_records.h"
#include "net/http/ip_address.h"

namespace orv::http {

// Failures, all without data.
class InterfaceInfoError : public base::DebuggableException {};  // a system call of the enumeration
class GetIFAddrFailed : public base::DebuggableException {};     // the enumeration found nothing
class NotIPInterface : public base::DebuggableException {};     // an entry that fails the IP filter
class NotIP_FAMILY_LINK : public base::DebuggableException {};  // an entry that is not a link entry
class NoIFAddress : public base::DebuggableException {};
class NoIFBroadcast : public base::DebuggableException {};
class NoIFNetMask : public base::DebuggableException {};

// The link data of an entry. Link entries fill name, the hardware address and position; IP
// entries fill every field but position (0).
struct InterfaceLinkData {
  char name[16] = {};              // the base name, zero-terminated
  unsigned char macBytes[8] = {};  // macLength bytes of the hardware address
  std::int32_t macLength = 0;      // 0: none found; a longer address is cut to 8 bytes
  std::uint16_t aliasOfPrevious = 0;
  std::uint16_t addressFamily = 0;  // AF_INET or AF_INET6
  std::int32_t mtu = 0;
  std::int32_t metric = 0;
  std::uint16_t position = 0;  // link entries: the interface index, else the count before it
};

// One entry, shaped as the records of the standard getifaddrs call. A link entry's address
// is a link-level socket address (sockaddr_ll): family kLinkFamily, the interface index,
// address length macLength and the hardware address.
struct ifaddrs_local {
  ifaddrs_local* ifa_next = nullptr;
  const char* ifa_name = nullptr;  // points into ifa_data->name
  std::uint64_t ifa_flags = 0;     // IFF_UP, IFF_BROADCAST, IFF_LOOPBACK, IFF_POINTOPOINT ...
  std::unique_ptr<sockaddr_storage> ifa_addr;
  std::unique_ptr<sockaddr_storage> ifa_netmask;  // IP entries; may be null
  // The broadcast address, or the peer of a point-to-point link; may be null. (The standard
  // record's ifa_broadaddr, a name the C library takes for a macro.)
  std::unique_ptr<sockaddr_storage> ifa_broadcast;
  std::unique_ptr<InterfaceLinkData> ifa_data;
};

// Builds a snapshot from the source's records (link entries, IPv4 entries, then IPv6 entries
// when families is 2; with 1 family, no IPv6 entries). count receives the number of entries;
// the head is null when there are none. The third argument is not looked at. Raises what the
// source raises, having released what it built.
ifaddrs_local* get_ifi_info4(std::uint32_t& count, int families, int unused,
                             const InterfaceRecordSource& source);
// get_ifi_info4 with two families into head: 0 when entries were found, 1 when none; a null
// head raises InterfaceInfoError.
int SimulateGetifaddrs(ifaddrs_local*& head, const InterfaceRecordSource& source);
// Frees every entry of the list (null is allowed).
void FreeIFAddrs(ifaddrs_local* head);
// The entry's hardware address length and, in bytes, a pointer to its bytes; 0 (bytes null)
// for a null entry or one without link data.
std::int32_t findMacAddress(const ifaddrs_local* entry, const unsigned char*& bytes);

// The address of an IP entry's address record (ifa_addr, ifa_netmask, ifa_broadcast); the
// peer of a point-to-point link is read this way, as it is no broadcast address.
IPAddressUnified InterfaceAddressOf(const sockaddr_storage& record);

// Which IP entries an iteration visits. An entry's family is that of its address (none when
// it has none); link entries and entries without an address pass no filter.
enum enumWhichIteratedInterfaces {
  IPv4Interfaces = 0,
  IPv6Interfaces = 1,
  AllIPInterfaces = 2,
};
bool PassesFilter(const ifaddrs_local* entry, enumWhichIteratedInterfaces filter);

class IPAddr;
class LinkAddr;

// A handle to any entry, or null (the end of an iteration).
class IFAddr {
 public:
  explicit IFAddr(const ifaddrs_local* entry = nullptr) : entry_(entry) {}

  const ifaddrs_local* Entry() const { return entry_; }
  explicit operator bool() const { return entry_ != nullptr; }
  // The entry's base name, flags and link data; the entry must not be null. LinkData() may
  // be null.
  const char* Name() const { return entry_->ifa_name; }
  std::uint64_t Flags() const { return entry_->ifa_flags; }
  const InterfaceLinkData* LinkData() const { return entry_->ifa_data.get(); }
  // The family of the entry's address, 0 when it has none.
  int Family() const;

  // The next entry after this one that passes the filter (a null handle at the end).
  IFAddr NextIFAddrWithParam(enumWhichIteratedInterfaces filter) const;
  IPAddr NextIPAddrWithParam(enumWhichIteratedInterfaces filter) const;
  IPAddr NextIPAddr() const;
  LinkAddr NextLinkAddr() const;

 protected:
  const ifaddrs_local* entry_;
};

// A handle to an IP entry, with the filter it was found with.
class IPAddr : public IFAddr {
 public:
  IPAddr() = default;
  // Raises NotIPInterface for a non-null entry that fails the filter.
  explicit IPAddr(const ifaddrs_local* entry, enumWhichIteratedInterfaces filter = AllIPInterfaces);

  enumWhichIteratedInterfaces Filter() const { return filter_; }

  IPAddressUnified Address() const;  // NoIFAddress
  bool TryGetAddress(IPAddressUnified& out) const;
  // Only when the flags hold IFF_BROADCAST and the entry has a broadcast address.
  IPAddressUnified Broadcast() const;  // NoIFBroadcast
  bool TryGetBroadcast(IPAddressUnified& out) const;
  IPAddressUnified NetMask() const;  // NoIFNetMask
  bool TryGetNetMask(IPAddressUnified& out) const;
  // The address masked with the netmask; raises as Address() and NetMask() do.
  IPAddressUnified SubnetAddress() const;
  bool TryGetSubnetAddress(IPAddressUnified& out) const;

 private:
  enumWhichIteratedInterfaces filter_ = AllIPInterfaces;
};

// A handle to a link entry.
class LinkAddr : public IFAddr {
 public:
  LinkAddr() = default;
  // Raises NotIP_FAMILY_LINK for a non-null entry that is not a link entry.
  explicit LinkAddr(const ifaddrs_local* entry);

  // Each byte of the hardware address as two lowercase hexadecimal digits, joined by the
  // separator: "00:11:22:aa:bb:cc". Empty when the address is all zero or none was found;
  // NoIFAddress when the entry has no address record.
  std::string MACAddressFormattedString(char separator) const;
};

// One snapshot of the interfaces.
class IFAddrList {
 public:
  // Enumerates the current source (CurrentInterfaceRecordSource()) or the given one.
  // Raises InterfaceInfoError when the enumeration fails or finds no entry at all.
  IFAddrList();
  explicit IFAddrList(const InterfaceRecordSource& source);
  ~IFAddrList() { FreeList(); }
  IFAddrList(const IFAddrList&) = delete;
  IFAddrList& operator=(const IFAddrList&) = delete;

  // Frees the entries; the list is empty afterwards.
  void FreeList();

  const ifaddrs_local* Head() const { return head_; }
  std::uint32_t Count() const { return count_; }
  std::uint32_t IPCount() const { return ipCount_; }
  std::uint32_t IPv4Count() const { return ipv4Count_; }
  std::uint32_t IPv6Count() const { return ipv6Count_; }
  std::uint32_t LinkCount() const { return linkCount_; }

  IFAddr GetFirstIFAddrWithParam(enumWhichIteratedInterfaces filter) const;
  IPAddr GetFirstIPAddrWithParam(enumWhichIteratedInterfaces filter) const;
  IPAddr GetFirstIPAddr() const { return GetFirstIPAddrWithParam(AllIPInterfaces); }
  LinkAddr GetFirstLinkAddr() const;
  // The first link entry of that base name; a null handle when there is none.
  LinkAddr GetNamedLinkAddr(const char* name) const;

  // Whether both lists hold the same IP addresses in the same order (zone index included).
  bool SameIPAddresses(const IFAddrList& other) const;

 private:
  void Enumerate(const InterfaceRecordSource& source);

  ifaddrs_local* head_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t ipCount_ = 0;
  std::uint32_t ipv4Count_ = 0;
  std::uint32_t ipv6Count_ = 0;
  std::uint32_t linkCount_ = 0;
};

}  // namespace orv::http
