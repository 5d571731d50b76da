#pragma once

// Indirect revocation: revocation-list bodies of other issuers carried inside the system's
// lists (trust/signatures/private_extensions.h), indexed by their issuer, and the caller's decision
// whether the carrying list may revoke a certificate.
//
//   IndirectRevocationPolicy          the caller's interface: whether the carrier list may
//                                     revoke the certificate (the report-encryption,
//                                     revoked-computers and role policies implement it)
//   IndirectRevocationIndex           every body that the added lists carry, each with its
//                                     carrier (borrowed: the carrier must outlive its
//                                     entries), sorted by the body's issuer under the
//                                     library's byte-exact name comparison; among equal
//                                     issuers the entries added earlier come first
//     AddIndirectRevocations(list)    indexes the list's bodies (a body that does not decode
//                                     ends the walk; those before it are kept); the new
//                                     entries are sorted and merged in
//     RemoveIndirectRevocations(list) drops the entries whose carrier is that very object
//     Clear()
//     IsIndirectlyRevoked(cert, policy)  true at the first entry, among those of the
//                                     certificate's issuer name (a halving search), whose
//                                     body revokes the certificate's serial and whose carrier
//                                     the policy authorizes; a failure while one entry is
//                                     tested (the policy raising included) makes that entry
//                                     not count. Never raises.
//
// Bodies (AutoX509_CRL_INFO):
//   KeyIDExtension(body)              the body's authority key identifier, or an empty owner
//                                     (none, more than one, or undecodable)
//   AddExtension(body, extension)     appends a copy
//   CRLHasUnhandledCriticalExtension, RevocationHasUnhandledCriticalExtension
//                                     whether any extension of the body or of one revoked
//                                     entry is critical: the system handles none
//   RevokesSerialNumber(body, serial) the first entry with that serial decides: it revokes
//                                     unless the body or that entry has a critical extension
//
// Threads: no lock of its own; the revocation store calls it under the store's lock.
//
// Example:
//   IndirectRevocationIndex index;
//   index.AddIndirectRevocations(carrier);
//   index.IsIndirectlyRevoked(certificate, policy);

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "trust/crypto/openssl_error.h"
#include "trust/crypto/x509_extension.h"
#include "trust/signatures/private_extensions.h"

namespace orv::signatures {

class AddCRL_INFOExtension_Failed : public crypto::OpenSSLError {};

class IndirectRevocationPolicy {
 public:
  virtual ~IndirectRevocationPolicy();
  virtual bool IndirectRevocationIsAuthorized(X509* certificate, X509_CRL* carrier) const = 0;
};

crypto::AutoAuthorityKeyID KeyIDExtension(const AutoX509_CRL_INFO& body);
void AddExtension(const AutoX509_CRL_INFO& body, X509_EXTENSION* extension);
bool CRLHasUnhandledCriticalExtension(const X509_CRL* body);
bool RevocationHasUnhandledCriticalExtension(const X509_REVOKED* entry);
bool RevokesSerialNumber(const X509_CRL* body, const ASN1_INTEGER* serial);

class IndirectRevocationIndex {
 public:
  IndirectRevocationIndex() = default;
  IndirectRevocationIndex(const IndirectRevocationIndex&) = delete;
  IndirectRevocationIndex& operator=(const IndirectRevocationIndex&) = delete;
  ~IndirectRevocationIndex();

  void AddIndirectRevocations(X509_CRL* list);
  void RemoveIndirectRevocations(const X509_CRL* list);
  void Clear();
  bool IsIndirectlyRevoked(X509* certificate, const IndirectRevocationPolicy& policy) const;

  std::size_t EntryCount() const { return entries_.size(); }

 private:
  struct Entry {
    X509_CRL* carrier;   // borrowed
    X509_CRL* body;      // owned
    std::string issuer;  // the body's issuer name, DER: names are matched byte for byte
  };
  std::vector<Entry> entries_;
};

}  // namespace orv::signatures
