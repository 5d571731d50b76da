#pragma once

// The running agent as the action engine sees it: ActionEngineHost and the engine's other
// neighbour interfaces implemented once, over the agent's real services.
//
//   AgentEngineHost         the message index (AdviceList) and its notations, the sites, the
//                           options and settings stores, the report manager, the control
//                           manager's stop request, the client log, the restart seam and
//                           the user interface's door (ui/agent/ui_interface.h: its record
//                           queues and its count of the users' sessions; until the UI I/O
//                           manager runs, no replies and nobody logged on)
//     as ConstraintEnvironment    the blocking-constraint re-tests
//     as ActionCompletionServices the end of the running action and of the one the agent
//                                 recorded as running when it stopped
//     as ActionStateBookkeeping   the message's failed mark, the analyses sampled again and
//                                 the completion message of UpdateActionState
//     as ActionMessageHooks       the parameters of the running action, the pending list
//     as AdviceListServices       the message index's changes that reach the engine (the
//                                 relevant actions it takes up, the entries that leave)
//                                 and the client log (relevance, read and trash lines)
//   SystemRootCommandRunner the restart seam of the agent: the system's shutdown command is
//                           started below the system root (foundation/settings/system_root.h)
//                           without a shell, so an agent run over a test root runs the test's
//                           program and never the machine's
//   InstallEngineContextHooks  the engine's part of ClientContextHooks: notation flags and
//                           the user-interface settings an action writes
//
// Taking one action (TakeAction) is done by the engine's taking step (ActionTaker); the host
// hands it the request unchanged. The requests to the user interface wait in their queue until
// the UI I/O manager runs.
//
// Example (start-up):
//   AgentEngineHost host;
//   ActionManager engine(host);
//   host.SetEngine(&engine);
//   InstallEngineContextHooks(engine);
//   InstallActionEngineServices(engine, busy);
//
// Main thread only, like the engine.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "actions/engine/action_completion.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/action_message.h"
#include "actions/engine/active_action.h"
#include "actions/engine/client_evaluation_context.h"
#include "actions/engine/restart_command.h"
#include "actions/engine/test_constraint.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_commands.h"
#include "content/evaluation/advice_list_services.h"

namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation

namespace orv::action_engine {

class ActionTaker;

class SystemRootCommandRunner : public SystemCommandRunner {
 public:
  // argv[0] is an absolute path; it is run as the same path below the system root.
  int Run(const std::vector<std::string>& argv) override;
};

class AgentEngineHost : public ActionEngineHost,
                        public ConstraintEnvironment,
                        public ActionCompletionServices,
                        public ActionStateBookkeeping,
                        public ActionMessageHooks,
                        public evaluation::AdviceListServices {
 public:
  AgentEngineHost();
  ~AgentEngineHost() override;
  AgentEngineHost(const AgentEngineHost&) = delete;
  AgentEngineHost& operator=(const AgentEngineHost&) = delete;

  // The engine this host serves (not owned); set once it is made.
  void SetEngine(ActionManager* engine) { engine_ = engine; }
  ActionManager* Engine() const { return engine_; }
  // The taking step (action_taking.h; not owned): TakeAction goes to it.
  void SetTaker(ActionTaker* taker) { taker_ = taker; }
  // The agent's evaluation context the actions run in.
  ClientEvaluationContext& Context() { return context_; }
  ActiveActionRecords& Records() { return records_; }

  // ---- ActionEngineHost: the message index.
  std::uint32_t AdviceCount() override;
  AdviceEntryInfo Entry(std::uint32_t index) override;
  bool IsMultiActionGroupLeader(std::uint32_t index) override;
  bool IsLeafOrGroupLeader(std::uint32_t index) override;
  std::uint32_t GroupLeaderIndex(std::uint32_t index) override;
  evaluation::ActionState State(std::uint32_t index) override;
  void SetState(std::uint32_t index, const evaluation::ActionState& state) override;
  void SetInActionList(std::uint32_t index, bool on) override;

  // ---- ActionEngineHost: the neighbours.
  ConstraintEnvironment& Constraints() override { return *this; }
  bool TakeAction(const TakeActionRequest& request, RelevantActionItem* item,
                  bool& remove) override;
  void ProcessActionCompletion(std::uint64_t actionId, std::uint32_t adviceIndex) override;
  void GatherActionSite(std::uint32_t adviceIndex) override;
  void EndGroupNoLongerRelevant(std::uint32_t index) override;
  void MarkRunTaken(std::uint32_t index, bool failed) override;
  void CancelDownload(std::uint64_t actionId, std::uint32_t index) override;
  bool RemoveFromPendingList(std::uint64_t actionId) override;
  void DeleteFromPeerCache(std::uint64_t actionId) override;
  bool GroupContainsAction(std::uint32_t leaderIndex, std::uint64_t actionId) override;
  void SetReportPending() override;
  void TellUI(UIRemoval what, std::uint64_t actionId) override;
  bool StopRequested() override;
  base::Instant Now() override;
  base::TimeMark MonotonicNow() override;
  bool RetryHashMismatch() override;
  bool SiteHasActionMark(const registry::Site& site) override;
  bool AccelerateForUI() override;
  bool InDesiredFipsMode() override;
  bool DesiredFipsMode() override;
  bool TakeTranscodeRestartNeeded() override;
  bool ClientRestart() override;
  void SetStopRequest(std::uint32_t reason) override;
  void RecordActiveActionForResume(std::uint64_t actionId, bool complete, std::int32_t exitCode,
                                   bool exitCodeValid) override;
  void ClearActiveActionRecord() override;
  void RecordActiveActionStartKept() override;
  void RecordActiveActionEnded() override;
  void RecordActiveActionPeriodEnded() override;
  void RecordActiveActionEnd(std::uint16_t line, const base::Instant& end) override;
  void LogActionMessage(std::uint32_t index, const std::string& line) override;
  settings::ActionHistoryLogger& HistoryLogger() override;
  base::Instant ApparentServerDate() override;
  std::uint32_t HistoryKeepDays() override;
  bool NextUIReply(EngineUIReply& reply) override;
  void LogActionErrorNumber(std::uint64_t actionId, std::uint32_t index,
                            std::uint32_t errorCode) override;
  void OfferAccepted(std::uint32_t index) override;
  void RecordUserResponse(std::uint64_t actionId, std::uint32_t instantiation,
                          std::uint32_t response, const std::string& user) override;
  void CreatePreliminaryActionHistory(RelevantActionItem& item) override;
  void MarkActionAnalysisForEvaluation(std::uint32_t index, std::uint64_t actionId) override;
  void SetRemindTime(const base::Instant& time) override;
  void SetRemindIntervalSeconds(std::uint32_t seconds) override;
  void SetRunAtTime(std::uint32_t index, const base::Instant& time) override;
  void MakePageAvailable(const std::string& name, const std::string& text,
                         std::uint32_t number) override;
  void ActivityEvent(std::uint32_t type, std::uint32_t event, const base::Instant& time,
                     std::uint32_t session) override;
  bool SelfServiceEnabled() override;
  bool SelfServiceAppConfigured() override;
  void SendUISetting(UISetting setting, std::int64_t value) override;
  bool IsAnyRestartPending() override;
  void SetGlobalRestartPending() override;
  void ForceReport() override;
  void SendChanges() override;
  void ClearRestartCommand() override;
  bool SkipFinalRestartReport() override;
  std::uint32_t RestartTimeoutMinutes() override;
  void SetRestartAttempted() override;
  void SaveChangedSites() override;
  bool ChangedSitesSaved() override;
  SystemCommandRunner& CommandRunner() override { return runner_; }
  void ClientLog(const std::string& line) override;
  void DebugLog(const std::string& line) override;
  void SendOffer(const UIOfferRequest& offer) override;
  void SendActionRequest(const UIActionRequest& request) override;
  void SendUIMessage(const UIMessageRequest& message) override;
  void SendActionProgress(const UIProgressRequest& progress) override;
  std::string LastActionStateText(std::uint64_t actionId) override;

  // ---- ConstraintEnvironment (and the engine's UILoginState).
  bool ExistsUILocalLogin() override;
  bool ExistsUIRemoteLogin() override;
  bool HasSiteWithUrl(const base::UStringRef<base::UTF8>& url) override;
  bool EvaluateRelevance(const base::UStringRef<base::UTF8>& siteUrl, unsigned messageIndex,
                         const base::UStringRef<base::UTF8>& relevance) override;
  bool IsActionLockActive() override;
  bool IsActionLockActiveForSite(const base::UStringRef<base::UTF8>& siteUrl) override;
  bool MirrorDownloadUrlConfigured() override;
  bool DownloadsAvailable(std::uint64_t actionId, const PendingDownloadList* downloads) override;
  std::uint32_t DownloadManagerStatus(std::uint64_t actionId,
                                      const base::UStringRef<base::UTF8>& siteUrl,
                                      bool withEngineMode) override;
  std::uint32_t EngineDownloadStatus(std::uint64_t actionId) override;
  void PeerUpdateDownloadStatus(std::uint64_t actionId) override;
  bool IsActionSiteName(const base::UStringRef<base::UTF8>& name) override;
  std::uint32_t DownloadSizeLimitMB() override;
  bool IsPreferredRelay() override;
  bool LockedSiteEnabled() override;
  bool IsLockedSite(const base::UStringRef<base::UTF8>& siteUrl) override;
  base::CopiedUString<base::UTF8> ContentEncodingName() override;

  // ---- ActionCompletionServices.
  bool FindCompletedAction(std::uint64_t actionId, CompletedAction& action) override;
  void DescribeRunningAction(const ActiveAction& running, CompletedAction& action) override;
  void ReturnDownloads(const ActiveAction& running) override;
  void BeforeLog(const CompletedAction& action, bool failed) override;
  void RecordExitCode(const CompletedAction& action, std::int32_t exitCode) override;
  void AfterCompletion(const CompletedAction& action, bool failed) override;
  std::optional<bool> StartRecorded(const CompletedAction& action) override;
  void TakeBackStart(const CompletedAction& action) override;
  bool TakeRunsFromHistory(const CompletedAction& action) override;
  bool RunPeriodEnded(const CompletedAction& action) override;

  // ---- ActionStateBookkeeping.
  bool MessageFailed(std::uint32_t index) override;
  void SetMessageFailed(std::uint32_t index, bool failed) override;
  // The entry's action analysis is run again now (a group leader's in the group pass), so
  // that the next report carries the action's new state.
  void ResampleAnalysis(std::uint32_t index) override;
  void SendCompletionMessage(std::uint64_t actionId) override;
  bool ReadGroupHeaders(std::uint32_t leaderIndex, ActionGroupHeaderSet& headers) override;

  // ---- ActionMessageHooks.
  void RemoveFromDownloadPendingList(std::uint64_t actionId) override;
  const evaluation::ActionParameterTable* RunningActionParameters() override;
  const evaluation::ActionParameterTable* CurrentParameters() override;

  // ---- AdviceListServices (installed by the host's maker with AdviceListServices::Install).
  void RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) override;
  void RemoveAdviceRanges(
      const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) override;
  void ClearRelevantActionList() override;
  void LocationRelevant(evaluation::MessageLocation& location, bool relevant) override;
  void AddRelevantAction(evaluation::MessageLocation& location, std::uint32_t index,
                         bool relevanceChanged) override;
  void PurgeActivationConstraintOptimization(std::uint32_t index) override;
  // Offers go to the self-service application's offer manager (which acts only in its V3
  // mode).
  void AddOffer(evaluation::MessageLocation& location, std::uint32_t index,
                bool relevanceChanged) override;
  bool GetStopRequest() const override;
  // The client log's lines of the entry's relevance, read and trash changes.
  void LogRelevant(const evaluation::MessageLocation& location, bool relevant, bool plain,
                   evaluation::RelevanceReason reason) override;
  void LogUserRead(const evaluation::MessageLocation& location, bool read) override;
  void LogDelete(const evaluation::MessageLocation& location, bool deleted) override;
  // No user interface of this agent shows the index's files or entries: nothing to tell.
  void MessageFileClosing(registry::MessageFile& file) override;
  void LocationChanged(const evaluation::MessageLocation& location) override;

 private:
  // Records of the UI side read and not yet handed to the engine, oldest first.
  std::list<std::unique_ptr<control::UIData>> uiReplies_;
  class ClientLogHistory;
  bool ValidIndex(std::uint32_t index);
  registry::Site* SiteWithUrl(const base::UStringRef<base::UTF8>& url);

  ActionManager* engine_ = nullptr;
  ActionTaker* taker_ = nullptr;
  control::Log contextLog_;
  ClientEvaluationContext context_;
  NotationActionRecords records_;
  SystemRootCommandRunner runner_;
  std::unique_ptr<ClientLogHistory> historyLog_;
  bool globalRestartPending_ = false;
};

// A client setting read as the engine reads its settings: a boolean, or a number within
// low..high; otherwise when missing or unreadable.
bool EngineSettingOn(const char* name, bool otherwise);
std::uint32_t EngineSettingNumber(const char* name, std::uint32_t low, std::uint32_t high,
                                  std::uint32_t otherwise);

// The engine's part of the evaluation context's hooks; RemoveEngineContextHooks empties it.
void InstallEngineContextHooks(ActionManager& engine);
void RemoveEngineContextHooks();

}  // namespace orv::action_engine
