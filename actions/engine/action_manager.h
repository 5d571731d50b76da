#pragma once

// The action engine: the list of relevant actions and the engine's step in every pass of
// the main loop.
//
//   RelevantActionItem   one entry of the list: the action's advice index and id, its
//                        blocking-constraint record, its group headers and the fields the
//                        download gating and the user replies keep
//   ActionEngineHost     what the engine asks of the running agent: the message index's
//                        entries and their action states, the decision whether one item
//                        may run (TakeAction), the user interface, reports, settings and
//                        the restart seam. The agent implements it over its managers; tests
//                        implement it over a table.
//   RunningAction        the one action being run, stepped by the engine until complete
//   ActionBusyState      the busy flags shared with the user-interface I/O thread
//   EngineUIReply        one reply of the user-interface channel, as the engine reads it
//   ActionManager        the list with its operations, DoWork, the action history store
//                        and the stop of the running action
//
// The list is ordered by action id, then advice index. Two walk positions (the walk's and a
// saved one) always point at an item or at the end: every removal first moves a position
// that points at the item being removed.
//
// DoWork, in this order: with the restart-only state only the pending restart is driven;
// else, while a run's start or an action's end is in no committed save, the save is tried
// again (every 5 seconds) and nothing else is done; else a running action is stepped and its
// completion handled; else the waiting replies of the user interface are read (one reply that fails
// does not keep the others from being read), the action block is checked, the list is walked within
// the time slice (an item is handed to TakeAction only when its blocking constraint may have
// changed), and a staged restart enters the restart-only state once no approved action waits. The
// restart or shutdown command is tried at most once every 90 seconds, after a final report; it is
// run through SystemCommandRunner, never through a shell. An attempt time in the future (the clock
// was set back) counts as long past. Forced attempts end when their time (90 seconds each) reaches
// the restart timeout; a timeout of 0 sets no limit.
//
// Example:
//   ActionManager engine(host);
//   engine.AddRelevantAction(index, contentId, false);
//   TimeInterval slice = TimeInterval::Millisecond() * 100;
//   engine.DoWork(0, slice, busy);
//
// Main thread only; ActionBusyState is changed under its lock.

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "actions/engine/action_group_headers.h"
#include "actions/engine/download_jobs.h"
#include "actions/engine/test_constraint.h"
#include "actions/engine/ui_requests.h"
#include "actions/script/action_shell_parser.h"
#include "runtime/control/skip_for_child_ui.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "content/evaluation/notation.h"
#include "foundation/settings/action_history.h"
#include "exchange/filelist/file_transform.h"

namespace orv::evaluation {
class ActionParameterTable;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::action_engine {

class SystemCommandRunner;

// Lookups that find nothing.
class RelevantActionNotFound {};
class NoSuchAction {};

// Action-state flags and failure codes the engine's step reads and writes.
namespace ActionStateFlag {
// A failure or blocking code (the action code) is in force; not the message's failed mark
// (MessageFlag::failed), which says that the action ran and is still relevant.
inline constexpr std::uint16_t codeInForce = 0x1;
inline constexpr std::uint16_t offerAccepted = 0x100;
inline constexpr std::uint16_t userAccepted = 0x200;
inline constexpr std::uint16_t started = 0x400;
inline constexpr std::uint16_t done = 0x800;
inline constexpr std::uint16_t restartPending = 0x1000;
inline constexpr std::uint16_t restartNotShutdown = 0x2000;
inline constexpr std::uint16_t exitCodeValid = 0x4000;
inline constexpr std::uint16_t retryRequested = 0x8000;
}  // namespace ActionStateFlag

struct RelevantActionItem {
  RelevantActionItem(std::uint32_t index, std::uint64_t id) : adviceIndex(index), actionId(id) {}
  // Copies every field but the blocking constraint and the completion strings, which start
  // empty; the group headers are copied deep.
  RelevantActionItem(const RelevantActionItem& other);
  RelevantActionItem& operator=(const RelevantActionItem&) = delete;
  RelevantActionItem(RelevantActionItem&&) = default;

  void SetCompletionStrings(const base::UStringRef<base::UTF8>& title,
                            const base::UStringRef<base::UTF8>& text);

