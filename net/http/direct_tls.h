#pragma once

// TLS of the direct HTTP path (net/http/direct_http_get.h): the context with its protocol
// limits and cipher list, the check of the server's certificate, the server name, the
// agent's client certificate and the handshake.
//
// Which check a connection gets, the first that applies:
//   a. a direct download (an action's file from its own server): the CA bundle of that
//      download is trusted and the library's own verdict decides, with the origin host
//      name checked against the certificate; no check at all when the download allows
//      untrusted sites, or when this is the clear-text CONNECT to a proxy;
//   b. a tunnel certificate file is installed (HttpOverrideHttps): exactly the
//      certificates of that file are trusted; an expired certificate is still accepted;
//   c. the credentials ask for client authentication: the server proves itself by a
//      certificate that chains to the deployment's trusted store (the server signing
//      certificate, or the client certificate authority); only then is the agent's
//      client certificate sent (verify_clientauth_callback, client_cert_callback);
//   d. no check.
//
// The server name sent is the origin host, also through a proxy tunnel; an address literal
// is no host name and goes without one (RFC 6066, 3).
//
// The download's CA bundle and untrusted-sites choice travel with the transfer
// (ClientDownloadHttpsConf): two downloads on two threads never see each other's choice.
// The tunnel certificate file is process-wide and set once at start-up, before any
// transfer.
//
// Protocol limits (DirectTlsProtocolOptions): SSL 2.0 never; SSL 3.0 not in FIPS mode, not
// when TLS was forced by the credentials (except for the proxy CONNECT) and not when TLS 1.2
// is required; TLS 1.0 and 1.1 not when TLS 1.2 is required. These only ever narrow what the
// library's own configuration allows; TLS 1.3 stays allowed wherever TLS 1.2 is.
//
// Lifetime: a DirectTlsSession belongs to one exchange on one thread. It makes the context
// when constructed (before the connection is made), and the connection and handshake in
// Handshake once the socket is connected. The credentials given to Handshake must outlive
// the session (the callbacks write their serverVerified flag during the handshake). The
// destructor shuts the connection down and frees it, then the context.
//
// Example:
//   DirectTlsSession tls(DirectTlsFlags{.strictTls = false, .requireTls12 = true});
//   tls.Handshake(descriptor, U8("files.example.test"), credentials, downloadConf);
//   SSL_write(tls.Connection(), request, length);

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>

#include "foundation/base/errors/neighbour_exceptions.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "net/http/threaded_tls.h"  // GetClientAuthCredDataIndex
#include "trust/credentials/client_authentication.h"

namespace orv::http {

// The CA bundle and untrusted-sites choice of one direct download.
struct ClientDownloadHttpsConf {
  files::FileLocation caBundle;      // the certificates trusted; empty trusts none
  bool allowUntrustedSites = false;  // no check of the server's certificate
};

// The per-exchange choices that shape the connection.
struct DirectTlsFlags {
  bool strictTls = false;       // TLS was forced by the credentials' useTls flag
  bool requireTls12 = false;    // the authentication handler demands TLS 1.2 or later
  bool connectTunnel = false;   // the exchange is a proxy CONNECT
  bool directDownload = false;  // an action's file fetched from its own server
};

// Installs the tunnel certificate file (start-up only; an empty location removes it).
void HttpOverrideHttps(const files::FileLocation& tunnelCertificates);
// The installed tunnel certificate file, empty when none.
files::FileLocation HttpOverrideHttpsLocation();

// Connections carry their credentials under GetClientAuthCredDataIndex() (one index for
// both HTTP clients, net/http/threaded_tls.h).

// Whether the certificate's subject common name is "Client Certificate Authority" exactly;
// false for null.
bool IsClientCACert(X509* certificate);

// The indirect-revocation test of computers (SetComputerRevocationCheck): see
// net/http/threaded_tls.h.

// The option bits (SSL_OP_NO_*) of a context, by the rules in the overview.
std::uint64_t DirectTlsProtocolOptions(bool fips, bool strictTls, bool connectTunnel,
                                       bool requireTls12);

// Http_err_SSL from a message: the code is the oldest queued error of the crypto library
// (left in the queue); when there is one, the text is "{message}: {details}" with the
// library's text of that error, which is then taken from the queue.
base::Http_err_SSL MakeHttpErrSSL(const base::UStringRef<base::UTF8>& message);
// Http_err_SSL from the handshake's error code: the text is always "{message}: {details}".
base::Http_err_SSL MakeHttpErrSSL(int code, const base::UStringRef<base::UTF8>& message);

// The callbacks of the direct path's checks (the threaded client has its own).
namespace DirectTls {
// Accepts an expired certificate; every other verdict stands.
int verify_tunnel_callback(int ok, X509_STORE_CTX* context);
// The client-authentication check of each certificate (see the overview, case c). A
// certificate that the server sends above its own (an issuer) and that chains to the
// deployment's store is accepted without deciding anything; the server's own certificate
// decides.
// With the credentials' serverIsPeerAgent (a fetch from a peer agent's file server) only
// the server's own certificate decides, by ProvesPeerAgent.
int verify_clientauth_callback(int ok, X509_STORE_CTX* context);
// Whether the certificate is a peer agent's client certificate under the deployment: valid
// now, chaining to the trusted store (the client CA certificate as an extra untrusted one)
// with the SSL client purpose, revoked neither by a held list nor by the installed check;
// then marks relayVerified. No trusted store: false.
bool ProvesPeerAgent(credentials::ClientAuthenticationCredentials& credentials, X509* certificate);
// 1 with copies of the client certificate and key once the server has proved itself; 0
// (no certificate) before that unless authentication is required, then -1.
int client_cert_callback(SSL* connection, X509** certificate, EVP_PKEY** key);
}  // namespace DirectTls

class DirectTlsSession {
 public:
  // Makes the context: options, cipher list. Http_err_SSL "SSL failed to set context".
  explicit DirectTlsSession(const DirectTlsFlags& flags);
  ~DirectTlsSession();
  DirectTlsSession(const DirectTlsSession&) = delete;
  DirectTlsSession& operator=(const DirectTlsSession&) = delete;

  // Chooses the check, makes the connection, sets the server name and runs the client
  // handshake on the connected descriptor. Every failure is an Http_err_SSL.
  void Handshake(int descriptor, const base::UStringRef<base::UTF8>& originHost,
                 credentials::ClientAuthenticationCredentials& credentials,
                 const ClientDownloadHttpsConf& download);

  // The connection once Handshake made it, else null.
  SSL* Connection() const { return connection_; }
  SSL_CTX* Context() const { return context_; }

 private:
  void ChooseCheck(const base::UStringRef<base::UTF8>& originHost,
                   credentials::ClientAuthenticationCredentials& credentials,
                   const ClientDownloadHttpsConf& download);

  DirectTlsFlags flags_;
  SSL_CTX* context_ = nullptr;
  SSL* connection_ = nullptr;
  bool established_ = false;
  std::string hostToCheck_;  // the name the certificate must carry (direct downloads)
};

}  // namespace orv::http
