#include <errno.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_relations.h"
#include "actions/downloads/internal/plain_files.h"
#include "actions/downloads/job_folder_files.h"
#include "actions/downloads/job_thread.h"
#include "runtime/control/control_manager.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "net/http/http_handler_base.h"
#include "foundation/settings/setting_value.h"

using namespace orv::commands;
using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::downloads {

namespace {

using download_files::Ref;
using download_files::Str;

constexpr std::uint64_t kUnknownSize = ~std::uint64_t(0);

bool IsRegularFile(const FileLocation& location) {
  struct stat status;
  return ::lstat(download_files::Native(location).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void Touch(const FileLocation& file) {
  try {
    FileItem item(file);
    item.SetModificationTimeWithRetry(Instant::Now());
  } catch (...) {
    // Best effort: a time that is not renewed only makes the file look older to the cache.
  }
}

void RemoveQuietly(const FileLocation& file) {
  try {
    ForceNonexistenceWithRetry(file);
  } catch (...) {
    // Best-effort removal: the download threads have no log of their own.
  }
}

void Log(const std::string& line) {
  const DownloadPacingHooks& hooks = DownloadPacing();
  if (hooks.log)
    hooks.log(Ref(line));
}
void Debug(const std::string& line) {
  const DownloadPacingHooks& hooks = DownloadPacing();
  if (hooks.debug)
    hooks.debug(Ref(line));
}

// The work file of a record, or the empty location when its name could leave the folder.
FileLocation WorkFile(const FileLocation& jobFolder, const DownloadFileInfo& record) {
  const CopiedUString<UTF8> name = record.GetDownloadWorkName();
  return IsPlainDownloadFileName(name) ? jobFolder.Child(name) : FileLocation();
}

// Makes the folder and its missing parents, mode 0777 (the storage folder exists).
void EnsureFolder(const FileLocation& folder, int depth = 0) {
  if (Exists(folder) || depth > 3)
    return;
  EnsureFolder(folder.Parent(), depth + 1);
  ForceDirectoryExistence(folder, DirectoryCreatingInfo(0777));
}

// The hourly cleaning's last time, process-wide.
Instant lastCleaning;

}  // namespace

ClientDownloadManager& ClientDownloadManager::The() {
  static ClientDownloadManager manager;
  return manager;
}

ClientDownloadManager::ClientDownloadManager() = default;
ClientDownloadManager::~ClientDownloadManager() = default;

void ClientDownloadManager::ResetCleaningClockForTesting() {
  lastCleaning = Instant();
}

JobThread* ClientDownloadManager::CreateJobThread(std::uint64_t actionId, const DownloadList& list,
                                                  const FileLocation& jobFolder,
                                                  const DownloadConfiguration& configuration,
                                                  const JobOptions& options) {
  return new JobThread(actionId, list, jobFolder, configuration, options, &m_pluginManager);
}

// ---------------------------------------------------------------------------------------
// Hash checks of what a job left

// The stored copies named by the record's relation files: how many match (checked: how many
// were hashed; hashes: each distinct digest once, joined by ", ").
static std::uint32_t VerifyHashOfRedirectFile(const FileLocation& jobFolder,
                                              const RelatedFilenameInfo& relation,
                                              const FileLocation& namedFolder,
                                              std::uint32_t& checked, CopiedUString<UTF8>& hashes,
                                              bool deleteBad, TemporaryCpuKick& kick) {
  checked = 0;
  hashes = CopiedUString<UTF8>();
  if (!relation.HashKnown())
    return 0;
  SharingPtr<RelatedFilenameInfo> stored = RelatedFilenameInfo::ReadDownloadInfoFileListFromFile(
      jobFolder, relation.RedirectNames(), true);
  RelatedFilenameInfo kept = *stored;
  if (kept.NameCount() == 0)
    return 0;
  std::uint32_t matches = 0;
  bool dropped = false;
  std::set<std::string> seen;
  std::string text;
  for (std::size_t k = 0; k < kept.NameCount();) {
    const FileLocation file = namedFolder.Child(kept.GetAt(k).name);
    if (!Exists(file)) {
      kept.removeAt(k);
      dropped = true;
      continue;
    }
    ++checked;
    CopiedUString<UTF8> computed;
    const VerifyHashResult result =
        VerifyHash(file, relation.HashValue(), relation.HashAlgorithm(), computed, kick);
    if (seen.insert(Str(computed)).second)
      text += Str(computed) + ", ";
    if (result == HashMatches) {
      ++matches;
      ++k;
      continue;
    }
    kept.removeAt(k);
    dropped = true;
    if (deleteBad)
      RemoveQuietly(file);
  }
  if (text.size() > 3)
    text.resize(text.size() - 2);
  hashes = CopiedUString<UTF8>(Ref(text));
  if (dropped || matches == 0)
    SaveDownloadInfoFileListToFile(kept, jobFolder, relation.RedirectNames());
  return matches;
}

bool ClientDownloadManager::GetCachedFileToPrefetchLocation(const FileLocation& jobFolder,
                                                            const FileLocation& namedFolder,
                                                            const RelatedFilenameInfo& relation,
                                                            TemporaryCpuKick& kick) const {
  if (!relation.HashKnown() || !relation.ProducesWork())
    return false;
  FileLocation cached;
  if (!FindFileInCache(relation.HashValue(), relation.HashAlgorithm(), cached))
    return false;
  CopiedUString<UTF8> computed;
  if (VerifyHash(cached, relation.HashValue(), relation.HashAlgorithm(), computed, kick) !=
      HashMatches) {
    RemoveQuietly(cached);
    return false;
  }
  EnsureFolder(namedFolder);
  relation.PushTargetFilesIntoPlace(jobFolder, namedFolder, cached, true, false);
  Touch(cached);
  return true;
}

void ClientDownloadManager::BuildNeedToDownloadFiles(const FileLocation& jobFolder,
                                                     const FileLocation& namedFolder,
                                                     const DownloadList& list,
                                                     std::vector<RelevantDownloadItem>& needed,
                                                     std::int32_t kickMode) const {
  needed.clear();
  const DownloadListRelator relator(list);
  TemporaryCpuKick kick(kickMode);
  // A finished job vouches for the files it fetched without a hash to check them by.
  const bool jobFinished = IsRegularFile(jobFolder.Child(U8(cIsAvailableFileName)));
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    const DownloadFileInfo& record = list.GetDownloadFileInfo(i);
    const RelatedFilenameInfo& relation = relator[i];
    if (!record.Required() || !relation.ProducesWork())
      continue;
    const FileLocation work = WorkFile(jobFolder, record);
    bool need = true;
    if (!work.IsEmpty() && IsRegularFile(work)) {
      if (record.HashVerified() || (!relation.HashKnown() && jobFinished)) {
        if (!record.HashVerified())
          Debug("The download " + Str(record.GetName()) +
                " has no hash to check it by; it is used unchecked.");
        EnsureFolder(namedFolder);
        relation.PushTargetFilesIntoPlace(jobFolder, namedFolder, work, true, true);
        need = false;
      } else if (relation.HashKnown()) {
        CopiedUString<UTF8> computed;
        if (VerifyHash(work, relation.HashValue(), relation.HashAlgorithm(), computed, kick) !=
            HashMatches)
          RemoveQuietly(work);
      }
    } else if (relation.PushTargetFilesIntoPlace(jobFolder, namedFolder, FileLocation(), true,
                                                 false) == RelatedFilenameInfo::AllInPlace) {
      need = false;
    } else if (GetCachedFileToPrefetchLocation(jobFolder, namedFolder, relation, kick)) {
      need = false;
    }
    if (!need)
      continue;
    RelevantDownloadItem item;
    item.url = record.URL().Text();
    item.hashValue = relation.HashValue();
    item.hashAlgorithm = relation.HashAlgorithm();
    item.size = relation.SizeKnown() ? relation.Size() : 0;
    item.name = record.GetName();
    item.byOrdinal = record.ByOrdinal();
    item.ordinal = record.ByOrdinal() ? record.Ordinal() : 0;
    if (item.byOrdinal)
      needed.push_back(item);
    else
      needed.insert(needed.begin(), item);
  }
}

// ---------------------------------------------------------------------------------------
// Submitting and status

DownloadManager::Status ClientDownloadManager::ProcessJobRequest(
    std::uint64_t actionId, const UStringRef<UTF8>& siteName, const DownloadList& list,
    DownloadList& jobList, const DownloadConfiguration& configuration, const JobOptions& options,
    std::int32_t kickMode) {
  jobList.Reset();
  const FileLocation folder = JobFolder(actionId, siteName);
  const FileLocation named = folder.Child(U8(cNamed));
  const DownloadListRelator relator(list);
  TemporaryCpuKick kick(kickMode);

  bool allVerified = true;
  bool sizeKnown = true;
  std::uint64_t total = 0;
  std::uint64_t completed = 0;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    const DownloadFileInfo& record = list.GetDownloadFileInfo(i);
    const RelatedFilenameInfo& relation = relator[i];
    const bool requiredForJob = record.Required() && relation.ProducesWork();
    bool verified = record.HashVerified();
    const FileLocation work = WorkFile(folder, record);
    if (!verified && !work.IsEmpty()) {
      CopiedUString<UTF8> computed;
      const VerifyHashResult result =
          VerifyHash(work, relation.HashValue(), relation.HashAlgorithm(), computed, kick);
      if (result == HashFileMissing) {
        std::uint32_t checked = 0;
        CopiedUString<UTF8> hashes;
        verified =
            VerifyHashOfRedirectFile(folder, relation, named, checked, hashes, true, kick) > 0;
      } else if (result == HashMatches) {
        verified = true;
      } else {
        RemoveQuietly(work);
      }
    }
    if (!verified && relation.HashKnown() && !work.IsEmpty()) {
      FileLocation cached;
      if (FindFileInCache(relation.HashValue(), relation.HashAlgorithm(), cached)) {
        CopiedUString<UTF8> computed;
        if (VerifyHash(cached, relation.HashValue(), relation.HashAlgorithm(), computed, kick) ==
            HashMatches) {
          EnsureFolder(folder);
          ForceCopyFileWithRetry(cached, work);
          Touch(cached);
          verified = true;
        } else {
          RemoveQuietly(cached);
        }
      }
    }
    if (requiredForJob) {
      allVerified = allVerified && verified;
      std::uint64_t size = 0;
      const bool numeric = record.GetNumericFileSize(size);
      sizeKnown = sizeKnown && record.ByOrdinal() && numeric;
      if (numeric) {
        total += size;
        if (verified)
          completed += size;
      }
    }
    std::string hashText;
    if (relation.HashKnown())
      hashText = Str(relation.HashAlgorithm()) + ":" + Str(relation.HashValue());
    const CopiedUString<UTF8> name = record.GetName();
    if (record.ByOrdinal())
      jobList.AddOrdinal(record.URL().Text(), record.SizeText(), Ref(hashText), name,
                         requiredForJob, verified);
    else
      jobList.AddHashItem(record.URL().Text(), record.SizeText(), Ref(hashText), name,
                          requiredForJob, verified);
  }
  jobList.SetComplete(true);
  if (allVerified)
    return JobReady;

  {
    AccessLocker lock(m_progressLock);
    m_transferProgress[actionId] = TransferProgress{completed, 0, total, sizeKnown};
  }
  const bool regularSlotTaken = !JobOpen();
  const Status status =
      DownloadManager::ProcessJobRequest(actionId, siteName, jobList, configuration, options);
  if (status == JobInProgress) {
    for (JobThread* job : RunningJobs()) {
      if (job->GetID() != actionId)
        continue;
      if (regularSlotTaken)
        m_thinPipeJob = job;
      AccessLocker lock(m_progressLock);
      m_progressJobs.erase(actionId);
      m_progressJobs.emplace(actionId, ThreadableRef(job));
    }
  }
  return status;
}

DownloadManager::Status ClientDownloadManager::ClientDownloadStatus(
    std::uint64_t actionId, const UStringRef<UTF8>& siteName, DownloadList& list,
    std::uint32_t& retryIntervalMinutes, DownloadHashMismatchErrorInfo& mismatches,
    bool skipRetryWait, std::int32_t kickMode, std::uint32_t& recoveryCount) const {
  const Status first =
      DownloadStatus(actionId, siteName, retryIntervalMinutes, recoveryCount, skipRetryWait);
  if (first != JobReady)
    return first;
  if (!list.IsComplete())
    return JobNeeded;

  const FileLocation folder = JobFolder(actionId, siteName);
  const FileLocation named = folder.Child(U8(cNamed));
  const DownloadListRelator relator(list);
  TemporaryCpuKick kick(kickMode);
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    const DownloadFileInfo& record = list.GetDownloadFileInfo(i);
    const RelatedFilenameInfo& relation = relator[i];
    if (!relation.ProducesWork() || !relation.HashKnown() || record.HashVerified())
      continue;
    const FileLocation work = WorkFile(folder, record);
    if (work.IsEmpty())
      continue;
    CopiedUString<UTF8> computed;
    VerifyHashResult result =
        VerifyHash(work, relation.HashValue(), relation.HashAlgorithm(), computed, kick);
    if (result == HashFileMissing) {
      std::uint32_t checked = 0;
      if (VerifyHashOfRedirectFile(folder, relation, named, checked, computed, true, kick) > 0)
        result = HashMatches;
      else if (checked > 0)
        result = HashMismatch;
    }
    if (result == HashMatches) {
      relator.SetHashVerified(i, list);
    } else if (result == HashMismatch) {
      mismatches.AnotherBadHash(computed, i + 1);
      bool debugCopy = false;
      GetSettingValueBoolean(U8("_ORVClient_Download_DebugFailedDownloads"), debugCopy, false);
      if (debugCopy) {
        FileLocation copy = GetStoragePath().Child(U8("__DebugDownload"));
        if (siteName.SizeInUnits() != 0)
          copy = copy.Child(siteName);
        copy = copy.Child(Ref(std::to_string(actionId)));
        try {
          DeleteWithinDataLoc(copy);
          ForceDirectoryExistence(copy, DirectoryCreatingInfo(0777));
          CopyDirectoryContents(folder, copy);
        } catch (...) {
          // Best effort: the copy kept for inspection is an extra; the download goes on without it.
        }
      }
      DeleteWithinDataLoc(folder);
      return JobHashMismatch;
    }
  }
  std::vector<RelevantDownloadItem> needed;
  BuildNeedToDownloadFiles(folder, named, list, needed, kickMode);
  return needed.empty() ? JobReady : JobNeeded;
}

