#pragma once
// Server-side TLS of the embedded HTTP server: the contexts and the per-connection calls.
//
// Every context offers TLS 1.2 and 1.3 (with requireTls12 nothing older; without it TLS 1.0
// and 1.1 as the library allows), never SSL; the server's cipher order wins; TLS 1.2 and
// older use the given cipher list, TLS 1.3 the explicit suites kTls13Suites. Renegotiation
// is refused. Each context has its own random session id context, and releases a
// connection's read and write buffers whenever they are empty. With askClientCertificate
// every peer is asked once for a certificate, and the handshake succeeds with any chain or
// none: the owner's admission check judges the certificate afterwards.
//
// Result mapping of accept, read, peek and write: "wants more data" gives 0 bytes; the
// peer's close notification raises SocketClosedError; a system-call failure with an empty
// error queue raises the socket error of errno; anything else the call's own exception.
//
// The contexts are shared (std::shared_ptr) by every connection of one server, all on the
// serving thread.
//
// Example:
//   auto ctx = MakeSharedSslContext("cert.pem", "key.pem", cipherList, true, true);
//   AutoSSL ssl = CreateSSL(ctx.get());
//   SSLSetFD(ssl.get(), fd);
//   SSLAccept(ssl.get());

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trust/crypto/openssl_error.h"
#include "trust/crypto/owner.h"

namespace orv::server {

class SetSSLCipherListFailure : public crypto::OpenSSLError {};
class SSL_new_Failed : public crypto::OpenSSLError {};
class SSL_set_fd_Failed : public crypto::OpenSSLError {};
class SSL_accept_Failed : public crypto::OpenSSLError {};
class SSL_read_Failed : public crypto::OpenSSLError {};
class SSL_peek_Failed : public crypto::OpenSSLError {};
class SSL_write_Failed : public crypto::OpenSSLError {};

inline constexpr const char* kTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";

// The crypto layer's disposer (trust/crypto/owner.h) as a unique_ptr deleter.
struct DeleteSSL {
  void operator()(SSL* s) const { crypto::DisposeSSL::Dispose(s); }
};
using AutoSSL = std::unique_ptr<SSL, DeleteSSL>;
using SharedSslContext = std::shared_ptr<SSL_CTX>;

// From certificate and key files: PEM first (the key read from the certificate file when
// the key file does not exist), then a DER certificate with a PEM key.
SharedSslContext MakeSharedSslContext(const std::string& certificateFile,
                                      const std::string& privateKeyFile,
                                      const std::string& cipherList, bool requireTls12,
                                      bool askClientCertificate);
// From a PEM certificate chain file (the server's certificate first) and a key the caller
// keeps; the context takes its own reference.
SharedSslContext MakeSharedSslContextWithKey(const std::string& certificateChainFile,
                                             EVP_PKEY* privateKey, const std::string& cipherList,
                                             bool requireTls12, bool askClientCertificate);
// From a certificate and key held in memory as PEM texts.
SharedSslContext MakeSharedSslContextFromPem(const std::string& certificatePem,
                                             const std::string& privateKeyPem,
                                             const std::string& cipherList, bool requireTls12,
                                             bool askClientCertificate);

// The names of the context's enabled ciphers, in its order.
std::vector<std::string> GetAllTLSCiphers(SSL_CTX* context);

AutoSSL CreateSSL(SSL_CTX* context);
void SSLSetFD(SSL* ssl, int descriptor);
void SSLAccept(SSL* ssl);
// Into [data, data + capacity); the count read, 0 when the library must wait.
std::size_t SSLRead(SSL* ssl, unsigned char* data, std::size_t capacity);
std::size_t SSLPeek(SSL* ssl, unsigned char* data, std::size_t capacity);
std::size_t SSLWrite(SSL* ssl, const unsigned char* data, std::size_t size);

}  // namespace orv::server
