#pragma once

// The end of an action: the running action once it completed, or, at start-up, the action
// the agent recorded as running when it stopped; and the parsing of restart and shutdown
// requests.
//
//   CompleteRunningAction       takes the outcome of the running action (failed when it was
//                               aborted), records it, writes "ending action" (or "ending sub
//                               action") and lets the engine do its bookkeeping; the
//                               persisted running action is cleared; the engine destroys
//                               the action after
//   CompleteActionAfterRestart  the same for the action still recorded as running: failed
//                               unless it had run to its end before the agent stopped; the
//                               lines read "... (client restarted)". A start the history
//                               kept ends so whatever the history holds by then (lost or
//                               reset); one it was never known to keep and does not hold
//                               never began (no line of it ran): it is taken back, no end is
//                               logged and the action is taken again; while the history
//                               cannot be read nothing is decided. An end completed and
//                               saved before the stop is not completed again: only the
//                               history's end of it is owed (endOwed). A member whose site
//                               was made anew takes its group's run and its own from the
//                               history first, as the kept site has them
//   GetRestartTypeAndDelay      a "restart" or "shutdown" line: its type and delay seconds
//   IncludedRestartCommand      the restart request of an action's post-action text
//   UpdateActionState           the group and failure bookkeeping of a completed action: a
//                               group member moves its group on, or ends it retriable or
//                               failed (228); the message's failed mark follows the outcome
//   UpdateCompletedActionState  the same at completion, from the run's outcome and the
//                               re-evaluation of the action's message; the one place where a
//                               run's end moves its group's current member
//   InitPendingRestart          at start-up: the restart marks of the actions' states
//                               cleared once no restart stands any more
//
// Across a restart. The persisted record of the running action (its id, whether it ran to
// its end, the exit code of its last waited-for program, whether the history kept its start
// and whether a save holds its end) is cleared only once the outcome has been recorded, a
// save committed it and the history holds the end (a next start that finds the sites without
// the end completes the action from the record, and never runs it again; one that finds the
// history without it closes the history's run from it): when the action cannot be
// found after the restart (its site not gathered yet, its message gone) the record stays as it was,
// so a later call still knows what happened. A run that starts resets the record's end and
// exit-code values, so an agent killed during a run is never taken for one that finished.
//
// What completion needs of the engine (the message look-up, the relevance re-evaluation,
// the group bookkeeping, the report and the user interface) comes through
// ActionCompletionServices, which the engine implements.
//
// Example:
//   if (action->Completed()) CompleteRunningAction(*action, services);
//   // at start-up:
//   CompleteActionAfterRestart(services);
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "actions/engine/action_log.h"
#include "actions/script/action_shell_parser.h"
#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::action_engine {

class ActionEngineHost;
class ActionGroupHeaderSet;
class ActionManager;
class ActiveAction;

// The facts of the action being completed.
struct CompletedAction {
  std::uint64_t actionId = 0;
  std::uint32_t adviceIndex = 0;
  std::uint64_t originPragleId = 0;
  const registry::Site* site = nullptr;  // the issuing site
  ActionLogID logId;
  bool subAction = false;  // a member of a multiple-action group
};

struct CompletionOutcome {
  bool completed = false;   // false: nothing was completed (no action, not found, undecided)
  bool neverBegan = false;  // the start was taken back: no record held it
  // After a restart: the end was completed and saved before the stop; only the history may
  // still lack it (nothing was logged or done again).
  bool endOwed = false;
  // After a restart: its relevant period ended before the stop (its completion said so).
  bool periodEnded = false;
  bool failed = false;
  // After a restart: the record's failure code (one the run's start met: a download's, a
  // hash's), for a history that closes the run from the record.
  std::uint8_t code = 0;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;
  // After a restart: the line the end left (0 when the record kept none: a run cut off).
  std::uint16_t endLine = 0;
  // After a restart: the time the end was made (0 when the record kept none: a run cut off).
  base::Instant endTime{};
  std::uint64_t actionId = 0;  // the action completed, and its message's index
  std::uint32_t adviceIndex = 0;
};

class ActionCompletionServices {
 public:
  virtual ~ActionCompletionServices() = default;
  // After a restart: the usable message with the action's id in an action site, its
  // issuing site and its origin id; false when any of them cannot be found.
  virtual bool FindCompletedAction(std::uint64_t actionId, CompletedAction& action) = 0;
  // The facts of the running action (its message may have moved).
  virtual void DescribeRunningAction(const ActiveAction& running, CompletedAction& action) = 0;
  // Hands the action's downloaded files back to the cache (running actions only).
  virtual void ReturnDownloads(const ActiveAction& running) = 0;
  // Report pending, caches cleared, the origin item's relevance re-evaluated.
  virtual void BeforeLog(const CompletedAction& action, bool failed) = 0;
  // The notation keeps the exit code.
  virtual void RecordExitCode(const CompletedAction& action, std::int32_t exitCode) = 0;
  // The action's relevance, the group's next member, the completion message, saved sites.
  virtual void AfterCompletion(const CompletedAction& action, bool failed) = 0;
  // No site holds a change that its last save did not commit.
  virtual bool ChangedSitesSaved() = 0;
  // After a restart: whether the action history holds the start of the run the action's
  // notation counts; null while the history cannot be opened or read.
  virtual std::optional<bool> StartRecorded(const CompletedAction& action) = 0;
  // A start that no record holds never began: its notation (its group's) counts no run of
  // it, and the sites are saved.
  virtual void TakeBackStart(const CompletedAction& action) = 0;
  // After a restart: a group member whose notation knows of no run (its site made anew)
  // takes its run and its group's from the action history, so that its group's retry limit
  // is held against the member's tries; false while it cannot yet (the group's file not
  // evaluated, the history not opened or read).
  virtual bool TakeRunsFromHistory(const CompletedAction& action) = 0;
  // The relevant period of the single action's run ended with its completion (it went not
  // relevant, or a new period began).
  virtual bool RunPeriodEnded(const CompletedAction& action) = 0;
};

