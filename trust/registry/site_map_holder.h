#pragma once

// SiteMapHolder: the process-wide registry of the content sites on disk, one SiteMap entry
// (foundation/files/site_type.h) per site folder of the agent's data folder, ordered for display
// and iteration. It answers which site has a given URL and which a given name.
//
// At start-up FindAll rebuilds it from the site folders and the site database (or, for sites
// of older agents, their legacy site data files), resolves two folders of one site in favour
// of the later last gather, and with cleanup deletes folders that hold no loadable site and
// the database rows that no folder backs. Two kinds of folder are kept though they load no
// site: every folder when the check has just reset a damaged database (the rows are gone,
// not the sites; the next gather revalidates them), and a folder whose row is of a newer
// version than this agent's (a downgrade), which keeps its row too. While the agent runs, every
// Site reports its creation, deletion and changes of gather state, dates and schedule here.
//
// Order: by position ascending, then by name ascending (byte order); an entry added with the
// position and name of existing ones goes after them. Names are looked up ignoring case,
// URLs with URL equality; the first match in list order wins.
//
// Ownership: the list owns its entries; SiteAdded creates them, DeleteSiteMapFromList and
// ReleaseAll destroy them. A Site keeps the pointer SiteAdded returned, so an entry must
// not be deleted while its Site lives.
//
// instance counts every entry added and every entry actually removed, so readers can tell
// that the list changed.
//
// Main thread only; no locks. The query tools keep their own registry in their own process
// and run FindAll without cleanup.
//
// Example:
//   SiteMapHolder::FindAll(true, nullptr, &LogMessage);
//   for (const SiteMap* s = SiteMapHolder::List(); s; s = s->next) Use(*s);
//   const SiteMap* e = SiteMapHolder::SearchForSiteName(U8("ACTIONSITE"));

#include <cstdint>
#include <functional>
#include <set>

#include "foundation/base/numbers/version.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/site_type.h"
#include "foundation/files/url.h"
#include "trust/registry/site_schedule.h"

namespace orv::registry {

inline constexpr char cSITE_DATA_FILE_HEADER[] = ">RazovazevuDedoro Site Data File";

class SiteMapHolder {
 public:
  SiteMapHolder() = delete;

  // Called with the URL and folder name of every folder that holds a loadable site.
  using SiteFoundCallback =
      std::function<void(const files::URL& url, const base::UStringRef<base::UTF8>& name)>;
  // Diagnostic messages: two texts and a detail level.
  using MessageCallback =
      std::function<void(const base::UStringRef<base::UTF8>& first,
                         const base::UStringRef<base::UTF8>& second, unsigned level)>;

  static files::SiteMap* List() { return list; }
  static files::SiteMap* GetCurrentSite() { return currentSite; }
  static void SetCurrentSite(files::SiteMap* site) { currentSite = site; }
  static uint32_t GetInstance() { return instance; }
  // Tells readers that site data changed without an entry coming or going (site updates,
  // relevance changes of content).
  static void NoteChange() { ++instance; }

  // The entry of that name (ignoring case) when it has an equal URL and type, unchanged;
  // otherwise a new entry from the arguments, replacing one of that name.
  static files::SiteMap* SiteAdded(const files::FileLocation& folder,
                                   const base::UStringRef<base::UTF8>& name, const files::URL& url,
                                   const files::SiteType& type, uint32_t position,
                                   base::Instant startDate, base::Instant lastDate,
                                   ScheduleOption option, uint32_t currentVersion,
                                   base::ConstManyVersionRef manyVersion, uint32_t publisherRepeat,
                                   uint32_t userRepeat);
  static void SiteDeleted(const base::UStringRef<base::UTF8>& name);
  // Sorted insertion; takes ownership.
  static void AddSiteMapToList(files::SiteMap* entry);
  // Unlinks and destroys an entry of the list (clearing currentSite when it is that one);
  // an entry not in the list is left alone.
  static void DeleteSiteMapFromList(files::SiteMap* entry);
  static void ReleaseAll();

