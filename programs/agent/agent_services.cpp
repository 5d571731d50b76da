#include "programs/agent/agent_services.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "actions/commands/file_retry_log_writer.h"
#include "actions/commands/relevance_substitution.h"
#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_commands.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_startup.h"
#include "runtime/control/skip_for_child_ui.h"
#include "programs/agent/background_evaluation.h"
#include "programs/agent/program_text.h"
#include "programs/agent/service_loop.h"
#include "actions/engine/prefetch_plugins.h"
#include "agent/service/busy_tracker.h"
#include "agent/service/control_command_services.h"
#include "agent/service/gather_manager.h"
#include "agent/service/registration_triggers.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/power_save.h"
#include "agent/service/site_initialization.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/advice_pool.h"
#include "content/evaluation/analysis_manager.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/easy_background_receiver.h"
#include "content/evaluation/eval_context.h"
#include "content/evaluation/message_cache.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/storage_path.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/hardware/cloud_context.h"
#include "inspectors/hardware/memory_power.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/network/selected_server.h"
#include "inspectors/network/subnet_text.h"
#include "inspectors/system/process_table.h"
#include "net/http/ip_subnet.h"
#include "net/http/threaded_tls.h"
#include "exchange/relay/host_name_lookups.h"
#include "exchange/relay/deployment_data.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/relevance_lexer.h"
#include "trust/transcoding/client_transcode.h"
#include "content/agent_state/pending_restart.h"
#include "exchange/reports/archive_manager.h"
#include "exchange/reports/report_content.h"
#include "exchange/reports/report_content_selection.h"
#include "exchange/reports/property_manager.h"
#include "exchange/reports/report_manager.h"
#include "exchange/reports/upload_manager.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "trust/secrets/text_obfuscator.h"
#include "trust/signatures/inspector_certificate_data.h"
#include "ui/agent/io_man.h"
#include "ui/agent/page_relevance.h"
#include "ui/agent/ui_interface.h"

using namespace orv::action_engine;
using namespace orv::commands;
using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::hardware;
using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::registry;
using namespace orv::secrets;
using namespace orv::signatures;
using namespace orv::transcoding;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

using program_text::Ref;
using program_text::Text;

namespace {

// One leaf or group leader of the message index, as the allow-list restart sees it.
class IndexedMessage : public PacedMessage {
 public:
  IndexedMessage(MessageLocation& entry, std::uint32_t index) : entry_(entry), index_(index) {}
  const Site& GetSite() const override { return entry_.File().GetSite(); }
  bool IsRelevant() const override { return entry_.Has(MessageFlag::relevant); }
  void MakeRestricted() override { entry_.SetRelevant(false, index_, kRelevanceRestricted); }
  void ResetEvaluation() override { entry_.SetFingerprint(kNoFingerprint); }

