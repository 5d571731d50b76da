#pragma once

// The engine's view of the agent's download manager, over ClientDownloadManager
// (actions/downloads/client_download_manager.h), and the agent-side extraction's view of the
// download list relations (actions/downloads/download_relations.h).
//
//   ClientDownloadJobs      ActionDownloadJobs over one ClientDownloadManager: statuses are
//                           passed through by number (the two enumerations agree), the
//                           engine's pending items are made from the manager's relevant
//                           items and back, and each action keeps its DownloadConfiguration
//                           from the relay's availability answer to its job request
//   ClientDownloadRelations DownloadRelations over DownloadListRelator
//   ClientPeerCacheHandOff  PeerCacheHandOff over one ClientDownloadManager: the walk's list
//                           goes to AddListToKestrinCache, its files copied (CopySource)
//
// Items. The engine knows a file still to download by its hash text alone, and whether it
// can only be asked for with its whole action (a file listed by ordinal). The full items
// (URL, algorithm, size, name) of the action's last BuildNeedToDownloadFiles are kept here and
// found again by hash when the engine asks the relay about them; an item asked about that the
// last walk did not give is not available.
//
// BuildNeedToDownloadFiles has no action of its own: it walks the job folder of the action
// whose status was asked last (the gate always asks the status first, in the same pass).
//
// Configuration. The relay's answer decides the sources (mirror, direct, recovery) into the
// action's configuration; the job request copies it into the job. The connection settings
// (proxy, credentials) are taken from the agent's download hooks at each availability
// question. A status check stores the recovery count it reads. A job request hands the
// agent's job settings first (HandJobSettings).
//
// Peers. The peer calls go to the agent's peer download cache (KestrinDownloadCache::The()
// unless another is set); a disabled cache answers "not a peer action" to each. The action's
// items for the cache are those of its last walk, like the relay's. A job request of an
// action the cache knows (job status not JobNone) lets the job ask the cache for peer URLs
// first, and carries the agent's connection settings even when no relay was asked.
//
// Example (start-up):
//   static ClientDownloadJobs jobs(ClientDownloadManager::The());
//   engine.SetDownloadJobs(&jobs);
//
// Main thread only, like the manager's job side.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "actions/downloads/download_relations.h"
#include "actions/engine/client_mirror_download_action_parser.h"
#include "actions/engine/download_jobs.h"
#include "actions/peercache/peer_cache.h"

namespace orv::action_engine {

// The engine's status of the manager's (the numbers agree); a number outside the list is a
// configuration error.
DownloadJobStatus EngineDownloadStatus(downloads::DownloadManager::Status status);
// The engine's item of the manager's.
PendingDownloadItem EnginePendingItem(const downloads::RelevantDownloadItem& item);
// The agent's download settings into the job threads' process-wide ones (retries, retry
// interval, rate limits, throttle group, inactivity time-out, direct recovery) and the
// thin-pipe threshold; each job request hands them first, so a changed setting reaches the
// next job.
void HandJobSettings();

class ClientDownloadJobs : public ActionDownloadJobs {
 public:
  explicit ClientDownloadJobs(downloads::ClientDownloadManager& manager) : manager_(manager) {}

  DownloadJobStatus ClientDownloadStatus(std::uint64_t actionId,
                                         const base::UStringRef<base::UTF8>& siteName,
                                         const commands::DownloadList& list,
                                         std::uint32_t& retryMinutes,
                                         DownloadHashMismatchInfo& mismatch, int pace,
                                         bool preCache) override;
  DownloadJobStatus ProcessJobRequest(std::uint64_t actionId,
                                      const base::UStringRef<base::UTF8>& siteName,
                                      const commands::DownloadList& list,
                                      commands::DownloadList& jobList,
                                      const DownloadJobRequest& request) override;
  void Cancel(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName) override;
  void ClearFailure(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName) override;
  bool JobOpen() override;
  std::uint64_t GetActualDownloadSize(const commands::DownloadList& list) override;
  void BuildNeedToDownloadFiles(const commands::DownloadList& list,
                                std::vector<PendingDownloadItem>& items, int pace) override;
  // Regular files below the storage folder, the action's job folder aside.
  std::uint64_t SpaceUsedByOthers(std::uint64_t actionId,
                                  const base::UStringRef<base::UTF8>& siteName) override;
  bool DownloadsAvailable(std::uint64_t actionId, const std::vector<PendingDownloadItem>& items,
                          DownloadJobStatus& status) override;
  bool ItemizedDownloadsAvailable(std::uint64_t actionId,
                                  const std::vector<PendingDownloadItem>& items,
                                  DownloadJobStatus& status) override;
  bool MoveFiles(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName,
                 const files::FileLocation& folder) override;

