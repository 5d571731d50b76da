#pragma once
// Relay lists in DNS form, both ways. The relay list file is one DNS reply: relays as SRV
// records owned by the service name, their A and AAAA records, and maximum ping TTL records
// on their targets. Relay URLs are written as the same kind of reply, so that one reader
// builds every candidate list.
//
// A relay given by a numeric address gets an invented name: one label made of the address
// text (192.0.2.7 gives 192_0_2_7; IPv6 as eight four-digit groups joined by "_", then "*"
// and the zone when there is one), followed by the invented-name suffix.
//
//   BufferOfSize<32768> out;
//   std::vector<ServiceURL> urls = {{U8("https://192.0.2.7:52311"), 1, 0, {}, 255}};
//   MakeDNSReplyFromServiceURLs(out, U8("relays.example"), urls, 52311, U8("invented"),
//                               GetUTF8Encoding());
//   auto hosts = MakeHostListFromServiceReply(ConstData("relays.example"),
//                                             ConstData("invented"), out.Used(), Instant::Now(),
//                                             ResolveHostAddressesOrderingMode::Ipv4ThenIpv6);
//
// Reading: a malformed reply fails as a whole with the codec's exception (exchange/relay/
// dns_message.h) or BadDNSReply; no partial list is returned. Services whose targets have no
// address record in the reply are resolved by name, last first; the first label of a name
// that does not resolve goes into `unresolved`.
//
// Single calls on the caller's thread; name lookups may block, the interruptor ends them.

#include <cstdint>
#include <set>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/stop_request.h"
#include "foundation/base/time/instant.h"
#include "net/http/address_ordering.h"
#include "net/http/host_address_resolver.h"
#include "net/http/relay_candidate.h"
#include "exchange/relay/dns_message.h"

namespace orv::relay {

// The reply is not a response, is truncated or reports an error.
class BadDNSReply : public base::DebuggableException {};

struct ServiceURL {
  base::UStringRef<base::UTF8> url;  // its host and port are used
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  base::UStringRef<base::UTF8>
      serviceName;                // dotted prefix before the service domain; may be empty
  std::uint8_t maximumTTL = 255;  // 255: none, and no TTL record is written
};

// Writes one reply at the cursor and advances it; on failure the cursor stays. URL errors of
// the URL reader (NoHostError, InvalidPortNumber) and the codec's exceptions pass through.
// More than 65535 services, or address and TTL records, than the header's counts can hold:
// DNSMessageHeaderTooLong.
base::Buffer& MakeDNSReplyFromServiceURLs(base::Buffer& out,
                                          const base::UStringRef<base::UTF8>& serviceDomain,
                                          const std::vector<ServiceURL>& urls,
                                          http::IPPort defaultPort,
                                          const base::UStringRef<base::UTF8>& inventedNameSuffix,
                                          const base::IANANamedTextEncoding& encoding);

// The invented label of an address, its length byte first, into at least 40 bytes
// (DNSNameTooLong below that); then the suffix as an absolute name.
base::Data WriteInventedNameComponent(base::Data out, const http::IPAddressUnified& address);
base::Data WriteInventedDNSName(base::Data out, const http::IPAddressUnified& address,
                                base::ConstData suffix);

std::vector<http::HostSelectorEntry> MakeHostListFromServiceReply(
    base::ConstData serviceName, base::ConstData inventedNameSuffix, base::ConstData reply,
    base::Instant readingTime, http::ResolveHostAddressesOrderingMode mode,
    std::set<base::CopiedUString<base::UTF8>>& unresolved,
    const base::Interruptor& interruptor = base::Interruptor(),
    http::NameLookup& lookup = http::SystemNameLookup());
std::vector<http::HostSelectorEntry> MakeHostListFromServiceReply(
    base::ConstData serviceName, base::ConstData inventedNameSuffix, base::ConstData reply,
    base::Instant readingTime, http::ResolveHostAddressesOrderingMode mode,
    const base::Interruptor& interruptor = base::Interruptor());

}  // namespace orv::relay
