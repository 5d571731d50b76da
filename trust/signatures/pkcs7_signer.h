#pragma once

// PKCS7Signer: a DataReceiver that writes the stream it receives as an S/MIME signed message
// (the layout of trust/signatures/smime_writing.h) while it digests it, so that the signed content
// is never held in memory. Reports and archives are signed this way, through the signed data writer
// (trust/signatures/signed_data_writer.h).
//
// What differs from the whole-text documents of trust/signatures/smime_writing.h:
//   micalg    the digest name exactly as the caller gave it, without quotes
//             ("micalg=sha256"); the name must be one of the system's table
//             (trust/crypto/hash_value.h), in any spelling it accepts
//   boundary  the 32 random characters that the signer's MultipartWriter
//             (trust/mime/multipart_writer.h) drew when the signer was constructed, so every
//             message one signer writes carries the same boundary
//   content   the bytes exactly as received (no line-break conversion), digested once with
//             the named digest; the signature has one signer information and no
//             intended site
//
// One message per Start ... ReceiveEnd:
//   Start       a new detached signed-data structure with the certificate and then the extra
//               certificates; the digest starts (a name outside the table fails here, with
//               NewDigestBIOFailed, before the output hears anything); the output starts and
//               receives rows 1 to 5
//   Receive     the bytes to the output, then to the digest
//   ReceiveEnd  rows 7 to 11; the signer information (content type, signing time, message
//               digest) signed with the key; the signature in Base64; the closing delimiter
//               CRLF "--" B "--" CRLF; then the output's ReceiveEnd
//
// Failures pass to the caller unchanged and the output is then not ended: a message that
// failed never looks complete. A key that does not belong to the certificate raises
// CertificateDoesNotMatchPrivateKey in ReceiveEnd, after the signature part's headers and
// before any Base64; a failure of the output inside the Base64 body is the output's own
// exception (trust/signatures/internal/guarded_writer.h), and nothing is written after it. Start
// before binding raises PKCS7SignerNotBound. Constructing a signer draws random bytes, so the
// crypto library must be started (OpenSSLNotInitialized).
//
// Lifetimes and threads: the output, certificate, key and extra certificates are borrowed and
// must outlive every message; one signer serves one stream at a time on one thread.
//
// Example:
//   PKCS7Signer signer;
//   std::string message;
//   StringReceiver collect(message);
//   DataReceiver& in = signer(collect, certificate, key, U8("sha256"), nullptr);
//   StartReceiveAndEnd(in, ConstData("report body"));
//   // `openssl smime -verify -binary` accepts message

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/pkcs7.h"
#include "trust/mime/multipart_writer.h"

namespace orv::signatures {

class PKCS7SignerNotBound : public base::DebuggableException {};

class PKCS7Signer : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  PKCS7Signer() = default;
  PKCS7Signer(const PKCS7Signer&) = delete;
  PKCS7Signer& operator=(const PKCS7Signer&) = delete;

  // Keeps the arguments (the name is copied) and binds the digest of that name; writes
  // nothing. Returns the signer as the receiver to feed.
  base::DataReceiver& operator()(base::DataReceiver& output, X509* certificate, EVP_PKEY* key,
                                 const base::UStringRef<base::UTF8>& digestName,
                                 STACK_OF(X509) * extraCertificates);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

  base::ConstData Boundary() const { return multipart_.Boundary(); }

 private:
  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  STACK_OF(X509) * extraCertificates_ = nullptr;
  base::DataReceiver* output_ = nullptr;
  crypto::AutoPKCS7 structure_;
  mime::MultipartWriter multipart_;
  crypto::OpenSSLHashReceiver digest_;
  base::DataReceiver* digestInput_ = nullptr;
  base::CopiedUString<base::UTF8> digestName_;
};

}  // namespace orv::signatures
