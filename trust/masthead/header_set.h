#pragma once

// The header fields of a masthead, the signed descriptor of a content site, as one plain
// record: MastheadHeaderSet. The header set maker (trust/masthead/header_set_maker.h) resets
// and fills it while a masthead is read; the masthead object, its signature policy and every
// other reader of a masthead file (client certificates, file lists, actions, text encodings,
// the FIPS choice, gathering, settings taken from the action site) read the fields they need.
//
// Fields, in declaration order, with the header each comes from. Texts are fixed-capacity
// buffers (BufferOfSize<N>): the text is Used(), a longer value keeps its first N bytes and
// the rest is dropped without error; each field holds the last header of its name.
//
//   referenceVersion               -          the masthead version the reader understands
//                                             (bound by the maker; kept by a reset)
//   organizationCommonName   256   "x-organization-common-name"
//   organization             256   "organization"
//   from                     256   "from"
//   subject                  256   "subject"
//   webPage                  256   "x-web-page"
//   bbs                      256   "x-pragle-site-bbs"
//   siteLocation             256   "x-pragle-site-location"
//   gatherURL                256   "x-pragle-site-gather-url"
//   siteName                 256   "x-pragle-site-name"
//   updateFrequency          interval "x-pragle-site-update-frequency" (period words; one
//                                             day after a reset)
//   absoluteDirectory        256   "x-site-location-absolute-directory"
//   date                     256   "date"
//   assertion                512   "x-pragle-site-assertion"
//   codicil                  512   "x-pragle-site-codicil"
//   reportURL                256   "x-pragle-site-report-url"
//   mirrorGatherURL          256   "x-orv-mirror-gather-url"
//   mirrorDownloadURL        256   "x-orv-mirror-download-url"
//   registrationURL          256   "x-pragle-site-registration-url"
//   relevance                text  "x-relevant-when" (the last such header)
//   actionLockController      32   "x-orv-action-lock-controller"
//   actionLockInitial         32   "x-orv-action-lock-initial"
//   pendingOmitSite          256   "x-orv-action-lock-omit-site": the latest value, not yet
//                                             listed
//   omitSites                list  the earlier "x-orv-action-lock-omit-site" values, in order
//   downloadHashText         bytes "x-pragle-site-download-hash-algorithms", unparsed
//   downloadHashAlgorithms   list  parsed from downloadHashText (GetDownloadHashAlgorithmList)
//   signatureHashText        bytes "x-pragle-site-signature-hash-algorithms", unparsed
//   signatureHashAlgorithms  list  parsed from signatureHashText
//   tlsCiphers               text  "x-orv-tls-ciphers"
//   serialNumber             u32   "x-pragle-site-serial-number"
//   mastheadVersion          VersionComparison of "x-pragle-site-masthead-version" with
//                                             referenceVersion
//   uniqueSiteId             u32   "x-pragle-site-unique-site-id"
//   requireFIPS              u32   "x-orv-require-fips-cryptography"     flags: set when
//   requireTLS12             u32   "x-orv-require-tls12"                 not zero
//   archiveAllowUTF8         u32   "x-orv-archive-allow-utf-8"
//   zqfCharset               256   "x-orv-zqf-charset"
//   reportCharset            256   "x-orv-report-charset"
//   minimumClientLevel         8   "x-orv-minimum-supported-client-level"
//   minimumRelayLevel         16   "x-orv-minimum-supported-relay-level"
//   fallbackServer           256   "x-orv-fallback-server"
//   clientCertificateMaxValidity      interval "x-orv-client-certificate-max-validity"
//   clientCertificateRefreshBefore    interval "x-orv-client-certificate-refresh-before"
//
// A new record has empty texts and lists, zero numbers and zero intervals. The maker resets
// it when a masthead starts: then updateFrequency is one day and everything else but
// referenceVersion is empty or zero again.
//
// The read operations are const but finish work the maker left: GetOmitCount moves the
// pending omitted site into the list, and the hash-algorithm getters parse their text once
// (those fields are mutable). So a record is used by one thread at a time, like its maker.
//
//   GetOmitCount()                 moves a non-empty pendingOmitSite to the end of omitSites
//                                  and empties it; then the number of omitted sites
//   GetOmit(index)                 an omitted site, for an index below GetOmitCount()
//   GetDownloadHashAlgorithmList(), GetSignatureHashAlgorithmList()
//                                  the list of the header, never empty: its text, trimmed
//                                  of ASCII white space and split at ";" (each item without
//                                  trailing blanks, the rest after a ";" without leading
//                                  white space; an empty item between two ";" stays, as an
//                                  empty name), replaces the list once; an empty list
//                                  becomes the default "sha256", "sha1". The names are kept
//                                  as written: their users check them.
//   DisableSHA1Downloads(), DisableSHA1Signatures()
//                                  whether "sha1" (byte for byte, lower case) is missing
//                                  from the list
//   ChainCheckFields()             the three texts the masthead chain checks compare with
//                                  (trust/signatures/masthead_policies.h), as views into this
//                                  record
//
// Kinds of masthead, by the name of the registrar that issued the site owner's certificate:
// MastheadType values are bits, and a MastheadTypeSet (a 32-bit set of them) says which
// kinds a reader accepts. GetMastheadType(set) walks the authorized signer chains of a
// verified and authorized signature set in index order and answers for the first chain
// whose registrar certificate (trust/signatures/site_certificates.h) has a first common name
// beginning (bytes, case-sensitive) with
//   EnterpriseSiteRegistrarName()      "EnterpriseSite Registrar:"   MastheadTypeEnterprise
//   ActionSiteRegistrarName()          "ActionSite Registrar:"       MastheadTypeAction
// or, only while TestCertificatesEnabled() (never in the agent), with
//   TestEnterpriseSiteRegistrarName()  "Test EnterpriseSite Registrar:"
//   TestRegistrarName()                "Test ActionSite Registrar:"
// and MastheadTypeNone when no chain does. It never answers MastheadTypeConsumer, which
// exists only as a member of type sets. The four names are declared with the chain checks
// in trust/signatures/site_certificates.h, which this header includes.
//
// Example:
//   MastheadHeaderSet set;
//   MastheadHeaderSetMaker maker(guard);
//   MastheadHeaderReceiver& headers = maker(set, 2);  // the masthead reader feeds it the
//                                                     // masthead's header fields
//   set.siteName.Used();                              // "Example Site"
//   ConsumerMastheadSignaturePolicy()(set.ChainCheckFields()).IsCertificateChainAuthorized(chain);
//   if (set.DisableSHA1Signatures()) ...
//   MastheadType kind = GetMastheadType(signatures);  // MastheadTypeAction

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/signature_set.h"
#include "trust/signatures/masthead_policies.h"
#include "trust/signatures/site_certificates.h"

