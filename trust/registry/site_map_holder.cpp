/*
 * Keeps the known sites in one static linked list, ordered by position and then name, and rebuilds
 * that list from the folders under the data location. FindAll empties the list, reads each
 * folder's site data from the database or, failing a single row there, from a legacy file, and
 * hands the result to SiteAdded. The setters look an entry up by name or URL and change it in
 * place, in memory; a lookup that finds nothing leaves them without effect. The list owns its
 * entries, so a pointer got from a search is good only until that entry is deleted.
 */
#include "trust/registry/site_map_holder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/numbers/stringy.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

// Head of the chain that runs through SiteMap::next; null means no sites. Entries are freed in
// DeleteSiteMapFromList.
SiteMap* SiteMapHolder::list = nullptr;
// Borrowed pointer into the list, not an owner. DeleteSiteMapFromList clears it when its entry
// goes, so it doesn't dangle.
SiteMap* SiteMapHolder::currentSite = nullptr;
// Change counter: goes up on each insertion, each removal and each URL whose text really changes.
// Dates, versions, repeats and schedule options leave it alone, so an unchanged value means
// lookups by name or URL still find the same entries.
uint32_t SiteMapHolder::instance = 0;
bool SiteMapHolder::sitedataDbChecked = false;

namespace {

void CopyVersion(SiteMap& entry, ConstManyVersionRef version) {
  for (size_t i = 0; i < SiteMap::kVersionParts; ++i)
    entry.currentManyVersion[i] = version.Part(i);
}

}  // namespace

// Returns the listed entry for this name, creating it if needed. The caller gets a borrowed
// pointer, since ownership goes to the list.
SiteMap* SiteMapHolder::SiteAdded(const FileLocation& folder, const UStringRef<UTF8>& name,
                                  const URL& url, const SiteType& type, uint32_t position,
                                  Instant startDate, Instant lastDate, ScheduleOption option,
                                  uint32_t currentVersion, ConstManyVersionRef manyVersion,
                                  uint32_t publisherRepeat, uint32_t userRepeat) {
  if (SiteMap* existing = InternalSearchForSiteName(name)) {
    // Same name, URL and type counts as the same site: the entry is returned as it stands, and the
    // dates, position, versions and repeats passed in are ignored. Any difference in URL or type
    // replaces the entry, which invalidates pointers to the old one.
    if (existing->SiteLocator() == url && existing->siteType == type)
      return existing;
    DeleteSiteMapFromList(existing);
  }
  auto entry =
      std::make_unique<SiteMap>(folder, name, url, type, position, startDate, lastDate, option,
                                currentVersion, manyVersion, publisherRepeat, userRepeat);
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
  // link points at the pointer to be rewritten, either the head or some entry's next, so inserting
  // at the front or into an empty list needs no special case.
  SiteMap** link = &list;
  while (*link && (*link)->position < entry->position)
    link = &(*link)->next;
  // Among equal positions the names ascend, and an equal name goes after those already there. With
  // entries (1, x), (3, b), a new (3, a) stops at b because a sorts before it, giving x, a, b.
  while (*link && (*link)->position == entry->position && !(name.Ref() < (*link)->siteName.Ref()))
    link = &(*link)->next;
  entry->next = *link;
  *link = entry;
  ++instance;
}

void SiteMapHolder::DeleteSiteMapFromList(SiteMap* entry) {
  // Must come before the delete, while the pointer can still be matched to a live entry.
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
  // Removes from the head until none is left; going through DeleteSiteMapFromList also clears
  // currentSite and raises instance once per entry.
  while (list)
    DeleteSiteMapFromList(list);
}

