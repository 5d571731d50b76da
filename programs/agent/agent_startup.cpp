#include "programs/agent/agent_startup.h"
#include "programs/agent/compliance_startup.h"
#include "programs/agent/telemetry_startup.h"
#include "agent/telemetry/power_history.h"
#include "programs/agent/engine_startup.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "runtime/control/startup_checks.h"
#include "programs/agent/agent_services.h"
#include "programs/agent/agent_shutdown.h"
#include "programs/agent/command_line_verbs.h"
#include "programs/agent/enrollment_verbs.h"
#include "programs/agent/file_server_startup.h"
#include "programs/agent/program_text.h"
#include "programs/agent/service_loop.h"
#include "agent/service/action_site_masthead.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/client_authentication_setup.h"
#include "agent/service/client_reset.h"
#include "agent/service/command_polling.h"
#include "agent/service/gather_manager.h"
#include "agent/service/main_utilities.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/registration_triggers.h"
#include "agent/service/site_initialization.h"
#include "agent/service/worker_configuration.h"
#include "content/evaluation/advice_pool.h"
#include "foundation/base/errors/memory_full.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/system_notices.h"
#include "foundation/base/text/named_encoding.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/clock_offset_file.h"
#include "foundation/base_services/temporary_files.h"
#include "trust/crypto/binding.h"
#include "trust/crypto/openssl_error.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/trusted_path.h"
#include "inspectors/system/process_table.h"
#include "net/http/authentication_handler.h"
#include "net/server/server_logger.h"
#include "exchange/relay/register_agent.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_selector.h"
#include "exchange/reports/archive_manager.h"
#include "exchange/reports/report_content.h"
#include "exchange/reports/upload_manager.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/protected_settings.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/settings/system_root.h"
#include "trust/registry/site.h"
#include "trust/transcoding/client_transcode.h"
#include "trust/credentials/client_authentication.h"
#include "trust/credentials/fips_refresh.h"
#include "trust/secrets/key_folder.h"
#include "trust/secrets/text_obfuscator.h"
#include "trust/signatures/eval_fips_context.h"
#include "trust/signatures/name_comparison.h"

using namespace orv::action_engine;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::system;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::credentials;
using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;
using namespace orv::base_services;

using program_text::Ref;
using program_text::Text;

namespace {

void Balance() {
  ClientCpuBudget::The().Balance();
}
void BookTime(std::uint32_t phase) {
  EvaluationManager::The().StartEvaluationTimeInterval(phase);
}

// The settings that must stay false unless set.
bool SettingOn(const char* name) {
  bool value = false;
  GetSettingValueBoolean(Ref(name), value, false);
  return value;
}

// "LD_PRELOAD" empty for every child the agent starts.
void ClearPreload() {
  setenv("LD_PRELOAD", "", 1);
}

// Registration's marks on the measurement log.
class AgentMeasureLog : public RegistrationMeasureLog {
 public:
  void Reset() override { MeasureLogReset(); }
  void PurgeToMark(uint32_t sequence) override { MeasureLogPurge(sequence); }
};

}  // namespace

AgentRun::AgentRun() = default;
AgentRun::~AgentRun() = default;

PowerHistory* ClientAgentProgram::CreatePowerHistory() {
  return CreateAgentPowerHistory();
}

void ClientAgentProgram::DestroyPowerHistory(PowerHistory* history) {
  InstallPowerHistoryServices(nullptr);
  delete history;
}

bool ClientAgentProgram::ProcessClientCommands(int argc, char** argv, int& exitCode) {
  return orvclient::ProcessClientCommands(argc, argv, exitCode);
}

std::int32_t ClientAgentProgram::ClientMainHelper2(void* /*context*/,
                                                   AutoUString<UTF8>& description,
                                                   PowerHistory* history) {
  return orvclient::ClientMainHelper2(description, history);
}

void SetLocale() {
  OptionsManager& options = OptionsManager::The();
  if (!options.GetActionLocaleEnable())
    return;
  CopiedUString<UTF8> locale;
  if (options.GetActionLocale(locale))
    std::setlocale(LC_CTYPE, Text(locale.Ref()).c_str());
  else
    std::setlocale(LC_CTYPE, "");
}

