#include "programs/agent/service_loop.h"

#include <string>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_commands.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/skip_for_child_ui.h"
#include "runtime/control/startup_checks.h"
#include "programs/agent/agent_services.h"
#include "programs/agent/agent_startup.h"
#include "programs/agent/program_text.h"
#include "agent/service/action_site_masthead.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/client_reset.h"
#include "agent/service/command_polling.h"
#include "agent/service/gather_manager.h"
#include "agent/service/main_utilities.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/power_save.h"
#include "agent/service/quiet_mode.h"
#include "agent/service/registration_triggers.h"
#include "agent/service/site_initialization.h"
#include "agent/service/worker_configuration.h"
#include "foundation/base/threads/system_notices.h"
#include "foundation/base/numbers/small_utils.h"
#include "foundation/base/numbers/version.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/base/time/clock.h"
#include "content/evaluation/advice_list.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/storage_path.h"
#include "inspectors/system/process_table.h"
#include "inspectors/system/sessions.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/register_agent.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selector.h"
#include "exchange/reports/archive_manager.h"
#include "exchange/reports/report_manager.h"
#include "exchange/reports/upload_manager.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_value.h"
#include "trust/registry/site.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

using program_text::Ref;
using program_text::Text;

namespace {

void Balance() {
  ClientCpuBudget::The().Balance();
}
void BookTime(std::uint32_t phase) {
  EvaluationManager::The().StartEvaluationTimeInterval(phase);
}
bool StopRequested() {
  return ControlManager::The().GetStopRequest();
}

void ResetHandler(AuthenticationHandler& handler) {
  OptionsManager& o = OptionsManager::The();
  handler.Set({.proxyUser = o.GetProxyUser(),
               .proxyPassword = o.GetProxyPass(),
               .proxyDomain = o.GetProxyDomain(),
               .proxyHost = o.GetProxyServer(),
               .proxyPort = o.GetProxyPort(),
               .encryptedProxyCredInUse = o.GetEncryptedProxyCredInUse(),
               .requireTls12 = o.GetRequireTLS12(),
               .addressOrdering = o.GetIPFamilyPreferred()});
}

void PauseIfRunning(BackgroundWorker* worker, unsigned seconds = 1) {
  if (worker != nullptr && !worker->IsPaused())
    worker->Pause(seconds);
}
BackgroundWorker* QueryWorker() {
  return Require(NeighbourServices::The().realtime.worker, nullptr);
}
BackgroundWorker* FileServerWorker() {
  return Require(NeighbourServices::The().fileServer.worker,
                 static_cast<BackgroundWorker*>(nullptr));
}

// Communication settings changed: the transfers start over with the new ones.
void CommunicationChanged(AgentRun& run) {
  ResetHandler(*run.handler);
  PauseIfRunning(run.uploadWorker.get());
  OptionsManager::The().RefreshQueryControls();
  PauseIfRunning(QueryWorker());
}

void Log(const char* text) {
  Log::MakeEntry(Ref(text));
}

bool VersionMatches(const Site& site, std::uint32_t argument, bool mv) {
  return mv ? ManyVersionChecksum(site) == argument : site.CurrentVersion() == argument;
}

// State of the loop between passes.
struct LoopState {
  bool seedNotificationsSent = false;
  Instant lastConsoleUserCheck;
  TimeMark lastTimeMark;
  CopiedUString<UTF8> relayHost;
  IPPortAddress relayAddress;
  CopiedUString<UTF8> relayControlServer;
  bool powerHistoryStarted = false;
  ControlCommand pending;
  // The name is asked for again when the kernel told of a change, and once a second.
  HostNameNotice hostName;
};

// The console user, filtered by the remote-user setting when it holds a text that the local
// encoding can carry (a text it cannot is no filter).
void UpdateConsoleUser() {
  AutoUString<UTF8> remote;
  bool found = false;
  std::string filter;
  if (GetSettingValueString(U8("_ORVClient_ActionManager_UIRemote"), remote, found) && found &&
      remote.Ref().SizeInUnits() > 0) {
    try {
      const AutoUString<Local8Bit> local = base::UnixPlatform::MakeLocalString(remote.Ref());
      filter.assign(reinterpret_cast<const char*>(local.begin()), local.SizeInUnits());
    } catch (const DebuggableException&) {
      filter.clear();
    }
  }
  UpdateLocalUserOnConsoleFromMainThread(filter.empty() ? nullptr : filter.c_str());
}

}  // namespace

