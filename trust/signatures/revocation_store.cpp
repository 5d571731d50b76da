/*
 * Keeps revocation lists with the keys that signed them and answers whether a list of the issuer
 * names a certificate. The stack lists_ owns the lists; the entries in keyed_ (sorted by key
 * identifier) and unkeyed_ point into it and the indirect index is filled from it, so all of them
 * change together under lock_. A list enters through AddIssuedBy, which verifies it and removes
 * what it supersedes, or through Read, which leaves verification to later questions. Questions
 * narrow the search with KeyGroup and let SignedBy decide. The free functions at the end apply
 * this to whole signatures and chains.
 */
#include "trust/signatures/revocation_store.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <vector>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/crl.h"
#include "trust/crypto/keys.h"
#include "trust/crypto/pkcs7.h"
#include "trust/crypto/startup.h"
#include "trust/crypto/x509_extension.h"

namespace orv::signatures {

using namespace orv::crypto;
using namespace orv::base;

// One stored list with what has been learned about it. The destructor frees the key identifier
// only, so an entry must be dropped before the stack gives up its list.
struct X509RevocationStore::Entry {
  explicit Entry(X509_CRL* stored) : list(stored) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() { AUTHORITY_KEYID_free(keyId); }

  const ASN1_OCTET_STRING* Key() const { return keyId ? keyId->keyid : nullptr; }

  X509_CRL* list;                    // owned by the store's stack
  AUTHORITY_KEYID* keyId = nullptr;  // owned; set for keyed entries only
  // The key (its SubjectPublicKeyInfo) that verified the list, once known, and keys that
  // did not.
  std::string signerKey;
  // Oldest first; emptied once the signer is known.
  std::vector<std::string> notSigners;
  // The revoked entries' positions ordered by serial number, equal serials in list order.
  std::vector<int> bySerial;
};

namespace {

// Limits what one entry remembers however many issuers are asked about; a forgotten key only costs
// another verification.
constexpr std::size_t kRememberedNonSigners = 8;

// The certificate's public key as DER, or empty when it has none that decodes (a
// certificate without a usable key signs nothing).
std::string KeyBytes(X509* certificate) {
  if (!certificate || GetPublicKey(certificate).IsEmpty())
    return std::string();
  X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  int length = key ? i2d_X509_PUBKEY(key, nullptr) : 0;
  if (length <= 0)
    return std::string();
  std::string bytes(static_cast<std::size_t>(length), '\0');
  // i2d_X509_PUBKEY moves the pointer it is given past the bytes it wrote, so it gets a separate
  // one.
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  if (i2d_X509_PUBKEY(key, &p) != length)
    return std::string();
  return bytes;
}

// A certificate matches a key identifier unless both are present and differ.
bool MatchesKeyId(X509* certificate, const ASN1_OCTET_STRING* keyId) {
  CacheExtensions(certificate);
  const ASN1_OCTET_STRING* subjectKeyId = X509_get0_subject_key_id(certificate);
  // A true result only narrows the search; the signature check after it in AddIssuedBy settles the
  // issuer.
  return !subjectKeyId || !keyId || ASN1_OCTET_STRING_cmp(subjectKeyId, keyId) == 0;
}

bool Signs(X509* certificate, X509_CRL* list) {
  AutoEVP_PKEY key = GetPublicKey(certificate);
  return IsSignedBy(list, key);
}

// The index must be a position in the list's revoked stack. SerialIndex yields none for a list
// without that stack, so callers that take positions from it never index a null one.
const ASN1_INTEGER* SerialAt(X509_CRL* list, int index) {
  return X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(X509_CRL_get_REVOKED(list), index));
}

// Serials 7, 3, 7 at positions 0, 1, 2 give the order 1, 0, 2. The sort is stable so that the
// search in Revokes lands on the first of equal serials, here position 0. The positions hold only
// while the revoked stack keeps its order.
std::vector<int> SerialIndex(X509_CRL* list) {
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(list);
  std::vector<int> order(static_cast<std::size_t>(revoked ? sk_X509_REVOKED_num(revoked) : 0));
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [list](int a, int b) {
    return ASN1_INTEGER_cmp(SerialAt(list, a), SerialAt(list, b)) < 0;
  });
  return order;
}

