#pragma once

// Site: one subscribed content site of the agent, with its name, URL, kind, folders,
// gather schedule and state, versions, evaluation statistics and its message files; and
// the site database "SiteData.db" that keeps every site's record.
//
// Registry. Every Site belongs to the process-wide list Site::m_list, which CreateSite fills
// and DeleteSite, ReleaseAll and DestroyAll empty; objects live on the heap only. Sites whose
// names begin with "mailboxsite" (any case) come first, the rest follow in ascending name
// order (byte order). Names are unique ignoring case; URLs compare with URL equality.
// Each Site owns its MessageFile objects (trust/registry/message_file.h) and has one
// SiteMap entry (site_map_holder.h), which it adds at construction and keeps in step.
//
// Site database. Five tables, created when missing:
//   SITEDATA_INFO      one row per site (25 columns, the last the check value)
//   MESSAGEFILE_INFO   one row per message file, UNIQUE(Site_Name,File_Name)
//   SIDELINED_STATE    the fingerprints of side-lined files
//   NOTATION_FILE      the notations of the other files
//   ALLOWED_SITES      the previous site allow-list
// The connection runs in write-ahead-log mode with synchronous NORMAL; a busy database is
// waited for at most SQLite::LargestBusyTimeout() (then the statement fails with
// SQLITE_BUSY and the caller's operation fails; nothing is reset). All SQL is constant text
// with bound values. The shared connection and its fifteen prepared statements are static
// objects: the statements are finalised before the connection closes at exit.
//
// Saving and loading (site_load_save.cpp): Save writes the site's row, its file rows, the
// notations of normal files and the fingerprints of side-lined files in one transaction
// sealed by a CRC-32/BZIP2 check value; Load checks the value and rebuilds the site, all or
// nothing: a load that fails leaves no site object behind. A save writes only what changed
// since the last committed one: the rows of the files on the list of unsaved files (see
// MessageFile::MarkUnsaved) and of the files that went; the check value's sum over the files
// is kept and moved by what those rows add and take away. The list is emptied only once the
// save commits, so a failed save leaves every change to the next. A new file's id follows the
// largest id the site's rows name in any table, so no id is given twice while rows of it
// stand. A site that was not loaded (made anew, also after its load failed) removes the
// rows of its name at its first save and starts from none.
//
// Main thread only; no locks.
//
// Example:
//   Site* s = Site::CreateSite(SiteType(), URL(U8("http://relay.example/gather/news")),
//                              U8("news"), U8(""));
//   s->AddMessageFile(s->SiteFolder().Child(U8("first.msg")));
//   s->Save(computerId);                         // the row, its files, its notations
//   Site::DestroyAll();                          // at shutdown: rows and files stay
//   Site* back = Site::Load(U8("news"), actionSite, computerId);

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/bytes/checksum.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base_services/sqlite.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/site_type.h"
#include "foundation/files/url.h"
#include "foundation/base/numbers/win_version.h"
#include "trust/masthead/header_set.h"
#include "trust/registry/omitted_file_list.h"
#include "trust/registry/site_schedule.h"

namespace orv::files {
class SiteMap;
}  // namespace orv::files

