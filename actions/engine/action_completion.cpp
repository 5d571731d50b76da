#include "actions/engine/action_completion.h"

#include "actions/engine/action_manager.h"
#include "actions/engine/active_action.h"
#include "actions/engine/group_actions.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/numbers/numeral.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;

namespace orv::action_engine {

namespace {

void LogEnding(const CompletedAction& action, bool afterRestart) {
  using namespace action_log_texts;
  const char* text = action.subAction ? (afterRestart ? endingSubActionRestarted : endingSubAction)
                                      : (afterRestart ? endingActionRestarted : endingAction);
  LogActionMessage(action.logId, text);
}

CompletionOutcome Finish(const CompletedAction& action, CompletionOutcome outcome,
                         bool afterRestart, ActionCompletionServices& services) {
  OptionsManager& options = OptionsManager::The();
  options.SetActiveActionFailedState(outcome.failed);
  services.BeforeLog(action, outcome.failed);
  LogEnding(action, afterRestart);
  if (outcome.exitCodeValid)
    services.RecordExitCode(action, outcome.exitCode);
  // The record of the running action now holds the outcome, for a next start that finds
  // the sites without it; it goes once a save committed the end.
  options.SetActiveActionComplete(!outcome.failed);
  options.SetActiveActionLastWaitExitCode(outcome.exitCode, outcome.exitCodeValid);
  services.AfterCompletion(action, outcome.failed);
  // A relevant period the completion ended is in the record before the end is marked saved:
  // a kill between the two leaves an end to make again, never an owed end without the
  // period's end, which a site made anew could not tell.
  if (services.RunPeriodEnded(action)) {
    options.SetActiveActionPeriodEnded(true);
    outcome.periodEnded = true;
  }
  // The record goes once the history holds the end too (the engine clears it): a next start
  // that finds it with this mark closes the history's run from it and ends nothing again.
  if (services.ChangedSitesSaved())
    options.SetActiveActionEnded(true);
  outcome.completed = true;
  outcome.actionId = action.actionId;
  outcome.adviceIndex = action.adviceIndex;
  return outcome;
}

}  // namespace

CompletionOutcome CompleteRunningAction(const ActiveAction& running,
                                        ActionCompletionServices& services) {
  CompletedAction action;
  services.DescribeRunningAction(running, action);
  services.ReturnDownloads(running);
  CompletionOutcome outcome;
  outcome.failed = running.Aborted();
  outcome.exitCode = running.ExitCode();
  outcome.exitCodeValid = running.ExitCodeValid();
  return Finish(action, outcome, false, services);
}

CompletionOutcome CompleteActionAfterRestart(ActionCompletionServices& services) {
  OptionsManager& options = OptionsManager::The();
  std::uint64_t id = options.GetActiveActionId();
  if (id == 0)
    return {};
  CompletedAction action;
  action.actionId = id;
  if (!services.FindCompletedAction(id, action))
    return {};
  CompletionOutcome outcome;
  // What the run's completion kept before a kill (its start cleared them): its period's end,
  // its end's line and time, also when the kill came before the end was marked saved.
  outcome.periodEnded = options.GetActiveActionPeriodEnded();
  outcome.endLine = options.GetActiveActionEndLine();
  outcome.endTime = options.GetActiveActionEndTime();
  if (options.GetActiveActionEnded()) {
    // The completion ran and a save holds it: only the history's end may be owed.
    outcome.completed = true;
    outcome.endOwed = true;
    outcome.failed = !options.GetActiveActionComplete();
    outcome.code = options.GetActiveActionFailureReason();
    outcome.exitCode = options.GetActiveActionLastWaitExitCode();
    outcome.exitCodeValid = options.GetActiveActionLastWaitExitCodeValid();
    outcome.actionId = action.actionId;
    outcome.adviceIndex = action.adviceIndex;
    return outcome;
  }
  // A start the history kept may have run lines: it ends, whatever the history holds now
  // (lost or reset since). Only a start never kept is asked of the history.
  const std::optional<bool> recorded = options.GetActiveActionStartKept()
                                           ? std::optional<bool>(true)
                                           : services.StartRecorded(action);
  if (!recorded.has_value())
    return {};
  if (!*recorded) {
    services.TakeBackStart(action);
    if (services.ChangedSitesSaved())
      options.SetActiveActionId(0, 0);
    outcome.completed = true;
    outcome.neverBegan = true;
    return outcome;
  }
  // What the completion decides of a member (its group ended retriable or aborted) is decided
  // on the runs the site had, not on a notation made anew that counts none.
  if (!services.TakeRunsFromHistory(action))
    return {};
  outcome.failed = !options.GetActiveActionComplete();
  outcome.code = options.GetActiveActionFailureReason();
  outcome.exitCode = options.GetActiveActionLastWaitExitCode();
  outcome.exitCodeValid = options.GetActiveActionLastWaitExitCodeValid();
  return Finish(action, outcome, true, services);
}

void GetRestartTypeAndDelay(const UStringRef<UTF8>& line, ActionShellParser::CommandType& type,
                            std::uint32_t& delaySeconds, bool& delayGiven) {
  ActionShellParser parser;
  UStringRef<UTF8> text = line;
  try {
    if (!parser.GetCommand(text))
      return;
  } catch (...) {
    return;  // a line that does not parse asks for no restart
  }
  ActionShellParser::CommandType found = parser.CurrentCommand();
  if (found != ActionShellParser::CMD_RESTART && found != ActionShellParser::CMD_SHUTDOWN)
    return;
  type = found;
  ArgParser args;
  UStringRef<UTF8> first = args.GetFirstArg(parser.ArgumentText(), false);
  if (first.SizeInUnits() == 0)
    return;
  const unsigned char* p = first.begin();
  unsigned seconds = PointersToUint32(p, p + first.SizeInUnits());
  delaySeconds = seconds > 2147483647u ? 2147483647u : seconds;
  delayGiven = true;
}

ActionShellParser::CommandType IncludedRestartCommand(ActionShellParser::CommandType type,
                                                      const UStringRef<UTF8>& postActionText,
                                                      std::uint32_t delaySeconds, bool& delayGiven,
                                                      std::uint32_t& delayOut) {
  ActionShellParser::CommandType found = ActionShellParser::CommandType(0);
  std::uint32_t delay = delaySeconds;
  bool given = delayGiven;
  if (postActionText.SizeInUnits() != 0)
    GetRestartTypeAndDelay(postActionText, found, delay, given);
  if (type == ActionShellParser::CommandType(0))
    return found;
  delayGiven = given;
  delayOut = delay;
  return ActionShellParser::CommandType(0);
}

void InitPendingRestart(ActionEngineHost& host, bool globalRestartPending) {
  OptionsManager& options = OptionsManager::The();
  const bool pending = host.IsAnyRestartPending();
  const bool attempted = options.GetRestartAttempted();
  if (pending && !attempted && globalRestartPending)
    return;
  const bool stands = pending && (attempted || !globalRestartPending);
  options.SetRestartAttempted(false);
  constexpr std::uint16_t restartRequired = 0x2;
  constexpr std::uint8_t waitingForRestart = 220;
  const std::uint32_t count = host.AdviceCount();
  for (std::uint32_t i = 0; i < count && !host.StopRequested(); ++i) {
    const AdviceEntryInfo entry = host.Entry(i);
    if ((entry.flags & MessageFlag::complete) == 0 || !entry.actionSite ||
        !host.IsLeafOrGroupLeader(i))
      continue;
    ActionState state = host.State(i);
    const ActionState before = state;
    if (!stands) {
      if ((state.actionFlags & restartRequired) != 0) {
        state.actionFlags = static_cast<std::uint16_t>(state.actionFlags & ~restartRequired);
        const std::uint32_t leader = host.GroupLeaderIndex(i);
        if (leader != i)
          host.SetState(leader, host.State(leader));  // the leader's notation changed too
      }
      if ((state.actionFlags & ActionStateFlag::codeInForce) != 0 &&
          state.actionCode == waitingForRestart) {
        state.actionFlags =
            static_cast<std::uint16_t>(state.actionFlags & ~ActionStateFlag::codeInForce);
        state.actionCode = 0;
      }
    }
    if ((state.actionFlags & ActionStateFlag::restartPending) != 0)
      state.actionFlags =
          static_cast<std::uint16_t>(state.actionFlags & ~(ActionStateFlag::restartPending |
                                                           ActionStateFlag::restartNotShutdown));
    if (state.actionFlags != before.actionFlags || state.actionCode != before.actionCode)
      host.SetState(i, state);
  }
}

void UpdateActionState(ActionManager& engine, ActionEngineHost& host,
                       ActionStateBookkeeping& bookkeeping, std::uint32_t index, bool failed,
                       bool advance, bool recordFailed, bool resample, bool skipGroup) {
  const std::uint32_t leader = host.GroupLeaderIndex(index);
  const bool member = leader != index;
  if (member && !skipGroup) {
    const std::uint64_t leaderId = host.Entry(leader).contentId;
    // The item keeps the group's headers only when they were parsed ahead; the group's own
    // message has them in any case.
    const ActionGroupHeaderSet* headers = nullptr;
    try {
      headers = engine.FindRelevantActionInSet(leader, leaderId).groupHeaders.get();
    } catch (const RelevantActionNotFound&) {
    }
    ActionGroupHeaderSet read;
    if (headers == nullptr && bookkeeping.ReadGroupHeaders(leader, read))
      headers = &read;
    const bool retriable =
        headers != nullptr && headers->retryLimit >= host.State(index).TryCount();
    ActionState state = host.State(leader);
    const ActionLogID groupId{leaderId, 0};  // the group's end is the leader's own line
    if (advance || !failed) {
      state.SetCurrentLine(static_cast<std::uint16_t>(state.CurrentLine() + 1));
      host.SetState(leader, state);
    } else if (retriable) {
      SetGroupInactive(state, host.Now());
      host.SetState(leader, state);
      LogActionMessage(groupId, action_log_texts::endingGroupRetriable);
    } else {
      SetGroupInactiveFailure(state, kGroupMemberFailedCode, host.Now());
      host.SetState(leader, state);
      LogActionMessage(groupId, action_log_texts::endingGroupAborted);
      bookkeeping.SendCompletionMessage(leaderId);
    }
  }
  if (recordFailed && bookkeeping.MessageFailed(index) != failed)
    bookkeeping.SetMessageFailed(index, failed);
  if (resample) {
    bookkeeping.ResampleAnalysis(index);
    if (member)
      bookkeeping.ResampleAnalysis(leader);
  }
}

void UpdateCompletedActionState(ActionManager& engine, ActionEngineHost& host,
                                ActionStateBookkeeping& bookkeeping, std::uint32_t index,
                                bool runFailed, const CompletionEvaluation& evaluation) {
  // A failed run is recorded. A plain action's run that went well leaves the mark to the
  // success test. A group member's that went well and is no longer relevant takes back the
  // mark its start set: its group's outcome is read from its members' marks, and without a
  // success test of its own the member would fail its group however well it ran. One that
  // stays relevant keeps it, as it still counts as failed where it is reported.
  const bool member = host.GroupLeaderIndex(index) != index;
  const bool mended = (host.Entry(index).flags & MessageFlag::relevant) == 0;
  UpdateActionState(engine, host, bookkeeping, index, runFailed, evaluation.runToCompletion,
                    runFailed || (member && mended), false, false);
}

}  // namespace orv::action_engine
