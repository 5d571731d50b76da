#pragma once

// TLS of the threaded HTTP client: the context each request makes and the checks of the
// peer's certificate.
//
// Context (NewThreadedTlsContext): the general-purpose client method; SSL 2 always off;
// SSL 3 off as well in FIPS mode, when strictTls is asked outside a CONNECT tunnel, or with
// requireTls12; requireTls12 also switches TLS 1.0 and 1.1 off. Cipher list
// cBroaderCiphersCString.
//
// Certificate checks (SetUpThreadedCertificateChecks), by kind of request:
//   download     a URL named by an action (the header handler's downloadAction): unless the
//                transfer's DownloadTrust allows untrusted sites or the request is the
//                CONNECT of a tunnel, the transfer's certificate-authority file is loaded,
//                the peer must present a valid certificate, and that certificate must name
//                the host asked for (a certificate of another site is refused). Otherwise
//                no check.
//   tunnel       when OverrideHttps named a tunnel certificate file: it is loaded and the
//                peer verified through verify_tunnel_callback (an expired certificate
//                passes).
//   relay        when the credentials ask for authentication or client authentication:
//                verify_clientauth_callback decides (below); the client certificate and
//                key, and the client CA certificate as an extra chain certificate, are
//                presented when present.
//   none         otherwise: encrypted, peer not verified.
//
// The certificate-authority file and the untrusted-sites choice belong to each transfer
// (DownloadTrust, copied into the request): no transfer changes another's. A DownloadTrust
// may hold something that must outlive the transfer (a temporary bundle file): the request
// keeps that hold until its worker ends, even when the caller abandoned it.
//
// verify_clientauth_callback, for each certificate of the relay's chain: with a trusted
// store, a certificate whose chain verifies from the store (the client CA certificate as an
// extra untrusted one) is accepted, and marks the credentials' relayVerified, when it is a
// server-signing certificate (added to the request's copy of the store) or the client
// certificate authority ("Client Certificate Authority"); otherwise, when authentication is
// not required, it is accepted; otherwise expired (10) and not-yet-valid (9) pass and every
// other fault stands.
//
// When the credentials' serverIsPeerAgent is set (a fetch from a peer agent's file server,
// which presents that agent's own client certificate), verify_clientauth_callback instead
// accepts the server's certificate only when it chains to the trusted store (the client CA
// certificate as an extra untrusted one) with the SSL client purpose, is valid now, no
// revocation list held names a certificate of its chain and the installed check of
// computers (IsComputerRevoked, below) does not find it revoked; then relayVerified is
// marked. No trusted store: refused. The certificates above it are left to that check.
//
// Threads: OverrideHttps is called at start-up, before any request; everything else runs
// on the requests' worker threads, each on its own objects.
//
// Example:
//   SSL_CTX* context = NewThreadedTlsContext(strict, false, requireTls12);
//   SetUpThreadedCertificateChecks(context, checks);

#include <openssl/ssl.h>

#include <memory>

#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::credentials {
struct ClientAuthenticationCredentials;
}  // namespace orv::credentials

namespace orv::http {

// What a transfer of a URL named by an action trusts.
struct DownloadTrust {
  files::FileLocation caCertPath;  // trusted authorities (a PEM bundle)
  bool allowUntrustedSites = false;
  std::shared_ptr<const void> hold;  // kept until the transfer's worker ends
};

// The log of the threaded client (the agent installs its own; none by default).
using ThreadedHttpLog = void (*)(const base::UStringRef<base::UTF8>& line);
ThreadedHttpLog SetThreadedHttpLog(ThreadedHttpLog log);
void ThreadedHttpLogLine(const base::UStringRef<base::UTF8>& line);

// Names the tunnel certificate file, at start-up, when it exists; logs
// "TunnelCertificate setting active ({p})". An empty location switches it off.
void OverrideHttps(const files::FileLocation& location);
files::FileLocation TunnelCertificateFile();

// The index of the connection objects' private slot "ClientAuthCredData", made once.
int GetClientAuthCredDataIndex();

// The indirect-revocation test of a server certificate against the deployment's store,
// installed at start-up by the owner of the revocation policy for computers (the downloads'
// start-up; the query tools' own): a seam of the list (foundation/base/seams/seams.h) for
// every program; the stand-in before an install finds nothing revoked. Must not throw. Both
// clients ask it (IsComputerRevoked; defined with the direct client): the direct one of
// every relay certificate it checks, both of a peer agent's certificate.
using ComputerRevocationCheck = bool (*)(X509* certificate, X509_STORE* store);
void SetComputerRevocationCheck(ComputerRevocationCheck check);
// The installed check's answer for the certificate under the store; false when none is
// installed.
bool IsComputerRevoked(X509* certificate, X509_STORE* store);

struct ThreadedCertificateChecks {
  bool downloadAction = false;
  bool connectTunnel = false;
  const DownloadTrust* download = nullptr;  // null: trust nothing extra (as an empty one)
  credentials::ClientAuthenticationCredentials* credentials = nullptr;  // the request's own copy
};

// A new context with the options and cipher list above, or null.
SSL_CTX* NewThreadedTlsContext(bool strictTls, bool connectTunnel, bool requireTls12);
// Installs the checks on the context; false when a file or certificate could not be used.
bool SetUpThreadedCertificateChecks(SSL_CTX* context, const ThreadedCertificateChecks& checks);
// Per connection: the credentials' slot, the server name sent and, for a checked download,
// the host the certificate must name.
bool SetUpThreadedConnection(SSL* connection, const ThreadedCertificateChecks& checks,
                             const base::UStringRef<base::UTF8>& host);

extern "C" int verify_clientauth_callback(int ok, X509_STORE_CTX* context);
extern "C" int verify_tunnel_callback(int ok, X509_STORE_CTX* context);

}  // namespace orv::http