namespace orv::registry {

class MessageFile;
class SideLinedState;

inline constexpr char cSITE_DATA_VERSION[] = ">Version 1.1.8";
inline constexpr char cSITE_DATA_PREVIOUS_VERSION[] = ">Version 1.1.7";

// Raised by loading; texts: the class names.
class InvalidCRC : public base::DebuggableException {};
class SiteDataDBMismatch : public base::DebuggableException {};
class BadSiteURL {};
class MastheadNotRelevant {};

using GatherAfterActionFlags = uint32_t;

class Site {
 public:
  // ---- Registry and lookups.
  // Null when the name is empty or taken (ignoring case); nothing is created then.
  static Site* CreateSite(const files::SiteType& type, const files::URL& url,
                          const base::UStringRef<base::UTF8>& name,
                          const base::UStringRef<base::UTF8>& replyTo);
  static bool SiteNameAvailable(const base::UStringRef<base::UTF8>& name);
  static Site* FindSite(const files::URL& url);
  static Site* FindSiteWithName(const base::UStringRef<base::UTF8>& name);
  static Site* FindMailboxSite();
  static Site* First() { return m_list; }
  Site* Next() const { return m_next; }
  // Destroys the object, deletes its rows and its folder (inside the data folder only) and
  // its site-map entry. The folder goes as far as the system lets it: what is refused (a
  // mount point, an immutable mark) stays and is named in the client log, never raised.
  // A stop, when given, ends the removal of the folder: the rest is set aside and goes at
  // a later start (RemoveSetAsideFolders).
  static void DeleteSite(Site& site, const files::RemovalStop& stop = files::RemovalStop());
  static void DeleteAllDataInDb(const base::UStringRef<base::UTF8>& name);
  static void DeleteAllFilesInSiteDirectory(const base::UStringRef<base::UTF8>& name,
                                            const files::RemovalStop& stop = files::RemovalStop());
  // The folders that stopped removals set aside, removed as far as the stop lets it; the
  // client log says what is done and what stays.
  static void RemoveSetAsideFolders(const files::RemovalStop& stop);
  static void ReleaseAll();
  static void DestroyAll();
  // At the process's end: what each site leaves in its folders goes as when the site goes,
  // but the sites, their files and notation stores stay on the list for the system to take
  // back with the process (the save before holds their records): freeing them one by one
  // cost the stop of a site of many files more processor time than the rest of it.
  static void EndAll();
  static unsigned Count();

  // ---- The database.
  // A new connection prepared for site use (schema, pragmas, bounded busy wait); the caller
  // owns it. In the query tools' build (foundation/settings/build_variant.h) the connection only
  // reads and nothing is created or changed: through the agent's write-ahead log while it is there,
  // else the file as it stands; a missing database reads as an empty one.
  static base_services::SQLite::AutoDatabase OpenSiteDataDb(const files::FileLocation& location);
  // The shared connection, opened on first use.
  static base_services::SQLite::AutoDatabase& GetSiteDataDb();
  // Finalises the shared statements and closes the shared connection (tests, and before the
  // database file is moved); the next use opens it again.
  static void CloseSiteDataDb();
  static void BuildPreparedStmts();
  static void ForceCheckpoint();

  static base_services::SQLite::AutoStmt& GetSiteNotationCountStmt();
  static base_services::SQLite::AutoStmt& GetSiteMessageCountStmt();
  static base_services::SQLite::AutoStmt& GetSelectNotationsCountStmt();
  static base_services::SQLite::AutoStmt& GetSelectNotationsOrderedStmt();
  static base_services::SQLite::AutoStmt& GetSelectNotationsBySequenceStmt();
  static base_services::SQLite::AutoStmt& GetSelectNotationBufferAndSequenceStmt();
  static base_services::SQLite::AutoStmt& GetSelectSideLinedStmt();
  static base_services::SQLite::AutoStmt& GetSelectMessageFileInfoStmt();
  static base_services::SQLite::AutoStmt& GetInsertNotationsStmt();
  static base_services::SQLite::AutoStmt& GetInsertMessageFileInfoStmt();
  static base_services::SQLite::AutoStmt& GetInsertSideLinedStmt();
  static base_services::SQLite::AutoStmt& GetDeleteNotationsStmt();
  static base_services::SQLite::AutoStmt& GetDeleteSideLinedStmt();
  static base_services::SQLite::AutoStmt& GetDeleteMessageFileInfoStmt();
  static base_services::SQLite::AutoStmt& GetMaxFileIdStmt();

  // ---- Per site.
  virtual ~Site();
  // Hands the site and its statistics to the user-interface status hook.
  virtual void SetStatusText();

