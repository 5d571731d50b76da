/*
 * Builds OpenSSL client contexts and connections for HTTPS requests and decides which server
 * certificates a handshake accepts. A caller creates the context, sets its certificate checks,
 * then sets up each connection with the same checks, because the relay callback finds its
 * credentials through the SSL object. The check mode is chosen in order: download action, tunnel
 * authority file, credentials that ask for relay verification, otherwise no verification. The
 * relay callback reports through relayVerified in the caller's own credentials object, which must
 * therefore outlive the handshake. The log function, tunnel file and ex-data index are shared by
 * the whole process.
 */
#include "net/http/threaded_tls.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstring>
#include <string>

#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/startup.h"
#include "net/http/tls_cipher_list.h"
#include "trust/credentials/client_authentication.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/site_certificates.h"
#include "trust/signatures/verified_chain.h"

namespace orv::http {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

std::atomic<ThreadedHttpLog> sLog{nullptr};

// Written at start-up, read by every request's worker.
CheckedMutex sTunnelLock;
FileLocation sCAFileLoc ORV_GUARDED_BY(sTunnelLock);

CheckedMutex clientCredentialDataIndexLock;
// Negative means not registered yet; OpenSSL hands out indices from zero up.
int clientAuthCredSSLDataIdx ORV_GUARDED_BY(clientCredentialDataIndexLock) = -1;

// Copies by pointer and length, so the std::string supplies the terminator that the C calls need.
std::string PathText(const FileLocation& location) {
  const auto path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

// False means no file was given or OpenSSL could not load it. A failed load leaves entries in the
// error queue, which callers clear.
bool LoadAuthorities(SSL_CTX* context, const FileLocation& file) {
  if (file.IsEmpty())
    return false;
  const std::string path = PathText(file);
  return SSL_CTX_load_verify_locations(context, path.c_str(), nullptr) == 1;
}

bool IsClientCACert(X509* certificate) {
  static constexpr char name[] = "Client Certificate Authority";
  const ConstData cn = FirstCommonName(certificate);
  // sizeof counts the terminator, so 29 - 1 = 28 characters are compared. Testing the length first
  // keeps memcmp from reading past a shorter name.
  return cn.Length() == sizeof name - 1 && std::memcmp(cn.begin(), name, sizeof name - 1) == 0;
}

ClientAuthenticationCredentials* CredentialsOf(X509_STORE_CTX* context) {
  auto* connection =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (!connection)
    return nullptr;
  return static_cast<ClientAuthenticationCredentials*>(
      SSL_get_ex_data(connection, GetClientAuthCredDataIndex()));
}

// Whether the certificate proves the relay: it chains to the trusted store and is a
// server-signing certificate or the client certificate authority.
bool ProvesRelay(ClientAuthenticationCredentials& credentials, X509* certificate) {
  if (!credentials.trustedStore.Get())
    return false;
  // A chain that cannot be built arrives as an exception. It must become false here, because the
  // caller is a C callback that OpenSSL invokes.
  try {
    AutoX509Stack extra(sk_X509_new_null());
    if (credentials.caCertificate.Get())
      PushX509(extra, credentials.caCertificate.Get());
    BuildVerifiedChain(credentials.trustedStore.Get(), certificate, extra.Get(), 7);
  } catch (...) {
    // Leftover queue entries could make a later SSL_get_error misreport an unrelated operation on
    // this thread.
    ERR_clear_error();
    return false;
  }
  if (IsServerSigningCertificate(certificate)) {
    X509_STORE_add_cert(credentials.trustedStore.Get(), certificate);  // a duplicate is kept once
    ERR_clear_error();
    credentials.relayVerified = true;
    return true;
  }
  if (IsClientCACert(certificate)) {
    credentials.relayVerified = true;
    return true;
  }
  return false;
}

// Whether the server certificate is a peer agent's own client certificate under the
// deployment: it chains to the trusted store (the client CA certificate as an extra
// untrusted one) with the agent client purpose, is valid now, no revocation list the
// agent holds names it or its issuers, and the installed check of computers does not find
// it revoked through a carried list.
bool ProvesPeerAgent(ClientAuthenticationCredentials& credentials, X509* certificate) {
  // X509_cmp_current_time returns 0 for a time it cannot read, and both date comparisons below
  // count 0 as a refusal.
  if (!credentials.trustedStore.Get())
    return false;
  // The store may forgive time errors of signed content; a peer proves itself now.
  if (X509_cmp_current_time(X509_get0_notBefore(certificate)) >= 0 ||
      X509_cmp_current_time(X509_get0_notAfter(certificate)) <= 0)
    return false;
  const bool revoked = IsComputerRevoked(certificate, credentials.trustedStore.Get());
  ERR_clear_error();
  if (revoked)
    return false;
  try {
    AutoX509Stack extra(sk_X509_new_null());
    if (credentials.caCertificate.Get())
      PushX509(extra, credentials.caCertificate.Get());
    // The chain is kept, unlike in ProvesRelay, because the revocation check that follows needs
    // the issuers as well as the certificate.
    AutoX509Stack chain = BuildVerifiedChain(credentials.trustedStore.Get(), certificate,
                                             extra.Get(), X509_PURPOSE_SSL_CLIENT);
    if (IsRevoked(chain.Get(), X509RevocationStore::The()))
      return false;
  } catch (...) {
    ERR_clear_error();
    return false;
  }
  credentials.relayVerified = true;
  return true;
}

}  // namespace

// Returns the previous function so that a caller can put it back; null uninstalls.
ThreadedHttpLog SetThreadedHttpLog(ThreadedHttpLog log) {
  seams::MarkInstalled(seams::Seam::ThreadedHttpLog, log != nullptr);
  return sLog.exchange(log);
}

void ThreadedHttpLogLine(const UStringRef<UTF8>& line) {
  // Loaded once into a local, so a concurrent swap to null cannot fall between the test and the
  // call.
  if (ThreadedHttpLog log = sLog.load())
    log(line);
  else
    seams::UninstalledCall(seams::Seam::ThreadedHttpLog);
}

void OverrideHttps(const FileLocation& location) {
  {
    // The inner scope drops the lock before logging, so the installed log function may itself call
    // TunnelCertificateFile without deadlock.
    CheckedHold hold(sTunnelLock);
    sCAFileLoc = location;
  }
  if (location.IsEmpty())
    return;
  const std::string line = "TunnelCertificate setting active (" + PathText(location) + ")";
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  ThreadedHttpLogLine(UStringRef<UTF8>(p, p + line.size()));
}

FileLocation TunnelCertificateFile() {
  CheckedHold hold(sTunnelLock);
  return sCAFileLoc;
}

// Registers the slot once, under the lock. With a second index, credentials stored under one would
// not be found under the other. If registration fails, the result is negative and the next call
// tries again.
int GetClientAuthCredDataIndex() {
  CheckedHold hold(clientCredentialDataIndexLock);
  if (clientAuthCredSSLDataIdx < 0)
    clientAuthCredSSLDataIdx = CRYPTO_get_ex_new_index(
        CRYPTO_EX_INDEX_SSL, 0, const_cast<char*>("ClientAuthCredData"), nullptr, nullptr, nullptr);
  return clientAuthCredSSLDataIdx;
}

// The caller owns the returned context; null means OpenSSL could not create one.
SSL_CTX* NewThreadedTlsContext(bool strictTls, bool connectTunnel, bool requireTls12) {
  StartTlsLibrary();
  OPENSSL_init_ssl(0, nullptr);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context)
    return nullptr;
  // Options only take versions away. For example, requireTls12 alone removes SSLv2, SSLv3, TLS 1.0
  // and TLS 1.1, leaving TLS 1.2 and later.
  uint64_t options = SSL_OP_NO_SSLv2;
  if (CurrentFIPSMode() || (strictTls && !connectTunnel) || requireTls12)
    options |= SSL_OP_NO_SSLv3;
  if (requireTls12)
    options |= SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
  SSL_CTX_set_options(context, options);
  SSL_CTX_set_cipher_list(context, TLSCipherList::cBroaderCiphersCString);
  return context;
}

