#pragma once

// Masthead: the loaded and verified form of one site's masthead file (the signed descriptor
// of a content site): its decoded header values, the kind of masthead, the owner and
// registrar details of the authorized signer chain, whether the masthead's relevance holds
// on this computer, and where its parts lie in the file. The operator list and the
// description are read from the file on demand.
//
// Load(base, file, guard) reads the file with ReadMasthead (trust/masthead/
// masthead_reading.h) into a header set, a part locator and a signature set, under a
// MastheadSignaturePolicy that accepts enterprise and action mastheads, then:
//   - the kind (GetMastheadType) must not be MastheadTypeNone;
//   - the owner name, validity times and registrar serial come from the last authorized
//     signer chain (owner: third from the root end, registrar: second);
//   - relevant is the guard's verdict on the "x-relevant-when" clauses (a plain
//     GuardReceiverBase answers true); the guard is asked only after the signers were
//     authorized, so no clause of an unauthorized masthead is evaluated;
//   - the site URLs are checked: a non-empty gather URL, resolved against the file URL of
//     base (RFC 3986), must not be a "file" URL (any case); without a gather URL the site
//     URL ("x-pragle-site-location") must be non-empty and pass the same test. So a
//     relative URL, which resolves to a file next to base, is refused.
// Only when all of that passed are the values stored (Set) and the masthead authorized
// (state 2). Any failure leaves the fields that Load fills as a new masthead has them
// (state 0, not authorized), so a refused masthead leaves no trace; the lists appended by
// AddCertRetiredURL and AddSigner are not Load's and stay.
//
// Failures: NoAuthorizedSignature (signatures verified, no chain accepted; it carries the
// last refusal, e.g. UnacceptableMastheadType) passes unchanged; everything else (file
// errors, not a signed masthead, malformed fields or parts, a client-certificate interval
// outside the grammar, no verified signature, no kind of masthead, missing or local site
// URLs) becomes InvalidMastheadError.
//
// Header texts are percent-decoded where the field list below says so (PercentDecodeUTF8:
// "%" and two hexadecimal digits stand for a byte); URLs are built from the texts
// unchanged; the rest is taken as is.
//
// Threads: no lock; a masthead is filled and read by one thread at a time. Load builds its
// working objects on the calling thread.
//
// Example:
//   Masthead masthead;
//   GuardReceiverBase everythingRelevant;
//   masthead.Load(file, file, everythingRelevant);
//   if (masthead.IsAuthorized()) Use(masthead.GatherUrl(), masthead.siteName());
//   MastheadOperatorSet operators;
//   masthead.OperatorSet(file, operators);

#include <cstdint>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/digest_table.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"
#include "trust/masthead/header_set.h"
#include "trust/masthead/operator_set.h"
#include "trust/masthead/part_locator.h"
#include "trust/mime/relevance_guard.h"

namespace orv::masthead {

class InvalidMastheadError : public base::DebuggableException {};

// The site URL check of Load: a non-empty gatherURL must not resolve, against the file URL
// of base, to a "file" URL; without one, siteURL must be non-empty and pass the same test.
// URL resolution failures pass through.
bool MastheadSiteURLsAreAcceptable(const files::FileLocation& base, const files::URL& gatherURL,
                                   const files::URL& siteURL);

class Masthead {
 public:
  using Text = base::CopiedUString<base::UTF8>;

  Masthead() = default;

  void Load(const files::FileLocation& base, const files::FileLocation& file,
            mime::GuardReceiverBase& guard);

  // Stores the header set's values with the conversions of the field list, the owner
  // name, the relevance result, the kind and the registrar serial; counts the call.
  void Set(const MastheadHeaderSet& headers, const base::UStringRef<base::UTF8>& ownerName,
           bool relevant, MastheadType type, std::uint32_t registrarSerialNumber);

  // state 2 or 3.
  bool IsAuthorized() const { return state_ == 2 || state_ == 3; }
  const files::URL& GatherUrl() const { return gatherURL_; }
  void SetURL(const files::URL& url) { gatherURL_ = url; }

  void AddActionLockOmitSite(const base::UStringRef<base::UTF8>& site);
  // Empty past the end.
  base::UStringRef<base::UTF8> GetActionLockOmitSite(std::uint32_t index) const;
  void AddCertRetiredURL(const files::URL& url);
  // Null past the end.
  const files::URL* GetRetiredURL(std::uint32_t index) const;
  void AddSigner(const base::UStringRef<base::UTF8>& signer);

  // The description part's bytes as they stand in file (the file that was loaded); empty
  // without a description part.
  base::AutoUString<base::UTF8> ReadDescription(const files::FileLocation& file) const;
  // Loads the operator-list part of file into operators (percent decoding on) and returns
  // LoadMastheadOperatorSet's result; false, operators untouched, without such a part.
  bool OperatorSet(const files::FileLocation& file, MastheadOperatorSet& operators) const;

  // Texts, URLs and lists empty, update frequency one day, relevant, version, kind and
  // state initial, validity times zero, FIPS and TLS 1.2 flags false. The organization
  // common name, owner name, both serial numbers, parts, set count and the UTF-8 archive
  // flag keep their values.
  void Reset();