  // The part of the URL after its last "/"; BadSiteURL without one.
  base::AutoUString<base::UTF8> SiteTag() const;
  base::UStringRef<base::UTF8> SiteLocatorDecoded() const;
  const files::URL& SiteLocator() const { return m_siteLocator; }
  void CreateSiteDirectories(const files::DirectoryCreatingInfo& info);
  void InternalizeLocation();
  files::FileReadingPath& GetFileReadingPath();

  base::UStringRef<base::UTF8> Name() const { return m_name.Ref(); }
  const files::SiteType& GetSiteType() const { return m_siteType; }
  // Marks the site as the agent's master action site (start-up, once the action site is in hand).
  void SetMasterActionType() {
    m_siteType.SetMasterActionType();
    m_changed = true;
  }
  base::UStringRef<base::UTF8> ReplyTo() const { return m_replyTo.Ref(); }
  // The masthead's "from" header, kept as the site's reply-to text (saved with the site).
  void SetReplyTo(const base::UStringRef<base::UTF8>& replyTo) {
    m_replyTo = replyTo;
    m_changed = true;
  }
  files::SiteMap* GetSiteMap() const { return m_siteMap; }
  const files::FileLocation& SiteFolder() const { return m_siteFolder; }
  const files::FileLocation& DataFolder() const { return m_dataFolder; }
  const files::FileLocation& NotationFolder() const { return m_notationFolder; }
  const files::FileLocation& GatherFolder() const { return m_gatherFolder; }
  const files::FileLocation& DownloadFolder() const { return m_downloadFolder; }
  bool FolderCreated() const { return m_folderCreated; }
  MessageFile* FirstMessageFile() const { return m_firstMessageFile; }
  OmittedFileList& OmittedFiles() { return m_omittedFiles; }
  const SiteStatistics& Statistics() const { return m_statistics; }
  SiteStatistics& Statistics() { return m_statistics; }
  ScheduleOption GetScheduleOption() const { return m_scheduleOption; }
  uint32_t UserRepeat() const { return m_userRepeat; }
  uint32_t PublisherRepeat() const { return m_publisherRepeat; }
  uint32_t CurrentVersion() const { return m_currentVersion; }
  const base::ManyVersionOfSize<128>& CurrentManyVersion() const { return m_currentManyVersion; }
  bool Changed() const { return m_changed; }
  void SetChanged() { m_changed = true; }
  masthead::MastheadType GetMastheadType() const { return m_mastheadType; }
  void SetMastheadType(masthead::MastheadType type) { m_mastheadType = type; }
  // From the masthead when the site is added; not kept in the site database.
  base::UStringRef<base::UTF8> OrganizationName() const { return m_organizationName.Ref(); }
  void SetOrganizationName(const base::UStringRef<base::UTF8>& name) { m_organizationName = name; }

  // ---- Loading and saving (site_load_save.cpp).
  // Builds the named site from the database; null when its masthead names another URL (the
  // site is then deleted). Raises FormatError, SiteDataDBMismatch, InvalidCRC,
  // MastheadNotRelevant and the database's and masthead's errors; a raising load leaves
  // no site object.
  static Site* Load(const base::UStringRef<base::UTF8>& name, const Site* actionSite,
                    unsigned long long computerId);
  // At the position of the site's site-map entry; never raises (logs and keeps the site
  // marked changed).
  void Save(unsigned long long computerId);
  // The save itself, in one transaction; raises on failure, writing nothing. `waiting`: of
  // the files whose rows already hold their id, size, date and side-lining (only notations or
  // report bits changed: those the next start's evaluation finds again) at most that many are
  // written, the first to change first; the others stay on the list and the site stays
  // marked changed. Every other file on the list is written whatever the number.
  void Save(unsigned position, unsigned long long computerId,
            std::size_t waiting = static_cast<std::size_t>(-1));
  // As Save(computerId), with the bound of the save above; false when the save failed (then
  // logged, every change kept).
  bool SaveSome(unsigned long long computerId, std::size_t waiting);
  // The files whose rows the next save writes.
  std::size_t UnsavedFileCount() const;
  // The rows of the first `writing` files of the list (all by default).
  void WriteSiteMessageFileInfo(base::ChecksumReceiver& checkValue,
                                std::size_t writing = static_cast<std::size_t>(-1));
  void ReadSiteMessageFileInfo(sqlite3* db, base::ChecksumReceiver& checkValue);
  void UpdateMessageFileInfo(const base::UStringRef<base::UTF8>& fileName, uint32_t fileId,
                             uint32_t size, uint32_t date, uint32_t bits);
  void WriteSideLinedStateToDb(uint32_t fileId, const SideLinedState& state);
  // The notation and fingerprint rows of the deleted files' ids go; with `sweep`, every such
  // row of the site that no file row names.
  void DropMessageFileTables(bool sweep);