// False means only that the client certificate, key or CA certificate could not be installed. An
// authority file that fails to load is not reported here.
bool SetUpThreadedCertificateChecks(SSL_CTX* context, const ThreadedCertificateChecks& checks) {
  if (checks.downloadAction) {
    const bool allowUntrusted = checks.download && checks.download->allowUntrustedSites;
    if (!allowUntrusted && !checks.connectTunnel) {
      // No authority file means nothing is trusted: the handshake then fails, as it must.
      if (checks.download)
        LoadAuthorities(context, checks.download->caCertPath);
      ERR_clear_error();
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    } else {
      SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    return true;
  }
  const FileLocation tunnel = TunnelCertificateFile();
  if (!tunnel.IsEmpty()) {
    LoadAuthorities(context, tunnel);
    ERR_clear_error();
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_tunnel_callback);
    return true;
  }
  ClientAuthenticationCredentials* credentials = checks.credentials;
  if (credentials && (credentials->requireVerifiedRelay || credentials->verifyRelay)) {
    // Reset so that an earlier handshake's proof is not taken for this one's.
    credentials->relayVerified = false;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_clientauth_callback);
    bool usable = true;
    if (credentials->certificate.Get() && credentials->privateKey.Get()) {
      usable = SSL_CTX_use_certificate(context, credentials->certificate.Get()) == 1 &&
               SSL_CTX_use_PrivateKey(context, credentials->privateKey.Get()) == 1;
    }
    if (credentials->caCertificate.Get()) {
      // The context takes over the copy it is given.
      AutoX509 copy = DuplicateX509(credentials->caCertificate.Get());
      // OpenSSL takes ownership only on success, so the copy is released only then; otherwise its
      // wrapper still frees it.
      if (SSL_CTX_add_extra_chain_cert(context, copy.Get()) == 1)
        copy.Release();
      else
        usable = false;
    }
    ERR_clear_error();
    return usable;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  return true;
}

