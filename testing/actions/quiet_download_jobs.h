#pragma once
// A download manager for the engine's tests (test code only) that answers every call with a
// fixed, quiet value: no job, a job in progress once asked, a slot as told, nothing to fetch,
// downloads available as told, nothing moved, no peer cache. A test derives from it and
// overrides the calls it looks at.

#include <cstdint>
#include <vector>

#include "actions/engine/download_jobs.h"

class QuietDownloadJobs : public orv::action_engine::ActionDownloadJobs {
 public:
  orv::action_engine::DownloadJobStatus ClientDownloadStatus(
      std::uint64_t, const orv::base::UStringRef<orv::base::UTF8>&,
      const orv::commands::DownloadList&, std::uint32_t&,
      orv::action_engine::DownloadHashMismatchInfo&, int, bool) override {
    return orv::action_engine::DownloadJobStatus::NoJob;
  }
  orv::action_engine::DownloadJobStatus ProcessJobRequest(
      std::uint64_t, const orv::base::UStringRef<orv::base::UTF8>&,
      const orv::commands::DownloadList&, orv::commands::DownloadList&,
      const orv::action_engine::DownloadJobRequest&) override {
    return orv::action_engine::DownloadJobStatus::JobInProgress;
  }
  void Cancel(std::uint64_t, const orv::base::UStringRef<orv::base::UTF8>&) override {}
  void ClearFailure(std::uint64_t, const orv::base::UStringRef<orv::base::UTF8>&) override {}
  bool JobOpen() override { return slotFree; }
  std::uint64_t GetActualDownloadSize(const orv::commands::DownloadList&) override { return 0; }
  void BuildNeedToDownloadFiles(const orv::commands::DownloadList&,
                                std::vector<orv::action_engine::PendingDownloadItem>&,
                                int) override {}
  std::uint64_t SpaceUsedByOthers(std::uint64_t,
                                  const orv::base::UStringRef<orv::base::UTF8>&) override {
    return 0;
  }
  bool DownloadsAvailable(std::uint64_t,
                          const std::vector<orv::action_engine::PendingDownloadItem>&,
                          orv::action_engine::DownloadJobStatus&) override {
    return available;
  }
  bool ItemizedDownloadsAvailable(std::uint64_t,
                                  const std::vector<orv::action_engine::PendingDownloadItem>&,
                                  orv::action_engine::DownloadJobStatus&) override {
    return available;
  }

  // No peer cache behind these jobs.
  bool NeedsPeerProcessing(std::uint64_t) override { return false; }
  bool IsPeerProcessingDownloads(std::uint64_t) override { return false; }
  bool PeerReady() override { return false; }
  bool PeerDownloadsAvailable(
      std::uint64_t, const std::vector<orv::action_engine::PendingDownloadItem>&) override {
    return false;
  }
  std::uint32_t PeerJobStatus(std::uint64_t) override { return 0; }
  bool IsPeerRemoveList(std::uint64_t) override { return false; }
  bool IsPeerPassive(std::uint64_t) override { return false; }
  void SetPeerDownloadBlocked(std::uint64_t) override {}
  bool PeerNeedsRetry(std::uint64_t) override { return false; }
  bool PeerDownloadFailed(std::uint64_t) override { return false; }
  void SetPeerJobStatus(std::uint64_t, std::uint32_t) override {}
  void RemoveAllPeerActionFiles(std::uint64_t) override {}

  bool slotFree = false;

  bool available = false;
};
