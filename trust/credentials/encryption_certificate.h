#pragma once

// The deployment's report encryption certificate: the PEM certificate in the part
// "Encryption-Certificate" (content id compared ignoring case) of the action-site masthead,
// to which the agent encrypts reports and archives (trust/signatures/streamed_encryption.h).
//
//   LoadEncryptionCertificate(masthead file | masthead text)
//   LoadEncryptionCertificateAndSignatures(masthead file | text, signatures)
//       read and verify the masthead (enterprise and action kinds, trust/masthead/
//       masthead_reading.h), take the first PEM certificate of the part and check it for
//       indirect revocation; the second form leaves the masthead's signatures in the set.
//       The file form of the first reads the file as UTF-8, that of the second in the local
//       8-bit encoding.
//   VerifyEncryptionCertificate(certificate, signatures, store)
//       raises CertificateIndirectlyRevoked (trust/signatures/revocation_store.h) when a
//       revocation-list body of the certificate's issuer that one of the store's lists carries
//       revokes it and EncryptionCertificateRevocationPolicy authorizes the carrier
//   EncryptionCertificateRevocationPolicy(signatures)
//       authorizes a carrier list only when its issuer is among the list's supporting
//       certificates, chains (supporting certificates as intermediates, time errors ignored)
//       in exactly three certificates to a root of the masthead's signers, is not revoked,
//       and bears the subject of one of the masthead's site-owner certificates
//       (ORV_x509_name_cmp)
//
//   EncryptionCertificateCache
//       what LoadEncryptionCertificate(file) gives (certificate or failure), kept while the
//       file stays the same file (device, inode) with the same size, modification and change
//       times, and the masthead's trust stays as it was (the revocation store's generation,
//       the trusted roots); LoadEncryptionCertificate(file) answers from the process's cache
//
// The certificate's own chain, validity and purpose are not examined: its trust is the
// masthead's signature. Nothing is logged. The text forms and
// LoadEncryptionCertificateAndSignatures read the masthead again on every call; the reports
// and archives ask LoadEncryptionCertificate(file) every time they are built, and reading a
// masthead decodes every certificate it carries, so that form is kept until the file changes.
// A file changed less than two seconds ago is read again every time: file times are coarser
// than writes, so a second write in the same tick could leave them as they were.
//
// Failures: NoEncryptionCertificateFound (no such part, or an empty one), PEMReadX509Failed
// (no certificate in it), the file and masthead readers' errors (a masthead whose signers
// are not authorized gives no certificate), CertificateIndirectlyRevoked.
//
// Threads: callers run on the main thread; the cache takes a lock of its own.
//
// Example:
//   AutoX509 recipient = LoadEncryptionCertificate(UnixPlatform::ActionMasthead());

#include <openssl/x509.h>
#include <time.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/checked_locks.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/x509_stack.h"
#include "trust/crypto/x509_store.h"
#include "foundation/files/file_location.h"
#include "trust/signatures/indirect_revocation.h"
#include "trust/signatures/revocation_store.h"
#include "trust/signatures/signature_policy.h"

namespace orv::credentials {

class NoEncryptionCertificateFound : public base::DebuggableException {};

class EncryptionCertificateRevocationPolicy : public signatures::IndirectRevocationPolicy {
 public:
  explicit EncryptionCertificateRevocationPolicy(
      const signatures::SignatureSet& mastheadSignatures);
  bool IndirectRevocationIsAuthorized(X509* certificate, X509_CRL* carrier) const override;

 private:
  crypto::AutoX509_STORE trusted_;
  crypto::AutoX509Stack owners_;
};

crypto::AutoX509 LoadEncryptionCertificate(const files::FileLocation& masthead);
crypto::AutoX509 LoadEncryptionCertificate(const base::UStringRef<base::UTF8>& masthead);
crypto::AutoX509 LoadEncryptionCertificateAndSignatures(const files::FileLocation& masthead,
                                                        signatures::SignatureSet& signatures);
crypto::AutoX509 LoadEncryptionCertificateAndSignatures(
    const base::UStringRef<base::UTF8>& masthead, signatures::SignatureSet& signatures);
void VerifyEncryptionCertificate(X509* certificate,
                                 const signatures::SignatureSet& mastheadSignatures,
                                 const signatures::X509RevocationStore& store);

class EncryptionCertificateCache {
 public:
  // The wall clock the file's change time is compared with.
  using Clock = std::function<timespec()>;

  // The process's cache, on the real clock.
  static EncryptionCertificateCache& The();

  explicit EncryptionCertificateCache(Clock now = Clock());
  ~EncryptionCertificateCache();
  EncryptionCertificateCache(const EncryptionCertificateCache&) = delete;
  EncryptionCertificateCache& operator=(const EncryptionCertificateCache&) = delete;

  // As LoadEncryptionCertificate(masthead): the kept answer when nothing it rests on
  // changed, otherwise the masthead read again (and kept when it held still meanwhile).
  crypto::AutoX509 Load(const files::FileLocation& masthead);
  // How many times Load read a masthead.
  std::uint64_t Reads() const;

 private:
  struct Identity;
  struct Entry;
  Clock now_;
  mutable base::CheckedMutex lock_;
  std::unique_ptr<Entry> kept_ ORV_GUARDED_BY(lock_);
  std::uint64_t reads_ ORV_GUARDED_BY(lock_) = 0;
};

}  // namespace orv::credentials
