#pragma once
// What the service managers and the program ask of the subsystems that sit above them or
// are built later: the action engine, downloads, the user-interface channel, the compliance
// API and telemetry, real-time queries and the agent-to-agent peer, notifications and the
// peer cache, and the HTTPS file server. Each owner installs its hooks at start-up
// (NeighbourServices::The()); an empty hook means the owner is not there: a test answers
// false or zero, an action does nothing, a worker is absent (null). The hooks that are seams
// of the list (foundation/base/seams/seams.h) count as installed when filled (MarkInstalledSeams);
// actions.clientRestart and ui.offerManagerDoWork are required: their callers go through
// seams::Call, and an empty one is a programming fault.
//
// The action site is kept here when no action engine is installed, so that start-up, the
// service loop and the gather scheduling share one action site either way.
//
// Main thread only, like the managers that call it.

#include <cstdint>
#include <functional>
#include <utility>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/clock.h"

class MessageLocation;
class Site;
class AuthenticationHandler;
class BackgroundWorker;
class UIListenerConfigurationData;  // runtime/control/control_commands.h

struct ActionEngineServices {
  // The action site or null; setting null forgets it. Empty: kept in NeighbourServices.
  std::function<Site*()> getActionSite;
  std::function<void(Site*)> setActionSite;
  std::function<bool()> isActiveAction;
  // One turn of the engine within workMs milliseconds.
  std::function<void(std::uint32_t workMs, AuthenticationHandler& handler)> doWork;
  // atShutdown: true when the agent stops.
  std::function<void(bool atShutdown)> stopActiveAction;
  // Settles the action that was active when the agent last stopped.
  std::function<void()> initializeActionsOnStartup;
  std::function<void(UStringRef<UTF8> location)> initializeActionHistory;
  std::function<void()> initPendingRestart;
  std::function<void()> updatePendingLogin;
  std::function<void()> purgeNonRelevantPreCacheDownloads;
  std::function<void()> resetCreateDeleteCount;
  std::function<std::uint32_t()> createDeleteCount;
  std::function<void()> setScanForHighPriorityActions;
  std::function<void()> triggerDownloadsBlockedByBusy;
  std::function<void(std::uint64_t actionId)> removeFromDownloadPendingList;
  std::function<void(std::uint32_t first, std::uint32_t second)> removeAdviceIndices;
  // A content item's relevance changed.
  std::function<void(MessageLocation& location, bool relevant)> locationRelevant;
  std::function<void(std::uint64_t contentId, const Site& site)> notifyDeletionAction;
  std::function<void()> gatherAfterAction;
  std::function<bool(const Site& site)> isActionOriginSite;
  std::function<bool()> anyActionSiteIsOriginSite;
  std::function<bool(std::uint32_t& messageIndex)> getActionOfInterestIndex;
  std::function<bool()> hasRunnableAction;
  std::function<bool()> hasDownloadWaiting;
  std::function<void(std::uint64_t downloadId)> receivedDownloadPing;
  std::function<void(std::uint32_t checksum)> receivedDownloadCRCPing;
  std::function<void()> nonTimerTriggerPendingDownloads;
  // Runs the agent's self-restart action; true when a stop was requested meanwhile.
  std::function<bool()> clientRestart;
};

struct DownloadServices {
  // One turn of the download jobs: true when a job finished (its action id in
  // finishedActionId); blockedByBusy tells whether the busy state held downloads back.
  std::function<bool(std::uint64_t& finishedActionId, bool& blockedByBusy)> doClientWork;
  std::function<void(bool relayChanged)> cancelOngoingDownloads;
  std::function<void()> reset;
  std::function<void()> pause;
  std::function<bool()> existsActiveJob;
  // Whether the download-direct subnet list applies to the relay's address (text).
  std::function<bool(UStringRef<UTF8> relayAddress)> checkDownloadDirectSubnetList;
  std::function<void(UStringRef<UTF8> folder)> setStoragePath;
  std::function<void(UStringRef<UTF8> cacheFolder, UStringRef<UTF8> peerCacheFolder)>
      setCacheLocations;
  std::function<void(UStringRef<UTF8> folder)> initializePlugins;
  std::function<void(std::uint16_t source, std::uint16_t destination)> setPortRedirectionTunnel;
};

struct UserInterfaceServices {
  // Starts the UI I/O thread and channels over the action site.
  std::function<void(Site* actionSite)> start;
  // Stops them, ending the user-interface processes.
  std::function<void()> terminate;
  std::function<bool()> existsVisibleDialog;
  std::function<bool()> hasChildUIActive;
  std::function<void()> offerManagerDoWork;
  // Power-save notices for the UI processes: 32 deep sleep, 33 light power save, 34 normal.
  std::function<void(int kind)> notifyPowerSave;
  // Quiet mode windows (start and end as seconds since the epoch) and their end.
  std::function<void(std::int64_t start, std::int64_t end)> startQuietMode;
  std::function<void()> endQuietMode;
};

