#pragma once
// What the service managers and the program ask of the subsystems that sit above them or
// are built later: the action engine, downloads, the user-interface channel, the compliance
// API and telemetry, real-time queries and the agent-to-agent peer, notifications and the
// peer cache, and the HTTPS file server. Each owner installs its hooks at start-up
// (NeighbourServices::The()). Every hook is required: calling one empty is a programming
// fault (Require: builds without NDEBUG abort naming the hook, others write its name once
// and give the caller's fallback). An owner whose subsystem may be absent at run time
// installs a hook that answers so on purpose (a null worker, nothing done).
//
//   NeighbourHook<F>    a std::function with its name ("actions.doWork"), assigned like one
//   Require(hook, ...)  calls it: (hook, args...) for a hook giving nothing, else
//                       (hook, fallback, args...)
//   ForEachHook(visit)  every hook, in the order of the structs below: the seam report
//                       (MarkInstalledSeams) and the tests' fakes (testing/agent) walk it
//   MarkInstalledHooks  the same report for the other tables of required hooks kept with
//                       their owners (ClientContextHooks, PowerSaveServices)
//
// Main thread only, like the managers that call it.
//
// Example:
//   NeighbourServices::The().ui.start = [](Site* site) { UIInit(site, true); };
//   Require(NeighbourServices::The().ui.start, actionSite);
//   if (!Require(NeighbourServices::The().actions.isActiveAction, false)) ...

#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/base/seams/seams.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/clock.h"

namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry
namespace orv::http {
class AuthenticationHandler;
}  // namespace orv::http
namespace orv::base {
class BackgroundWorker;
}  // namespace orv::base
namespace orv::control {
class UIListenerConfigurationData;
}  // namespace orv::control

namespace orv::service {

template <typename F>
class NeighbourHook;

template <typename R, typename... A>
class NeighbourHook<R(A...)> {
 public:
  using Function = std::function<R(A...)>;

  explicit NeighbourHook(std::string_view name) : name_(name) {}

  template <typename G>
  requires std::is_constructible_v<Function, G&&> NeighbourHook& operator=(G&& function) {
    function_ = std::forward<G>(function);
    return *this;
  }

  explicit operator bool() const { return static_cast<bool>(function_); }
  std::string_view Name() const { return name_; }
  const Function& Installed() const { return function_; }

