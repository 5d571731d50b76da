#pragma once

// Relay queries: the short requests of the relay control protocol that relay selection asks
// of a candidate relay before registering with it, each one GET answered in a header.
//
//   GetRelayInfo(relay, site)   "{scheme}://{relay}/{cgi}?RequestType=Version": true when the
//                               relay answers a status and a gather URL equal to the action
//                               site's URL (ignoring ASCII case)
//   GetIdOfRelay(relay, url)    "...?RequestType=GetComputerID": the relay's computer id, 0
//                               when none was obtained
//   IsDescendant(id, url)       "{scheme}://127.0.0.1[:port]/{cgi}?RequestType=IsDescendant&
//                               ComputerID={id}" to the relay service on this computer: true
//                               exactly when the transfer succeeded and the answer is "false"
//                               (ignoring case), the relay's sense of the header
//
// {scheme} is the URL argument's, {cgi} the setting "__PathToRegistrationRelayCGI". Each
// query writes its progress and outcome to the client log. A relay text that is not a host
// with an optional port (it holds "/", "?", "#", "@", blanks or controls) is not sent: it
// could change the request's path or query, so it fails as a failed transfer does.
//
// GetURLTrySslFirst sends one relay query with the agent's client-authentication
// credentials; a relay that cannot speak TLS ("SSL protocol not supported.") is asked once
// more in clear text without them, and the client log says so each time
// ("{caller}: backing off from SSL, attempting in clear text"). When the credentials demand
// a verified relay (authentication required) there is no clear-text retry: the agent
// would otherwise talk to whoever answers in its place. A hung socket asks the agent to stop
// ("Fatal communication error").
//
// Failures: none raise; every failure maps to false or 0 with its client-log entry.
// Threads: main thread only (one authentication handler shared by the queries, the client
// log).
//
// Example:
//   if (GetRelayInfo(U8("relay1:52311"), URLInfo(actionSite))) ...
//   uint64_t id = GetIdOfRelay(U8("relay1:52311"), URLInfo(actionSite));

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/files/url.h"
#include "net/http/transport_status.h"
#include "exchange/relay/relay_header_handler.h"
#include "trust/credentials/client_authentication.h"

namespace orv::relay {

bool GetRelayInfo(const base::UStringRef<base::UTF8>& relay, const files::URLInfo& actionSiteUrl);
uint64_t GetIdOfRelay(const base::UStringRef<base::UTF8>& relay, const files::URLInfo& url);
bool IsDescendant(uint64_t computerId, const files::URLInfo& url);

// With the agent's credentials (ClientAuthentication::GetClientAuthenticationCredentials).
http::TransportStatus GetURLTrySslFirst(const files::URL& url, DEVuvaziHeaderHandler& handler,
                                        const base::UStringRef<base::UTF8>& caller);
// With the credentials given, for callers that hold their own.
http::TransportStatus GetURLTrySslFirst(
    const files::URL& url, DEVuvaziHeaderHandler& handler,
    const base::UStringRef<base::UTF8>& caller,
    const credentials::ClientAuthenticationCredentials& credentials);

}  // namespace orv::relay
