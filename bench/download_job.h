#pragma once

// One download job as the agent runs it, for the benchmarks that time it: started for action
// 42 of site "S", reaped by the client's work loop, its status checked (which verifies what
// the job left), the file moved into the action's folder and kept in the download cache.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "actions/commands/download_list.h"
#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "bench/bench_support.h"

namespace bench {

// False when a step failed; `file` is the name the list gives the file, `digest` its sha256.
inline bool RunDownloadJob(orv::downloads::ClientDownloadManager& manager,
                           orv::commands::DownloadList& list,
                           const orv::downloads::DownloadConfiguration& configuration,
                           const std::string& actionFolder, const std::string& file,
                           const std::string& digest) {
  using namespace orv::downloads;
  using orv::base::U8;
  using orv::base::UStringRef;
  using orv::base::UTF8;
  const auto text = [](const std::string& s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    return UStringRef<UTF8>(p, p + s.size());
  };
  orv::commands::DownloadList jobList;
  if (manager.ProcessJobRequest(42, U8("S"), list, jobList, configuration, JobOptions(),
                                TemporaryCpuKick::NoAcceleration) != DownloadManager::JobInProgress)
    return false;
  std::uint64_t finished = 0;
  bool reaped = false;
  while (!reaped) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    manager.DoClientWork(finished, reaped);
  }
  std::uint32_t interval = 0, recovery = 0;
  orv::commands::DownloadHashMismatchErrorInfo mismatches;
  if (finished != 42 ||
      manager.ClientDownloadStatus(42, U8("S"), list, interval, mismatches, false,
                                   TemporaryCpuKick::NoAcceleration,
                                   recovery) != DownloadManager::JobReady ||
      !manager.MoveFiles(42, U8("S"), At(actionFolder)))
    return false;
  manager.AddOrTouchPostActionFile(At(actionFolder + "/" + file), false, text(digest),
                                   U8("sha256"));
  return true;
}

}  // namespace bench
