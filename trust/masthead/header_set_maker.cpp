/*
 * Finds the place in a bound MastheadHeaderSet that a header name stands for, and lends out a
 * receiver that writes there. StartField looks the name up in a sorted table, tries the plain
 * texts, then the decimals, and leaves the fields with rules of their own to a switch. The
 * receivers belong to the maker and are shared between fields of one kind, so a value has to end
 * before the next field starts. Bind a set first, then reset, then feed fields; the relevance
 * verdict is asked for last.
 */
#include "trust/masthead/header_set_maker.h"

#include "foundation/base/numbers/ascii.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/base/time/token_table.h"

namespace orv::masthead {

using namespace orv::mime;
using namespace orv::base;

namespace {

// The fields of the header table. ORDER: the rows of kHeaders are sorted by name, the
// enumeration is in any order.
enum Field : unsigned {
  // The value of the table's closing row. Neither pointer lookup nor the switch in StartField has
  // a case for it, so an unknown name ends at the ignoring receiver.
  kIgnored = 0,
  kDate,
  kFrom,
  kOrganization,
  kSubject,
  kOrganizationCommonName,
  kActionLockController,
  kActionLockInitial,
  kActionLockOmitSite,
  kArchiveAllowUTF8,
  kClientCertificateMaxValidity,
  kClientCertificateRefreshBefore,
  kFallbackServer,
  kMinimumClientLevel,
  kMinimumRelayLevel,
  kMirrorDownloadURL,
  kMirrorGatherURL,
  kReportCharset,
  kRequireFIPS,
  kRequireTLS12,
  kTLSCiphers,
  kZQFCharset,
  kAssertion,
  kBBS,
  kCodicil,
  kDownloadHashAlgorithms,
  kGatherURL,
  kSiteLocation,
  kMastheadVersion,
  kSiteName,
  kRegistrationURL,
  kReportURL,
  kSerialNumber,
  kSignatureHashAlgorithms,
  kUniqueSiteId,
  kUpdateFrequency,
  kRelevantWhen,
  kAbsoluteDirectory,
  kWebPage,
};

// StartField passes the name on unchanged, so the names here must be in lower case:
// "X-Pragle-Site-Name" matches no row and is ignored.
constexpr TokenTableAssociation<unsigned> kHeaders[] = {
    {"date", kDate},
    {"from", kFrom},
    {"organization", kOrganization},
    {"subject", kSubject},
    {"x-organization-common-name", kOrganizationCommonName},
    {"x-orv-action-lock-controller", kActionLockController},
    {"x-orv-action-lock-initial", kActionLockInitial},
    {"x-orv-action-lock-omit-site", kActionLockOmitSite},
    {"x-orv-archive-allow-utf-8", kArchiveAllowUTF8},
    {"x-orv-client-certificate-max-validity", kClientCertificateMaxValidity},
    {"x-orv-client-certificate-refresh-before", kClientCertificateRefreshBefore},
    {"x-orv-fallback-server", kFallbackServer},
    {"x-orv-minimum-supported-client-level", kMinimumClientLevel},
    {"x-orv-minimum-supported-relay-level", kMinimumRelayLevel},
    {"x-orv-mirror-download-url", kMirrorDownloadURL},
    {"x-orv-mirror-gather-url", kMirrorGatherURL},
    {"x-orv-report-charset", kReportCharset},
    {"x-orv-require-fips-cryptography", kRequireFIPS},
    {"x-orv-require-tls12", kRequireTLS12},
    {"x-orv-tls-ciphers", kTLSCiphers},
    {"x-orv-zqf-charset", kZQFCharset},
    {"x-pragle-site-assertion", kAssertion},
    {"x-pragle-site-bbs", kBBS},
    {"x-pragle-site-codicil", kCodicil},
    {"x-pragle-site-download-hash-algorithms", kDownloadHashAlgorithms},
    {"x-pragle-site-gather-url", kGatherURL},
    {"x-pragle-site-location", kSiteLocation},
    {"x-pragle-site-masthead-version", kMastheadVersion},
    {"x-pragle-site-name", kSiteName},
    {"x-pragle-site-registration-url", kRegistrationURL},
    {"x-pragle-site-report-url", kReportURL},
    {"x-pragle-site-serial-number", kSerialNumber},
    {"x-pragle-site-signature-hash-algorithms", kSignatureHashAlgorithms},
    {"x-pragle-site-unique-site-id", kUniqueSiteId},
    {"x-pragle-site-update-frequency", kUpdateFrequency},
    {"x-relevant-when", kRelevantWhen},
    {"x-site-location-absolute-directory", kAbsoluteDirectory},
    {"x-web-page", kWebPage},
    {nullptr, kIgnored},
};
// The closing null row is not counted. A new header needs its row, an enumerator, this number, and
// a case in BufferField, IntegerField or StartField.
static_assert(TokenTable<unsigned>::Count(kHeaders) == 38, "the masthead has 38 header fields");
// The search relies on this order, so a misplaced row stops the build instead of leaving a name
// that cannot be found.
static_assert(TokenTable<unsigned>(kHeaders).IsSorted());

const TokenTable<unsigned>& Headers() {
  static constexpr TokenTable<unsigned> table(kHeaders);
  return table;
}

// Seconds of each period word; any other text is one day.
constexpr TokenTableAssociation<unsigned> kPeriods[] = {
    {"day", 86400},          {"eight hours", 28800}, {"fifteen minutes", 900}, {"half day", 43200},
    {"half hour", 1800},     {"hour", 3600},         {"month", 2592000},       {"two days", 172800},
    {"two months", 5184000}, {"two weeks", 1209600}, {"week", 604800},         {nullptr, 86400},
};
static_assert(TokenTable<unsigned>(kPeriods).IsSorted());

const TokenTable<unsigned>& Periods() {
  static constexpr TokenTable<unsigned> table(kPeriods);
  return table;
}

// The buffer of a text field of fixed capacity, or null for the other fields.
BufferMaster* BufferField(MastheadHeaderSet& set, unsigned field) {
  // kActionLockOmitSite is a buffer too but is left out on purpose: its previous value has to be
  // moved away before the buffer is refilled, which StartField does.
  switch (field) {
    case kDate:
      return &set.date;
    case kFrom:
      return &set.from;
    case kOrganization:
      return &set.organization;
    case kSubject:
      return &set.subject;
    case kOrganizationCommonName:
      return &set.organizationCommonName;
    case kActionLockController:
      return &set.actionLockController;
    case kActionLockInitial:
      return &set.actionLockInitial;
    case kFallbackServer:
      return &set.fallbackServer;
    case kMinimumClientLevel:
      return &set.minimumClientLevel;
    case kMinimumRelayLevel:
      return &set.minimumRelayLevel;
    case kMirrorDownloadURL:
      return &set.mirrorDownloadURL;
    case kMirrorGatherURL:
      return &set.mirrorGatherURL;
    case kReportCharset:
      return &set.reportCharset;
    case kZQFCharset:
      return &set.zqfCharset;
    case kAssertion:
      return &set.assertion;
    case kBBS:
      return &set.bbs;
    case kCodicil:
      return &set.codicil;
    case kGatherURL:
      return &set.gatherURL;
    case kSiteLocation:
      return &set.siteLocation;
    case kSiteName:
      return &set.siteName;
    case kRegistrationURL:
      return &set.registrationURL;
    case kReportURL:
      return &set.reportURL;
    case kAbsoluteDirectory:
      return &set.absoluteDirectory;
    case kWebPage:
      return &set.webPage;
    default:
      return nullptr;
  }
}

// The field of a decimal value, or null.
std::uint32_t* IntegerField(MastheadHeaderSet& set, unsigned field) {
  // The yes-or-no settings are plain numbers like the serial number, so "1" is stored as 1.
  switch (field) {
    case kArchiveAllowUTF8:
      return &set.archiveAllowUTF8;
    case kRequireFIPS:
      return &set.requireFIPS;
    case kRequireTLS12:
      return &set.requireTLS12;
    case kSerialNumber:
      return &set.serialNumber;
    case kUniqueSiteId:
      return &set.uniqueSiteId;
    default:
      return nullptr;
  }
}

}  // namespace

MastheadHeaderReceiver::~MastheadHeaderReceiver() = default;

// ---------------------------------------------------------------------------------------
// Value makers.

DataReceiver& MastheadPeriodMaker::operator()(TimeInterval& target) {
  target_ = &target;
  return *this;
}

void MastheadPeriodMaker::Start() {
  // The maker is reused, so the last word must go: otherwise "day" followed by "week" would be
  // looked up as "dayweek" and give one day.
  word_.Clear();
}

void MastheadPeriodMaker::Receive(ConstData d) {
  for (unsigned char b : d) {
    // The buffer holds 16 bytes, one more than the longest word, "fifteen minutes". A longer text
    // therefore cannot be cut down to a valid word: "fifteen minutesxx" is kept as "fifteen
    // minutesx" and is not found.
    if (word_.IsFull())
      return;
    word_.Put(Ascii::lowercaseTable[b]);
  }
}

void MastheadPeriodMaker::ReceiveEnd() {
  // The table gives seconds: "half day" is 43200 times one second, 12 hours. An empty or unknown
  // word takes the closing row's 86400.
  if (target_ != nullptr)
    *target_ = TimeInterval::Second() * Periods()[word_.Used()];
}

// both_ is declared after the two readers in the class, so they are already constructed when it is
// given them.
VersionComparisonMaker::VersionComparisonMaker() : both_(lowReader_, highReader_) {}

DataReceiver& VersionComparisonMaker::operator()(std::uint32_t referenceVersion,
                                                 VersionComparison& target) {
  reference_ = referenceVersion;
  target_ = &target;
  return *this;
}

void VersionComparisonMaker::Start() {
  // An earlier valid field left both numbers equal. Without setting them apart again, "1" followed
  // by "x" would count "x" as a second valid 1.
  low_ = 0;
  high_ = 1;
  lowReader_(low_);
  highReader_(high_);
  both_.Start();
}

void VersionComparisonMaker::Receive(ConstData d) {
  both_.Receive(d);
}

void VersionComparisonMaker::ReceiveEnd() {
  both_.ReceiveEnd();
  // A valid "0" turns 0 and 1 into 0 and 0, and a valid "1" turns them into 1 and 1. An invalid
  // text leaves 0 and 1, which differ.
  if (target_ == nullptr || low_ != high_)
    return;  // no digit, or not a valid value
  const std::uint32_t stated = low_;
  // With reference 2, the fields "3", "1" give VersionHigher and then keep it, while "1", "2" go
  // from VersionLower to VersionEqual.
  if (stated == reference_)
    *target_ = VersionEqual;
  else if (*target_ == VersionNotStated)
    *target_ = stated < reference_ ? VersionLower : VersionHigher;
}

DataReceiver& MastheadTimeIntervalMaker::operator()(TimeInterval& target) {
  target_ = &target;
  return *this;
}

void MastheadTimeIntervalMaker::Start() {
  reader_.Start();
}

void MastheadTimeIntervalMaker::Receive(ConstData d) {
  reader_.Receive(d);
}

void MastheadTimeIntervalMaker::ReceiveEnd() {
  // This has to come before the write: a refused text throws here or in Receive, so the assignment
  // is not reached and the old interval stays.
  reader_.ReceiveEnd();
  if (target_ != nullptr)
    *target_ = reader_.Result();
}

// ---------------------------------------------------------------------------------------
// The maker.

MastheadHeaderSetMaker::MastheadHeaderSetMaker(GuardReceiverBase& guard) : guard_(guard) {}

MastheadHeaderSetMaker::~MastheadHeaderSetMaker() = default;

MastheadHeaderReceiver& MastheadHeaderSetMaker::operator()(MastheadHeaderSet& set,
                                                           std::uint32_t referenceVersion) {
  set_ = &set;
  // Binding sets only this field. The others keep what they held until Reset, so a new set has a
  // zero updateFrequency here.
  set.referenceVersion = referenceVersion;
  // A TextField is tied to its target when constructed, so binding another set builds both anew.
  tlsCiphers_.emplace(set.tlsCiphers);
  relevance_.emplace(set.relevance);
  // Must follow the emplace above, because before the first binding relevance_ is empty and has no
  // labeller to hand over.
  relevanceTee_(guard_, relevance_->labeller);
  return *this;
}

MastheadHeaderSet& MastheadHeaderSetMaker::Set() {
  if (set_ == nullptr)
    throw MastheadHeaderSetNotBound();
  return *set_;
}

void MastheadHeaderSetMaker::Reset() {
  // Comes first so that an unbound maker throws before the guard is touched.
  MastheadHeaderSet& set = Set();
  guard_.Reset();
  // A new record is empty in every field; a reset differs from it in two.
  const std::uint32_t referenceVersion = set.referenceVersion;
  // The assignment is made in place, so the text receivers tied to tlsCiphers and relevance still
  // point at members of the same set.
  set = MastheadHeaderSet();
  set.referenceVersion = referenceVersion;
  // A new record holds a zero interval. One day is also what an unknown period word gives, so a
  // missing header and an unreadable one agree.
  set.updateFrequency = TimeInterval::Day();
}

DataReceiver& MastheadHeaderSetMaker::StartField(std::uint64_t /*position*/, ConstData name) {
  MastheadHeaderSet& set = Set();
  const unsigned field = Headers()[name];
  if (BufferMaster* buffer = BufferField(set, field))
    return bufferFiller_(*buffer);
  if (std::uint32_t* number = IntegerField(set, field))
    return integerMaker_(*number);
  switch (field) {
    case kActionLockOmitSite:
      // For "a", "", "c": the second field moves "a" to omitSites and leaves the buffer empty, the
      // third finds nothing to move, and "c" stays pending.
      if (set.pendingOmitSite.UsedLength() != 0) {
        set.omitSites.emplace_back(EncodingCast<UStringRef<UTF8>>(set.pendingOmitSite.Used()));
        set.pendingOmitSite.Clear();
      }
      return bufferFiller_(set.pendingOmitSite);
    case kDownloadHashAlgorithms:
      return stringReceiver_.Bind(set.downloadHashText);
    case kSignatureHashAlgorithms:
      return stringReceiver_.Bind(set.signatureHashText);
    case kTLSCiphers:
      return tlsCiphers_->labeller;
    case kRelevantWhen:
      return relevanceTee_;
    case kUpdateFrequency:
      return periodMaker_(set.updateFrequency);
    case kMastheadVersion:
      // The target keeps its state between repeated fields, which is how the comparison of an
      // earlier one can stand.
      return versionMaker_(set.referenceVersion, set.mastheadVersion);
    case kClientCertificateMaxValidity:
      return intervalMaker_(set.clientCertificateMaxValidity);
    case kClientCertificateRefreshBefore:
      return intervalMaker_(set.clientCertificateRefreshBefore);
    default:
      // Only kIgnored comes this far; the other enumerators are handled above.
      return DataReceiver::Ignore();
  }
}

bool MastheadHeaderSetMaker::TestRelevance() {
  // Judges the clauses gathered so far, so call it after the last field has ended; IsRelevant then
  // reads the verdict.
  guard_.Test();
  return guard_.IsRelevant();
}

}  // namespace orv::masthead