  // ---- Message files.
  MessageFile* AddMessageFile(const files::FileLocation& location);
  MessageFile* FindMessageFile(const files::FileLocation& location) const;
  void DeleteMessageFile(MessageFile* file);
  void AddDeletedMessageFile(uint32_t fileId);
  void MessageFileChanged() { m_changed = true; }
  unsigned FileMissingCount() const;
  unsigned MessageFileCount() const;

  // ---- Gather state, schedule and versions.
  void FinishedSync(bool success);
  void MarkForAutomaticGather();
  void FixInvalidGatherDates(unsigned long long computerId);
  void SetActionAfterGather(GatherAfterActionFlags flags);
  GatherAfterActionFlags ActionAfterGather() const { return m_actionAfterGather; }
  void SetSiteLocator(const files::URL& url);
  void SetPublisherRepeat(uint32_t seconds);
  void SetUserRepeat(uint32_t seconds);
  void SetScheduleOption(ScheduleOption option);
  void SetVersionInfo(uint32_t version, base::ConstManyVersionRef manyVersion);
  void ResetStatistics();
  // Before 1997-12-25 00:00:00 GMT and not 0.
  static bool IsBadDate(unsigned long long seconds);

  base::Instant m_nextGatherTime;
  // The relay's date of the site's last successful directory answer (0 when the relay gave
  // none); present once such an answer came. Not saved: each start learns it again.
  base::Instant m_lastServerDate;
  bool m_lastServerDatePresent = false;
  bool m_nonTimerRetry = false;
  base::Instant m_lastCountedTag;
  uint32_t m_unprocessedCount = 0;
  bool m_countsUnprocessed = true;
  base::WinVersion m_originatingClientVersion{10, 0, 14, 63, 4};
  uint8_t m_xformFaults = 0;
  uint32_t m_siteFlagsTag = 0;
  bool m_protect = false;

  static uint32_t m_sumOfEvaluateUnprocessMessageFileCount;

 private:
  Site(const base::UStringRef<base::UTF8>& name, const files::URL& siteLocator,
       const files::SiteType& siteType, const base::UStringRef<base::UTF8>& replyTo);
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;
  void InsertInRegistry();
  void UnlinkFromRegistry();
  // The notation folder's files, the download folder and the reserved files of the site
  // folder, as far as the system lets them go.
  void RemoveLeftovers();
  // The list of files a save writes (MessageFile::MarkUnsaved).
  void NoteUnsaved(MessageFile& file);
  void ForgetUnsaved(MessageFile& file);
  // The largest id a file or row of the site has had; an id given to a file that is not
  // beyond it may be another's too.
  void NoteFileId(uint32_t id) { m_largestId = std::max(m_largestId, id); }
  void NoteGivenId(uint32_t id);
  // Gives the new files of the list their ids, in the order of the site's file list.
  void GiveNewFilesIds(uint32_t nextId);
  void StartCheckValue(base::ChecksumReceiver& crc,
                       const base::UStringRef<base::UTF8>& siteVersion) const;
  void TellGatherState();

