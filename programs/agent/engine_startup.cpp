#include "programs/agent/engine_startup.h"

#include <chrono>
#include <memory>
#include <string>

#include "actions/commands/relevance_substitution.h"
#include "actions/engine/action_completion.h"
#include "actions/engine/action_engine_services.h"
#include "actions/engine/action_inspector_data.h"
#include "actions/engine/action_report.h"
#include "actions/engine/active_action.h"
#include "actions/engine/agent_action_engine.h"
#include "actions/engine/client_download_jobs.h"
#include "actions/engine/client_evaluation_context.h"
#include "actions/engine/client_state_publisher.h"
#include "actions/engine/group_actions.h"
#include "actions/engine/pelm_offer_source.h"
#include "actions/launch/child_process.h"
#include "actions/script/action_shell_parser.h"
#include "runtime/control/client_cpu_budget.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/evaluation_pacing.h"
#include "runtime/control/options_manager.h"
#include "programs/agent/agent_services.h"
#include "agent/service/main_utilities.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/power_save.h"
#include "foundation/base/seams/seams.h"
#include "content/evaluation/action_parameter_table.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_services.h"
#include "trust/registry/message_file.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/setting_value.h"
#include "trust/registry/site.h"
#include "trust/transcoding/client_transcode.h"
#include "exchange/reports/archive_manager.h"
#include "exchange/reports/report_content.h"
#include "ui/agent/pelm_offer_manager.h"
#include "ui/agent/session_environment.h"
#include "ui/messages/ui_messages.h"
#include "ui/agent/ui_init.h"

using namespace orv::action_engine;
using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::launch;
using namespace orv::script;
using namespace orv::agent_ui;
using namespace orv::messages;
using namespace orv::service;
using namespace orv::reports;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::registry;
using namespace orv::transcoding;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// Made once; reachable until the process ends.
AgentActionEngine* theEngine = nullptr;

bool SettingOn(const UStringRef<UTF8>& name, bool byDefault) {
  bool value = byDefault;
  GetSettingValueBoolean(name, value, byDefault);
  return value;
}

// The advice index of the entry with the content id in the site; kNone when none.
std::uint32_t EntryOf(std::uint64_t contentId, const Site& site) {
  AdviceList& index = AdviceList::TheAdviceList();
  for (std::uint32_t i = 0; i < index.Count(); ++i)
    if (index[i].ContentId() == contentId && &index[i].File().GetSite() == &site)
      return i;
  return AdviceList::kNone;
}

// The client log's echo of each action-script command: the keyword from the command table,
// the ids from the content-item index, under the action site.
class AgentActionEchoes : public ClientLogActionServices {
 public:
  bool CommandKeyword(ActionCommandType type, std::string& keyword) const override {
    const UStringRef<UTF8> k =
        ActionShellParser::KeywordOf(static_cast<ActionShellParser::CommandType>(type));
    if (k.SizeInUnits() == 0)
      return false;
    keyword.assign(reinterpret_cast<const char*>(k.begin()), k.SizeInUnits());
    return true;
  }
  void ActionIds(std::uint32_t actionIndex, std::uint64_t& contentId, bool& subAction,
                 std::uint64_t& leaderContentId) const override {
    AdviceList& index = AdviceList::TheAdviceList();
    contentId = 0;
    subAction = false;
    leaderContentId = 0;
    if (actionIndex >= index.Count())
      return;
    contentId = index[actionIndex].ContentId();
    if (!index.IsSubAction(actionIndex))
      return;
    try {
      leaderContentId = index[index.GetMultiActionGroupLeaderIndex(actionIndex)].ContentId();
      subAction = true;
    } catch (const NoGroupLeader&) {
      // Logged as a plain action.
    }
  }
  const Site* ActionSite() const override { return NeighbourServices::The().GetActionSite(); }
};

}  // namespace

ActionManager* AgentActionEngineOrNull() {
  return theEngine != nullptr ? &theEngine->engine : nullptr;
}

bool EvaluateInActionContext(const UStringRef<UTF8>& expression, AutoUString<UTF8>& result) {
  if (theEngine == nullptr)
    return false;
  return RelevanceSubstitution::EvaluateRelevanceAsString(
      expression, result, theEngine->host.Context().GetInspectorContext(), nullptr);
}