  // Each does nothing when no entry matches.
  static void SetGatherState(const base::UStringRef<base::UTF8>& name, base::Instant lastDate,
                             uint32_t currentVersion, base::ConstManyVersionRef manyVersion);
  static void SetStartDate(const base::UStringRef<base::UTF8>& name, base::Instant startDate);
  static void SetSiteLocator(const files::URL& oldUrl, const files::URL& newUrl);
  static void SetPublisherRepeat(const base::UStringRef<base::UTF8>& name, uint32_t seconds);
  static void SetUserRepeat(const base::UStringRef<base::UTF8>& name, uint32_t seconds);
  static void SetScheduleOption(const base::UStringRef<base::UTF8>& name, ScheduleOption option);

  static const files::SiteMap* SearchForSiteLocator(const files::URL& url);
  static const files::SiteMap* SearchForSiteName(const base::UStringRef<base::UTF8>& name);
  static files::SiteMap* InternalSearchForSiteLocator(const files::URL& url);
  static files::SiteMap* InternalSearchForSiteName(const base::UStringRef<base::UTF8>& name);

  // Rebuilds the registry from the data folder (see the overview). Database errors and
  // reading errors of legacy files are passed on.
  static void FindAll(bool cleanup, const SiteFoundCallback& siteFound = nullptr,
                      const MessageCallback& message = nullptr);
  // One site's description from its database row (versions ">Version 1.1.8" and
  // ">Version 1.1.7") or, when the database is not open or has no single row for it, from
  // its legacy site data file; false when neither is accepted.
  static bool GetSiteLocatorFromSiteDataFile(sqlite3* db, const base::UStringRef<base::UTF8>& name,
                                             files::URL& url, files::SiteType& type,
                                             uint32_t& position, base::Instant& startDate,
                                             base::Instant& lastDate, ScheduleOption& option,
                                             uint32_t& currentVersion,
                                             base::ManyVersionOfSize<128>& manyVersion,
                                             uint32_t& publisherRepeat, uint32_t& userRepeat);

  // ---- The site database at start-up (site_db_maintenance.cpp).
  // The database for reading and writing, when its file exists and opens writable; else an
  // empty handle.
  static void OpenSiteDataDb(base_services::SQLite::AutoDatabase& handle);
  // Once per process: "PRAGMA quick_check"; a database that fails it, is reported corrupt or
  // not a database, or is a file of 0 bytes (never a database this agent made: one it makes
  // holds its tables at once), is moved aside (HardResetSiteDataDb) and the result is true.
  // Any other failure (busy, disk full, I/O) is reported and leaves the database alone, to be
  // checked at the next start.
  static bool CheckSiteDataDb(const MessageCallback& message);
  // Deletes the rows of sites without a registry entry, then compacts the database. Rows of
  // a newer site data version than this agent's (IsNewerSiteDataVersion) are kept: they
  // belong to an agent that was downgraded and will be upgraded again.
  static void CleanupSiteDb();
  // Whether a SiteVersion text (">Version 1.1.9") names a version above this agent's
  // (cSITE_DATA_VERSION), compared part by part as numbers. A text of another form is not.
  static bool IsNewerSiteDataVersion(const base::UStringRef<base::UTF8>& version);
  // Replaces the stored allow-list (table ALLOWED_SITES) by `current` and hands back the list
  // stored before in `previous`, in one transaction. Needs an existing, writable database:
  // without one the database layer's error is raised and `previous` stays empty.
  static void RefreshAllowedSites(const std::set<files::URL>& current,
                                  std::set<files::URL>& previous);

  // Set once an integrity check of the site database has passed.
  static bool sitedataDbChecked;

 private:
  static files::SiteMap* list;
  static files::SiteMap* currentSite;
  static uint32_t instance;
};

}  // namespace orv::registry