// ---------------------------------------------------------------------------------------
// Moving, reaping, cancelling

bool ClientDownloadManager::MoveFiles(std::uint64_t actionId, const UStringRef<UTF8>& siteName,
                                      const FileLocation& destination) {
  if (siteName.SizeInUnits() == 0)
    return false;
  const FileLocation folder = JobFolder(actionId, siteName);
  bool moved = true;
  try {
    ForceDirectoryExistenceWithRetry(destination);
    // A job whose files were all skipped (downloads in branches not taken) made no
    // "named" folder: there is nothing to move.
    const FileLocation named = folder.Child(U8(cNamed));
    if (Exists(named)) {
      for (FileLoop loop(named, U8(""), false); loop.Unfinished(); ++loop) {
        const FileLocation file = loop->Location();
        if (!IsRegularFile(file))
          continue;
        ForceMoveFileWithRetry(file, destination.Child(file.Name().NameURef()));
      }
    }
  } catch (...) {
    moved = false;
  }
  try {
    DeleteWithinDataLoc(folder);
  } catch (...) {
    // Best-effort removal: a folder left behind goes with the next clean-up of the downloads.
  }
  return moved;
}

void ClientDownloadManager::DoClientWork(std::uint64_t& finishedId, bool& reaped) {
  if (m_actionOrParentIsActive) {
    AccessLocker lock(m_progressLock);
    for (auto it = m_transferProgress.begin(); it != m_transferProgress.end();) {
      if (m_actionOrParentIsActive(it->first))
        ++it;
      else
        it = m_transferProgress.erase(it);
    }
  }
  reaped = false;
  if (HttpHandlerBase::fatalCommunicationsError.load()) {
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
    return;
  }
  finishedId = 0;

  const Instant now = Instant::Now();
  if (lastCleaning == Instant() || now < lastCleaning ||
      now - lastCleaning > TimeInterval::Hour()) {
    lastCleaning = now;
    CleanUpOldCacheFiles();
  }

  // The base reaps the first finished job in this order; its outcome is read first.
  JobThread* finished = nullptr;
  for (JobThread* job : RunningJobs()) {
    if (job->GetFinished() || job->GetTimeoutAbort()) {
      finished = job;
      break;
    }
  }
  if (finished == nullptr)
    return;
  const bool success = finished->GetSuccess();
  if (finished == ThinPipeJob())
    m_thinPipeJob = nullptr;
  std::uint64_t taken = 0;
  DownloadManager::DoWork(taken);
  reaped = true;
  {
    AccessLocker lock(m_progressLock);
    m_progressJobs.erase(taken);
  }
  if (success)
    finishedId = taken;
}

