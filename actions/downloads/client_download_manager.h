#pragma once

// ClientDownloadManager: the agent's download job manager, the DownloadManager
// (download_manager.h) with the caches, the peer cache hand-off and the plug-ins.
//
// Cache side (download_cache.cpp, over download_cache.h): the utility, download and peer
// cache folders, looking a file up by digest (utility, then download, then peer cache),
// putting files in after an action and into the peer cache (with its size, free-space and
// age limits), and the hourly least-recently-used cleaning.
//
// Job side (client_download_jobs.cpp): before a job starts, each file is looked for in the
// job folder of an earlier attempt, under its target names and in the caches; what matches
// its hash is not fetched again (a copy that does not match is deleted). The status check
// verifies what a finished job left (a mismatch deletes the job folder and answers
// JobHashMismatch once); MoveFiles moves the "named" files into the action's "__Download"
// folder; DoClientWork reaps one finished job per call, in the job list's order (the
// regular job, then the thin-pipe one), and cleans the caches at most once an hour; the
// progress table answers the user-interface thread under its lock.
//
// Settings (MB x 1048576, days x 86400 s): "_ORVClient_Download_UtilitiesCacheLimitMB" 10,
// "_ORVClient_Download_DownloadsCacheLimitMB" 20, "_ORVClient_Kestrin_DownloadsCacheLimitMB"
// 2048, "_ORVClient_Kestrin_MinimumDiskFreeMB" 20, "_ORVClient_Kestrin_MinimumCacheDays" 0,
// "_ORVClient_Kestrin_MaximumCacheDays" 20 (at least 1).
//
// Threads: the main thread, except GetTransferProgressEstimate (the user-interface I/O
// thread): the progress table and the references of the running jobs it reads are kept
// under the progress lock.
//
// Example:
//   ClientDownloadManager& m = ClientDownloadManager::The();
//   m.SetStoragePath(global.Child(U8("__Download")));
//   m.SetCacheLoc(global.Child(U8("__Cache")));
//   DownloadList jobList;
//   if (m.ProcessJobRequest(id, site, list, jobList, configuration, JobOptions(),
//                           TemporaryCpuKick::NoAcceleration) == DownloadManager::JobReady)
//     m.MoveFiles(id, site, actionFolder.Child(U8("__Download")));

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "actions/commands/download_list.h"
#include "actions/commands/mirror_download_action_parser.h"
#include "actions/downloads/download_cache.h"
#include "actions/downloads/download_manager.h"
#include "actions/downloads/download_plugins.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/mutex.h"
#include "foundation/base/threads/thread.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::downloads {

class RelatedFilenameInfo;

struct TransferProgress {
  std::uint64_t completedBytes = 0;
  std::uint64_t currentFileBytes = 0;
  std::uint64_t totalBytes = 0;
  bool sizeKnown = false;
};

// One file still to download.
struct RelevantDownloadItem {
  base::CopiedUString<base::UTF8> url;
  base::CopiedUString<base::UTF8> hashValue;
  base::CopiedUString<base::UTF8> hashAlgorithm;
  std::uint64_t size = 0;
  base::CopiedUString<base::UTF8> name;
  bool byOrdinal = false;
  std::uint32_t ordinal = 0;
};

// The hash mismatches of one status check (computed digests and 1-based file numbers):
// DownloadHashMismatchErrorInfo of actions/commands/mirror_download_action_parser.h.

class ClientDownloadManager : public DownloadManager {
 public:
  enum SourceDisposition : std::uint32_t { MoveSource = 0, CopySource = 1 };

  static ClientDownloadManager& The();

  ClientDownloadManager();
  ~ClientDownloadManager() override;

  // ---- cache side --------------------------------------------------------------------
  // Folder errors reach the caller.
  void SetCacheLoc(const files::FileLocation& folder);
  void SetKestrinCacheLoc(const files::FileLocation& folder);
  const files::FileLocation& UtilityCacheFolder() const { return m_utilityCacheFolder; }
  const files::FileLocation& DownloadCacheFolder() const { return m_downloadCacheFolder; }
  const files::FileLocation& KestrinCacheFolder() const { return m_kestrinCacheFolder; }
  // Borrowed; null: no peer caching.
  void SetPeerCache(PeerDownloadCache* cache) { m_peerCache = cache; }
  ClientDownloadPluginManager& PluginManager() { return m_pluginManager; }