CompletionOutcome CompleteRunningAction(const ActiveAction& running,
                                        ActionCompletionServices& services);
CompletionOutcome CompleteActionAfterRestart(ActionCompletionServices& services);

// A "restart" (28) or "shutdown" (29) line sets type and, with a first argument, the delay
// in seconds (a decimal number, at most 2147483647) and delayGiven. Any other line, and a
// line that cannot be parsed, leaves the outputs unchanged.
void GetRestartTypeAndDelay(const base::UStringRef<base::UTF8>& line,
                            script::ActionShellParser::CommandType& type,
                            std::uint32_t& delaySeconds, bool& delayGiven);

// The post-action text is parsed as GetRestartTypeAndDelay does, starting from the given
// delay and flag. With type 0: the type it requests (0 for none); the outputs stay. With
// another type: 0, and the delay and flag (the text's when it gives one) go to the outputs.
script::ActionShellParser::CommandType IncludedRestartCommand(
    script::ActionShellParser::CommandType type, const base::UStringRef<base::UTF8>& postActionText,
    std::uint32_t delaySeconds, bool& delayGiven, std::uint32_t& delayOut);

// A restart still stands when one is pending and either it was attempted already or no
// global restart is pending; a pending restart not attempted yet while a global one is
// pending changes nothing. Otherwise the attempted mark is cleared and every usable action
// (a leaf or group leader on an action site) loses its restart-pending marks; when no restart
// stands it also loses its restart-required mark and a failure "waiting for a restart" (220).
void InitPendingRestart(ActionEngineHost& host, bool globalRestartPending);

// What UpdateActionState needs beyond the engine's host.
class ActionStateBookkeeping {
 public:
  virtual ~ActionStateBookkeeping() = default;
  virtual bool MessageFailed(std::uint32_t index) = 0;
  virtual void SetMessageFailed(std::uint32_t index, bool failed) = 0;
  virtual void ResampleAnalysis(std::uint32_t index) = 0;
  virtual void SendCompletionMessage(std::uint64_t actionId) = 0;
  // The group headers of the group led by the message at leaderIndex, read from its message;
  // false when they cannot be read.
  virtual bool ReadGroupHeaders(std::uint32_t leaderIndex, ActionGroupHeaderSet& headers) = 0;
};

inline constexpr std::uint8_t kGroupMemberFailedCode = 228;

// For a member of a multiple-action group (unless skipGroup): with advance, or when it did
// not fail, the leader's current member moves on; otherwise the group ends retriable when
// the leader's retry limit is at least the member's try count, else failed with 228 (its
// completion message sent). The retry limit is that of the headers the leader's item holds,
// else of those read from the leader's message; none that can be read allows no retry. With
// recordFailed the message's failed mark becomes failed; with resample the analyses of the message
// and its leader are evaluated again.
void UpdateActionState(ActionManager& engine, ActionEngineHost& host,
                       ActionStateBookkeeping& bookkeeping, std::uint32_t index, bool failed,
                       bool advance, bool recordFailed, bool resample, bool skipGroup);

// What the re-evaluation of a completed action's own message gave
// (AdviceList::EvaluatePragleRelevance): its retry delay and its group error policy.
struct CompletionEvaluation {
  bool retryDelaySet = false;
  bool runToCompletion = false;  // "x-group-error-policy: RunToCompletion"
  bool abortOnError = false;     // "x-group-error-policy: AbortOnError"
};

// The bookkeeping of a completed action once its message was evaluated again. The run's own
// outcome decides: the message's failed mark is set again at every start and taken back only
// by the message's success test, so it cannot tell a member that ran well from one that
// failed. A failed run marks its message failed (a success test that passed meanwhile does
// not hide the failure) and, for a group member, ends the group retriable or failed (228),
// unless the member's error policy runs the group to completion; a run that went well moves
// its group on and, for a group member that is no longer relevant, takes back the failed
// mark its start set (a plain action's is left to its success test).
void UpdateCompletedActionState(ActionManager& engine, ActionEngineHost& host,
                                ActionStateBookkeeping& bookkeeping, std::uint32_t index,
                                bool runFailed, const CompletionEvaluation& evaluation);

}  // namespace orv::action_engine