void ClientDownloadManager::Cancel(std::uint64_t actionId, const UStringRef<UTF8>& siteName) {
  RemoveTransferProgress(actionId);
  DownloadManager::Cancel(actionId, siteName);
}

void ClientDownloadManager::Reset() {
  DownloadManager::Reset();
  m_thinPipeJob = nullptr;
  AccessLocker lock(m_progressLock);
  m_transferProgress.clear();
  m_progressJobs.clear();
}

JobThread* ClientDownloadManager::ThinPipeJob() const {
  if (m_thinPipeJob == nullptr)
    return nullptr;
  // The base lists the thin-pipe job last; a pointer it no longer holds is never read.
  const std::vector<JobThread*> jobs = RunningJobs();
  return !jobs.empty() && jobs.back() == m_thinPipeJob ? m_thinPipeJob : nullptr;
}

void ClientDownloadManager::CancelOngoingDownloads(bool direct) {
  JobThread* const thin = ThinPipeJob();
  for (JobThread* job : RunningJobs()) {
    if (job == thin || job->IsDirectDownload() != direct)
      continue;
    job->Cancel();
    const std::string id = std::to_string(job->GetID());
    Log(direct ? "The direct download (Action " + id +
                     ") was canceled after Relay Select: the address connected to the relay is "
                     "changed."
               : "The download from Relay (Action " + id +
                     ") was canceled after Relay Select: the relay is changed.");
  }
}