void HandleControlCommand(const ControlCommand& c, ControlCommand& pending, Site* actionSite,
                          AuthenticationHandler& handler, BusyTracker& busy) {
  ControlManager& control = ControlManager::The();
  const bool allowed = control.AllowGather();
  switch (c.command) {
    case ClientCommandID::GatherAction:
    case ClientCommandID::GatherActionMV: {
      const bool mv = c.command == ClientCommandID::GatherActionMV;
      const std::string name = mv ? "GatherActionMV" : "GatherAction";
      if (!allowed) {
        Log((name + " command ignored while registering.").c_str());
      } else if (actionSite != nullptr) {
        if (VersionMatches(*actionSite, c.argument1, mv)) {
          Log((name + " command received.  Version up to date, gathering skipped.").c_str());
        } else {
          Log((name + " command received.  Version difference, gathering action site.").c_str());
          BookTime(kPhaseGather);
          GatherManager::The().SetRequestedVersion(*actionSite, c.argument1, mv);
          GatherManager::The().GatherAction(handler, busy);
          EvaluationManager::The().ProcessActionSite(false);
          pending = ControlCommand(ClientCommandID::GatherAction, 0, 0);
        }
      }
      break;
    }
    case ClientCommandID::ForceRefresh:
    case ClientCommandID::ForceRefreshMV: {
      const bool mv = c.command == ClientCommandID::ForceRefreshMV;
      const std::string name = mv ? "ForceRefreshMV" : "ForceRefresh";
      bool ignore = false;
      GetSettingValueBoolean(U8("_ORVClient_Comm_IgnoreForceRefresh"), ignore, false);
      if (ignore) {
        Log((name + " command ignored via setting.").c_str());
        pending = ControlCommand();
        break;
      }
      if (!allowed) {
        Log((name + " command ignored while registering.").c_str());
        break;
      }
      if (actionSite != nullptr) {
        BookTime(kPhaseGather);
        if (VersionMatches(*actionSite, c.argument1, mv)) {
          Log((name + " command received.  Version up to date, gather skipped").c_str());
        } else {
          Log((name + " command received.  Version difference, gathering action site.").c_str());
          GatherManager::The().SetRequestedVersion(*actionSite, c.argument1, mv);
          GatherManager::The().GatherAction(handler, busy);
        }
        Log("Gathering all operator/mailbox sites.");
        GatherManager::The().MarkMailboxToGather();
        GatherManager::The().GatherOpSites(handler, busy);
      }
      EvaluationManager::The().RestartNormal();
      ReportManager::The().ForceReport();
      pending = ControlCommand(ClientCommandID::ForceRefresh, 0, 0);
      break;
    }
    case ClientCommandID::Register:
      Log("Register command received");
      control.ForceRegister(RegisterOrRelaySelectReason::RegisterCommand);
      pending = ControlCommand();
      break;
    case ClientCommandID::GatherHash:
    case ClientCommandID::GatherHashMV: {
      const bool mv = c.command == ClientCommandID::GatherHashMV;
      const std::string name = mv ? "GatherHashMV" : "GatherHash";
      if (!allowed) {
        Log((name + " command ignored while registering.").c_str());
        break;
      }
      Log((name + " command received.").c_str());
      BookTime(kPhaseGather);
      bool actionMarked = false, otherMarked = false, current = false;
      if (!GatherManager::The().GatherMatchingSites(actionMarked, otherMarked, current, c.argument1,
                                                    mv, c.argument2, handler, busy)) {
        Log(current ? "Already have this version of site." : "No matching site.");
        pending = ControlCommand();
        break;
      }
      if (actionMarked) {
        Log("Processing action site.");
        EvaluationManager::The().ProcessActionSite(false);
        pending = ControlCommand(ClientCommandID::GatherHash, 0, 0);
      } else if (otherMarked) {
        Log("Processing pragle site.");
        EvaluationManager::The().RestartIdle(false);
        pending = ControlCommand(ClientCommandID::GatherHash, 0, 0);
      }
      break;
    }
    case ClientCommandID::ResendReport:
      Log("ResendReport command received");
      control.ForceRegister(RegisterOrRelaySelectReason::ResendReportCommand);
      pending = ControlCommand();
      break;
    default:
      if (c.command == ClientCommandID::ReachabilityPing) {
        Log("IsReachable ping received.");
        Require(NeighbourServices::The().notifications.markReachabilityPing);
        pending = ControlCommand();
      } else if (c.command == ClientCommandID::RealtimeQuery) {
        Require(NeighbourServices::The().realtime.queryAnnounced, c.argument1, c.argument2);
        pending = ControlCommand();
      } else if (c.command == ClientCommandID::Heartbeat) {
        Require(NeighbourServices::The().notifications.receivedHeartbeat, c.argument1);
        pending = ControlCommand();
      }
      break;
  }
}