bool ShouldFixPermissionOfSecuritySetup() {
  // The shared key folder as this agent uses it: below the system root, like every fixed path.
  // In a relevance string "%" and the double quote stand for themselves only escaped.
  std::string folder;
  for (char c : Text(CommonKeyFolder::Location().PathRef().Ref())) {
    if (c == '%')
      folder += "%25";
    else if (c == '"')
      folder += "%22";
    else
      folder += c;
  }
  // Where the quorbel service is installed, it looks after the folder's permissions itself.
  const std::string expression = "not exists quorbel service and exists folder \"" + folder +
                                 "\" and exists files whose (other write of it) of folder \"" +
                                 folder + "\"";
  AutoUString<UTF8> result;
  return EvaluateInActionContext(Ref(expression), result) && Text(result.Ref()) == "True";
}

void InitializeActionsOnStartup() {
  OptionsManager& options = OptionsManager::The();
  const std::uint64_t id = options.GetActiveActionId();
  NeighbourServices& services = NeighbourServices::The();
  // The history tells whether the recorded action's start was kept, that is, began.
  Require(services.actions.initializeActionHistory,
          StoragePath::GetActionHistoryLocation().PathRef().Ref());
  if (id != 0) {
    // The completion clears the record once it has recorded the outcome; an action that
    // cannot be found yet keeps it for a later start.
    try {
      Require(services.actions.initializeActionsOnStartup);
    } catch (...) {
      // Start-up goes on; the record stays.
    }
  }
  Require(services.actions.initPendingRestart);
  Require(services.actions.purgeNonRelevantPreCacheDownloads);
}

