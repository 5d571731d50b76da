#include "exchange/relay/relay_host_lists.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/text/named_encoding.h"
#include "exchange/relay/dns_service_list.h"
#include "foundation/settings/option_cache.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/transcoding/client_transcode.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::relay {

using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;
using namespace orv::settings;

namespace {

RelayProxyList s_proxyList;
bool s_tunnel = false;
unsigned s_tunnelSource = 0;
unsigned s_tunnelDestination = 0;
bool s_orderingKnown = false;
ResolveHostAddressesOrderingMode s_ordering = ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;

UStringRef<UTF8> Ref(ConstData d) {
  return UStringRef<UTF8>(d.Start(), d.End());
}
ConstData Bytes(const UStringRef<UTF8>& t) {
  return ConstData(t.begin(), t.SizeInUnits());
}
UStringRef<UTF8> Ref(const std::string& s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(b, b + s.size());
}

// The host of a URL without its brackets.
UStringRef<UTF8> HostOf(const URLInfo& url) {
  return url.HasBracketedHost() ? url.UnbracketedHost() : url.UHost();
}

const std::uint8_t* FirstDot(const UStringRef<UTF8>& text) {
  for (const std::uint8_t* p = text.begin(); p != text.end(); ++p)
    if (*p == '.')
      return p;
  return nullptr;
}

}  // namespace

void GetORVAgentDNSReply(const FileLocation& file, Buffer& out) {
  std::vector<unsigned char> bytes = ReadRelayListFile(file);
  out << ConstData(bytes.data(), bytes.size());
}

std::vector<unsigned char> ReadRelayListFile(const FileLocation& file) {
  std::vector<unsigned char> bytes;
  try {
    AutoUString<Local8Bit> path = file.LibPath();
    const char* native = reinterpret_cast<const char*>(path.Ref().begin());
    struct stat st {};
    if (::stat(native, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) >= std::numeric_limits<std::uint32_t>::max())
      return {};
    std::ifstream in(native, std::ios::binary);
    if (!in)
      return {};
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
      return {};
  } catch (...) {
    return {};
  }
  return bytes;
}

void CheckRelayList(ConstData reply) {
  std::set<CopiedUString<UTF8>> none;
  // Header, questions, address and TTL records, as the reader takes them.
  MakeHostListFromServiceReply(ConstData(), ConstData(), reply, Instant::Now(),
                               ResolveHostAddressesOrderingMode::Ipv4ThenIpv6, none);
  DNSMessageHeader header;
  ConstData rest = reply >> header;
  for (unsigned i = 0; i < header.questionCount; ++i) {
    DNSQuestion q;
    rest = rest >> q;
  }
  const unsigned records =
      unsigned{header.answerCount} + header.authorityCount + header.additionalCount;
  for (unsigned i = 0; i < records; ++i) {
    DNSRecord r;
    rest = rest >> r;
    CheckedDNSNameLength(DNSName(r.name, reply));
    if (r.type != dns::kTypeSRV)
      continue;
    DNSServiceRecordData srv;
    r.data >> srv;
    const DNSName target(srv.target, reply);
    CheckedDNSNameLength(target);
    // The reader takes a service's target as text of the content encoding.
    MakeUString(target, GetZQFNamedTextEncoding());
  }
}

void ComputeMastheadName(const URLInfo& root, CopiedUString<UTF8>& name) {
  name = CopiedUString<UTF8>();
  if (!root.HasAuthority())
    return;
  UStringRef<UTF8> host = HostOf(root);
  if (host.SizeInUnits() == 0)
    return;
  if (IsIPAddress(host)) {
    name = U8("ORV") + MakeInventedNameFromAddress(UTextToIPAddress(host));
    return;
  }
  const std::uint8_t* dot = FirstDot(host);
  name = dot ? UStringRef<UTF8>(host.begin(), dot) : host;
}

void ComputeDomainName(const URLInfo& root, CopiedUString<UTF8>& name) {
  name = CopiedUString<UTF8>();
  if (!root.HasAuthority())
    return;
  UStringRef<UTF8> host = HostOf(root);
  if (host.SizeInUnits() == 0 || IsIPAddress(host))
    return;
  const std::uint8_t* dot = FirstDot(host);
  if (dot == nullptr || dot + 1 == host.end())
    return;
  name = UStringRef<UTF8>(dot + 1, host.end());
}

