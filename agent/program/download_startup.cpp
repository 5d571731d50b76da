#include "actions/downloads/client_download_services.h"
#include "agent/program/engine_startup.h"
#include "agent/service/neighbour_services.h"

void InstallDownloadServices() {
  // The jobs and the relay's availability answers reach the running agent through these.
  InstallAgentDownloadHooks();
  DownloadServices& d = NeighbourServices::The().downloads;
  d.doClientWork = [](std::uint64_t& finishedId, bool& blockedByBusy) {
    bool reaped = false;
    finishedId = 0;
    blockedByBusy = false;
    return ClientDownloadWork(finishedId, reaped);
  };
  d.cancelOngoingDownloads = &CancelOngoingClientDownloads;
  d.reset = &ResetClientDownloads;
  d.pause = &PauseClientDownloads;
  d.existsActiveJob = &ClientDownloadJobActive;
  d.checkDownloadDirectSubnetList = &CheckDownloadDirectSubnetListFor;
  d.setStoragePath = &SetClientDownloadStoragePath;
  d.setCacheLocations = &SetClientDownloadCacheLocations;
  d.initializePlugins = &InitializeClientDownloadPlugins;
  d.setPortRedirectionTunnel = &SetClientDownloadTunnel;
}
