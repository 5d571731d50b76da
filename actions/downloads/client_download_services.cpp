#include "actions/downloads/client_download_services.h"

#include "actions/downloads/client_download_manager.h"
#include "actions/downloads/download_availability.h"
#include "actions/downloads/download_configuration.h"
#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "foundation/files/file_location.h"
#include "net/http/ip_address.h"
#include "trust/credentials/client_authentication.h"
#include "foundation/base/seams/seams.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::downloads {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

bool ClientDownloadWork(std::uint64_t& finishedActionId, bool& reaped) {
  ClientDownloadManager::The().DoClientWork(finishedActionId, reaped);
  return finishedActionId != 0;
}

void CancelOngoingClientDownloads(bool direct) {
  ClientDownloadManager::The().CancelOngoingDownloads(direct);
}

void ResetClientDownloads() {
  ClientDownloadManager::The().Reset();
}
void PauseClientDownloads() {
  ClientDownloadManager::The().Pause();
}
bool ClientDownloadJobActive() {
  return ClientDownloadManager::The().ExistsActiveJob();
}

bool CheckDownloadDirectSubnetListFor(UStringRef<UTF8> connectedAddress) {
  return CheckDownloadDirectSubnetList(
      TryTextToIPAddress(ConstData(connectedAddress.begin(), connectedAddress.end())));
}

void SetClientDownloadStoragePath(UStringRef<UTF8> folder) {
  ClientDownloadManager::The().SetStoragePath(FileLocation(folder));
}

void SetClientDownloadCacheLocations(UStringRef<UTF8> cacheFolder,
                                     UStringRef<UTF8> peerCacheFolder) {
  ClientDownloadManager::The().SetCacheLoc(FileLocation(cacheFolder));
  ClientDownloadManager::The().SetKestrinCacheLoc(FileLocation(peerCacheFolder));
}

void InitializeClientDownloadPlugins(UStringRef<UTF8> folder) {
  ClientDownloadManager::The().PluginManager().Initialize(
      FileLocation(folder), [](const UStringRef<UTF8>& line) { Log::MakeEntry(line); });
}

void SetClientDownloadTunnel(std::uint16_t source, std::uint16_t destination) {
  DownloadConfiguration::SetPortRedirectionTunnel(source, destination);
}

void InstallAgentDownloadHooks() {
  base::seams::MarkInstalled(base::seams::Seam::AgentDownloadHooks);
  DownloadPacingHooks& pacing = DownloadPacing();
  pacing.balance = [] { ClientCpuBudget::The().Balance(); };
  pacing.stopRequested = [] { return ControlManager::The().GetStopRequest(); };
  pacing.speed = [] {
    return static_cast<std::uint32_t>(OptionsManager::The().GetEvaluationSpeed());
  };
  pacing.setSpeed = [](std::uint32_t speed) {
    EvaluationManager& evaluation = EvaluationManager::The();
    switch (speed) {
      case 1:
        evaluation.GoNormal();
        break;
      case 2:
        evaluation.GoUI();
        break;
      case 3:
        evaluation.GoFastHashVerify();
        break;
      default:
        evaluation.GoIdle();
        break;
    }
  };
  pacing.workAndSleep = [](std::uint32_t speed, std::uint32_t& work, std::uint32_t& sleep) {
    OptionsManager& options = OptionsManager::The();
    switch (speed) {
      case 1:
        work = options.GetWorkNormal();
        sleep = options.GetSleepNormal();
        break;
      case 2:
        work = options.GetWorkUI();
        sleep = options.GetSleepUI();
        break;
      case 3:
        work = options.GetWorkFastHashVerify();
        sleep = options.GetSleepFastHashVerify();
        break;
      default:
        work = options.GetWorkIdle();
        sleep = options.GetSleepIdle();
        break;
    }
  };
  pacing.debug = [](const UStringRef<UTF8>& text) { EMsg::DebugMessage(text); };
  pacing.log = [](const UStringRef<UTF8>& text) { Log::MakeEntry(text); };

  DownloadAvailabilityHooks& relay = DownloadAvailability();
  relay.isUnregistered = [] { return ControlManager::The().IsUnregistered(); };
  relay.relayDownloadUrl = [] {
    URL url;
    OptionsManager::The().BuildLocalDownloadRelayUrl(url);
    return url;
  };
  relay.dynamicRequestUrl = [] {
    URL url;
    OptionsManager::The().BuildDynamicDownloadRequestUrl(url);
    return url;
  };
  relay.dynamicFileUrl = [] {
    URL url;
    OptionsManager::The().BuildDynamicDownloadFileUrl(url);
    return url;
  };
  relay.connectedAddress = [] { return ControlManager::The().GetConnectedAddress(); };
  relay.credentials = [] { return ClientAuthentication::GetClientAuthenticationCredentials(); };
  relay.proxy = [] {
    OptionsManager& options = OptionsManager::The();
    DownloadProxySettings proxy;
    proxy.user = options.GetProxyUser();
    proxy.password = options.GetProxyPass();
    proxy.domain = options.GetProxyDomain();
    proxy.server = options.GetProxyServer();
    proxy.port = options.GetProxyPort();
    proxy.encryptedCredentials = options.GetEncryptedProxyCredInUse();
    proxy.requireTLS12 = options.GetRequireTLS12();
    proxy.ipFamilyPreferred = static_cast<std::uint32_t>(options.GetIPFamilyPreferred());
    return proxy;
  };
  relay.fatalCommunicationError = [] {
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
  };
  relay.stopRequested = [] { return ControlManager::The().GetStopRequest(); };
  relay.log = [](const UStringRef<UTF8>& text) { Log::MakeEntry(text); };
  relay.debug = [](const UStringRef<UTF8>& text) { EMsg::DebugMessage(text); };
}

}  // namespace orv::downloads