void CancelDownloadsOnRelayMove(const IPAddressUnified& previousAddress, ControlManager& control,
                                NeighbourServices& services) {
  if (!(control.GetConnectedAddress() == previousAddress) &&
      !Require(services.downloads.checkDownloadDirectSubnetList, false, control.ConnectedAddress()))
    Require(services.downloads.cancelOngoingDownloads, true);
}

namespace {

// Step 17: registration and relay selection. False when the loop must end.
bool RegistrationStep(AgentRun& run, LoopState& state, Site*& actionSite) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  NeighbourServices& services = NeighbourServices::The();
  bool relaySelectOnly = false;
  bool delayed = false;
  const RelaySelectorState selectorState = RelaySelector::The().State();
  const bool selectorBusy = selectorState != RelaySelectorState::NotStarted &&
                            selectorState != RelaySelectorState::Finished;
  if (!selectorBusy && !control.NeedToRegister(actionSite->SiteFolder(), relaySelectOnly, delayed))
    return true;
  if (SkipRegistrationForChildUI(control))
    return true;

  const bool wasUnregistered = control.IsUnregistered();
  const IPAddressUnified previousAddress = control.GetConnectedAddress();
  if (!wasUnregistered) {
    const HostSelectorEntry& selected = SelectedHostSelectorEntry();
    state.relayHost = selected.name.Ref();
    state.relayAddress = selected.address;
    state.relayControlServer = options.RelayControlServer();
  }
  if (options.RefreshCommunicationControls(true))
    CommunicationChanged(run);
  const bool persistent = options.GetPersistentConnectionEnabled() ||
                          Require(services.notifications.persistentConnectionEnabled, false);
  if (persistent)
    Require(services.notifications.setPersistentConnectionEnabled,
            options.GetPersistentConnectionEnabled());

  RegistrationBusyFlag busy;
  if (!RegisterAgent(actionSite->SiteLocator(), actionSite->SiteFolder(), !relaySelectOnly,
                     *run.measureLogger, delayed, busy)) {
    control.SetStopRequest(StopReason::RegistrationFailure);
    return false;
  }
  const bool registered = !control.IsUnregistered();
  if (registered)
    CancelDownloadsOnRelayMove(previousAddress, control, services);
  if (registered && options.GetDownloadResetOnRelaySwitch() &&
      Text(options.RelayControlServer()) != Text(state.relayControlServer.Ref()))
    Require(services.downloads.cancelOngoingDownloads, false);
  if (persistent)
    Require(services.notifications.configurePersistentConnection, registered);
  if (options.GetKestrinEnabled() && registered)
    Require(services.notifications.reconfigurePeerCache);

