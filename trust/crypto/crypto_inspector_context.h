#pragma once

// OpenSSLCryptoInspectorContext: the crypto area of an evaluation context
// (CryptoInspectorContext, relevance/types/crypto_inspector_context.h) over the crypto
// library. The evaluation contexts of the agent and of the query tools derive from it beside
// InspectorContext and hand it the evaluation's interrupter, so that digesting a large file
// can be interrupted like any other long evaluation.
//
//   HashFile(file, type)            opens the file, then digests it in 2048-byte pieces
//   HashConstData(bytes, type)      digests the bytes in 2048-byte pieces (the last shorter)
//   CertificateData(file)           reads the first certificate of a PEM file and returns
//                                   its printable fields, made by the installed
//                                   InspectorCertificateDataMaker
//   InspectorSecureRandom64()       SecureRandom64() (trust/crypto/random.h)
//   InspectorSecureRandom64(m)      SecureRandom64(m): uniform over 0 to m
//
// Digests are given as lower-case hexadecimal text. After each piece, when the context has
// an interrupter whose TooSoon() answers false, its ThrowInterruptingEvent() is called,
// which may end the evaluation by raising; a context without interrupter digests to the end.
//
// Failures:
//   InvalidHashAlgorithm       a type outside 0 to 5 ("Invalid hash algorithm"); HashFile
//                              raises it after opening the file, before reading any of it
//   InvalidHashFipsAlgorithm   MD5 asked for while the library runs in FIPS mode, which
//                              refuses the digest ("Hash algorithm not available in fips
//                              mode"); every other digest failure passes unchanged
//   NoInspectorCertificateDataMaker
//                              CertificateData before the trust layer installed its maker
//   the file errors of the file layer (HashFile), the certificate file readers' failures
//   and the maker's (CertificateData), RAND_bytesFailed (the random draws)
//
// Certificate data. The fields of a certificate are printed by the trust layer
// (trust/signatures/inspector_certificate_data.h), which stands above this one: programs install
// its maker once at start-up, before any evaluation (InstallInspectorCertificateData()).
//
// Threads: a context belongs to the evaluation that owns it and is used on that
// evaluation's thread; its interrupter must outlive it.
//
// Example:
//   class QueryContext : public InspectorContext, public OpenSSLCryptoInspectorContext {
//    public:
//     explicit QueryContext(const InspectorInterrupter* i) : OpenSSLCryptoInspectorContext(i) {}
//   };
//   QueryContext context(nullptr);
//   context.HashConstData(ConstData("abc"), HashAlgorithm::SHA1);   // "a9993e36..."

#include <openssl/x509.h>

#include <cstdint>
#include <string>

#include "foundation/base/errors/debuggable_exception.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/crypto_inspector_context.h"
#include "relevance/types/inspector_defined_error.h"

namespace orv::crypto {

class InvalidHashAlgorithm : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

class InvalidHashFipsAlgorithm : public types::InspectorDefinedError {
 public:
  base::ConstData Message() const override;
};

class NoInspectorCertificateDataMaker : public base::DebuggableException {};

// Makes the record of a certificate (not null); raises on a certificate it cannot print.
using InspectorCertificateDataMaker = types::InspectorCertificateData (*)(X509* certificate);
// Installs the maker (null removes it). Once at program start, before evaluations run.
void SetInspectorCertificateDataMaker(InspectorCertificateDataMaker maker);

class OpenSSLCryptoInspectorContext : public types::CryptoInspectorContext {
 public:
  // interrupter may be null; it is borrowed.
  explicit OpenSSLCryptoInspectorContext(
      const relevance_engine::InspectorInterrupter* interrupter = nullptr)
      : interrupter_(interrupter) {}

  std::string HashFile(const files::FileLocation& file,
                       types::HashAlgorithm::Type type) const override;
  std::string HashConstData(base::ConstData bytes, types::HashAlgorithm::Type type) const override;
  types::InspectorCertificateData CertificateData(const files::FileLocation& file) const override;
  std::uint64_t InspectorSecureRandom64() const override;
  std::uint64_t InspectorSecureRandom64(std::uint64_t limit) const override;

 private:
  // Lets the interrupter end the evaluation between pieces.
  void Pause() const;

  const relevance_engine::InspectorInterrupter* interrupter_;
};

}  // namespace orv::crypto