  bool FindFileInCache(const base::UStringRef<base::UTF8>& hashValue,
                       const base::UStringRef<base::UTF8>& hashAlgorithm,
                       files::FileLocation& found) const;
  // True only when the file was newly added; every file error gives false.
  bool AddOrTouchFile(const files::FileLocation& source, const files::FileLocation& destination,
                      std::uint64_t cacheLimit, std::uint64_t minimumFree,
                      std::uint32_t minimumCount, SourceDisposition disposition,
                      base::TimeInterval minimumAge, base::TimeInterval maximumAge) const;
  void AddOrTouchPostActionFile(const files::FileLocation& file, bool utility,
                                const base::UStringRef<base::UTF8>& hashValue,
                                const base::UStringRef<base::UTF8>& hashAlgorithm) const;
  void AddOrTouchKestrinFile(const files::FileLocation& file,
                             const base::UStringRef<base::UTF8>& hashValue,
                             SourceDisposition disposition) const;
  void AddListToKestrinCache(const base::UStringRef<base::UTF8>& siteName, std::uint64_t actionId,
                             const commands::DownloadList& list,
                             SourceDisposition disposition) const;
  void CleanUpOldCacheFiles() const;
  void CleanUtilityCache() const;
  void CleanDownloadCache() const;
  bool CleanKestrinCache(std::uint64_t limit) const;
  std::uint64_t MakePeerUsedList(std::vector<CacheFileEntry>& files) const;

  // ---- job side ----------------------------------------------------------------------
  Status ProcessJobRequest(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName,
                           const commands::DownloadList& list, commands::DownloadList& jobList,
                           const DownloadConfiguration& configuration, const JobOptions& options,
                           std::int32_t kickMode);
  Status ClientDownloadStatus(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName,
                              commands::DownloadList& list, std::uint32_t& retryIntervalMinutes,
                              commands::DownloadHashMismatchErrorInfo& mismatches,
                              bool skipRetryWait, std::int32_t kickMode,
                              std::uint32_t& recoveryCount) const;
  void BuildNeedToDownloadFiles(const files::FileLocation& jobFolder,
                                const files::FileLocation& namedFolder,
                                const commands::DownloadList& list,
                                std::vector<RelevantDownloadItem>& needed,
                                std::int32_t kickMode) const;
  bool GetCachedFileToPrefetchLocation(const files::FileLocation& jobFolder,
                                       const files::FileLocation& namedFolder,
                                       const RelatedFilenameInfo& relation,
                                       TemporaryCpuKick& kick) const;
  bool MoveFiles(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName,
                 const files::FileLocation& destination);
  // finishedId: the id of a job that ended with success, else 0; reaped: a job was taken.
  void DoClientWork(std::uint64_t& finishedId, bool& reaped);
  void Cancel(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName);
  // DownloadManager::Reset, forgetting the jobs' progress too.
  void Reset();
  void CancelOngoingDownloads(bool direct);
  std::uint64_t GetActualDownloadSize(const commands::DownloadList& list,
                                      std::uint64_t knownSize) const;
  TransferProgress GetTransferProgressEstimate(std::uint64_t actionId) const;
  void RemoveTransferProgress(std::uint64_t actionId);
  std::optional<base::ThreadableRef> GetActiveDownloadRef(std::uint64_t actionId) const;

  JobThread* CreateJobThread(std::uint64_t actionId, const commands::DownloadList& list,
                             const files::FileLocation& jobFolder,
                             const DownloadConfiguration& configuration,
                             const JobOptions& options) override;

  // The action engine's view of the actions, for pruning the progress table of actions
  // that ended (the seam "ClientDownloadManager::ActionOrParentIsActive"); unset: keep all.
  void SetActionOrParentIsActive(std::function<bool(std::uint64_t)> active) {
    base::seams::MarkInstalled(base::seams::Seam::DownloadActionFilter, static_cast<bool>(active));
    m_actionOrParentIsActive = std::move(active);
  }
  // The hourly cleaning's last time (process-wide; 0 before the first).
  static void ResetCleaningClockForTesting();

 private:
  files::FileLocation m_utilityCacheFolder;
  files::FileLocation m_downloadCacheFolder;
  files::FileLocation m_cacheRoot;
  files::FileLocation m_kestrinCacheFolder;
  mutable base::AccessLock m_progressLock;
  std::map<std::uint64_t, TransferProgress> m_transferProgress ORV_GUARDED_BY(m_progressLock);
  // The running jobs by action id, for the estimate.
  std::map<std::uint64_t, base::ThreadableRef> m_progressJobs ORV_GUARDED_BY(m_progressLock);
  ClientDownloadPluginManager m_pluginManager;
  PeerDownloadCache* m_peerCache = nullptr;
  std::function<bool(std::uint64_t)> m_actionOrParentIsActive;
  // The job last put in the thin-pipe slot (not owned), read only through ThinPipeJob.
  JobThread* m_thinPipeJob = nullptr;
  // That job while the base still holds it, else null.
  JobThread* ThinPipeJob() const;
};

}  // namespace orv::downloads