namespace {

// Under a system root of a test's own, the wall clock moves with the file "clock-offset" there
// (seconds to add); without the file, or on a real installation, the clock is the machine's.
void InstallTestClockOffset() {
  const char* root = std::getenv("ORVClientSystemRoot");
  if (root != nullptr && root[0] != 0)
    InstallClockOffsetFile(std::string(root) + "/clock-offset");
}

// The agent's composition root: the answers to what every layer below asks of the program,
// and the seams of the list (foundation/base/seams/seams.h), in the order they need one
// another.
void InstallAgentComposition(AgentRun& run) {
  SetNewHandler();
  // The service loop asks for the host name and the time zone at every pass: the kernel's
  // notices tell it when to look (the query tools, which answer and end, look every time).
  base::UseSystemNotices();
  // The options manager logs to the agent's client and diagnostic logs, tells the control
  // manager of a pending message and keeps the global options in the agent's store.
  static ProcessOptionsManagerServices optionsServices;
  SetOptionsManagerServices(&optionsServices);
  // Before the crypto library starts: a switch of its FIPS mode builds the table of
  // equivalent certificate subjects at once, inside the start-up's lock.
  InstallEquivalentSubjectStartupStep();
  InstallTestClockOffset();
  // The transcoding first: configuring it writes its first lines through its services, and
  // the services below convert with the encodings it configured.
  InstallAgentTranscodeServices();
  ClientTranscode::Configure();
  OptionsManager::The();
  // The settings are loaded already (StartUp made the option cache): one reading gives the
  // diagnostic log its detail and file before anything below writes to it.
  EMsg::SetLogDetail();

  InstallAgentServices();
  InstallTelemetryServices();
  InstallComplianceServices();
  InstallDownloadServices();
  // The engine's parts ask for the action site while it is built, before the engine can
  // answer: there is none yet. InstallAgentActionEngine puts the engine's own answers in.
  ActionEngineServices& actions = NeighbourServices::The().actions;
  actions.getActionSite = []() -> Site* { return nullptr; };
  actions.setActionSite = [](Site*) {};
  InstallAgentActionEngine();
  InstallRegistrationServices();
  InstallRealtimeQueries();
  InstallAgentToAgentServer();
  // After the engine, which tells whether server components run on this computer.
  server::HTTPServerLogger::s_logger = &FileServerLogger();
  InstallFileServerServices();
  InstallNotificationListener();
  InstallPeerCache();
  EvaluationManager::The().SetPowerHistory(run.powerHistory);
  InstallPowerHistoryServices(run.powerHistory);
  // Registration's marks on the measurement log, for the run.
  run.measureLogger = std::make_unique<AgentMeasureLog>();
  // The "upload progress" inspector reads the run's upload worker, which start-up makes
  // with the settings (StartWorkers); before and after it there is none.
  ClientInspectorStatusContext::uploads = &run.uploadWorker;
}

// Once start-up is done: the hook seams count as installed when filled, and a test may ask
// for the list of what is installed.
void ReportInstalledSeams() {
  MarkAgentHookSeams();
  seams::WriteInstalledReportForTest(seams::kAgent);
}

// The storage paths, this agent as the only instance, the storage folders; false with
// `result` set when the run ends.
bool PrepareStorage(AutoUString<UTF8>& description, std::int32_t& result) {
  ControlManager& control = ControlManager::The();
  PlatformStoragePathSetup();
  // The installed program lies below the settings' system root like every fixed path ("/"
  // on a real installation, where this is the location the entry recorded).
  StoragePath::SetExecutableLocation(SettingsSystemRoot::Under(kClientInstallationPath));
  if (!IsOnlyInstance()) {
    result = StopDuplicateInstance(control, description);
    return false;
  }
  if (!StoragePath::Create(true)) {
    result = StopStorageCreationError(control, description);
    return false;
  }
  return true;
}

// The masthead is there and the cryptography in the mode it asks; the protected settings
// are upgraded and the settings read at start are refreshed.
bool PrepareSecuritySettings(AutoUString<UTF8>& description, std::int32_t& result) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  const FileLocation& masthead = settings::UnixPlatform::ActionMasthead();
  if (!Exists(masthead)) {
    result = StopMissingMasthead(control, description);
    return false;
  }
  // A masthead that others could replace names who signs for this agent: as good as none.
  if (std::string why = UntrustedPathReason(Text(masthead.PathRef().Ref())); !why.empty()) {
    Log::MakeL8BitEntry(("Refusing the action site masthead: " + why).c_str());
    result = StopMissingMasthead(control, description);
    return false;
  }
  if (!RefreshFipsModeFromConfiguration(masthead, &Log::MakeL8BitEntry, 65535)) {
    result = StopFipsFailure(control, description);
    return false;
  }
  configobfuscator::CheckAndRewritePasswordFile(
      2, [](const UStringRef<UTF8>& s) { return textobfuscator::CheckAndUpgradeObfuscation(s); });
  configobfuscator::CheckAndRewritePasswordFile(
      2, [](const UStringRef<UTF8>& s) { return textobfuscator::CheckAndReencryptPassword(s); });
  configobfuscator::PurgeKeySourceHistory();
  if (ShouldFixPermissionOfSecuritySetup())
    configobfuscator::FixPermissionsOfSecuritySetup();
  options.RefreshRealtimeControls();
  options.RefreshCommunicationControls(true);
  options.RefreshObfuscatedKeys();
  Balance();
  return true;
}

// Every site loaded (Initialize), a restart when that changed the FIPS mode, and the action
// site; null with `result` set when the run ends.
Site* BringUpSites(AutoUString<UTF8>& description, std::int32_t& result) {
  ControlManager& control = ControlManager::The();
  const bool desiredFips = GetDesiredFipsMode();
  if (!Initialize()) {
    result = ShutdownFromClockShift(description);
    return nullptr;
  }
  if (!IsInDesiredFipsMode() && GetDesiredFipsMode() != desiredFips) {
    if (ClientRestart()) {
      description = MakeUString(Ref(control.GetStopReasonDescription()));
      result = static_cast<std::int32_t>(control.GetStopReason());
    } else {
      result = StopFipsFailure(control, description);
    }
    return nullptr;
  }
  Site* actionSite = NeighbourServices::The().GetActionSite();
  if (actionSite == nullptr) {
    result = StopNoActionSite(control, description);
    return nullptr;
  }
  RemoveOldAnalyses();
  OptionsManager::The().SetActionSiteInfo(actionSite->SiteLocator());
  control.InitIPAddressList();
  return actionSite;
}