void SiteMapHolder::SetGatherState(const UStringRef<UTF8>& name, Instant lastDate,
                                   uint32_t currentVersion, ConstManyVersionRef manyVersion) {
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
  if (SiteMap* entry = InternalSearchForSiteLocator(oldUrl)) {
    // Lookups by URL answer differently only when the text changes; the same URL set again
    // (a masthead refreshed) is no change.
    const bool changed = !(entry->SiteLocator().Text() == newUrl.Text());
    entry->SetSiteLocator(newUrl);
    if (changed)
      ++instance;
  }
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

const SiteMap* SiteMapHolder::SearchForSiteLocator(const URL& url) {
  return InternalSearchForSiteLocator(url);
}

const SiteMap* SiteMapHolder::SearchForSiteName(const UStringRef<UTF8>& name) {
  return InternalSearchForSiteName(name);
}

// Linear search; if several entries share a URL, the first in list order wins, which is the one
// with the lowest position.
SiteMap* SiteMapHolder::InternalSearchForSiteLocator(const URL& url) {
  for (SiteMap* entry = list; entry; entry = entry->next)
    if (entry->SiteLocator() == url)
      return entry;
  return nullptr;
}

// Case is ignored, so "News" finds "news"; SiteAdded therefore treats the two as one site.
SiteMap* SiteMapHolder::InternalSearchForSiteName(const UStringRef<UTF8>& name) {
  for (SiteMap* entry = list; entry; entry = entry->next)
    if (EqualIgnoringCase(entry->siteName.Ref(), name))
      return entry;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// The start-up scan.

namespace {

// Wraps the characters without copying them or counting the terminator, so the string passed in
// must outlive the result. The callers here pass constants.
UStringRef<UTF8> Text(const char* s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s);
  return UStringRef<UTF8>(p, p + std::strlen(s));
}

// The versions of the legacy site data file that are accepted; ">Version 1.1.0" and later
// carry the many-version text.
const char* const kLegacyVersions[] = {">Version 1.0.5", ">Version 1.0.6", ">Version 1.0.7",
                                       ">Version 1.0.8", ">Version 1.0.9", ">Version 1.1.0",
                                       ">Version 1.1.1", ">Version 1.1.2", ">Version 1.1.3",
                                       ">Version 1.1.4", ">Version 1.1.5", ">Version 1.1.6"};
// Index into kLegacyVersions, where entry 5 is ">Version 1.1.0". Adding or removing a string ahead
// of it means changing this number too.
constexpr int kFirstVersionWithManyVersion = 5;

uint32_t Read32(DataReader& in) {
  uint32_t v = 0;
  in >> LittleEndian<4>(v);
  return v;
}

}  // namespace

// Fills the output arguments from the site's database row or its legacy file. Each false return
// comes before the first output is assigned, so the caller's values are then untouched. A null db
// is allowed and leads straight to the legacy file.
bool SiteMapHolder::GetSiteLocatorFromSiteDataFile(
    sqlite3* db, const UStringRef<UTF8>& name, URL& url, SiteType& type, uint32_t& position,
    Instant& startDate, Instant& lastDate, ScheduleOption& option, uint32_t& currentVersion,
    ManyVersionOfSize<128>& manyVersion, uint32_t& publisherRepeat, uint32_t& userRepeat) {
  uint32_t rows = 0;
  if (db) {
    SQLite::AutoStmt count =
        SQLite::prepare(db, "SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteName = ?");
    SQLite::bind(count, 1, name);
    SQLite::Stepper step(count);
    rows = SQLite::column<uint32_t>(count, 0);
  }
  // Zero rows, or more than one for the same name, fall through to the legacy file. A single row
  // of an unaccepted version returns false without trying that file.
  if (rows == 1) {
    {
      SQLite::AutoStmt version =
          SQLite::prepare(db, "SELECT SiteVersion FROM SITEDATA_INFO WHERE SiteName = ?");
      SQLite::bind(version, 1, name);
      SQLite::Stepper step(version);
      UStringRef<UTF8> v = SQLite::column<UStringRef<UTF8>>(version, 0);
      if (v != Text(">Version 1.1.8") && v != Text(">Version 1.1.7"))
        return false;
    }
    SQLite::AutoStmt select = SQLite::prepare(
        db,
        "SELECT SiteType, SiteURL, Position, Stats_StartDate, Stats_LastDate, ScheduleOption, "
        "ScheduleUserRepeat, SchedulePublisherRepeat, CurrentVersion, CurrentManyVersion FROM "
        "SITEDATA_INFO WHERE SiteName = ?");
    SQLite::bind(select, 1, name);
    SQLite::Stepper step(select);
    type = SiteType(SQLite::column<UStringRef<UTF8>>(select, 0));
    url = URL(SQLite::column<UStringRef<UTF8>>(select, 1));
    position = SQLite::column<uint32_t>(select, 2);
    // Widened to 64 bits before multiplying: a stored 5000 already becomes 5,000,000,000, beyond
    // what 32 bits hold.
    startDate = Instant(int64_t{SQLite::column<uint32_t>(select, 3)} * 1000000);
    lastDate = Instant(int64_t{SQLite::column<uint32_t>(select, 4)} * 1000000);
    option = static_cast<ScheduleOption>(SQLite::column<uint32_t>(select, 5));
    userRepeat = SQLite::column<uint32_t>(select, 6);
    publisherRepeat = SQLite::column<uint32_t>(select, 7);
    currentVersion = SQLite::column<uint32_t>(select, 8);
    // The column may be NULL, in which case a default-constructed version is used instead of
    // reading it.
    manyVersion = SQLite::column_type(select, 9) == SQLITE_NULL
                      ? ManyVersionOfSize<128>()
                      : SQLite::column<ManyVersionOfSize<128>>(select, 9);
    return true;
  }

  FileLocation legacy = StoragePath::GetSiteDataFileLocation(name);
  if (!Exists(legacy))
    return false;
  FileReadingPath path(legacy, false);
  FileReader in(path, 0);
  if (ReadUTF8File(in) != Text(cSITE_DATA_FILE_HEADER))
    return false;
  AutoUString<UTF8> version = ReadUTF8File(in);
  int versionIndex = -1;
  for (int i = 0; i < static_cast<int>(std::size(kLegacyVersions)); ++i)
    if (version.Ref() == Text(kLegacyVersions[i]))
      versionIndex = i;
  if (versionIndex < 0)
    return false;
  // The legacy file is a plain sequence, so these reads must stay in this order. The calls whose
  // results are dropped still advance the reader past fields not needed here.
  type = SiteType(ReadUTF8File(in).Ref());
  url = URL(ReadUTF8File(in).Ref());
  position = Read32(in);
  ReadUTF8File(in);
  startDate = Instant(int64_t{Read32(in)} * 1000000);
  lastDate = Instant(int64_t{Read32(in)} * 1000000);
  Read32(in);
  SiteSchedule schedule;
  schedule.Read(in);
  option = schedule.option;
  userRepeat = schedule.userRepeat;
  publisherRepeat = schedule.publisherRepeat;
  currentVersion = Read32(in);
  // Stays empty for indexes 0 to 4, whose files lack this text; reading it anyway would run past
  // their last field.
  AutoUString<UTF8> many;
  if (versionIndex >= kFirstVersionWithManyVersion)
    many = ReadUTF8File(in);
  manyVersion = TextToManyVersion(ConstData(many.begin(), many.SizeInUnits()));
  return true;
}

namespace {

// Whether the site's row in the database is of a newer version than this agent's.
bool RowIsNewer(sqlite3* db, const UStringRef<UTF8>& name) {
  if (!db)
    return false;
  SQLite::AutoStmt version =
      SQLite::prepare(db, "SELECT SiteVersion FROM SITEDATA_INFO WHERE SiteName = ?");
  SQLite::bind(version, 1, name);
  // Loops because a name may have no row or several; one newer row is enough.
  for (SQLite::Stepper step(version); step.HasRow(); step.step())
    if (SiteMapHolder::IsNewerSiteDataVersion(SQLite::column<UStringRef<UTF8>>(version, 0)))
      return true;
  return false;
}

}  // namespace

// Rebuilds the list from disk. With cleanup false nothing on disk is deleted by this scan and
// unreadable folders are passed over silently; with cleanup true they are reported and may be
// removed.
void SiteMapHolder::FindAll(bool cleanup, const SiteFoundCallback& siteFound,
                            const MessageCallback& message) {
  // After a reset the rows are gone but the sites are not: their folders stay for the next
  // gather to revalidate.
  const bool reset = cleanup && CheckSiteDataDb(message);
  ReleaseAll();
  SQLite::AutoDatabase db;
  OpenSiteDataDb(db);

  // Does nothing unless cleanup is set, so callers needn't check. Exceptions stop here so that one
  // stubborn folder can't end the scan.
  auto deleteFolder = [&](const UStringRef<UTF8>& name) {
    if (!cleanup)
      return;
    try {
      // What the system refuses to remove stays, is named, and is looked at again at the
      // next start.
      const FileLocation folder = StoragePath::SiteAdviceLocation(name);
      RemovalLeftovers left =
          StoragePath::DeleteAsFarAsPossibleIfEqualToOrBelowDataLocation(folder);
      if (!left.Complete())
        SiteServices::The().ClientLog(left.LogLine(folder).Ref());
    } catch (...) {
      // Looked at again at the next start.
    }
  };

  for (FileLoop loop(StoragePath::GetDataLocation(), U8(""), false); loop.Unfinished(); ++loop) {
    if (!loop->IsDirectory() || StoragePath::IsReservedFileLocation(loop->Location()))
      continue;
    CopiedUString<UTF8> name(loop->Name().NameURef());
    URL url;
    SiteType type;
    // Placeholders: a true return below has overwritten all of them, and a false one never reaches
    // SiteAdded.
    uint32_t position = 0, currentVersion = 0, publisherRepeat = 86400, userRepeat = 86400;
    Instant startDate, lastDate;
    ScheduleOption option = PublisherSchedule;
    ManyVersionOfSize<128> manyVersion;
    if (GetSiteLocatorFromSiteDataFile(db, name.Ref(), url, type, position, startDate, lastDate,
                                       option, currentVersion, manyVersion, publisherRepeat,
                                       userRepeat)) {
      // Called before duplicates are settled, so a folder that is about to lose to another with
      // the same URL is reported too.
      if (siteFound)
        siteFound(url, name.Ref());
      if (SiteMap* existing = InternalSearchForSiteLocator(url)) {
        // Two folders with one URL: the later date wins and a tie keeps the one already listed. If
        // the listed one has 500, a new 500 is dropped, while a new 600 replaces it.
        if (existing->lastGatherTime >= lastDate) {
          deleteFolder(name.Ref());
          continue;
        }
        // The folder is found through the entry's name, so this has to happen before the entry is
        // deleted.
        CopiedUString<UTF8> loser(existing->siteName);
        deleteFolder(loser.Ref());
        DeleteSiteMapFromList(existing);
      }
      SiteAdded(loop->Location(), name.Ref(), url, type, position, startDate, lastDate, option,
                currentVersion, manyVersion, publisherRepeat, userRepeat);
    } else if (cleanup) {
      if (message)
        message(U8("MessageLoadSiteFailed"), name.Ref(), 2);
      // The folder also stays when a newer version wrote its row: the data is unreadable here but
      // not stale.
      if (!reset && !RowIsNewer(db, name.Ref()))
        deleteFolder(name.Ref());
    }
  }
  // Drops the scan's own handle before CleanupSiteDb runs; RowIsNewer needed it until the loop
  // ended.
  db = SQLite::AutoDatabase();
  if (cleanup)
    CleanupSiteDb();
}

}  // namespace orv::registry
