#pragma once

// DownloadManager: the agent's download jobs, one per action, each a JobThread on its own
// thread (job_thread.h).
//
// It decides whether a job may start (one regular slot, and one extra thin-pipe slot for a
// list of a single required file below the thin-pipe threshold), makes the job folder
// storage/site/id (storage/id without a site), answers the action engine's status question
// from the running threads and from the job folder's files, cancels a job, clears a failure,
// pauses all jobs, resets everything and reaps finished threads. The agent uses it through
// its subclass, the client download manager, which adds the cache and the plug-ins
// (CreateJobThread).
//
// Status from the job folder, in order: a running job for the id → JobInProgress; "0" of
// exactly one byte, newer than "failed" → JobReady; "failed" holding exactly
// "HttpRestartableDiskLimitExceeded" → JobDiskLimited, exactly "HttpRestartableDiskFreeExceeded"
// → JobDiskFreeLimited, anything else → JobFailed; a retry state whose time has not come →
// JobWaitingForRetry; no slot free → Busy; else JobNeeded.
//
// Deletions never leave the data folder (DeleteWithinDataLoc), and a cancel deletes only the
// folder of the action's own site; a cancel for a site whose folder is missing deletes
// nothing (another site's folder with the same id belongs to another action).
//
// Threads: every operation runs on the main thread; the job list is not locked. Job threads
// never touch the manager; it reads their folders.
//
// Example:
//   DownloadManager manager;
//   manager.SetStoragePath(StoragePath::GetGlobalLocation().Child(U8("__Download")));
//   if (manager.DownloadStatus(id, site, interval, recovery, false) ==
//       DownloadManager::JobNeeded)
//     manager.ProcessJobRequest(id, site, list, configuration, JobOptions());
//   std::uint64_t done = 0;
//   manager.DoWork(done);   // on later passes: done is the id of a finished job, or 0

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "actions/commands/download_list.h"
#include "actions/downloads/job_thread.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/thread.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

class DownloadConfiguration;

class DownloadManager {
 public:
  // The numbers are stored and compared by the action engine.
  enum Status : std::uint32_t {
    Busy = 0,
    ConfigurationError = 1,
    JobReady = 2,
    JobFailed = 3,
    JobInProgress = 4,
    JobNeeded = 5,
    JobWaitingForRetry = 6,
    JobDiskLimited = 7,
    JobDiskFreeLimited = 8,
    JobHashMismatch = 9,
    JobSizeLimited = 10,
    ActiveDownloadsNoSpace = 11,
  };

  DownloadManager() = default;
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;
  virtual ~DownloadManager();

  // Stores the folder and makes it (mode 0777); any error leaves the manager not configured.
  void SetStoragePath(const files::FileLocation& folder);
  const files::FileLocation& GetStoragePath() const { return m_storageFolder; }
  static void SetThinPipeThreshHold(std::uint32_t bytes);
  static std::uint32_t GetThinPipeThreshHold();

  // Starts a job: Busy when no slot is free, else JobInProgress. Errors while making the
  // folder or starting the thread reach the caller; the slot is then not taken.
  Status ProcessJobRequest(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName,
                           const commands::DownloadList& list,
                           const DownloadConfiguration& configuration, const JobOptions& options);

  // The job thread object, not yet started; the base gives it no plug-in manager.
  virtual JobThread* CreateJobThread(std::uint64_t actionId, const commands::DownloadList& list,
                                     const files::FileLocation& jobFolder,
                                     const DownloadConfiguration& configuration,
                                     const JobOptions& options);

  // retryIntervalMinutes is written when a retry state exists and is read; recoveryCount is
  // the state's recovery count (0 without a state, or when skipRetryWait is set).
  Status DownloadStatus(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName,
                        std::uint32_t& retryIntervalMinutes, std::uint32_t& recoveryCount,
                        bool skipRetryWait) const;

  // Reaps at most one finished job: finishedId is its id, or 0.
  virtual void DoWork(std::uint64_t& finishedId);

  // Cancels the action's running job; without one deletes its job folder. Errors ignored.
  void Cancel(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName);
  // Deletes the job folder's "failed" file; errors ignored.
  void ClearFailure(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName);
  void Pause();
  // Cancels every job and clears the storage folder, keeping the folders of the jobs it
  // just cancelled (their threads may still write there). What the system refuses to remove
  // (a mount point, an immutable mark) stays and is named in the client log: nothing left on
  // disk ends the client reset that calls this.
  void Reset();

  bool ExistsActiveJob() const;
  bool JobOpen() const;

  // Deletes the folder recursively only when it is the data folder or lies below it.
  static void DeleteWithinDataLoc(const files::FileLocation& folder);
  // A reset's removal of an entry of the storage folder, as far as the system lets it.
  static void RemoveForReset(const files::FileLocation& location);
  // storage / site / id, or storage / id without a site.
  files::FileLocation JobFolder(std::uint64_t actionId,
                                const base::UStringRef<base::UTF8>& siteName) const;

 protected:
  // The running jobs, regular ones first, then the thin-pipe one.
  std::vector<JobThread*> RunningJobs() const;

 private:
  bool SlotsFull() const { return m_jobs.size() >= m_maximumRegularJobs; }

  std::uint32_t m_maximumRegularJobs = 1;
  std::list<base::ThreadableRef> m_jobs;
  std::unique_ptr<base::ThreadableRef> m_thinPipeJob;
  bool m_notConfigured = true;
  files::FileLocation m_storageFolder;
};

}  // namespace orv::downloads