 private:
  std::string_view name_;
  Function function_;
};

struct ActionEngineServices {
  // The action site or null; setting null forgets it.
  NeighbourHook<registry::Site*()> getActionSite{"actions.getActionSite"};
  NeighbourHook<void(registry::Site*)> setActionSite{"actions.setActionSite"};
  NeighbourHook<bool()> isActiveAction{"actions.isActiveAction"};
  // One turn of the engine within workMs milliseconds.
  NeighbourHook<void(std::uint32_t workMs, http::AuthenticationHandler& handler)> doWork{
      "actions.doWork"};
  // The engine brings its action states up to date before a report: a walk from the start.
  NeighbourHook<void()> prepareForReport{"actions.prepareForReport"};
  // atShutdown: true when the agent stops.
  NeighbourHook<void(bool atShutdown)> stopActiveAction{"actions.stopActiveAction"};
  // Settles the action that was active when the agent last stopped.
  NeighbourHook<void()> initializeActionsOnStartup{"actions.initializeActionsOnStartup"};
  NeighbourHook<void(base::UStringRef<base::UTF8> location)> initializeActionHistory{
      "actions.initializeActionHistory"};
  NeighbourHook<void()> initPendingRestart{"actions.initPendingRestart"};
  NeighbourHook<void()> purgeNonRelevantPreCacheDownloads{
      "actions.purgeNonRelevantPreCacheDownloads"};
  NeighbourHook<void()> resetCreateDeleteCount{"actions.resetCreateDeleteCount"};
  NeighbourHook<std::uint32_t()> createDeleteCount{"actions.createDeleteCount"};
  NeighbourHook<void()> setScanForHighPriorityActions{"actions.setScanForHighPriorityActions"};
  NeighbourHook<void()> triggerDownloadsBlockedByBusy{"actions.triggerDownloadsBlockedByBusy"};
  NeighbourHook<void(std::uint64_t actionId)> removeFromDownloadPendingList{
      "actions.removeFromDownloadPendingList"};
  NeighbourHook<void(std::uint32_t first, std::uint32_t second)> removeAdviceIndices{
      "actions.removeAdviceIndices"};
  // A content item's relevance changed.
  NeighbourHook<void(evaluation::MessageLocation& location, bool relevant)> locationRelevant{
      "actions.locationRelevant"};
  NeighbourHook<void(std::uint64_t contentId, const registry::Site& site)> notifyDeletionAction{
      "actions.notifyDeletionAction"};
  NeighbourHook<void()> gatherAfterAction{"actions.gatherAfterAction"};
  NeighbourHook<bool(const registry::Site& site)> isActionOriginSite{"actions.isActionOriginSite"};
  NeighbourHook<bool()> anyActionSiteIsOriginSite{"actions.anyActionSiteIsOriginSite"};
  NeighbourHook<bool(std::uint32_t& messageIndex)> getActionOfInterestIndex{
      "actions.getActionOfInterestIndex"};
  NeighbourHook<bool()> hasRunnableAction{"actions.hasRunnableAction"};
  NeighbourHook<bool()> hasDownloadWaiting{"actions.hasDownloadWaiting"};
  NeighbourHook<void(std::uint64_t downloadId)> receivedDownloadPing{
      "actions.receivedDownloadPing"};
  NeighbourHook<void(std::uint32_t checksum)> receivedDownloadCRCPing{
      "actions.receivedDownloadCRCPing"};
  NeighbourHook<void()> nonTimerTriggerPendingDownloads{"actions.nonTimerTriggerPendingDownloads"};
  // Runs the agent's self-restart action; true when a stop was requested meanwhile.
  NeighbourHook<bool()> clientRestart{"actions.clientRestart"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.getActionSite);
    visit(s.setActionSite);
    visit(s.isActiveAction);
    visit(s.doWork);
    visit(s.prepareForReport);
    visit(s.stopActiveAction);
    visit(s.initializeActionsOnStartup);
    visit(s.initializeActionHistory);
    visit(s.initPendingRestart);
    visit(s.purgeNonRelevantPreCacheDownloads);
    visit(s.resetCreateDeleteCount);
    visit(s.createDeleteCount);
    visit(s.setScanForHighPriorityActions);
    visit(s.triggerDownloadsBlockedByBusy);
    visit(s.removeFromDownloadPendingList);
    visit(s.removeAdviceIndices);
    visit(s.locationRelevant);
    visit(s.notifyDeletionAction);
    visit(s.gatherAfterAction);
    visit(s.isActionOriginSite);
    visit(s.anyActionSiteIsOriginSite);
    visit(s.getActionOfInterestIndex);
    visit(s.hasRunnableAction);
    visit(s.hasDownloadWaiting);
    visit(s.receivedDownloadPing);
    visit(s.receivedDownloadCRCPing);
    visit(s.nonTimerTriggerPendingDownloads);
    visit(s.clientRestart);
  }
};

struct DownloadServices {
  // One turn of the download jobs: true when a job finished (its action id in
  // finishedActionId); blockedByBusy tells whether the busy state held downloads back.
  NeighbourHook<bool(std::uint64_t& finishedActionId, bool& blockedByBusy)> doClientWork{
      "downloads.doClientWork"};
  NeighbourHook<void(bool relayChanged)> cancelOngoingDownloads{"downloads.cancelOngoingDownloads"};
  NeighbourHook<void()> reset{"downloads.reset"};
  NeighbourHook<void()> pause{"downloads.pause"};
  NeighbourHook<bool()> existsActiveJob{"downloads.existsActiveJob"};
  // Whether the download-direct subnet list applies to the relay's address (text).
  NeighbourHook<bool(base::UStringRef<base::UTF8> relayAddress)> checkDownloadDirectSubnetList{
      "downloads.checkDownloadDirectSubnetList"};
  NeighbourHook<void(base::UStringRef<base::UTF8> folder)> setStoragePath{
      "downloads.setStoragePath"};
  NeighbourHook<void(base::UStringRef<base::UTF8> cacheFolder,
                     base::UStringRef<base::UTF8> peerCacheFolder)>
      setCacheLocations{"downloads.setCacheLocations"};
  NeighbourHook<void(base::UStringRef<base::UTF8> folder)> initializePlugins{
      "downloads.initializePlugins"};
  NeighbourHook<void(std::uint16_t source, std::uint16_t destination)> setPortRedirectionTunnel{
      "downloads.setPortRedirectionTunnel"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.doClientWork);
    visit(s.cancelOngoingDownloads);
    visit(s.reset);
    visit(s.pause);
    visit(s.existsActiveJob);
    visit(s.checkDownloadDirectSubnetList);
    visit(s.setStoragePath);
    visit(s.setCacheLocations);
    visit(s.initializePlugins);
    visit(s.setPortRedirectionTunnel);
  }
};

