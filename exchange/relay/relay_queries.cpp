/*
 * Asks a candidate relay, or the relay service on this computer, one short question per HTTP GET
 * and turns the answering header into a bool or an id. Each query builds its URL with Prefix,
 * names the headers to watch, reloads the proxy settings and then sends through GetURLTrySslFirst,
 * which handles the credentials and the clear-text retry. All requests share one static
 * AuthenticationHandler, so proxy settings must be loaded before a transfer, and credentials are
 * put in just for its duration. Outcomes are logged before the value is returned.
 */
#include "exchange/relay/relay_queries.h"

#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/text_ops.h"
#include "net/http/authentication_handler.h"
#include "net/http/url_transfer.h"
#include "exchange/relay/internal/reglog_query_settings.h"
#include "exchange/relay/relay_control_vocabulary.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::relay {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

namespace {

// Borrows the bytes of s without copying, so the string must outlive the view. The queries
// therefore keep their URL text in a named local until the transfer is over.
UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Std(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

void Entry(const std::string& text) {
  Log::MakeEntry(View(text));
}

// Shared by every query, so that a proxy authorization that worked is kept.
AuthenticationHandler& QueryAuthentication() {
  static AuthenticationHandler handler;
  return handler;
}

// Runs before each query, so a proxy changed since the last one takes effect. The views handed to
// Set point into the local s, which lives until the call has returned.
void LoadProxySettings() {
  const RelayQuerySettings s = ReadRelayQuerySettings();
  QueryAuthentication().Set(
      {.proxyUser = View(s.proxyUser),
       .proxyPassword = View(s.proxyPassword),
       .proxyDomain = View(s.proxyDomain),
       .proxyHost = View(s.proxyServer),
       .proxyPort = static_cast<uint16_t>(s.proxyPort),
       .encryptedProxyCredInUse = s.encryptedProxyCredInUse,
       .requireTls12 = s.requireTls12,
       .addressOrdering = static_cast<ResolveHostAddressesOrderingMode>(s.addressFamily)});
}

// A host name or address with an optional port, and nothing that ends the authority.
bool IsHostAndPort(const UStringRef<UTF8>& relay) {
  // Bytes from 0x7F up are refused along with blanks and controls, so a host name must be plain
  // ASCII. Colons and brackets pass: "relay1:52311" and "[::1]:52311" are both accepted. An empty
  // text passes as well, which is why the callers test for it first.
  for (const uint8_t* p = relay.begin(); p < relay.begin() + relay.SizeInUnits(); ++p) {
    uint8_t c = *p;
    if (c <= 0x20 || c >= 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\')
      return false;
  }
  return true;
}

std::string Prefix(const URLInfo& url, const std::string& authority) {
  std::string text = Std(url.Scheme());
  text += "://";
  text += authority;
  text += "/";
  text += ReadRelayQuerySettings().registrationPath;
  text += "?";
  text += Std(cREQUESTTYPE_STRING);
  text += "=";
  return text;
}

// Passed to the transport as its stop callback, so that a stop request to the agent can also end a
// running query.
bool Stop() {
  return ControlManager::The().GetStopRequest();
}

DEVuvaziHeaderHandler Handler(const UStringRef<UTF8>& first, const UStringRef<UTF8>& second) {
  DEVuvaziHeaderHandler handler;
  handler.watched[0] = first;
  handler.watched[1] = second;
  return handler;
}

// Watched header names carry their colon, as in "x-pragle-site-gather-url:", so a name constant
// without one has to be extended before it goes to Handler.
AutoUString<UTF8> WithColon(const UStringRef<UTF8>& name) {
  AutoUString<UTF8> text = MakeUString(name);
  text += U8(":");
  return text;
}

}  // namespace

TransportStatus GetURLTrySslFirst(const URL& url, DEVuvaziHeaderHandler& handler,
                                  const UStringRef<UTF8>& caller) {
  return GetURLTrySslFirst(url, handler, caller,
                           ClientAuthentication::GetClientAuthenticationCredentials());
}

TransportStatus GetURLTrySslFirst(const URL& url, DEVuvaziHeaderHandler& handler,
                                  const UStringRef<UTF8>& caller,
                                  const ClientAuthenticationCredentials& credentials) {
  // Proxy settings are not loaded here: a direct caller gets whatever the shared handler holds
  // from the last LoadProxySettings.
  AuthenticationHandler& authentication = QueryAuthentication();
  authentication.credentials = credentials;
  // The answer is read from headers and no file location is given for the body, so the handler
  // limits how much body it takes.
  handler.maxBodyBytes = kUnkeptAnswerLimit;
  std::uint64_t bytes = 0;
  TransportStatus status = Transport::GetURL(url, FileLocation(), bytes, handler, authentication,
                                             HttpProgressCallback(), &Stop);
  // Just this one status code leads to a retry. Other failures, such as an HTTP error, are
  // returned as they are, and requireVerifiedRelay rules the clear-text attempt out altogether.
  if (status.Code() == TransportStatusCode::SSLProtocolNotSupported &&
      !credentials.requireVerifiedRelay) {
    Entry(Std(caller) + ": backing off from SSL, attempting in clear text");
    // Default credentials replace the given ones before the second try, so nothing of the agent's
    // identity goes out in clear text.
    authentication.credentials = ClientAuthenticationCredentials();
    bytes = 0;
    status = Transport::GetURL(url, FileLocation(), bytes, handler, authentication,
                               HttpProgressCallback(), &Stop);
  }
  // The handler is static and outlives this call, so the credentials are cleared on success and
  // failure alike. Otherwise they would stay in it after the request they were given for.
  authentication.credentials = ClientAuthenticationCredentials();
  if (status.Code() == TransportStatusCode::SocketHung)
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
  return status;
}

bool GetRelayInfo(const UStringRef<UTF8>& relay, const URLInfo& actionSiteUrl) {
  if (relay.SizeInUnits() == 0)
    return false;
  const std::string url = Prefix(actionSiteUrl, Std(relay)) + Std(cVERSION_STRING);
  DEVuvaziHeaderHandler handler =
      Handler(cDEVUVAZISTATUS_RESPONSE_HEADER, U8("x-pragle-site-gather-url:"));
  LoadProxySettings();
  Entry("GetRelayInfo: checking '" + url + "'");
  // The order matters: a relay text that fails IsHostAndPort ends the condition before anything is
  // sent. A successful transfer without a status header counts as a failure too and gets the same
  // log entry.
  if (!IsHostAndPort(relay) ||
      !GetURLTrySslFirst(URL(View(url)), handler, U8("GetRelayInfo")).GetSuccess() ||
      handler.values[0].SizeInUnits() == 0) {
    Entry("GetRelayInfo: GetURL failed");
    return false;
  }
  if (handler.values[1].SizeInUnits() == 0) {
    Entry("GetRelayInfo: Old Relay without control - Not Supported");
    return false;
  }
  // The gather URL ties the relay to a deployment: a working relay that serves another action site
  // is turned down here.
  if (EqualIgnoringCase(handler.values[1].Ref(), actionSiteUrl.Text())) {
    Entry("GetRelayInfo: Valid Relay");
    return true;
  }
  Entry("GetRelayInfo: Mismatched gather url");
  return false;
}

uint64_t GetIdOfRelay(const UStringRef<UTF8>& relay, const URLInfo& url) {
  if (relay.SizeInUnits() == 0) {
    Entry("GetIdOfRelay: Empty address");
    return 0;
  }
  const std::string text = Prefix(url, Std(relay)) + Std(cGETCOMPUTERID_STRING);
  Entry("GetIdOfRelay: checking '" + text + "'");
  // Declared before the handler so that the text outlives it, since the handler is given a
  // reference to this string.
  AutoUString<UTF8> name = WithColon(cGETCOMPUTERIDRESULT_HEADER);
  DEVuvaziHeaderHandler handler = Handler(name.Ref(), U8(""));
  LoadProxySettings();
  if (!IsHostAndPort(relay) ||
      !GetURLTrySslFirst(URL(View(text)), handler, U8("GetIdOfRelay")).GetSuccess()) {
    Entry("GetIdOfRelay: GetURL failed");
    return 0;
  }
  if (handler.values[0].SizeInUnits() == 0) {
    Entry("GetIdOfRelay: Missing computer id header");
    return 0;
  }
  Entry("GetIdOfRelay: id = " + Std(handler.values[0].Ref()));
  const UStringRef<UTF8> value = handler.values[0].Ref();
  // Text that is no valid 64-bit number gives 0, the same value as for a failed query. "12a" and
  // 18446744073709551616, one above the largest value, both end as 0.
  return ConstDataToUint64(ConstData(value.begin(), value.begin() + value.SizeInUnits()));
}

bool IsDescendant(uint64_t computerId, const URLInfo& url) {
  std::string authority = "127.0.0.1";
  if (url.HasPort())
    authority += ":" + std::to_string(url.Port());
  const std::string text = Prefix(url, authority) + Std(cISDESCENDANT_STRING) + "&" +
                           Std(cCOMPUTERID_STRING) + "=" + std::to_string(computerId);
  Entry("IsDescendant: checking '" + text + "'");
  AutoUString<UTF8> name = WithColon(cISDESCENDANTRESULT_HEADER);
  DEVuvaziHeaderHandler handler = Handler(name.Ref(), U8(""));
  LoadProxySettings();
  const bool success = GetURLTrySslFirst(URL(View(text)), handler, U8("IsDescendant")).GetSuccess();
  // A missing header leaves an empty value, which does not equal "false", so it makes the function
  // return false like a failed transfer.
  const bool saysFalse = EqualIgnoringCase(handler.values[0].Ref(), U8("false"));
  if (!success)
    Entry("IsDescendant: GetURL failed");
  else if (handler.values[0].SizeInUnits() == 0)
    Entry("IsDescendant: Missing descendant header");
  else
    Entry(saysFalse ? "IsDescendant: returning true" : "IsDescendant: returning false");
  // The success test is needed because headers of a failed answer may still be captured: a 404
  // carrying "false" must not count as an answer.
  return success && saysFalse;
}

}  // namespace orv::relay
