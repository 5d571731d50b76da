#include "net/http/direct_tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/base/seams/seams.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/startup.h"
#include "net/http/tls_cipher_list.h"
#include "trust/crypto/x509_stack.h"
#include "trust/crypto/x509_store.h"
#include "foundation/base/threads/sigpipe_block.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::http {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

base::CheckedMutex tunnelFileLock;
FileLocation tunnelFile ORV_GUARDED_BY(tunnelFileLock);

// Until the program sets its check (SetComputerRevocationCheck) no carried revocation list is
// known, so no peer computer counts as revoked.
bool NothingRevoked(X509*, X509_STORE*) {
  return false;
}
std::atomic<ComputerRevocationCheck> revocationCheck{&NothingRevoked};

std::string Narrow(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

// The text of the oldest queued error, taken from the queue.
std::string OldestErrorText() {
  char buffer[256];
  ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
  return buffer;
}

// Literal addresses are not host names and go without a server name (RFC 6066, 3); an
// IPv6 literal may carry a zone.
bool IsAddressLiteral(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.substr(0, host.find('%')).c_str(), address) == 1;
}

ClientAuthenticationCredentials* CredentialsOf(SSL* connection) {
  if (!connection)
    return nullptr;
  return static_cast<ClientAuthenticationCredentials*>(
      SSL_get_ex_data(connection, GetClientAuthCredDataIndex()));
}

}  // namespace

void HttpOverrideHttps(const FileLocation& tunnelCertificates) {
  base::CheckedHold hold(tunnelFileLock);
  tunnelFile = tunnelCertificates;
}

FileLocation HttpOverrideHttpsLocation() {
  base::CheckedHold hold(tunnelFileLock);
  return tunnelFile;
}

bool IsClientCACert(X509* certificate) {
  if (!certificate)
    return false;
  static constexpr char kName[] = "Client Certificate Authority";
  ConstData name = CommonName(certificate);
  return name == ConstData(reinterpret_cast<const uint8_t*>(kName),
                           reinterpret_cast<const uint8_t*>(kName) + sizeof kName - 1);
}

void SetComputerRevocationCheck(ComputerRevocationCheck check) {
  revocationCheck.store(check ? check : &NothingRevoked);
  seams::MarkInstalled(seams::Seam::ComputerRevocationCheck, check != nullptr);
}

bool IsComputerRevoked(X509* certificate, X509_STORE* store) {
  return revocationCheck.load()(certificate, store);
}

std::uint64_t DirectTlsProtocolOptions(bool fips, bool strictTls, bool connectTunnel,
                                       bool requireTls12) {
  std::uint64_t options = SSL_OP_NO_SSLv2;
  if (fips || (strictTls && !connectTunnel) || requireTls12)
    options |= SSL_OP_NO_SSLv3;
  if (requireTls12)
    options |= SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
  return options;
}

Http_err_SSL MakeHttpErrSSL(const UStringRef<UTF8>& message) {
  const auto code = static_cast<std::int32_t>(ERR_peek_error());
  if (code == 0)
    return Http_err_SSL(0, message);
  std::string text = Narrow(message) + ": " + OldestErrorText();
  return Http_err_SSL(code, View(text));
}

Http_err_SSL MakeHttpErrSSL(int code, const UStringRef<UTF8>& message) {
  std::string text = Narrow(message) + ": " + OldestErrorText();
  return Http_err_SSL(code, View(text));
}

int DirectTls::verify_tunnel_callback(int ok, X509_STORE_CTX* context) {
  if (X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED)
    return 1;
  return ok;
}

