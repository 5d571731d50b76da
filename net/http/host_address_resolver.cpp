#include "net/http/host_address_resolver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "foundation/base/text/local8bit.h"
#include "net/http/socket_capabilities.h"

namespace orv::http {

using namespace orv::base;

void IPFamilyOrderings::determineIPFamilyOrderings(ResolveHostAddressesOrderingMode mode) {
  using M = ResolveHostAddressesOrderingMode;
  switch (mode) {
    case M::Ipv6ThenIpv4:
      addFamily(AF_INET6);
      addFamily(AF_INET);
      break;
    case M::OnlyIpv6:
      addFamily(AF_INET6);
      break;
    case M::OnlyIpv4:
      addFamily(AF_INET);
      break;
    case M::Ipv4ThenIpv6:
    default:
      addFamily(AF_INET);
      addFamily(AF_INET6);
      break;
  }
}

void IPFamilyOrderings::addFamily(int family) {
  for (int i = 0; i < count; ++i) {
    if (families[i] == family)
      return;
  }
  if (count < 2 && SocketHelpers::IsProtocolFamilyAvailable(family))
    families[count++] = family;
}

namespace {

class SystemLookup : public NameLookup {
 public:
  int Lookup(const char* host, const char* service, const addrinfo* hints,
             addrinfo** result) override {
    return getaddrinfo(host, service, hints, result);
  }
  void Free(addrinfo* result) override { freeaddrinfo(result); }
};

// The IPv4 address of a dotted-decimal text, as inet_pton reads it.
bool ReadDottedDecimal(const char* text, IPAddressUnified& out) {
  unsigned char b[4];
  if (inet_pton(AF_INET, text, b) != 1)
    return false;
  out = IPAddressUnified(b[0], b[1], b[2], b[3]);
  return true;
}

// A numeric IPv4 form of the C library that is not dotted decimal ("010.1", "0x7f.1",
// "127.1"): the name lookup would read it as an address, octal included, so it goes
// nowhere.
bool IsOtherNumericIPv4Form(const char* text) {
  in_addr ignored;
  unsigned char b[4];
  return inet_aton(text, &ignored) != 0 && inet_pton(AF_INET, text, b) != 1;
}

// No host name holds a ":"; every IPv6 text, valid or not, does.
bool IsIPv6Text(const std::string& text) {
  return text.find(':') != std::string::npos;
}

}  // namespace

NameLookup& SystemNameLookup() {
  static SystemLookup lookup;
  return lookup;
}

HostAddressResolver::HostAddressResolver(const UStringRef<UTF8>& hostName, std::uint16_t port,
                                         ResolveHostAddressesOrderingMode orderingMode,
                                         bool allowCombinedStack, int lookupFlags, int protocol,
                                         int socketType, NameLookup& lookup)
    : hostName_(MakeUString(hostName)),
      port_(port),
      orderingMode_(orderingMode),
      useCombinedStack_(allowCombinedStack && SocketHelpers::IsCombinedIPV6AndIPV4Stack()),
      lookupFlags_(lookupFlags),
      protocol_(protocol),
      socketType_(socketType),
      lookup_(lookup) {
  // One passive IPv6 socket on the combined stack serves both families.
  if (useCombinedStack_ && hostName_.SizeInUnits() != 0 && (lookupFlags_ & AI_PASSIVE) != 0)
    orderingMode_ = ResolveHostAddressesOrderingMode::OnlyIpv6;
  families_.determineIPFamilyOrderings(orderingMode_);
}

int HostAddressResolver::GetAddressesForIPAddressFamily(SocketIPAddressList*& out, bool freshList) {
  if (freshList)
    addresses_.reset();
  out = addresses_.get();
  while (familyIndex_ + 1 < families_.count) {
    const int family = families_.families[++familyIndex_];
    if (family != AF_INET && family != AF_INET6)
      return 0;
    if (!addresses_)
      addresses_ = std::make_unique<SocketIPAddressList>();
    out = addresses_.get();
    AddAddressesOf(family);
    if (!addresses_->Empty())
      return family;
    if (freshList)
      addresses_.reset();
    out = addresses_.get();
  }
  return 0;
}

void HostAddressResolver::AddAddressesOf(int family) {
  SocketIPAddressList& list = *addresses_;
  if (hostName_.SizeInUnits() == 0) {
    const bool passive = (lookupFlags_ & AI_PASSIVE) != 0;
    IPAddressUnified local = family == AF_INET6
                                 ? IPAddressUnified(0, 0, 0, 0, 0, 0, 0, passive ? 0 : 1)
                                 : IPAddressUnified(passive ? 0 : 127, 0, 0, passive ? 0 : 1);
    list.AddNew(local, port_, useCombinedStack_);
    return;
  }
  std::string host;
  try {
    const AutoUString<Local8Bit> local = base::UnixPlatform::MakeLocalString(hostName_.Ref());
    host.assign(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
  } catch (const DebuggableException&) {
    return;  // a name the local encoding cannot hold cannot be looked up
  }
  if (host.find('\0') != std::string::npos)
    return;

  IPAddressUnified address;
  if (family == AF_INET) {
    if (ReadDottedDecimal(host.c_str(), address)) {
      list.AddNew(address, port_, useCombinedStack_);
      return;
    }
    // An IPv6 text is no name either: the lookup would ask the name servers for it.
    if (!IsOtherNumericIPv4Form(host.c_str()) && !TryUTextToIPAddress(hostName_.Ref()).valid &&
        !IsIPv6Text(host))
      AddLookedUp(host.c_str(), family);
    return;
  }

  address = TryUTextToIPAddress(hostName_.Ref());
  if (address.valid) {
    // An address text is never a name: it gives its address or nothing.
    if (!address.isIPv6) {
      // The one reading of IPv4 text: what inet_pton refuses ("01.2.3.4", "1.2.3.4%1") is
      // no address here.
      IPAddressUnified dotted;
      if (!ReadDottedDecimal(host.c_str(), dotted))
        return;
      if (address.isAnyAddress())
        address = IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 0);
      else if (address.isLoopbackAddress())
        address = IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 1);
      else
        address.mapIPV4IntoIPV6();
    }
    list.AddNew(address, port_, false);
    return;
  }
  // An IPv6 text the address grammar refuses ("fe80::%2") is still no name: the lookup
  // would read it as the address the grammar refused.
  if (!IsOtherNumericIPv4Form(host.c_str()) && !IsIPv6Text(host))
    AddLookedUp(host.c_str(), family);
}