struct UserInterfaceServices {
  // Starts the UI I/O thread and channels over the action site.
  NeighbourHook<void(registry::Site* actionSite)> start{"ui.start"};
  // Stops them, ending the user-interface processes.
  NeighbourHook<void()> terminate{"ui.terminate"};
  NeighbourHook<bool()> existsVisibleDialog{"ui.existsVisibleDialog"};
  NeighbourHook<bool()> hasChildUIActive{"ui.hasChildUIActive"};
  NeighbourHook<void()> offerManagerDoWork{"ui.offerManagerDoWork"};
  // Power-save notices for the UI processes: 32 deep sleep, 33 light power save, 34 normal.
  NeighbourHook<void(int kind)> notifyPowerSave{"ui.notifyPowerSave"};
  // Quiet mode windows (start and end as seconds since the epoch) and their end.
  NeighbourHook<void(std::int64_t start, std::int64_t end)> startQuietMode{"ui.startQuietMode"};
  NeighbourHook<void()> endQuietMode{"ui.endQuietMode"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.start);
    visit(s.terminate);
    visit(s.existsVisibleDialog);
    visit(s.hasChildUIActive);
    visit(s.offerManagerDoWork);
    visit(s.notifyPowerSave);
    visit(s.startQuietMode);
    visit(s.endQuietMode);
  }
};

struct ComplianceServices {
  NeighbourHook<bool()> isProcessingRequestFast{"compliance.isProcessingRequestFast"};
  NeighbourHook<void(std::uint32_t sliceMs)> doWork{"compliance.doWork"};
  NeighbourHook<void()> setEvaluationComplete{"compliance.setEvaluationComplete"};
  NeighbourHook<void()> pause{"compliance.pause"};
  NeighbourHook<void()> resume{"compliance.resume"};
  NeighbourHook<bool()> hasWork{"compliance.hasWork"};
  // The action id a compliance request waits for, 0 for none.
  NeighbourHook<std::uint64_t()> pendingActionId{"compliance.pendingActionId"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.isProcessingRequestFast);
    visit(s.doWork);
    visit(s.setEvaluationComplete);
    visit(s.pause);
    visit(s.resume);
    visit(s.hasWork);
    visit(s.pendingActionId);
  }
};

struct PowerHistorySettings {
  std::uint32_t trackingWindowDays = 0;
  std::uint32_t monitorPollPeriodSeconds = 0;
  std::uint32_t forcedCleanupPeriodMinutes = 0;
  std::uint32_t periodSeconds = 120;
  std::uint32_t idleThresholdSeconds = 0;
  std::uint32_t maximumNumberOfEvents = 0;
  bool enabled = false;
  base::CopiedUString<base::UTF8> location;
};

struct TelemetryServices {
  NeighbourHook<void(const PowerHistorySettings& settings)> powerHistoryInitialize{
      "telemetry.powerHistoryInitialize"};
  NeighbourHook<void()> powerHistoryProcessEventsAndMonitors{
      "telemetry.powerHistoryProcessEventsAndMonitors"};
  // Queues the agent's stop as a power-history event (the shutdown flushes it).
  NeighbourHook<void()> powerHistoryStopTriggered{"telemetry.powerHistoryStopTriggered"};
  // Queues one session's event from the user-interface channel: 101 active, 102 idle,
  // 103 log-on, 104 log-off, at the time mark (TimeMark::Now for log-on and log-off).
  NeighbourHook<void(std::uint32_t event, base::TimeMark mark, std::uint32_t session)>
      powerHistoryActivity{"telemetry.powerHistoryActivity"};
  // Measurement logging of application usage.
  NeighbourHook<void()> measureLoggerStartup{"telemetry.measureLoggerStartup"};
  NeighbourHook<void()> measureLoggerShutdown{"telemetry.measureLoggerShutdown"};
  NeighbourHook<void()> measureLoggerReset{"telemetry.measureLoggerReset"};
  NeighbourHook<void()> measureLoggerProcessClientRestart{
      "telemetry.measureLoggerProcessClientRestart"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.powerHistoryInitialize);
    visit(s.powerHistoryProcessEventsAndMonitors);
    visit(s.powerHistoryStopTriggered);
    visit(s.powerHistoryActivity);
    visit(s.measureLoggerStartup);
    visit(s.measureLoggerShutdown);
    visit(s.measureLoggerReset);
    visit(s.measureLoggerProcessClientRestart);
  }
};