// Whether the server certificate is a peer agent's client certificate under the deployment:
// valid now, chaining to the trusted store (the client CA certificate as an extra untrusted
// one) with the SSL client purpose, and revoked neither by a list held nor by the
// installed check.
bool DirectTls::ProvesPeerAgent(ClientAuthenticationCredentials& credentials, X509* certificate) {
  if (credentials.trustedStore.IsEmpty())
    return false;
  // The store may forgive time errors of signed content; a peer proves itself now.
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0 ||
      X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0)
    return false;
  bool proven = false;
  try {
    AutoX509Stack extra = CreateX509Stack();
    if (!credentials.caCertificate.IsEmpty())
      PushX509(extra, credentials.caCertificate);
    X509_STORE* store = credentials.trustedStore;
    AutoX509Stack chain = BuildVerifiedChain(store, certificate, extra, X509_PURPOSE_SSL_CLIENT);
    proven =
        !IsComputerRevoked(certificate, store) && !IsRevoked(chain, X509RevocationStore::The());
  } catch (...) {
    // A certificate whose chain cannot be built is not proven.
  }
  ERR_clear_error();
  if (proven)
    credentials.relayVerified = true;
  return proven;
}

int DirectTls::verify_clientauth_callback(int ok, X509_STORE_CTX* context) {
  auto* connection =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  ClientAuthenticationCredentials* credentials = CredentialsOf(connection);
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  if (credentials && certificate && credentials->serverIsPeerAgent) {
    // A peer agent's file server presents that agent's own client certificate. Only that
    // certificate decides, by a chain built from the trusted store.
    if (X509_STORE_CTX_get_error_depth(context) > 0)
      return 1;
    return ProvesPeerAgent(*credentials, certificate) ? 1 : 0;
  }
  if (credentials && certificate) {
    bool revoked = false;
    try {
      AutoX509Stack extra = CreateX509Stack();
      if (!credentials->caCertificate.IsEmpty())
        PushX509(extra, credentials->caCertificate);
      if (!credentials->trustedStore.IsEmpty()) {
        X509_STORE* store = credentials->trustedStore;
        revoked = IsComputerRevoked(certificate, store);
        AutoX509Stack chain = BuildVerifiedChain(store, certificate, extra, X509_PURPOSE_ANY);
        if (IsServerSigningCertificate(certificate)) {
          AddToX509_STOREIfNecessary(store, certificate);
          credentials->relayVerified = true;
          return 1;
        }
        if (IsClientCACert(certificate)) {
          credentials->relayVerified = true;
          return 1;
        }
        // An issuer that the server sends along with its own certificate: it chains to the
        // deployment's store, and the server's own certificate decides.
        if (X509_STORE_CTX_get_error_depth(context) > 0)
          return 1;
      }
    } catch (...) {
      // An unverifiable chain is an unrecognised server: decided below.
    }
    // The chain test above used this thread's error queue; its failures are not the
    // handshake's.
    ERR_clear_error();
    if (!credentials->requireVerifiedRelay)
      return 1;
    if (revoked)
      return 0;
    return ok;
  }
  const int error = X509_STORE_CTX_get_error(context);
  if (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID)
    return 1;
  return ok;
}

int DirectTls::client_cert_callback(SSL* connection, X509** certificate, EVP_PKEY** key) {
  ClientAuthenticationCredentials* credentials = CredentialsOf(connection);
  if (!certificate || !key || !credentials)
    return -1;
  if (credentials->relayVerified) {
    try {
      AutoX509 certificateCopy = DuplicateX509(credentials->certificate);
      AutoEVP_PKEY keyCopy = DuplicatePrivateKey(credentials->privateKey);
      if (certificateCopy.IsEmpty() || keyCopy.IsEmpty())
        return -1;
      *certificate = certificateCopy.Release();
      *key = keyCopy.Release();
      return 1;
    } catch (...) {
      return -1;
    }
  }
  return credentials->requireVerifiedRelay ? -1 : 0;
}

DirectTlsSession::DirectTlsSession(const DirectTlsFlags& flags) : flags_(flags) {
  StartTlsLibrary();
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  context_ = SSL_CTX_new(TLS_client_method());
  if (!context_)
    throw MakeHttpErrSSL(U8("SSL failed to set context"));
  SSL_CTX_set_options(context_, DirectTlsProtocolOptions(CurrentFIPSMode(), flags.strictTls,
                                                         flags.connectTunnel, flags.requireTls12));
  if (SSL_CTX_set_cipher_list(context_, TLSCipherList::cBroaderCiphersCString) != 1) {
    Http_err_SSL failure = MakeHttpErrSSL(U8("SSL failed to set context"));
    SSL_CTX_free(context_);
    throw failure;
  }
}