  std::uint32_t adviceIndex;
  std::uint64_t actionId;
  bool walkHold = false;
  bool replyArrived = false;
  bool downloadGate = false;
  std::unique_ptr<ActionGroupHeaderSet> groupHeaders;
  TestConstraint constraint;
  base::CopiedUString<base::UTF8> completionTitle;
  base::CopiedUString<base::UTF8> completionText;
  bool awaitingRegistration = false;
  bool acceleratedUI = false;
  bool groupFilterSatisfied = false;
  base::Instant groupFilterTime;
  // Needs-syntax-check, has-download-commands, has-prefetch-block, and the group's own flag.
  std::array<bool, 4> downloadStateFlags{true, false, false, false};
  // The pending download entries, kept by the download gating.
  std::shared_ptr<PendingDownloadList> downloads;
  std::vector<std::uint64_t> subActionIds;
  std::uint16_t downloadRound = 0;
  // The agent transform of the action's message file, once read (agent_transform.h).
  filelist::STDFileTransform agentTransform;
  bool transformRead = false;
  // A single action found done (no retry left) is evaluated once more before it leaves the
  // list, so that its state records what holds it (its retry limit).
  bool doneEvaluated = false;
  // The action history was asked for the runs of an action whose notation knew of none.
  bool historyRead = false;
  // The history could not be read for it (logged once); it is held until it can be.
  bool historyUnreadable = false;
  // The run count whose relevant period's end the history holds (or is given again until
  // it does); 0 for none. Each later run's period ends in turn.
  std::uint16_t periodEndKeptRun = 0;
};

using RelevantActionList = std::list<RelevantActionItem>;

// The busy state shared with the user-interface I/O thread.
struct ActionBusyState {
  base::CheckedMutex lock;
  bool busy ORV_GUARDED_BY(lock) = false;
  bool second ORV_GUARDED_BY(lock) = false;
  bool actionsBlocked ORV_GUARDED_BY(lock) = false;
  std::uint64_t busyActionId ORV_GUARDED_BY(lock) = 0;
};

// What one TakeAction call is asked (the engine's walk, the completion of a running action
// and the restart-only step call it).
struct TakeActionRequest {
  std::uint32_t adviceIndex = 0;
  bool fresh = false;
  bool userApproved = false;
  bool restartRetry = false;
  bool useDelay = false;
  std::uint32_t delaySeconds = 0;
  script::ActionShellParser::CommandType restartType =
      static_cast<script::ActionShellParser::CommandType>(0);
  bool restartPreset = false;
};

// How the user-interface channel of one user fared.
struct UIChannelStatus {
  // The codes with a meaning of their own; other codes are failures.
  static constexpr std::uint32_t kStarted = 0;          // started or ended
  static constexpr std::uint32_t kUIDisabled = 21;      // disabled for the user
  static constexpr std::uint32_t kVersionRefused = 37;  // the versions do not match
  static constexpr std::uint32_t kNeverRestart = 38;    // no UI on this system
  std::uint32_t code = kStarted;
  std::int32_t errorNumber = 0;
  // The failure was at launch.
  bool launch = false;
  // No further launch is tried for a day.
  bool finalTry = false;
};

// The replies of the user-interface channel as the engine reads them, one type for each kind
// of record (kTypeId: the record's type id).
namespace ui_reply {
struct Offer {
  static constexpr std::uint32_t kTypeId = 0;
  std::uint64_t actionId = 0;
  std::string user;
  bool accepted = false;
  bool accelerated = false;
  std::uint32_t errorCode = 0;
};
struct Action {
  static constexpr std::uint32_t kTypeId = 1;
  std::uint64_t actionId = 0;
  bool cancelled = false;
  bool taken = false;
  bool replyFlag = false;
  bool force = false;
  bool groupFilter = false;
  std::uint32_t errorCode = 0;
  std::string user;
  script::ActionShellParser::CommandType restartType =
      static_cast<script::ActionShellParser::CommandType>(0);
};
struct RemindTime {
  static constexpr std::uint32_t kTypeId = 8;
  base::Instant time;
};
struct RemindInterval {
  static constexpr std::uint32_t kTypeId = 9;
  base::TimeInterval interval;
};
struct RunAtTime {
  static constexpr std::uint32_t kTypeId = 10;
  std::uint64_t actionId = 0;
  base::Instant time;
};
struct PageRequest {
  static constexpr std::uint32_t kTypeId = 13;
  std::string pageName;
  std::string pageText;
  std::uint32_t number = 0;
};
struct UserLoggedOut {
  static constexpr std::uint32_t kTypeId = 15;
};
struct UserLoggedIn {
  static constexpr std::uint32_t kTypeId = 16;
  UIChannelStatus status;
  std::string user;
};
struct ErrorMessage {
  static constexpr std::uint32_t kTypeId = 19;
  static constexpr std::uint32_t kFontError = 1;
  static constexpr std::uint32_t kTranscodeError = 2;
  std::uint32_t kind = 0;
  std::string text;
};
struct SessionError {
  static constexpr std::uint32_t kTypeId = 23;
  UIChannelStatus status;
  std::string user;
};
struct Activity {
  static constexpr std::uint32_t kTypeId = 24;
  static constexpr std::uint32_t kActive = 101;
  static constexpr std::uint32_t kIdle = 102;
  base::Instant time;  // the record's time mark, its microseconds
  std::uint32_t event = 0;
  std::uint32_t session = 0;
};
struct LogOff {
  static constexpr std::uint32_t kTypeId = 25;
  std::uint32_t session = 0;
};
struct LogOn {
  static constexpr std::uint32_t kTypeId = 26;
  std::uint32_t session = 0;
};
struct ConstraintChange {
  static constexpr std::uint32_t kTypeId = 35;
  std::uint64_t actionId = 0;
  std::uint8_t failureCode = 0;
  std::uint32_t constraintType = 0;  // only 0 is handled
};
struct RetryRequest {
  static constexpr std::uint32_t kTypeId = 41;
  std::uint64_t actionId = 0;
  std::string user;
};
// A record of a type the engine does not handle.
struct Other {
  std::uint32_t type = 0;
};
}  // namespace ui_reply

using EngineUIReply =
    std::variant<ui_reply::Offer, ui_reply::Action, ui_reply::RemindTime, ui_reply::RemindInterval,
                 ui_reply::RunAtTime, ui_reply::PageRequest, ui_reply::UserLoggedOut,
                 ui_reply::UserLoggedIn, ui_reply::ErrorMessage, ui_reply::SessionError,
                 ui_reply::Activity, ui_reply::LogOff, ui_reply::LogOn, ui_reply::ConstraintChange,
                 ui_reply::RetryRequest, ui_reply::Other>;

// The client-log line for a user-interface session that started (login) or ended.
std::string LoginMessageText(const UIChannelStatus& status, const std::string& user, bool login);

// One entry of the message index as the engine sees it.
struct AdviceEntryInfo {
  evaluation::MessageFlags flags = 0;
  std::uint64_t contentId = 0;
  // The entry's site is an action site.
  bool actionSite = false;
};

// The one action being run.
class RunningAction {
 public:
  virtual ~RunningAction() = default;
  // One step within the slice; true once the action has completed.
  virtual bool DoWork(const base::TimeInterval& slice) = 0;
  virtual std::uint64_t ActionId() const = 0;
  virtual std::uint32_t AdviceIndex() const = 0;
  virtual script::ActionShellParser::CommandType RestartType() const = 0;
  virtual bool RestartUseDelay() const = 0;
  virtual std::uint32_t RestartDelaySeconds() const = 0;
  virtual bool RestartPreset() const = 0;
  virtual bool Aborted() const = 0;
  // The advice entries first to last - 1 are gone: true when this action's message was one
  // of them (the engine then stops it); a message behind them moves down.
  virtual bool RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) = 0;
  // What the agent's stop records of the action, for the next start to complete it.
  virtual bool ActionIsComplete() = 0;
  // The run's end (its end time, and the failed bit and code of a run that could not be
  // taken) in the action's notation, once; the completion calls it before its save, so that
  // a kill before the next save loses none of the end.
  virtual void RecordEnd() = 0;
  virtual std::int32_t ExitCode() const = 0;
  virtual bool ExitCodeValid() const = 0;
  // The site that issued the action; null when not known.
  virtual const registry::Site* GetSite() const = 0;
  // The agent stops while the action runs: a client-restart command in progress counts as
  // done, so the next start goes on after it.
  virtual void PrepareForResume() = 0;
};

class ActionEngineHost : public UILoginState {
 public:
  // ---- The message index.
  virtual std::uint32_t AdviceCount() = 0;
  virtual AdviceEntryInfo Entry(std::uint32_t index) = 0;
  virtual bool IsMultiActionGroupLeader(std::uint32_t index) = 0;
  virtual bool IsLeafOrGroupLeader(std::uint32_t index) = 0;
  // The group leader's index for a sub-action of a multiple-action group; else the index.
  virtual std::uint32_t GroupLeaderIndex(std::uint32_t index) = 0;
  virtual evaluation::ActionState State(std::uint32_t index) = 0;
  virtual void SetState(std::uint32_t index, const evaluation::ActionState& state) = 0;
  // The entry's in-action-list mark.
  virtual void SetInActionList(std::uint32_t index, bool on) = 0;

