// Loading and saving a site, and the operations that change its state.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/binary_serialization.h"
#include "foundation/base/errors/exception_pl.h"
#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/text/text_ops.h"
#include "trust/registry/message_file.h"
#include "trust/registry/notation_file.h"
#include "trust/registry/side_lined_state.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "trust/registry/site.h"
#include "trust/registry/site_conversion.h"
#include "trust/registry/site_map_holder.h"
#include "trust/registry/site_row.h"
#include "trust/registry/site_masthead.h"
#include "trust/registry/site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

// Whether a stored file name names one file inside the site folder.
bool NamesOneFile(const UStringRef<UTF8>& name) {
  size_t n = name.SizeInUnits();
  if (n == 0 || name == U8(".") || name == U8(".."))
    return false;
  for (const uint8_t* p = name.begin(); p != name.end(); ++p)
    if (*p == 0 || *p == '/')
      return false;
  return true;
}

uint32_t Seconds(Instant t) {
  return static_cast<uint32_t>(t.Microseconds() / 1000000);
}

Instant FromSeconds(uint32_t s) {
  return Instant(int64_t{s} * 1000000);
}

void Feed(ChecksumReceiver& crc, const UStringRef<UTF8>& text) {
  crc.Receive(ConstData(text.begin(), text.SizeInUnits()));
}

void Feed32(ChecksumReceiver& crc, uint32_t v) {
  unsigned char b[4];
  Data(b, 4) << LittleEndian<4>(v);
  crc.Receive(ConstData(b, 4));
}

void Feed64(ChecksumReceiver& crc, uint64_t v) {
  unsigned char b[8];
  Data(b, 8) << LittleEndian<8>(v);
  crc.Receive(ConstData(b, 8));
}

UStringRef<UTF8> TextOf(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

const char kSelectSiteVersion[] = "SELECT SiteVersion FROM SITEDATA_INFO WHERE SiteName = ?";
const char kSelectSiteRow[] =
    "SELECT SiteVersion, SiteType, SiteURL, Position, SiteReplyTo,Stats_StartDate, "
    "Stats_LastDate, Stats_LastScheduled, ScheduleOption, ScheduleUserRepeat, "
    "SchedulePublisherRepeat,CurrentVersion, CurrentManyVersion, Stats_TotalEvaluationTime, "
    "Stats_NumberOfEvaluations, Stats_LastStatus,Protect, Stats_FailuresCount, "
    "Stats_SkipGatheringCount, OriginatingClientVersion, XForm115Faults,LastCountedTag, "
    "SiteFlagsTag, CheckValue FROM SITEDATA_INFO WHERE SiteName = ?";
const char kReplaceSiteRow[] =
    "REPLACE INTO SITEDATA_INFO (SiteName, SiteVersion, SiteType, SiteURL, Position, "
    "SiteReplyTo, Stats_StartDate, Stats_LastDate, Stats_LastScheduled, ScheduleOption, "
    "ScheduleUserRepeat, SchedulePublisherRepeat, CurrentVersion, CurrentManyVersion, "
    "Stats_TotalEvaluationTime, Stats_NumberOfEvaluations, Stats_LastStatus, Protect, "
    "Stats_FailuresCount, Stats_SkipGatheringCount, OriginatingClientVersion, XForm115Faults, "
    "LastCountedTag, SiteFlagsTag, CheckValue) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

uint32_t CountRows(SQLite::AutoStmt& statement, const UStringRef<UTF8>& name) {
  SQLite::bind(statement, 1, name);
  SQLite::Stepper step(statement);
  return SQLite::column<uint32_t>(statement, 0);
}

void ReadSideLinedStateFromDb(SideLinedState& state, SQLite::AutoStmt& select,
                              const UStringRef<UTF8>& name, uint32_t fileId) {
  SQLite::bind(select, 1, name);
  SQLite::bind(select, 2, fileId);
  for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
    ConstBuffer in(SQLite::column_blob(select, 0));
    state.AddInspectorFingerPrint(ReadInspectionFingerprint(in));
  }
}

// The check value of a file's stored notation rows in sequence order, as the save that
// wrote them computed it.
uint32_t StoredNotationsChecksum(const UStringRef<UTF8>& site, uint32_t fileId) {
  ChecksumReceiver checksum;
  SQLite::AutoStmt& select = Site::GetSelectNotationsOrderedStmt();
  SQLite::bind(select, 1, site);
  SQLite::bind(select, 2, fileId);
  for (SQLite::Stepper step(select); step.HasRow(); step.step())
    checksum.Receive(SQLite::column_blob(select, 0));
  return checksum.Checksum();
}

}  // namespace

void StartRowCheckValue(ChecksumReceiver& crc, const SiteRow& r) {
  crc.Start();
  Feed(crc, r.siteVersion.Ref());
  Feed(crc, r.siteType.Ref());
  Feed(crc, r.siteUrl.Ref());
  Feed(crc, r.replyTo.Ref());
  for (uint32_t v : {r.startDate, r.lastDate, r.lastScheduled, uint32_t{r.scheduleOption},
                     r.userRepeat, r.publisherRepeat, r.currentVersion})
    Feed32(crc, v);
  for (uint32_t part : r.manyVersion)
    Feed32(crc, part);
  CalculateSiteCrc(crc, r.totalEvaluationTime, r.numberOfEvaluations, r.lastStatus, r.protect,
                   r.failuresCount, r.skipGatheringCount);
}

