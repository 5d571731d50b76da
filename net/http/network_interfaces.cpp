/*
 * Turns the records of an interface source into one singly linked list, with a link entry per base
 * name first, then the IPv4 and then the IPv6 entries, and lets callers walk it through small
 * handles. An IFAddrList fills itself on construction: Enumerate calls SimulateGetifaddrs, which
 * calls get_ifi_info4, and then counts the entries by family. IFAddr, IPAddr and LinkAddr hold
 * only a pointer into that list and step along ifa_next, so a handle must not be used after
 * FreeList. A handle with a null entry marks the end of a walk.
 */
#include "net/http/network_interfaces.h"

#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace orv::http {

namespace {

// The base name of a system name: its first 15 characters, cut at the first ":".
std::string BaseName(const std::string& name) {
  // An alias shares the base name of its interface: "eth0:1" and "eth0" both give "eth0", which is
  // how get_ifi_info4 groups them. The length limit leaves room for the terminator in
  // InterfaceLinkData::name.
  std::string base = name.substr(0, sizeof(InterfaceLinkData::name) - 1);
  const std::size_t colon = base.find(':');
  if (colon != std::string::npos)
    base.resize(colon);
  return base;
}

// What the builder learns of one physical interface.
struct hold_link_stuff {
  std::int32_t macLength = 0;
  std::string name;
  unsigned char macBytes[8] = {};
  std::uint64_t flags = 0;
  // -1 means that no link record has supplied an index yet.
  std::int32_t index = -1;
  std::int32_t position = 0;
};

// Frees a partial list unless it was handed on.
class ListHolder {
 public:
  // Covers an exception thrown while the list is being built. After Release head_ is null and
  // nothing is freed here.
  ~ListHolder() { FreeIFAddrs(head_); }
  void Append(std::unique_ptr<ifaddrs_local> entry) {
    ifaddrs_local* raw = entry.release();
    if (tail_ == nullptr)
      head_ = raw;
    else
      tail_->ifa_next = raw;
    tail_ = raw;
    ++count_;
  }
  ifaddrs_local* Release() {
    ifaddrs_local* head = head_;
    head_ = tail_ = nullptr;
    return head;
  }
  std::uint32_t Count() const { return count_; }

 private:
  ifaddrs_local* head_ = nullptr;
  ifaddrs_local* tail_ = nullptr;
  std::uint32_t count_ = 0;
};

std::unique_ptr<ifaddrs_local> NewEntry(const std::string& baseName, std::uint64_t flags) {
  auto entry = std::make_unique<ifaddrs_local>();
  entry->ifa_data = std::make_unique<InterfaceLinkData>();
  // Copies no terminator; the value-initialised name supplies it, and the size limit keeps the
  // last byte free.
  std::memcpy(entry->ifa_data->name, baseName.data(),
              std::min(baseName.size(), sizeof(entry->ifa_data->name) - 1));
  // Taken from the entry's own copy, because baseName belongs to a local of get_ifi_info4 and is
  // gone before the list is.
  entry->ifa_name = entry->ifa_data->name;
  entry->ifa_flags = flags;
  return entry;
}

std::unique_ptr<sockaddr_storage> CopyOf(const sockaddr_storage& address) {
  return std::make_unique<sockaddr_storage>(address);
}

}  // namespace

