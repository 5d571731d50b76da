// The peer download cache in the running agent: its configuration from the settings, the
// deployment id of the action-site masthead, the interface of the registration's socket,
// the listener's peer datagrams and group membership, and the download manager's hand-off.
// The engine reaches the same cache itself (KestrinDownloadCache::The()).
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "actions/downloads/client_download_manager.h"
#include "actions/peercache/peer_cache.h"
#include "foundation/base/threads/checked_locks.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "programs/agent/engine_startup.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/main_thread.h"
#include "exchange/relay/relay_selector.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/masthead/masthead.h"
#include "trust/mime/relevance_guard.h"

using namespace orv::action_engine;
using namespace orv::peercache;
using namespace orv::downloads;
using namespace orv::service;
using namespace orv::relay;
using namespace orv::control;

namespace orv::orvclient {

using namespace orv::masthead;
using namespace orv::mime;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Text(const UStringRef<UTF8>& s) {
  return std::string(reinterpret_cast<const char*>(s.begin()), s.SizeInUnits());
}

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string PathOf(const FileLocation& location) {
  const AutoUString<Local8Bit> path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

// The deployment id of the action-site masthead on disk; 0 when it does not load.
std::uint32_t MastheadDeploymentId() {
  try {
    const FileLocation& file = settings::UnixPlatform::ActionMasthead();
    Masthead masthead;
    GuardReceiverBase everything;
    masthead.Load(file, file, everything);
    return masthead.serialNumber();
  } catch (...) {
    EMsg::DebugMessage(U8("Kestrin: Unable to retrieve Deployment ID. Continuing without it."));
    return 0;
  }
}

// The local address of the registration's connection selects the interface of peer
// datagrams; a new one renews the listener's group membership on that interface.
void SelectInterface() {
  static base::CheckedMutex guard;
  static std::string last ORV_GUARDED_BY(guard);
  const std::string address = Text(ControlManager::The().ConnectedAddress());
  {
    base::CheckedHold lock(guard);
    if (address.empty() || address == last)
      return;
    last = address;
  }
  KestrinDownloadCache::The().SetIfIndexFromSocket(address);
  RenewNotificationSocketHook();
}

KestrinSettings Settings() {
  OptionsManager& options = OptionsManager::The();
  // The cached peer controls (passive, priority, time-outs, debug log) are read afresh.
  options.RefreshPeerControls();
  KestrinSettings s = ReadKestrinSettings(options);
  bool mainGather = false, relay = false, hexport = false;
  HaveLocalServices(mainGather, relay, hexport);
  s.localRelayService = mainGather || relay || hexport;
  s.cacheFolder = PathOf(ClientDownloadManager::The().KestrinCacheFolder());
  return s;
}

}  // namespace

void SelectPeerCacheInterface() {
  if (KestrinDownloadCache::The().Enabled())
    SelectInterface();
}

void RoutePeerCacheCommand(const ControlCommand& c) {
  const std::string sender = Text(c.source.Ref());
  const std::string_view payload(reinterpret_cast<const char*>(c.payload.data()),
                                 std::min(c.payloadSize, c.payload.size()));
  KestrinDownloadCache::The().ReceivedCommand(sender, c.argument1, payload);
}

void PeerCacheSocketHook(int fd, bool opened) {
  KestrinDownloadCache& cache = KestrinDownloadCache::The();
  if (!cache.Enabled())
    return;
  if (opened) {
    cache.CleanMulticastGroup(fd);
    cache.JoinMulticastGroupIfNeeded(fd);
  } else {
    cache.CleanMulticastGroup(fd);
  }
}

void InstallPeerCache() {
  KestrinDownloadCache& cache = KestrinDownloadCache::The();
  // Its lines go to the agent's debug log (and to its own when one is configured). Only the
  // main thread writes that log; lines of the listener and of download jobs reach the cache's
  // own log alone.
  cache.m_debug = [](const std::string& line) {
    if (IsMainThread())
      EMsg::DebugMessage(View(line));
  };
  NotificationServices& n = NeighbourServices::The().notifications;
  n.configurePeerCache = [] {
    KestrinDownloadCache& c = KestrinDownloadCache::The();
    KestrinSettings s = Settings();
    if (!s.localRelayService)
      s.deploymentId = MastheadDeploymentId();
    c.ConfigurePeerCache(s);
    if (!c.Enabled())
      return;
    // The download manager hands the files of finished downloads to the cache.
    ClientDownloadManager::The().SetPeerCache(&c);
    if (!s.excludedSubnetList.empty())
      EMsg::DebugMessage(View("Kestrin: Excluded Subnet List: " + s.excludedSubnetList));
    SelectInterface();
  };
  n.reconfigurePeerCache = [] {
    KestrinDownloadCache& c = KestrinDownloadCache::The();
    c.ReconfigurePeerCache(Settings());
    // A registration may have moved the listen port, on which peers listen and serve.
    c.SetPeerPort(OptionsManager::The().ListenPort());
    // The first registration gives the agent its client id.
    c.SetComputerId(OptionsManager::The().ComputerId());
    // Each registration may have used another local address.
    if (c.Enabled())
      SelectInterface();
  };
  n.updateDeploymentId = [](std::uint32_t id) {
    KestrinDownloadCache::The().UpdateDeploymentId(id);
  };
  n.setMayAnswerPeers = [](bool may) { KestrinDownloadCache::The().SetListenerEnabled(may); };
}

}  // namespace orv::orvclient
