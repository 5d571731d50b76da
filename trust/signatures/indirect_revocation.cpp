/*
 * Finds out whether a certificate is revoked by a list body of its own issuer that was carried
 * inside another list. Adding a list unpacks its bodies into one vector sorted by issuer name; a
 * lookup searches that vector, compares serials and then asks the policy about the carrier. An
 * entry owns its body but only points at its carrier, so bodies are freed by hand wherever entries
 * are dropped. Adding and removing both keep the sort order that the search relies on.
 */
#include "trust/signatures/indirect_revocation.h"

#include <openssl/x509v3.h>

#include <algorithm>

#include "trust/crypto/x509_name.h"

namespace orv::signatures {

using namespace orv::crypto;

namespace {

bool AnyCritical(const STACK_OF(X509_EXTENSION) * extensions) {
  for (int i = 0; extensions && i < sk_X509_EXTENSION_num(extensions); ++i) {
    if (X509_EXTENSION_get_critical(sk_X509_EXTENSION_value(extensions, i)) > 0)
      return true;
  }
  return false;
}

std::string IssuerOf(const X509_CRL* body) {
  return X509NameBytes(X509_CRL_get_issuer(body));
}

}  // namespace

IndirectRevocationPolicy::~IndirectRevocationPolicy() = default;

AutoAuthorityKeyID KeyIDExtension(const AutoX509_CRL_INFO& body) {
  if (body.IsEmpty())
    return AutoAuthorityKeyID();
  // The decoded identifier is a new object that the caller has to free, so the returned owner
  // takes it.
  return AutoAuthorityKeyID(static_cast<AUTHORITY_KEYID*>(X509V3_get_d2i(
      X509_CRL_get0_extensions(body), NID_authority_key_identifier, nullptr, nullptr)));
}

void AddExtension(const AutoX509_CRL_INFO& body, X509_EXTENSION* extension) {
  if (body.IsEmpty() || !X509_CRL_add_ext(body, extension, -1))
    throw AddCRL_INFOExtension_Failed();
}

bool CRLHasUnhandledCriticalExtension(const X509_CRL* body) {
  return body && AnyCritical(X509_CRL_get0_extensions(body));
}

bool RevocationHasUnhandledCriticalExtension(const X509_REVOKED* entry) {
  return entry && AnyCritical(X509_REVOKED_get0_extensions(entry));
}

bool RevokesSerialNumber(const X509_CRL* body, const ASN1_INTEGER* serial) {
  if (!body || !serial)
    return false;
  // The cast is there because the library call takes a non-const list; the entries are only read.
  STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(body));
  for (int i = 0; entries && i < sk_X509_REVOKED_num(entries); ++i) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(entries, i);
    if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial) != 0)
      continue;
    return !CRLHasUnhandledCriticalExtension(body) &&
           !RevocationHasUnhandledCriticalExtension(entry);
  }
  return false;
}

IndirectRevocationIndex::~IndirectRevocationIndex() {
  Clear();
}

void IndirectRevocationIndex::AddIndirectRevocations(X509_CRL* list) {
  std::size_t before = entries_.size();
  int position = -1;
  try {
    for (AutoX509_CRL_INFO body = GetFirstORVIndirectRevocation(list, position); !body.IsEmpty();
         body = GetNextORVIndirectRevocation(list, position)) {
      entries_.push_back(Entry{list, body.Get(), IssuerOf(body.Get())});
      // Released only after push_back has succeeded: if that throws, body still owns the pointer
      // and the cleanup below does not see it.
      body.Release();
    }
  } catch (...) {
    // Undoes this call alone, so a list is indexed as a whole or not at all when something raises.
    for (std::size_t i = before; i < entries_.size(); ++i)
      X509_CRL_free(entries_[i].body);
    entries_.resize(before);
    throw;
  }
  auto byIssuer = [](const Entry& a, const Entry& b) { return a.issuer < b.issuer; };
  auto middle = entries_.begin() + static_cast<std::ptrdiff_t>(before);
  // Only the new tail is sorted, then merged. With issuers A, C present and C, B added, the tail
  // becomes B, C and the result A, B, C, C, the older C first.
  std::stable_sort(middle, entries_.end(), byIssuer);
  std::inplace_merge(entries_.begin(), middle, entries_.end(), byIssuer);
}

void IndirectRevocationIndex::RemoveIndirectRevocations(const X509_CRL* list) {
  // Moves the kept entries forward in their order, so the vector stays sorted without another
  // sort.
  auto kept = entries_.begin();
  for (Entry& entry : entries_) {
    if (entry.carrier == list)
      X509_CRL_free(entry.body);
    else
      *kept++ = entry;
  }
  entries_.erase(kept, entries_.end());
}

void IndirectRevocationIndex::Clear() {
  for (Entry& entry : entries_)
    X509_CRL_free(entry.body);
  entries_.clear();
}

bool IndirectRevocationIndex::IsIndirectlyRevoked(X509* certificate,
                                                  const IndirectRevocationPolicy& policy) const {
  if (!certificate)
    return false;
  const std::string issuer = X509NameBytes(X509_get_issuer_name(certificate));
  if (issuer.empty())
    return false;
  const ASN1_INTEGER* serial = X509_get_serialNumber(certificate);
  // Finds the first entry not below the issuer. Among A, B, B, C a search for B starts at index 1,
  // and the loop stops at C.
  auto first =
      std::lower_bound(entries_.begin(), entries_.end(), issuer,
                       [](const Entry& e, const std::string& name) { return e.issuer < name; });
  for (auto it = first; it != entries_.end(); ++it) {
    if (it->issuer != issuer)
      break;
    try {
      // The serial is compared first, so the policy is asked only about carriers whose body does
      // revoke this certificate.
      if (RevokesSerialNumber(it->body, serial) &&
          policy.IndirectRevocationIsAuthorized(certificate, it->carrier))
        return true;
    } catch (...) {
      // This entry does not count; a later one may.
    }
  }
  return false;
}

}  // namespace orv::signatures