DirectTlsSession::~DirectTlsSession() {
  if (connection_) {
    // A connection that failed or was cut by the watchdog must not be shut down (the
    // library forbids it after a fatal error); its descriptor is closed by its owner.
    if (established_ && !(SSL_get_shutdown(connection_) & SSL_SENT_SHUTDOWN)) {
      DirectSigpipeBlock quiet;
      SSL_shutdown(connection_);
    }
    SSL_free(connection_);
  }
  SSL_CTX_free(context_);
  ERR_clear_error();
}

void DirectTlsSession::ChooseCheck(const UStringRef<UTF8>& originHost,
                                   ClientAuthenticationCredentials& credentials,
                                   const ClientDownloadHttpsConf& download) {
  if (flags_.directDownload) {
    if (download.allowUntrustedSites || flags_.connectTunnel) {
      SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
      return;
    }
    if (!download.caBundle.IsEmpty()) {
      AutoUString<Local8Bit> path = download.caBundle.LibPath();
      if (SSL_CTX_load_verify_locations(context_, reinterpret_cast<const char*>(path.begin()),
                                        nullptr) != 1)
        ERR_clear_error();  // nothing is trusted: the handshake fails and says why
    }
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    hostToCheck_ = Narrow(originHost);
    return;
  }
  FileLocation tunnel = HttpOverrideHttpsLocation();
  if (!tunnel.IsEmpty()) {
    AutoUString<Local8Bit> path = tunnel.LibPath();
    if (SSL_CTX_load_verify_locations(context_, reinterpret_cast<const char*>(path.begin()),
                                      nullptr) != 1)
      ERR_clear_error();
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, DirectTls::verify_tunnel_callback);
    return;
  }
  if (credentials.requireVerifiedRelay || credentials.verifyRelay) {
    credentials.relayVerified = false;
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, DirectTls::verify_clientauth_callback);
    SSL_CTX_set_client_cert_cb(context_, DirectTls::client_cert_callback);
    if (!credentials.caCertificate.IsEmpty()) {
      AutoX509 extra = DuplicateX509(credentials.caCertificate);
      if (SSL_CTX_add_extra_chain_cert(context_, extra.Get()) == 1)
        extra.Release();  // the context owns it now
    }
    return;
  }
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
}

void DirectTlsSession::Handshake(int descriptor, const UStringRef<UTF8>& originHost,
                                 ClientAuthenticationCredentials& credentials,
                                 const ClientDownloadHttpsConf& download) {
  ChooseCheck(originHost, credentials, download);
  connection_ = SSL_new(context_);
  if (!connection_)
    throw MakeHttpErrSSL(U8("SSL failed to initialize internal structure"));
  const std::string host = Narrow(originHost);
  if (!host.empty() && !IsAddressLiteral(host) &&
      SSL_set_tlsext_host_name(connection_, host.c_str()) != 1)
    throw MakeHttpErrSSL(U8("SSL failed to set SNI"));
  if (!hostToCheck_.empty() && SSL_set1_host(connection_, hostToCheck_.c_str()) != 1)
    throw MakeHttpErrSSL(U8("SSL failed to set SNI"));
  if (!flags_.directDownload && (credentials.requireVerifiedRelay || credentials.verifyRelay)) {
    if (SSL_set_ex_data(connection_, GetClientAuthCredDataIndex(), &credentials) != 1)
      throw MakeHttpErrSSL(U8("SSL failed to initialize internal structure"));
  }
  if (SSL_set_fd(connection_, descriptor) != 1)
    throw MakeHttpErrSSL(U8("SSL failed to complete the handshake"));
  int result;
  {
    DirectSigpipeBlock quiet;
    result = SSL_connect(connection_);
  }
  if (result <= 0)
    throw MakeHttpErrSSL(SSL_get_error(connection_, result),
                         U8("SSL failed to complete the handshake"));
  established_ = true;
}

}  // namespace orv::http
