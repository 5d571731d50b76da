#pragma once

// SignedDataWriter: the writer that signs a report or an archive as it is written. Bound to
// an output, a certificate, its private key and a digest name, it is a DataReceiver whose
// stream reaches the output as an S/MIME signed message in the streaming form of
// trust/signatures/pkcs7_signer.h: the headers, the received bytes unchanged, then the detached
// signature over them ("micalg=" and the digest name as given, unquoted).
//
// The writer owns the output's stream: the output sees one Start, before the first header
// byte, and one ReceiveEnd, after the closing delimiter. The signer's own Start and
// ReceiveEnd stop at the writer's pass-through in front of the output.
//
//   construct      an unbound writer (it draws its boundary: the crypto library must be
//                  started)
//   operator()     binds output, certificate, key, digest name and extra certificates (null
//                  for none); returns the writer
//   Start          the output's Start, then the signer's (rows 1 to 5)
//   Receive        the bytes to the signer, which writes and digests them
//   ReceiveEnd     the signer's end (the signature), then the output's ReceiveEnd
//
// Failures pass to the caller unchanged, and the output is then left unended, never ended
// as a message that looks complete: a digest name outside the system's table fails in
// Start after the output was started and before anything was written to it; a key that does
// not belong to the certificate, or any failure of the library while the signature is made
// or encoded, fails in ReceiveEnd; the output's own failures pass through as they are.
//
// Lifetimes and threads: everything bound is borrowed and must outlive ReceiveEnd; one
// writer serves one stream at a time on one thread. The content is never held in memory.
//
// Example:
//   SignedDataWriter writer;
//   DataReceiver& report = writer(fileSink, clientCertificate, clientKey, U8("sha256"),
//                                 nullptr);
//   report.Start();
//   report << ConstData("line 1\r\n");
//   report.ReceiveEnd();

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/stream.h"
#include "foundation/base/text/ustring.h"
#include "trust/signatures/data_appender.h"
#include "trust/signatures/pkcs7_signer.h"

namespace orv::signatures {

class SignedDataWriter : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;

  SignedDataWriter() = default;
  SignedDataWriter(const SignedDataWriter&) = delete;
  SignedDataWriter& operator=(const SignedDataWriter&) = delete;

  SignedDataWriter& operator()(base::DataReceiver& output, X509* certificate, EVP_PKEY* key,
                               const base::UStringRef<base::UTF8>& digestName,
                               STACK_OF(X509) * extraCertificates);

  void Start() override;
  void Receive(base::ConstData d) override;
  void ReceiveEnd() override;

  base::ConstData Boundary() const { return signer_.Boundary(); }

 private:
  PKCS7Signer signer_;
  // The signer writes through it, so the output's Start and ReceiveEnd stay the writer's.
  DataAppender appender_;
  base::DataReceiver* output_ = nullptr;
  base::DataReceiver* signerInput_ = nullptr;
};

}  // namespace orv::signatures