void InstallAgentActionEngine() {
  if (theEngine != nullptr)
    return;
  // The composition root gave the action site's hooks their answers for the time the engine
  // is built; InstallActionEngineServices below replaces them with the engine's.
  theEngine = new AgentActionEngine();
  AgentActionEngine& a = *theEngine;
  ActionManager& engine = a.engine;
  // Parameter values cross between the content encoding and UTF-8 (secure values once
  // they are opened) through the agent's own transcoders.
  ActionParameterTable::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToZqf,
                                              &ClientZqfToUTF8);
  // Command lines and their substituted values cross into the system's encoding.
  RelevanceSubstitution::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToZqf,
                                               &ClientLocalToUTF8);
  InstallActionEngineServices(engine, a.busy);
  static AgentActionEchoes echoes;
  SetClientLogActionServices(&echoes);
  // Before the UI side starts: its start turns the offers' V3 mode on when a source is there.
  InstallMessageIndexOfferSource();
  InstallUserInterfaceServices([&engine](bool on) { engine.SetCanDisplayOffers(on); });
  InstallEngineContextHooks(engine);
  // The download manager keeps the transfer progress of running actions and their parents.
  ClientDownloadManager::The().SetActionOrParentIsActive(
      [&engine](std::uint64_t actionId) { return engine.ActionOrParentIsActive(actionId); });
  // The programs of run, wait and override blocks see the X session of the console user,
  // as the UI processes do, also when they run as the agent itself.
  UnixRunAs::SetXSessionSource([](const std::string& user) {
    XSessionValues x = GetConsoleXAuthEnvVars(user);
    return UnixRunAs::XSession{x.display, x.authorityFile, x.hostName};
  });
  // A sub-action not classified yet is read once for its kind, as the reports read it.
  SetContentKindHook([](std::uint32_t adviceIndex) {
    AdviceList& index = AdviceList::TheAdviceList();
    if (adviceIndex < index.Count())
      DeterminePragleType(index.At(adviceIndex));
  });
  ClientContextHooks& context = ClientEvaluationContext::Hooks();
  context.archiveNow = [](std::uint64_t computerId) {
    return AgentArchiveManager().ArchiveNow(computerId);
  };
  // A setting an action changes reaches the UI processes at once.
  context.setClientUITrayMode = [&engine](UStringRef<UTF8> mode) {
    engine.SetClientUITrayMode(static_cast<std::uint32_t>(GetTrayModeFromString(mode)));
  };
  context.setClientUIBalloonMode = [&engine](UStringRef<UTF8> mode) {
    engine.SetClientUIBalloonMode(static_cast<std::uint32_t>(GetBalloonModeFromString(mode)));
  };
  context.refreshApplicationUsageConfiguration = [] { RefreshApplicationUsageConfiguration(); };
  // A site subscribed or unsubscribed, or an administrator added or deleted, changes what
  // the cycle under way evaluates: it does not count as a complete one.
  context.newPacingInterval = [] { EvaluationManager::The().SetCycleTainted(); };
  AdviceListServices::Install(&a.host);
  InstallAgentActionData(&a.inspectors);
  // A report states an action that ran before its site was made anew, and is not relevant
  // since, as the history holds its run; while the history cannot be read it holds the state
  // back.
  SetRecordedRunSource(
      [&engine](std::uint64_t id, bool& readable) -> std::optional<RecordedRunFacts> {
        const std::optional<ActionManager::ReportedRun> known =
            engine.RecordedRunForReport(id, readable);
        if (!known.has_value())
          return std::nullopt;
        RecordedRunFacts facts;
        facts.runCount = known->run.runCount;
        facts.tryCount = known->run.tryCount;
        facts.line = known->line;
        facts.start = known->run.start;
        facts.end = known->run.end;
        facts.exitCode = known->run.exitCode;
        facts.exitCodeValid = known->run.ended && known->run.exitCodeValid;
        return facts;
      });
  // A report states a group, and its members, once the walk took the group's runs from the
  // history, not as a group that never ran meanwhile.
  SetGroupRunsUntakenSource(
      [&engine](std::uint32_t index) { return engine.GroupRunsUntaken(index); });
  // A report states an action whose start waits for the history as not started yet.
  SetStartsHeldBackSource(
      [&engine] { return engine.StartsHeldBack() && !engine.IsActiveAction(); });
  // The reports' action analyses record each run's state in the engine's history and send
  // its progress to the UI processes.
  static AgentReportActionEngine analyses(engine);
  SetReportActionEngine(&analyses);
  // Actions with downloads wait for the agent's download manager, never run without it.
  static ClientDownloadJobs downloads(ClientDownloadManager::The());
  engine.SetDownloadJobs(&downloads);
  // What the UI processes are told of the agent's state and of an action's download.
  InstallClientStatePublishing(ClientBusyTracker::The(), ClientDownloadManager::The(),
                               TheClientStateSnapshot());

  ActionEngineServices& s = NeighbourServices::The().actions;
  // The action recorded as running at the last stop is settled as soon as its message is
  // in the index again: at start-up when it is there already, else before a later turn of
  // the engine, a report's extra walk too. Until then the engine takes no run of it, or of
  // its group, from the history (its site made anew), which may hold the run open.
  // The history holds the end as it holds every end the engine makes.
  static bool resumePending = false;
  static const auto completeAfterRestart = [](AgentActionEngine& agent) {
    const CompletionOutcome ended = CompleteActionAfterRestart(agent.host);
    if (ended.completed && !ended.neverBegan) {
      ActionManager::RecordedEnd recorded;
      recorded.failed = ended.failed;
      recorded.endOwed = ended.endOwed;
      recorded.periodEnded = ended.periodEnded;
      recorded.code = ended.code;
      recorded.exitCode = ended.exitCode;
      recorded.exitCodeValid = ended.exitCodeValid;
      recorded.endLine = ended.endLine;
      recorded.endTime = ended.endTime;
      agent.engine.RecordRestartEnd(ended.actionId, ended.adviceIndex, recorded);
    }
    return ended.completed;
  };
  static const auto resume = [](AgentActionEngine& agent) {
    if (!resumePending || agent.engine.IsActiveAction())
      return;
    if (OptionsManager::The().GetActiveActionId() == 0 || completeAfterRestart(agent)) {
      resumePending = false;
      agent.engine.AwaitRestartEnd(0);
    }
  };
  s.initializeActionsOnStartup = [&a] {
    resumePending = !completeAfterRestart(a);
    if (resumePending)
      a.engine.AwaitRestartEnd(OptionsManager::The().GetActiveActionId());
  };
  s.doWork = [&a, turn = s.doWork.Installed()](std::uint32_t workMs,
                                               AuthenticationHandler& handler) {
    resume(a);
    turn(workMs, handler);
  };
  s.prepareForReport = [&a, walk = s.prepareForReport.Installed()] {
    resume(a);
    walk();
  };
  // The self-service application's offers follow the engine's turn in each loop.
  NeighbourServices::The().ui.offerManagerDoWork = [] { PelmOfferManager::The().DoWork(); };
  s.initializeActionHistory = [&engine](UStringRef<UTF8> location) {
    engine.InitializeActionHistory(FileLocation(location));
  };
  s.initPendingRestart = [&a] { InitPendingRestart(a.host, false); };
  s.purgeNonRelevantPreCacheDownloads = [&a] {
    a.evaluation.Gate().PurgeNonRelevantPreCacheDownloads(
        StoragePath::GetGlobalLocation().Child(U8("__Download")),
        // On unless set off, as the engine reads it: the job folders of relevant actions
        // are the resume points of their downloads.
        SettingOn(U8("_ORVClient_Download_PreCacheStageEnabled"), true));
  };
  s.triggerDownloadsBlockedByBusy = [&engine] { engine.TriggerDownloadsBlockedByBusy(); };
  s.removeFromDownloadPendingList = [&engine](std::uint64_t id) {
    engine.RemoveFromDownloadPendingList(id);
  };
  s.notifyDeletionAction = [&engine](std::uint64_t id, const Site& site) {
    const std::uint32_t index = EntryOf(id, site);
    if (index != AdviceList::kNone)
      engine.NotifyDeletionAction(id, index);
  };
  s.hasDownloadWaiting = [&engine] { return engine.HasDownloadWaiting(); };
  s.receivedDownloadPing = [&engine](std::uint64_t id) { engine.ReceivedDownloadPing(id); };
  s.receivedDownloadCRCPing = [&engine](std::uint32_t crc) { engine.ReceivedDownloadCRCPing(crc); };
  s.nonTimerTriggerPendingDownloads = [&engine] { engine.NonTimerTriggerPendingDownloads(); };
  // The built-in restart action, given a second a turn, until it made the agent ask for its
  // own stop; a minute without one gives up.
  s.clientRestart = [&a] {
    ControlManager& control = ControlManager::The();
    std::unique_ptr<ActiveAction> restart = ActiveAction::CreateClientRestartAction(
        a.host.Context(), NeighbourServices::The().GetActionSite());
    const TimeInterval budget = TimeInterval::Second();
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      if (control.GetStopRequest()) {
        settings::UnixPlatform::ORVSettingStore().Flush();
        return true;
      }
      restart->DoWork(budget);
      if (std::chrono::steady_clock::now() - started > std::chrono::seconds(60))
        return false;
      control.Sleep(1000, 250, true);
    }
  };
}

void MarkAgentHookSeams() {
  NeighbourServices::The().MarkInstalledSeams();
  MarkInstalledSeams(ControlManager::The().Hooks());
  MarkInstalledSeams(ControlManager::The().CommandHooks());
  ClientEvaluationContext::MarkInstalledSeams();
  MarkInstalledHooks(PowerSaveHooks(), seams::kAgent);
}

}  // namespace orv::orvclient