  if (!wasUnregistered && !registered)
    control.ClearAllowGather();
  if (wasUnregistered && control.AllowGather()) {
    control.gatherActionPending = true;
    control.gatherMailboxPending = true;
    if (RelaySelector::The().UsingLocalhost())
      control.gatherAllPending = true;
    else
      CommandPollingManager::The().PollForCommands(*run.handler, false);
  }
  if (registered) {
    RelaySelector::The().ClearIPResetCount();
    UpdateAllowedHashAlgorithms();
    const HostSelectorEntry& selected = SelectedHostSelectorEntry();
    if (Text(selected.name.Ref()) != Text(state.relayHost.Ref()) ||
        !(selected.address.address == state.relayAddress.address) ||
        selected.address.port != state.relayAddress.port) {
      Require(services.actions.setScanForHighPriorityActions);
      EvaluationManager::The().SetProcessingAction();
      state.relayHost = CopiedUString<UTF8>();
      state.relayAddress = IPPortAddress();
    }
    if (options.GetProxyConfigChanged()) {
      ResetHandler(*run.handler);
      PauseIfRunning(run.uploadWorker.get());
      PauseIfRunning(QueryWorker());
    }
  }
  if (ClientAuthentication::ConfigurationChanged(true)) {
    PauseIfRunning(run.uploadWorker.get());
    PauseIfRunning(QueryWorker());
  }
  URL upload;
  options.BuildUploadParentRelay(upload);
  if ((!registered && !run.uploadWorker->IsPaused()) || !(upload == run.uploadParentRelay) ||
      !RegistrationManager::The().IsUploadCompatible())
    PauseIfRunning(run.uploadWorker.get());
  URL report, base;
  options.BuildReportUrl(report);
  options.GetBaseRelayUrl(base);
  if ((!registered) || !(report == run.reportUrl) || !(base == run.baseRelayUrl) ||
      !RegistrationManager::The().IsFastEvalCompatible())
    PauseIfRunning(QueryWorker());
  PauseIfRunning(FileServerWorker());
  return true;
}

// Steps 20.1 to 20.5: false when the loop must end.
bool GuardedSteps(AgentRun& run, LoopState& state, Site*& actionSite) {
  OptionsManager& options = OptionsManager::The();
  try {
    BookTime(kPhaseGather);
    ClientUICheck(options);
    if (ProcessGather(*run.handler, *run.busy))
      return false;
    BookTime(kPhaseOther);
    MainLoopCacheRefresh::The().CallFunctions();
    BookTime(kPhaseRelevance);
    ClientUICheck(options);
    if (ProcessEvaluation(state.pending, *run.uploadWorker, run.measureLogging, run.enterPowerSave,
                          actionSite))
      return false;
    BookTime(kPhaseReports);
    ClientUICheck(options);
    ReportManager::The().DoWork();
    BookTime(kPhaseActions);
    ClientUICheck(options);
    ProcessActions(*run.handler);
  } catch (const ControlAction&) {
    // An evaluation handed the thread back to the loop: nothing went wrong.
  } catch (...) {
    try {
      AutoUString<UTF8> text = MakeDiagnosticMessage();
      const std::string message = text.SizeInUnits() == 0
                                      ? std::string("No diagnostic message available")
                                      : Text(text.Ref());
      Log::MakeEntry(Ref("Unexpected error: " + message));
    } catch (...) {
      EMsg::UnexpectedError();
    }
  }
  return true;
}

}  // namespace

void ResumePausedWorkers(AgentRun& run, bool resetHandler) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  if (control.IsUnregistered())
    return;
  RegistrationManager& registration = RegistrationManager::The();
  UploadManager& uploads = *run.uploadWorker;
  if (uploads.IsPaused() && registration.IsUploadCompatible()) {
    if (resetHandler) {
      options.RefreshCommunicationControls(true);
      ResetHandler(*run.handler);
    }
    URL parent;
    options.BuildUploadParentRelay(parent);
    if (!resetHandler || !(parent == run.uploadParentRelay)) {
      run.uploadParentRelay = parent;
      uploads.SetParentRelay(parent.Text());
    }
    uploads.SetAuthHandler({.proxyUser = options.GetProxyUser(),
                            .proxyPassword = options.GetProxyPass(),
                            .proxyDomain = options.GetProxyDomain(),
                            .proxyHost = options.GetProxyServer(),
                            .proxyPort = options.GetProxyPort(),
                            .encryptedProxyCredInUse = options.GetEncryptedProxyCredInUse(),
                            .requireTls12 = options.GetRequireTLS12(),
                            .addressOrdering = options.GetIPFamilyPreferred()});
    uploads.SetClientAuthenticationCredentials(
        ClientAuthentication::GetClientAuthenticationCredentials());
    if (resetHandler)
      ConfigureUploadManager(uploads);
    uploads.Resume(30);
  }
  Balance();
  BackgroundWorker* query = QueryWorker();
  if ((query == nullptr || query->IsPaused()) && registration.IsFastEvalCompatible()) {
    if (resetHandler) {
      options.RefreshCommunicationControls(true);
      ResetHandler(*run.handler);
    }
    options.BuildReportUrl(run.reportUrl);
    options.GetBaseRelayUrl(run.baseRelayUrl);
    ConfigureAndResumeFastEvaluationManager(options, run.reportUrl, run.baseRelayUrl);
  }
  Balance();
  BackgroundWorker* files = FileServerWorker();
  if (files != nullptr && files->IsPaused())
    ConfigureAndResumeHttpServerManager(options);
  Balance();
}

