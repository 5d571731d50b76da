#pragma once

// AllowableHashAlgorithms: the process-wide lists of the digest algorithms the deployment
// allows, one for signatures (signed content the agent accepts, and the digest it signs its
// own reports with) and one for downloads (digests of downloaded and gathered files). Each
// list runs from the most preferred, strongest algorithm to the least preferred: a list's own
// order is its strength order, no fixed ranking applies.
//
// The lists come from the action-site masthead's headers
// "x-pragle-site-signature-hash-algorithms" and "x-pragle-site-download-hash-algorithms";
// the agent's control hands them to SetAlgorithms. Until then, and for a fresh object, both
// lists are the default: "sha256", then "sha1".
//
//   SetAlgorithms(download, signature)   replaces both lists together, keeping only the
//                                        valid names, in order
//   GetDownloadAlgorithms, GetSignatureAlgorithms   copies, taken under the lock
//   IsDownloadAlgorithm, IsSignatureAlgorithm       whether a name (or a digest's
//                                                   algorithm) is an entry of the list
//   PushDefaultAllowed(list)             empties the list, appends "sha256" and "sha1"
//   IsInWhiteList(list, name, index)     the first equal entry's index (written only when
//                                        found)
//   IsValidHashAlgorithm(name)           see below
//   UseThisHash(list, "alg:digest", preferStronger, best)
//                                        whether the entry's algorithm beats the best
//                                        index so far (lower index when preferStronger, else
//                                        equal or higher); the new best is stored. Start with
//                                        best 4294967295 and preferStronger for the strongest.
//   ChooseBestHash(list, digests)        for each valid entry in order, the first offered
//                                        digest of that algorithm; null when none
//   StrongestHashAlgorithmFromList, WeakestHashAlgorithmFromList
//                                        the first or last valid entry; "sha1" when none is
//
// Names compare without ASCII letter case. A valid name is one of the digest table's own
// names (trust/crypto/hash_value.h) in any letter case: "sha256", "SHA256", "sha1", "sha512" and
// the like. The wider spellings the table accepts ("sha-256", "PGP-sha256") are not valid
// list entries, and the crypto library, which knows still others, is not asked.
//
// AllowableHashAlgorithms is also the system's rule for the signature sets (crypto/
// signature_set.h) through SignerVerificationRules: a signer's digest must be a signature
// algorithm.
//
// Threads: any thread may call The(), SetAlgorithms and the getters (one process-wide lock);
// the membership tests work on copies; the static functions take no lock.
//
// Example:
//   AllowableHashAlgorithms::The().IsSignatureAlgorithm(U8("SHA256"));     // true
//   HashAlgorithms list = AllowableHashAlgorithms::The().GetDownloadAlgorithms();
//   AutoUString<UTF8> best = AllowableHashAlgorithms::StrongestHashAlgorithmFromList(list);

#include <vector>

#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/mutex.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_value.h"

namespace orv::signatures {

class AllowableHashAlgorithms {
 public:
  static AllowableHashAlgorithms& The();

  void SetAlgorithms(const crypto::HashAlgorithms& download,
                     const crypto::HashAlgorithms& signature);
  crypto::HashAlgorithms GetDownloadAlgorithms() const;
  crypto::HashAlgorithms GetSignatureAlgorithms() const;
  bool IsDownloadAlgorithm(const base::UStringRef<base::UTF8>& name) const;
  bool IsDownloadAlgorithm(const crypto::OpenSSLHashValue& value) const;
  bool IsSignatureAlgorithm(const base::UStringRef<base::UTF8>& name) const;
  bool IsSignatureAlgorithm(const crypto::OpenSSLHashValue& value) const;

  static void PushDefaultAllowed(crypto::HashAlgorithms& list);
  static bool IsInWhiteList(const crypto::HashAlgorithms& list,
                            const base::UStringRef<base::UTF8>& name, unsigned& index);
  static bool IsValidHashAlgorithm(const base::UStringRef<base::UTF8>& name);
  static bool UseThisHash(const crypto::HashAlgorithms& list,
                          const base::UStringRef<base::UTF8>& specification, bool preferStronger,
                          unsigned& bestIndex);
  static const crypto::OpenSSLHashValue* ChooseBestHash(
      const crypto::HashAlgorithms& list, const std::vector<crypto::OpenSSLHashValue>& offered);
  static base::AutoUString<base::UTF8> StrongestHashAlgorithmFromList(
      const crypto::HashAlgorithms& list);
  static base::AutoUString<base::UTF8> WeakestHashAlgorithmFromList(
      const crypto::HashAlgorithms& list);

 private:
  AllowableHashAlgorithms();

  mutable base::AccessLock lock_;
  crypto::HashAlgorithms download_ ORV_GUARDED_BY(lock_);
  crypto::HashAlgorithms signature_ ORV_GUARDED_BY(lock_);
};

}  // namespace orv::signatures