bool IsIPAddress(const UStringRef<UTF8>& text) {
  if (text.SizeInUnits() == 0)
    return false;
  try {
    UTextToIPAddress(text);
    return true;
  } catch (...) {
    return false;
  }
}

bool UnaffiliatedRelay(const UStringRef<UTF8>& group) {
  return group.SizeInUnits() == 0 || group == U8("*");
}

ResolveHostAddressesOrderingMode GetResolveHostAddressesOrderingMode() {
  if (!s_orderingKnown) {
    s_ordering = OptionsManager::The().GetIPFamilyPreferred();
    s_orderingKnown = true;
  }
  return s_ordering;
}

AutoUString<UTF8> MakeInventedNameFromAddress(const IPAddressUnified& address) {
  const auto text =
      IPAddressToText(address, false, enumIPAddressToTextFormat::WithLeadingZeros, '_', true, '*');
  return MakeUString(Ref(ConstData(text)));
}

AutoUString<UTF8> MakeAddressPortString(const IPAddressUnified& address, IPPort port) {
  const auto text =
      IPAddressToText(address, false, enumIPAddressToTextFormat::WithLeadingZeros, 0, true);
  const std::string a(reinterpret_cast<const char*>(ConstData(text).Start()),
                      ConstData(text).Length());
  const std::string s = (address.isIPv6 ? "[" + a + "]" : a) + ":" + std::to_string(port);
  return MakeUString(Ref(s));
}

AutoUString<UTF8> MakePortUTF8(IPPort port) {
  if (port == 0)
    return AutoUString<UTF8>();
  return MakeUString(Ref(":" + std::to_string(port)));
}

AutoUString<UTF8> ConditionHostName(const UStringRef<UTF8>& name) {
  const std::uint8_t* dot = FirstDot(name);
  if (dot == nullptr)
    return AutoUString<UTF8>();
  return MakeUString(UStringRef<UTF8>(name.begin(), dot));
}

AutoUString<UTF8> BuildHostName(const UStringRef<UTF8>& name) {
  if (name.SizeInUnits() == 0 || name.end()[-1] != '.')
    return AutoUString<UTF8>();
  return MakeUString(UStringRef<UTF8>(name.begin(), name.end() - 1));
}

AutoUString<UTF8> RelayLogicalName(const HostSelectorEntry& entry) {
  const AutoUString<UTF8> label = ConditionHostName(entry.name.Ref());
  if (label.Ref() == MakeInventedNameFromAddress(entry.address.address).Ref())
    return MakeAddressPortString(entry.address.address, entry.address.port);
  return BuildHostName(entry.name.Ref()) + MakePortUTF8(entry.address.port);
}

std::vector<HostSelectorEntry> MakeORVAgentHostListAutomatic(
    ConstData reply, const Interruptor& interruptor, const URLInfo& root,
    const UStringRef<UTF8>& group, std::set<CopiedUString<UTF8>>& unresolved, NameLookup& lookup) {
  if (reply.Length() == 0)
    return {};
  CopiedUString<UTF8> domain, suffix;
  ComputeMastheadName(root, domain);
  ComputeDomainName(root, suffix);
  if (UnaffiliatedRelay(group))
    return MakeHostListFromServiceReply(Bytes(domain.Ref()), Bytes(suffix.Ref()), reply,
                                        Instant::Now(), GetResolveHostAddressesOrderingMode(),
                                        unresolved, interruptor, lookup);
  const AutoUString<UTF8> service = group + U8(".") + domain.Ref();
  AutoUString<IANANamedTextEncoding> converted;
  bool ok = false;
  try {
    ok = ClientTranscode().UTF8ToZqf(service.Ref(), converted).IsSuccess();
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    if (EMsg::GetLogDetail() >= 300)
      EMsg::RelaySelect(U8("The specified affiliation service name can't be used because it "
                           "contains characters invalid in the ZQF encoding."),
                        service.Ref());
    return {};
  }
  const ConstData name(reinterpret_cast<const unsigned char*>(converted.Ref().begin()),
                       converted.Ref().SizeInUnits());
  return MakeHostListFromServiceReply(name, Bytes(suffix.Ref()), reply, Instant::Now(),
                                      GetResolveHostAddressesOrderingMode(), unresolved,
                                      interruptor, lookup);
}