void CheckPeerSession(bool& seedNotificationsSent, UStringRef<UTF8> computerName) {
  PeerServices& peer = NeighbourServices::The().peer;
  if (Require(peer.isNewPipeOpenFailed, false) || !Require(peer.isNewSession, false)) {
    seedNotificationsSent = false;
    return;
  }
  if (seedNotificationsSent)
    return;
  OptionsManager& options = OptionsManager::The();
  Log("New Session active. Sending Seed Notifications.");
  Require(peer.sendComputerNameChangeNotice, true, computerName);
  const std::string id = std::to_string(options.ComputerId());
  Require(peer.sendComputerIdChangeNotice, true, Ref(id));
  URL registration;
  options.BuildRegistrationUrl(registration);
  AutoUString<UTF8> authority;
  if (!registration.IsEmpty()) {
    try {
      authority = PercentDecodeUTF8(URLInfo(registration).Authority().Text());
    } catch (...) {
      // A URL without an authority sends an empty one.
    }
  }
  Require(peer.sendRelaySelectNotice, true, authority.Ref());

  bool quarantined = false;
  Require(peer.getQuarantineState, -1, quarantined);  // the first answer is not used
  Log(Require(peer.isQuarantineEnabled, false) ? "Quarantine Capability on"
                                               : "Quarantine Capability off");
  Log(Require(peer.isSyncRemediationEnabled, false) ? "Remediation Capability on"
                                                    : "Remediation Capability off");
  bool answered = false;
  // Without a peer to ask there is nothing to wait for.
  for (int attempt = 0; peer.getQuarantineState && attempt < 40 && !answered; ++attempt) {
    answered = Require(peer.getQuarantineState, -1, quarantined) == 0;
    if (!answered)
      ControlManager::The().Sleep(50, 250, true);
  }
  if (!answered) {
    Log("Failed to get Quarantine state from A2A. Using previously saved quarantine state.");
  } else {
    Log(quarantined ? "Quarantine State from Sarnel is On" : "Quarantine State from Sarnel is Off");
    const bool agentQuarantined = options.GetIsQuarantined();
    if (quarantined && !agentQuarantined) {
      Log("Quarantine State mismatch. Can not revert to quarantined state.");
    } else if (!quarantined && agentQuarantined) {
      Log("Quarantine State mismatch. Reverting to non-quarantine state.");
      RelaySelector::The().SetupRelayQuarantineMode(false, nullptr, nullptr);
      RelaySelector::The().ApplyRelayQuarantineMode(true);
    }
  }
  options.SetIsQuarantined(options.QuarantineModeRelayList().SizeInUnits() != 0);
  seedNotificationsSent = true;
}

PowerHistorySettings ReadPowerHistorySettings() {
  // Through the option cache, which keeps each setting's limits and default.
  using N = NumericOptionId;
  PowerHistorySettings settings;
  settings.trackingWindowDays = GetOptionValueNumeric(N::ORVClient_PowerHistory_TrackingWindowDays);
  settings.monitorPollPeriodSeconds =
      GetOptionValueNumeric(N::ORVClient_PowerHistory_MonitorPollPeriodSeconds);
  settings.forcedCleanupPeriodMinutes =
      GetOptionValueNumeric(N::ORVClient_PowerHistory_ForcedCleanupPeriodMinutes);
  settings.periodSeconds = 120;
  settings.idleThresholdSeconds =
      GetOptionValueNumeric(N::ORVClient_PowerHistory_IdleThresholdSeconds);
  settings.maximumNumberOfEvents =
      GetOptionValueNumeric(N::ORVClient_PowerHistory_MaximumNumberOfEvents);
  settings.enabled =
      GetOptionValueBoolean(BooleanOptionId::ORVClient_PowerHistory_EnablePowerHistory);
  settings.location = StoragePath::GetPowerHistoryLocation().PathRef();
  return settings;
}

