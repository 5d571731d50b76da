#include "exchange/relay/dns_service_list.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/text/named_encoding.h"
#include "foundation/files/url.h"
#include "exchange/relay/host_name_lookups.h"
#include "foundation/charsets/character_set.h"
#include "foundation/charsets/encoding_startup.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace orv::relay {

namespace {

constexpr unsigned kScratch = 300;  // a DNS name is at most 255 bytes

ConstData Bytes(const UStringRef<UTF8>& t) {
  return ConstData(t.begin(), t.SizeInUnits());
}
template <class E>
ConstData Bytes(const AutoUString<E>& t) {
  return ConstData(t.Ref().begin(), t.Ref().SizeInUnits());
}

bool IsBlank(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The URL's host as an address, or invalid when the host is a name (0.0.0.0 and :: too).
IPAddressUnified ExtractNumericAddress(const URLInfo& url) {
  UStringRef<UTF8> host = url.UHost();
  const std::uint8_t* b = host.begin();
  const std::uint8_t* e = b + host.SizeInUnits();
  while (b < e && IsBlank(*b))
    ++b;
  while (e > b && IsBlank(e[-1]))
    --e;
  if (e - b >= 2 && *b == '[' && e[-1] == ']') {
    ++b;
    --e;
  }
  IPAddressUnified a = TryUTextToIPAddress(UStringRef<UTF8>(b, e));
  if (a.valid && a.isAnyAddress())
    a.valid = false;
  return a;
}

// The target name of a relay, absolute, at the start of out; returns the rest.
Data WriteTargetName(Data out, const URLInfo& url, ConstData suffix,
                     const IANANamedTextEncoding& encoding, IPAddressUnified* numeric) {
  IPAddressUnified a = ExtractNumericAddress(url);
  if (a.valid) {
    if (numeric != nullptr)
      *numeric = a;
    return WriteInventedDNSName(out, a, suffix);
  }
  if (numeric != nullptr)
    numeric->valid = false;
  UStringRef<UTF8> host = url.UHost();
  if (NormalizeIANAEncoding(encoding) == GetUTF8Encoding())
    return WriteAbsoluteDNSName(out, Bytes(host));
  CharacterSet set(encoding.CName(), CharacterSet::SubstituteInvalidCharacters, false);
  AutoUString<Local8Bit> converted;
  CharacterSetResult r = set.ConvertFromUTF8(host, converted);
  if (!r.IsSuccess())
    throw r;
  return WriteAbsoluteDNSName(out, Bytes(converted));
}

// The view of a name built in a scratch buffer; no name written may pass 255 bytes.
DNSName NameOf(const unsigned char* begin, const unsigned char* end) {
  ConstData m(begin, end);
  DNSName name(DNSCompressedName{m}, m);
  CheckedDNSNameLength(name);
  return name;
}

struct ServiceRecord {
  DNSName name, target;
  std::uint16_t port = 0, priority = 0, weight = 0;
  Instant expiry;
};
struct AddressRecord {
  DNSName name;
  IPAddressUnified address;
  Instant expiry;
};
struct VelkorTTLRecord {
  DNSName name;
  std::uint8_t value = 0;
};

Instant Expiry(Instant readingTime, std::uint32_t ttl) {
  readingTime += TimeInterval(static_cast<std::int64_t>(ttl) * 1000000);
  return readingTime;
}

// Names of the list are kept to the 255 bytes a name may have, so a list that holds a longer
// one is refused as a whole.
DNSName Checked(DNSName name) {
  CheckedDNSNameLength(name);
  return name;
}

template <class R>
bool NameLess(const R& a, const R& b) {
  return a.name < b.name;
}

HostSelectorEntry Candidate(const ServiceRecord& s, const IPAddressUnified& address, Instant time,
                            std::uint8_t ttlLimit) {
  HostSelectorEntry e;
  e.time = time;
  e.address.address = address;
  e.address.port = s.port;
  e.priority = s.priority;
  e.weight = s.weight;
  e.ttlLimit = ttlLimit;
  e.minimumDistance = 0;
  e.maximumDistance = 255;
  return e;
}

}  // namespace

Data WriteInventedNameComponent(Data out, const IPAddressUnified& address) {
  if (out.Length() < 40)
    throw DNSNameTooLong(
        "MakeDNSReplyFromServiceURLs::WriteInventedNameComponent():  destination = ", out);
  const auto held =
      IPAddressToText(address, false, enumIPAddressToTextFormat::WithLeadingZeros, '_', true, '*');
  const ConstData text = held;
  std::uint64_t n = std::min<std::uint64_t>(text.Length(), out.Length() - 1);
  out[0] = static_cast<unsigned char>(n);
  return Data(out.Start() + 1, out.End()) << ConstData(text.Start(), n);
}

Data WriteInventedDNSName(Data out, const IPAddressUnified& address, ConstData suffix) {
  return WriteAbsoluteDNSName(WriteInventedNameComponent(out, address), suffix);
}

Buffer& MakeDNSReplyFromServiceURLs(Buffer& out, const UStringRef<UTF8>& serviceDomain,
                                    const std::vector<ServiceURL>& urls, IPPort defaultPort,
                                    const UStringRef<UTF8>& inventedNameSuffix,
                                    const IANANamedTextEncoding& encoding) {
  const Data room = out.Room();
  // The header's counts are 16 bits wide: more records would leave a reply that reads as
  // another, shorter list.
  if (room.Length() < DNSMessageHeader::kLength || urls.size() > 65535)
    throw DNSMessageHeaderTooLong();
  Data rest(room.Start() + DNSMessageHeader::kLength, room.End());
  DNSNameCompressor compressor(room);
  std::vector<IPAddressUnified> numeric;
  const ConstData suffix = Bytes(inventedNameSuffix);

  for (const ServiceURL& s : urls) {
    URLInfo url(s.url);
    unsigned char owner[kScratch];
    Data ownerEnd = WriteRelativeDNSName(Data(owner, kScratch), Bytes(s.serviceName));
    ownerEnd = WriteAbsoluteDNSName(ownerEnd, Bytes(serviceDomain));
    unsigned char data[kScratch];
    std::uint16_t port = url.HasPort() ? static_cast<std::uint16_t>(url.Port()) : defaultPort;
    unsigned char* p = data;
    for (std::uint16_t v : {s.priority, s.weight, port}) {
      *p++ = static_cast<unsigned char>(v >> 8);
      *p++ = static_cast<unsigned char>(v);
    }
    IPAddressUnified address;
    Data dataEnd = WriteTargetName(Data(p, data + kScratch), url, suffix, encoding, &address);
    NameOf(p, dataEnd.Start());
    if (address.valid)
      numeric.push_back(address);
    rest = WriteDNSRecord(rest, NameOf(owner, ownerEnd.Start()), dns::kTypeSRV, dns::kClassIN, 0,
                          ConstData(data, dataEnd.Start()), compressor);
  }

  std::sort(numeric.begin(), numeric.end());
  numeric.erase(std::unique(numeric.begin(), numeric.end()), numeric.end());
  for (const IPAddressUnified& a : numeric) {
    unsigned char owner[kScratch];
    Data ownerEnd = WriteInventedDNSName(Data(owner, kScratch), a, suffix);
    unsigned char data[16];
    Data dataEnd = Data(data, 16) << DNSIP4Or6AddressRecordData{a};
    rest = WriteDNSRecord(rest, NameOf(owner, ownerEnd.Start()),
                          a.isIPv6 ? dns::kTypeAAAA : dns::kTypeA, dns::kClassIN, 0,
                          ConstData(data, dataEnd.Start()), compressor);
  }

  unsigned ttlRecords = 0;
  for (const ServiceURL& s : urls) {
    if (s.maximumTTL == 255)
      continue;
    URLInfo url(s.url);
    unsigned char owner[kScratch];
    Data ownerEnd = WriteTargetName(Data(owner, kScratch), url, suffix, encoding, nullptr);
    unsigned char data[DNSVelkorTTLRecordData::kLength];
    Data(data, sizeof data) << DNSVelkorTTLRecordData{s.maximumTTL};
    rest = WriteDNSRecord(rest, NameOf(owner, ownerEnd.Start()), dns::kTypeTXT, dns::kClassIN, 0,
                          ConstData(data, sizeof data), compressor);
    ++ttlRecords;
  }

  if (numeric.size() + ttlRecords > 65535)
    throw DNSMessageHeaderTooLong();
  DNSMessageHeader header;
  header.response = true;
  header.answerCount = static_cast<std::uint16_t>(urls.size());
  header.additionalCount = static_cast<std::uint16_t>(numeric.size() + ttlRecords);
  room << header;
  out.SetPosition(rest.Start());
  return out;
}

std::vector<HostSelectorEntry> MakeHostListFromServiceReply(
    ConstData serviceName, ConstData inventedNameSuffix, ConstData reply, Instant readingTime,
    ResolveHostAddressesOrderingMode mode, std::set<CopiedUString<UTF8>>& unresolved,
    const Interruptor& interruptor, NameLookup& lookup) {
  std::vector<ServiceRecord> services;
  std::vector<AddressRecord> addresses;
  std::vector<VelkorTTLRecord> ttls;

  DNSMessageHeader header;
  ConstData rest = reply >> header;
  if (!header.response || header.truncated || header.responseCode != 0)
    throw BadDNSReply();
  for (unsigned i = 0; i < header.questionCount; ++i) {
    DNSQuestion q;
    rest = rest >> q;
  }
  const unsigned records =
      unsigned{header.answerCount} + header.authorityCount + header.additionalCount;
  for (unsigned i = 0; i < records; ++i) {
    DNSRecord r;
    rest = rest >> r;
    if (r.recordClass != dns::kClassIN)
      continue;
    if (r.type == dns::kTypeA || r.type == dns::kTypeAAAA) {
      AddressRecord a{Checked(DNSName(r.name, reply)), {}, Expiry(readingTime, r.ttl)};
      DNSIP4Or6AddressRecordData data;
      data.address.isIPv6 = r.type == dns::kTypeAAAA;
      r.data >> data;
      a.address = data.address;
      addresses.push_back(a);
    } else if (r.type == dns::kTypeTXT) {
      if (!StartsWithVelkorTTLRecord(r.data))
        continue;
      DNSVelkorTTLRecordData data;
      r.data >> data;
      ttls.push_back(VelkorTTLRecord{Checked(DNSName(r.name, reply)), data.value});
    } else if (r.type == dns::kTypeSRV) {
      if (serviceName.IsEmpty())
        continue;
      DNSName owner = Checked(DNSName(r.name, reply));
      if (!(owner == serviceName))
        continue;
      DNSServiceRecordData data;
      r.data >> data;
      services.push_back(ServiceRecord{owner, Checked(DNSName(data.target, reply)), data.port,
                                       data.priority, data.weight, Expiry(readingTime, r.ttl)});
    }
  }

  std::stable_sort(addresses.begin(), addresses.end(), NameLess<AddressRecord>);
  std::stable_sort(ttls.begin(), ttls.end(), NameLess<VelkorTTLRecord>);
  const IANANamedTextEncoding& encoding = GetZQFNamedTextEncoding();

  std::vector<HostSelectorEntry> out;
  std::vector<const ServiceRecord*> setAside;
  for (const ServiceRecord& s : services) {
    AddressRecord key{s.target, {}, {}};
    auto [first, last] =
        std::equal_range(addresses.begin(), addresses.end(), key, NameLess<AddressRecord>);
    if (first == last) {
      setAside.push_back(&s);
      continue;
    }
    CopiedUString<UTF8> name = MakeUString(s.target, encoding);
    if (!inventedNameSuffix.IsEmpty() && Bytes(name).EndsWith(inventedNameSuffix))
      name = CopiedUString<UTF8>();
    VelkorTTLRecord ttlKey{s.target, 0};
    auto [t0, t1] = std::equal_range(ttls.begin(), ttls.end(), ttlKey, NameLess<VelkorTTLRecord>);
    std::uint8_t ttlLimit = 255;
    for (auto t = t0; t != t1; ++t)
      ttlLimit = std::min(ttlLimit, t->value);
    if (ttlLimit == 0)
      ttlLimit = 1;
    for (auto a = first; a != last; ++a) {
      HostSelectorEntry e = Candidate(s, a->address, std::min(s.expiry, a->expiry), ttlLimit);
      e.name = name;
      out.push_back(std::move(e));
    }
  }

  for (auto it = setAside.rbegin(); it != setAside.rend(); ++it) {
    const ServiceRecord& s = **it;
    interruptor.ThrowOnStopRequest();
    CopiedUString<UTF8> name = MakeUString(s.target, encoding);
    std::vector<IPAddressUnified> found = NameToIPAddresses(name.Ref(), mode, lookup);
    if (found.empty()) {
      ConstData label = s.target.HeadComponent();
      unresolved.insert(CopiedUString<UTF8>(UStringRef<UTF8>(label.Start(), label.End())));
      continue;
    }
    Instant hour = Instant::Now();
    hour += TimeInterval::Hour();
    for (const IPAddressUnified& a : found) {
      HostSelectorEntry e = Candidate(s, a, std::min(s.expiry, hour), 255);
      e.name = name;
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName,
                                                            ConstData inventedNameSuffix,
                                                            ConstData reply, Instant readingTime,
                                                            ResolveHostAddressesOrderingMode mode,
                                                            const Interruptor& interruptor) {
  std::set<CopiedUString<UTF8>> dropped;
  return MakeHostListFromServiceReply(serviceName, inventedNameSuffix, reply, readingTime, mode,
                                      dropped, interruptor);
}

}  // namespace orv::relay
