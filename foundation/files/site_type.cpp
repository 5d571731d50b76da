#include "foundation/files/site_type.h"

#include <algorithm>
#include <string>

#include "foundation/base/bytes/data.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/files/percent_coding.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Operator numbers from here up are not operator sites.
constexpr uint32_t kFirstReservedOperatorNumber = 4294967195u;

ConstData Bytes(const UStringRef<UTF8>& t) {
  return ConstData(t.begin(), t.SizeInUnits());
}

bool Equal(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  return Bytes(a) == Bytes(b);
}

// When text is the prefix followed by ":", the rest after that colon.
bool AfterPrefixAndColon(const UStringRef<UTF8>& text, const UStringRef<UTF8>& prefix,
                         UStringRef<UTF8>& rest) {
  const size_t n = prefix.SizeInUnits();
  if (text.SizeInUnits() <= n || !Bytes(text).StartsWith(Bytes(prefix)) || text.begin()[n] != ':')
    return false;
  rest = UStringRef<UTF8>(text.begin() + n + 1, text.begin() + text.SizeInUnits());
  return true;
}

}  // namespace

SiteType::SiteType(bool actionSite, uint32_t sequenceNumber, const UStringRef<UTF8>& operatorName,
                   const UStringRef<UTF8>& customSiteTag, bool mailbox)
    : isActionSite(actionSite),
      isMailboxSite(mailbox),
      sequenceNumber_(sequenceNumber),
      operatorName_(operatorName),
      customSiteTag_(customSiteTag) {
  if (actionSite && customSiteTag.SizeInUnits() != 0) {
    isCustomSite = true;
    isActionSite = false;
    isOperatorSite = false;
    isMailboxSite = false;
  } else if (mailbox) {
    isActionSite = true;
    isOperatorSite = false;
    isCustomSite = false;
  } else if (actionSite && operatorName.SizeInUnits() != 0) {
    isOperatorSite = true;
  }
}

SiteType::SiteType(const UStringRef<UTF8>& text) {
  UStringRef<UTF8> rest;
  if (Equal(text, cSiteIsPragle)) {
    // a remote content site
  } else if (Equal(text, cSiteIsMasterAction)) {
    isActionSite = true;
  } else if (AfterPrefixAndColon(text, cSiteIsCustomSite, rest)) {
    isCustomSite = true;
    customSiteTag_ = rest;
  } else if (Equal(text, cSiteIsMailboxSite)) {
    isMailboxSite = true;
    isActionSite = true;
  } else if (AfterPrefixAndColon(text, cSiteIsOperator, rest)) {
    const uint8_t* colon = std::find(rest.begin(), rest.end(), uint8_t(':'));
    if (colon == rest.end())
      return;
    sequenceNumber_ = ReadAsciiDecimalNumeral(ConstData(rest.begin(), colon));
    if (sequenceNumber_ < kFirstReservedOperatorNumber) {
      isOperatorSite = true;
      isActionSite = true;
      operatorName_ = UStringRef<UTF8>(colon + 1, rest.end());
    }
  }
}

void SiteType::SetMasterActionType() {
  isActionSite = true;
  isOperatorSite = false;
  isCustomSite = false;
  isMailboxSite = false;
  sequenceNumber_ = 0;
  operatorName_ = UStringRef<UTF8>();
  asString_ = UStringRef<UTF8>();
  customSiteTag_ = UStringRef<UTF8>();
}

UStringRef<UTF8> SiteType::AsString() const {
  if (asString_.SizeInUnits() != 0)
    return asString_.Ref();
  CopiedUString<UTF8> text;
  if (isActionSite) {
    if (isOperatorSite) {
      std::string number = std::to_string(sequenceNumber_);
      const uint8_t* digits = reinterpret_cast<const uint8_t*>(number.data());
      text = cSiteIsOperator;
      text += U8(":");
      text += UStringRef<UTF8>(digits, digits + number.size());
      text += U8(":");
      text += operatorName_.Ref();
    } else if (isMailboxSite) {
      text = cSiteIsMailboxSite;
    } else {
      text = cSiteIsMasterAction;
    }
  } else if (isCustomSite) {
    text = cSiteIsCustomSite;
    text += U8(":");
    text += customSiteTag_.Ref();
  } else {
    text = cSiteIsPragle;
  }
  asString_ = text;
  return asString_.Ref();
}

bool SiteType::operator==(const SiteType& other) const {
  return isActionSite == other.isActionSite && isOperatorSite == other.isOperatorSite &&
         isCustomSite == other.isCustomSite && isMailboxSite == other.isMailboxSite &&
         sequenceNumber_ == other.sequenceNumber_ &&
         Equal(operatorName_.Ref(), other.operatorName_.Ref()) &&
         Equal(customSiteTag_.Ref(), other.customSiteTag_.Ref());
}

// ---------------------------------------------------------------------------------------

SiteMap::SiteMap(const FileLocation& folder, const UStringRef<UTF8>& name, const URL& locator,
                 const SiteType& type, uint32_t positionIn, Instant start, Instant lastGather,
                 orv::registry::ScheduleOption schedule, uint32_t version,
                 ConstManyVersionRef manyVersion, uint32_t publisherRepeatIn, uint32_t userRepeatIn)
    : siteFolder(folder),
      siteName(name),
      siteLocator_(locator),
      siteType(type),
      position(positionIn),
      startDate(start),
      lastGatherTime(lastGather),
      scheduleOption(schedule),
      currentVersion(version),
      publisherRepeat(publisherRepeatIn),
      userRepeat(userRepeatIn) {
  // A version of more parts than the array holds keeps its first 128.
  std::copy_n(manyVersion.begin(), std::min(manyVersion.Size(), kVersionParts), currentManyVersion);
  SiteLocatorDecoded();
}

UStringRef<UTF8> SiteMap::SiteLocatorDecoded() const {
  if (siteLocatorDecoded_.SizeInUnits() != 0)
    return siteLocatorDecoded_.Ref();
  UStringRef<UTF8> encoded = siteLocator_.Text();
  const size_t n = encoded.SizeInUnits();
  if (n == 0)
    return siteLocatorDecoded_.Ref();
  // Decoding never lengthens the text, and a flushed decoder writes an unfinished escape as
  // it stood, so a buffer as long as the encoded text always suffices.
  UStringBody<UTF8> body(UTF8(), n, n);
  Buffer out(Data(body.Get(), n));
  URLDecoder decoder;
  decoder(ConstData(encoded.begin(), n), out);
  decoder.Flush(out);
  body.SetEnd(out.Position());
  siteLocatorDecoded_ = AutoUString<UTF8>(std::move(body)).Ref();
  return siteLocatorDecoded_.Ref();
}

void SiteMap::SetSiteLocator(const URL& locator) {
  siteLocator_ = locator;
  siteLocatorDecoded_ = UStringRef<UTF8>();
  SiteLocatorDecoded();
}

}  // namespace orv::files