void HostAddressResolver::AddLookedUp(const char* host, int family) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_flags = lookupFlags_;
  hints.ai_family = family;
  hints.ai_socktype = socketType_;
  hints.ai_protocol = protocol_;
  const std::string service = std::to_string(port_);
  addrinfo* result = nullptr;
  if (lookup_.Lookup(host, service.c_str(), &hints, &result) != 0)
    return;
  for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
    try {
      addresses_->AddNew(*entry, port_, useCombinedStack_);
    } catch (const DebuggableException&) {
      // One entry that cannot be added leaves the others.
    }
  }
  lookup_.Free(result);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// "%XX" sequences decoded; a "%" without two hexadecimal digits stays.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string ResolvableUrlHost(std::string_view host) {
  const std::size_t percent = host.find('%');
  if (percent == std::string_view::npos)
    return std::string(host);
  const std::string address(host.substr(0, percent));
  in6_addr bytes;
  if (address.find('\0') != std::string::npos || inet_pton(AF_INET6, address.c_str(), &bytes) != 1)
    return std::string(host);
  std::string_view zone = host.substr(percent + 1);
  // "%25" then a zone is the URL form; "%25" alone is the zone "25".
  if (zone.size() > 2 && zone.substr(0, 2) == "25")
    zone.remove_prefix(2);
  const std::string decoded = PercentDecoded(zone);
  if (decoded.empty() || decoded.find('\0') != std::string::npos)
    return std::string(host);
  if (decoded.find_first_not_of("0123456789") == std::string::npos)
    return address + "%" + decoded;
  const unsigned index = if_nametoindex(decoded.c_str());
  if (index == 0)
    return address + "%" + decoded;
  return address + "%" + std::to_string(index);
}

}  // namespace orv::http