 private:
  MessageLocation& entry_;
  std::uint32_t index_;
};

// The evaluation pacing over the background evaluation pool. Both processing flags are the
// pool's resume state: the processing-action mode chooses the resume point the evaluation
// saves into and reads, and the evaluation asks for processing to go on when the last
// unprocessed file went in that mode. It sleeps, stops and logs as the control manager and
// the agent's logs do.
class AgentEvaluationServices : public EvaluationControlAndLogs {
 public:
  void StopIdle() override { AdvicePool::The().StopIdle(); }
  void StartIdle() override { AdvicePool::The().StartIdle(); }
  void ResetResumeState() override { AdvicePool::The().ResetResumeState(); }
  bool AtFirstSite() override { return AdvicePool::The().BackGroundAdviceEvaluationAtFirstSite(); }
  bool BackgroundEvaluationStopped() override {
    return AdvicePool::The().BackGroundAdviceEvaluationStopped();
  }
  bool GetProcessingAction() override {
    const ResumeState* resume = Resume();
    return resume != nullptr ? resume->processingAction : earlyProcessingAction_;
  }
  void SetProcessingActionFlag(bool processing) override {
    if (ResumeState* resume = Resume())
      resume->processingAction = processing;
    else
      earlyProcessingAction_ = processing;
  }
  bool GetProcessingRequested() override {
    const ResumeState* resume = Resume();
    return resume != nullptr && resume->actionUnprocessedDone;
  }
  void ClearProcessingRequested() override {
    if (ResumeState* resume = Resume())
      resume->actionUnprocessedDone = false;
  }
  void DoBackgroundAdviceEvaluation(EvaluationPacingContext& context) override {
    AdvicePool::The().DoBackgroundAdviceEvaluation(context.timeSlice);
  }
  TimeInterval BackgroundTimer() override {
    return AdviceListReceiver::BackgroundTimer().ElapsedTime();
  }
  void UpdateChangeTime() override { EasyBackgroundReceiver::UpdateChangeTime(); }
  // The background evaluation reads unprocessed files again, as after a gather.
  void MarkSiteFilesForReading(Site& site) override {
    for (MessageFile* file = site.FirstMessageFile(); file != nullptr; file = file->Next())
      file->SetUnprocessed(true);
  }
  void ForEachLeadingMessage(const std::function<void(PacedMessage&)>& visit) override {
    AdviceList& index = AdviceList::TheAdviceList();
    for (std::uint32_t i = 0; i < index.Count(); ++i) {
      MessageLocation& entry = index.At(i);
      if (!index.IsLeafOrGroupLeader(entry, i))
        continue;
      IndexedMessage message(entry, i);
      visit(message);
    }
  }
  bool RefreshProcessTable() override { return ::RefreshProcessTable(); }
  AutoUString<UTF8> HighPriorityProcessActive() override {
    return ProcessTable::TheProcessTable().HighPriorityProcessActive();
  }
  AutoUString<UTF8> TrickleProcessActive() override {
    return ProcessTable::TheProcessTable().TrickleProcessActive();
  }
  // Both have no effect on this platform; called as the pacing asks all the same.
  void RefreshConflictTables() override {
    ProcessTable& table = ProcessTable::TheProcessTable();
    table.RefreshConflictTable();
    table.RefreshTrickleConflictTable();
  }
  bool ActionEngineBusy() override {
    return Require(NeighbourServices::The().actions.isActiveAction, false);
  }
  Instant GetApparentServerDate() override { return RegistrationManager::GetApparentServerDate(); }

 private:
  // The pool's resume state, once the pool exists (the evaluation's start-up makes it after
  // its context: the flags are not a reason to make it sooner). The mode set before then is
  // the pool's from its first sight on.
  ResumeState* Resume() {
    if (!AdvicePool::Exists())
      return nullptr;
    ResumeState& resume = AdvicePool::The().GetResumeState();
    if (!poolSeen_) {
      poolSeen_ = true;
      resume.processingAction = earlyProcessingAction_;
    }
    return &resume;
  }

  bool earlyProcessingAction_ = false;
  bool poolSeen_ = false;
};

class AgentAnalysisPropertyServices : public AnalysisPropertyServices {
 public:
  Site* ActionSite() override { return NeighbourServices::The().GetActionSite(); }
  void Balance() override { ClientCpuBudget::The().Balance(); }
  void DebugMessage(const UStringRef<UTF8>& line) override { EMsg::DebugMessage(line); }
};

// The content of a report: the library's own answers, the action engine's action site, and
// the report manager's epoch file for the records of unsubscribed sites.
class AgentReportContentServices : public ProcessReportContentServices {
 public:
  explicit AgentReportContentServices(ReportEnvironment& reports) : reports_(reports) {}
  Site* ActionSite() override { return NeighbourServices::The().GetActionSite(); }
  FileLocation EpochLocation() override { return reports_.EpochFile(); }