// Whether the list's encoding reads back to the same list. The library re-encodes some
// fields it decoded leniently (a constructed empty value in the algorithm parameters comes
// back as an end-of-contents mark), and a store file holding such a list would not read
// again: the whole store, every other list with it, would be lost at the next start.
bool ReadsBackAsWritten(const X509_CRL* list) {
  try {
    // The bound is held to be the exact size: a write that uses fewer bytes, or a list read back
    // with another size, counts as a failure.
    unsigned size = X509_CRLWrittenSizeBound(list);
    if (size == 0)
      return false;
    std::vector<unsigned char> first(size), second(size);
    BufferMaster out(Data(first.data(), size));
    WriteX509_CRL(out, list);
    if (out.UsedLength() != size)
      return false;
    ConstBuffer in(ConstData(first.data(), size));
    AutoX509_CRL back;
    ReadX509_CRL(in, back);
    if (X509_CRLWrittenSizeBound(back.Get()) != size)
      return false;
    BufferMaster again(Data(second.data(), size));
    WriteX509_CRL(again, back.Get());
    return again.UsedLength() == size && first == second;
  } catch (const DebuggableException&) {
    // Other failures, such as std::bad_alloc, pass on to the caller.
    return false;
  }
}

// ASN1_OCTET_STRING_cmp compares lengths before bytes, so this is not alphabetical order; what
// matters is that sorting and searching share it. Neither argument may be null.
bool KeyLess(const ASN1_OCTET_STRING* a, const ASN1_OCTET_STRING* b) {
  return ASN1_OCTET_STRING_cmp(a, b) < 0;
}

}  // namespace

X509RevocationStore& X509RevocationStore::The() {
  static base::CheckedMutex lock;
  // Declared after the lock, so it is destroyed first at exit. A constructor that throws leaves it
  // null, and the next call starts over.
  static std::unique_ptr<X509RevocationStore> store ORV_GUARDED_BY(lock);
  base::CheckedHold held(lock);
  if (!store)
    store = std::make_unique<X509RevocationStore>();
  return *store;
}

X509RevocationStore::X509RevocationStore(std::size_t bound) : bound_(bound) {
  CheckOpenSSLInitialized();
  lists_ = CreateX509_CRLStack();
}

X509RevocationStore::~X509RevocationStore() {
  ClearLocked();
}

// Returns a half-open range of positions in keyed_, which must be sorted by KeyLess. With the keys
// A, B, B, C, asking for B gives (1, 3), an identifier between B and C gives the empty (3, 3), and
// null gives (0, 4).
X509RevocationStore::Group X509RevocationStore::KeyGroup(const ASN1_OCTET_STRING* keyId) const {
  if (!keyId)
    return Group(0, keyed_.size());
  auto first = std::lower_bound(keyed_.begin(), keyed_.end(), keyId,
                                [](const std::unique_ptr<Entry>& e, const ASN1_OCTET_STRING* k) {
                                  return KeyLess(e->Key(), k);
                                });
  auto last = std::upper_bound(first, keyed_.end(), keyId,
                               [](const ASN1_OCTET_STRING* k, const std::unique_ptr<Entry>& e) {
                                 return KeyLess(k, e->Key());
                               });
  return Group(static_cast<std::size_t>(first - keyed_.begin()),
               static_cast<std::size_t>(last - keyed_.begin()));
}

// Verifies a signature only when neither the known signer nor the remembered non-signers give the
// answer. The outcome is written into the entry even for const questions, so lock_ must be held.
// An empty signerKey means not known yet, which is why an empty issuerKey is refused first.
bool X509RevocationStore::SignedBy(Entry& entry, const std::string& issuerKey, X509* issuer) const {
  if (issuerKey.empty())
    return false;
  if (!entry.signerKey.empty())
    return entry.signerKey == issuerKey;
  if (std::find(entry.notSigners.begin(), entry.notSigners.end(), issuerKey) !=
      entry.notSigners.end())
    return false;
  if (Signs(issuer, entry.list)) {
    entry.signerKey = issuerKey;
    entry.notSigners.clear();
    return true;
  }
  // With 8 keys remembered, the oldest goes before the ninth comes in, so the size stays at 8.
  if (entry.notSigners.size() == kRememberedNonSigners)
    entry.notSigners.erase(entry.notSigners.begin());
  entry.notSigners.push_back(issuerKey);
  return false;
}