// Unattended enrollment with an authenticating relay, once.
bool EnrollWithAuthenticatingRelay(AutoUString<UTF8>& description, std::int32_t& result) {
  CopiedUString<UTF8> secure;
  bool found = false;
  GetSettingValueString(U8("_ORVClient_SecureRegistration"), secure, found);
  if (!found || secure.SizeInUnits() == 0)
    return true;
  ControlManager& control = ControlManager::The();
  try {
    EMsg::RelayAuthentication(U8("Beginning Relay Registration."));
    if (!UEMOtaEnrollment(OptionsManager::The(), secure.Ref())) {
      result = StopUEMOtaFailure(control, description);
      return false;
    }
    {
      // Enrolled: the secret is not asked for again, even while the file cannot be written.
      settings::KeptSettingsWrites kept;
      SetSettingValueString(U8("_ORVClient_SecureRegistration"), U8(""));
    }
    settings::UnixPlatform::ORVSettingStore().Flush();
    EMsg::RelayAuthentication(U8("Relay Registration Completed."));
  } catch (...) {
    EMsg::RelayAuthentication(
        Ref("Error attempting UEM enrollment: " + Text(MakeDiagnosticMessage().Ref())));
    result = StopUEMOtaFailure(control, description);
    return false;
  }
  return true;
}

// The client certificate, or without keys the masthead's trusted certificates and no
// mailbox site.
bool SetUpClientAuthentication(AutoUString<UTF8>& description, std::int32_t& result) {
  switch (SetupClientAuthentication(OptionsManager::The())) {
    case ClientAuthenticationSetupResult::ExpiredNotRenewed:
      Log::MakeEntry(
          U8("Client authentication setup failed: current client certificate is expired. A "
             "manual certificate update is required for the client to properly work."));
      result = StopUnableToUpdateExpiredClientCertificate(ControlManager::The(), description);
      return false;
    case ClientAuthenticationSetupResult::NoKeys:
      if (!ClientAuthentication::PrepareTrustedCerts(settings::UnixPlatform::ActionMasthead()))
        EMsg::DebugMessage(U8("The trusted certificates of the masthead could not be prepared."));
      // With the background evaluation stopped: it may be reading the mailbox site.
      if (Site* mailbox = Site::FindMailboxSite()) {
        evaluation::AdvicePool::DeleteSite(*mailbox);
        Log::MakeEntry(U8("Removing client mailbox site since we have no keys."));
      }
      break;
    default:
      break;
  }
  return true;
}

// The peer cache and the persistent listener, the registration with the relay, and both
// configured again with what the registration gave; false with `result` set when the first
// registration failed.
bool Register(AgentRun& run, Site& actionSite, bool relaySelectDue, AutoUString<UTF8>& description,
              std::int32_t& result) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  NeighbourServices& services = NeighbourServices::The();
  if (options.GetKestrinEnabled())
    Require(services.notifications.configurePeerCache);
  if (options.GetPersistentConnectionEnabled() &&
      !Require(services.notifications.startPersistentUDPListener, true))
    Log::MakeEntry(U8("Creation of persistent listener socket failed."));

  BookTime(kPhaseRelaySelect);
  {
    RegistrationBusyFlag busy;
    if (!RegisterAgent(actionSite.SiteLocator(), actionSite.SiteFolder(), !relaySelectDue,
                       *run.measureLogger, false, busy)) {
      result = StopInitialRegFailure(control, description);
      return false;
    }
  }
  const bool registered = !control.IsUnregistered();
  // The registration gave the client id, the listen port and the interface peers use.
  if (options.GetKestrinEnabled() && registered)
    Require(services.notifications.reconfigurePeerCache);
  if (options.GetPersistentConnectionEnabled())
    Require(services.notifications.configurePersistentConnection, registered);
  BookTime(kPhaseOther);
  return true;
}

// Application-usage measuring as the relay takes it, the download CA-certificate folder and
// the first process table.
void StartMeasuring(AgentRun& run) {
  NeighbourServices& services = NeighbourServices::The();
  RefreshApplicationUsageConfiguration();
  run.measureLogging = ProcessTable::TheProcessTable().ServerStatisticsEnabled() &&
                       RegistrationManager::The().IsappLoggingCompatible();
  if (run.measureLogging) {
    Require(services.telemetry.measureLoggerStartup);
    Require(services.telemetry.measureLoggerProcessClientRestart);
  } else {
    Require(services.telemetry.measureLoggerShutdown);
    Require(services.telemetry.measureLoggerReset);
  }
  // The download CA-certificate folder: the owner's only (the agent runs as root).
  try {
    const FileLocation caFolder = StoragePath::GetGlobalLocation().Child(U8("appCaCert"));
    if (!Exists(caFolder))
      mkdir(reinterpret_cast<const char*>(caFolder.LibPath().begin()), 0700);
  } catch (...) {
    Log::MakeEntry(U8("Error in creating appCaCert path"));
  }
  UpdateClientProcessTable(true);
  Balance();
}

