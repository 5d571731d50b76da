#include "actions/downloads/client_download_services.h"
#include "programs/agent/engine_startup.h"
#include "agent/service/neighbour_services.h"
#include "net/fileserver/peer_admission.h"
#include "net/http/threaded_tls.h"

using namespace orv::action_engine;
using namespace orv::downloads;
using namespace orv::service;
using namespace orv::fileserver;
using namespace orv::http;

namespace orv::orvclient {

void InstallDownloadServices() {
  // The jobs and the relay's availability answers reach the running agent through these.
  InstallAgentDownloadHooks();
  // A peer agent revoked through a carried list is refused by the fetches from it, as the
  // agent's own file server refuses such a peer.
  SetComputerRevocationCheck(&IsComputerIndirectlyRevoked);
  DownloadServices& d = NeighbourServices::The().downloads;
  // A reaped job frees a slot: the actions that the busy download manager turned away try
  // again at once instead of waiting out their retry time.
  d.doClientWork = [](std::uint64_t& finishedId, bool& blockedByBusy) {
    bool reaped = false;
    finishedId = 0;
    const bool finished = ClientDownloadWork(finishedId, reaped);
    blockedByBusy = reaped;
    return finished;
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

}  // namespace orv::orvclient
