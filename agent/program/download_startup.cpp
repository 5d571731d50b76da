#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_configuration.h"
#include "agent/control/client_log.h"
#include "agent/program/engine_startup.h"
#include "agent/service/neighbour_services.h"
#include "files/file_location.h"

void InstallDownloadServices() {
  DownloadServices& d = NeighbourServices::The().downloads;
  d.doClientWork = [](std::uint64_t& finishedId, bool& blockedByBusy) {
    bool reaped = false;
    finishedId = 0;
    blockedByBusy = false;
    ClientDownloadManager::The().DoClientWork(finishedId, reaped);
    return finishedId != 0;
  };
  d.cancelOngoingDownloads = [](bool direct) {
    ClientDownloadManager::The().CancelOngoingDownloads(direct);
  };
  d.reset = [] { ClientDownloadManager::The().Reset(); };
  d.pause = [] { ClientDownloadManager::The().Pause(); };
  d.existsActiveJob = [] { return ClientDownloadManager::The().ExistsActiveJob(); };
  d.setStoragePath = [](UStringRef<UTF8> folder) {
    ClientDownloadManager::The().SetStoragePath(FileLocation(folder));
  };
  d.setCacheLocations = [](UStringRef<UTF8> cache, UStringRef<UTF8> peerCache) {
    ClientDownloadManager& m = ClientDownloadManager::The();
    m.SetCacheLoc(FileLocation(cache));
    m.SetKestrinCacheLoc(FileLocation(peerCache));
  };
  d.initializePlugins = [](UStringRef<UTF8> folder) {
    ClientDownloadManager::The().PluginManager().Initialize(
        FileLocation(folder), [](const UStringRef<UTF8>& line) { Log::MakeEntry(line); });
  };
  d.setPortRedirectionTunnel = [](std::uint16_t source, std::uint16_t destination) {
    DownloadConfiguration::SetPortRedirectionTunnel(source, destination);
  };
}