SiteRow ReadSiteRow(sqlite3* db, const UStringRef<UTF8>& name) {
  SiteRow r;
  SQLite::AutoStmt select = SQLite::prepare(db, kSelectSiteRow);
  SQLite::bind(select, 1, name);
  SQLite::Stepper step(select);
  if (!step.HasRow())
    return r;
  r.exists = true;
  int c = 0;
  r.siteVersion = SQLite::column<UStringRef<UTF8>>(select, c++);
  r.siteType = SQLite::column<UStringRef<UTF8>>(select, c++);
  r.siteUrl = SQLite::column<UStringRef<UTF8>>(select, c++);
  r.position = SQLite::column<uint32_t>(select, c++);
  r.replyTo = SQLite::column<UStringRef<UTF8>>(select, c++);
  r.startDate = SQLite::column<uint32_t>(select, c++);
  r.lastDate = SQLite::column<uint32_t>(select, c++);
  r.lastScheduled = SQLite::column<uint32_t>(select, c++);
  // Stored as the enumeration's signed 32-bit value (an older agent's option of 2^31 or more
  // is negative in the row): read back as its 32 bits.
  r.scheduleOption = SQLite::column<ScheduleOption>(select, c++);
  r.userRepeat = SQLite::column<uint32_t>(select, c++);
  r.publisherRepeat = SQLite::column<uint32_t>(select, c++);
  r.currentVersion = SQLite::column<uint32_t>(select, c++);
  if (SQLite::column_type(select, c) == SQLITE_NULL)
    ++c;
  else
    r.manyVersion = SQLite::column<ManyVersionOfSize<128>>(select, c++);
  r.totalEvaluationTime = SQLite::column<int64_t>(select, c++);
  r.numberOfEvaluations = SQLite::column<uint32_t>(select, c++);
  r.lastStatus = SQLite::column<bool>(select, c++);
  r.protect = SQLite::column<bool>(select, c++);
  r.failuresCount = SQLite::column<uint32_t>(select, c++);
  r.skipGatheringCount = SQLite::column<uint32_t>(select, c++);
  r.originatingClientVersion = SQLite::column<UStringRef<UTF8>>(select, c++);
  r.xformFaults = SQLite::column<uint8_t>(select, c++);
  r.lastCountedTag = SQLite::column<uint32_t>(select, c++);
  r.siteFlagsTag = SQLite::column<uint32_t>(select, c++);
  r.checkValue = SQLite::column<uint32_t>(select, c++);
  return r;
}

void UpdateSiteDataInfo(sqlite3* db, const UStringRef<UTF8>& name, const SiteRow& r) {
  SQLite::AutoStmt replace = SQLite::prepare(db, kReplaceSiteRow);
  int c = 1;
  SQLite::bind(replace, c++, name);
  SQLite::bind(replace, c++, r.siteVersion.Ref());
  SQLite::bind(replace, c++, r.siteType.Ref());
  SQLite::bind(replace, c++, r.siteUrl.Ref());
  SQLite::bind(replace, c++, r.position);
  SQLite::bind(replace, c++, r.replyTo.Ref());
  SQLite::bind(replace, c++, r.startDate);
  SQLite::bind(replace, c++, r.lastDate);
  SQLite::bind(replace, c++, r.lastScheduled);
  SQLite::bind(replace, c++, r.scheduleOption);
  SQLite::bind(replace, c++, r.userRepeat);
  SQLite::bind(replace, c++, r.publisherRepeat);
  SQLite::bind(replace, c++, r.currentVersion);
  SQLite::bind(replace, c++, r.manyVersion);
  SQLite::bind(replace, c++, r.totalEvaluationTime);
  SQLite::bind(replace, c++, r.numberOfEvaluations);
  SQLite::bind(replace, c++, r.lastStatus);
  SQLite::bind(replace, c++, r.protect);
  SQLite::bind(replace, c++, r.failuresCount);
  SQLite::bind(replace, c++, r.skipGatheringCount);
  SQLite::bind(replace, c++, r.originatingClientVersion.Ref());
  SQLite::bind(replace, c++, r.xformFaults);
  SQLite::bind(replace, c++, r.lastCountedTag);
  SQLite::bind(replace, c++, r.siteFlagsTag);
  SQLite::bind(replace, c++, r.checkValue);
  SQLite::Stepper step(replace);
}

// ---------------------------------------------------------------------------------------
// Check values.

void CalculateMsgFileCrc(ChecksumReceiver& crc, const UStringRef<UTF8>& fileName, uint32_t fileId,
                         uint32_t size, uint32_t date, uint32_t bits) {
  crc.Start();
  Feed(crc, fileName);
  for (uint32_t v : {fileId, size, date, bits})
    Feed32(crc, v);
}

namespace {

// A file's id, size, date and side-lining as a row holds them, as one value: a file whose row
// has its shape is the one on disk to the next start, whatever notations the row holds.
uint32_t RowShape(uint32_t fileId, uint32_t size, uint32_t date, bool sideLined) {
  ChecksumReceiver crc;
  crc.Start();
  for (uint32_t v : {fileId, size, date, sideLined ? 1u : 0u})
    Feed32(crc, v);
  return crc.Checksum();
}

}  // namespace

void CalculateSiteCrc(ChecksumReceiver& crc, int64_t totalEvaluationTime,
                      uint32_t numberOfEvaluations, bool lastStatus, bool protect,
                      uint32_t failuresCount, uint32_t skipGatheringCount) {
  Feed64(crc, static_cast<uint64_t>(totalEvaluationTime));
  Feed32(crc, numberOfEvaluations);
  unsigned char flags[2] = {static_cast<unsigned char>(lastStatus ? 1 : 0),
                            static_cast<unsigned char>(protect ? 1 : 0)};
  crc.Receive(ConstData(flags, 2));
  Feed32(crc, failuresCount);
  Feed32(crc, skipGatheringCount);
}