// The serial search comes first and SignedBy last, because SignedBy may have to verify a
// signature; a list that does not name the serial never costs one.
bool X509RevocationStore::Revokes(Entry& entry, X509* certificate, const std::string& issuerKey,
                                  X509* issuer) const {
  const ASN1_INTEGER* serial = X509_get_serialNumber(certificate);
  if (!serial)
    return false;
  X509_CRL* list = entry.list;
  auto found = std::lower_bound(entry.bySerial.begin(), entry.bySerial.end(), serial,
                                [list](int index, const ASN1_INTEGER* s) {
                                  return ASN1_INTEGER_cmp(SerialAt(list, index), s) < 0;
                                });
  // The search stops at the first serial not below the wanted one, which may be larger: 5 among 3
  // and 7 stops at 7.
  if (found == entry.bySerial.end() || ASN1_INTEGER_cmp(SerialAt(list, *found), serial) != 0)
    return false;
  const X509_REVOKED* revoked = sk_X509_REVOKED_value(X509_CRL_get_REVOKED(list), *found);
  if (CRLHasUnhandledCriticalExtension(list) || RevocationHasUnhandledCriticalExtension(revoked))
    return false;
  return SignedBy(entry, issuerKey, issuer);
}

// The change is counted before it is made, so Generation moves even if a later step throws.
// Entries behind index move down by one.
void X509RevocationStore::Remove(std::vector<std::unique_ptr<Entry>>& entries, std::size_t index) {
  generation_.fetch_add(1, std::memory_order_acq_rel);
  // Moved out before the erase, so that the list pointer is still at hand for the index and then
  // the stack.
  std::unique_ptr<Entry> entry = std::move(entries[index]);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  try {
    index_.RemoveIndirectRevocations(entry->list);
    RemoveX509_CRL(lists_, entry->list);
  } catch (...) {
    // The next entry is removed all the same.
  }
}

void X509RevocationStore::Add(X509_CRL* list, STACK_OF(X509) * candidates) {
  if (!list)
    return;
  // This owner must outlive the call below, since the issuer found may be one of its certificates.
  AutoX509Stack supporting = GetSupportingCertificates(list);
  AddIssuedBy(list, supporting.Get(), candidates);
}

void X509RevocationStore::AddFromChain(X509_CRL* list, STACK_OF(X509) * chain) {
  AddIssuedBy(list, nullptr, chain);
}

