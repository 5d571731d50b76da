#pragma once

// The small services around a site's synchronisation: whether the site is relevant to this
// computer, the certificates and revocation lists a site carries, and the time and random
// part of every directory request.
//
//   CheckSTDFileListRelevance(site, list)
//       evaluates the list's relevance ("x-relevant-when", empty: relevant) for the site and
//       records the answer in two bits of the site's flag word: kSiteRelevanceKnown and
//       kSiteRelevant. An action site that is neither an operator nor a mailbox site is
//       relevant without evaluation. Returns true when no answer was recorded before or the
//       answer changed; a change with a non-empty relevance is written to the client log.
//       A site that is not relevant has every item of its list removed (on every call), so
//       that the synchronisation removes its files. An exception of the evaluation passes
//       on with the site's bits and the list unchanged.
//   UpdateRevocationStore(site, policy)
//       loads the site folder's certificates ("*_crt.dat", else "CertStore.dat") and
//       revocation lists ("*_crl.dat", "ComputersRevoked.crl", and, when no "*_crl.dat" was
//       added, the lists carried by the signatures of "Revocations.dat", whose signers the
//       policy must authorise) into X509RevocationStore::The(). The suffixes are
//       case-sensitive. A file that cannot be read is skipped; a failure with
//       "ComputersRevoked.crl" ends the update with one debug message. Never throws.
//   GetRandomQuery(site, oldForm)
//       "Time=DDMonHH:MM:SS&rand=XXXXXXXX" at the local time with a secure random value
//       (the old URL form: "?Time=...?rand=..."); RandomQueryText is the same from given
//       parts. The random value is written byte by byte from the least significant one,
//       two lowercase hexadecimal digits each. Nothing is escaped.
//   DebugLogger(text)
//       the text as a debug message (the sink of the revoked-computers reader).
//
// Threads: the main thread, like the rest of the gatherer; the revocation store locks
// itself.
//
// Example:
//   if (CheckSTDFileListRelevance(site, list)) site.SetChanged();
//   url.append(GetRandomQuery(site, false));   // Time=05Mar14:02:09&rand=01000000

#include <cstdint>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::filelist {
class STDFileList;
}  // namespace orv::filelist
namespace orv::signatures {
class SignatureAcceptancePolicy;
}  // namespace orv::signatures

namespace orv::gather {

inline constexpr std::uint32_t kSiteRelevanceKnown = 1;
inline constexpr std::uint32_t kSiteRelevant = 2;

bool CheckSTDFileListRelevance(registry::Site& site, filelist::STDFileList& list);
void UpdateRevocationStore(const registry::Site& site,
                           signatures::SignatureAcceptancePolicy& policy);
base::AutoUString<base::UTF8> GetRandomQuery(const registry::Site& site, bool oldForm);
base::AutoUString<base::UTF8> RandomQueryText(const base::TimeObject& localTime,
                                              std::uint32_t random, bool oldForm);
void DebugLogger(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::gather