// Works in two passes over the same records: the first merges them by base name into link entries,
// the second adds one entry per IP record. IPv6 takes part only when families is 2 or more. The
// caller owns the result and frees it with FreeIFAddrs; with no wanted records it is null and
// count is 0.
ifaddrs_local* get_ifi_info4(std::uint32_t& count, int families, int /*unused*/,
                             const InterfaceRecordSource& source) {
  count = 0;
  const std::vector<InterfaceRecord> records = source.Read();
  auto wanted = [families](const InterfaceRecord& r) {
    return r.family == kLinkFamily || r.family == AF_INET ||
           (r.family == AF_INET6 && families >= 2);
  };

  // Physical pass: one record per base name, in the order the names first appear.
  std::vector<hold_link_stuff> physical;
  auto physicalOf = [&physical](const std::string& base) -> hold_link_stuff* {
    for (hold_link_stuff& p : physical)
      if (p.name == base)
        return &p;
    return nullptr;
  };
  for (const InterfaceRecord& r : records) {
    if (!wanted(r))
      continue;
    const std::string base = BaseName(r.name);
    hold_link_stuff* p = physicalOf(base);
    if (p == nullptr) {
      hold_link_stuff fresh;
      fresh.name = base;
      // Provisional: the order of first appearance, kept only if no link record brings an index.
      // The third name gets 2, and a link record with index 7 then makes it 7.
      fresh.position = static_cast<std::int32_t>(physical.size());
      physical.push_back(fresh);
      // Taken again from the vector, since push_back may have moved its elements.
      p = &physical.back();
    }
    if (r.family == kLinkFamily) {
      // The first link record with a usable index wins; later ones for the same base name don't
      // change it.
      if (p->index < 0 && r.index >= 0) {
        p->index = r.index;
        p->position = r.index;
      }
      // A link record without hardware bytes leaves the length at 0, so a later one can still
      // supply the address. Longer addresses are cut to the 8 bytes of macBytes.
      if (p->macLength == 0) {
        p->macLength = static_cast<std::int32_t>(std::min(r.hardware.size(), sizeof p->macBytes));
        std::copy_n(r.hardware.begin(), p->macLength, p->macBytes);
      }
    }
    // The link entry carries the union of the flags of its records, aliases included, while each
    // IP entry below keeps just its own.
    p->flags |= r.flags;
  }

  ListHolder list;
  for (const hold_link_stuff& p : physical) {
    // A name known only from IP records gets a link entry too, with index -1 and no hardware
    // address.
    auto entry = NewEntry(p.name, p.flags);
    InterfaceLinkData& data = *entry->ifa_data;
    data.macLength = p.macLength;
    std::copy_n(p.macBytes, sizeof data.macBytes, data.macBytes);
    data.position = static_cast<std::uint16_t>(p.position);
    entry->ifa_addr = std::make_unique<sockaddr_storage>();
    auto* link = reinterpret_cast<sockaddr_ll*>(entry->ifa_addr.get());
    link->sll_family = kLinkFamily;
    link->sll_ifindex = p.index;
    link->sll_halen = static_cast<unsigned char>(p.macLength);
    std::copy_n(p.macBytes, std::min<std::size_t>(p.macLength, sizeof link->sll_addr),
                link->sll_addr);
    list.Append(std::move(entry));
  }

  // IP entries: the IPv4 records, then the IPv6 ones, each in the source's order.
  std::string previousBase;
  // Keeps the first IP entry from counting as an alias when its base name is empty, like the
  // initial previousBase.
  bool havePrevious = false;
  for (int family : {AF_INET, AF_INET6}) {
    if (family == AF_INET6 && families < 2)
      break;
    for (const InterfaceRecord& r : records) {
      if (r.family != family)
        continue;
      const std::string base = BaseName(r.name);
      auto entry = NewEntry(base, r.flags);
      InterfaceLinkData& data = *entry->ifa_data;
      // Compares with the IP entry just before, also across the change of family: eth0, eth0:1,
      // lo, eth0 give 0, 1, 0, 0.
      data.aliasOfPrevious = havePrevious && base == previousBase ? 1 : 0;
      data.addressFamily = static_cast<std::uint16_t>(family);
      data.mtu = r.mtu;
      data.metric = r.metric;
      if (const hold_link_stuff* p = physicalOf(base)) {
        data.macLength = p->macLength;
        std::copy_n(p->macBytes, sizeof data.macBytes, data.macBytes);
      }
      entry->ifa_addr = CopyOf(r.address);
      // ifa_broadcast holds the other address for both kinds of interface; TryGetBroadcast reports
      // it only if IFF_BROADCAST is set.
      if ((r.flags & (IFF_BROADCAST | IFF_POINTOPOINT)) != 0 && r.hasOtherAddress)
        entry->ifa_broadcast = CopyOf(r.otherAddress);
      if (r.hasNetmask)
        entry->ifa_netmask = CopyOf(r.netmask);
      list.Append(std::move(entry));
      previousBase = base;
      havePrevious = true;
    }
  }
  count = list.Count();
  return list.Release();
}

int SimulateGetifaddrs(ifaddrs_local*& head, const InterfaceRecordSource& source) {
  std::uint32_t count = 0;
  // An empty result is a null head, so a source without wanted records ends in InterfaceInfoError.
  head = get_ifi_info4(count, 2, 0, source);
  if (head == nullptr)
    throw InterfaceInfoError();
  return count == 0 ? 1 : 0;
}

void FreeIFAddrs(ifaddrs_local* head) {
  while (head != nullptr) {
    // Read before the delete, which destroys the link to the rest.
    ifaddrs_local* next = head->ifa_next;
    delete head;
    head = next;
  }
}