struct ComplianceServices {
  std::function<bool()> isProcessingRequestFast;
  std::function<void(std::uint32_t sliceMs)> doWork;
  std::function<void()> setEvaluationComplete;
  std::function<void()> pause;
  std::function<void()> resume;
  std::function<bool()> hasWork;
  // The action id a compliance request waits for, 0 for none.
  std::function<std::uint64_t()> pendingActionId;
};

struct PowerHistorySettings {
  std::uint32_t trackingWindowDays = 0;
  std::uint32_t monitorPollPeriodSeconds = 0;
  std::uint32_t forcedCleanupPeriodMinutes = 0;
  std::uint32_t periodSeconds = 120;
  std::uint32_t idleThresholdSeconds = 0;
  std::uint32_t maximumNumberOfEvents = 0;
  bool enabled = false;
  CopiedUString<UTF8> location;
};

struct TelemetryServices {
  std::function<void(const PowerHistorySettings& settings)> powerHistoryInitialize;
  std::function<void()> powerHistoryProcessEventsAndMonitors;
  // Queues the agent's stop as a power-history event (the shutdown flushes it).
  std::function<void()> powerHistoryStopTriggered;
  // Queues one session's event from the user-interface channel: 101 active, 102 idle,
  // 103 log-on, 104 log-off, at the time mark (TimeMark::Now for log-on and log-off).
  std::function<void(std::uint32_t event, TimeMark mark, std::uint32_t session)>
      powerHistoryActivity;
  // Measurement logging of application usage.
  std::function<void()> measureLoggerStartup;
  std::function<void()> measureLoggerShutdown;
  std::function<void()> measureLoggerReset;
  std::function<void()> measureLoggerProcessClientRestart;
};

struct RealtimeQueryServices {
  // The real-time query worker, null when there is none.
  std::function<BackgroundWorker*()> worker;
  std::function<void(std::uint32_t sliceMs)> doClientQueryWork;
  std::function<bool()> queriesWaiting;
  std::function<void(UStringRef<UTF8> reportUrl, UStringRef<UTF8> baseRelayUrl)> configure;
  // A query the relay announced (its id, the issuing operator's number or 0); any thread.
  std::function<void(std::uint32_t queryId, std::uint32_t operatorId)> queryAnnounced;
  // Drops the worker, waiting at most 30 s for its thread.
  std::function<void()> destroy;
};

struct PeerServices {
  std::function<void()> start;
  std::function<void()> signalStop;
  std::function<bool()> isNewPipeOpenFailed;
  std::function<bool()> isNewSession;
  std::function<void(bool seed, UStringRef<UTF8> name)> sendComputerNameChangeNotice;
  std::function<void(bool seed, UStringRef<UTF8> id)> sendComputerIdChangeNotice;
  std::function<void(bool seed, UStringRef<UTF8> authority)> sendRelaySelectNotice;
  // 0 on success, with the state in quarantined.
  std::function<int(bool& quarantined)> getQuarantineState;
  std::function<bool()> isQuarantineEnabled;
  std::function<bool()> isSyncRemediationEnabled;
};

struct NotificationServices {
  // False when the socket cannot be made.
  std::function<bool()> startPersistentUDPListener;
  std::function<void(bool registered)> configurePersistentConnection;
  std::function<bool()> persistentConnectionEnabled;
  std::function<void(bool enabled)> setPersistentConnectionEnabled;
  std::function<void(std::uint32_t value)> receivedHeartbeat;
  std::function<void()> markReachabilityPing;
  std::function<void()> configurePeerCache;
  std::function<void()> reconfigurePeerCache;
  std::function<void(std::uint32_t deploymentId)> updateDeploymentId;
  std::function<void(bool mayAnswer)> setMayAnswerPeers;
  // The UDP listener of notifications: (re)configured by ControlManager::ListenForCommands.
  std::function<void(const UIListenerConfigurationData& configuration)> configureListener;
};

struct FileServerServices {
  // The HTTPS file server worker, null when there is none.
  std::function<BackgroundWorker*()> worker;
  std::function<void(UStringRef<UTF8> mastheadLocation)> setMastheadLocation;
  std::function<void()> refreshConfiguration;
  std::function<bool()> shouldStart;
  // Configures and resumes the worker.
  std::function<void()> configureAndResume;
  std::function<void(UStringRef<UTF8> cipherList)> setCipherList;
  std::function<void()> destroy;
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

  // Marks the hooks of the seam list (foundation/base/seams/seams.h) installed by whether they are
  // filled.
  void MarkInstalledSeams() const;

  // The action site, through the engine's hooks when installed.
  Site* GetActionSite() const;
  void SetActionSite(Site* site);

 private:
  Site* actionSite_ = nullptr;
};

// Calls a hook when it is installed; otherwise gives the fallback.
template <typename R, typename... A, typename... P>
R CallOr(const std::function<R(A...)>& hook, R fallback, P&&... args) {
  return hook ? hook(std::forward<P>(args)...) : fallback;
}
template <typename... A, typename... P>
void CallIf(const std::function<void(A...)>& hook, P&&... args) {
  if (hook)
    hook(std::forward<P>(args)...);
}
