/*
 * Admits download jobs to a small number of slots and keeps the job folder on disk as the record
 * of how each one ended. ProcessJobRequest fills a slot and starts the thread, and DoWork empties
 * the slot once that thread has finished. DownloadStatus looks at the slots first and only then at
 * the marker files in the folder. SetStoragePath has to succeed before any status other than
 * ConfigurationError is given. Cancel and Reset check that a path lies within the data folder
 * before they delete it.
 */
#include "actions/downloads/download_manager.h"

#include <atomic>
#include <set>
#include <string>

#include "actions/downloads/job_folder_files.h"
#include "actions/downloads/job_retry_state.h"
#include "actions/downloads/job_thread.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "runtime/control/client_log.h"

using namespace orv::commands;
using namespace orv::base;
using namespace orv::files;

namespace orv::downloads {

namespace {

// One value for the whole process, shared by all managers; being atomic, it can be set and read
// from different threads without a data race.
std::atomic<std::uint32_t> thinPipeThreshold{500000};

CopiedUString<UTF8> Decimal(std::uint64_t value) {
  CopiedUString<UTF8> out;
  for (char c : std::to_string(value))
    out += static_cast<unsigned char>(c);
  return out;
}

// The modification time of the file, or 0 when it cannot be read.
std::int64_t ModificationMicroseconds(const FileLocation& file) {
  try {
    return FileItem(file).ModificationTime().Microseconds();
  } catch (...) {
    // For the success file, 0 is not newer than the 0 that DownloadStatus uses when there is no
    // failure marker, so a file whose time cannot be read does not make a job ready.
    return 0;
  }
}

bool IsFolder(const FileLocation& location) {
  try {
    return FileItem(location).IsDirectory();
  } catch (...) {
    // What cannot be examined counts as no folder, so DeleteWithinDataLoc leaves it alone.
    return false;
  }
}

std::string NameText(const FileItem& item) {
  const FileName name = item.Name();
  const UStringRef<UTF8> text = name.NameURef();
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// A path naming "." or ".." could leave the folder it seems to lie in.
bool HasDotComponent(const FileLocation& location) {
  const UStringRef<Binary8Bit> bytes = location.BinaryPathRef();
  // The added slashes let a component at either end match too: a/.. becomes /a/../ and is caught,
  // while a name such as a..b is not.
  const std::string path =
      "/" + std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.SizeInUnits()) + "/";
  return path.find("/./") != std::string::npos || path.find("/../") != std::string::npos;
}

// Deletions never leave the data folder.
bool WithinDataLoc(const FileLocation& location) {
  const FileLocation data = JobThread::GetDataLoc();
  // With no data folder set the answer is false for every path, so nothing is deleted. The dot
  // check is needed because data/../x could pass for a descendant of data.
  return !data.IsEmpty() && !location.IsEmpty() && !HasDotComponent(location) &&
         EqualOrDescendant(data, location);
}

// The cast is unchecked. It holds because both kinds of slot are filled only with what
// CreateJobThread returned, which is a JobThread.
JobThread* JobOf(const ThreadableRef& reference) {
  return static_cast<JobThread*>(reference.GetThreadable());
}

}  // namespace

DownloadManager::~DownloadManager() = default;

void DownloadManager::SetStoragePath(const FileLocation& folder) {
  m_storageFolder = folder;
  try {
    // The flag follows the latest call: a failure after an earlier success makes the manager
    // unconfigured again, although m_storageFolder already holds the new path.
    ForceDirectoryExistence(folder, DirectoryCreatingInfo(0777));
    m_notConfigured = false;
  } catch (...) {
    m_notConfigured = true;
  }
}

void DownloadManager::SetThinPipeThreshHold(std::uint32_t bytes) {
  thinPipeThreshold.store(bytes);
}

std::uint32_t DownloadManager::GetThinPipeThreshHold() {
  return thinPipeThreshold.load();
}

FileLocation DownloadManager::JobFolder(std::uint64_t actionId,
                                        const UStringRef<UTF8>& siteName) const {
  FileLocation folder = m_storageFolder;
  // Id 9 gives storage/S/9 for site S and storage/9 without a site. Reset walks exactly these two
  // levels, so a change of layout has to be made there too.
  if (siteName.SizeInUnits() != 0)
    folder = folder.Child(siteName);
  return folder.Child(Decimal(actionId));
}

DownloadManager::Status DownloadManager::ProcessJobRequest(
    std::uint64_t actionId, const UStringRef<UTF8>& siteName, const DownloadList& list,
    const DownloadConfiguration& configuration, const JobOptions& options) {
  // The comparison is strict: with the default threshold a file of 499999 bytes is thin and one of
  // 500000 is not.
  const bool thin = list.SingleDownloadLessThan(GetThinPipeThreshHold());
  bool thinSlot = false;
  // A thin list takes the regular slot while that is free and the extra one only afterwards, so
  // two thin jobs can run side by side.
  if (SlotsFull()) {
    if (!thin || m_thinPipeJob)
      return Busy;
    thinSlot = true;
  }
  const FileLocation folder = JobFolder(actionId, siteName);
  CreateDirectoryTree(folder);
  ThreadableRef job(CreateJobThread(actionId, list, folder, configuration, options));
  // The slot is filled only after this call returns. Filling it earlier would let a job that never
  // started hold the slot if Run throws.
  job.Run();
  if (thinSlot)
    m_thinPipeJob = std::make_unique<ThreadableRef>(job);
  else
    m_jobs.push_back(job);
  return JobInProgress;
}

JobThread* DownloadManager::CreateJobThread(std::uint64_t actionId, const DownloadList& list,
                                            const FileLocation& jobFolder,
                                            const DownloadConfiguration& configuration,
                                            const JobOptions& options) {
  return new JobThread(actionId, list, jobFolder, configuration, options, nullptr);
}

// The pointers are borrowed from the slots, so don't keep them past a DoWork or Reset, which drop
// the references.
std::vector<JobThread*> DownloadManager::RunningJobs() const {
  std::vector<JobThread*> jobs;
  for (const ThreadableRef& job : m_jobs)
    jobs.push_back(JobOf(job));
  if (m_thinPipeJob)
    jobs.push_back(JobOf(*m_thinPipeJob));
  return jobs;
}

DownloadManager::Status DownloadManager::DownloadStatus(std::uint64_t actionId,
                                                        const UStringRef<UTF8>& siteName,
                                                        std::uint32_t& retryIntervalMinutes,
                                                        std::uint32_t& recoveryCount,
                                                        bool skipRetryWait) const {
  if (m_notConfigured)
    return ConfigurationError;
  if (actionId == 0)
    return JobFailed;
  for (JobThread* job : RunningJobs())
    if (job->GetID() == actionId)
      return JobInProgress;

  const FileLocation folder = JobFolder(actionId, siteName);
  const FileLocation failedFile = folder.Child(U8(cError));
  const FileLocation successFile = folder.Child(U8(cIsAvailableFileName));
  const bool failedExists = Exists(failedFile);
  const std::int64_t failureTime = failedExists ? ModificationMicroseconds(failedFile) : 0;

  std::string success;
  // The content must be exactly one byte, and the file strictly newer than the failure marker: on
  // equal times the failure wins.
  if (ReadJobFile(successFile, success, 2) && success.size() == 1 &&
      failureTime < ModificationMicroseconds(successFile))
    return JobReady;

  if (failedExists) {
    std::string text;
    // A marker that exists but cannot be read still means JobFailed. The text is compared whole,
    // so a trailing newline also ends in JobFailed.
    if (ReadJobFile(failedFile, text)) {
      if (text == "HttpRestartableDiskLimitExceeded")
        return JobDiskLimited;
      if (text == "HttpRestartableDiskFreeExceeded")
        return JobDiskFreeLimited;
    }
    return JobFailed;
  }

  // The returns above leave both out-parameters as the caller passed them.
  recoveryCount = 0;
  if (!skipRetryWait) {
    JobRetryState state(folder);
    std::uint32_t interval = retryIntervalMinutes;
    // In the tests a state with count 3 yields an interval of 4 minutes: stamped with the current
    // minute it must wait, stamped ten minutes ago it is due.
    const bool now = state.TimeToRetry(JobThread::GetRetryIntervalMinutes(),
                                       JobThread::GetMaxRetryIntervalMinutes(), interval);
    retryIntervalMinutes = interval;
    // The interval is handed out even when the job must wait, but the recovery count then stays 0.
    if (!now)
      return JobWaitingForRetry;
    recoveryCount = state.m_recoveryCount;
  }
  // Busy needs both slots taken. With only the regular one in use the answer is JobNeeded, because
  // the list is not known here; ProcessJobRequest then decides whether it is thin enough.
  if (SlotsFull() && m_thinPipeJob)
    return Busy;
  return JobNeeded;
}

void DownloadManager::DoWork(std::uint64_t& finishedId) {
  finishedId = 0;
  for (auto it = m_jobs.begin(); it != m_jobs.end(); ++it) {
    if (it->GetFinished()) {
      // The id has to be read before the erase, which drops the slot's reference to the job.
      finishedId = JobOf(*it)->GetID();
      m_jobs.erase(it);
      // Leaving at once reports one id per call and avoids advancing the erased iterator. The
      // thin-pipe slot gets its turn on a pass that finds no finished regular job.
      return;
    }
  }
  if (m_thinPipeJob && m_thinPipeJob->GetFinished()) {
    finishedId = JobOf(*m_thinPipeJob)->GetID();
    m_thinPipeJob.reset();
  }
}

void DownloadManager::Cancel(std::uint64_t actionId, const UStringRef<UTF8>& siteName) {
  for (JobThread* job : RunningJobs()) {
    if (job->GetID() == actionId) {
      // The folder is left alone here because the thread may still be writing to it; the cancelled
      // job removes it as it ends. The slot stays taken until DoWork reaps the thread.
      job->Cancel();
      return;
    }
  }
  // Only this site's folder: another site's action may carry the same id.
  try {
    DeleteWithinDataLoc(JobFolder(actionId, siteName));
  } catch (...) {
    // Best-effort removal of a finished job's folder.
  }
}

void DownloadManager::ClearFailure(std::uint64_t actionId, const UStringRef<UTF8>& siteName) {
  try {
    // The retry state in the same folder stays, so the next DownloadStatus may still answer
    // JobWaitingForRetry.
    ForceNonexistence(JobFolder(actionId, siteName).Child(U8(cError)));
  } catch (...) {
    // Best-effort removal; a failure marker left behind is replaced by the next attempt.
  }
}

void DownloadManager::Pause() {
  for (JobThread* job : RunningJobs())
    job->Pause();
}

void DownloadManager::Reset() {
  // Ids are held as decimal text because they are compared with folder names, which JobFolder
  // writes the same way.
  std::set<std::string> kept;
  for (const ThreadableRef& job : m_jobs) {
    kept.insert(std::to_string(JobOf(job)->GetID()));
    JobOf(job)->Cancel();
  }
  // This does not wait for the cancelled threads to end, which is why their ids had to be
  // collected first.
  m_jobs.clear();
  if (m_thinPipeJob) {
    kept.insert(std::to_string(JobOf(*m_thinPipeJob)->GetID()));
    JobOf(*m_thinPipeJob)->Cancel();
    m_thinPipeJob.reset();
  }

  for (FileLoop top(m_storageFolder, U8(""), false); top.Unfinished(); ++top) {
    const FileLocation entry = top->Location();
    // What lies outside the data folder (a storage folder set elsewhere) is never the reset's.
    if (!top->IsDirectory()) {
      if (WithinDataLoc(entry))
        RemoveForReset(entry);
      continue;
    }
    // A job without a site has its folder at the first level.
    if (kept.count(NameText(*top)) != 0)
      continue;
    // Decides whether the site folder itself may go. If job 1 of site S was just cancelled, S/5
    // and loose files in S are removed but S and S/1 stay; a site with no such job goes entirely.
    bool keptSomething = false;
    for (FileLoop inner(entry, U8(""), false); inner.Unfinished(); ++inner) {
      const FileLocation child = inner->Location();
      if (!inner->IsDirectory()) {
        if (WithinDataLoc(child))
          RemoveForReset(child);
        continue;
      }
      if (kept.count(NameText(*inner)) != 0)
        keptSomething = true;
      else if (WithinDataLoc(child))
        RemoveForReset(child);
    }
    if (!keptSomething && WithinDataLoc(entry))
      RemoveForReset(entry);
  }
}

bool DownloadManager::ExistsActiveJob() const {
  // A finished job still counts as active until DoWork has reaped it.
  return !m_jobs.empty() || m_thinPipeJob;
}

bool DownloadManager::JobOpen() const {
  // Speaks for the regular slot alone: when this is false, a thin list may still be accepted.
  return !SlotsFull();
}

void DownloadManager::DeleteWithinDataLoc(const FileLocation& folder) {
  if (WithinDataLoc(folder) && IsFolder(folder))
    ForceDeleteRecursive(folder);
}

void DownloadManager::RemoveForReset(const FileLocation& location) {
  // The location is not checked here; Reset tests WithinDataLoc before each call, and a new caller
  // must do the same.
  RemovalLeftovers left = DeleteRecursiveAsFarAsPossible(location);
  if (!left.Complete())
    control::Log::MakeEntry(left.LogLine(location).Ref());
}

}  // namespace orv::downloads
