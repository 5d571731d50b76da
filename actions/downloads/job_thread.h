#pragma once

// JobThread: one action's download job, run on a thread of its own.
//
// The job manager (download_manager.h) makes one per job request with copies of the action's
// DownloadList and DownloadConfiguration and a private job folder, starts it through
// ThreadableRef::Run and reaps it once GetFinished() is true. The thread never talks to the
// manager: everything it decides is left in the job folder ("0" success, "failed" a
// permanent failure, "retry" and "lastFailure" a retry later, the partial files of an
// interrupted transfer; job_folder_files.h).
//
// For each required record that is not already present, in list order:
//   - a work file (or a wildcard match) already in the job folder counts as done;
//   - with a plug-in manager that has a plug-in for the record's URL (and no peer source),
//     the plug-in fetches it;
//   - otherwise the configuration gives this attempt's source (peer, recovery, direct or
//     relay) and the restartable handler fetches it, resuming from the verified prefix of a
//     partial file.
// The job does not digest what it fetched: the job manager's status check verifies the
// files of a finished job, and a mismatch found there is the action's own outcome (a hash
// mismatch, retried or failing by the agent's setting), not a transfer retry of the job.
// The record's algorithm must be one the deployment allows for downloads
// (AllowableHashAlgorithms): one listed with an algorithm that is not allowed fails
// ("DownloadHashAlgorithmNotAllowed"). A record without a usable hash (absent, or
// "sha1:null") is kept unchecked, as the script allows such a download, and the debug log
// says so.
// The first record that fails ends the job: a retry text advances the retry state (or, past
// the retry limit, enters the recovery stage or fails for good), a failure text is appended
// to "failed". After the last required record the retry state is removed and "0" written.
//
// Threads: Main runs on the job's own detached thread. Cancel, Pause, GetID, GetSuccess,
// GetCurrentFileProgress and IsDirectDownload may be called from the main thread while it
// runs (single flags and counters, read without a lock). The static settings are written on
// the main thread before a job starts and read by job threads, each under one lock; the
// debug log has a lock of its own.
//
// Example:
//   JobThread::SetMaxRetries(6);
//   ThreadableRef job(new JobThread(42, list, folder, configuration, JobOptions(), nullptr));
//   job.Run();
//   ... later, on the main thread: if (job.GetFinished()) reap it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "actions/commands/download_list.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/base/threads/thread.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

class BaseDownloadPluginManager;
class DownloadConfiguration;
class HttpRestartableHandler;

// The failure text of a record listed with an algorithm the deployment does not allow.
inline constexpr const char kDownloadHashAlgorithmNotAllowed[] = "DownloadHashAlgorithmNotAllowed";

// How one job runs, besides its list and configuration.
struct JobOptions {
  // The pre-cached actions whose files the job may evict to make room.
  std::vector<std::uint64_t> precachedActionIds{};
  bool retryEnabled = true;
  bool enforceDiskLimits = false;
  std::uint64_t diskAllowance = 0;  // bytes the job may take when disk limits are enforced
  std::uint64_t minimumDiskFree = 0;
};

class JobThread : public base::Threadable {
 public:
  // Copies the list, the configuration and the options; builds the handler with the
  // pre-cached action ids it may evict. pluginManager may be null (no plug-ins) and must
  // outlive the job.
  JobThread(std::uint64_t id, const commands::DownloadList& list,
            const files::FileLocation& jobFolder, const DownloadConfiguration& configuration,
            const JobOptions& options, BaseDownloadPluginManager* pluginManager);
  ~JobThread() override;

  void Main() override;

  // The next stop check of the transfer raises the cancel (or pause) exception; a running
  // plug-in is told to stop. A cancelled job deletes its folder when that lies inside the
  // data folder.
  void Cancel();
  void Pause();
  // Closes the handler's open files.
  void Reset();

  std::uint64_t GetID() const { return m_id; }
  bool GetSuccess() const { return m_success.load(); }
  // Bytes of the current file held so far; 0 once its body ended.
  std::uint64_t GetCurrentFileProgress() const;
  // Whether the latest attempt's record may be fetched directly (false before any attempt).
  bool IsDirectDownload() const { return m_isDirectDownload.load(); }

