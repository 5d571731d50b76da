#pragma once
// The crypto area of an evaluation context: how inspectors reach the crypto library without
// touching it. Relevance inspectors that digest files or bytes, read the facts of a
// certificate file or draw random numbers ask the CryptoInspectorContext of the thread's
// current context (CurrentContextArea<CryptoInspectorContext>(), which raises
// NoInspectorContext when the context has no crypto area).
//
//   HashAlgorithm::Type       the digest an inspector asks for: 0 MD5, 1 SHA-1, 2 SHA-224,
//                             3 SHA-256, 4 SHA-384, 5 SHA-512
//   CryptoInspectorContext    the area's interface; the crypto layer implements it
//                             (OpenSSLCryptoInspectorContext, crypto/
//                             crypto_inspector_context.h) and the evaluation contexts of the
//                             agent and of the query tools derive from that implementation
//                             beside InspectorContext
//
// The area is declared here, with the core types, so that the types and the inspector
// families above them can call it while the crypto layer, which stands higher, fills it.
//
// Operations (all const; failures are the implementation's, see its header):
//   HashFile(file, type)                the digest of the file's bytes as lower-case
//                                       hexadecimal text, two digits per byte
//   HashConstData(bytes, type)          the same for bytes in memory
//   CertificateData(file)               the printable fields of the first certificate of a
//                                       PEM file (relevance/types/x509_certificate.h)
//   InspectorSecureRandom64()           64 random bits
//   InspectorSecureRandom64(limit)      uniform over 0 to limit, both included
//
// Threads: an area belongs to the evaluation that owns its context and is used on that
// evaluation's thread.
//
// Example:
//   const CryptoInspectorContext& crypto = CurrentContextArea<CryptoInspectorContext>();
//   std::string hex = crypto.HashConstData(ConstData("abc"), HashAlgorithm::SHA256);

#include <cstdint>
#include <string>

#include "foundation/base/bytes/data.h"
#include "relevance/types/x509_certificate.h"

namespace orv::files {
class FileLocation;
}  // namespace orv::files

namespace orv::types {

struct HashAlgorithm {
  enum Type : int {
    MD5 = 0,
    SHA1 = 1,
    SHA224 = 2,
    SHA256 = 3,
    SHA384 = 4,
    SHA512 = 5,
  };
};

class CryptoInspectorContext {
 public:
  virtual ~CryptoInspectorContext();
  virtual std::string HashFile(const files::FileLocation& file, HashAlgorithm::Type type) const = 0;
  virtual std::string HashConstData(base::ConstData bytes, HashAlgorithm::Type type) const = 0;
  virtual InspectorCertificateData CertificateData(const files::FileLocation& file) const = 0;
  virtual std::uint64_t InspectorSecureRandom64() const = 0;
  virtual std::uint64_t InspectorSecureRandom64(std::uint64_t limit) const = 0;
};

}  // namespace orv::types