struct RealtimeQueryServices {
  // The real-time query worker, null when there is none.
  NeighbourHook<base::BackgroundWorker*()> worker{"realtime.worker"};
  NeighbourHook<void(std::uint32_t sliceMs)> doClientQueryWork{"realtime.doClientQueryWork"};
  NeighbourHook<bool()> queriesWaiting{"realtime.queriesWaiting"};
  NeighbourHook<void(base::UStringRef<base::UTF8> reportUrl,
                     base::UStringRef<base::UTF8> baseRelayUrl)>
      configure{"realtime.configure"};
  // A query the relay announced (its id, the issuing operator's number or 0); any thread.
  NeighbourHook<void(std::uint32_t queryId, std::uint32_t operatorId)> queryAnnounced{
      "realtime.queryAnnounced"};
  // Drops the worker, waiting at most 30 s for its thread.
  NeighbourHook<void()> destroy{"realtime.destroy"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.worker);
    visit(s.doClientQueryWork);
    visit(s.queriesWaiting);
    visit(s.configure);
    visit(s.queryAnnounced);
    visit(s.destroy);
  }
};

struct PeerServices {
  NeighbourHook<void()> start{"peer.start"};
  NeighbourHook<void()> signalStop{"peer.signalStop"};
  NeighbourHook<bool()> isNewPipeOpenFailed{"peer.isNewPipeOpenFailed"};
  NeighbourHook<bool()> isNewSession{"peer.isNewSession"};
  NeighbourHook<void(bool seed, base::UStringRef<base::UTF8> name)> sendComputerNameChangeNotice{
      "peer.sendComputerNameChangeNotice"};
  NeighbourHook<void(bool seed, base::UStringRef<base::UTF8> id)> sendComputerIdChangeNotice{
      "peer.sendComputerIdChangeNotice"};
  NeighbourHook<void(bool seed, base::UStringRef<base::UTF8> authority)> sendRelaySelectNotice{
      "peer.sendRelaySelectNotice"};
  // 0 on success, with the state in quarantined.
  NeighbourHook<int(bool& quarantined)> getQuarantineState{"peer.getQuarantineState"};
  NeighbourHook<bool()> isQuarantineEnabled{"peer.isQuarantineEnabled"};
  NeighbourHook<bool()> isSyncRemediationEnabled{"peer.isSyncRemediationEnabled"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.start);
    visit(s.signalStop);
    visit(s.isNewPipeOpenFailed);
    visit(s.isNewSession);
    visit(s.sendComputerNameChangeNotice);
    visit(s.sendComputerIdChangeNotice);
    visit(s.sendRelaySelectNotice);
    visit(s.getQuarantineState);
    visit(s.isQuarantineEnabled);
    visit(s.isSyncRemediationEnabled);
  }
};

struct NotificationServices {
  // False when the socket cannot be made.
  NeighbourHook<bool()> startPersistentUDPListener{"notifications.startPersistentUDPListener"};
  NeighbourHook<void(bool registered)> configurePersistentConnection{
      "notifications.configurePersistentConnection"};
  NeighbourHook<bool()> persistentConnectionEnabled{"notifications.persistentConnectionEnabled"};
  NeighbourHook<void(bool enabled)> setPersistentConnectionEnabled{
      "notifications.setPersistentConnectionEnabled"};
  NeighbourHook<void(std::uint32_t value)> receivedHeartbeat{"notifications.receivedHeartbeat"};
  NeighbourHook<void()> markReachabilityPing{"notifications.markReachabilityPing"};
  NeighbourHook<void()> configurePeerCache{"notifications.configurePeerCache"};
  NeighbourHook<void()> reconfigurePeerCache{"notifications.reconfigurePeerCache"};
  NeighbourHook<void(std::uint32_t deploymentId)> updateDeploymentId{
      "notifications.updateDeploymentId"};
  NeighbourHook<void(bool mayAnswer)> setMayAnswerPeers{"notifications.setMayAnswerPeers"};
  // The UDP listener of notifications: (re)configured by ControlManager::ListenForCommands.
  NeighbourHook<void(const control::UIListenerConfigurationData& configuration)> configureListener{
      "notifications.configureListener"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.startPersistentUDPListener);
    visit(s.configurePersistentConnection);
    visit(s.persistentConnectionEnabled);
    visit(s.setPersistentConnectionEnabled);
    visit(s.receivedHeartbeat);
    visit(s.markReachabilityPing);
    visit(s.configurePeerCache);
    visit(s.reconfigurePeerCache);
    visit(s.updateDeploymentId);
    visit(s.setMayAnswerPeers);
    visit(s.configureListener);
  }
};

