#pragma once

// The detached PKCS#7 signatures of the system's signed messages: signed data (type 22)
// over data content (21) that the structure does not carry, with one signer information
// per signing certificate and digest algorithm.
//
//   OpenSSLUtility::Sign              the structure for a list of signers (each a certificate
//                                     and the digests it signs with), from the content's
//                                     digests; the one-certificate form signs with every
//                                     digest of the HashSet
//   OpenSSLUtility::AddSignerInfo     one signer information for a digest made elsewhere
//                                     (the streaming signer of reports,
//                                     trust/signatures/pkcs7_signer.h)
//   OpenSSLUtility::AddSignerInfos, BuildSignerInfoList, CreateAndHashSIAttributeStack,
//   CheckSigningCertsForPublicKey, CollectHashAlgorithms
//                                     the steps of Sign
//   GetHashAlgorithmSet(name)         "all" (exactly) is SHA-1 and SHA-256; any other name
//                                     the one algorithm of the system's table (none: empty)
//
// Signed attributes of every signer information, in this order: content type (data),
// signing time (now, UTC time), message digest (of the content under the signer
// information's algorithm), the intended site (trust/signatures/private_extensions.h) when a site
// is given, and, when one certificate signs with several digests, one multiple-signatures attribute
// (trust/signatures/multiple_signatures.h) for each sister signer information: entry p carries one
// for every other entry q whose certificate signs with p's algorithm while q's own algorithm
// differs, holding the digest under p's algorithm of q's attributes as they were before any
// multiple-signatures attribute was added, q's algorithm and the key's type.
//
// Order: signer informations follow the signer list and, within a certificate, ascending
// NID (SHA-1 64, SHA-256 672, SHA-384 673, SHA-512 674). A certificate's algorithms are
// narrowed to those the HashSet digested; an algorithm outside it gets no signer
// information. Unless certificates are omitted, the structure carries each signing
// certificate once, in list order, then the extra certificates in their own order
// (repeats included).
//
// Failures: a signing certificate without a usable public key raises ExceptionPL "Could not
// find public keys in signing certificate." before anything is built; a key that does not
// belong to a certificate raises CertificateDoesNotMatchPrivateKey; every failing library
// call raises its wrapper's class. A structure under construction is freed by its owner.
//
// Threads: no state; certificates, keys and stacks passed in must not change during a call.
// The crypto library must be started (OpenSSLNotInitialized otherwise).
//
// Example:
//   HashSet digests;
//   StartReceiveAndEnd(digests(HashAlgorithmSet(NID_sha1, NID_sha256)), content);
//   OpenSSLUtility::SignerList signers{{certificate, HashAlgorithmSet(NID_sha1, NID_sha256)}};
//   AutoPKCS7 signature = OpenSSLUtility::Sign(signers, key, digests, nullptr, U8(""), false);
//   // two signer informations, SHA-1 first, each naming the other

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/text/ustring.h"
#include "trust/crypto/hash_receiver.h"
#include "trust/crypto/hash_value.h"
#include "trust/crypto/pkcs7.h"
#include "trust/signatures/multiple_signatures.h"

namespace orv::signatures {

namespace OpenSSLUtility {

// A signing certificate (not owned) and the digest algorithms it signs with.
using SignerEntry = std::pair<X509*, crypto::HashAlgorithmSet>;
using SignerList = std::vector<SignerEntry>;
using SharedHashSet = std::shared_ptr<crypto::HashSet>;

// One signer information in preparation.
struct AttributeStackAndHash {
  int algorithm = 0;
  X509* certificate = nullptr;
  AutoX509AttributeStack attributes;
  // The digests of the attributes under the certificate's other algorithms.
  SharedHashSet hashes;
};

crypto::AutoPKCS7 Sign(SignerList signers, EVP_PKEY* key, const crypto::HashSet& digests,
                       STACK_OF(X509) * extraCertificates, const base::UStringRef<base::UTF8>& site,
                       bool omitCertificates);
crypto::AutoPKCS7 Sign(X509* certificate, EVP_PKEY* key, const crypto::HashSet& digests,
                       STACK_OF(X509) * extraCertificates, const base::UStringRef<base::UTF8>& site,
                       bool omitCertificates);

void AddSignerInfos(PKCS7* structure, EVP_PKEY* key, const SignerList& signers,
                    const crypto::HashSet& digests, const base::UStringRef<base::UTF8>& site);
void AddSignerInfo(PKCS7* structure, X509* certificate, EVP_PKEY* key,
                   const crypto::OpenSSLHashValue& contentDigest, const EVP_MD* digest,
                   const base::UStringRef<base::UTF8>& site);

std::vector<AttributeStackAndHash> BuildSignerInfoList(const SignerList& signers,
                                                       const crypto::HashSet& digests,
                                                       const base::UStringRef<base::UTF8>& site);
AttributeStackAndHash CreateAndHashSIAttributeStack(int algorithm, X509* certificate,
                                                    const crypto::OpenSSLHashValue& contentDigest,
                                                    crypto::HashAlgorithmSet algorithms,
                                                    const base::UStringRef<base::UTF8>& site);

bool CheckSigningCertsForPublicKey(const SignerList& signers);
crypto::HashAlgorithmSet CollectHashAlgorithms(const SignerList& signers);

}  // namespace OpenSSLUtility

crypto::HashAlgorithmSet GetHashAlgorithmSet(const base::UStringRef<base::UTF8>& name);

}  // namespace orv::signatures
