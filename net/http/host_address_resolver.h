#pragma once
// HostAddressResolver: a host name (or address text) and a port become socket addresses,
// one address family at a time, in the order of the address-family setting.
//
// Every caller loops the same way: take the next family, try its addresses in list order,
// stop at the first that works.
//
//   HostAddressResolver resolver(host, 443, mode, true, 0, IPPROTO_TCP, SOCK_STREAM);
//   SocketIPAddressList* addresses = nullptr;
//   while (int family = resolver.GetAddressesForIPAddressFamily(addresses, true)) {
//     for (const SocketIPAddressNode* n = addresses->First(); n; n = n->NextAddress())
//       if (TryConnect(family, *n)) return;
//   }
//
// Texts of addresses are read without a lookup. IPv4 text is dotted decimal as inet_pton
// reads it, in both families' steps; the other numeric forms of the C library (short,
// octal, hexadecimal: 010.1, 0x7f.1) are neither addresses nor names and give nothing.
// Names go to getaddrinfo, through a NameLookup that tests may replace.
//
// An empty host name stands for this machine: the loopback address of each family, or the
// unspecified one with AI_PASSIVE (addresses to bind).
//
// A resolver is used by one thread at a time and owns the list it last handed out.

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/base/text/ustring.h"
#include "net/http/address_ordering.h"
#include "net/http/socket_address.h"

namespace orv::http {

// The families to offer, in order: at most two, each at most once, each available.
struct IPFamilyOrderings {
  // The families of the mode (Ipv4ThenIpv6 for an unknown one), each through addFamily.
  void determineIPFamilyOrderings(ResolveHostAddressesOrderingMode mode);
  // Appends the family unless it is there already or not available.
  void addFamily(int family);

  int families[2] = {0, 0};
  int count = 0;
};

// getaddrinfo and freeaddrinfo, as a seam.
class NameLookup {
 public:
  virtual ~NameLookup() = default;
  virtual int Lookup(const char* host, const char* service, const addrinfo* hints,
                     addrinfo** result) = 0;
  virtual void Free(addrinfo* result) = 0;
};
// The system's: getaddrinfo and freeaddrinfo themselves.
NameLookup& SystemNameLookup();

// The host of a URL (without its brackets) as the resolver reads it. In a URL an IPv6
// literal's zone follows "%25", itself percent-encoded (RFC 6874: "fe80::1%25eth0"); after a
// bare "%" that "25" does not follow, the zone is taken as it stands. The resolver gets "%" and the
// zone as an interface index in decimal ("fe80::1%2"): a zone that names an interface becomes its
// index, a decimal one stays. A zone that is neither, and every other host, come back decoded but
// otherwise as they are (the resolver then refuses the zone).
std::string ResolvableUrlHost(std::string_view host);

class HostAddressResolver {
 public:
  // Nothing is looked up yet. With the combined stack allowed and present, a non-empty host
  // and AI_PASSIVE, the mode becomes OnlyIpv6. The lookup must outlive the resolver.
  HostAddressResolver(const base::UStringRef<base::UTF8>& hostName, std::uint16_t port,
                      ResolveHostAddressesOrderingMode orderingMode, bool allowCombinedStack,
                      int lookupFlags, int protocol, int socketType,
                      NameLookup& lookup = SystemNameLookup());
  HostAddressResolver(const HostAddressResolver&) = delete;
  HostAddressResolver& operator=(const HostAddressResolver&) = delete;

  // Moves on to the next family that yields at least one address, points out at the list
  // for it and returns the family (AF_INET or AF_INET6); 0 when no family is left. With
  // freshList the list of the family before is deleted first, else new addresses are added
  // to it. The list stays the resolver's. An address text whose zone is not a decimal
  // number raises NotANumeral.
  int GetAddressesForIPAddressFamily(SocketIPAddressList*& out, bool freshList);

  ResolveHostAddressesOrderingMode OrderingMode() const { return orderingMode_; }
  bool UsesCombinedStack() const { return useCombinedStack_; }
  const IPFamilyOrderings& Families() const { return families_; }

 private:
  void AddAddressesOf(int family);
  void AddLookedUp(const char* host, int family);

  int familyIndex_ = -1;
  IPFamilyOrderings families_;
  std::unique_ptr<SocketIPAddressList> addresses_;
  base::CopiedUString<base::UTF8> hostName_;
  std::uint16_t port_;
  ResolveHostAddressesOrderingMode orderingMode_;
  bool useCombinedStack_;
  int lookupFlags_;
  int protocol_;
  int socketType_;
  NameLookup& lookup_;
};

}  // namespace orv::http
