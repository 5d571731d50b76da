#include "content/agent_state/site.h"

#include <cstdint>
#include <memory>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/numbers/ascii.h"
#include "content/evaluation/eval_context.h"
#include "foundation/files/site_type.h"
#include "foundation/files/storage_path.h"
#include "inspectors/agent/agent_state_areas.h"
#include "content/agent_state/allowed_sites.h"
#include "inspectors/files/storage_folders.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_context.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_state {

namespace {

const InspectorSiteContext& SiteArea() {
  return CurrentContextArea<InspectorSiteContext>();
}

template <class F>
F Need(F member) {
  if (member == nullptr)
    throw InspectorSiteContextError();
  return member;
}

bool SameIgnoringCase(UStringRef<UTF8> a, const inspector_string& b) {
  return Ascii::EqualIgnoringCase(ConstData(a.begin(), a.begin() + a.SizeInUnits()),
                                  ConstData(b.Begin(), b.End()));
}

// The last segment of the path's relative part; false when that part is empty.
bool TagOf(const URL& url, UStringRef<UTF8>& tag) {
  const URLInfo info(url.Text());
  if (!info.HasPath())
    return false;
  const UStringRef<UTF8> relative = info.Path().RelativePart();
  if (relative.SizeInUnits() == 0)
    return false;
  const unsigned char* begin = relative.begin();
  const unsigned char* end = begin + relative.SizeInUnits();
  const unsigned char* start = begin;
  for (const unsigned char* p = begin; p != end; ++p)
    if (*p == '/')
      start = p + 1;
  tag = UStringRef<UTF8>(start, end);
  return true;
}

// The site folder in the data folder; owned by the caller.
std::unique_ptr<FileLocation> SiteFolderLocation(const site& s) {
  const InspectorStorageContext& area = CurrentContextArea<InspectorStorageContext>();
  if (area.siteAdviceLocation == nullptr)
    throw InspectorStorageContextError();
  return std::unique_ptr<FileLocation>(
      area.siteAdviceLocation(&InspectorFileLocation, s.SiteName()));
}

}  // namespace

UStringRef<UTF8> site::SiteName() const {
  return entry_->siteName.Ref();
}
URL site::SiteUrl() const {
  return entry_->SiteLocator();
}
bool site::IsCustom() const {
  return entry_->siteType.isCustomSite;
}

const SiteMap* SiteListHead() {
  return Need(SiteArea().list)();
}

site CurrentSite() {
  const SiteMap* current = Need(SiteArea().currentSite)();
  if (current == nullptr)
    throw NoSuchObject();
  return site(current);
}

site NamedSite(const inspector_string& name) {
  const SiteMap* head = SiteListHead();
  if (SameIgnoringCase(U8("mailboxsite"), name)) {
    for (const SiteMap* s = head; s != nullptr; s = s->next)
      if (s->siteType.isMailboxSite)
        return site(s);
    throw NoSuchObject();
  }
  for (const SiteMap* s = head; s != nullptr; s = s->next) {
    if (SameIgnoringCase(s->SiteLocatorDecoded(), name))
      return site(s);
    // A site without a tag is passed over, so one such site hides none after it.
    UStringRef<UTF8> tag;
    if (TagOf(s->SiteLocator(), tag) && SameIgnoringCase(tag, name))
      return site(s);
  }
  throw NoSuchObject();
}

void DependsOnSiteList(Fingerprinter& fingerprinter) {
  const std::uint32_t generation = Need(SiteArea().instance)();
  Fingerprint_Byte_Range(&fingerprinter, &generation, &generation + 1);
}

inspector_string GatherScheduleAuthority(const site& s) {
  switch (static_cast<std::uint32_t>(s.Entry().scheduleOption)) {
    case 0:
      return AsInspectorString(U8("Publisher"));
    case 1:
      return AsInspectorString(U8("Custom"));
    case 2:
      return AsInspectorString(U8("Manual"));
    case 3:
      return AsInspectorString(U8("Disable"));
    default:
      throw NoSuchObject();
  }
}

inspector_string SiteName(const site& s) {
  if (!s.IsCustom())
    return AsInspectorString(s.SiteName());
  const AutoUString<UTF8> shown = Need(SiteArea().customSiteName)(s.SiteName());
  return AsInspectorString(shown.Ref());
}

inspector_string SiteURL(const site& s) {
  return AsInspectorString(s.Entry().SiteLocator().Text());
}

inspector_string SiteTag(const site& s) {
  UStringRef<UTF8> tag;
  if (!TagOf(s.Entry().SiteLocator(), tag))
    throw NoSuchObject();
  return AsInspectorString(tag);
}

inspector_string SiteTypeString(const site& s) {
  const SiteType& kind = s.Entry().siteType;
  if (kind.isActionSite && !kind.isOperatorSite && !kind.isMailboxSite)
    return AsInspectorString(U8("Master Action Site"));
  if (kind.isOperatorSite)
    return AsInspectorString(U8("Operator Site"));
  if (kind.isCustomSite)
    return AsInspectorString(U8("Custom Site"));
  if (kind.isMailboxSite)
    return AsInspectorString(U8("Mailbox Site"));
  return AsInspectorString(U8("Pragle Site"));
}

folder SiteFolder(const site&) {
  throw NoSuchObject();
}

folder ClientFolder(const site& s) {
  const std::unique_ptr<FileLocation> location = SiteFolderLocation(s);
  return folder(filesystem_object(*location));
}

file Masthead(const site& s) {
  const std::unique_ptr<FileLocation> siteFolder = SiteFolderLocation(s);
  const InspectorStorageContext& area = CurrentContextArea<InspectorStorageContext>();
  if (area.siteDataLocation == nullptr)
    throw InspectorStorageContextError();
  const std::unique_ptr<FileLocation> local(
      area.siteDataLocation(&InspectorFileLocation, *siteFolder));
  return file(filesystem_object(local->Child(U8(cRESERVED_SITE_MASTHEAD))));
}

moment LastGatherTime(const site& s) {
  return AsMoment(s.Entry().lastGatherTime);
}

moment SubscribeTime(const site& s) {
  return AsMoment(s.Entry().startDate);
}

time_interval GatherScheduleTimeInterval(const site& s) {
  const SiteMap& entry = s.Entry();
  switch (static_cast<std::uint32_t>(entry.scheduleOption)) {
    case 0:
      return time_interval(TimeInterval(std::int64_t{entry.publisherRepeat} * 1000000));
    case 1:
      return time_interval(TimeInterval(std::int64_t{entry.userRepeat} * 1000000));
    default:
      throw NoSuchObject();
  }
}

integer SiteVersion(const site& s) {
  return integer(static_cast<long long>(s.Entry().currentVersion));
}

SiteVersionList VersionList(const site& s) {
  ManyVersionOfSize<SiteVersionList::kComponents> parts;
  const ConstManyVersionRef stored = s.Entry().CurrentManyVersion();
  std::size_t i = 0;
  for (const std::uint32_t* p = stored.begin(); p != stored.end() && i < parts.size; ++p)
    parts[i++] = *p;
  return SiteVersionList(parts);
}

boolean Evaluated(const site& s) {
  return boolean(s.Entry().unprocessedMessageFiles == 0);
}

boolean Allowed(const site& s) {
  return boolean(AllowedSite(s.SiteUrl(), s.IsCustom()));
}

site site_iterator::First() {
  next_ = SiteListHead();
  return Next();
}

site site_iterator::Next() {
  if (next_ == nullptr)
    throw NoSuchObject();
  const SiteMap* entry = next_;
  next_ = entry->next;
  return site(entry);
}

}  // namespace orv::agent_state