  // Process-wide settings, each under one lock.
  static void SetMaxRetries(std::uint32_t count);
  static std::uint32_t GetMaxRetries();
  static void SetRetryIntervalMinutes(std::uint32_t minutes);
  static std::uint32_t GetRetryIntervalMinutes();
  static std::uint32_t GetMaxRetryIntervalMinutes();  // 480
  static void SetDownloadLimitBytesPerSecond(std::uint32_t limit);
  static std::uint32_t GetDownloadLimitBytesPerSecond();
  static void SetThrottleGroup(const base::UStringRef<base::UTF8>& group);
  static base::CopiedUString<base::UTF8> GetThrottleGroup();
  static void SetDynamicThrottleSettings(bool enabled, std::uint32_t maximum, std::uint32_t minimum,
                                         std::uint32_t percentage);
  static bool GetDynamicThrottleEnabled();
  static std::uint32_t GetDynamicMaxBytesPerSecond();
  static std::uint32_t GetDynamicMinBytesPerSecond();
  static std::uint32_t GetDynamicPercentage();
  static void SetDownloadInactivityTimeout(std::uint32_t seconds);
  static base::TimeInterval GetInactivityTimeout();
  static void SetDownloadDirectRecovery(bool allowed);
  static bool GetDownloadDirectRecovery();
  // The agent's data folder (StoragePath::GetDataLocation); empty while no root is set.
  static files::FileLocation GetDataLoc();

  // Appends "{local time} -- {text}" and a line feed to the file that the setting
  // "_ORVClient_JobThread_DebugOutPath" names (read on every call); nothing when it is
  // unset. Errors are swallowed.
  static void DebugOut(const base::UStringRef<base::UTF8>& text);

  // The CA bundle for direct HTTPS downloads: the agent's, the custom and the deprecated
  // certificates copied into bundleFile (then the default bundle unless ignored), or the
  // default bundle when nothing was added.
  files::FileLocation GetCaCertPath(const files::FileLocation& bundleFile) const;
  static files::FileLocation GetDefaultCaCertPath();
  static files::FileLocation GetAppCaCertPath();

  // The retry step of a failed attempt (retry state, recovery stage or permanent failure).
  // An attempt that does not count (doNotCount: a peer that answered busy) leaves the count
  // as it is and never fails the job for good, also at the retry limit.
  void HandleRetryFailure(const base::UStringRef<base::UTF8>& text, bool doNotCount,
                          const base::UStringRef<base::UTF8>& fileUrl);
  void DeleteRetryState();
  // Inside a catch-all of the plug-in route: sorts the plug-in's exception into the texts;
  // rethrows a cancellation.
  static void HandleDownloadPluginException(base::CopiedUString<base::UTF8>& retryText,
                                            base::CopiedUString<base::UTF8>& failureText);

 private:
  void RunJob();
  // The outcome of one record; false ends the job.
  bool Outcome(std::uint32_t index, const base::CopiedUString<base::UTF8>& retryText,
               const base::CopiedUString<base::UTF8>& failureText,
               const base::CopiedUString<base::UTF8>& sourceError, bool doNotCount);
  // Checks the hash a finished work file's record names; sets the failure text on a fault.
  void CheckRecordHash(const commands::DownloadFileInfo& record,
                       base::CopiedUString<base::UTF8>& failureText);
  base::CopiedUString<base::UTF8> JobName() const;

  commands::DownloadList m_downloadList;
  std::unique_ptr<DownloadConfiguration> m_configuration;
  files::FileLocation m_jobFolder;
  // The data folder as the job was made, on the thread that made it: the storage paths are
  // cached lazily and set anew by a restart, so a cancelled job's last step, which may run
  // after its manager is gone, does not ask for them.
  files::FileLocation m_dataFolder;
  std::uint64_t m_id;
  bool m_retryEnabled;
  std::atomic<bool> m_success{false};
  bool m_enforceDiskLimits;
  std::uint64_t m_diskAllowance;
  std::uint64_t m_minimumDiskFree;
  std::atomic<bool> m_isDirectDownload{false};
  std::unique_ptr<HttpRestartableHandler> m_handler;
  // Shared with a running plug-in: 0 run, 1 pause, 2 cancel.
  std::atomic<int> m_pluginStatus{0};
  std::atomic<bool> m_cancelRequested{false};
  BaseDownloadPluginManager* m_pluginManager;
  bool m_httpsConfigured = false;

  // Keeps DebugOut's appends whole; it guards no member.
  static base::AccessLock& m_debugOutLock;
};

}  // namespace orv::downloads