void Site::StartCheckValue(ChecksumReceiver& crc, const UStringRef<UTF8>& siteVersion) const {
  SiteRow r;
  r.siteVersion = siteVersion;
  r.siteType = m_siteType.AsString();
  r.siteUrl = m_siteLocator.Text();
  r.replyTo = m_replyTo;
  r.startDate = Seconds(m_statistics.startDate);
  r.lastDate = Seconds(m_statistics.lastDate);
  r.lastScheduled = Seconds(m_statistics.lastScheduled);
  r.scheduleOption = m_scheduleOption;
  r.userRepeat = m_userRepeat;
  r.publisherRepeat = m_publisherRepeat;
  r.currentVersion = m_currentVersion;
  r.manyVersion = m_currentManyVersion;
  r.totalEvaluationTime = m_statistics.totalEvaluationTime;
  r.numberOfEvaluations = m_statistics.numberOfEvaluations;
  r.lastStatus = m_statistics.lastStatus;
  r.protect = m_protect;
  r.failuresCount = m_statistics.failuresCount;
  r.skipGatheringCount = m_statistics.skipGatheringCount;
  StartRowCheckValue(crc, r);
}

// ---------------------------------------------------------------------------------------
// Loading.

Site* Site::Load(const UStringRef<UTF8>& name, const Site* actionSite,
                 unsigned long long computerId) {
  // A site data file of an older agent becomes the site's rows first.
  ConvertSiteDataFile(name);
  SiteRow row;
  bool converted = false;
  {
    SQLite::AutoDatabase db = OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
    bool older = false;
    {
      SQLite::AutoStmt select = SQLite::prepare(db, kSelectSiteVersion);
      SQLite::bind(select, 1, name);
      SQLite::Stepper step(select);
      older =
          step.HasRow() && SQLite::column<UStringRef<UTF8>>(select, 0) != U8(cSITE_DATA_VERSION);
    }
    // A row of an older record version is rewritten first; a missing row has nothing to
    // convert.
    if (older)
      TransformSiteData(db, name);
    converted = older;
    row = ReadSiteRow(db, name);
    SiteType type(row.siteType.Ref());
    if (!(type.isActionSite && !type.isOperatorSite && !type.isCustomSite) && !type.isMailboxSite) {
      uint32_t messages = CountRows(GetSiteMessageCountStmt(), name);
      uint32_t notations = CountRows(GetSiteNotationCountStmt(), name);
      if (messages == 0 && notations != 0) {
        db.Dispose();
        SiteServices& services = SiteServices::The();
        std::string n(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
        services.DebugMessage(TextOf("ERROR - SiteData.db mismatch loading site " + n));
        services.DebugMessage(U8("messageCount = 0"));
        services.DebugMessage(TextOf("notationCount = " + std::to_string(notations)));
        throw SiteDataDBMismatch();
      }
    }
    db.Dispose();
  }

  ChecksumReceiver crc;
  StartRowCheckValue(crc, row);
  SiteType type(row.siteType.Ref());
  bool hadEntry = SiteMapHolder::SearchForSiteName(name) != nullptr;
  Site* site = CreateSite(type, URL(row.siteUrl.Ref()), name, row.replyTo.Ref());
  if (!site)
    throw FormatError();
  site->m_sweepDue = converted;

  // All or nothing: a load that fails from here on leaves no site object behind, and no
  // site-map entry or folder that the load itself made.
  try {
    site->m_changed = false;
    site->m_statistics.startDate = FromSeconds(row.startDate);
    site->m_statistics.lastDate = FromSeconds(row.lastDate);
    site->m_statistics.lastScheduled = FromSeconds(row.lastScheduled);
    site->m_statistics.totalEvaluationTime = row.totalEvaluationTime;
    site->m_statistics.numberOfEvaluations = row.numberOfEvaluations;
    site->m_statistics.lastStatus = row.lastStatus;
    site->m_statistics.failuresCount = row.failuresCount;
    site->m_statistics.skipGatheringCount = row.skipGatheringCount;
    site->m_protect = row.protect;
    site->m_scheduleOption = row.scheduleOption;
    site->m_userRepeat = row.userRepeat;
    site->m_publisherRepeat = row.publisherRepeat;
    if (row.startDate == 0) {
      site->m_statistics.startDate = Instant::Now();
      SiteMapHolder::SetStartDate(name, site->m_statistics.startDate);
      SiteServices::The().SiteDataChanged();
      site->m_changed = true;
    }

    site->ReadSiteMessageFileInfo(GetSiteDataDb(), crc);
    if (row.checkValue != crc.Checksum())
      throw InvalidCRC();

    site->m_originatingClientVersion = WinVersionFromString(row.originatingClientVersion.Ref());
    site->m_xformFaults = row.xformFaults;
    site->m_lastCountedTag = FromSeconds(row.lastCountedTag);
    site->m_siteFlagsTag = row.siteFlagsTag;
    site->m_changed = true;
    site->SetVersionInfo(row.currentVersion, row.manyVersion);

    if (!type.isOperatorSite && !type.isCustomSite && !type.isMailboxSite) {
      SiteMastheadFacts masthead =
          ReadSiteMasthead(StoragePath::SiteMastheadLocation(site->m_dataFolder),
                           SiteServices::The().MastheadGuard());
      if (!masthead.relevant)
        throw MastheadNotRelevant();
      if (masthead.gatherUrl.IsEmpty())
        throw FormatError();
      if (masthead.gatherUrl != site->m_siteLocator) {
        DeleteSite(*site);
        return nullptr;
      }
      site->m_mastheadType = masthead.type;
    } else {
      if (!actionSite)
        throw FormatError();
      site->m_mastheadType = actionSite->m_mastheadType;
    }
    site->m_omittedFiles.Load(computerId);
    site->m_rowsOwned = true;
  } catch (...) {
    bool folderCreated = site->m_folderCreated;
    delete site;
    if (!hadEntry)
      SiteMapHolder::SiteDeleted(name);
    if (folderCreated) {
      try {
        Site::DeleteAllFilesInSiteDirectory(name);
      } catch (...) {
        // Best-effort removal on the failure path; the failure is passed on.
      }
    }
    throw;
  }
  return site;
}

namespace {

// A file whose size or date is not what its row holds, or that cannot be examined, changed.
bool SideLinedFileChanged(const MessageFile& file, int status,
                          const files::UnixPlatform::UnixFileInfo& onDisk) {
  try {
    return file.FileChanged(status, onDisk);
  } catch (const MessageFileError&) {
    return true;
  }
}

}  // namespace

void Site::ReadSiteMessageFileInfo(sqlite3* db, ChecksumReceiver& checkValue) {
  SiteServices& services = SiteServices::The();
  ExecuteCacheSizePragma(db, m_maxCacheSize);
  SQLite::Transaction transaction(db, SQLite::Transaction::Deferred);
  uint64_t sum = 0;
  unsigned rows = 0;
  std::vector<uint32_t> goneIds;
  SQLite::AutoStmt& select = GetSelectMessageFileInfoStmt();
  SQLite::bind(select, 1, m_name.Ref());
  for (SQLite::Stepper step(select); step.HasRow(); step.step()) {
    // The name's text stays valid until the next step.
    UStringRef<UTF8> fileName = SQLite::column<UStringRef<UTF8>>(select, 0);
    uint32_t fileId = SQLite::column<uint32_t>(select, 1);
    uint32_t size = SQLite::column<uint32_t>(select, 2);
    uint32_t date = SQLite::column<uint32_t>(select, 3);
    uint32_t bits = SQLite::column<uint32_t>(select, 4);
    ChecksumReceiver fileCrc;
    CalculateMsgFileCrc(fileCrc, fileName, fileId, size, date, bits);
    // A row whose name is no single file of the folder (written by a faulty older file)
    // is taken as a file gone: its location would be another file, or the folder itself.
    bool named = NamesOneFile(fileName);
    FileLocation location;
    // One status read serves both the existence test and the restore's change test.
    files::UnixPlatform::UnixFileInfo onDisk;
    int status = ENOENT;
    if (named) {
      location = StoragePath::LocalSiteFile(m_siteFolder, FileName(fileName));
      status = onDisk.Set(location);
    }
    if (named && onDisk.Kind() != files::UnixPlatform::kStatusNone) {
      auto* file = new MessageFile(*this, location, size, FromSeconds(date));
      file->SetFileId(fileId);
      if (bits & 4)
        file->SetUnprocessed(true);
      file->SetAbsoluteReport((bits & 1) != 0);
      // Whether the file is as its rows hold it: a file read afresh is written by the next save.
      bool asStored = true;
      if ((bits & 2) == 0) {
        ChecksumReceiver notations;
        NotationFile::RestoreNotations(*file, notations, fileId, &onDisk, status);
        file->SetNotationChecksum(notations.Checksum());
        Feed32(fileCrc, file->NotationChecksum());
        asStored = file->NotationStore() != nullptr && file->NotationStore()->inDatabaseOnly;
      } else if (SideLinedFileChanged(*file, status, onDisk)) {
        asStored = false;
        // A new text put in place after the save that side-lined the file (the save after
        // its gather failed): the stored state is the old text's, and skipping the file
        // while the computer seems unchanged would never evaluate the new one. It is read
        // afresh, as a changed file with notations is.
        std::string line = "Site::Load side-lined file changed ";
        AutoUString<UTF8> path = location.GetDisplayPath();
        line.append(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
        services.ClientLog(TextOf(line));
        file->SetFoundChangedAtLoad(true);
        services.ReadAdviceFile(*file, false);
      } else {
        ReadSideLinedStateFromDb(file->GetSideLinedState(), GetSelectSideLinedStmt(), m_name.Ref(),
                                 fileId);
        std::string line = "Loading file to side line. ";
        AutoUString<UTF8> path = location.GetDisplayPath();
        line.append(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
        services.DebugMessage(TextOf(line));
        file->SetSideLined(true);
        file->SetFileMissing(true);
      }
      file->RecordSavedRow(fileCrc.Checksum(), asStored);
      file->savedShape_ = RowShape(fileId, size, date, (bits & 2) != 0);
    } else {
      // A file removed while the agent was down: the save fed its rows' check value, so
      // the load must too, or one vanished file would fail the whole site.
      if ((bits & 2) == 0)
        Feed32(fileCrc, StoredNotationsChecksum(m_name.Ref(), fileId));
      goneIds.push_back(fileId);
      NoteFileId(fileId);
      m_goneRows.push_back(GoneRow{CopiedUString<UTF8>(fileName), fileCrc.Checksum()});
    }
    sum += fileCrc.Checksum();
    if (++rows % 8 == 0)
      services.Balance();
  }
  transaction.Commit();
  Feed64(checkValue, sum);
  m_savedSum = sum;
  ExecuteCacheSizePragma(db, m_minCacheSize);
  // The next save drops the rows of the vanished files with their file rows, or a site
  // whose files all went would hold notations and no files, which no load accepts. An id
  // that a file still here holds too keeps its rows.
  if (goneIds.empty())
    return;
  std::vector<uint32_t> held;
  for (MessageFileLoop loop(this); loop; ++loop)
    held.push_back(loop->FileId());
  std::sort(held.begin(), held.end());
  for (uint32_t id : goneIds)
    if (!std::binary_search(held.begin(), held.end(), id))
      AddDeletedMessageFile(id);
}

// ---------------------------------------------------------------------------------------
// Saving.

void Site::Save(unsigned long long computerId) {
  SaveSome(computerId, static_cast<std::size_t>(-1));
}

bool Site::SaveSome(unsigned long long computerId, std::size_t waiting) {
  const SiteMap* entry = SiteMapHolder::SearchForSiteName(m_name.Ref());
  if (!entry)
    return true;
  try {
    Save(entry->position, computerId, waiting);
    return true;
  } catch (...) {
    std::string line = "ERROR saving the site ";
    line.append(reinterpret_cast<const char*>(m_name.begin()), m_name.SizeInUnits());
    SiteServices::The().DebugMessage(TextOf(line));
    return false;
  }
}

std::size_t Site::UnsavedFileCount() const {
  return static_cast<std::size_t>(std::count_if(m_unsavedFiles.begin(), m_unsavedFiles.end(),
                                                [](MessageFile* f) { return f; }));
}

void Site::Save(unsigned position, unsigned long long computerId, std::size_t waiting) {
  SiteServices& services = SiteServices::The();
  services.FlushDirty(*this);
  services.Balance();

  ChecksumReceiver crc;
  StartCheckValue(crc, U8(cSITE_DATA_VERSION));
  sqlite3* db = GetSiteDataDb();

  // Rows of this name that the site does not own go at its first save: every file is then
  // written.
  if (!m_rowsOwned)
    for (MessageFileLoop loop(this); loop; ++loop)
      loop->MarkUnsaved();
  // A bounded save writes the files whose rows would no longer name them first (a file the
  // next start would take for another without its row), then as many of the others as the
  // bound lets; the list keeps that order, so those left are the last.
  std::size_t writing = m_unsavedFiles.size();
  const bool bounded = m_rowsOwned && waiting < m_unsavedFiles.size();
  if (bounded) {
    std::vector<MessageFile*> must, may;
    for (MessageFile* file : m_unsavedFiles)
      if (file)
        (file->HasSavedRow() &&
                 file->savedShape_ == RowShape(file->FileId(), static_cast<uint32_t>(file->Size()),
                                               Seconds(file->Date()), file->SideLined())
             ? may
             : must)
            .push_back(file);
    writing = must.size() + std::min(waiting, may.size());
    must.insert(must.end(), may.begin(), may.end());
    m_unsavedFiles.swap(must);
    for (std::size_t i = 0; i < m_unsavedFiles.size(); ++i)
      m_unsavedFiles[i]->unsavedSlot_ = static_cast<uint32_t>(i);
  }
  // What the transaction changes in memory is put back when it fails, so that a later save
  // neither reuses an id nor forgets a deleted file.
  std::vector<uint32_t> deletedBefore = m_deletedFileIds;
  const uint32_t largestBefore = m_largestId;
  std::vector<MessageFile*> newIds;
  for (MessageFile* file : m_unsavedFiles)
    if (file && file->FileId() == 0)
      newIds.push_back(file);
  try {
    ExecuteCacheSizePragma(db, m_maxCacheSize);
    SQLite::Transaction transaction(db, SQLite::Transaction::Deferred);
    WriteSiteMessageFileInfo(crc, writing);
    SQLite::AutoStmt replace = SQLite::prepare(db, kReplaceSiteRow);
    int c = 1;
    SQLite::bind(replace, c++, m_name.Ref());
    SQLite::bind(replace, c++, U8(cSITE_DATA_VERSION));
    SQLite::bind(replace, c++, m_siteType.AsString());
    SQLite::bind(replace, c++, m_siteLocator.Text());
    SQLite::bind(replace, c++, uint32_t{position});
    SQLite::bind(replace, c++, m_replyTo.Ref());
    SQLite::bind(replace, c++, Seconds(m_statistics.startDate));
    SQLite::bind(replace, c++, Seconds(m_statistics.lastDate));
    SQLite::bind(replace, c++, Seconds(m_statistics.lastScheduled));
    SQLite::bind(replace, c++, m_scheduleOption);
    SQLite::bind(replace, c++, m_userRepeat);
    SQLite::bind(replace, c++, m_publisherRepeat);
    SQLite::bind(replace, c++, m_currentVersion);
    SQLite::bind(replace, c++, m_currentManyVersion);
    SQLite::bind(replace, c++, m_statistics.totalEvaluationTime);
    SQLite::bind(replace, c++, m_statistics.numberOfEvaluations);
    SQLite::bind(replace, c++, m_statistics.lastStatus);
    SQLite::bind(replace, c++, m_protect);
    SQLite::bind(replace, c++, m_statistics.failuresCount);
    SQLite::bind(replace, c++, m_statistics.skipGatheringCount);
    AutoUString<UTF8> origin = m_originatingClientVersion.AsUString();
    SQLite::bind(replace, c++, origin.Ref());
    SQLite::bind(replace, c++, m_xformFaults);
    SQLite::bind(replace, c++, Seconds(m_lastCountedTag));
    SQLite::bind(replace, c++, m_siteFlagsTag);
    SQLite::bind(replace, c++, crc.Checksum());
    { SQLite::Stepper step(replace); }
    replace.Dispose();
    transaction.CommitWithRetry();
    m_rowsOwned = true;
  } catch (...) {
    m_deletedFileIds = deletedBefore;
    m_largestId = largestBefore;
    for (MessageFile* file : newIds)
      file->SetFileId(0);
    try {
      ExecuteCacheSizePragma(db, m_minCacheSize);
    } catch (...) {
      // The cache size is a tuning; the failure of the save is passed on.
    }
    throw;
  }
  // Committed: the database holds what the list's files hold now.
  m_savedSum = m_pendingSum;
  m_goneRows.clear();
  m_sweepDue = false;
  std::vector<MessageFile*> saved;
  saved.swap(m_unsavedFiles);
  const size_t written = m_pendingValues.size();
  for (size_t i = 0; i < saved.size(); ++i)
    if (MessageFile* file = saved[i]) {
      file->unsavedSlot_ = MessageFile::kNotUnsaved;
      if (i < written) {
        file->savedRow_ = true;
        file->savedValue_ = m_pendingValues[i];
        file->savedShape_ = m_pendingShapes[i];
      } else {
        NoteUnsaved(*file);  // joined while the rows were written: the next save writes it
      }
    }
  std::vector<uint32_t>().swap(m_pendingValues);
  std::vector<uint32_t>().swap(m_pendingShapes);
  ExecuteCacheSizePragma(db, m_minCacheSize);
  if (m_siteDataFile.IsOpen())
    m_siteDataFile.Close();
  // Only files whose notations were written can have left a local notation file.
  unsigned n = 0;
  for (size_t i = 0; i < written; ++i)
    if (MessageFile* file = saved[i]) {
      file->SiteDataContainsNotations();
      if (++n % 16 == 0)
        services.Balance();
    }
  m_omittedFiles.Save(computerId);
  m_changed = bounded && !m_unsavedFiles.empty();
}

void Site::NoteGivenId(uint32_t id) {
  if (id == 0)
    return;
  if (id > m_largestId) {
    m_largestId = id;
    return;
  }
  // Not beyond every id the site had: another file may hold it too (rows of earlier agents).
  auto at = std::lower_bound(m_sharedIds.begin(), m_sharedIds.end(), id);
  if (at == m_sharedIds.end() || *at != id)
    m_sharedIds.insert(at, id);
}

void Site::NoteUnsaved(MessageFile& file) {
  if (file.unsavedSlot_ != MessageFile::kNotUnsaved)
    return;
  file.unsavedSlot_ = static_cast<uint32_t>(m_unsavedFiles.size());
  m_unsavedFiles.push_back(&file);
}

void Site::ForgetUnsaved(MessageFile& file) {
  if (file.unsavedSlot_ == MessageFile::kNotUnsaved)
    return;
  m_unsavedFiles[file.unsavedSlot_] = nullptr;
  file.unsavedSlot_ = MessageFile::kNotUnsaved;
  // A load puts each file on the list and takes it off again at once: the list stays short.
  while (!m_unsavedFiles.empty() && m_unsavedFiles.back() == nullptr)
    m_unsavedFiles.pop_back();
}

void Site::GiveNewFilesIds(uint32_t nextId) {
  // Each file goes in at the head of its part of the list (group files first): among the new
  // files, the list holds the group files, then the others, each from the last made.
  for (bool group : {true, false})
    for (auto at = m_unsavedFiles.rbegin(); at != m_unsavedFiles.rend(); ++at) {
      MessageFile* file = *at;
      if (file && file->FileId() == 0 && file->IsGroupFile() == group)
        file->SetFileId(++nextId);
    }
}

void Site::WriteSiteMessageFileInfo(ChecksumReceiver& checkValue, std::size_t writing) {
  SiteServices& services = SiteServices::The();
  services.Balance();
  sqlite3* db = GetSiteDataDb();
  // The transaction's first statement writes: a busy database is then waited for. A read
  // first would make the write fail at once while another process holds the database. The
  // site's row is written again at the end.
  {
    SQLite::AutoStmt claim = SQLite::prepare(
        db, "UPDATE SITEDATA_INFO SET SiteVersion = SiteVersion WHERE SiteName = ?");
    SQLite::bind(claim, 1, m_name.Ref());
    SQLite::Stepper step(claim);
  }
  uint64_t sum = m_savedSum;
  if (!m_rowsOwned) {
    // Rows of a site of this name that this one never loaded: none of them is its own.
    for (const char* sql : {"DELETE FROM NOTATION_FILE WHERE Site_Name = ?",
                            "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?"}) {
      SQLite::AutoStmt remove = SQLite::prepare(db, sql);
      SQLite::bind(remove, 1, m_name.Ref());
      SQLite::Stepper step(remove);
    }
    SQLite::AutoStmt& remove = GetDeleteMessageFileInfoStmt();
    SQLite::bind(remove, 1, m_name.Ref());
    SQLite::Stepper step(remove);
    sum = 0;
  } else if (!m_goneRows.empty()) {
    // The rows of the files that went, by name (unique in the site, as the table's key).
    SQLite::AutoStmt remove =
        SQLite::prepare(db, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ? AND File_Name = ?");
    for (const GoneRow& gone : m_goneRows) {
      SQLite::bind(remove, 1, m_name.Ref());
      SQLite::bind(remove, 2, gone.name.Ref());
      SQLite::Stepper step(remove);
      sum -= gone.value;
    }
  }
  // New ids follow every id that rows name: those of notations and fingerprints (a file
  // side-lined before its first save has only fingerprints, or no rows at all), and every id
  // a file of the site had, among them the deleted files', whose rows go only after the new
  // files' rows are written. Rows beyond all of those are no file's: the sweep takes them.
  uint32_t rowsId = 0;
  if (m_rowsOwned) {
    SQLite::AutoStmt& maxId = GetMaxFileIdStmt();
    SQLite::bind(maxId, 1, m_name.Ref());
    {
      SQLite::Stepper step(maxId);
      if (SQLite::column_type(maxId, 0) != SQLITE_NULL)
        rowsId = SQLite::column<uint32_t>(maxId, 0);
    }
    SQLite::AutoStmt maxPrint =
        SQLite::prepare(db, "SELECT MAX(File_Id) FROM SIDELINED_STATE WHERE Site_Name = ?");
    SQLite::bind(maxPrint, 1, m_name.Ref());
    SQLite::Stepper step(maxPrint);
    if (SQLite::column_type(maxPrint, 0) != SQLITE_NULL)
      rowsId = std::max(rowsId, SQLite::column<uint32_t>(maxPrint, 0));
  }
  bool sweep = m_sweepDue || rowsId > m_largestId;
  GiveNewFilesIds(std::max(rowsId, m_largestId));
  SQLite::AutoStmt update;
  m_pendingValues.assign(std::min(m_unsavedFiles.size(), writing), 0);
  m_pendingShapes.assign(m_pendingValues.size(), 0);
  unsigned n = 0;
  // By index, over the files on the list when the writing began: a reference would not
  // survive a file joining it, and one that joins is left to the next save.
  for (size_t i = 0; i < m_pendingValues.size(); ++i) {
    MessageFile* at = m_unsavedFiles[i];
    if (!at)
      continue;
    MessageFile& file = *at;
    if (file.Size() >= (1ull << 32))
      throw RequiredValueWouldOverflow();
    uint32_t date = Seconds(file.Date());
    uint32_t bits =
        (file.AbsoluteReport() ? 1 : 0) | (file.SideLined() ? 2 : 0) | (file.Unprocessed() ? 4 : 0);
    FileName name = file.Location().Name();
    const uint32_t size = static_cast<uint32_t>(file.Size());
    bool written = false;
    if (file.HasSavedRow()) {
      if (!update.Get())
        update = SQLite::prepare(db,
                                 "UPDATE MESSAGEFILE_INFO SET File_Id = ?, File_Size = ?, "
                                 "File_Date = ?, File_Bits = ? WHERE Site_Name = ? AND "
                                 "File_Name = ?");
      SQLite::bind(update, 1, file.FileId());
      SQLite::bind(update, 2, size);
      SQLite::bind(update, 3, date);
      SQLite::bind(update, 4, bits);
      SQLite::bind(update, 5, m_name.Ref());
      SQLite::bind(update, 6, name.NameURef());
      { SQLite::Stepper step(update); }
      written = SQLite::changes(db) != 0;
      if (written)
        sum -= file.SavedValue();
    }
    if (!written)
      UpdateMessageFileInfo(name.NameURef(), file.FileId(), size, date, bits);
    ChecksumReceiver fileCrc;
    CalculateMsgFileCrc(fileCrc, name.NameURef(), file.FileId(), size, date, bits);
    if (!file.SideLined()) {
      file.GetNotationFile().WriteNotations(file.FileId(), true);
      Feed32(fileCrc, file.NotationChecksum());
    } else {
      WriteSideLinedStateToDb(file.FileId(), file.GetSideLinedState());
    }
    m_pendingValues[i] = fileCrc.Checksum();
    m_pendingShapes[i] = RowShape(file.FileId(), size, date, file.SideLined());
    sum += m_pendingValues[i];
    if (++n % 16 == 0)
      services.Balance();
  }
  Feed64(checkValue, sum);
  m_pendingSum = sum;
  if (!sweep)
    for (uint32_t id : m_deletedFileIds)
      if (std::binary_search(m_sharedIds.begin(), m_sharedIds.end(), id))
        sweep = true;
  // A site left without files keeps no notation row, or its next load would find a mismatch.
  DropMessageFileTables(sweep || m_firstMessageFile == nullptr);
}

void Site::UpdateMessageFileInfo(const UStringRef<UTF8>& fileName, uint32_t fileId, uint32_t size,
                                 uint32_t date, uint32_t bits) {
  SQLite::AutoStmt& insert = GetInsertMessageFileInfoStmt();
  SQLite::bind(insert, 1, m_name.Ref());
  SQLite::bind(insert, 2, fileName);
  SQLite::bind(insert, 3, fileId);
  SQLite::bind(insert, 4, size);
  SQLite::bind(insert, 5, date);
  SQLite::bind(insert, 6, bits);
  SQLite::Stepper step(insert);
}

void Site::WriteSideLinedStateToDb(uint32_t fileId, const SideLinedState& state) {
  {
    SQLite::AutoStmt& remove = GetDeleteSideLinedStmt();
    SQLite::bind(remove, 1, m_name.Ref());
    SQLite::bind(remove, 2, fileId);
    SQLite::Stepper step(remove);
  }
  SQLite::AutoStmt& insert = GetInsertSideLinedStmt();
  for (uint32_t i = 0; i < state.Count(); ++i) {
    ConstDataOfCapacity<16> record = Flatten(state.GetInspectionFingerprint(i));
    SQLite::bind(insert, 1, m_name.Ref());
    SQLite::bind(insert, 2, fileId);
    SQLite::bind(insert, 3, i);
    SQLite::bind_blob(insert, 4, ConstData(record), SQLITE_TRANSIENT);
    SQLite::Stepper step(insert);
  }
}

void Site::DropMessageFileTables(bool sweep) {
  if (sweep) {
    // The file rows were just written: they name every id a file of the site holds. Any other
    // id's rows belong to no file, whether a deleted file had it or no file row ever named it
    // (rows converted from an older agent's file); two files that share an id in rows written
    // by earlier agents keep theirs.
    for (const char* sql : {"DELETE FROM NOTATION_FILE WHERE Site_Name = ?1 AND File_Id NOT IN "
                            "(SELECT File_Id FROM MESSAGEFILE_INFO WHERE Site_Name = ?1)",
                            "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?1 AND File_Id NOT IN "
                            "(SELECT File_Id FROM MESSAGEFILE_INFO WHERE Site_Name = ?1)"}) {
      SQLite::AutoStmt remove = SQLite::prepare(GetSiteDataDb(), sql);
      SQLite::bind(remove, 1, m_name.Ref());
      SQLite::Stepper step(remove);
    }
  } else {
    // An id is held by one file only (a shared one makes the save sweep), and new ids follow
    // every deleted one: the deleted files' rows are no other file's.
    for (uint32_t id : m_deletedFileIds) {
      if (id == 0)
        continue;
      for (SQLite::AutoStmt* remove : {&GetDeleteNotationsStmt(), &GetDeleteSideLinedStmt()}) {
        SQLite::bind(*remove, 1, m_name.Ref());
        SQLite::bind(*remove, 2, id);
        SQLite::Stepper step(*remove);
      }
    }
  }
  m_deletedFileIds.clear();
}

// ---------------------------------------------------------------------------------------
// Message files.

MessageFile* Site::AddMessageFile(const FileLocation& location) {
  m_changed = true;
  return MessageFile::AddMessageFile(*this, location);
}

MessageFile* Site::FindMessageFile(const FileLocation& location) const {
  for (MessageFileLoop loop(this); loop; ++loop)
    if (loop->Location().Compare(location) == 0)
      return loop.Get();
  return nullptr;
}

void Site::DeleteMessageFile(MessageFile* file) {
  m_changed = true;
  m_deletedFileIds.push_back(file->FileId());
  if (file->HasSavedRow())
    m_goneRows.push_back(
        GoneRow{CopiedUString<UTF8>(file->Location().Name().NameURef()), file->SavedValue()});
  delete file;
}

void Site::AddDeletedMessageFile(uint32_t fileId) {
  m_deletedFileIds.push_back(fileId);
}

unsigned Site::FileMissingCount() const {
  unsigned n = 0;
  for (MessageFileLoop loop(this); loop; ++loop)
    if (loop->FileMissing() && !loop->SideLined())
      ++n;
  return n;
}

unsigned Site::MessageFileCount() const {
  unsigned n = 0;
  for (MessageFileLoop loop(this); loop; ++loop)
    ++n;
  return n;
}

// ---------------------------------------------------------------------------------------
// Gather state, schedule and versions.

void Site::TellGatherState() {
  SiteMapHolder::SetGatherState(m_name.Ref(), m_statistics.lastDate, m_currentVersion,
                                m_currentManyVersion);
}

void Site::FinishedSync(bool success) {
  m_statistics.lastStatus = success;
  if (!success) {
    ++m_statistics.failuresCount;
  } else {
    m_statistics.lastDate = Instant::Now();
    m_statistics.failuresCount = 0;
    m_statistics.skipGatheringCount = 0;
    TellGatherState();
  }
  m_changed = true;
}

void Site::MarkForAutomaticGather() {
  m_statistics.lastScheduled = Instant();
  m_statistics.skipGatheringCount = 0;
  m_statistics.failuresCount = 0;
  TellGatherState();
  m_nextGatherTime = Instant::Now();
  m_changed = true;
}

void Site::FixInvalidGatherDates(unsigned long long computerId) {
  SiteServices::The().Balance();
  m_statistics.lastScheduled = Instant();
  m_statistics.skipGatheringCount = 0;
  TellGatherState();
  m_changed = true;
  Save(computerId);
}

void Site::SetActionAfterGather(GatherAfterActionFlags flags) {
  m_actionAfterGather = flags == 0 ? 0 : (m_actionAfterGather | flags);
}

void Site::SetSiteLocator(const URL& url) {
  SiteMapHolder::SetSiteLocator(m_siteLocator, url);
  m_siteLocator = url;
  m_changed = true;
}

void Site::SetPublisherRepeat(uint32_t seconds) {
  m_publisherRepeat = seconds;
  SiteMapHolder::SetPublisherRepeat(m_name.Ref(), seconds);
  m_changed = true;
}

void Site::SetUserRepeat(uint32_t seconds) {
  m_userRepeat = seconds;
  SiteMapHolder::SetUserRepeat(m_name.Ref(), seconds);
  m_changed = true;
}

void Site::SetScheduleOption(ScheduleOption option) {
  m_scheduleOption = option;
  SiteMapHolder::SetScheduleOption(m_name.Ref(), option);
  m_changed = true;
}

void Site::SetVersionInfo(uint32_t version, ConstManyVersionRef manyVersion) {
  m_currentVersion = version;
  for (size_t i = 0; i < 128; ++i)
    m_currentManyVersion[i] = manyVersion.Part(i);
  TellGatherState();
  m_changed = true;
}

void Site::ResetStatistics() {
  if (m_statistics.numberOfEvaluations != 0)
    m_statistics.totalEvaluationTime /= m_statistics.numberOfEvaluations;
  m_statistics.numberOfEvaluations = 1;
  m_changed = true;
}

bool Site::IsBadDate(unsigned long long seconds) {
  return seconds != 0 && seconds < 883008000ull;
}

}  // namespace orv::registry