bool SetUpThreadedConnection(SSL* connection, const ThreadedCertificateChecks& checks,
                             const UStringRef<UTF8>& host) {
  const std::string name(reinterpret_cast<const char*>(host.begin()), host.SizeInUnits());
  // A colon marks IPv6, and digits and dots alone mark IPv4; "node7" has a letter, so it counts as
  // a name. Addresses are kept out of SNI, which carries host names only.
  const bool isAddress = name.find(':') != std::string::npos ||
                         name.find_first_not_of("0123456789.") == std::string::npos;
  if (!name.empty() && !isAddress)
    SSL_set_tlsext_host_name(connection, name.c_str());
  ClientAuthenticationCredentials* credentials = checks.credentials;
  // Must match the condition that installs verify_clientauth_callback, or the callback would find
  // no credentials.
  if (credentials && (credentials->requireVerifiedRelay || credentials->verifyRelay) &&
      SSL_set_ex_data(connection, GetClientAuthCredDataIndex(), credentials) != 1)
    return false;
  // Mirrors the download case that turns on SSL_VERIFY_PEER. Chain checking alone would accept a
  // certificate issued for a different host, so the expected name is set too.
  const bool checkedDownload = checks.downloadAction && !checks.connectTunnel &&
                               !(checks.download && checks.download->allowUntrustedSites);
  if (checkedDownload && !name.empty() && SSL_set1_host(connection, name.c_str()) != 1)
    return false;
  return true;
}

// Forgives only expiry. The library calls back for each further problem, so another error still
// ends the handshake.
extern "C" int verify_tunnel_callback(int ok, X509_STORE_CTX* context) {
  if (!ok && X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED)
    return 1;
  return ok;
}

extern "C" int verify_clientauth_callback(int ok, X509_STORE_CTX* context) {
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  ClientAuthenticationCredentials* credentials = CredentialsOf(context);
  // Depth 0 is the server's own certificate. In a chain of three, calls at depths 2 and 1 pass
  // through and the one at depth 0 decides.
  if (certificate && credentials && credentials->serverIsPeerAgent) {
    // Only the server's own certificate decides, by a chain built from the trusted store;
    // what the library makes of the presented chain does not count.
    if (X509_STORE_CTX_get_error_depth(context) > 0)
      return 1;
    return ProvesPeerAgent(*credentials, certificate) ? 1 : 0;
  }
  // Runs for each certificate reported, so proof may come from an issuer as well as from the
  // server's own. Where proof is not required, the handshake continues and relayVerified tells the
  // caller whether it was found.
  if (certificate && credentials) {
    if (ProvesRelay(*credentials, certificate))
      return 1;
    if (!credentials->requireVerifiedRelay)
      return 1;
  }
  const int error = X509_STORE_CTX_get_error(context);
  if (!ok && (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID))
    return 1;
  return ok;
}

}  // namespace orv::http
