#pragma once

// AuthenticationHandler: what every request of the HTTP client carries about how it reaches
// its peer and how it answers a challenge:
//
//   proxy            proxyHost and proxyPort (an empty host: no proxy), the credentials to
//                    offer the proxy on a 407, and the Proxy-Authorization that last worked
//                    (cachedProxyAuthorization), which later requests send at once
//   server           the credentials to offer a server on a 401 (usually empty: no answer)
//   TLS              requireTls12, and the client-authentication credentials the TLS layer
//                    presents
//   addresses        the order in which a host's addresses are tried
//
// Challenges: GetAuthorization reads the collected WWW-Authenticate or Proxy-Authenticate
// values (ResponseHeadReader gives each header's value on a line of its own) as the lists of
// challenges they are, "scheme [token68 | name=value, ...]" (RFC 7235), and answers the first
// challenge whose scheme token is "Basic" in any case, and no other scheme. A word "basic"
// inside another scheme, a parameter or a value is not a Basic challenge. The realm is the
// challenge's realm parameter as written (a quoted realm keeps its quotation marks and any
// commas inside them). When encryptedProxyCredInUse is set, or the caller does not allow
// Basic, no Basic challenge is answered, though basicChallengeSeen still records it.
//
// Redirects: a server's Authorization goes on to a redirect target only on the same host and
// port and never from https to http (ServerAuthorizationFollowsRedirect); the
// Proxy-Authorization belongs to the proxy and goes on with every request through the same
// proxy, wherever it is redirected (ProxyAuthorizationFollowsRedirect).
//
// A handler is used by one thread at a time, the thread that makes the request; the request's
// worker thread gets copies of the fields it needs, never the handler.
//
// Example (RFC 7617):
//   AuthenticationHandler h({.proxyUser = U8("Aladdin"), .proxyPassword = U8("open sesame"),
//                            .proxyHost = U8("proxy.test"), .proxyPort = 3128});
//   CopiedUString<UTF8> authorization, realm;
//   h.GetAuthorization(U8("GET"), U8("Basic realm=\"WallyWorld\""), U8("/"), authorization,
//                      realm, true, 407);
//   // true; authorization "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", realm "\"WallyWorld\""

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "net/http/address_ordering.h"
#include "trust/credentials/client_authentication.h"

namespace orv::http {

// The Base64 form of the bytes, as UTF-8 text.
base::AutoUString<base::UTF8> Base64EncodeU(base::ConstData bytes);

// What a handler is made with, or given by Set: the texts are copied into the handler, so
// they need to live only for the call. The fields are those of the handler below.
struct AuthenticationSettings {
  base::UStringRef<base::UTF8> proxyUser = base::U8("");
  base::UStringRef<base::UTF8> proxyPassword = base::U8("");
  base::UStringRef<base::UTF8> proxyDomain = base::U8("");
  base::UStringRef<base::UTF8> serverUser = base::U8("");
  base::UStringRef<base::UTF8> serverPassword = base::U8("");
  base::UStringRef<base::UTF8> proxyHost = base::U8("");  // empty: no proxy
  uint16_t proxyPort = 0;
  bool encryptedProxyCredInUse = false;
  bool requireTls12 = false;
  ResolveHostAddressesOrderingMode addressOrdering = ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;
};

class AuthenticationHandler {
 public:
  AuthenticationHandler() = default;
  explicit AuthenticationHandler(const AuthenticationSettings& settings);

  // Replaces the settings. When any of them differs from what is stored, the cached proxy
  // authorization is emptied; credentials and basicChallengeSeen are kept either way.
  void Set(const AuthenticationSettings& settings);

  // The answer to challenge (a response's collected challenge values) for a response of
  // the given status: 407 answers with the proxy's credentials, anything else with the
  // server's. True with authorization ("Basic ...") and realm set; false, leaving both
  // unchanged, when there is no Basic challenge, Basic is not allowed (allowBasic false or
  // encryptedProxyCredInUse), or the user name or password is empty. method and uri are
  // not used by the Basic scheme. Never throws for any challenge text.
  bool GetAuthorization(const base::UStringRef<base::UTF8>& method,
                        const base::UStringRef<base::UTF8>& challenge,
                        const base::UStringRef<base::UTF8>& uri,
                        base::CopiedUString<base::UTF8>& authorization,
                        base::CopiedUString<base::UTF8>& realm, bool allowBasic, int status);

  // "Basic " and the Base64 form of user, ":" and password (RFC 7617).
  base::AutoUString<base::UTF8> EncodeBasicAuthorization(
      const base::UStringRef<base::UTF8>& user, const base::UStringRef<base::UTF8>& password) const;

  base::CopiedUString<base::UTF8> proxyUser;
  base::CopiedUString<base::UTF8> proxyPassword;
  base::CopiedUString<base::UTF8> proxyDomain;  // compared by Set, never sent
  base::CopiedUString<base::UTF8> serverUser;
  base::CopiedUString<base::UTF8> serverPassword;
  base::CopiedUString<base::UTF8> proxyHost;  // empty: no proxy
  uint16_t proxyPort = 0;
  bool encryptedProxyCredInUse = false;
  // Whether the latest GetAuthorization met a Basic challenge, answered or not.
  bool basicChallengeSeen = false;
  bool requireTls12 = false;
  credentials::ClientAuthenticationCredentials credentials;
  ResolveHostAddressesOrderingMode addressOrdering = ResolveHostAddressesOrderingMode::Ipv4ThenIpv6;
  // The Proxy-Authorization of the last exchange that succeeded through the proxy with
  // Basic authentication, or empty.
  base::CopiedUString<base::UTF8> cachedProxyAuthorization;
};

// Where a request goes: the scheme (https or http), the host as written in the URL (any
// case, an IPv6 address with or without brackets) and the port.
struct RequestOrigin {
  bool useTls = false;
  base::UStringRef<base::UTF8> host;
  uint16_t port = 0;
};

// Whether a server's Authorization is sent on to the target of a redirect: only to the same
// host (compared without case) and port, and not from https to http.
bool ServerAuthorizationFollowsRedirect(const RequestOrigin& from, const RequestOrigin& to);

// Whether the Proxy-Authorization goes on with a redirected request: it belongs to the proxy,
// so it does whenever the redirected request goes through the same proxy (host compared
// without case, and port), whatever the target.
bool ProxyAuthorizationFollowsRedirect(const base::UStringRef<base::UTF8>& proxyHostBefore,
                                       uint16_t proxyPortBefore,
                                       const base::UStringRef<base::UTF8>& proxyHostAfter,
                                       uint16_t proxyPortAfter);

}  // namespace orv::http