void ProcessPowerHistory(bool& started) {
  TelemetryServices& telemetry = NeighbourServices::The().telemetry;
  if (!started) {
    started = true;
    Require(telemetry.powerHistoryInitialize, ReadPowerHistorySettings());
  }
  Require(telemetry.powerHistoryProcessEventsAndMonitors);
}

MainLoopCacheRefresh& MainLoopCacheRefresh::The() {
  static MainLoopCacheRefresh refresh;
  return refresh;
}

void GetComputerName(CopiedUString<UTF8>& name) {
  ComputerName computer;
  name = computer.Name();
}

bool IfComputerNameChangedAndUpdate(CopiedUString<UTF8>& name) {
  CopiedUString<UTF8> now;
  GetComputerName(now);
  if (Text(now.Ref()) == Text(name.Ref()))
    return false;
  name = now.Ref();
  return true;
}

void ClientUICheck(OptionsManager& options) {
  const bool wanted = Require(NeighbourServices::The().ui.existsVisibleDialog, false) ||
                      ControlManager::The().GetAccelerateForUI();
  switch (options.GetEvaluationSpeed()) {
    case OptionsManager::EvaluationSpeed::Idle:
      if (wanted)
        EvaluationManager::The().GoUI();
      break;
    case OptionsManager::EvaluationSpeed::UI:
      if (!wanted)
        EvaluationManager::The().GoIdle();
      break;
    default:
      break;
  }
}

bool SkipRegistrationForChildUI(ControlManager& control) {
  static SkipForChildUI skipper("registration", 5, 5);
  if (control.GetAccelerateForUI()) {
    if (!control.IsUnregistered() && skipper.Skip(control.Now())) {
      control.DelayReRegistration(TimeInterval::Second() * 60);
      return true;
    }
  } else {
    skipper.Reset();
  }
  control.DelayReRegistration(TimeInterval::Zero());
  return false;
}

bool ProcessGather(AuthenticationHandler& handler, BusyTracker& busy) {
  ControlManager& control = ControlManager::The();
  if (control.AllowGather()) {
    GatherManager& gather = GatherManager::The();
    if (control.gatherAllPending) {
      gather.GatherAll(handler, busy);
    } else if (!control.gatherSelectedPending && !control.gatherActionPending &&
               !control.gatherMailboxPending) {
      gather.AutomaticGather(false, handler, busy);
    } else {
      if (control.gatherMailboxPending)
        gather.MarkMailboxToGather();
      if (control.gatherActionPending)
        gather.GatherAction(handler, busy);
      else
        gather.AutomaticGather(true, handler, busy);
    }
    control.gatherAllPending = false;
    control.gatherSelectedPending = false;
    control.gatherActionPending = false;
    control.gatherMailboxPending = false;
  }
  return control.GetStopRequest();
}