 private:
  ReportEnvironment& reports_;
};

// The main loop's busy marker: set for a report or an archive build, put back afterwards.
bool SetMainLoopBusy(bool busy) {
  ClientBusyTracker& tracker = ClientBusyTracker::The();
  const bool was = tracker.IsBusy();
  tracker.SetBusy(busy);
  return was;
}

// The archive manager's view of the agent. The relay's encryption, the masthead's certificate
// and the client credentials are the report's own answers: archives travel as reports do.
class AgentArchiveServices : public ArchiveManagerServices {
 public:
  explicit AgentArchiveServices(ReportEnvironment& reports) : reports_(reports) {}
  void DebugMessage(const UStringRef<UTF8>& text) override { EMsg::DebugMessage(text); }
  void ClientLog(const UStringRef<UTF8>& text) override { Log::MakeEntry(text); }
  bool StopRequested() override { return reports_.StopRequested(); }
  bool AccelerateForUI() override { return reports_.AccelerateForUI(); }
  void BalanceCpu() override { reports_.Balance(); }
  bool SetBusy(bool busy) override { return SetMainLoopBusy(busy); }
  bool Archive64Compatible() override { return RegistrationManager::The().IsArchive64Compatible(); }
  bool ArchiveAllowUTF8() override { return OptionsManager::The().ArchiveAllowUTF8(); }
  Encryption ArchiveEncryption() override {
    switch (OptionsManager::The().GetReportEncryption()) {
      case ReportEncryption::kRequired:
        return EncryptionRequired;
      case ReportEncryption::kOptional:
        return EncryptionOptional;
      case ReportEncryption::kNone:
        break;
    }
    return EncryptionOff;
  }
  bool EncryptionCompatible() override { return reports_.EncryptionCompatible(); }
  crypto::AutoX509 EncryptionCertificate() override { return reports_.EncryptionCertificate(); }
  // The document is signed where the relay takes client authentication, not only signed
  // reports.
  credentials::ClientAuthenticationCredentials SigningCredentials() override {
    if (!RegistrationManager::The().IsAuthenticationCompatible() ||
        !reports_.HaveClientCertificate())
      return credentials::ClientAuthenticationCredentials();
    return reports_.ClientCredentials();
  }

 private:
  ReportEnvironment& reports_;
};

// A restart the user accepted in the UI is waiting: the UI I/O thread sets the mark, the
// action engine clears it as the restart begins.
bool RestartCommandWaiting() {
  return GetIOManToCtrlManQueue().restartCommand.load();
}

// The report manager's view of the agent: the library's own answers for the parts below it;
// the action engine, the busy marker and the user interface's restart from here.
class AgentReportEnvironment : public ProcessReportEnvironment {
 public:
  bool RestartCommandPending() override { return RestartCommandWaiting(); }
  void PrepareForReport() override { Require(NeighbourServices::The().actions.prepareForReport); }
  // While an action runs, reports do not wait for an accelerated user interface.
  bool ActionRunning() override {
    return Require(NeighbourServices::The().actions.isActiveAction, false);
  }
  bool SetBusy(bool busy) override { return SetMainLoopBusy(busy); }
};

// Property evaluation: the library's own answers; it stops for a waiting restart, as the
// report does.
class AgentPropertyServices : public ProcessPropertyManagerServices {
 public:
  bool RestartWaiting() override { return RestartCommandWaiting(); }
};

// Content items in the client log: their id and site (the subject stays in the message).
class AgentContentItems : public ClientLogContentItems {
 public:
  // The subject is the message's title as its header gives it (in the content encoding).
  LoggedContentItem Describe(const MessageLocation& location) const override {
    LoggedContentItem item;
    item.contentId = location.ContentId();
    item.site = &location.File().GetSite();
    MessageReference message(location);
    if (const char* title = message->Title()) {
      item.hasSubject = true;
      item.subject = title;
    }
    return item;
  }
};

Instant ServerClock() {
  return RegistrationManager::GetApparentServerDate();
}
bool TrickleProcessRuns() {
  return EvaluationManager::The().Context().trickle;
}

// A "%XX" run of a relevance string is text in the content encoding. A conversion that fails
// may have stopped inside a multi-byte character: the lexer then tries once more with the
// byte after the run and reports the run as improper when that fails too.
PercentRunResult ContentPercentRun(ConstData bytes, std::string& utf8) {
  std::string name;
  GetClientTranscodeZqfSetName(name);
  for (char& c : name)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "utf-8" || name == "utf8")
    return DecodeUTF8PercentRun(bytes, utf8);
  AutoUString<UTF8> out;
  if (!ClientZqfToUTF8(UStringRef<IANANamedTextEncoding>(bytes.begin(), bytes.end()), out, nullptr))
    return PercentRunResult::truncated;
  utf8.append(reinterpret_cast<const char*>(out.Ref().begin()), out.SizeInUnits());
  return PercentRunResult::decoded;
}