struct FileServerServices {
  // The HTTPS file server worker, null when there is none.
  NeighbourHook<base::BackgroundWorker*()> worker{"fileServer.worker"};
  NeighbourHook<void(base::UStringRef<base::UTF8> mastheadLocation)> setMastheadLocation{
      "fileServer.setMastheadLocation"};
  NeighbourHook<void()> refreshConfiguration{"fileServer.refreshConfiguration"};
  NeighbourHook<bool()> shouldStart{"fileServer.shouldStart"};
  NeighbourHook<void(base::UStringRef<base::UTF8> cipherList)> setCipherList{
      "fileServer.setCipherList"};
  NeighbourHook<void()> destroy{"fileServer.destroy"};

  template <typename Self, typename V>
  static void Each(Self& s, V&& visit) {
    visit(s.worker);
    visit(s.setMastheadLocation);
    visit(s.refreshConfiguration);
    visit(s.shouldStart);
    visit(s.setCipherList);
    visit(s.destroy);
  }
};

class NeighbourServices {
 public:
  static NeighbourServices& The();

  ActionEngineServices actions;
  DownloadServices downloads;
  UserInterfaceServices ui;
  ComplianceServices compliance;
  TelemetryServices telemetry;
  RealtimeQueryServices realtime;
  PeerServices peer;
  NotificationServices notifications;
  FileServerServices fileServer;

  template <typename V>
  void ForEachHook(V&& visit) {
    EachHook(*this, visit);
  }
  template <typename V>
  void ForEachHook(V&& visit) const {
    EachHook(*this, visit);
  }

  // Marks every hook installed or missing for the seam report (foundation/base/seams/seams.h), by
  // whether it is filled.
  void MarkInstalledSeams() const;

  // The action site, through the engine's hooks.
  registry::Site* GetActionSite() const;
  void SetActionSite(registry::Site* site);

 private:
  template <typename Self, typename V>
  static void EachHook(Self& s, V& visit) {
    ActionEngineServices::Each(s.actions, visit);
    DownloadServices::Each(s.downloads, visit);
    UserInterfaceServices::Each(s.ui, visit);
    ComplianceServices::Each(s.compliance, visit);
    TelemetryServices::Each(s.telemetry, visit);
    RealtimeQueryServices::Each(s.realtime, visit);
    PeerServices::Each(s.peer, visit);
    NotificationServices::Each(s.notifications, visit);
    FileServerServices::Each(s.fileServer, visit);
  }
};

// Calls a required hook; empty, it is a programming fault naming the hook, and the caller
// gets the fallback (or nothing).
template <typename R, typename... A, typename... P>
R Require(const NeighbourHook<R(A...)>& hook, std::type_identity_t<R> fallback, P&&... args) {
  if (hook)
    return hook.Installed()(std::forward<P>(args)...);
  base::seams::UninstalledNamedCall(hook.Name());
  return fallback;
}
template <typename... A, typename... P>
void Require(const NeighbourHook<void(A...)>& hook, P&&... args) {
  if (hook)
    hook.Installed()(std::forward<P>(args)...);
  else
    base::seams::UninstalledNamedCall(hook.Name());
}

// Marks every hook of a table that has ForEachHook (NeighbourServices, ClientContextHooks,
// PowerSaveServices) installed or missing for the seam report, by whether it is filled.
template <typename Table>
void MarkInstalledHooks(const Table& table, std::uint32_t programs) {
  table.ForEachHook([programs](const auto& hook) {
    base::seams::MarkNamedInstalled(hook.Name(), programs, static_cast<bool>(hook));
  });
}

}  // namespace orv::service
