/*
 * Builds TLS server contexts and runs the library calls of a connection. Three builders, differing
 * in where certificate and key come from, share one path: a new context, certificate, then key, a
 * check that the two match, then Finish and Share. A connection goes through CreateSSL, SSLSetFD
 * and SSLAccept before it reads, peeks or writes. Those four I/O calls clear the library's error
 * queue and errno just before the library call, because MapResult reads both to classify a failure
 * and would otherwise blame this connection for an older error.
 */
#include "net/server/server_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <climits>

#include "trust/crypto/startup.h"
#include "net/http/socket_error.h"
#include "net/server/server_logger.h"
#include "net/server/server_sockets.h"

using namespace orv::http;

namespace orv::server {

using namespace orv::crypto;

namespace {

struct FreeCtx {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using OwnedCtx = std::unique_ptr<SSL_CTX, FreeCtx>;

// Treats 0 alone as failure, so a call that can also fail with a negative value must be reduced to
// true or false first, as is done with RAND_bytes.
void Check(long result) {
  if (result == 0)
    throw OpenSSLError();
}

// Returning 1 overrides the library's own verdict on the chain; without this callback
// SSL_VERIFY_PEER would end the handshake for a certificate the library cannot verify.
int AcceptEveryChain(int, X509_STORE_CTX*) {
  return 1;
}

OwnedCtx NewContext() {
  StartTlsLibrary();
  OwnedCtx ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx)
    throw OpenSSLError();
  return ctx;
}

void SetOptions(SSL_CTX* ctx, bool requireTls12) {
  SSL_CTX_set_options(ctx, SSL_OP_ALL | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3 |
                               SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_SINGLE_DH_USE |
                               SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  // This sets a floor and no ceiling, so TLS 1.3 stays on offer in both cases.
  Check(SSL_CTX_set_min_proto_version(ctx, requireTls12 ? TLS1_2_VERSION : TLS1_VERSION));
  // The library's built-in finite-field groups, sized to the certificate's key.
  Check(SSL_CTX_set_dh_auto(ctx, 1));
  // With client certificates in use, the library fails a session resumption if no id context is
  // set. A random one also keeps sessions of another context from being resumed here.
  unsigned char sid[16];
  Check(RAND_bytes(sid, sizeof sid) == 1);
  Check(SSL_CTX_set_session_id_context(ctx, sid, sizeof sid));
  // An idle connection (a peer between requests, a client holding its connection) keeps no
  // read or write buffer: they go back to the allocator while nothing is in them.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
}

// The last step of every builder. The two cipher calls are both needed because the first has no
// effect on TLS 1.3 and the second none on older protocols.
void Finish(SSL_CTX* ctx, const std::string& cipherList, bool requireTls12, bool askClient) {
  if (SSL_CTX_set_cipher_list(ctx, cipherList.c_str()) == 0)
    throw SetSSLCipherListFailure();
  Check(SSL_CTX_set_ciphersuites(ctx, kTls13Suites));
  SetOptions(ctx, requireTls12);
  // SSL_VERIFY_FAIL_IF_NO_PEER_CERT is left out, which is what lets a peer without a certificate
  // finish the handshake.
  if (askClient)
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, AcceptEveryChain);
}

// True for whatever stat can reach, a directory included; a path that cannot be looked up counts
// as missing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Ownership passes without a gap: if the shared_ptr cannot allocate its control block, it calls
// the deleter on the pointer itself.
SharedSslContext Share(OwnedCtx ctx) {
  return SharedSslContext(ctx.release(), FreeCtx());
}

// The mapping of accept, read, peek and write results.
template <class Failure>
void MapResult(SSL* ssl, int result) {
  // Saved first, since the calls below may change errno.
  const int errorNumber = errno;
  switch (SSL_get_error(ssl, result)) {
    // A plain return makes read, peek and write report 0 bytes. After SSLAccept it can also mean
    // that the handshake is still waiting for the socket.
    case SSL_ERROR_NONE:
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return;
    case SSL_ERROR_ZERO_RETURN:
      throw SocketClosedError();
    case SSL_ERROR_SYSCALL:
      // With an empty queue the cause lies in errno; otherwise the library recorded it and the
      // call's own exception is thrown.
      if (ERR_peek_error() == 0) {
        // A peer that cut the connection without a close notification.
        if (errorNumber == 0)
          throw SocketClosedError();
        ThrowSocketError(errorNumber);
      }
      throw Failure();
    default:
      throw Failure();
  }
}

// The library takes int lengths. A request for 3,000,000,000 bytes becomes 2,147,483,647, so
// callers of read and write must go by the returned count.
int Clamp(std::size_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

SharedSslContext MakeSharedSslContext(const std::string& certificateFile,
                                      const std::string& privateKeyFile,
                                      const std::string& cipherList, bool requireTls12,
                                      bool askClientCertificate) {
  CheckOpenSSLInitialized();
  // The logger must be set before this is called; it is used without a test.
  HTTPServerLogger& log = *HTTPServerLogger::s_logger;
  OwnedCtx ctx = NewContext();
  log.Debug(
      "Attempting to load certificate and private key file assuming PEM encoding/formatting...");
  bool der = false;
  // A failure of either file, the key as well as the certificate, leads to the second attempt, so
  // the exception a caller finally sees comes from that one.
  try {
    Check(SSL_CTX_use_certificate_chain_file(ctx.get(), certificateFile.c_str()));
    const std::string& key = Exists(privateKeyFile) ? privateKeyFile : certificateFile;
    Check(SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM));
  } catch (const OpenSSLError&) {
    log.Debug(
        "Attempting to load certificate and private key file assuming ASN1 / DER encoding...");
    // Errors queued by the PEM attempt must not be taken for errors of the DER attempt.
    ERR_clear_error();
    der = true;
    Check(SSL_CTX_use_certificate_file(ctx.get(), certificateFile.c_str(), SSL_FILETYPE_ASN1));
    Check(SSL_CTX_use_PrivateKey_file(ctx.get(), privateKeyFile.c_str(), SSL_FILETYPE_PEM));
  }
  Check(SSL_CTX_check_private_key(ctx.get()));
  Finish(ctx.get(), cipherList, requireTls12, askClientCertificate);
  log.Debug("Certificate and Private Key load successful");
  if (der)
    log.Debug("Warning: Not using a certificate in PEM encoding ...");
  return Share(std::move(ctx));
}

SharedSslContext MakeSharedSslContextWithKey(const std::string& certificateChainFile,
                                             EVP_PKEY* privateKey, const std::string& cipherList,
                                             bool requireTls12, bool askClientCertificate) {
  CheckOpenSSLInitialized();
  OwnedCtx ctx = NewContext();
  Check(SSL_CTX_use_certificate_chain_file(ctx.get(), certificateChainFile.c_str()));
  // The certificate has to be in place first: the library then rejects a key that does not belong
  // to it.
  Check(SSL_CTX_use_PrivateKey(ctx.get(), privateKey));
  Check(SSL_CTX_check_private_key(ctx.get()));
  Finish(ctx.get(), cipherList, requireTls12, askClientCertificate);
  return Share(std::move(ctx));
}

SharedSslContext MakeSharedSslContextFromPem(const std::string& certificatePem,
                                             const std::string& privateKeyPem,
                                             const std::string& cipherList, bool requireTls12,
                                             bool askClientCertificate) {
  CheckOpenSSLInitialized();
  OwnedCtx ctx = NewContext();
  // The BIO reads the string's own memory without copying, so the text must outlive it; it is
  // freed right after parsing.
  BIO* cb = BIO_new_mem_buf(certificatePem.data(), Clamp(certificatePem.size()));
  if (!cb)
    throw OpenSSLError();
  // Takes the first certificate in the text; further ones are not added as a chain.
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  if (!cert)
    throw OpenSSLError();
  // The result is kept so that the local reference can be dropped before Check may throw. The
  // context holds its own reference, and the key below is handled alike.
  const int usedCert = SSL_CTX_use_certificate(ctx.get(), cert);
  X509_free(cert);
  Check(usedCert);
  BIO* kb = BIO_new_mem_buf(privateKeyPem.data(), Clamp(privateKeyPem.size()));
  if (!kb)
    throw OpenSSLError();
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  if (!key)
    throw OpenSSLError();
  const int usedKey = SSL_CTX_use_PrivateKey(ctx.get(), key);
  EVP_PKEY_free(key);
  Check(usedKey);
  Check(SSL_CTX_check_private_key(ctx.get()));
  Finish(ctx.get(), cipherList, requireTls12, askClientCertificate);
  return Share(std::move(ctx));
}

std::vector<std::string> GetAllTLSCiphers(SSL_CTX* context) {
  std::vector<std::string> names;
  // The list belongs to the context and must not be freed; a null list gives an empty result.
  STACK_OF(SSL_CIPHER)* list = SSL_CTX_get_ciphers(context);
  for (int i = 0; list && i < sk_SSL_CIPHER_num(list); ++i)
    names.emplace_back(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(list, i)));
  return names;
}

AutoSSL CreateSSL(SSL_CTX* context) {
  AutoSSL ssl(SSL_new(context));
  if (!ssl)
    throw SSL_new_Failed();
  return ssl;
}

// The library does not close the descriptor with the SSL object; that stays with the caller.
void SSLSetFD(SSL* ssl, int descriptor) {
  if (SSL_set_fd(ssl, descriptor) == 0)
    throw SSL_set_fd_Failed();
}

void SSLAccept(SSL* ssl) {
  ERR_clear_error();
  errno = 0;
  const int r = SSL_accept(ssl);
  if (r <= 0)
    MapResult<SSL_accept_Failed>(ssl, r);
}

std::size_t SSLRead(SSL* ssl, unsigned char* data, std::size_t capacity) {
  ERR_clear_error();
  errno = 0;
  const int r = SSL_read(ssl, data, Clamp(capacity));
  if (r > 0)
    return static_cast<std::size_t>(r);
  MapResult<SSL_read_Failed>(ssl, r);
  return 0;
}

std::size_t SSLPeek(SSL* ssl, unsigned char* data, std::size_t capacity) {
  ERR_clear_error();
  errno = 0;
  // The bytes stay in the library, so the next SSLRead returns them again.
  const int r = SSL_peek(ssl, data, Clamp(capacity));
  if (r > 0)
    return static_cast<std::size_t>(r);
  MapResult<SSL_peek_Failed>(ssl, r);
  return 0;
}

std::size_t SSLWrite(SSL* ssl, const unsigned char* data, std::size_t size) {
  // The library leaves a write of zero bytes undefined, so it is not called.
  if (size == 0)
    return 0;
  ERR_clear_error();
  errno = 0;
  // After a result of 0 for a non-empty buffer the caller must repeat the write with the same
  // arguments: the modes for partial writes and moved buffers are not set on the context.
  const int r = SSL_write(ssl, data, Clamp(size));
  if (r > 0)
    return static_cast<std::size_t>(r);
  MapResult<SSL_write_Failed>(ssl, r);
  return 0;
}

}  // namespace orv::server
