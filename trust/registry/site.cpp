// The site record, the registry of sites and the site database (connection, schema,
// prepared statements).

#include "trust/registry/site.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/base/text/text_ops.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_types.h"
#include "foundation/files/local_file_url.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/build_variant.h"
#include "foundation/settings/option_cache.h"
#include "trust/registry/site_map_holder.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;
using namespace orv::settings;

Site* Site::m_list = nullptr;
bool Site::m_preparedStmtInitialized = false;
uint32_t Site::m_sumOfEvaluateUnprocessMessageFileCount = 0;

namespace {

// The shared connection and its statements, in this order, so that at exit every statement
// is finalised before the connection closes.
SQLite::AutoDatabase m_siteDb;
SQLite::AutoStmt m_siteNotationCount;
SQLite::AutoStmt m_siteMessageCount;
SQLite::AutoStmt m_selectNotationsCount;
SQLite::AutoStmt m_selectNotationsOrdered;
SQLite::AutoStmt m_selectNotationsBySequence;
SQLite::AutoStmt m_selectNotationBufferAndSequence;
SQLite::AutoStmt m_selectSideLined;
SQLite::AutoStmt m_selectMessageFileInfo;
SQLite::AutoStmt m_insertNotations;
SQLite::AutoStmt m_insertMessageFileInfo;
SQLite::AutoStmt m_insertSideLined;
SQLite::AutoStmt m_deleteNotations;
SQLite::AutoStmt m_deleteSideLined;
SQLite::AutoStmt m_deleteMessageFileInfo;
SQLite::AutoStmt m_maxFileId;

struct StatementText {
  SQLite::AutoStmt* statement;
  const char* sql;
};
const StatementText kStatements[] = {
    {&m_siteNotationCount, "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ?"},
    {&m_siteMessageCount, "SELECT COUNT(*) FROM MESSAGEFILE_INFO WHERE Site_Name = ?"},
    {&m_selectNotationsCount,
     "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?"},
    {&m_selectNotationsOrdered,
     "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? "
     "ORDER BY Sequence_Number"},
    {&m_selectNotationsBySequence,
     "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? AND "
     "Sequence_Number = ?"},
    {&m_selectNotationBufferAndSequence,
     "SELECT NotationBuffer, Sequence_Number FROM NOTATION_FILE WHERE Site_Name = ? AND "
     "File_Id = ? ORDER BY Sequence_Number"},
    {&m_selectSideLined,
     "SELECT Inspection_Fingerprint FROM SIDELINED_STATE where Site_Name = ? AND File_Id = ?"},
    {&m_selectMessageFileInfo,
     "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM MESSAGEFILE_INFO WHERE "
     "Site_Name = ? ORDER BY File_Id"},
    {&m_insertNotations,
     "INSERT INTO NOTATION_FILE ( Site_Name, File_Id, Sequence_Number, NotationBuffer ) "
     "values ( ?, ?, ?, ? )"},
    {&m_insertMessageFileInfo,
     "INSERT INTO MESSAGEFILE_INFO ( Site_Name, File_Name, File_Id, File_Size, File_Date, "
     "File_Bits ) values ( ?, ?, ?, ?, ?, ? )"},
    {&m_insertSideLined,
     "INSERT INTO SIDELINED_STATE ( Site_Name, File_id, Sequence_Number, "
     "Inspection_Fingerprint ) values ( ?, ?, ?, ? )"},
    {&m_deleteNotations, "DELETE FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?"},
    {&m_deleteSideLined, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ? AND File_Id = ?"},
    {&m_deleteMessageFileInfo, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?"},
    // Notations and fingerprints: a side-lined file has no notation rows, and its id must
    // not be given again while its rows stand.
    {&m_maxFileId,
     "SELECT MAX(Id) FROM (SELECT MAX(File_Id) AS Id FROM NOTATION_FILE WHERE Site_Name = ?1 "
     "UNION ALL SELECT MAX(File_Id) FROM SIDELINED_STATE WHERE Site_Name = ?1)"},
};

const char* const kCreateSiteTables[] = {
    ("CREATE TABLE IF NOT EXISTS SITEDATA_INFO (SiteName TEXT PRIMARY KEY, SiteVersion TEXT, "
     "SiteType TEXT, SiteURL TEXT, Position INTEGER, SiteReplyTo TEXT, Stats_StartDate INTEGER, "
     "Stats_LastDate INTEGER, Stats_LastScheduled INTEGER, ScheduleOption INTEGER, "
     "ScheduleUserRepeat INTEGER, SchedulePublisherRepeat INTEGER, CurrentVersion INTEGER, "
     "CurrentManyVersion BLOB, Stats_TotalEvaluationTime INTEGER, Stats_NumberOfEvaluations "
     "INTEGER, Stats_LastStatus INTEGER, Protect INTEGER, Stats_FailuresCount INTEGER, "
     "Stats_SkipGatheringCount INTEGER, OriginatingClientVersion TEXT, XForm115Faults INTEGER, "
     "LastCountedTag INTEGER, SiteFlagsTag INTEGER, CheckValue INTEGER)"),
    ("CREATE TABLE IF NOT EXISTS MESSAGEFILE_INFO (Site_Name TEXT, File_Name TEXT COLLATE "
     "NOCASE, File_Id INTEGER, File_Size INTEGER, File_Date INTEGER, File_Bits INTEGER, "
     "UNIQUE(Site_Name,File_Name))"),
    ("CREATE TABLE IF NOT EXISTS SIDELINED_STATE (Site_Name TEXT, File_Id INTEGER, "
     "Sequence_Number INTEGER, Inspection_Fingerprint BLOB, "
     "UNIQUE(Site_Name,File_Id,Sequence_Number))"),
    ("CREATE TABLE IF NOT EXISTS NOTATION_FILE (Site_Name TEXT, File_Id INTEGER, "
     "Sequence_Number INTEGER, NotationBuffer BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number))"),
};
const char kCreateAllowedSites[] =
    "CREATE TABLE IF NOT EXISTS ALLOWED_SITES (SiteURL TEXT PRIMARY KEY)";

// Waits for a locked database while yielding to the CPU budget, but no longer than the SQLite
// layer's bound: a peer that holds the database for good must fail the operation (which is
// retried later), not stall the agent.
int BoundedBusyHandler(void*, int count) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point started;
  Clock::time_point now = Clock::now();
  if (count == 0)
    started = now;
  SiteServices::The().Balance();
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
  if (waited >= static_cast<long long>(SQLite::LargestBusyTimeout()))
    return 0;
  static const int kPauses[] = {1, 2, 5, 10, 15, 20, 25};
  int pause = kPauses[std::min<int>(count, std::size(kPauses) - 1)];
  long long left = static_cast<long long>(SQLite::LargestBusyTimeout()) - waited;
  sqlite3_sleep(static_cast<int>(std::min<long long>(pause, std::max<long long>(left, 1))));
  return 1;
}

int YieldingProgressHandler(void*) {
  SiteServices::The().Balance();
  return 0;
}

uint32_t CacheSizeSetting(NumericOptionId id) {
  return GetOptionValueNumeric(id);
}

bool BeginsWithMailboxSite(const UStringRef<UTF8>& name) {
  return StartsWithIgnoringCase(name, U8("mailboxsite"));
}

// Mailbox-site names first, then UTF-8 byte order.
bool CompareSiteMailboxFirst(const UStringRef<UTF8>& a, const UStringRef<UTF8>& b) {
  if (BeginsWithMailboxSite(a))
    return true;
  if (BeginsWithMailboxSite(b))
    return false;
  return a < b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The database.

void CreateSiteDataSchema(SQLite::AutoDatabase& db) {
  AutoUString<UTF8> schema = SQLite::DatabaseSchema(db);
  if (schema.SizeInUnits() == 0) {
    SQLite::Transaction t(db, SQLite::Transaction::Deferred);
    for (const char* sql : kCreateSiteTables)
      SQLite::exec(db, sql);
    t.CommitWithRetry();
  }
  if (!Contains(schema.Ref(), U8("ALLOWED_SITES"))) {
    SQLite::Transaction t(db, SQLite::Transaction::Deferred);
    SQLite::exec(db, kCreateAllowedSites);
    t.CommitWithRetry();
  }
}

AutoUString<UTF8> GenerateCacheSizePragma(unsigned n) {
  std::string text = "pragma cache_size=" + std::to_string(n);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  return MakeUString(UStringRef<UTF8>(p, p + text.size()));
}

void ExecuteCacheSizePragma(sqlite3* db, unsigned n) {
  AutoUString<UTF8> sql = GenerateCacheSizePragma(n);
  std::string text(reinterpret_cast<const char*>(sql.begin()), sql.SizeInUnits());
  SQLite::exec(db, text.c_str());
}

namespace {

// The query tools only read the agent's records, often as a user who may write neither the
// database nor its folder, so nothing may be created beside it. While the agent has the
// database open its write-ahead log and index are there and are read through. Once it has
// closed them (the log folded into the database and removed) the file is read as it stands,
// as an unchanging file: a read-only open of a database in write-ahead-log mode would make a
// new log and index beside it wherever the folder is writable (as root), and leave them. A
// missing database reads as an empty one, kept in memory.
SQLite::AutoDatabase OpenSiteDataDbForReading(const FileLocation& location) {
  if (!Exists(location)) {
    SQLite::AutoDatabase db = SQLite::open_db(":memory:");
    CreateSiteDataSchema(db);
    return db;
  }
  const AutoUString<Local8Bit> libPath = location.LibPath();
  const std::string path(reinterpret_cast<const char*>(libPath.begin()));
  struct stat status;
  const bool logBeside =
      lstat((path + "-wal").c_str(), &status) == 0 && lstat((path + "-shm").c_str(), &status) == 0;
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char kDigits[] = "0123456789ABCDEF";
      const auto b = static_cast<unsigned char>(c);
      uri += '%';
      uri += kDigits[b >> 4];
      uri += kDigits[b & 15];
    } else {
      uri += c;
    }
  }
  std::vector<const char*> modes = {"?immutable=1"};
  if (logBeside)
    modes.insert(modes.begin(), "?mode=ro");
  const char* const probe = "select count(*) from sqlite_master";
  for (const char* mode : modes) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2((uri + mode).c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    SQLite::AutoDatabase db(raw);
    if (rc != SQLITE_OK)
      continue;
    sqlite3_extended_result_codes(raw, 1);
    SQLite::busy_timeout(db, SQLiteBusyTimeoutMilliseconds(TimeInterval::Greatest()));
    if (sqlite3_exec(raw, probe, nullptr, nullptr, nullptr) == SQLITE_OK)
      return db;
  }
  // Neither way reads: the plain read-only open raises (or meets) the reason.
  SQLite::AutoDatabase db =
      OpenSQLiteDatabase(location, TimeInterval::Greatest(), ReadOnlyConnection);
  SQLite::exec(db, probe);
  return db;
}

}  // namespace

SQLite::AutoDatabase Site::OpenSiteDataDb(const FileLocation& location) {
  if (SettingsWritesDisabled()) {
    SQLite::AutoDatabase db = OpenSiteDataDbForReading(location);
    sqlite3_busy_handler(db, &BoundedBusyHandler, nullptr);
    sqlite3_progress_handler(db, 100, &YieldingProgressHandler, nullptr);
    ExecuteCacheSizePragma(db, CacheSizeSetting(NumericOptionId::ORVClient_SiteDB_MaxCacheSize));
    return db;
  }
  SQLite::AutoDatabase db =
      OpenSQLiteDatabase(location, TimeInterval::Greatest(), ReadWriteConnection);
  sqlite3_busy_handler(db, &BoundedBusyHandler, nullptr);
  sqlite3_progress_handler(db, 100, &YieldingProgressHandler, nullptr);
  CreateSiteDataSchema(db);
  SQLite::exec(db, "pragma journal_mode=WAL");
  SQLite::exec(db, "pragma journal_size_limit=0");
  SQLite::exec(db, "pragma synchronous=NORMAL");
  ExecuteCacheSizePragma(db, CacheSizeSetting(NumericOptionId::ORVClient_SiteDB_MaxCacheSize));
  return db;
}

SQLite::AutoDatabase& Site::GetSiteDataDb() {
  if (!m_siteDb.Get()) {
    m_siteDb = OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
    m_preparedStmtInitialized = false;
  }
  return m_siteDb;
}

void Site::CloseSiteDataDb() {
  for (const StatementText& s : kStatements)
    s.statement->Dispose();
  m_preparedStmtInitialized = false;
  m_siteDb = SQLite::AutoDatabase();
}

void Site::BuildPreparedStmts() {
  if (m_preparedStmtInitialized)
    return;
  sqlite3* db = GetSiteDataDb();
  for (const StatementText& s : kStatements)
    *s.statement = SQLite::prepare(db, s.sql);
  m_preparedStmtInitialized = true;
}

void Site::ForceCheckpoint() {
  SQLite::exec(GetSiteDataDb(), "pragma wal_checkpoint(TRUNCATE)");
}

#define ORV_SITE_STATEMENT_GETTER(getter, member) \
  SQLite::AutoStmt& Site::getter() {              \
    BuildPreparedStmts();                         \
    return member;                                \
  }
ORV_SITE_STATEMENT_GETTER(GetSiteNotationCountStmt, m_siteNotationCount)
ORV_SITE_STATEMENT_GETTER(GetSiteMessageCountStmt, m_siteMessageCount)
ORV_SITE_STATEMENT_GETTER(GetSelectNotationsCountStmt, m_selectNotationsCount)
ORV_SITE_STATEMENT_GETTER(GetSelectNotationsOrderedStmt, m_selectNotationsOrdered)
ORV_SITE_STATEMENT_GETTER(GetSelectNotationsBySequenceStmt, m_selectNotationsBySequence)
ORV_SITE_STATEMENT_GETTER(GetSelectNotationBufferAndSequenceStmt, m_selectNotationBufferAndSequence)
ORV_SITE_STATEMENT_GETTER(GetSelectSideLinedStmt, m_selectSideLined)
ORV_SITE_STATEMENT_GETTER(GetSelectMessageFileInfoStmt, m_selectMessageFileInfo)
ORV_SITE_STATEMENT_GETTER(GetInsertNotationsStmt, m_insertNotations)
ORV_SITE_STATEMENT_GETTER(GetInsertMessageFileInfoStmt, m_insertMessageFileInfo)
ORV_SITE_STATEMENT_GETTER(GetInsertSideLinedStmt, m_insertSideLined)
ORV_SITE_STATEMENT_GETTER(GetDeleteNotationsStmt, m_deleteNotations)
ORV_SITE_STATEMENT_GETTER(GetDeleteSideLinedStmt, m_deleteSideLined)
ORV_SITE_STATEMENT_GETTER(GetDeleteMessageFileInfoStmt, m_deleteMessageFileInfo)
ORV_SITE_STATEMENT_GETTER(GetMaxFileIdStmt, m_maxFileId)
#undef ORV_SITE_STATEMENT_GETTER

// ---------------------------------------------------------------------------------------
// The registry.

Site* Site::CreateSite(const SiteType& type, const URL& url, const UStringRef<UTF8>& name,
                       const UStringRef<UTF8>& replyTo) {
  if (!SiteNameAvailable(name))
    return nullptr;
  return new Site(name, url, type, replyTo);
}

bool Site::SiteNameAvailable(const UStringRef<UTF8>& name) {
  return name.SizeInUnits() != 0 && FindSiteWithName(name) == nullptr;
}

Site* Site::FindSite(const URL& url) {
  for (Site* s = m_list; s; s = s->m_next)
    if (s->m_siteLocator == url)
      return s;
  return nullptr;
}

Site* Site::FindSiteWithName(const UStringRef<UTF8>& name) {
  for (Site* s = m_list; s; s = s->m_next)
    if (EqualIgnoringCase(s->m_name.Ref(), name))
      return s;
  return nullptr;
}

Site* Site::FindMailboxSite() {
  for (Site* s = m_list; s; s = s->m_next)
    if (s->m_siteType.isMailboxSite)
      return s;
  return nullptr;
}

void Site::DeleteSite(Site& site, const RemovalStop& stop) {
  CopiedUString<UTF8> name(site.m_name);
  delete &site;
  DeleteAllDataInDb(name.Ref());
  DeleteAllFilesInSiteDirectory(name.Ref(), stop);
  SiteMapHolder::SiteDeleted(name.Ref());
}

void Site::DeleteAllDataInDb(const UStringRef<UTF8>& name) {
  SQLite::AutoDatabase db = OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  {
    SQLite::AutoStmt statements[] = {
        SQLite::prepare(db, "DELETE FROM SITEDATA_INFO WHERE SiteName = ?"),
        SQLite::prepare(db, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?"),
        SQLite::prepare(db, "DELETE FROM NOTATION_FILE WHERE Site_Name = ?"),
        SQLite::prepare(db, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?"),
    };
    SQLite::Transaction t(db, SQLite::Transaction::Deferred);
    for (SQLite::AutoStmt& s : statements) {
      SQLite::bind(s, 1, name);
      SQLite::Stepper step(s);
    }
    t.CommitWithRetry();
  }
  db.Dispose();
}

namespace {

// A site's folder goes as far as the system lets it: a folder that is a mount point or
// carries an immutable mark keeps what is refused, and the client log says what stayed. A
// site is removed during a client reset too, which nothing left on disk may end, and which
// the agent's stop ends at once however many files the site has: what the stop leaves is
// renamed aside, so that the site made again starts in an empty folder, and goes at the next
// start. A folder that cannot be renamed (a mount point) is removed to its end.
void RemoveSiteFolder(const FileLocation& folder, const RemovalStop& stop = RemovalStop()) {
  RemovalLeftovers left =
      StoragePath::DeleteAsFarAsPossibleIfEqualToOrBelowDataLocation(folder, stop);
  if (left.stopped) {
    if (StoragePath::SetAsideForRemoval(folder)) {
      AutoUString<UTF8> line = MakeUString(U8("The removal of \""));
      line += folder.GetDisplayPath().Ref();
      line += U8("\" was stopped; the rest of it is removed at the next start");
      SiteServices::The().ClientLog(line.Ref());
      return;
    }
    left = StoragePath::DeleteAsFarAsPossibleIfEqualToOrBelowDataLocation(folder);
  }
  if (!left.Complete())
    SiteServices::The().ClientLog(left.LogLine(folder).Ref());
}

}  // namespace

void Site::DeleteAllFilesInSiteDirectory(const UStringRef<UTF8>& name, const RemovalStop& stop) {
  RemoveSiteFolder(StoragePath::SiteAdviceLocation(name), stop);
}

void Site::RemoveSetAsideFolders(const RemovalStop& stop) {
  const FileLocation folder = StoragePath::SetAsideLocation();
  if (!Exists(folder))
    return;
  AutoUString<UTF8> line = MakeUString(U8("Removing what stopped removals left in \""));
  line += folder.GetDisplayPath().Ref();
  line += U8("\"");
  SiteServices::The().ClientLog(line.Ref());
  const RemovalLeftovers left = StoragePath::RemoveSetAside(stop);
  if (left.stopped)
    SiteServices::The().ClientLog(
        U8("The removal was stopped; the rest of it is removed at the next start"));
  else if (!left.Complete())
    SiteServices::The().ClientLog(left.LogLine(folder).Ref());
}

void Site::ReleaseAll() {
  // As DestroyAll: the objects go, not the local notation files.
  NotationFile::ReleaseAll();
  for (Site* s = m_list; s;) {
    Site* next = s->m_next;
    delete s;
    s = next;
  }
}

void Site::EndAll() {
  for (Site* s = m_list; s; s = s->m_next)
    s->RemoveLeftovers();
}

void Site::DestroyAll() {
  // Every site object goes, as at the stop, not its files: the local notation files stay
  // where they are (the database holds their records, and the next start writes each over
  // at its first change), so the stop waits on no removal of them.
  NotationFile::ReleaseAll();
  while (m_list)
    delete m_list;
}

unsigned Site::Count() {
  unsigned n = 0;
  for (Site* s = m_list; s; s = s->m_next)
    ++n;
  return n;
}

void Site::InsertInRegistry() {
  Site** link = &m_list;
  while (*link && !CompareSiteMailboxFirst(m_name.Ref(), (*link)->m_name.Ref()))
    link = &(*link)->m_next;
  m_next = *link;
  *link = this;
}

void Site::UnlinkFromRegistry() {
  for (Site** link = &m_list; *link; link = &(*link)->m_next)
    if (*link == this) {
      *link = m_next;
      m_next = nullptr;
      return;
    }
}

// ---------------------------------------------------------------------------------------
// One site.

Site::Site(const UStringRef<UTF8>& name, const URL& siteLocator, const SiteType& siteType,
           const UStringRef<UTF8>& replyTo)
    : m_name(name),
      m_siteLocator(siteLocator),
      m_siteType(siteType),
      m_replyTo(replyTo),
      m_siteFolder(StoragePath::SiteAdviceLocation(name)),
      m_dataFolder(StoragePath::SiteDataLocation(m_siteFolder)),
      m_notationFolder(StoragePath::SiteNotationLocation(m_dataFolder)),
      m_gatherFolder(StoragePath::SiteGatherLocation(m_dataFolder)),
      m_downloadFolder(StoragePath::SiteDownloadLocation(m_siteFolder)),
      m_omittedFiles(m_dataFolder) {
  InsertInRegistry();
  try {
    // Other users may read a content site's folders but never write them; the mailbox
    // site's are the agent's alone.
    CreateSiteDirectories(DirectoryCreatingInfo(m_siteType.isMailboxSite ? 0700 : 0755));
    m_siteMap = SiteMapHolder::SiteAdded(
        m_siteFolder, name, siteLocator, siteType, 0, m_statistics.startDate, m_statistics.lastDate,
        m_scheduleOption, m_currentVersion, m_currentManyVersion, m_publisherRepeat, m_userRepeat);
    m_maxCacheSize = CacheSizeSetting(NumericOptionId::ORVClient_SiteDB_MaxCacheSize);
    m_minCacheSize = CacheSizeSetting(NumericOptionId::ORVClient_SiteDB_MinCacheSize);
  } catch (...) {
    UnlinkFromRegistry();
    throw;
  }
}

Site::~Site() {
  // Every file leaves the index before the first goes: a file that goes takes the entries
  // left before it out in one sweep of the index, so leaving and going one file at a time
  // swept the whole index for each file not last in it.
  for (MessageFile* file = m_firstMessageFile; file; file = file->next_)
    SiteServices::The().Problematic(*file, false);
  while (m_firstMessageFile)
    delete m_firstMessageFile;  // unlinks itself
  UnlinkFromRegistry();
  RemoveLeftovers();
}

void Site::RemoveLeftovers() {
  try {
    for (FileLoop loop(m_notationFolder, U8(""), false); loop.Unfinished(); ++loop)
      if (loop->IsFile())
        ForceNonexistenceWithRetry(loop->Location(), ClientFileRetryLog::The());
    ForceNonexistenceWithRetry(m_notationFolder, ClientFileRetryLog::The());
  } catch (...) {
    // Best effort: a file that cannot be removed stays; the site is gone either way.
  }
  try {
    RemoveSiteFolder(m_downloadFolder);
  } catch (...) {
    // Best effort: what cannot be removed stays; the site is gone either way.
  }
  try {
    for (FileLoop loop(m_siteFolder, AdviceFileTypes::HTML()); loop.Unfinished(); ++loop)
      if (loop->IsFile() && StoragePath::IsReservedFileLocation(loop->Location()))
        ForceNonexistenceWithRetry(loop->Location(), ClientFileRetryLog::The());
  } catch (...) {
    // Best effort: a file that cannot be removed stays; the site is gone either way.
  }
}

void Site::SetStatusText() {
  SiteServices::The().SiteStatus(*this, m_statistics);
}

AutoUString<UTF8> Site::SiteTag() const {
  UStringRef<UTF8> url = m_siteLocator.Text();
  const uint8_t* slash = RFind(url, U8("/"));
  if (slash == url.end())
    throw BadSiteURL();
  return MakeUString(UStringRef<UTF8>(slash + 1, url.end()));
}

UStringRef<UTF8> Site::SiteLocatorDecoded() const {
  if (m_decodedLocator.SizeInUnits() == 0 && m_siteLocator.Text().SizeInUnits() != 0)
    m_decodedLocator = CopiedUString<UTF8>(PercentDecodeUTF8(m_siteLocator.Text()));
  return m_decodedLocator.Ref();
}

void Site::CreateSiteDirectories(const DirectoryCreatingInfo& info) {
  m_folderCreated = !Exists(m_siteFolder);
  for (const FileLocation* folder :
       {&m_siteFolder, &m_dataFolder, &m_notationFolder, &m_gatherFolder, &m_downloadFolder})
    ForceDirectoryExistenceWithInfoWithRetry(*folder, info, ClientFileRetryLog::The());
}

void Site::InternalizeLocation() {
  if (m_firstMessageFile)
    m_siteLocator = files::UnixPlatform::MakeFileURL(m_firstMessageFile->Location());
}

FileReadingPath& Site::GetFileReadingPath() {
  if (!m_siteDataFile.IsOpen())
    m_siteDataFile.OpenExisting(StoragePath::GetSiteDataFileLocation(m_name.Ref()), false);
  return m_siteDataFile;
}

}  // namespace orv::registry