bool ProcessEvaluation(ControlCommand& command, UploadManager& uploadWorker, bool& measureLogging,
                       bool& enterPowerSave, Site*& actionSite) {
  ControlManager& control = ControlManager::The();
  EvaluationManager& evaluation = EvaluationManager::The();
  OptionsManager& options = OptionsManager::The();
  NeighbourServices& services = NeighbourServices::The();
  actionSite = services.GetActionSite();
  if (actionSite == nullptr) {
    control.SetStopRequest(StopReason::NoActionSite);
    return true;
  }
  if (evaluation.PendingWork()) {
    evaluation.Evaluate();
    if (control.GetStopRequest())
      return true;
  }
  const AdviceList& index = AdviceList::TheAdviceList();
  const bool noContent = index.Count() == index.LeftCount();
  if (!evaluation.CycleCompleted() && !noContent)
    return false;

  Require(services.compliance.setEvaluationComplete);
  if (evaluation.StartupNormalSpeed()) {
    settings::KeptSettingsWrites kept;
    SetSettingValueBoolean(U8("_ORVClient_Resource_StartupNormalSpeed"), false);
    evaluation.SetStartupNormalSpeed(false);
  }
  switch (command.command) {
    case ClientCommandID::None:
    case ClientCommandID::GatherAction:
    case ClientCommandID::GatherHash:
      // Every pass ends here; the report after a gather command goes as soon as it may.
      if (command.command == ClientCommandID::None)
        ReportManager::The().SendChangesAfterPass();
      else
        ReportManager::The().SendChanges();
      evaluation.UpdateProcessingAction();
      evaluation.RestartIdle(false);
      EMsg::SetLogDetail();
      command = ControlCommand();
      break;
    case ClientCommandID::ForceRefresh: {
      bool ignore = false;
      GetSettingValueBoolean(U8("_ORVClient_Comm_IgnoreForceRefresh"), ignore, false);
      if (ignore) {
        Log("ForceRefresh command ignored via setting.");
      } else {
        ReportManager::The().ForceReport();
        ReportManager::The().IgnorePropertySchedules();
        ReportManager::The().SendAll();
        evaluation.UpdateProcessingAction();
        evaluation.RestartIdle(false);
      }
      command = ControlCommand();
      break;
    }
    default:
      break;
  }
  Require(services.actions.resetCreateDeleteCount);
  options.RefreshRealtimeControls();
  options.RefreshObfuscatedKeys();
  if (options.RefreshCommunicationControls(true)) {
    // The handler is reset by the next registration step that needs it.
    if (!uploadWorker.IsPaused())
      uploadWorker.Pause(1);
    // The network may be another one now: the cloud provider is asked again.
    RequestCloudDataRefresh();
  }
  if (options.RefreshPeerControls())
    Require(services.notifications.reconfigurePeerCache);
  if (options.RefreshHttpServerControls())
    PauseIfRunning(FileServerWorker());
  if (options.RefreshQueryControls())
    PauseIfRunning(QueryWorker());

  RefreshApplicationUsageConfiguration();
  const bool logging = ProcessTable::TheProcessTable().ServerStatisticsEnabled() &&
                       RegistrationManager::The().IsappLoggingCompatible();
  if (logging != measureLogging) {
    measureLogging = logging;
    if (logging)
      Require(services.telemetry.measureLoggerStartup);
    else
      Require(services.telemetry.measureLoggerShutdown);
    Require(services.telemetry.measureLoggerReset);
    UpdateClientProcessTable(false);
  }
  if (control.GetStopRequest())
    return true;
  if (command.command == ClientCommandID::None)
    enterPowerSave = true;
  return false;
}

void ProcessActions(AuthenticationHandler& handler) {
  OptionsManager& options = OptionsManager::The();
  if (options.GetHighPriorityActive())
    return;
  NeighbourServices& services = NeighbourServices::The();
  if (!Require(services.actions.isActiveAction, false)) {
    std::uint64_t finished = 0;
    bool blocked = false;
    const bool done = Require(services.downloads.doClientWork, false, finished, blocked);
    if (blocked)
      Require(services.actions.triggerDownloadsBlockedByBusy);
    if (done) {
      EMsg::ActionDebugMessage(finished, U8("Download manager finished with this download."));
      Require(services.actions.removeFromDownloadPendingList, finished);
    }
  }
  Balance();
  Require(services.actions.doWork, options.GetActionWork(), handler);
  Balance();
  Require(services.ui.offerManagerDoWork);
  Balance();
}