std::uint64_t ClientDownloadManager::GetActualDownloadSize(const DownloadList& list,
                                                           std::uint64_t knownSize) const {
  if (knownSize == kUnknownSize)
    return kUnknownSize;
  const DownloadListRelator relator(list);
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < list.GetCount() && sum != kUnknownSize; ++i) {
    const RelatedFilenameInfo& relation = relator[i];
    if (!list.GetDownloadFileInfo(i).Required() || !relation.ProducesWork())
      continue;
    FileLocation cached;
    if (relation.HashKnown() &&
        FindFileInCache(relation.HashValue(), relation.HashAlgorithm(), cached))
      continue;
    if (!relation.SizeKnown())
      sum = kUnknownSize;
    else
      sum = relation.Size() > kUnknownSize - sum ? kUnknownSize : sum + relation.Size();
  }
  return sum > knownSize ? sum : knownSize;
}

TransferProgress ClientDownloadManager::GetTransferProgressEstimate(std::uint64_t actionId) const {
  AccessLocker lock(m_progressLock);
  TransferProgress progress;
  const auto entry = m_transferProgress.find(actionId);
  if (entry == m_transferProgress.end())
    return progress;
  progress = entry->second;
  const auto job = m_progressJobs.find(actionId);
  if (job != m_progressJobs.end() && !job->second.GetFinished())
    progress.currentFileBytes =
        static_cast<const JobThread*>(job->second.GetThreadable())->GetCurrentFileProgress();
  return progress;
}

void ClientDownloadManager::RemoveTransferProgress(std::uint64_t actionId) {
  AccessLocker lock(m_progressLock);
  m_transferProgress.erase(actionId);
}

std::optional<ThreadableRef> ClientDownloadManager::GetActiveDownloadRef(
    std::uint64_t actionId) const {
  JobThread* const thin = ThinPipeJob();
  if (thin != nullptr && thin->GetID() == actionId)
    return ThreadableRef(thin);
  for (JobThread* job : RunningJobs())
    if (job->GetID() == actionId)
      return ThreadableRef(job);
  return std::nullopt;
}

}  // namespace orv::downloads
