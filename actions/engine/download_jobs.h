#pragma once

// What the action engine asks of the download manager, and the values it passes to it.
//
//   DownloadJobStatus     the status of an action's download job, as the engine acts on it;
//                         the names are those of the engine's log lines (DownloadJobStatusName)
//   PendingDownloadItem  one download an action still needs: its hash as hexadecimal text,
//                         and whether it can only be asked for with its whole action
//   PendingDownloadList   the downloads a relevant-action item still waits for (the item
//                         keeps it; the blocking-constraint re-test hands it on)
//   ActionDownloadJobs    the download manager as the engine sees it: job requests and their
//                         status, the relay's availability answers, the job slots, and the
//                         peer download cache's view of an action
//   DownloadConfigurationError, DownloadJobFailed, DownloadJobHashMismatch
//                         the failures the download gating raises; they end the action
//
// The downloads library implements ActionDownloadJobs over its client jobs; the agent hands
// the engine that object at start-up (ActionManager::SetDownloadJobs). Without one the engine
// treats every action with downloads as waiting (code 209), never as ready. Tests implement
// it over a table.
//
// Example:
//   class Jobs : public ActionDownloadJobs { ... };
//   Jobs jobs;
//   engine.SetDownloadJobs(&jobs);
//   DownloadJobStatus s = engine.DownloadStatus(actionId);   // NoJob when not waiting
//
// Main thread only: the download manager's job threads are reached only through these calls.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/text/ustring.h"

namespace orv::commands {
class DownloadList;
}  // namespace orv::commands
namespace orv::files {
class FileLocation;
}  // namespace orv::files

namespace orv::action_engine {

enum class DownloadJobStatus : std::uint32_t {
  Busy = 0,
  ConfigurationError = 1,
  JobReady = 2,
  JobFailed = 3,
  JobInProgress = 4,
  NoJob = 5,  // no job and no status
  JobWaitingForRetry = 6,
  JobDiskLimited = 7,
  JobDiskFreeLimited = 8,
  JobHashMismatch = 9,
  JobSizeLimited = 10,
  ActiveDownloadsNoSpace = 11,
};
inline constexpr std::uint32_t cDownloadJobStatusCount = 12;

// "Busy" ... "ActiveDownloadsNoSpace"; "Unknown" for a value outside the list.
const char* DownloadJobStatusName(DownloadJobStatus status);

struct PendingDownloadItem {
  std::string hash;          // hexadecimal text
  bool wholeAction = false;  // only asked for as part of its whole action
};

struct PendingDownloadList {
  std::vector<PendingDownloadItem> items;
};

class DownloadConfigurationError {};
class DownloadJobFailed {};
class DownloadJobHashMismatch {};

// A hash mismatch the download manager found: its message, the file and the hash computed.
struct DownloadHashMismatchInfo {
  std::string message = "Download Hash Mismatch was encountered.";
  std::string file;
  std::string calculatedHash;
};

// What one job request carries besides the action's identity and list.
struct DownloadJobRequest {
  // The request comes from the re-check timer, not from a connection event.
  bool timerTriggered = true;
  std::uint64_t minimumFreeBytes = 0;
  std::uint64_t grantedBytes = 0;
  int pace = 0;
  std::vector<std::uint64_t> readyMemberIds;
  bool preCache = false;
};

class ActionDownloadJobs {
 public:
  virtual ~ActionDownloadJobs() = default;

  // ---- Jobs.
  // The status of the action's job; retryMinutes: when a retry waits, its minutes.
  virtual DownloadJobStatus ClientDownloadStatus(std::uint64_t actionId,
                                                 const base::UStringRef<base::UTF8>& siteName,
                                                 const commands::DownloadList& list,
                                                 std::uint32_t& retryMinutes,
                                                 DownloadHashMismatchInfo& mismatch, int pace,
                                                 bool preCache) = 0;
  // Requests the job; JobInProgress once it runs, JobReady when every file is present.
  // jobList receives the files of the job.
  virtual DownloadJobStatus ProcessJobRequest(std::uint64_t actionId,
                                              const base::UStringRef<base::UTF8>& siteName,
                                              const commands::DownloadList& list,
                                              commands::DownloadList& jobList,
                                              const DownloadJobRequest& request) = 0;
  virtual void Cancel(std::uint64_t actionId, const base::UStringRef<base::UTF8>& siteName) = 0;
  // Forgets the job's failure: the next request starts a new job.
  virtual void ClearFailure(std::uint64_t actionId,
                            const base::UStringRef<base::UTF8>& siteName) = 0;
  // A job slot is free.
  virtual bool JobOpen() = 0;
  // Bytes still to fetch for the list.
  virtual std::uint64_t GetActualDownloadSize(const commands::DownloadList& list) = 0;
  // The items of the list still to download.
  virtual void BuildNeedToDownloadFiles(const commands::DownloadList& list,
                                        std::vector<PendingDownloadItem>& items, int pace) = 0;
  // Bytes used under the download root by everything but the action's own folder.
  virtual std::uint64_t SpaceUsedByOthers(std::uint64_t actionId,
                                          const base::UStringRef<base::UTF8>& siteName) = 0;

  // ---- The relay's availability answers (whole action, or item by item); both may set
  // the status.
  virtual bool DownloadsAvailable(std::uint64_t actionId,
                                  const std::vector<PendingDownloadItem>& items,
                                  DownloadJobStatus& status) = 0;
  virtual bool ItemizedDownloadsAvailable(std::uint64_t actionId,
                                          const std::vector<PendingDownloadItem>& items,
                                          DownloadJobStatus& status) = 0;

  // Moves the files of the action's finished job into the folder the action runs with; false
  // when they could not all be moved. A download manager that cannot move files makes every
  // action that downloads fail at its start, never run without its files.
  virtual bool MoveFiles(std::uint64_t, const base::UStringRef<base::UTF8>&,
                         const files::FileLocation&) {
    return false;
  }

  // ---- The peer download cache's view of an action (without a peer cache: all false).
  virtual bool NeedsPeerProcessing(std::uint64_t actionId) = 0;
  virtual bool IsPeerProcessingDownloads(std::uint64_t actionId) = 0;
  virtual bool PeerReady() = 0;
  virtual bool PeerDownloadsAvailable(std::uint64_t actionId,
                                      const std::vector<PendingDownloadItem>& items) = 0;
  // 2: the peer job of the action failed over to the relay.
  virtual std::uint32_t PeerJobStatus(std::uint64_t actionId) = 0;
  virtual bool IsPeerRemoveList(std::uint64_t actionId) = 0;
  // This agent only serves its peers for the action.
  virtual bool IsPeerPassive(std::uint64_t actionId) = 0;
  // The action's peer download cannot go on here (a limit of this agent).
  virtual void SetPeerDownloadBlocked(std::uint64_t actionId) = 0;
  virtual bool PeerNeedsRetry(std::uint64_t actionId) = 0;
  virtual bool PeerDownloadFailed(std::uint64_t actionId) = 0;
  virtual void SetPeerJobStatus(std::uint64_t actionId, std::uint32_t status) = 0;
  virtual void RemoveAllPeerActionFiles(std::uint64_t actionId) = 0;
};

}  // namespace orv::action_engine