  // ---- The peer download cache's view of an action.
  bool NeedsPeerProcessing(std::uint64_t actionId) override;
  bool IsPeerProcessingDownloads(std::uint64_t actionId) override;
  bool PeerReady() override;
  bool PeerDownloadsAvailable(std::uint64_t actionId,
                              const std::vector<PendingDownloadItem>& items) override;
  std::uint32_t PeerJobStatus(std::uint64_t actionId) override;
  bool IsPeerRemoveList(std::uint64_t actionId) override;
  bool IsPeerPassive(std::uint64_t actionId) override;
  void SetPeerDownloadBlocked(std::uint64_t actionId) override;
  bool PeerNeedsRetry(std::uint64_t actionId) override;
  bool PeerDownloadFailed(std::uint64_t actionId) override;
  void SetPeerJobStatus(std::uint64_t actionId, std::uint32_t status) override;
  void RemoveAllPeerActionFiles(std::uint64_t actionId) override;

  // Borrowed; the process's cache by default.
  void SetPeerCache(peercache::KestrinDownloadCache* cache) { peer_ = cache; }

  // The action's configuration as its next job request would take it (tests read it).
  const downloads::DownloadConfiguration& ConfigurationOf(std::uint64_t actionId) {
    return configurations_[actionId];
  }

 private:
  // The manager's items for the engine's, found by hash among the action's last walk; false
  // when one is not among them.
  bool ItemsOf(std::uint64_t actionId, const std::vector<PendingDownloadItem>& items,
               std::vector<downloads::RelevantDownloadItem>& out) const;
  downloads::DownloadConfiguration& ConnectedConfiguration(std::uint64_t actionId);
  // The relay's answer for the whole action or item by item.
  bool Ask(std::uint64_t actionId, const std::vector<PendingDownloadItem>& items,
           DownloadJobStatus& status, bool itemized);
  void Forget(std::uint64_t actionId);

  downloads::ClientDownloadManager& manager_;
  peercache::KestrinDownloadCache* peer_ = &peercache::KestrinDownloadCache::The();
  std::map<std::uint64_t, downloads::DownloadConfiguration> configurations_;
  std::map<std::uint64_t, std::vector<downloads::RelevantDownloadItem>> needed_;
  std::uint64_t statusActionId_ = 0;
  base::CopiedUString<base::UTF8> statusSite_;
};

class ClientDownloadRelations : public DownloadRelations {
 public:
  ClientDownloadRelations() = default;

  // Keeps a copy of the list: the relator refers to it.
  void Relate(const commands::DownloadList& list) override;
  bool Folded(uint32_t index) const override;
  base::AutoUString<base::UTF8> WorkName(uint32_t index) const override;
  bool HasHash(uint32_t index) const override;
  bool VerifyHash(uint32_t index, const files::FileLocation& file, int boostMode,
                  base::AutoUString<base::UTF8>& computed) override;
  bool PushTargetFilesIntoPlace(uint32_t index, const files::FileLocation& downloadFolder,
                                const files::FileLocation& namedFolder,
                                const files::FileLocation* source, bool first,
                                bool second) override;
  bool EndBoost() override;

 private:
  // Null past the list's end or before Relate.
  const downloads::RelatedFilenameInfo* At(uint32_t index) const;

  commands::DownloadList list_;
  std::unique_ptr<downloads::DownloadListRelator> relator_;
  std::unique_ptr<downloads::TemporaryCpuKick> kick_;
};

class ClientPeerCacheHandOff : public PeerCacheHandOff {
 public:
  explicit ClientPeerCacheHandOff(downloads::ClientDownloadManager& manager) : manager_(manager) {}
  void AddListToPeerCache(const base::UStringRef<base::UTF8>& siteName, uint64_t actionId,
                          const commands::DownloadList& list) override;

 private:
  downloads::ClientDownloadManager& manager_;
};

}  // namespace orv::action_engine