namespace orv::masthead {

// How the masthead's stated version ("x-pragle-site-masthead-version") compares with the
// version the reader understands.
enum VersionComparison : std::uint32_t {
  VersionNotStated = 0,
  VersionLower = 1,  // stated below the reader's
  VersionEqual = 2,
  VersionHigher = 3,
};

enum MastheadType : std::uint32_t {
  MastheadTypeNone = 0,
  MastheadTypeEnterprise = 1,
  MastheadTypeAction = 2,
  MastheadTypeConsumer = 8,
};

// A set of MastheadType bits.
class MastheadTypeSet {
 public:
  constexpr MastheadTypeSet() = default;
  constexpr explicit MastheadTypeSet(std::uint32_t bits) : bits_(bits) {}
  constexpr MastheadTypeSet(MastheadType type) : bits_(type) {}

  // False for MastheadTypeNone, which is no member of any set.
  constexpr bool Contains(MastheadType type) const {
    return type != MastheadTypeNone && (bits_ & type) == type;
  }
  constexpr bool IsEmpty() const { return bits_ == 0; }
  constexpr std::uint32_t Bits() const { return bits_; }

  friend constexpr MastheadTypeSet operator|(MastheadTypeSet a, MastheadTypeSet b) {
    return MastheadTypeSet(a.bits_ | b.bits_);
  }
  friend constexpr bool operator==(MastheadTypeSet, MastheadTypeSet) = default;