const HostSelectorEntry* AgentSelectedHost() {
  return &SelectedHostSelectorEntry();
}

// The subnet of the wake-on-LAN adapter the last registration reported; none when that
// text is missing or unreadable.
bool AgentWakeOnLanCidr(std::string& cidr) {
  try {
    const WakeOnLANAdapterInfo info =
        TextToWakeOnLANAdapterInfo(OptionsManager::The().GetWOLNetInfo());
    const auto written =
        IPSubnetToText(info.subnet, false, enumIPAddressToTextFormat::Compressed, 0, false, 0);
    const ConstData text(written);
    cidr.assign(reinterpret_cast<const char*>(text.begin()), text.Length());
    return true;
  } catch (...) {
    return false;
  }
}

// The host database's canonical name of this computer.
bool AgentDnsName(std::string& name) {
  char* found = nullptr;
  if (!GetDnsDomainName(&found, &std::malloc, false))
    return false;
  name = found;
  std::free(found);
  return true;
}

// The platform's battery query always answers.
bool AgentBatteryFlags(std::int32_t& flags) {
  std::uint32_t level = 255;
  GetBatteryState(flags, level);
  return true;
}
const FileLocation* AgentGlobalDataLocation() {
  return &StoragePath::GetGlobalLocation();
}

// The description of the interface the last registration went through, read afresh.
AutoUString<UTF8> AgentWakeOnLanInfo() {
  AutoUString<UTF8> text;
  text += OptionsManager::The().GetWOLNetInfo();
  return text;
}

// The registration state as the agent-state inspectors read it.
class AgentDeployment : public InspectorDeploymentContext {
 public:
  void GetDeploymentData(InspectorDeploymentData& data) const override {
    RegistrationManager::GetDeploymentData(&data);
  }
};

// The prefetch plug-ins the agent refuses to run, as the client inspectors list them.
void AgentBannedPlugins(std::list<AutoUString<UTF8>>& names) {
  std::vector<CopiedUString<UTF8>> banned;
  GetBlackListedPlugins(banned);
  names.clear();
  for (const CopiedUString<UTF8>& name : banned)
    names.push_back(MakeUString(name.Ref()));
}

bool AgentSystemData(InspectorSystemData* data) {
  if (data == nullptr)
    return false;
  data->actionLockController = OptionsManager::The().GetActionLockController();
  return true;
}

// The evaluation manager's times as the inspectors of the client read them.
void InstallEvaluationManagerArea(InspectorEvaluationManagerContext& area) {
  area.maxCycleTime = [] { return EvaluationManager::The().MaximumCycleTime(); };
  area.avgCycleTime = [] { return EvaluationManager::The().AverageCycleTime(); };
  area.lastCommandTime = [] { return EvaluationManager::The().LastCommandTime(); };
  area.lastReportTime = [] { return EvaluationManager::The().LastReportTime(); };
  area.trackingLog = &ClientContentEvaluationTimer::GetLog;
  area.evaluationTimeIntervals = []() -> const TimeInterval* {
    // Copied on the main thread, the only one that books phase times and evaluates.
    static TimeInterval totals[InspectorEvaluationManagerContext::kEvaluationPhases];
    for (std::uint32_t phase = 0; phase < InspectorEvaluationManagerContext::kEvaluationPhases;
         ++phase)
      totals[phase] = EvaluationManager::The().PhaseTime(phase);
    return totals;
  };
}

// The UI pages' evaluation context: the agent's one context and its time-out.
struct AgentPageEvaluation : PageEvaluationContext {
  InspectorContext* Context() override { return context; }
  void SetTimeout(TimeInterval timeout) override {
    if (context != nullptr)
      context->SetTimeout(timeout);
  }
  VelkorContext* context = nullptr;
};