// A pending client reset, and the action site afterwards; false with `result` set when the
// reset failed.
bool ResetIfPending(AgentRun& run, Site*& actionSite, AutoUString<UTF8>& description,
                    std::int32_t& result) {
  ControlManager& control = ControlManager::The();
  OptionsManager& options = OptionsManager::The();
  if (control.GetClientResetPending() && !ResetClient(*run.busy)) {
    result = StopInitialResetFailure(control, description);
    return false;
  }
  actionSite = NeighbourServices::The().GetActionSite();
  if (options.GetLockAvailableSites() != options.GetOldLockAvailableSites())
    EvaluationManager::The().RestartLockedSites();
  return true;
}

// The upload worker, the HTTP authentication with the proxy settings, the paused workers.
void StartWorkers(AgentRun& run) {
  OptionsManager& options = OptionsManager::The();
  run.uploadLog = std::make_unique<ClientUploadManagerLog>();
  run.uploadWorker = std::make_unique<UploadManager>(U8("ORVClient"), *run.uploadLog, true,
                                                     TemporaryClientDataFileLocation(U8("upl")));
  ConfigureUploadManager(*run.uploadWorker);
  run.handler = std::make_unique<AuthenticationHandler>(
      AuthenticationSettings{.proxyUser = options.GetProxyUser(),
                             .proxyPassword = options.GetProxyPass(),
                             .proxyDomain = options.GetProxyDomain(),
                             .proxyHost = options.GetProxyServer(),
                             .proxyPort = options.GetProxyPort(),
                             .encryptedProxyCredInUse = options.GetEncryptedProxyCredInUse(),
                             .requireTls12 = options.GetRequireTLS12(),
                             .addressOrdering = options.GetIPFamilyPreferred()});
  options.GetProxyConfigChanged();
  ResumePausedWorkers(run, false);
  Balance();
}

// The evaluation's first speed, and the first gathers: all of them, or those the relay's
// commands and the sites' relevance changes ask for.
void StartEvaluationAndGathers(AgentRun& run, bool registered) {
  ControlManager& control = ControlManager::The();
  if (registered) {
    EvaluationManager::The().SetProcessingAction();
    UpdateAllowedHashAlgorithms();
  }
  if (SettingOn("_ORVClient_Resource_StartupNormalSpeed")) {
    EvaluationManager::The().SetStartupNormalSpeed(true);
    EvaluationManager::The().RestartNormal();
  } else {
    EvaluationManager::The().RestartIdle(false);
  }
  if (control.AllowGather()) {
    control.gatherActionPending = true;
    control.gatherMailboxPending = true;
    if (control.IsUnregistered() || RelaySelector::The().UsingLocalhost()) {
      control.gatherAllPending = true;
    } else {
      CommandPollingManager::The().PollForCommands(*run.handler, false);
      if (GatherManager::The().CheckSiteRelevanceChanges(*run.handler))
        control.gatherSelectedPending = true;
    }
  }
  Balance();
}

// The actions of the last run, the revocations, the user interface; then the loop's start.
void EnterServiceLoop(AgentRun& run, Site* actionSite) {
  NeighbourServices& services = NeighbourServices::The();
  BookTime(kPhaseActions);
  InitializeActionsOnStartup();
  BookTime(kPhaseOther);
  StoreClientRevocations();
  Balance();
  Require(services.ui.start, actionSite);
  Balance();

  run.lastAddressChange = ControlManager::The().IPChanged(Instant::Now());
  GetComputerName(run.computerName);
  Log::MakeEntry(U8("Entering Service Loop."));
  EMsg::DebugMessage(U8("Entering Service Loop."));
  Balance();
  EMsg::DebugMessage(U8("Starting Service Loop."));
  Require(services.peer.start);
}

