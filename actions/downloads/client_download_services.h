#pragma once

// The functions the agent's download hooks call (DownloadServices in
// agent/service/neighbour_services.h; the agent program installs them), over the process's
// ClientDownloadManager, and the installation of the agent's side of the downloads' own
// hooks (pacing and logs in download_cache.h, relay and registration in
// download_availability.h).
//
// Threads: the main thread, as the hooks are called.
//
// Example (the agent program):
//   InstallAgentDownloadHooks();
//   DownloadServices& d = NeighbourServices::The().downloads;
//   d.doClientWork = &ClientDownloadWork;
//   d.setCacheLocations = &SetClientDownloadCacheLocations;

#include <cstdint>

#include "foundation/base/text/ustring.h"

namespace orv::downloads {

// One turn of the reaping: true when a job finished well (finishedActionId its action id);
// reaped tells that a job left its slot, so actions held back for a slot may try again.
bool ClientDownloadWork(std::uint64_t& finishedActionId, bool& reaped);
// direct: the direct downloads (the connected address changed), else those through the relay.
void CancelOngoingClientDownloads(bool direct);
void ResetClientDownloads();
void PauseClientDownloads();
bool ClientDownloadJobActive();
// The subnet list checked against the agent's connected address given as text.
bool CheckDownloadDirectSubnetListFor(base::UStringRef<base::UTF8> connectedAddress);
void SetClientDownloadStoragePath(base::UStringRef<base::UTF8> folder);
// Errors making the folders reach the caller.
void SetClientDownloadCacheLocations(base::UStringRef<base::UTF8> cacheFolder,
                                     base::UStringRef<base::UTF8> peerCacheFolder);
void InitializeClientDownloadPlugins(base::UStringRef<base::UTF8> folder);
void SetClientDownloadTunnel(std::uint16_t source, std::uint16_t destination);

// The agent's control behind the downloads' hooks: CPU budget, stop request, evaluation
// speed, logs, registration, relay URLs, connected address, credentials and proxy.
void InstallAgentDownloadHooks();

}  // namespace orv::downloads