  // ---- The engine's neighbours.
  virtual ConstraintEnvironment& Constraints() = 0;
  // Whether one item may run, and running it; true ends the engine's step. remove: the
  // item is to leave the list. item: null for a restart request.
  virtual bool TakeAction(const TakeActionRequest& request, RelevantActionItem* item,
                          bool& remove) = 0;
  // Records the completion of the running action (history, report, log, messages).
  virtual void ProcessActionCompletion(std::uint64_t actionId, std::uint32_t adviceIndex) = 0;
  // Marks the site of the action at the index for an automatic gather and asks the service
  // loop for it: the gather the running action held back comes as soon as it has ended.
  virtual void GatherActionSite(std::uint32_t adviceIndex) = 0;
  // A group that is no longer relevant: its end logged, its state made inactive, its
  // children's applicability cleared, its completion message sent.
  virtual void EndGroupNoLongerRelevant(std::uint32_t index) = 0;
  // A run taken from the action history (its site made anew) leaves on the entry's message
  // the marks its start left: failed as given (the message's own rules test it again), that
  // mark valid, and no longer newly applicable.
  virtual void MarkRunTaken(std::uint32_t index, bool failed) = 0;
  // Cancels the download job of an action.
  virtual void CancelDownload(std::uint64_t actionId, std::uint32_t index) = 0;
  // True when the action was on the list of actions waiting for downloads.
  virtual bool RemoveFromPendingList(std::uint64_t actionId) = 0;
  virtual void DeleteFromPeerCache(std::uint64_t actionId) = 0;
  // Whether a multiple-action group (its leader's index) holds the action.
  virtual bool GroupContainsAction(std::uint32_t leaderIndex, std::uint64_t actionId) = 0;
  virtual void SetReportPending() = 0;
  // Takes back what the user interface shows of the action: everything, its offer, its
  // request, or its message.
  enum class UIRemoval { all, offer, action, message };
  virtual void TellUI(UIRemoval what, std::uint64_t actionId) = 0;
  virtual bool StopRequested() = 0;
  virtual base::Instant Now() = 0;
  // The monotonic clock of the retries of the history and the saves: a wall clock set back
  // or forward neither holds a retry back nor brings it early.
  virtual base::TimeMark MonotonicNow() = 0;
  virtual bool RetryHashMismatch() = 0;
  // The site's kind carries the action-site mark.
  virtual bool SiteHasActionMark(const registry::Site& site) = 0;
  // The user interface is being accelerated: actions wait for it (within limits).
  virtual bool AccelerateForUI() = 0;
  // The crypto library's mode: whether the process runs in the mode the settings want, and
  // that mode.
  virtual bool InDesiredFipsMode() = 0;
  virtual bool DesiredFipsMode() = 0;
  // New content-encoding settings wait for a restart of the agent; reading clears the mark.
  virtual bool TakeTranscodeRestartNeeded() = 0;
  // Restarts the agent itself; false when that failed.
  virtual bool ClientRestart() = 0;
  virtual void SetStopRequest(std::uint32_t reason) = 0;

  // ---- The record of the running action across a stop of the agent.
  // The action is recorded as running (failed unless the next start finds it complete),
  // with whether it had completed and the exit code of its last waited-for program.
  virtual void RecordActiveActionForResume(std::uint64_t actionId, bool complete,
                                           std::int32_t exitCode, bool exitCodeValid) = 0;
  virtual void ClearActiveActionRecord() = 0;
  // The history holds the recorded action's start: its lines may run from here.
  virtual void RecordActiveActionStartKept() = 0;
  // A save holds the recorded action's end; the record stays until the history holds it.
  virtual void RecordActiveActionEnded() = 0;
  // The relevant period of the recorded action's run ended while its end waited.
  virtual void RecordActiveActionPeriodEnded() = 0;
  // The line the recorded single action's end left and the time its end was made, as its
  // end's row holds them, kept before its completion marks the end saved: a site made anew
  // takes the run's lines and its end time from the history's end of it.
  virtual void RecordActiveActionEnd(std::uint16_t line, const base::Instant& end) = 0;
  // A line about the action in the client log, with the action's log id.
  virtual void LogActionMessage(std::uint32_t index, const std::string& line) = 0;

  // ---- The action history.
  // Where the store reports a damaged file (the client log).
  virtual settings::ActionHistoryLogger& HistoryLogger() = 0;
  virtual base::Instant ApparentServerDate() = 0;
  // "_ORVClient_ActionManager_HistoryKeepDays".
  virtual std::uint32_t HistoryKeepDays() = 0;

  // ---- The user-interface channel.
  // The oldest reply waiting; false when none waits.
  virtual bool NextUIReply(EngineUIReply& reply) = 0;
  virtual void LogActionErrorNumber(std::uint64_t actionId, std::uint32_t index,
                                    std::uint32_t errorCode) = 0;
  // The offer manager learns of the acceptance; the entry is marked accepted.
  virtual void OfferAccepted(std::uint32_t index) = 0;
  // The user's response (0 accepted, 1 cancelled) in the action history.
  virtual void RecordUserResponse(std::uint64_t actionId, std::uint32_t instantiation,
                                  std::uint32_t response, const std::string& user) = 0;
  virtual void CreatePreliminaryActionHistory(RelevantActionItem& item) = 0;
  virtual void MarkActionAnalysisForEvaluation(std::uint32_t index, std::uint64_t actionId) = 0;
  virtual void SetRemindTime(const base::Instant& time) = 0;
  virtual void SetRemindIntervalSeconds(std::uint32_t seconds) = 0;
  virtual void SetRunAtTime(std::uint32_t index, const base::Instant& time) = 0;
  virtual void MakePageAvailable(const std::string& name, const std::string& text,
                                 std::uint32_t number) = 0;
  // Power-history events: 24 activity (event 101 active, 102 idle), 25 log-off, 26 log-on.
  virtual void ActivityEvent(std::uint32_t type, std::uint32_t event, const base::Instant& time,
                             std::uint32_t session) = 0;
  virtual bool SelfServiceEnabled() = 0;
  // "_ORVClient_ActionManager_SelfServiceApp" is not empty.
  virtual bool SelfServiceAppConfigured() = 0;
  // A setting for the user-interface processes, each the type id of the record that carries
  // it with its one value.
  enum class UISetting : std::uint32_t {
    PowerHistoryIdleThreshold = 27,  // seconds
    PowerHistoryEnable = 28,
    MainDialog = 29,
    TrayMode = 30,
    BalloonMode = 31,
    ActionRunningTray = 36,
    ActionRunningTopmost = 37,
    StartingDownload = 38,  // the value is the action id
  };
  virtual void SendUISetting(UISetting setting, std::int64_t value) = 0;

