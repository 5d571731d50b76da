#pragma once
// Socket addresses of resolved names: SocketIPAddressNode is one address with its port, in
// the form to hand to connect, bind or sendto; SocketIPAddressList is an ordered list of them
// that owns its nodes.
//
// A node made from an IPv4 address with the combined stack allowed (and present) holds the
// IPv4-mapped IPv6 form in `socketAddress` and keeps the IPv4 one in `ipv4SocketAddress`, so
// one AF_INET6 socket reaches the IPv4 peer; IPAddressUnified(node, true) gives the IPv4
// address back.
//
// Example:
//   SocketIPAddressList list;
//   list.AddNew(TextToIPAddress(ConstData("10.1.2.3")), 80, false);
//   const SocketIPAddressNode* n = list.First();
//   connect(fd, n->Address(), n->addressLength);
//
// Values and lists are used by one thread at a time.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "foundation/base/threads/list.h"
#include "net/http/ip_address.h"

namespace orv::http {

class SocketIPAddressNode : public base::ListNode {
 public:
  // An empty node: all zero, family 0.
  SocketIPAddressNode();
  // From an address and a port (host order). An IPv6 zone becomes the scope id, read as a
  // decimal number: a zone that is not one raises NotANumeral, one beyond 32 bits
  // NumeralTooLarge. An IPv4 address is converted to the combined form when
  // useCombinedStack is set and the system has the combined stack.
  SocketIPAddressNode(const IPAddressUnified& address, std::uint16_t port, bool useCombinedStack);
  // From a lookup result entry: its socket address with the port put in; AF_INET converted
  // as above. An entry of another family leaves the node empty.
  SocketIPAddressNode(const addrinfo& entry, std::uint16_t port, bool useCombinedStack);
  // Field by field; the list links are not copied.
  SocketIPAddressNode(const SocketIPAddressNode& other);
  SocketIPAddressNode& operator=(const SocketIPAddressNode& other);

  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&socketAddress); }
  // The next node of the list, or null.
  const SocketIPAddressNode* NextAddress() const {
    return static_cast<const SocketIPAddressNode*>(Next());
  }
  // The first later node of the list whose family differs from this one's; with
  // treatMappedAsIPv4 a mapped node counts as AF_INET. Null when there is none.
  const SocketIPAddressNode* NextOfDifferentFamily(bool treatMappedAsIPv4) const;

  sockaddr_storage socketAddress;  // the port in network order
  sockaddr_in ipv4SocketAddress;   // the IPv4 origin of a mapped node, else zero
  std::int32_t addressLength = 0;  // sizeof(sockaddr_in) or sizeof(sockaddr_in6)
  bool mappedFromIPv4 = false;
  std::uint16_t family = 0;  // AF_INET or AF_INET6: the family of socketAddress

 private:
  void ConvertToCombinedForm();
};

class SocketIPAddressList {
 public:
  SocketIPAddressList() = default;
  SocketIPAddressList(const SocketIPAddressList&) = delete;
  SocketIPAddressList& operator=(const SocketIPAddressList&) = delete;
  ~SocketIPAddressList() { RemoveAll(); }

  // Appends a node unless the address is not `valid`; whether it appended. The node's own
  // errors (a zone that is not a number) pass through and append nothing.
  bool AddNew(const IPAddressUnified& address, std::uint16_t port, bool useCombinedStack);
  // Appends a node when the entry is AF_INET or AF_INET6; whether it appended.
  bool AddNew(const addrinfo& entry, std::uint16_t port, bool useCombinedStack);
  // Unlinks and deletes every node.
  void RemoveAll();

  const SocketIPAddressNode* First() const {
    return static_cast<const SocketIPAddressNode*>(list_.First());
  }
  bool Empty() const { return list_.Empty(); }
  std::uint32_t Count() const { return list_.Count(); }

 private:
  base::List list_;
};

}  // namespace orv::http
