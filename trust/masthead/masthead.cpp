#include "trust/masthead/masthead.h"

#include <string>

#include "foundation/base/text/text_ops.h"
#include "trust/crypto/certificate.h"
#include "trust/crypto/small_asn1.h"
#include "foundation/files/local_file_url.h"
#include "foundation/files/open_file.h"
#include "foundation/files/percent_coding.h"
#include "trust/masthead/header_set_maker.h"
#include "trust/masthead/masthead_reading.h"
#include "trust/masthead/signature_policy.h"
#include "trust/signatures/signature_policy.h"
#include "trust/signatures/site_certificates.h"

namespace orv::masthead {

using namespace orv::crypto;
using namespace orv::mime;
using namespace orv::signatures;
using namespace orv::base;
using namespace orv::files;

namespace {

UStringRef<UTF8> TextOf(ConstData bytes) {
  return UStringRef<UTF8>(bytes.Start(), bytes.Start() + bytes.Length());
}

UStringRef<UTF8> TextOf(const BufferMaster& buffer) {
  return TextOf(buffer.Used());
}

AutoUString<UTF8> Decoded(const BufferMaster& buffer) {
  return PercentDecodeUTF8(TextOf(buffer));
}

// Whether url, resolved against base, is a "file" URL; a relative URL resolves to one.
bool IsFileURLAgainst(const URL& url, const URL& base) {
  URL resolved = url + base;
  URLInfo info(resolved);
  return info.HasScheme() && EqualIgnoringCase(info.Scheme(), U8("file"));
}

}  // namespace

bool MastheadSiteURLsAreAcceptable(const FileLocation& base, const URL& gatherURL,
                                   const URL& siteURL) {
  URL baseURL = files::UnixPlatform::MakeFileURL(base);
  if (!gatherURL.IsEmpty())
    return !IsFileURLAgainst(gatherURL, baseURL);
  return !siteURL.IsEmpty() && !IsFileURLAgainst(siteURL, baseURL);
}

void Masthead::Load(const FileLocation& base, const FileLocation& file, GuardReceiverBase& guard) {
  state_ = 0;
  try {
    MastheadHeaderSet headers;
    MastheadHeaderSetMaker maker(guard);
    MastheadSignaturePolicy policy;
    SignatureSet signatures;
    MastheadPartLocator locator;
    MastheadPartSet parts;

    MastheadHeaderReceiver& headerReceiver = maker(headers, 2);
    MessageReceiver& partReceiver = locator(parts);
    const SignatureAcceptancePolicy& bound =
        policy(headers, MastheadTypeSet(MastheadTypeEnterprise) | MastheadTypeAction);
    ReadMasthead(file, headerReceiver, partReceiver, signatures, bound);

    MastheadType type = GetMastheadType(signatures);
    if (type == MastheadTypeNone)
      throw InvalidMastheadError();

    STACK_OF(X509)* chain = signatures.AuthorizedSigner(signatures.AuthorizedSignerCount() - 1);
    X509* registrar = RegistrarCertificate(chain);
    X509* owner = OwnerCertificate(chain);
    if (registrar == nullptr || owner == nullptr)
      throw InvalidMastheadError();
    auto registrarSerial = static_cast<std::uint32_t>(SerialNumber(registrar));
    ConstData ownerName = FirstCommonName(owner);

    bool relevant = maker.TestRelevance();

    // The site URLs are checked before anything is stored, so that a masthead refused for
    // its URLs is never authorized.
    if (!MastheadSiteURLsAreAcceptable(base, URL(TextOf(headers.gatherURL)),
                                       URL(TextOf(headers.siteLocation))))
      throw InvalidMastheadError();

    Instant validFrom;
    Instant validUntil;
    bool hasFrom = X509_get0_notBefore(owner) != nullptr;
    bool hasUntil = X509_get0_notAfter(owner) != nullptr;
    if (hasFrom)
      validFrom = Instant(ReadASN1_TIME(const_cast<ASN1_TIME*>(X509_get0_notBefore(owner))));
    if (hasUntil)
      validUntil = Instant(ReadASN1_TIME(const_cast<ASN1_TIME*>(X509_get0_notAfter(owner))));

    std::vector<Text> omitted;
    for (std::uint32_t i = 0, n = headers.GetOmitCount(); i < n; ++i)
      omitted.emplace_back(headers.GetOmit(i));

    // Everything was read and checked: from here on nothing fails.
    Set(headers, PercentDecodeUTF8(TextOf(ownerName)).Ref(), relevant, type, registrarSerial);
    parts_ = parts;
    if (hasFrom)
      ownerValidFrom_ = validFrom;
    if (hasUntil)
      ownerValidUntil_ = validUntil;
    actionLockOmitSites_ = std::move(omitted);
    state_ = 2;
  } catch (const NoVerifiedSignature&) {
    ForgetLoaded();
    throw InvalidMastheadError();
  } catch (const NoAuthorizedSignature&) {
    ForgetLoaded();
    throw;
  } catch (...) {
    ForgetLoaded();
    throw InvalidMastheadError();
  }
}

void Masthead::Set(const MastheadHeaderSet& headers, const UStringRef<UTF8>& ownerName,
                   bool relevant, MastheadType type, std::uint32_t registrarSerialNumber) {
  organizationCommonName_ = Decoded(headers.organizationCommonName);
  organization_ = Decoded(headers.organization);
  from_ = Decoded(headers.from);
  ownerName_ = ownerName;
  subject_ = Decoded(headers.subject);
  webPage_ = Decoded(headers.webPage);
  bbs_ = Decoded(headers.bbs);
  siteURL_ = URL(TextOf(headers.siteLocation));
  gatherURL_ = URL(TextOf(headers.gatherURL));
  siteName_ = Decoded(headers.siteName);
  updateFrequency_ = headers.updateFrequency;
  codicil_ = Decoded(headers.codicil);
  assertion_ = Decoded(headers.assertion);
  absoluteDirectory_ = URL(TextOf(headers.absoluteDirectory));
  date_ = Decoded(headers.date);
  mastheadVersion_ = headers.mastheadVersion;
  relevant_ = relevant;
  actionLockController_ = TextOf(headers.actionLockController);
  actionLockInitial_ = TextOf(headers.actionLockInitial);
  mastheadType_ = type;
  reportURL_ = URL(TextOf(headers.reportURL));
  mirrorGatherURL_ = URL(TextOf(headers.mirrorGatherURL));
  mirrorDownloadURL_ = URL(TextOf(headers.mirrorDownloadURL));
  registrationURL_ = URL(TextOf(headers.registrationURL));
  serialNumber_ = headers.serialNumber;
  registrarSerialNumber_ = registrarSerialNumber;
  requireFIPS_ = headers.requireFIPS != 0;
  requireTLS12_ = headers.requireTLS12 != 0;
  downloadHashAlgorithms_ = headers.GetDownloadHashAlgorithmList();
  signatureHashAlgorithms_ = headers.GetSignatureHashAlgorithmList();
  tlsCiphers_ = headers.tlsCiphers;
  archiveAllowUTF8_ = headers.archiveAllowUTF8 != 0;
  zqfCharset_ = TextOf(headers.zqfCharset);
  reportCharset_ = TextOf(headers.reportCharset);
  minimumClientLevel_ = TextOf(headers.minimumClientLevel);
  minimumRelayLevel_ = TextOf(headers.minimumRelayLevel);
  fallbackServer_ = TextOf(headers.fallbackServer);
  ++setCount_;
}

void Masthead::ForgetLoaded() {
  Masthead fresh;
  fresh.setCount_ = setCount_;
  fresh.retiredURLs_ = std::move(retiredURLs_);
  fresh.signers_ = std::move(signers_);
  *this = std::move(fresh);
}

void Masthead::AddActionLockOmitSite(const UStringRef<UTF8>& site) {
  actionLockOmitSites_.emplace_back(site);
}

UStringRef<UTF8> Masthead::GetActionLockOmitSite(std::uint32_t index) const {
  if (index >= actionLockOmitSites_.size())
    return UStringRef<UTF8>();
  return actionLockOmitSites_[index].Ref();
}

void Masthead::AddCertRetiredURL(const URL& url) {
  retiredURLs_.emplace_back(url.Text());
}

const URL* Masthead::GetRetiredURL(std::uint32_t index) const {
  return index < retiredURLs_.size() ? &retiredURLs_[index] : nullptr;
}

void Masthead::AddSigner(const UStringRef<UTF8>& signer) {
  signers_.emplace_back(signer);
}

std::string Masthead::ReadPart(const FileLocation& file, const MastheadPartRange& range) const {
  std::string bytes(range.end - range.start, '\0');
  FileReadingPath path(file, false);
  FileReader reader(path, range.start);
  Data target(bytes.data(), bytes.size());
  reader >> target;
  return bytes;
}

AutoUString<UTF8> Masthead::ReadDescription(const FileLocation& file) const {
  if (parts_.description.end <= parts_.description.start)
    return AutoUString<UTF8>();
  std::string bytes = ReadPart(file, parts_.description);
  return MakeUString(
      UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(bytes.data()),
                       reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size()));
}

bool Masthead::OperatorSet(const FileLocation& file, MastheadOperatorSet& operators) const {
  if (parts_.operatorList.end <= parts_.operatorList.start)
    return false;
  std::string bytes = ReadPart(file, parts_.operatorList);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return operators.LoadMastheadOperatorSet(UStringRef<UTF8>(p, p + bytes.size()), true);
}

void Masthead::Reset() {
  Masthead fresh;
  fresh.updateFrequency_ = TimeInterval::Day();
  fresh.organizationCommonName_ = std::move(organizationCommonName_);
  fresh.ownerName_ = std::move(ownerName_);
  fresh.serialNumber_ = serialNumber_;
  fresh.registrarSerialNumber_ = registrarSerialNumber_;
  fresh.parts_ = parts_;
  fresh.setCount_ = setCount_;
  fresh.archiveAllowUTF8_ = archiveAllowUTF8_;
  *this = std::move(fresh);
}

}  // namespace orv::masthead