  // ---- Restart and shutdown.
  virtual bool IsAnyRestartPending() = 0;
  virtual void SetGlobalRestartPending() = 0;
  virtual void ForceReport() = 0;
  virtual void SendChanges() = 0;
  virtual void ClearRestartCommand() = 0;
  virtual bool SkipFinalRestartReport() = 0;
  virtual std::uint32_t RestartTimeoutMinutes() = 0;
  virtual void SetRestartAttempted() = 0;
  virtual void SaveChangedSites() = 0;
  // No site holds a change that its last save did not commit.
  virtual bool ChangedSitesSaved() = 0;
  virtual SystemCommandRunner& CommandRunner() = 0;
  virtual void ClientLog(const std::string& line) = 0;
  virtual void DebugLog(const std::string& line) = 0;

  // ---- Requests to the user interface when an action is taken (ui_requests.h).
  virtual void SendOffer(const UIOfferRequest& offer) = 0;
  virtual void SendActionRequest(const UIActionRequest& request) = 0;
  virtual void SendUIMessage(const UIMessageRequest& message) = 0;
  virtual void SendActionProgress(const UIProgressRequest& progress) = 0;
  // The text of the action's last reported state (empty when none was reported).
  virtual std::string LastActionStateText(std::uint64_t actionId) = 0;
};

// What a run taken from the action history puts back in an action state that knows of no
// run (action_manager.cpp says it in full): true when the run is of the present relevant
// period, false when the action went not relevant after it (a new period that has not run).
bool RestoreRunState(const settings::ActionRun& run, bool group, evaluation::ActionState& s);

class ActionManager {
 public:
  static constexpr base::TimeInterval cBlockActionInterval = base::TimeInterval::Second() * 60;
  static constexpr base::TimeInterval cRestartAttemptInterval = base::TimeInterval::Second() * 90;
  static constexpr base::TimeInterval cMinimumRetryInterval = base::TimeInterval::Minute() * 10;

  explicit ActionManager(ActionEngineHost& host);
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;
  ~ActionManager();

  // ---- The list.
  // Inserts the item in order (appends on a stop request); an existing item keeps its
  // record, reset when resetConstraint. Sets the entry's in-action-list mark.
  void AddRelevantAction(std::uint32_t adviceIndex, std::uint64_t actionId, bool resetConstraint);
  // The advice entries first to last - 1 are gone: their items leave, later ones move down.
  void RemoveAdviceIndices(std::uint32_t first, std::uint32_t last);
  // The same for several ranges [first, last), ascending and apart, each in the positions
  // before any of them went, in one walk over the list.
  void RemoveAdviceRanges(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges);
  void PurgeActivationConstraintOptimization(std::uint32_t adviceIndex);
  void ClearRelevantActionList();
  void NotifyRegistrationSuccess();
  bool HasRunnableAction();
  bool IsRelevantAction(std::uint64_t actionId);
  // An item has the id, or is a multiple-action group holding it, and its entry is usable.
  bool ActionOrParentIsActive(std::uint64_t actionId);
  // A content item's relevance changed: an action that is no longer relevant leaves the
  // pending-download list and the peer cache; a report is due either way.
  void LocationRelevant(std::uint32_t adviceIndex, bool relevant);
  void NotifyDeletionAction(std::uint64_t actionId, std::uint32_t adviceIndex);
  RelevantActionItem& FindRelevantActionInSet(std::uint32_t adviceIndex, std::uint64_t actionId);
  // The first item with that id whose entry is usable.
  RelevantActionItem& FindRelevantActionInSet(std::uint64_t actionId);
  // The first usable advice entry with that id; NoSuchAction when none.
  std::uint32_t SearchAdviceList(std::uint64_t actionId);
  // The item's advice index, else the advice list's; RelevantActionNotFound when
  // mustBeRelevant and the entry is not relevant.
  std::uint32_t FindActionLocation(std::uint64_t actionId, bool mustBeRelevant);
  // Finds the item and adjusts it; false (index untouched) when neither the item nor, for a
  // restart reply, the advice entry is found.
  bool FindActionAndAdjustRelevantActionItem(std::uint64_t actionId, bool clearHold, bool replyFlag,
                                             script::ActionShellParser::CommandType restartType,
                                             std::uint32_t& index);
  const RelevantActionList& List() const { return list_; }
  std::size_t Size() const { return list_.size(); }

  // ---- The master action site (not owned; null until set).
  registry::Site* GetActionSite() const { return actionSite_; }
  void SetActionSite(registry::Site* site) { actionSite_ = site; }
  bool IsActionSite(const registry::Site* site) const { return site == actionSite_; }
  // An action runs and that site issued it.
  bool IsActionOriginSite(const registry::Site* site) const;
  // An action runs and the site that issued it is an action site.
  bool AnyActionSiteIsOriginSite();

  // ---- Small state.
  void SetScanForHighPriorityActions();
  bool ScanningHighPriority() const { return scanningHighPriority_; }
  void GatherAfterAction() { gatherAfterAction_ = true; }
  bool WantsGatherAfterAction() const { return gatherAfterAction_; }
  void SetCanDisplayOffers(bool on) { canDisplayOffers_ = on; }
  bool CanDisplayOffers() const { return canDisplayOffers_; }
  std::uint32_t CreateDeleteCount() const { return createDeleteCount_; }
  void ResetCreateDeleteCount() { createDeleteCount_ = 0; }
  std::uint32_t AdviceListIndex() const { return adviceListIndex_; }
  // An action was created: counted until the next reset.
  void CountCreateDelete() { ++createDeleteCount_; }
  // The parameters of the action being taken (not owned; null outside TakeAction).
  // actionId: whose parameters they are (the look-up by action id answers only for it).
  void SetCurrentParameterTable(const evaluation::ActionParameterTable* table,
                                std::uint64_t actionId = 0) {
    currentParameters_ = table;
    currentParametersId_ = table != nullptr ? actionId : 0;
  }
  const evaluation::ActionParameterTable* CurrentParameterTable() const {
    return currentParameters_;
  }
  std::uint64_t CurrentParameterActionId() const { return currentParametersId_; }