void RunServiceLoop(AgentRun& run) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  NeighbourServices& services = NeighbourServices::The();
  LoopState state;
  while (control.ServiceMessageLoop()) {
    // Worker threads' log records and queued commands reach the logs here.
    control.IsPendingCommand();

    if (state.hostName.MaybeChanged() && IfComputerNameChangedAndUpdate(run.computerName)) {
      Log::MakeEntry(Ref("Computer Name changed to: " + Text(run.computerName.Ref())));
      Require(services.peer.sendComputerNameChangeNotice, false, run.computerName.Ref());
    }
    CheckPeerSession(state.seedNotificationsSent, run.computerName.Ref());

    const Instant now = Instant::Now();
    if (now < state.lastConsoleUserCheck ||
        now - state.lastConsoleUserCheck > TimeInterval::Second() * 30) {
      state.lastConsoleUserCheck = now;
      UpdateConsoleUser();
    }
    const TimeMark mark = TimeMark::Now();
    if (mark < state.lastTimeMark)
      EMsg::DebugMessage(U8("TimeMark regression"));
    state.lastTimeMark = mark;

    if (run.enterPowerSave) {
      EnterPowerSaveMode(control, *run.handler);
      run.enterPowerSave = false;
    }
    Balance();
    ClientUICheck(options);
    Site* actionSite = services.GetActionSite();
    if (actionSite == nullptr) {
      control.SetStopRequest(StopReason::NoActionSite);
      break;
    }
    Balance();
    FlushWorkingSet();
    BookTime(kPhaseQuiet);
    HandleQuietMode(*run.uploadWorker, *run.busy);
    BookTime(kPhaseOther);
    Balance();
    OptionCache::The().Update();
    // Settings a full disk kept in memory reach the file soon after space returns; a gather
    // that the full disk failed is then tried again at once, not at its retry a minute later,
    // and at the normal pace, as a notified gather is: at the idle pace the processor time of
    // the gather, the evaluation of its files and the save after them is owed back 48 times
    // over in sleeps, up to 20 s each. The gather's own failure waits for room too: the
    // settings may have been written again, in a moment's room, before it failed.
    const bool settingsWritten = options.WriteKeptSettings();
    if (GatherManager::The().RoomReturned() || settingsWritten) {
      GatherManager::The().TriggerNonTimerRetry();
      EvaluationManager::The().RestartNormal();
    }
    Balance();
    if (StopRequested())
      break;

    ResumePausedWorkers(run, true);

    BookTime(kPhaseArchive);
    AgentArchiveManager().DoWork(options.ComputerId(), *run.uploadWorker,
                                 run.uploadWorker->IsPaused());
    if (StopRequested())
      break;

    Balance();
    BookTime(kPhaseComplianceApi);
    if (Require(services.compliance.isProcessingRequestFast, false))
      EvaluationManager::The().GoNormal();
    Balance();
    Require(services.compliance.doWork, 100u);
    Balance();
    if (StopRequested())
      break;
    Balance();
    BookTime(kPhaseQueries);
    Require(services.realtime.doClientQueryWork, 100u);
    Balance();
    if (StopRequested())
      break;

    BookTime(kPhaseRelaySelect);
    const Instant changed = control.IPChanged(Instant::Now());
    if (changed == run.lastAddressChange) {
      GetConnectedToORVNetwork(control, *run.handler);
    } else {
      run.lastAddressChange = changed;
      if (options.RefreshCommunicationControls(true))
        CommunicationChanged(run);
      TriggerConnectionEvent(control, *run.handler);
      PauseIfRunning(FileServerWorker());
      control.communicationChanged = true;
    }

    if (!RegistrationStep(run, state, actionSite))
      break;

    BookTime(kPhaseOther);
    if (control.GetClientResetPending()) {
      if (!ResetClient(*run.busy)) {
        control.SetStopRequest(StopReason::ResetFailure);
        break;
      }
      actionSite = services.GetActionSite();
    }
    CommandPollingManager::The().TimedPoll(*run.handler, Instant::Now());

    if (!GuardedSteps(run, state, actionSite))
      break;

    if (StopRequested())
      break;
    BookTime(kPhaseOther);
    ClientUICheck(options);

    ControlCommand command = TakeActionCommand();
    if (command.command == ClientCommandID::None) {
      command = control.GetPendingCommand();
      if (command.command == ClientCommandID::None)
        command = CommandPollingManager::The().GetPendingCommand();
    }
    if (command.command != ClientCommandID::None)
      HandleControlCommand(command, state.pending, services.GetActionSite(), *run.handler,
                           *run.busy);
    if (state.pending.command != ClientCommandID::None)
      run.enterPowerSave = false;
    BookTime(kPhaseOther);

    ProcessPowerHistory(state.powerHistoryStarted);
  }
}

}  // namespace orv::orvclient
