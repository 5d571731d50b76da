/*
 * Keeps the process-wide list of sites, sorted by position and then by name, and owns its entries.
 * Additions and removals go through AddSiteMapToList and DeleteSiteMapFromList, which raise the
 * instance counter; the setters change an entry in place and leave the counter alone. Names are
 * matched ignoring case. The code takes no lock around this static state.
 */
#include "sites/registry/site_map_holder.h"

#include <algorithm>
#include <memory>

#include "base/text/text_ops.h"

SiteMap* SiteMapHolder::list = nullptr;
SiteMap* SiteMapHolder::currentSite = nullptr;
// Grows by one with each entry linked or removed, so a changed value tells a reader that the
// list's membership changed.
uint32_t SiteMapHolder::instance = 0;
bool SiteMapHolder::sitedataDbChecked = false;

namespace {

void CopyVersion(SiteMap& entry, ConstManyVersionRef version) {
  for (size_t i = 0; i < SiteMap::kVersionParts; ++i)
    entry.currentManyVersion[i] = version.Part(i);
}

}  // namespace

SiteMap* SiteMapHolder::SiteAdded(const FileLocation& folder, const UStringRef<UTF8>& name,
                                  const URL& url, const SiteType& type, uint32_t position,
                                  Instant startDate, Instant lastDate, ScheduleOption option,
                                  uint32_t currentVersion, ConstManyVersionRef manyVersion,
                                  uint32_t publisherRepeat, uint32_t userRepeat) {
  // An entry with the same name, URL and type is returned as it stands, and the other arguments
  // are not applied. If the URL or type differs, the old entry is deleted and replaced, which
  // leaves earlier pointers to it dangling.
  if (SiteMap* existing = InternalSearchForSiteName(name)) {
    if (existing->SiteLocator() == url && existing->siteType == type)
      return existing;
    DeleteSiteMapFromList(existing);
  }
  auto entry = std::make_unique<SiteMap>(folder, name, url, type, position, startDate, lastDate,
                                         option, currentVersion, manyVersion, publisherRepeat,
                                         userRepeat);
  // From here the list owns the entry, and DeleteSiteMapFromList frees it.
  SiteMap* added = entry.release();
  AddSiteMapToList(added);
  return added;
}

void SiteMapHolder::SiteDeleted(const UStringRef<UTF8>& name) {
  if (SiteMap* entry = InternalSearchForSiteName(name))
    DeleteSiteMapFromList(entry);
}

void SiteMapHolder::AddSiteMapToList(SiteMap* entry) {
  CopiedUString<UTF8> name(entry->siteName);
  SiteMap** link = &list;
  while (*link && (*link)->position < entry->position)
    link = &(*link)->next;
  // Among equal positions the names ascend, and an equal name goes after those present. With "A"
  // and "C" at position 1, a new "B" at position 1 passes "A" and stops before "C".
  while (*link && (*link)->position == entry->position && !(name.Ref() < (*link)->siteName.Ref()))
    link = &(*link)->next;
  entry->next = *link;
  *link = entry;
  ++instance;
}

void SiteMapHolder::DeleteSiteMapFromList(SiteMap* entry) {
  // Cleared first, so that currentSite does not point at a freed entry.
  if (entry == currentSite)
    currentSite = nullptr;
  for (SiteMap** link = &list; *link; link = &(*link)->next)
    if (*link == entry) {
      *link = entry->next;
      delete entry;
      ++instance;
      return;
    }
}

void SiteMapHolder::ReleaseAll() {
  // Each pass deletes the head, so three entries raise instance by three.
  while (list)
    DeleteSiteMapFromList(list);
}

void SiteMapHolder::SetGatherState(const UStringRef<UTF8>& name, Instant lastDate,
                                   uint32_t currentVersion, ConstManyVersionRef manyVersion) {
  // An unknown name is ignored without an error, as in the other setters.
  if (SiteMap* entry = InternalSearchForSiteName(name)) {
    entry->lastGatherTime = lastDate;
    entry->currentVersion = currentVersion;
    CopyVersion(*entry, manyVersion);
  }
}

void SiteMapHolder::SetStartDate(const UStringRef<UTF8>& name, Instant startDate) {
  if (SiteMap* entry = InternalSearchForSiteName(name))
    entry->startDate = startDate;
}

void SiteMapHolder::SetSiteLocator(const URL& oldUrl, const URL& newUrl) {
  if (SiteMap* entry = InternalSearchForSiteLocator(oldUrl))
    entry->SetSiteLocator(newUrl);
}

void SiteMapHolder::SetPublisherRepeat(const UStringRef<UTF8>& name, uint32_t seconds) {
  if (SiteMap* entry = InternalSearchForSiteName(name))
    entry->publisherRepeat = seconds;
}

void SiteMapHolder::SetUserRepeat(const UStringRef<UTF8>& name, uint32_t seconds) {
  if (SiteMap* entry = InternalSearchForSiteName(name))
    entry->userRepeat = seconds;
}

void SiteMapHolder::SetScheduleOption(const UStringRef<UTF8>& name, ScheduleOption option) {
  if (SiteMap* entry = InternalSearchForSiteName(name))
    entry->scheduleOption = option;
}

// The pointer is null when nothing matches, and is valid only until that entry is deleted.
const SiteMap* SiteMapHolder::SearchForSiteLocator(const URL& url) {
  return InternalSearchForSiteLocator(url);
}

const SiteMap* SiteMapHolder::SearchForSiteName(const UStringRef<UTF8>& name) {
  return InternalSearchForSiteName(name);
}

SiteMap* SiteMapHolder::InternalSearchForSiteLocator(const URL& url) {
  for (SiteMap* entry = list; entry; entry = entry->next)
    if (entry->SiteLocator() == url)
      return entry;
  return nullptr;
}

SiteMap* SiteMapHolder::InternalSearchForSiteName(const UStringRef<UTF8>& name) {
  for (SiteMap* entry = list; entry; entry = entry->next)
    if (EqualIgnoringCase(entry->siteName.Ref(), name))
      return entry;
  return nullptr;
}