  // ---- Settings handed on to the user interface (at start-up and on a settings change).
  void SetActionRunningTray(bool on) {
    host_.SendUISetting(ActionEngineHost::UISetting::ActionRunningTray, on);
  }
  void SetActionRunningTopmost(bool on) {
    host_.SendUISetting(ActionEngineHost::UISetting::ActionRunningTopmost, on);
  }
  // Offers may still be shown without a main dialog when a self-service application is set.
  void SetClientUIHasMainDialog(bool on);
  void SetClientUITrayMode(std::uint32_t mode) {
    host_.SendUISetting(ActionEngineHost::UISetting::TrayMode, mode);
  }
  void SetClientUIBalloonMode(std::uint32_t mode) {
    host_.SendUISetting(ActionEngineHost::UISetting::BalloonMode, mode);
  }
  void SetCompletionDialogTimeoutSeconds(std::uint32_t s) { completionDialogTimeoutSeconds_ = s; }
  std::uint32_t CompletionDialogTimeoutSeconds() const { return completionDialogTimeoutSeconds_; }
  void SetSuppressCompletionDialog(bool on) { suppressCompletionDialog_ = on; }
  bool SuppressCompletionDialog() const { return suppressCompletionDialog_; }
  // The completion message of an action that ended, from the completion strings of its item:
  // nothing while the completion dialog is suppressed; the message's removal when the item,
  // its completion title or its completion text is missing; otherwise the message with the
  // action's last state text and the completion dialog's time-out.
  void SendCompletionMessage(std::uint64_t actionId);
  // The crypto library's desired mode when the action now starting started.
  void SetDesiredFipsModeAtStart(bool on) { desiredFipsModeAtStart_ = on; }

  // ---- The running action.
  bool IsActiveAction() const { return activeAction_ != nullptr; }
  bool GetActionOfInterestIndex(std::uint32_t& index) const;
  // The completion of the running action has cleared it: from here its message is
  // evaluated as any other (the running action itself goes when its completion ends).
  void ReleaseActionOfInterest() { actionOfInterestReleased_ = true; }
  void SetActiveAction(std::unique_ptr<RunningAction> action);
  // A multiple-action group ended (its leader's state holds the end): the history holds its
  // run's end before the end is reported; until it does, nothing else is taken.
  void RecordGroupEnd(std::uint32_t leaderIndex);
  // What the record of the running action says of its end at a start.
  struct RecordedEnd {
    // The run did not reach its end before the stop (its state holds no outcome), or, with
    // endOwed, it ended failed.
    bool failed = true;
    // The end was made and saved before the stop; only the history may lack it.
    bool endOwed = false;
    // The run's relevant period ended before the stop (its completion said so).
    bool periodEnded = false;
    // The record's failure code (a download's or a hash's failure at the run's start).
    std::uint8_t code = 0;
    std::int32_t exitCode = 0;
    bool exitCodeValid = false;
    // The line the end left (its completion began before the stop); 0 when the record kept
    // none (a run cut off: the start's stays).
    std::uint16_t endLine = 0;
    // The time the end was made; 0 when the record kept none (a run cut off).
    base::Instant endTime{};
  };
  // The action recorded as running at the last stop was ended at this start, or its end
  // was made before the stop and only the history lacked it: the history holds the end
  // before anything else is taken, and the record goes once it does. The end of a run cut off
  // comes from the notation. An end made before the stop, or one of a notation that knows of
  // no run (its site made anew), closes the history's open run (and its period when the
  // record says it ended): from the notation while it counts that run (its end time, code and
  // exit code), else with the record's outcome.
  void RecordRestartEnd(std::uint64_t actionId, std::uint32_t index, const RecordedEnd& recorded);
  // The action recorded as running at the last stop whose end this start has not made yet
  // (its message not in the index yet); 0 once none is owed. Until RecordRestartEnd makes
  // it, the walk takes no run of that action, or of its group, from the history: the
  // history's run of it may be one the record is still to close, and taken open it would
  // be a run cut off.
  void AwaitRestartEnd(std::uint64_t actionId) { awaitedRestartEnd_ = actionId; }
  RunningAction* ActiveAction() const { return activeAction_.get(); }
  // Ends the running action. keepForResume (the agent stops): the action stays recorded
  // as running for the next start; otherwise its record is cleared and its end logged as
  // aborted. The action is destroyed in both cases.
  void StopActiveAction(bool keepForResume);

  // ---- The action history.
  // Opens the store (replacing any earlier one) and purges what was issued more than the
  // keep days before the apparent server time. Never fails outward: a store that cannot be
  // opened is opened again (at most once in 5 seconds of the monotonic clock) while no action
  // runs and none is taken, and the client log says so once; a purge that fails leaves the
  // store open. A store that opens for reading only counts as not opened, and one whose
  // write is refused as read-only is closed at that write and opened again likewise. Each
  // try waits at most a quarter of a second for a lock, so a history that another process
  // keeps locked holds back only the runs, never the agent's main loop.
  void InitializeActionHistory(const files::FileLocation& file);
  // Whether the store is open, opened now when it could not be before and its next try is
  // due; true when no store was given (the engine then keeps no history).
  bool HistoryOpen();
  // The action recorded as running at the agent's last stop, at the index: whether the
  // history holds the start of the run its notation counts (or a later one); null while
  // the history cannot be opened or read. Without a store: true.
  std::optional<bool> StartRecorded(std::uint64_t actionId, std::uint32_t index);
  // A start that no record holds never began: the notation of the action at the index (of
  // its whole group, for a group or a member) goes back to one that counts no run, and the
  // walk takes its runs from the history, as for a site made anew.
  void TakeBackStart(std::uint32_t index);
  // The group member at the index, recorded as running at the last stop, whose notation
  // knows of no run (its site made anew) takes its last run and its group's from the
  // history, as the walk takes them, before the restart's completion decides on them (the
  // group's retry limit against the member's tries), once the group's file was evaluated;
  // the group's other members take theirs, and the group stands at the member cut off. An
  // action whose site kept its run stands at the line a report last stated of that run, when
  // its site's last save came before it. False until then and while the history cannot be
  // opened or read; true without a store and for anything else.
  bool TakeRestartRunsFromHistory(std::uint32_t index);
  // The relevant period of the last run of the single action at the index ended: it went not
  // relevant after the run, or a new period began. completed: the run's completion has just
  // evaluated the action's message; a notation that counts no run (its site made anew, the
  // end made at a restart) then answers whether the action is no longer relevant.
  bool RunPeriodEnded(std::uint64_t actionId, std::uint32_t index, bool completed = false);
  // The state of one run, from an action analysis; the run's number is one more while the
  // try counter is 0. Nothing without a store; failures are swallowed.
  void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t instantiation,
                                         std::uint16_t tryCount, const base::Instant& time,
                                         std::uint16_t line,
                                         const base::UStringRef<base::UTF8>& text);
  settings::ActionHistoryIO* History() const { return history_.get(); }
  // The last run the history holds of the action, for a report of an action whose notation
  // knows of none, with the listing's line of it: read once and kept until the engine writes
  // the history again; none when the history holds none, and also (readable false) when a
  // store was given that is not open or cannot be read now.
  struct ReportedRun {
    settings::ActionRun run;
    std::uint16_t line = 0;
  };
  std::optional<ReportedRun> RecordedRunForReport(std::uint64_t actionId, bool& readable);
  // While on (the test build's report check), RecordedRunForReport answers as the engine's
  // last step found the history: a state held back since a read was refused stays held back
  // until the step reads the history again and marks the report for it. The check's build,
  // later than that step, would otherwise read a history the step has not looked at again
  // (a lock gone, or the retry time passed meanwhile) and take that state for a change no
  // mark stands for.
  void AnswerReportReadsAsLastLook(bool on) { reportReadsAsLastLook_ = on; }
  // Whether the entry at the index is a multiple-action group or one of its members whose
  // runs the walk has yet to take from the history: the group is listed, its notation knows
  // of no run (its site made anew), it has not read the history yet, and the history may
  // hold runs of it (or cannot tell). A report holds such a state back until the walk has
  // taken the runs, rather than state runs it has not read.
  bool GroupRunsUntaken(std::uint32_t index);