// Steps 1 to 53 of the start-up; returns true to enter the loop, false with `result` set
// when start-up ended the run.
bool StartUp(AgentRun& run, AutoUString<UTF8>& description, std::int32_t& result) {
  RequireMainThread();
  ClearPreload();
  run.busy = &ClientBusyTracker::The();
  if (!PrepareStorage(description, result))
    return false;
  OptionCache::The();
  SetLocale();
  InstallAgentComposition(run);

  Log::MakeL8BitEntry(std::string("Starting client version ").append(kClientVersionText).c_str());
  for (const std::string& why : RefusedSettingsFiles())
    Log::MakeL8BitEntry(("Refusing the settings file: " + why).c_str());
  OptionsManager& options = OptionsManager::The();
  options.SetSavedProcessStackLimit(static_cast<std::uint32_t>(AdjustStackLimit(1048576)));
  options.SetRelayControlServer(U8(""));
  options.LoadAutoProxyServerAndPort();
  if (!PrepareSecuritySettings(description, result))
    return false;

  Site* actionSite = BringUpSites(description, result);
  if (actionSite == nullptr || !EnrollWithAuthenticatingRelay(description, result))
    return false;
  const bool relaySelectDue = InitLastRelaySelectTime(
      ControlManager::The(), actionSite->SiteFolder(), actionSite->SiteLocator());
  if (!SetUpClientAuthentication(description, result) ||
      !Register(run, *actionSite, relaySelectDue, description, result))
    return false;
  const bool registered = !ControlManager::The().IsUnregistered();
  StartMeasuring(run);

  if (!ResetIfPending(run, actionSite, description, result))
    return false;
  StartWorkers(run);
  StartEvaluationAndGathers(run, registered);
  EnterServiceLoop(run, actionSite);
  ReportInstalledSeams();
  return true;
}

}  // namespace

namespace {

// "No space left on device: '{folder}'" when the data folder's file system has no free
// byte left (or the storage folder's, before the data folder is known); else empty.
std::string FullDataFolder() {
  using Folder = const FileLocation& (*)();
  for (Folder folder :
       {Folder(&StoragePath::GetDataLocation), Folder(&StoragePath::GetStorageLocation)}) {
    try {
      const FileLocation& location = folder();
      if (!Exists(location))
        continue;
      if (CalculateFreeSpace(location) != 0)
        return std::string();
      CopiedUString<UTF8> path = location.PathRef();
      return "No space left on device: '" + Text(path.Ref()) + "'";
    } catch (...) {
      // Not known yet, or not to be measured: the next one is tried.
    }
  }
  return std::string();
}

}  // namespace

std::int32_t ClientMainHelper2(AutoUString<UTF8>& description, PowerHistory* history) {
  ControlManager& control = ControlManager::The();
  AgentRun run;
  run.powerHistory = history;
  try {
    std::int32_t result = 0;
    if (!StartUp(run, description, result))
      return result;
    RunServiceLoop(run);
    return ShutdownAgent(run, description);
  } catch (const Crypto_wrapper_load_library_Failed&) {
    return StopCryptoLibraryError(control, description, MakeDiagnosticMessage().Ref());
  } catch (const Crypto_wrapper_load_function_Failed&) {
    return StopCryptoLibraryError(control, description, MakeDiagnosticMessage().Ref());
  } catch (...) {
    std::string text = "Unhandled error: " + Text(MakeDiagnosticMessage().Ref());
    // A full data folder fails the start in many places and under many names (the site
    // database's "disk I/O error" among them): the cause is named, also on standard error,
    // as the client log on that disk may take nothing.
    const std::string full = FullDataFolder();
    if (!full.empty()) {
      text += " (" + full + ")";
      std::fprintf(stderr, "ORVClient: %s\n", text.c_str());
    }
    try {
      Log::MakeEntry(Ref(text));
    } catch (...) {
      // The log cannot take the line; it went to the standard error above.
    }
    control.SetStopRequest(StopReason::UnexpectedError);
    EMsg::UnexpectedError();
    return ShortShutdownTail(description);
  }
}

}  // namespace orv::orvclient
