#pragma once

// X509RevocationStore: the agent's one collection of certificate revocation lists. Lists
// reach it from the signatures of signed messages, once a signer's chain has verified and
// before that chain's revocation check (trust/signatures/signature_policy.h), from the site
// gatherer and from its file at start-up (trust/signatures/revocation_file.h); every chain a
// signature policy accepts is checked against it.
//
// Adding (Add):
//   - the list's issuer is looked for among the certificates the list carries in its
//     supporting-certificates extension, then among the candidates: the first certificate
//     whose subject key identifier does not contradict the list's authority key identifier
//     and whose key verifies the list's signature. Without one the list is dropped;
//   - stored lists of that issuer that the new list supersedes (a strictly later last update)
//     are removed; when one it does not supersede remains, the new list is dropped (adding
//     the same list twice stores it once);
//   - a copy is stored, with the issuer's key, so that questions compare keys instead of
//     verifying the list's signature again; the bodies it carries for other issuers go into
//     the indirect index (trust/signatures/indirect_revocation.h);
//   - the store holds at most Bound() lists (kDefaultBound for The()): once full, a list
//     that supersedes none is dropped.
// AddFromChain does the same with the given certificates as the only possible issuers: the
// certificates a list carries are not looked at (lists taken from signatures, whose issuer
// must be a member of the chain just verified).
//
// Questions:
//   IsRevoked(cert, issuer)            a stored list names the certificate's serial number
//                                      and is the issuer's (the issuer's key verified it);
//                                      names are not compared: the signature decides.
//                                      Looked up by key identifier (the issuer's subject key
//                                      identifier, else the certificate's authority key
//                                      identifier, else every keyed list), then among the
//                                      lists without one
//   CheckRevocation                    raises CertificateRevoked when IsRevoked
//   IsIndirectlyRevoked(cert, policy), CheckIndirectRevocation   the indirect index under the
//                                      caller's policy (CertificateIndirectlyRevoked)
//   GetBestCRL(issuer)                 a copy of the newest stored list of the issuer, or an
//                                      empty owner (equal times keep the one found first)
//   GetRevocationStack                 a deep copy of every stored list
//
// A list's signature is verified once: when it enters the store (Add), or, for a list read
// from the file, at the first question that needs it with a given issuer; the outcome is
// kept with the list. A list's serial numbers are indexed when it is stored, so a question
// costs a binary search per list of the issuer; the first entry with the serial decides, and
// an entry or list with a critical extension revokes nothing.
//
// Storage: WrittenSizeBound, Write (the lists' stack encoding of trust/crypto/crl.h, in ascending
// order of their encodings) and Read, which replaces the content with the lists of an
// encoding, trusted as they are (no issuer search, no superseding). A failed Read leaves the
// store empty. Clear empties it; IsEmpty tells.
//
// Free functions (the store defaults to The()):
//   StoreRevocations(signature, candidates)  Add of every list the PKCS#7 message carries
//   StoreChainRevocations(signature, chain)  AddFromChain of every list the message carries
//   IsRevoked(chain), CheckRevocation(chain)  each certificate but the last, with the next as
//                                      its issuer
//   IsIndirectlyRevoked(chain, policy), CheckIndirectRevocation(chain, policy)   every
//                                      certificate, the last included
//
// Threads: any thread; one recursive lock serializes every operation, a question holding it
// for its whole search. The() is created on first use (the crypto library must be started:
// OpenSSLNotInitialized otherwise, and a later call tries again) and lives until exit.
//
// Example:
//   X509RevocationStore::The().Add(crl, issuerCertificates);
//   CheckRevocation(chain);                  // CertificateRevoked for a revoked member

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/mutex.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/x509_stack.h"
#include "trust/signatures/indirect_revocation.h"

namespace orv::signatures {

class CertificateRevoked : public base::DebuggableException {};
class CertificateIndirectlyRevoked : public base::DebuggableException {};

class X509RevocationStore {
 public:
  static X509RevocationStore& The();

  // Enough for every issuer of a deployment many times over, small enough that a store file
  // stays readable at start-up.
  static constexpr std::size_t kDefaultBound = 4096;

  // An empty store of its own (the process uses The()) holding at most bound lists; the
  // crypto library must be started.
  explicit X509RevocationStore(std::size_t bound = kDefaultBound);
  X509RevocationStore(const X509RevocationStore&) = delete;
  X509RevocationStore& operator=(const X509RevocationStore&) = delete;
  ~X509RevocationStore();

  void Add(X509_CRL* list, STACK_OF(X509) * candidates);
  void AddFromChain(X509_CRL* list, STACK_OF(X509) * chain);
  bool IsRevoked(X509* certificate, X509* issuer) const;
  void CheckRevocation(X509* certificate, X509* issuer) const;
  bool IsIndirectlyRevoked(X509* certificate, const IndirectRevocationPolicy& policy) const;
  void CheckIndirectRevocation(X509* certificate, const IndirectRevocationPolicy& policy) const;
  crypto::AutoX509_CRL GetBestCRL(X509* issuer) const;
  crypto::AutoX509_CRLStack GetRevocationStack() const;
  bool IsEmpty() const;
  void Clear();

  unsigned WrittenSizeBound() const;
  void Write(base::Buffer& out) const;
  std::string Write() const;
  void Read(base::ConstBuffer in);

  // The number of stored lists, and the most it holds.
  std::size_t Count() const;
  // Grows whenever the stored lists change, so that what was verified against them can be
  // kept until then.
  std::uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  std::size_t Bound() const { return bound_; }

 private:
  struct Entry;
  using Group = std::pair<std::size_t, std::size_t>;

  Group KeyGroup(const ASN1_OCTET_STRING* keyId) const;
  bool SignedBy(Entry& entry, const std::string& issuerKey, X509* issuer) const;
  bool Revokes(Entry& entry, X509* certificate, const std::string& issuerKey, X509* issuer) const;
  void Remove(std::vector<std::unique_ptr<Entry>>& entries, std::size_t index);
  void Sort(X509_CRL* list, std::unique_ptr<Entry> entry);
  void ClearLocked();
  void AddIssuedBy(X509_CRL* list, STACK_OF(X509) * carried, STACK_OF(X509) * candidates);

  const std::size_t bound_;
  mutable base::CriticalSectionPL lock_;
  crypto::AutoX509_CRLStack lists_;
  std::vector<std::unique_ptr<Entry>> keyed_;
  std::vector<std::unique_ptr<Entry>> unkeyed_;
  IndirectRevocationIndex index_;
  std::atomic<std::uint64_t> generation_{0};
};

void StoreRevocations(PKCS7* signature, STACK_OF(X509) * candidates,
                      X509RevocationStore& store = X509RevocationStore::The());
void StoreChainRevocations(PKCS7* signature, STACK_OF(X509) * chain,
                           X509RevocationStore& store = X509RevocationStore::The());
bool IsRevoked(STACK_OF(X509) * chain,
               const X509RevocationStore& store = X509RevocationStore::The());
void CheckRevocation(STACK_OF(X509) * chain,
                     const X509RevocationStore& store = X509RevocationStore::The());
bool IsIndirectlyRevoked(STACK_OF(X509) * chain, const IndirectRevocationPolicy& policy,
                         const X509RevocationStore& store = X509RevocationStore::The());
void CheckIndirectRevocation(STACK_OF(X509) * chain, const IndirectRevocationPolicy& policy,
                             const X509RevocationStore& store = X509RevocationStore::The());

}  // namespace orv::signatures