  // ---- The main step.
  // Every start waits for the history: it is not open, or a start or an end it has not
  // taken yet holds the walk.
  bool StartsHeldBack() const {
    return historyOpenFailed_ || stateUnsaved_ || !unsavedRuns_.empty();
  }
  void DoWork(std::uint64_t focusActionId, const base::TimeInterval& timeSlice,
              ActionBusyState& busy);
  // An extra walk from the list's beginning before a report; the walk position and the
  // advice index in hand are restored after.
  void PrepareForReport(ActionBusyState& busy);
  // A user logged out: actions are blocked for 60 seconds.
  void StartBlockActionTimer();
  bool ActionsBlocked() const { return blockAction_; }
  // The client-log line about a user-interface session (LoginMessageText).
  void LoginMessage(const UIChannelStatus& status, const std::string& user, bool login);

  // ---- Restart and shutdown.
  // A user accepted a restart or shutdown request of the action: the restart-only state is
  // entered once no approved action waits.
  void StageRestart(std::uint64_t actionId, script::ActionShellParser::CommandType type,
                    bool force);
  void SetRestartOnlyState(bool on) { restartOnlyState_ = on; }
  bool RestartOnlyState() const { return restartOnlyState_; }
  bool StagedRestartOnlyState() const { return stagedRestartOnlyState_; }
  std::uint32_t ForcedRestartCount() const { return forcedRestartCount_; }
  base::Instant LastRestartAttempt() const { return lastRestartAttempt_; }
  // A restart or shutdown while no user is logged on: the restart-only state now, the
  // command tried on the next pass.
  void EnterRestartOnlyState(std::uint64_t actionId, script::ActionShellParser::CommandType type,
                             bool force);
  void SetRestartDelay(bool useDelay, std::uint32_t seconds) {
    unixUseDelay_ = useDelay;
    unixSecondsDelay_ = seconds;
  }

  // ---- Actions waiting for downloads (PendingList, pending_list.h).
  // The download manager (not owned; null: every action with downloads waits).
  void SetDownloadJobs(ActionDownloadJobs* jobs) { downloadJobs_ = jobs; }
  ActionDownloadJobs* DownloadJobs() const { return downloadJobs_; }
  // "_ORVClient_Download_CheckAvailabilitySeconds", clamped to 60..3600 (default 600).
  void SetCheckAvailabilitySeconds(std::uint32_t seconds);
  base::TimeInterval CheckAvailabilityInterval() const;
  // Nothing when the action is listed; else the diagnostic line and an entry since now.
  void AddToDownloadPendingList(std::uint64_t actionId, const base::TimeInterval& interval,
                                const std::vector<PendingDownloadItem>& items,
                                DownloadJobStatus status);
  bool RemoveFromDownloadPendingList(std::uint64_t actionId);
  void ReceivedDownloadPing(std::uint64_t actionId);
  void ReceivedDownloadCRCPing(std::uint32_t crc);
  void TriggerDownloadsBlockedByBusy();
  // A connection event: the next job request counts as not timer-triggered, and every
  // waiting action is re-checked on the next pass.
  void NonTimerTriggerPendingDownloads();
  bool HasDownloadWaiting() const;
  DownloadJobStatus DownloadStatus(std::uint64_t actionId) const;
  // Reads and clears the connection-event mark (the job request).
  bool TakeNonTimerTrigger();
  // Whether the relay (or the peer cache) holds the downloads; consults the pending list
  // before asking: a listed action is asked again only after its interval, after a ping
  // when a job slot is free, or after a trigger.
  bool DownloadsAvailable(std::uint64_t actionId, const std::vector<PendingDownloadItem>& items);
  bool AllDownloadsAvailable(std::uint64_t actionId, const std::vector<PendingDownloadItem>& items,
                             DownloadJobStatus& status);

