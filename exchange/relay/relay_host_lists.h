#pragma once
// Relay host lists and proxies: what relay selection tries its relays with.
//
//   MakeORVAgentHostListAutomatic   the candidates of one affiliation group, read from the
//                                   relay list file of the action site ("Relays.dat")
//   MakeORVAgentHostListFromUrl     the candidates of one relay URL (one per address its
//                                   host resolves to, port 80 when it has none)
//   ComputeMastheadName             the service domain: the first label of the action site's
//                                   host ("ORV" and the invented name for a numeric host)
//   ComputeDomainName               the invented-name suffix: the host after its first "."
//   RelayLogicalName                the text registration addresses a candidate by:
//                                   "192.0.2.7:52311" for an invented name, else the name
//                                   without its final "." and ":port"
//   MakeAddressPortString           "{addr}:{port}", "[{addr}]:{port}" for IPv6 (eight
//                                   four-digit groups)
//   RelayProxyList                  the proxies to try for the relay in hand; (":", 0) is a
//                                   direct connection
//
// Both list builders pass through the DNS-form bridge (exchange/relay/dns_service_list.h), so a
// configured URL and a listed relay become the same kind of candidate. Its exceptions (a
// malformed reply, a name too long, a bad URL) and the interruptor's StopRequest pass
// through; a group name the content encoding cannot hold gives an empty list.
//
// Module state (the proxy list of relay selection, the tunnel ports, the cached address
// ordering) is process-wide and used on the main thread only.
//
//   RelayProxyList& proxies = RelaySelectionProxyList();
//   if (!proxies.initialized) proxies.Initialize();
//   AuthenticationHandler handler = BuildAuthenticationHandlerFromProxyList(false);
//   auto hosts = MakeORVAgentHostListFromUrl(URLPath(U8("http://192.0.2.7:52311/")),
//                                            Interruptor(), URLInfo(actionSite));

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/stop_request.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "net/http/address_ordering.h"
#include "net/http/authentication_handler.h"
#include "net/http/host_address_resolver.h"
#include "net/http/relay_candidate.h"

namespace orv::relay {

inline constexpr http::IPPort c_DefaultPort = 80;

// The whole file, appended at the buffer's cursor; file errors pass through. A file larger
// than the room left raises DataTooSmall.
void GetORVAgentDNSReply(const files::FileLocation& file, base::Buffer& out);
// The whole file as bytes; empty when it is missing, empty or unreadable.
std::vector<unsigned char> ReadRelayListFile(const files::FileLocation& file);
// Reads the whole relay list as the list builders will: every header, question and record,
// every name (owners and service targets, each pointer chain, the targets as text of the
// content encoding) and every record's data.
// Raises the codec's exception or BadDNSReply on the first fault; resolves nothing.
void CheckRelayList(base::ConstData reply);

std::vector<http::HostSelectorEntry> MakeORVAgentHostListAutomatic(
    base::ConstData reply, const base::Interruptor& interruptor, const files::URLInfo& root,
    const base::UStringRef<base::UTF8>& group,
    std::set<base::CopiedUString<base::UTF8>>& unresolved,
    http::NameLookup& lookup = http::SystemNameLookup());
std::vector<http::HostSelectorEntry> MakeORVAgentHostListFromUrl(
    const files::URLPath& url, const base::Interruptor& interruptor, const files::URLInfo& root,
    http::NameLookup& lookup = http::SystemNameLookup());

void ComputeMastheadName(const files::URLInfo& root, base::CopiedUString<base::UTF8>& name);
void ComputeDomainName(const files::URLInfo& root, base::CopiedUString<base::UTF8>& name);
bool IsIPAddress(const base::UStringRef<base::UTF8>& text);
// Empty text and "*".
bool UnaffiliatedRelay(const base::UStringRef<base::UTF8>& group);
// From OptionsManager::GetIPFamilyPreferred() at the first call, then kept.
http::ResolveHostAddressesOrderingMode GetResolveHostAddressesOrderingMode();
// 192.0.2.7 gives 192_0_2_7; IPv6 eight four-digit groups joined by "_", "*" and the zone.
base::AutoUString<base::UTF8> MakeInventedNameFromAddress(const http::IPAddressUnified& address);
base::AutoUString<base::UTF8> MakeAddressPortString(const http::IPAddressUnified& address,
                                                    http::IPPort port);
// ":" and the port; empty for port 0.
base::AutoUString<base::UTF8> MakePortUTF8(http::IPPort port);
// The name up to its first "."; empty when it has none.
base::AutoUString<base::UTF8> ConditionHostName(const base::UStringRef<base::UTF8>& name);
// The name without its final "."; empty when it does not end with ".".
base::AutoUString<base::UTF8> BuildHostName(const base::UStringRef<base::UTF8>& name);
base::AutoUString<base::UTF8> RelayLogicalName(const http::HostSelectorEntry& entry);

struct RelayProxyList {
  std::vector<std::pair<base::CopiedUString<base::UTF8>, http::IPPort>> proxies;
  std::size_t position = 0;
  bool initialized = false;

  // The manual proxy of the settings, with the direct entry after it ("..TryDirect" 1) or
  // before it (2); the direct entry alone without a manual proxy. Position at the start.
  void Initialize();
  // Moves to the next proxy; true when one remains.
  bool Advance();
  bool AtEnd() const { return position >= proxies.size(); }
};

// The proxy list of relay selection.
RelayProxyList& RelaySelectionProxyList();
// Builds the selection's list unless it is built for the relay in hand. The list does not
// depend on the URL; the argument names the relay it is built for.
void InitializeProxyList(const files::URLPath& url);

// Through this computer's relay: no proxy, no credentials. Otherwise the proxy credentials
// of the settings and the current entry's proxy (none for the direct entry).
http::AuthenticationHandler BuildAuthenticationHandlerFromProxyList(bool throughLocal);
// No proxy at all (the local relay, the root server on this computer).
http::AuthenticationHandler DirectAuthenticationHandler();

// Both ports non-zero turn the tunnel on; otherwise off with both 0.
void SetRelaySelectPortRedirectionTunnel(unsigned source, unsigned destination);
bool RelaySelectPortRedirectionTunnel(unsigned& source, unsigned& destination);

// Puts the module state back to its state at process start (tests).
void ResetRelayHostListState();

}  // namespace orv::relay