  // The fields (a new masthead: empty texts, URLs and lists, update frequency 0, relevant
  // true, VersionNotStated, MastheadTypeNone, zero times, ranges, numbers and state, flags
  // false).
  const Text& organizationCommonName() const { return organizationCommonName_; }  // decoded
  const Text& organization() const { return organization_; }                      // decoded
  const Text& from() const { return from_; }                                      // decoded
  const Text& ownerName() const { return ownerName_; }                            // decoded
  const Text& subject() const { return subject_; }                                // decoded
  const Text& webPage() const { return webPage_; }                                // decoded
  const Text& bbs() const { return bbs_; }                                        // decoded
  const files::URL& siteURL() const { return siteURL_; }
  const files::URL& gatherURL() const { return gatherURL_; }
  const Text& siteName() const { return siteName_; }  // decoded
  base::TimeInterval updateFrequency() const { return updateFrequency_; }
  const Text& codicil() const { return codicil_; }      // decoded
  const Text& assertion() const { return assertion_; }  // decoded
  const files::URL& absoluteDirectory() const { return absoluteDirectory_; }
  const Text& date() const { return date_; }  // decoded
  VersionComparison mastheadVersion() const { return mastheadVersion_; }
  bool relevant() const { return relevant_; }
  const Text& actionLockController() const { return actionLockController_; }
  const Text& actionLockInitial() const { return actionLockInitial_; }
  MastheadType mastheadType() const { return mastheadType_; }
  base::Instant ownerValidFrom() const { return ownerValidFrom_; }
  base::Instant ownerValidUntil() const { return ownerValidUntil_; }
  const files::URL& reportURL() const { return reportURL_; }
  const files::URL& mirrorGatherURL() const { return mirrorGatherURL_; }
  const files::URL& mirrorDownloadURL() const { return mirrorDownloadURL_; }
  const files::URL& registrationURL() const { return registrationURL_; }
  std::uint32_t serialNumber() const { return serialNumber_; }
  std::uint32_t registrarSerialNumber() const { return registrarSerialNumber_; }
  const MastheadPartSet& parts() const { return parts_; }
  std::uint32_t setCount() const { return setCount_; }
  std::uint32_t state() const { return state_; }
  const std::vector<files::URL>& retiredURLs() const { return retiredURLs_; }
  const std::vector<Text>& actionLockOmitSites() const { return actionLockOmitSites_; }
  const std::vector<Text>& signers() const { return signers_; }
  bool requireFIPS() const { return requireFIPS_; }
  bool requireTLS12() const { return requireTLS12_; }
  const crypto::HashAlgorithms& downloadHashAlgorithms() const { return downloadHashAlgorithms_; }
  const crypto::HashAlgorithms& signatureHashAlgorithms() const { return signatureHashAlgorithms_; }
  const Text& tlsCiphers() const { return tlsCiphers_; }
  bool archiveAllowUTF8() const { return archiveAllowUTF8_; }
  const Text& zqfCharset() const { return zqfCharset_; }
  const Text& reportCharset() const { return reportCharset_; }
  const Text& minimumClientLevel() const { return minimumClientLevel_; }
  const Text& minimumRelayLevel() const { return minimumRelayLevel_; }
  const Text& fallbackServer() const { return fallbackServer_; }

 private:
  // The fields Load fills, back to those of a new masthead.
  void ForgetLoaded();
  // The bytes of a part's range in file.
  std::string ReadPart(const files::FileLocation& file, const MastheadPartRange& range) const;

  Text organizationCommonName_;
  Text organization_;
  Text from_;
  Text ownerName_;
  Text subject_;
  Text webPage_;
  Text bbs_;
  files::URL siteURL_;
  files::URL gatherURL_;
  Text siteName_;
  base::TimeInterval updateFrequency_;
  Text codicil_;
  Text assertion_;
  files::URL absoluteDirectory_;
  Text date_;
  VersionComparison mastheadVersion_ = VersionNotStated;
  bool relevant_ = true;
  Text actionLockController_;
  Text actionLockInitial_;
  MastheadType mastheadType_ = MastheadTypeNone;
  base::Instant ownerValidFrom_;
  base::Instant ownerValidUntil_;
  files::URL reportURL_;
  files::URL mirrorGatherURL_;
  files::URL mirrorDownloadURL_;
  files::URL registrationURL_;
  std::uint32_t serialNumber_ = 0;
  std::uint32_t registrarSerialNumber_ = 0;
  MastheadPartSet parts_;
  std::uint32_t setCount_ = 0;
  std::uint32_t state_ = 0;
  std::vector<files::URL> retiredURLs_;
  std::vector<Text> actionLockOmitSites_;
  std::vector<Text> signers_;
  bool requireFIPS_ = false;
  bool requireTLS12_ = false;
  crypto::HashAlgorithms downloadHashAlgorithms_;
  crypto::HashAlgorithms signatureHashAlgorithms_;
  Text tlsCiphers_;
  bool archiveAllowUTF8_ = false;
  Text zqfCharset_;
  Text reportCharset_;
  Text minimumClientLevel_;
  Text minimumRelayLevel_;
  Text fallbackServer_;
};

}  // namespace orv::masthead