 private:
  using Position = RelevantActionList::iterator;
  // The list's items by action id, then advice index, so that an insert finds its place
  // without a walk from the head. The keys are read from the items: a removal of advice
  // indices lowers those after it alike and so keeps their order. An item appended out of
  // order (on a stop request) is not in it.
  struct ByIdThenIndex {
    using is_transparent = void;
    using Key = std::pair<std::uint64_t, std::uint32_t>;
    static Key Of(Position p) { return {p->actionId, p->adviceIndex}; }
    bool operator()(Position a, Position b) const { return Of(a) < Of(b); }
    bool operator()(Position a, const Key& b) const { return Of(a) < b; }
    bool operator()(const Key& a, Position b) const { return a < Of(b); }
  };
  // Takes the item out of the ordered index (when it is there) before it is erased.
  void Unindex(Position position);
  // Whether the item's action is listed at another index too.
  bool ListedElsewhere(Position position) const;
  bool Usable(std::uint32_t index);
  void Remove(Position position);
  // An item whose entry left the index: the UI, the pending downloads and the peer cache
  // forget its action, the walks step past it; the position after it.
  Position Drop(Position gone);
  void CompleteActiveAction(ActionBusyState& busy);
  void RequestRestartAfter(std::uint32_t index, script::ActionShellParser::CommandType restartType,
                           bool preset);
  // The agent restarts itself when the crypto mode or the content-encoding settings want it.
  void AfterCompletion();
  // DoWork's step; the marks it made are sealed after it.
  void Step(std::uint64_t focusActionId, const base::TimeInterval& timeSlice,
            ActionBusyState& busy);
  // The walk's time slice counts on the monotonic clock: a wall clock set back during a walk
  // does not let it run past its slice.
  void Walk(std::uint64_t focusActionId, const base::TimeInterval& timeSlice);
  // A relevant action held back before its start, never started in its relevant period, is
  // stated as not started (no code in force) rather than as held by a constraint.
  void StateAsNotStarted(std::uint32_t index, const AdviceEntryInfo& entry,
                         const evaluation::ActionState& state);
  // The same for every item of the list, while the history holds every start back.
  void StateWaitingStarts();
  // Whether the walk hands the item to TakeAction; remove: the item leaves the list.
  bool ShouldTake(RelevantActionItem& item, const AdviceEntryInfo& entry,
                  const evaluation::ActionState& state, bool& remove);
  void StagedRestartCheck();
  void ReadUIReplies();
  void HandleUIReply(const EngineUIReply& reply, std::string& pageName, std::string& pageText,
                     std::uint32_t& pageNumber, bool& pageRequested);
  // The user interface reported an error for the action: failed with code 225.
  void UIError(std::uint64_t actionId, std::uint32_t errorCode, std::uint32_t index,
               evaluation::ActionState& state);
  void OfferReply(const ui_reply::Offer& reply);
  void ActionReply(const ui_reply::Action& reply);
  void RestartOnlyStep(ActionBusyState& busy);
  void LeaveRestartOnlyState(ActionBusyState& busy);
  // Whether the sites hold every action state the engine set; a save is tried again while
  // they do not (at most once in kSaveRetrySeconds).
  bool ActionStatesSaved();
  // One row of the action history as a mark writes it.
  struct RunRow {
    std::uint64_t actionId = 0;
    settings::ActionRun run;
    std::uint16_t line = 0;
    const char* state = "";
  };
  // A run's start or end, written in the action history (its commit synced). It holds the
  // rows as the notations held them when it was made (Seal), whenever the history takes
  // it: a new relevant period that begins while it waits for a lock changes nothing of it.
  struct RunMark {
    std::uint64_t actionId = 0;
    std::uint32_t adviceIndex = 0;
    bool end = false;
    // An end made at a restart of a run cut off by the stop: failed, whatever its state says.
    bool failedAtRestart = false;
    // An end made at a restart from the record of the running action (the notation knows of
    // no run, or the end was made before the stop): it closes the history's last run, if
    // still open, from the notation while that counts the run, else with this outcome.
    bool fromRecord = false;
    bool recordFailed = false;
    bool periodEnded = false;
    std::uint8_t recordCode = 0;
    std::int32_t exitCode = 0;
    bool exitCodeValid = false;
    std::uint16_t recordLine = 0;  // the end's line the record kept; 0: the start row's
    base::Instant recordEnd{};     // the end's time the record kept; 0: none
    // Taken by Seal: the time the mark was made, and its rows. An engine's mark: the
    // action's (none for a group leader's) and its group's when the mark writes that. A mark
    // from the record: the notation's end of the run it counts (none when it counts none),
    // and the group's end when the group's notation says the member's end ended it.
    bool sealed = false;
    base::Instant made{};
    std::optional<RunRow> own{};
    std::optional<RunRow> group{};
  };
  // A report's analysis of a run as it was made, kept while the history could not take it
  // or while runs wait before it.
  struct KeptAnalysis {
    std::uint64_t actionId = 0;
    std::uint16_t run = 0, tryCount = 0, line = 0;
    base::Instant time{};
    std::string text;
  };
  // Takes the mark's rows from the notations as they are now; nothing for a sealed mark.
  void Seal(RunMark& mark);
  // The running action's own row of its end as its lines' end left the notation, with the
  // exit code its completion keeps; none for a group leader's.
  std::optional<RunRow> EndAsMade(const RunningAction& action);
  // Seals every mark that waits: the end of the engine's step that made them.
  void SealWaitingMarks();
  RunRow GroupRow(std::uint32_t leaderIndex, bool end, const base::Instant& made);
  void RecordRow(const RunRow& row, const base::Instant& made);
  // The end of a run taken from the record (RunMark::fromRecord).
  bool CloseRunFromRecord(const RunMark& run);
  // The history's open run, ended: from the notation while it counts that run, else with the
  // record's outcome.
  void CloseRun(const RunMark& mark, settings::ActionRun run);
  // A member's run writes its group's row too: running from a member's start, ended when the
  // member's end ended the group. A mark of a group leader writes the group's row alone.
  bool WriteRun(RunMark& run);
  // The run is written now (true), or kept after those that wait (never before them), for
  // the next try.
  bool WriteOrKeepRun(RunMark run);
  void KeepUnsavedRun(const RunMark& run);
  // A connection that cannot write is a history not opened: it is closed and opened again
  // at the pace of the openings.
  void CloseHistoryThatCannotWrite();
  // The monotonic time of the next try, kSaveRetrySeconds from now.
  base::TimeMark NextTry();
  // The action went not relevant after the run of the given run count (or a new relevant
  // period began): the history keeps it with that run. False when it could not (logged when
  // logFailure).
  bool RecordPeriodEnd(std::uint64_t actionId, std::uint16_t runCount, bool logFailure = true);
  // As RecordPeriodEnd; one the history could not keep is kept here and written again (at
  // most once in kSaveRetrySeconds) until it is, while the other actions go on.
  void KeepPeriodEnd(std::uint64_t actionId, std::uint16_t runCount);
  void WriteUnsavedPeriodEnds();
  // Writes the analysis; false when the history refused it.
  bool WriteAnalysis(const KeptAnalysis& analysis);
  // The analyses kept, in order, once no run waits before them (at most once in
  // kSaveRetrySeconds after a refusal).
  void WriteUnsavedAnalyses();
  // The engine's last run of the action in the history, or for a file of an earlier
  // version its listing's last row; readable false (logged) when the history failed.
  std::optional<settings::ActionRun> ReadRecordedRun(std::uint64_t actionId, bool& readable,
                                                     bool logFailure = true);
  // A read of the history failed (a lock another process holds): until the next try no
  // read is made, and every action to be read waits, so that the walk meets the lock's wait
  // once a try and not once for each of its items.
  bool HistoryReadHeld();
  void HoldHistoryReads();
  void MarkReportOnceHistoryReads();
  // Whether the history may hold runs of the action (ActionHistoryIO::MayHoldRunsOf): an
  // action it holds none of, most of a large site's messages, costs the walk no read.
  bool HistoryMayHoldRunsOf(std::uint64_t actionId);
  // An action or a multiple-action group whose notation knows of no run (its site made
  // anew) takes its last run from the history (RestoreRunState), a group its members' runs
  // too, and a group whose run stopped between members goes on (RestoreGroupBetweenMembers).
  // False when the history could not be read: the item waits and is read again.
  bool RestoreRunsFromHistory(RelevantActionItem& item, bool group);
  // The members of the group at the leader index whose notations know of no run take their
  // runs of the group's run, with the marks those runs left.
  void RestoreMembersFromHistory(std::uint32_t leader);
  // Where a group's run got to among its members, from their runs in the history.
  struct GroupRunReach {
    std::uint16_t members = 0;  // the group's members, every one when all were read
    std::uint16_t reached = 0;  // the number of the last member that ran in the run; 0: none
    std::optional<settings::ActionRun> last;  // that member's run
    bool readable = true;  // false: a member's record could not be read, the walk stopped
  };
  // Walks the members of the group at the leader index that ran in the group's run.
  GroupRunReach WalkGroupRun(std::uint32_t leader, const settings::ActionRun& groupRun);
  // A group whose ended run of the present period was taken back stands where that run
  // ended, as its notation did: past its last member, or at the member that failed.
  void RestoreGroupAtItsEnd(std::uint32_t leader, const settings::ActionRun& groupRun);
  // The item is the action whose restart end is awaited, or its group.
  bool AwaitsRestartEnd(const RelevantActionItem& item, bool group);
  // A group whose run the history holds open, taken back: when the last member of that run
  // ended well (its end written, or closed from the record of the running action), the
  // group is between members, running, at the next one, as its notation was; otherwise it
  // stays a run never ended.
  void RestoreGroupBetweenMembers(std::uint64_t groupId, std::uint32_t leader,
                                  const settings::ActionRun& groupRun);
  // The entry at the index takes the run: true when the run is of the present relevant
  // period.
  bool RestoreRun(std::uint64_t actionId, std::uint32_t index, const settings::ActionRun& run,
                  bool group);
  // The line the history's listing holds for the run; 0 when it holds another run or none.
  std::uint16_t RecordedLine(std::uint64_t actionId, std::uint16_t runCount);