// The bytes stay inside the entry and are valid only as long as it lives. Without an entry or its
// data, bytes is null and the length 0.
std::int32_t findMacAddress(const ifaddrs_local* entry, const unsigned char*& bytes) {
  bytes = nullptr;
  if (entry == nullptr || entry->ifa_data == nullptr)
    return 0;
  bytes = entry->ifa_data->macBytes;
  return entry->ifa_data->macLength;
}

// ---------------------------------------------------------------------------------------
// Handles.

bool PassesFilter(const ifaddrs_local* entry, enumWhichIteratedInterfaces filter) {
  if (entry == nullptr || entry->ifa_addr == nullptr)
    return false;
  const int family = entry->ifa_addr->ss_family;
  switch (filter) {
    case IPv4Interfaces:
      return family == AF_INET;
    case IPv6Interfaces:
      return family == AF_INET6;
    case AllIPInterfaces:
      return family == AF_INET || family == AF_INET6;
  }
  return false;
}

int IFAddr::Family() const {
  return entry_ != nullptr && entry_->ifa_addr != nullptr ? entry_->ifa_addr->ss_family : 0;
}

namespace {

// The given entry is itself a candidate, so the Next methods pass ifa_next to move on and the list
// passes its head.
const ifaddrs_local* FirstFrom(const ifaddrs_local* entry, enumWhichIteratedInterfaces filter) {
  while (entry != nullptr && !PassesFilter(entry, filter))
    entry = entry->ifa_next;
  return entry;
}

const ifaddrs_local* FirstLinkFrom(const ifaddrs_local* entry) {
  while (entry != nullptr &&
         (entry->ifa_addr == nullptr || entry->ifa_addr->ss_family != kLinkFamily))
    entry = entry->ifa_next;
  return entry;
}

}  // namespace

IPAddressUnified InterfaceAddressOf(const sockaddr_storage& record) {
  UnifiedSockAddr unified{};
  std::memcpy(&unified, &record, std::min(sizeof unified, sizeof record));
  return IPAddressUnified(unified);
}

IFAddr IFAddr::NextIFAddrWithParam(enumWhichIteratedInterfaces filter) const {
  return IFAddr(entry_ == nullptr ? nullptr : FirstFrom(entry_->ifa_next, filter));
}

IPAddr IFAddr::NextIPAddrWithParam(enumWhichIteratedInterfaces filter) const {
  return IPAddr(entry_ == nullptr ? nullptr : FirstFrom(entry_->ifa_next, filter), filter);
}

IPAddr IFAddr::NextIPAddr() const {
  return NextIPAddrWithParam(AllIPInterfaces);
}

LinkAddr IFAddr::NextLinkAddr() const {
  return LinkAddr(entry_ == nullptr ? nullptr : FirstLinkFrom(entry_->ifa_next));
}

IPAddr::IPAddr(const ifaddrs_local* entry, enumWhichIteratedInterfaces filter)
    : IFAddr(entry), filter_(filter) {
  // Null is accepted as the end of a walk. An IPv6 entry with IPv4Interfaces throws.
  if (entry != nullptr && !PassesFilter(entry, filter))
    throw NotIPInterface();
}

bool IPAddr::TryGetAddress(IPAddressUnified& out) const {
  if (entry_ == nullptr || entry_->ifa_addr == nullptr)
    return false;
  out = InterfaceAddressOf(*entry_->ifa_addr);
  return true;
}

IPAddressUnified IPAddr::Address() const {
  IPAddressUnified a;
  if (!TryGetAddress(a))
    throw NoIFAddress();
  return a;
}

bool IPAddr::TryGetBroadcast(IPAddressUnified& out) const {
  if (entry_ == nullptr || (entry_->ifa_flags & IFF_BROADCAST) == 0 ||
      entry_->ifa_broadcast == nullptr)
    return false;
  out = InterfaceAddressOf(*entry_->ifa_broadcast);
  return true;
}

IPAddressUnified IPAddr::Broadcast() const {
  IPAddressUnified a;
  if (!TryGetBroadcast(a))
    throw NoIFBroadcast();
  return a;
}

bool IPAddr::TryGetNetMask(IPAddressUnified& out) const {
  if (entry_ == nullptr || entry_->ifa_netmask == nullptr)
    return false;
  out = InterfaceAddressOf(*entry_->ifa_netmask);
  return true;
}