// Relay selection over the control manager's clock, addresses and affiliation. It asks
// whether this machine runs a gather, relay or portal service in the agent's evaluation
// context, as registration does; the selected relay goes to the endpoint-security agent,
// and the report manager forgets its last failure before the first registration pass.
struct AgentRelaySelection : TriggerRelaySelectionServices {
  using TriggerRelaySelectionServices::TriggerRelaySelectionServices;
  bool EvaluateRelevanceAsString(const UStringRef<UTF8>& expression,
                                 AutoUString<UTF8>& result) override {
    return RelevanceSubstitution::EvaluateRelevanceAsString(expression, result,
                                                            AdviceListReceiver::context, nullptr);
  }
  void SendRelaySelectNotice(const UStringRef<UTF8>& addressPort) override {
    Require(NeighbourServices::The().peer.sendRelaySelectNotice, false, addressPort);
  }
  void ResetLastReportFailureTime() override { ReportManager::The().ResetLastReportFailureTime(); }
};

// A conversion failure is queued as the UI I/O manager's debug-flagged record while it runs
// (before it starts and after it ends the record has nowhere to go: dropped).
class AgentTranscodeServices : public ClientTranscodeServices {
 public:
  void DebugMessage(const UStringRef<UTF8>& line) override { EMsg::DebugMessage(line); }
  void UILog(const UStringRef<UTF8>& text, bool flag) override {
    if (const std::shared_ptr<IOMan> io = GetIOManPtr())
      io->ITListenerLog(text, flag);
  }
};

struct Installed {
  AgentEvaluationServices evaluation;
  AgentBackgroundEvaluationServices backgroundEvaluation;
  AgentAnalysisPropertyServices analysis;
  AgentReportEnvironment reportEnvironment;
  AgentReportContentServices reportContent{reportEnvironment};
  AgentArchiveServices archive{reportEnvironment};
  AgentPropertyServices properties;
  AgentReportContent content;
  AgentContentItems contentItems;
  AgentRelaySelection relaySelection{ControlManager::The()};
  std::unique_ptr<ClientCloudContext> cloud;
  ClientWakeOnLanContext wakeOnLan{&AgentWakeOnLanInfo};
  AgentDeployment deployment;
  ClientPendingRestartContext restarts;
  ClientInspectorStatusContext status;
  std::unique_ptr<VelkorContext> context;
  AgentPageEvaluation pages;
};

}  // namespace

const std::unique_ptr<UploadManager>* ClientInspectorStatusContext::uploads = nullptr;

bool ClientInspectorStatusContext::GetUploadStatusString(AutoUString<UTF8>& text) const {
  if (uploads == nullptr || *uploads == nullptr)
    return false;
  text = (*uploads)->GetUploadProgress();
  return true;
}

namespace {

Installed& Services() {
  static Installed* installed = new Installed;  // lives until the process ends
  return *installed;
}

}  // namespace

// Apart from the rest: it comes before the options manager and the control manager exist.
void InstallAgentTranscodeServices() {
  static AgentTranscodeServices transcoding;
  SetClientTranscodeServices(&transcoding);
}