// Finds the issuer by verifying the signature, removes what the list supersedes, then stores a
// copy unless a list of that issuer remains or the store is full.
void X509RevocationStore::AddIssuedBy(X509_CRL* list, STACK_OF(X509) * carried,
                                      STACK_OF(X509) * candidates) {
  if (!list || !ReadsBackAsWritten(list))
    return;
  AccessLocker held(lock_);
  // keyId points into identifier, which has to stay alive until the new entry takes it over.
  AutoAuthorityKeyID identifier = crypto::KeyIDExtension(list);
  const ASN1_OCTET_STRING* keyId = identifier.IsEmpty() ? nullptr : identifier->keyid;

  X509* issuer = nullptr;
  for (STACK_OF(X509) * stack : {carried, candidates}) {
    for (int i = 0; !issuer && i < X509Count(stack); ++i) {
      X509* candidate = X509At(stack, i);
      if (candidate && MatchesKeyId(candidate, keyId) && Signs(candidate, list))
        issuer = candidate;
    }
  }
  if (!issuer)
    return;
  std::string issuerKey = KeyBytes(issuer);

  Group group = KeyGroup(keyId);
  // After a removal the next entry slides into position i, so i stays and the end shrinks: a group
  // (1, 3) that loses position 1 goes on as (1, 2).
  for (std::size_t i = group.first; i < group.second;) {
    if (SignedBy(*keyed_[i], issuerKey, issuer) && ShouldReplace(list, keyed_[i]->list)) {
      Remove(keyed_, i);
      --group.second;
    } else {
      ++i;
    }
  }
  // An issuer's older list may lack the identifier its new one has, so the unkeyed lists are
  // searched in either case.
  for (std::size_t i = 0; i < unkeyed_.size();) {
    if (SignedBy(*unkeyed_[i], issuerKey, issuer) && ShouldReplace(list, unkeyed_[i]->list))
      Remove(unkeyed_, i);
    else
      ++i;
  }
  group = KeyGroup(keyId);
  for (std::size_t i = group.first; i < group.second; ++i) {
    if (SignedBy(*keyed_[i], issuerKey, issuer))
      return;
  }
  for (auto& entry : unkeyed_) {
    if (SignedBy(*entry, issuerKey, issuer))
      return;
  }
  // Tested after the removals, so a full store still takes a successor: 4096 lists less one
  // superseded leave room for it.
  if (keyed_.size() + unkeyed_.size() >= bound_)
    return;

  AutoX509_CRL copy = DuplicateX509_CRL(list);
  X509_CRL* stored = copy.Get();
  auto entry = std::make_unique<Entry>(stored);
  entry->signerKey = issuerKey;
  entry->bySerial = SerialIndex(stored);
  AddX509_CRL(lists_, copy);
  if (keyId) {
    entry->keyId = identifier.Release();
    // Inserting at the end of the key's group keeps keyed_ sorted, with equal keys in order of
    // arrival.
    keyed_.insert(keyed_.begin() + static_cast<std::ptrdiff_t>(KeyGroup(entry->Key()).second),
                  std::move(entry));
  } else {
    unkeyed_.push_back(std::move(entry));
  }
  index_.AddIndirectRevocations(stored);
  // A list that replaces one counts twice, once in Remove and once here: 5 becomes 7.
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

bool X509RevocationStore::IsRevoked(X509* certificate, X509* issuer) const {
  AccessLocker held(lock_);
  if (!certificate || !issuer)
    return false;
  CacheExtensions(certificate);
  CacheExtensions(issuer);
  const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(issuer);
  if (!keyId)
    keyId = X509_get0_authority_key_id(certificate);
  // Encoded once per question and then compared with each list's signer.
  std::string issuerKey = KeyBytes(issuer);
  if (issuerKey.empty())
    return false;
  Group group = KeyGroup(keyId);
  for (std::size_t i = group.first; i < group.second; ++i) {
    if (Revokes(*keyed_[i], certificate, issuerKey, issuer))
      return true;
  }
  for (const auto& entry : unkeyed_) {
    if (Revokes(*entry, certificate, issuerKey, issuer))
      return true;
  }
  return false;
}

void X509RevocationStore::CheckRevocation(X509* certificate, X509* issuer) const {
  RegisterExceptionCopier<CertificateRevoked>();
  if (IsRevoked(certificate, issuer))
    throw CertificateRevoked();
}

bool X509RevocationStore::IsIndirectlyRevoked(X509* certificate,
                                              const IndirectRevocationPolicy& policy) const {
  AccessLocker held(lock_);
  return index_.IsIndirectlyRevoked(certificate, policy);
}

void X509RevocationStore::CheckIndirectRevocation(X509* certificate,
                                                  const IndirectRevocationPolicy& policy) const {
  RegisterExceptionCopier<CertificateIndirectlyRevoked>();
  if (IsIndirectlyRevoked(certificate, policy))
    throw CertificateIndirectlyRevoked();
}

AutoX509_CRL X509RevocationStore::GetBestCRL(X509* issuer) const {
  AccessLocker held(lock_);
  if (!issuer)
    return AutoX509_CRL();
  CacheExtensions(issuer);
  std::string issuerKey = KeyBytes(issuer);
  X509_CRL* best = nullptr;
  auto consider = [&](Entry& entry) {
    if (SignedBy(entry, issuerKey, issuer) && (!best || ShouldReplace(entry.list, best)))
      best = entry.list;
  };
  // An issuer without a subject key identifier passes null here, which widens the search to every
  // keyed list.
  Group group = KeyGroup(X509_get0_subject_key_id(issuer));
  for (std::size_t i = group.first; i < group.second; ++i)
    consider(*keyed_[i]);
  for (const auto& entry : unkeyed_)
    consider(*entry);
  // A copy, because another thread's Add or Clear can free the stored list once the lock is
  // released.
  return best ? DuplicateX509_CRL(best) : AutoX509_CRL();
}

AutoX509_CRLStack X509RevocationStore::GetRevocationStack() const {
  AccessLocker held(lock_);
  return DuplicateX509_CRLStack(lists_);
}

bool X509RevocationStore::IsEmpty() const {
  AccessLocker held(lock_);
  return keyed_.empty() && unkeyed_.empty();
}

std::size_t X509RevocationStore::Count() const {
  AccessLocker held(lock_);
  return keyed_.size() + unkeyed_.size();
}

// The index and the entries go before the stack whose lists they were built from. Apart from the
// destructor, callers hold lock_.
void X509RevocationStore::ClearLocked() {
  generation_.fetch_add(1, std::memory_order_acq_rel);
  index_.Clear();
  keyed_.clear();
  unkeyed_.clear();
  lists_ = CreateX509_CRLStack();
}

void X509RevocationStore::Clear() {
  AccessLocker held(lock_);
  ClearLocked();
}

unsigned X509RevocationStore::WrittenSizeBound() const {
  AccessLocker held(lock_);
  return X509_CRLStackWrittenSizeBound(lists_);
}

void X509RevocationStore::Write(Buffer& out) const {
  AccessLocker held(lock_);
  WriteX509_CRLStack(out, lists_);
}

std::string X509RevocationStore::Write() const {
  AccessLocker held(lock_);
  return WriteX509_CRLStackString(lists_);
}

// Appends without ordering; Read sorts keyed_ once afterwards. An extension without a key
// identifier counts as unkeyed, so keyed_ holds no null key.
void X509RevocationStore::Sort(X509_CRL* list, std::unique_ptr<Entry> entry) {
  AutoAuthorityKeyID identifier = crypto::KeyIDExtension(list);
  if (!identifier.IsEmpty() && identifier->keyid) {
    entry->keyId = identifier.Release();
    keyed_.push_back(std::move(entry));
  } else {
    unkeyed_.push_back(std::move(entry));
  }
}

void X509RevocationStore::Read(ConstBuffer in) {
  AccessLocker held(lock_);
  ClearLocked();
  if (in.IsEmpty())
    return;
  try {
    ReadX509_CRLStack(in, lists_);
    for (int i = 0; i < X509_CRLCount(lists_); ++i) {
      X509_CRL* list = X509_CRLAt(lists_, i);
      // One such list fails the whole read, and the handler below drops those already taken in.
      if (!ReadsBackAsWritten(list))
        throw ReadX509_CRLStackFailed();
      // signerKey stays empty, so SignedBy verifies the list when a question first reaches it.
      auto entry = std::make_unique<Entry>(list);
      entry->bySerial = SerialIndex(list);
      Sort(list, std::move(entry));
      index_.AddIndirectRevocations(list);
    }
  } catch (...) {
    ClearLocked();
    throw;
  }
  // KeyGroup's binary searches need this order. lock_ is still held, so no question sees keyed_
  // unsorted.
  std::stable_sort(keyed_.begin(), keyed_.end(),
                   [](const std::unique_ptr<Entry>& a, const std::unique_ptr<Entry>& b) {
                     return KeyLess(a->Key(), b->Key());
                   });
  // ClearLocked has already counted once: generation 7 ends at 9 here, but at 8 for an empty
  // input.
  generation_.fetch_add(1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------------------
// Free functions.

void StoreRevocations(PKCS7* signature, STACK_OF(X509) * candidates, X509RevocationStore& store) {
  STACK_OF(X509_CRL)* lists = SignatureRevocationLists(signature);
  for (int i = 0; i < X509_CRLCount(lists); ++i)
    store.Add(X509_CRLAt(lists, i), candidates);
}

void StoreChainRevocations(PKCS7* signature, STACK_OF(X509) * chain, X509RevocationStore& store) {
  STACK_OF(X509_CRL)* lists = SignatureRevocationLists(signature);
  for (int i = 0; i < X509_CRLCount(lists); ++i)
    store.AddFromChain(X509_CRLAt(lists, i), chain);
}

// A chain of 3 asks about (0, 1) and (1, 2); a single certificate gives false. Each pair takes the
// store's lock on its own, so the lists may change between pairs.
bool IsRevoked(STACK_OF(X509) * chain, const X509RevocationStore& store) {
  for (int i = 0; i + 1 < X509Count(chain); ++i) {
    if (store.IsRevoked(X509At(chain, i), X509At(chain, i + 1)))
      return true;
  }
  return false;
}

void CheckRevocation(STACK_OF(X509) * chain, const X509RevocationStore& store) {
  RegisterExceptionCopier<CertificateRevoked>();
  if (IsRevoked(chain, store))
    throw CertificateRevoked();
}

bool IsIndirectlyRevoked(STACK_OF(X509) * chain, const IndirectRevocationPolicy& policy,
                         const X509RevocationStore& store) {
  // This question needs no issuer, so a chain of 3 asks about 0, 1 and 2.
  for (int i = 0; i < X509Count(chain); ++i) {
    if (store.IsIndirectlyRevoked(X509At(chain, i), policy))
      return true;
  }
  return false;
}

void CheckIndirectRevocation(STACK_OF(X509) * chain, const IndirectRevocationPolicy& policy,
                             const X509RevocationStore& store) {
  RegisterExceptionCopier<CertificateIndirectlyRevoked>();
  if (IsIndirectlyRevoked(chain, policy, store))
    throw CertificateIndirectlyRevoked();
}

}  // namespace orv::signatures