IPAddressUnified IPAddr::NetMask() const {
  IPAddressUnified a;
  if (!TryGetNetMask(a))
    throw NoIFNetMask();
  return a;
}

IPAddressUnified IPAddr::SubnetAddress() const {
  return Address().maskThisAddress(NetMask(), false);
}

bool IPAddr::TryGetSubnetAddress(IPAddressUnified& out) const {
  IPAddressUnified address;
  IPAddressUnified mask;
  // Both parts are fetched before out is written, so on failure it keeps its old value.
  if (!TryGetAddress(address) || !TryGetNetMask(mask))
    return false;
  out = address.maskThisAddress(mask, false);
  return true;
}

LinkAddr::LinkAddr(const ifaddrs_local* entry) : IFAddr(entry) {
  if (entry != nullptr && (entry->ifa_addr == nullptr || entry->ifa_addr->ss_family != kLinkFamily))
    throw NotIP_FAMILY_LINK();
}

std::string LinkAddr::MACAddressFormattedString(char separator) const {
  if (entry_ == nullptr || entry_->ifa_addr == nullptr)
    throw NoIFAddress();
  const unsigned char* bytes = nullptr;
  const std::int32_t length = findMacAddress(entry_, bytes);
  // A missing or all-zero hardware address gives an empty string, whereas an empty handle throws
  // above.
  if (length <= 0 || std::all_of(bytes, bytes + length, [](unsigned char b) { return b == 0; }))
    return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::int32_t i = 0; i < length; ++i) {
    if (i > 0)
      text += separator;
    // High half first, so the bytes 02 0a ff with ':' give "02:0a:ff".
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0f];
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// The list.

IFAddrList::IFAddrList() {
  Enumerate(CurrentInterfaceRecordSource());
}

IFAddrList::IFAddrList(const InterfaceRecordSource& source) {
  Enumerate(source);
}

// Expects a fresh object: the counters are added to and head_ is overwritten without being freed.
void IFAddrList::Enumerate(const InterfaceRecordSource& source) {
  if (SimulateGetifaddrs(head_, source) != 0) {
    // Needed before the throw, because a constructor that throws never runs its own class's
    // destructor.
    FreeList();
    throw GetIFAddrFailed();
  }
  for (const ifaddrs_local* e = head_; e != nullptr; e = e->ifa_next) {
    ++count_;
    // An entry without an address counts in count_ alone.
    const int family = e->ifa_addr != nullptr ? e->ifa_addr->ss_family : 0;
    if (family == AF_INET)
      ++ipv4Count_;
    else if (family == AF_INET6)
      ++ipv6Count_;
    else if (family == kLinkFamily)
      ++linkCount_;
  }
  ipCount_ = ipv4Count_ + ipv6Count_;
}

void IFAddrList::FreeList() {
  FreeIFAddrs(head_);
  head_ = nullptr;
  count_ = ipCount_ = ipv4Count_ = ipv6Count_ = linkCount_ = 0;
}

IFAddr IFAddrList::GetFirstIFAddrWithParam(enumWhichIteratedInterfaces filter) const {
  return IFAddr(FirstFrom(head_, filter));
}

IPAddr IFAddrList::GetFirstIPAddrWithParam(enumWhichIteratedInterfaces filter) const {
  return IPAddr(FirstFrom(head_, filter), filter);
}

LinkAddr IFAddrList::GetFirstLinkAddr() const {
  return LinkAddr(FirstLinkFrom(head_));
}

// Link entries carry base names, so "eth0:1" finds nothing where "eth0" does. A null name or no
// match gives an empty handle.
LinkAddr IFAddrList::GetNamedLinkAddr(const char* name) const {
  for (LinkAddr l = GetFirstLinkAddr(); l; l = l.NextLinkAddr())
    if (name != nullptr && std::strcmp(l.Name(), name) == 0)
      return l;
  return LinkAddr();
}

// Compares addresses pairwise in list order, ignoring names and masks, so the same addresses in
// another order count as different.
bool IFAddrList::SameIPAddresses(const IFAddrList& other) const {
  IPAddr a = GetFirstIPAddr();
  IPAddr b = other.GetFirstIPAddr();
  for (; a && b; a = a.NextIPAddr(), b = b.NextIPAddr())
    if (!(a.Address() == b.Address()))
      return false;
  // Both walks must end together; otherwise one list is merely the beginning of the other.
  return !a && !b;
}

}  // namespace orv::http