  base::CopiedUString<base::UTF8> m_name;
  files::URL m_siteLocator;
  files::SiteType m_siteType;
  base::CopiedUString<base::UTF8> m_replyTo;
  files::SiteMap* m_siteMap = nullptr;
  bool m_folderCreated = false;
  files::FileLocation m_siteFolder;
  files::FileLocation m_dataFolder;
  files::FileLocation m_notationFolder;
  files::FileLocation m_gatherFolder;
  files::FileLocation m_downloadFolder;
  files::FileReadingPath m_siteDataFile;
  std::vector<uint32_t> m_deletedFileIds;
  // Files whose rows the next save writes, in the order they were put on the list (a gap
  // where one left it); its new files are there in the order they were made.
  std::vector<MessageFile*> m_unsavedFiles;
  // Rows the database holds of files that went (a deleted file, a file gone while the agent
  // was down), and what each adds to the sum.
  struct GoneRow {
    base::CopiedUString<base::UTF8> name;
    uint32_t value = 0;
  };
  std::vector<GoneRow> m_goneRows;
  // The sum of the per-file values of the rows the database holds, as the last committed save
  // or the load left it; and the one the save under way writes.
  uint64_t m_savedSum = 0;
  uint64_t m_pendingSum = 0;
  // The per-file values the save under way writes, by place on the list, and the rows' shapes.
  std::vector<uint32_t> m_pendingValues;
  std::vector<uint32_t> m_pendingShapes;
  uint32_t m_largestId = 0;
  // Ids that more than one file or row may hold (rows of earlier agents), ascending.
  std::vector<uint32_t> m_sharedIds;
  // The next save removes every notation and fingerprint row of the site that no file row
  // names (after a conversion of older site data, which may leave such rows).
  bool m_sweepDue = false;
  OmittedFileList m_omittedFiles;
  MessageFile* m_firstMessageFile = nullptr;
  Site* m_next = nullptr;
  uint32_t m_currentVersion = 0;
  base::ManyVersionOfSize<128> m_currentManyVersion;
  mutable base::CopiedUString<base::UTF8> m_decodedLocator;
  masthead::MastheadType m_mastheadType{};
  base::CopiedUString<base::UTF8> m_organizationName;
  uint32_t m_maxCacheSize = 5000;
  uint32_t m_minCacheSize = 1000;
  SiteStatistics m_statistics;
  ScheduleOption m_scheduleOption = PublisherSchedule;
  uint32_t m_userRepeat = 86400;
  uint32_t m_publisherRepeat = 86400;
  GatherAfterActionFlags m_actionAfterGather = 0;
  bool m_changed = true;
  // False until the site has loaded its rows or committed a save: rows that a site of this
  // name left behind (one whose load failed) are then not its own, and its first save
  // removes them.
  bool m_rowsOwned = false;

  static Site* m_list;
  static bool m_preparedStmtInitialized;

  friend class MessageFile;
};

// Creates the missing tables (see the overview).
void CreateSiteDataSchema(base_services::SQLite::AutoDatabase& db);
// "pragma cache_size=" and n in decimal.
base::AutoUString<base::UTF8> GenerateCacheSizePragma(unsigned n);
void ExecuteCacheSizePragma(sqlite3* db, unsigned n);
// The complement of a fresh checksum fed with the name's bytes and the four numbers
// (4 bytes little-endian each).
void CalculateMsgFileCrc(base::ChecksumReceiver& crc, const base::UStringRef<base::UTF8>& fileName,
                         uint32_t fileId, uint32_t size, uint32_t date, uint32_t bits);
// The site's part of the check value after the four texts and the dates and numbers.
void CalculateSiteCrc(base::ChecksumReceiver& crc, int64_t totalEvaluationTime,
                      uint32_t numberOfEvaluations, bool lastStatus, bool protect,
                      uint32_t failuresCount, uint32_t skipGatheringCount);

}  // namespace orv::registry
