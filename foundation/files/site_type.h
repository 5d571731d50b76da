#pragma once

// Site kinds and site map entries.
//
//   SiteType   the kind of a subscribed content site, with the parts that identify operator
//              and custom sites, and its one-line text form (the "SiteType" column of the
//              site database):
//                remote content site   ">Pragle Remote Site"
//                master action site    ">Master Action Site"
//                operator site         ">Operator Action Site:<number>:<operator name>"
//                custom site           ">Custom Site:<tag>"
//                mailbox site          ">Mailbox Site"
//   SiteMap    one entry of the agent's list of subscribed sites: folder, name, locator URL,
//              kind, position, gather state and schedule. The site registry creates,
//              updates, finds and deletes entries and sets most fields directly.
//
// Parsing a text form is exact and case-sensitive. An operator number that is not a run of
// digits raises NotANumeral, one beyond 32 bits NumeralTooLarge; every other malformed
// text gives a remote content site. The operator name and the custom tag are everything
// after their colon, further colons included. Operator numbers from 4294967195 up are not
// operator sites (the value stays a remote content site that keeps the number).
//
// Both classes are plain values used on the main thread; the cached texts are filled on
// first use by the const accessors, so a value is not to be read by two threads at once.
//
// Example:
//   SiteType op(U8(">Operator Action Site:12:jo:smith"));
//   op.isOperatorSite;          // true; GetOperatorName() is "jo:smith"
//   op.AsString();              // ">Operator Action Site:12:jo:smith"
//   SiteType(true, 0, U8(""), U8("tag"), true).isCustomSite;   // true

#include <cstdint>

#include "foundation/base/numbers/version.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/url.h"

// The site registry's schedule of a site; its values are the registry's.
namespace orv::registry {
enum ScheduleOption : uint32_t;
}  // namespace orv::registry

namespace orv::files {

inline const base::UStringRef<base::UTF8> cSiteIsPragle = base::U8(">Pragle Remote Site");
inline const base::UStringRef<base::UTF8> cSiteIsMasterAction = base::U8(">Master Action Site");
inline const base::UStringRef<base::UTF8> cSiteIsOperator = base::U8(">Operator Action Site");
inline const base::UStringRef<base::UTF8> cSiteIsCustomSite = base::U8(">Custom Site");
inline const base::UStringRef<base::UTF8> cSiteIsMailboxSite = base::U8(">Mailbox Site");

class SiteType {
 public:
  // A remote content site.
  SiteType() = default;
  // The kind from its parts, decided in this order: a custom site when actionSite and the
  // tag is not empty; else a mailbox site when mailbox; else an operator site when
  // actionSite and the name is not empty; else the master action site when actionSite;
  // else a remote content site. The number and both texts are stored in every case.
  SiteType(bool actionSite, uint32_t sequenceNumber,
           const base::UStringRef<base::UTF8>& operatorName,
           const base::UStringRef<base::UTF8>& customSiteTag, bool mailbox);
  // Parses a text form (see the overview).
  explicit SiteType(const base::UStringRef<base::UTF8>& text);

  SiteType(const SiteType&) = default;
  SiteType& operator=(const SiteType&) = default;

  void SetMasterActionType();
  // The text form, built on first use and cached.
  base::UStringRef<base::UTF8> AsString() const;

  // The four flags, the number, the operator name and the tag; not the cached text.
  bool operator==(const SiteType& other) const;
  bool operator!=(const SiteType& other) const { return !(*this == other); }

  uint32_t GetSequenceNumber() const { return sequenceNumber_; }
  base::UStringRef<base::UTF8> GetOperatorName() const { return operatorName_.Ref(); }
  base::UStringRef<base::UTF8> GetCustomSiteTag() const { return customSiteTag_.Ref(); }

  bool isActionSite = false;  // master action, operator or mailbox site
  bool isOperatorSite = false;
  bool isCustomSite = false;
  bool isMailboxSite = false;

 private:
  uint32_t sequenceNumber_ = 0;
  base::CopiedUString<base::UTF8> operatorName_;
  mutable base::CopiedUString<base::UTF8> asString_;
  base::CopiedUString<base::UTF8> customSiteTag_;
};

class SiteMap {
 public:
  static constexpr size_t kVersionParts = 128;

  // Copies every argument (at most the first 128 parts of the multi-part version, the rest
  // of the array zero) and fills the decoded-locator cache.
  SiteMap(const FileLocation& siteFolder, const base::UStringRef<base::UTF8>& siteName,
          const URL& siteLocator, const SiteType& siteType, uint32_t position,
          base::Instant startDate, base::Instant lastGatherTime,
          orv::registry::ScheduleOption scheduleOption, uint32_t currentVersion,
          base::ConstManyVersionRef currentManyVersion, uint32_t publisherRepeat,
          uint32_t userRepeat);
  SiteMap(const SiteMap&) = delete;
  SiteMap& operator=(const SiteMap&) = delete;

  // The locator percent-decoded (not validated as UTF-8), cached.
  base::UStringRef<base::UTF8> SiteLocatorDecoded() const;
  // Replaces the locator and decodes it again.
  void SetSiteLocator(const URL& locator);
  const URL& SiteLocator() const { return siteLocator_; }
  base::ConstManyVersionRef CurrentManyVersion() const {
    return base::ConstManyVersionRef(currentManyVersion, currentManyVersion + kVersionParts);
  }

  SiteMap* next = nullptr;  // the registry's singly linked list
  FileLocation siteFolder;
  base::CopiedUString<base::UTF8> siteName;  // the key in the site database

 private:
  URL siteLocator_;  // stored, percent-encoded

 public:
  SiteType siteType;
  uint32_t position = 0;
  base::Instant startDate;
  base::Instant lastGatherTime;
  orv::registry::ScheduleOption scheduleOption;
  uint32_t currentVersion = 0;
  uint32_t currentManyVersion[kVersionParts] = {};
  uint32_t publisherRepeat = 0;
  uint32_t userRepeat = 0;
  // The site's message files not yet processed, mirrored by the content index.
  uint32_t unprocessedMessageFiles = 0;

 private:
  mutable base::CopiedUString<base::UTF8> siteLocatorDecoded_;
};

}  // namespace orv::files