std::vector<HostSelectorEntry> MakeORVAgentHostListFromUrl(const URLPath& url,
                                                           const Interruptor& interruptor,
                                                           const URLInfo& root,
                                                           NameLookup& lookup) {
  CopiedUString<UTF8> domain, suffix;
  ComputeMastheadName(root, domain);
  ComputeDomainName(root, suffix);
  const UStringRef<UTF8> text = url.Text();
  std::vector<ServiceURL> services;
  if (text.SizeInUnits() != 0)
    services.push_back({text, 1, 0, UStringRef<UTF8>(), 255});
  BufferOfSize<32768> out;
  MakeDNSReplyFromServiceURLs(out, domain.Ref(), services, c_DefaultPort, suffix.Ref(),
                              GetUTF8Encoding());
  std::set<CopiedUString<UTF8>> unresolved;
  return MakeHostListFromServiceReply(Bytes(domain.Ref()), Bytes(suffix.Ref()), out.Used(),
                                      Instant::Now(), GetResolveHostAddressesOrderingMode(),
                                      unresolved, interruptor, lookup);
}

void RelayProxyList::Initialize() {
  initialized = true;
  proxies.clear();
  OptionsManager& options = OptionsManager::The();
  const UStringRef<UTF8> server = options.GetManualProxyServer();
  const std::pair<CopiedUString<UTF8>, IPPort> direct{CopiedUString<UTF8>(U8(":")), 0};
  if (server.SizeInUnits() != 0) {
    proxies.emplace_back(CopiedUString<UTF8>(server), options.GetManualProxyPort());
    const std::uint32_t tryDirect =
        GetOptionValueNumeric(NumericOptionId::ORVClient_Comm_ProxyManualTryDirect);
    if (tryDirect == 1)
      proxies.push_back(direct);
    if (tryDirect == 2)
      proxies.insert(proxies.begin(), direct);
  } else {
    proxies.push_back(direct);
  }
  position = 0;
}

bool RelayProxyList::Advance() {
  if (position < proxies.size())
    ++position;
  return !AtEnd();
}

RelayProxyList& RelaySelectionProxyList() {
  return s_proxyList;
}

void InitializeProxyList(const URLPath&) {
  if (!s_proxyList.initialized)
    s_proxyList.Initialize();
}

AuthenticationHandler DirectAuthenticationHandler() {
  OptionsManager& options = OptionsManager::The();
  return AuthenticationHandler({.requireTls12 = options.GetRequireTLS12(),
                                .addressOrdering = options.GetIPFamilyPreferred()});
}

AuthenticationHandler BuildAuthenticationHandlerFromProxyList(bool throughLocal) {
  if (throughLocal)
    return DirectAuthenticationHandler();
  OptionsManager& options = OptionsManager::The();
  CopiedUString<UTF8> host;
  IPPort port = 0;
  if (!s_proxyList.AtEnd()) {
    const auto& entry = s_proxyList.proxies[s_proxyList.position];
    if (entry.first.Ref().SizeInUnits() != 0 && entry.first.Ref().begin()[0] != ':') {
      host = entry.first;
      port = entry.second;
    }
  }
  const CopiedUString<UTF8> user(options.GetProxyUser());
  const CopiedUString<UTF8> pass(options.GetProxyPass());
  const CopiedUString<UTF8> domain(options.GetProxyDomain());
  return AuthenticationHandler({.proxyUser = user.Ref(),
                                .proxyPassword = pass.Ref(),
                                .proxyDomain = domain.Ref(),
                                .proxyHost = host.Ref(),
                                .proxyPort = port,
                                .encryptedProxyCredInUse = options.GetEncryptedProxyCredInUse(),
                                .requireTls12 = options.GetRequireTLS12(),
                                .addressOrdering = options.GetIPFamilyPreferred()});
}

void SetRelaySelectPortRedirectionTunnel(unsigned source, unsigned destination) {
  s_tunnel = source != 0 && destination != 0;
  s_tunnelSource = s_tunnel ? source : 0;
  s_tunnelDestination = s_tunnel ? destination : 0;
}

bool RelaySelectPortRedirectionTunnel(unsigned& source, unsigned& destination) {
  source = s_tunnelSource;
  destination = s_tunnelDestination;
  return s_tunnel;
}

void ResetRelayHostListState() {
  s_proxyList = RelayProxyList();
  s_tunnel = false;
  s_tunnelSource = s_tunnelDestination = 0;
  s_orderingKnown = false;
}

}  // namespace orv::relay
