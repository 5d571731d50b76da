/*
 * Turns parsed addresses and lookup entries into socket addresses ready for the socket calls, and
 * keeps them in order. Both sources fill a zeroed node; an IPv4 one may then be rewritten to its
 * IPv4-mapped IPv6 form, with the original kept beside it. The list links a node only once it is
 * complete. `family` and `addressLength` describe the bytes in `socketAddress`, so the three must
 * change together.
 */
#include "net/http/socket_address.h"

#include <cstring>
#include <memory>

#include "foundation/base/numbers/numeral.h"
#include "net/http/socket_capabilities.h"

namespace orv::http {

using namespace orv::base;

// The other constructors start here, so what they do not fill, such as the tail of the storage
// behind a shorter address, is zero rather than leftover memory.
SocketIPAddressNode::SocketIPAddressNode() {
  std::memset(&socketAddress, 0, sizeof socketAddress);
  std::memset(&ipv4SocketAddress, 0, sizeof ipv4SocketAddress);
}

SocketIPAddressNode::SocketIPAddressNode(const IPAddressUnified& address, std::uint16_t port,
                                         bool useCombinedStack)
    : SocketIPAddressNode() {
  mappedFromIPv4 = address.isIPv4Mapped();
  if (address.isIPv6) {
    // The scope id first: a zone that is no number must leave nothing half made.
    const std::uint32_t scope =
        address.HasZoneIndex() ? ReadAsciiDecimalNumeral(address.ZoneIndex()) : 0;
    family = AF_INET6;
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&socketAddress);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    std::memcpy(&v6->sin6_addr, address.bytes, 16);
    v6->sin6_scope_id = scope;
    addressLength = sizeof(sockaddr_in6);
    if (mappedFromIPv4) {
      ipv4SocketAddress.sin_family = AF_INET;
      ipv4SocketAddress.sin_port = htons(port);
      std::memcpy(&ipv4SocketAddress.sin_addr, address.bytes + 12, 4);
    }
    return;
  }
  family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&socketAddress);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  std::memcpy(&v4->sin_addr, address.bytes + 12, 4);
  addressLength = sizeof(sockaddr_in);
  // The flag is tested first, so a caller that does not ask for the combined form sets off no
  // capability probe.
  if (useCombinedStack && SocketHelpers::IsCombinedIPV6AndIPV4Stack())
    ConvertToCombinedForm();
}

SocketIPAddressNode::SocketIPAddressNode(const addrinfo& entry, std::uint16_t port,
                                         bool useCombinedStack)
    : SocketIPAddressNode() {
  // Without the length check the copy could read past a short ai_addr. Such an entry leaves family
  // at 0, which AddNew takes as a refusal.
  if (entry.ai_family == AF_INET && entry.ai_addr != nullptr &&
      entry.ai_addrlen >= sizeof(sockaddr_in)) {
    family = AF_INET;
    std::memcpy(&socketAddress, entry.ai_addr, sizeof(sockaddr_in));
    reinterpret_cast<sockaddr_in*>(&socketAddress)->sin_port = htons(port);
    addressLength = sizeof(sockaddr_in);
    if (useCombinedStack && SocketHelpers::IsCombinedIPV6AndIPV4Stack())
      ConvertToCombinedForm();
  } else if (entry.ai_family == AF_INET6 && entry.ai_addr != nullptr &&
             entry.ai_addrlen >= sizeof(sockaddr_in6)) {
    family = AF_INET6;
    std::memcpy(&socketAddress, entry.ai_addr, sizeof(sockaddr_in6));
    reinterpret_cast<sockaddr_in6*>(&socketAddress)->sin6_port = htons(port);
    addressLength = sizeof(sockaddr_in6);
  }
}

SocketIPAddressNode::SocketIPAddressNode(const SocketIPAddressNode& other) : ListNode() {
  *this = other;
}

// ListNode is not assigned, so a node already in a list keeps its own place there and takes over
// only the address.
SocketIPAddressNode& SocketIPAddressNode::operator=(const SocketIPAddressNode& other) {
  socketAddress = other.socketAddress;
  ipv4SocketAddress = other.ipv4SocketAddress;
  addressLength = other.addressLength;
  mappedFromIPv4 = other.mappedFromIPv4;
  family = other.family;
  return *this;
}

void SocketIPAddressNode::ConvertToCombinedForm() {
  std::memcpy(&ipv4SocketAddress, &socketAddress, sizeof ipv4SocketAddress);
  std::memset(&socketAddress, 0, sizeof socketAddress);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&socketAddress);
  v6->sin6_family = AF_INET6;
  v6->sin6_port = ipv4SocketAddress.sin_port;
  v6->sin6_addr.s6_addr[10] = 0xff;
  v6->sin6_addr.s6_addr[11] = 0xff;
  std::memcpy(&v6->sin6_addr.s6_addr[12], &ipv4SocketAddress.sin_addr, 4);
  family = AF_INET6;
  mappedFromIPv4 = true;
  addressLength = sizeof(sockaddr_in6);
}

const SocketIPAddressNode* SocketIPAddressNode::NextOfDifferentFamily(
    bool treatMappedAsIPv4) const {
  // A mapped node has family AF_INET6, so without the flag it looks the same as a native IPv6
  // neighbour and the search passes over that one.
  auto familyOf = [treatMappedAsIPv4](const SocketIPAddressNode& n) {
    return treatMappedAsIPv4 && n.mappedFromIPv4 ? std::uint16_t(AF_INET) : n.family;
  };
  const std::uint16_t mine = familyOf(*this);
  for (const SocketIPAddressNode* n = NextAddress(); n != nullptr; n = n->NextAddress()) {
    if (familyOf(*n) != mine)
      return n;
  }
  return nullptr;
}

bool SocketIPAddressList::AddNew(const IPAddressUnified& address, std::uint16_t port,
                                 bool useCombinedStack) {
  if (!address.valid)
    return false;
  // If the constructor throws, the list is still untouched. After release the list is the owner,
  // and RemoveAll deletes the node.
  auto node = std::make_unique<SocketIPAddressNode>(address, port, useCombinedStack);
  list_.Add(*node.release(), AfterEnd());
  return true;
}

bool SocketIPAddressList::AddNew(const addrinfo& entry, std::uint16_t port, bool useCombinedStack) {
  if (entry.ai_family != AF_INET && entry.ai_family != AF_INET6)
    return false;
  auto node = std::make_unique<SocketIPAddressNode>(entry, port, useCombinedStack);
  if (node->family == 0)  // a short socket address: nothing usable
    return false;
  list_.Add(*node.release(), AfterEnd());
  return true;
}

void SocketIPAddressList::RemoveAll() {
  while (ListNode* n = list_.First())
    delete static_cast<SocketIPAddressNode*>(n);  // the node unlinks itself
}

IPAddressUnified::IPAddressUnified(const SocketIPAddressNode& node, bool preferIPv4) {
  UnifiedSockAddr address;
  if (node.mappedFromIPv4 && preferIPv4)
    std::memcpy(&address, &node.ipv4SocketAddress, sizeof node.ipv4SocketAddress);
  else
    std::memcpy(&address, &node.socketAddress, sizeof address);
  *this = IPAddressUnified(address);
}

}  // namespace orv::http