  ActionEngineHost& host_;
  registry::Site* actionSite_ = nullptr;
  RelevantActionList list_;
  std::set<Position, ByIdThenIndex> sorted_;
  Position walkPos_;
  Position savePos_;
  std::uint32_t adviceListIndex_ = 0;
  std::unique_ptr<RunningAction> activeAction_;
  bool actionOfInterestReleased_ = false;
  // A run's start, or an action's end, that no save has committed yet: no line runs and no
  // action is taken until one has, so that the next start knows of every run. endUnsaved_:
  // the end's record of the running action is kept until then.
  bool stateUnsaved_ = false;
  bool endUnsaved_ = false;
  // The starts and ends of runs that the history does not hold yet, in the order they came,
  // written in that order; none is dropped before it is written.
  std::deque<RunMark> unsavedRuns_;
  base::TimeMark nextSaveTry_;
  // The record of the running action says that a save holds its end, and that the run's
  // relevant period ended since.
  bool endMarked_ = false;
  bool periodEndMarked_ = false;
  // AwaitRestartEnd's action.
  std::uint64_t awaitedRestartEnd_ = 0;
  // The record of the running action learns that the relevant period of the run whose end
  // waits for the history ended: a site made anew then finds the history saying so.
  void MarkOwedPeriodEnd();
  // The relevant period of the run whose end was made ended (action id, run count): the
  // history holds it before the record of the running action goes, for a kill just after
  // the record went leaves a site made anew nothing else that says so.
  std::optional<std::pair<std::uint64_t, std::uint16_t>> owedPeriodEnd_;
  void OwePeriodEnd(const RunMark& end);
  // Writes the owed period end; true when none is owed any more.
  bool WriteOwedPeriodEnd();
  // The ends of relevant periods (action id, run count) that the history does not hold yet;
  // a run read from the history meanwhile counts its period as ended.
  std::set<std::pair<std::uint64_t, std::uint16_t>> unsavedPeriodEnds_;
  base::TimeMark nextPeriodEndTry_;
  std::deque<KeptAnalysis> unsavedAnalyses_;
  base::TimeMark nextAnalysisTry_;
  std::unique_ptr<settings::ActionHistoryIO> history_;
  // HistoryReadHeld's next try, on the monotonic clock; whether this turn has asked the
  // file which actions it holds runs of.
  base::TimeMark nextHistoryRead_;
  bool runIndexChecked_ = false;
  // RecordedRunForReport's answers since the history was last written, and whether it could
  // not answer one since the history last read (the report held that state back).
  std::map<std::uint64_t, std::optional<ReportedRun>> reportedRuns_;
  bool reportReadRefused_ = false;
  bool reportReadsAsLastLook_ = false;
  // The store's file once one was given, and when to try opening it again while it cannot
  // be opened.
  std::optional<files::FileLocation> historyFile_;
  base::TimeMark nextHistoryOpen_;
  bool historyOpenFailed_ = false;
  bool blockAction_ = false;
  // The end of the block after a logout, on the monotonic clock: a wall clock set back
  // holds no action back beyond the block's minute.
  base::TimeMark blockActionTimer_;
  bool restartOnlyState_ = false;
  bool stagedRestartOnlyState_ = false;
  std::uint64_t restartActionId_ = 0;
  script::ActionShellParser::CommandType restartCmdType_ =
      static_cast<script::ActionShellParser::CommandType>(0);
  bool restartForce_ = false;
  base::Instant lastRestartAttempt_;
  bool unixUseDelay_ = false;
  std::uint32_t unixSecondsDelay_ = 0;
  bool finalReportPending_ = true;
  std::uint32_t forcedRestartCount_ = 0;
  std::uint32_t createDeleteCount_ = 0;
  bool gatherAfterAction_ = false;
  bool scanningHighPriority_ = false;
  bool canDisplayOffers_ = true;
  bool desiredFipsModeAtStart_ = false;
  bool suppressCompletionDialog_ = false;
  std::uint32_t completionDialogTimeoutSeconds_ = 0;
  // Lets an accelerated user interface go first, never for good.
  control::SkipForChildUI skipForChildUI_{"action", 100, 5};
  ActionDownloadJobs* downloadJobs_ = nullptr;
  bool nonTimerTrigger_ = false;
  std::uint32_t checkAvailabilitySeconds_ = 600;
  const evaluation::ActionParameterTable* currentParameters_ = nullptr;
  std::uint64_t currentParametersId_ = 0;
};

}  // namespace orv::action_engine