void InstallAgentServices() {
  Installed& s = Services();
  InstallSecretTextProtection();
  ConnectFileRetryLogToClientLog();
  InstallInspectorCertificateData();
  InstallOptionsManagerBootTimeRecord();
  InstallClientAuthenticationOptions();
  InstallGuardExpressionEngine();
  // After the transcoding is configured (start-up does so before these services).
  SetPercentRunDecoder(&ContentPercentRun);
  InstallEvaluationServices(&s.evaluation);
  BackgroundEvaluationServices::Install(&s.backgroundEvaluation);
  SetAnalysisPropertyServices(&s.analysis);
  SetReportContentServices(&s.reportContent);
  SetClientLogContentItems(&s.contentItems);
  SetSelectedHostSource(&AgentSelectedHost);
  SetWakeOnLanCidrSource(&AgentWakeOnLanCidr);
  SetDnsNameSource(&AgentDnsName);
  // The threaded client's lines (the tunnel certificate's, at start-up) go to the client log.
  SetThreadedHttpLog([](const UStringRef<UTF8>& line) { Log::MakeEntry(line); });
  SetGlobalDataLocationSource(&AgentGlobalDataLocation);
  SetProcessTableCpuBudget(&ClientCpuBudget::The());
  // The table's times follow the relay's clock, as the reports that carry them do.
  SetProcessTableClock(&ServerClock);
  VelkorContext::SetTrickleQuery(&TrickleProcessRuns);
  ControlManagerHooks& hooks = ControlManager::The().Hooks();
  hooks.debugMessage = [](UStringRef<UTF8> line) { EMsg::DebugMessage(line); };
  hooks.clientUICheck = [] { ClientUICheck(OptionsManager::The()); };
  hooks.hasChildUIActive = [] {
    return Require(NeighbourServices::The().ui.hasChildUIActive, false);
  };
  hooks.batteryFlags = &AgentBatteryFlags;
  // A user's command or a query for the agent ends a sleep and power save early.
  hooks.peekPendingUIMainCommand = &PeekPendingUIMainCommand;
  hooks.peekPendingFastQMessage = &PeekPendingFastQMessage;
  // The end of acceleration for the UI lets every task skipped for it run at once again.
  hooks.resetChildUISkipCounters = &SkipForChildUI::ResetAll;
  hooks.fastQueriesWaiting = [] {
    return Require(NeighbourServices::The().realtime.queriesWaiting, false);
  };
  // Power save stays out while evaluation processes actions, and restarts its pacing's
  // too-soon timer when it ends.
  PowerSaveServices& powerSave = PowerSaveHooks();
  powerSave.processingActions = [] { return EvaluationManager::The().GetProcessingAction(); };
  powerSave.resetTooSoonTimer = [] {
    EvaluationManager::The().Context().Port().ResetTooSoonTimer();
  };
  // The evaluation context exists before the pool: the pool's readers take it.
  s.context = std::make_unique<VelkorContext>(&ControlManager::The());
  // The evaluation manager's speeds pace the background evaluation through this port.
  InstallEvaluationContextPort(s.context.get());
  // The UI pages' relevance is evaluated in the background evaluation's context.
  s.pages.context = s.context.get();
  InstallPageEvaluationContext(&s.pages);
  // The cloud inspectors' metadata requests: from the global data folder, ended by a stop.
  s.cloud =
      std::make_unique<ClientCloudContext>(&StoragePath::GetGlobalLocation, CloudEndpoints(),
                                           [] { return ControlManager::The().GetStopRequest(); });
  s.cloud->SetDebugLog([](const UStringRef<UTF8>& line) { EMsg::DebugMessage(line); });
  s.context->InstallCloud(s.cloud.get());

  InstallEvaluationManagerArea(*s.context);
  s.context->InstallWakeOnLan(&s.wakeOnLan);
  s.context->InstallDeployment(&s.deployment);
  s.context->InstallPendingRestarts(&s.restarts);
  s.context->InstallStatus(&s.status);
  s.context->analysisProperties = &PropertyManager::ContextGetCurrentAnalysisProperties;
  s.context->systemData = &AgentSystemData;
  s.context->blackListedPlugins = &AgentBannedPlugins;
  s.context->currentAnalysisData = &AnalysisManager::GetCurrentAnalysisData;
  ReportManager::The().SetEnvironment(&s.reportEnvironment);
  SetPropertyManagerServices(&s.properties);
  ReportManager::The().SetContent(&s.content);
  ArchiveManager::The(s.archive);
  SetRelaySelectionServices(&s.relaySelection);
  static AgentSiteServices sites;
  registry::SiteServices::Install(&sites);
  registry::SiteAddingServices::Install(&sites);
  InstallGatherCallbacks();
  InstallControlCommandServices(ControlManager::The());
}

ArchiveManager& AgentArchiveManager() {
  return ArchiveManager::The(Services().archive);
}

void RequestCloudDataRefresh() {
  Installed& s = Services();
  if (s.cloud)
    s.cloud->RequestRefresh();
}

void InstallAgentActionData(const InspectorActionContext* area) {
  Installed& s = Services();
  if (s.context)
    s.context->InstallActionData(area);
}

void UninstallAgentServices() {
  Installed& s = Services();
  ReportManager::The().SetContent(nullptr);
  ReportManager::The().SetEnvironment(nullptr);
  SetPropertyManagerServices(nullptr);
  SetClientLogContentItems(nullptr);
  SetReportContentServices(nullptr);
  SetRelaySelectionServices(nullptr);
  SetAnalysisPropertyServices(nullptr);
  BackgroundEvaluationServices::Install(nullptr);
  InstallEvaluationContextPort(nullptr);
  s.context.reset();
  s.cloud.reset();
}

}  // namespace orv::orvclient