 private:
  std::uint32_t bits_ = 0;
};

// For the client-certificate logic that reads the two client-certificate fields.
inline constexpr base::TimeInterval cDefaultClientCertificateValidity =
    base::TimeInterval::Day() * 398;
inline constexpr base::TimeInterval cLegacyClientCertificateValidity =
    base::TimeInterval::Year() * 10;
inline constexpr base::TimeInterval cDefaultClientCertificateRefreshBeforeExpirationPeriod =
    base::TimeInterval::Day() * 45;

struct MastheadHeaderSet {
  std::uint32_t GetOmitCount() const;
  base::UStringRef<base::UTF8> GetOmit(std::uint32_t index) const;
  const crypto::HashAlgorithms& GetDownloadHashAlgorithmList() const;
  const crypto::HashAlgorithms& GetSignatureHashAlgorithmList() const;
  bool DisableSHA1Downloads() const;
  bool DisableSHA1Signatures() const;
  signatures::MastheadHeaderFields ChainCheckFields() const;

  std::uint32_t referenceVersion = 0;
  base::BufferOfSize<256> organizationCommonName;
  base::BufferOfSize<256> organization;
  base::BufferOfSize<256> from;
  base::BufferOfSize<256> subject;
  base::BufferOfSize<256> webPage;
  base::BufferOfSize<256> bbs;
  base::BufferOfSize<256> siteLocation;
  base::BufferOfSize<256> gatherURL;
  base::BufferOfSize<256> siteName;
  base::TimeInterval updateFrequency;
  base::BufferOfSize<256> absoluteDirectory;
  base::BufferOfSize<256> date;
  base::BufferOfSize<512> assertion;
  base::BufferOfSize<512> codicil;
  base::BufferOfSize<256> reportURL;
  base::BufferOfSize<256> mirrorGatherURL;
  base::BufferOfSize<256> mirrorDownloadURL;
  base::BufferOfSize<256> registrationURL;
  base::CopiedUString<base::UTF8> relevance;
  base::BufferOfSize<32> actionLockController;
  base::BufferOfSize<32> actionLockInitial;
  mutable base::BufferOfSize<256> pendingOmitSite;
  mutable std::vector<base::CopiedUString<base::UTF8>> omitSites;
  mutable std::string downloadHashText;
  mutable crypto::HashAlgorithms downloadHashAlgorithms;
  mutable std::string signatureHashText;
  mutable crypto::HashAlgorithms signatureHashAlgorithms;
  base::CopiedUString<base::UTF8> tlsCiphers;
  std::uint32_t serialNumber = 0;
  VersionComparison mastheadVersion = VersionNotStated;
  std::uint32_t uniqueSiteId = 0;
  std::uint32_t requireFIPS = 0;
  std::uint32_t requireTLS12 = 0;
  std::uint32_t archiveAllowUTF8 = 0;
  base::BufferOfSize<256> zqfCharset;
  base::BufferOfSize<256> reportCharset;
  base::BufferOfSize<8> minimumClientLevel;
  base::BufferOfSize<16> minimumRelayLevel;
  base::BufferOfSize<256> fallbackServer;
  base::TimeInterval clientCertificateMaxValidity;
  base::TimeInterval clientCertificateRefreshBefore;
};

MastheadType GetMastheadType(const crypto::PKCS7SignatureSet& signatures);

}  // namespace orv::masthead
