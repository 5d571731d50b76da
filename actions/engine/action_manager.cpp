#include "actions/engine/action_manager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "actions/engine/group_actions.h"
#include "actions/engine/restart_command.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/seams/report_pending.h"

using namespace orv::script;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

constexpr auto kRestart = ActionShellParser::CMD_RESTART;
constexpr auto kShutdown = ActionShellParser::CMD_SHUTDOWN;
constexpr auto kNoCommand = static_cast<ActionShellParser::CommandType>(0);
// A save that failed is tried again this often while an action's state waits for it: a
// full disk fails at once, a held lock after its busy wait.
constexpr std::int64_t kSaveRetrySeconds = 5;
// How long one try of the history waits for a lock. The engine works on the agent's main
// loop: a history that another process keeps locked fails the try at once and holds back
// the runs, while the agent goes on gathering, evaluating and reporting. The agent's other
// connection (the user interface's) holds its locks for milliseconds only; a try that still
// meets one is made again.
constexpr std::int64_t kHistoryBusyWaitMilliseconds = 250;
// The states the engine writes in the history's row of a run (the report's analysis text
// takes the row over later).
constexpr const char* kRunning = "Running";
constexpr const char* kRunCompleted = "Completed";
constexpr const char* kRunFailed = "Failed";

// One visitor of several lambdas.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

bool Has(MessageFlags flags, MessageFlags bits) {
  return (flags & bits) == bits;
}

// The failure codes of the action state that the engine writes or reads.
namespace failure_codes {
constexpr std::uint8_t retryDelay = 6;
constexpr std::uint8_t badContext = 201;
constexpr std::uint8_t emptyBody = 204;
constexpr std::uint8_t notRunnable = 205;
constexpr std::uint8_t downloadFailed = 213;
constexpr std::uint8_t downloadConfiguration = 215;
constexpr std::uint8_t userCancelled = 219;
constexpr std::uint8_t restartPending = 220;
constexpr std::uint8_t restartCancelled = 221;
constexpr std::uint8_t signatureFailed = 222;
// Nothing in this agent writes 223; a state stored earlier may still hold it.
constexpr std::uint8_t code223 = 223;
constexpr std::uint8_t uiError = 225;
constexpr std::uint8_t badlyFormed = 226;
constexpr std::uint8_t groupMemberFailed = 228;
constexpr std::uint8_t hashMismatch = 236;
}  // namespace failure_codes

// Failure codes that keep an action from being taken again while they stand.
bool StandingFailure(std::uint8_t code) {
  using namespace failure_codes;
  switch (code) {
    case userCancelled:
    case code223:
    case uiError:
    case emptyBody:
    case notRunnable:
    case signatureFailed:
    case badlyFormed:
    case downloadFailed:
    case downloadConfiguration:
    case groupMemberFailed:
    case badContext:
      return true;
    default:
      return false;
  }
}

}  // namespace

RelevantActionItem::RelevantActionItem(const RelevantActionItem& o)
    : adviceIndex(o.adviceIndex),
      actionId(o.actionId),
      walkHold(o.walkHold),
      replyArrived(o.replyArrived),
      downloadGate(o.downloadGate),
      groupHeaders(o.groupHeaders ? std::make_unique<ActionGroupHeaderSet>(*o.groupHeaders)
                                  : nullptr),
      awaitingRegistration(o.awaitingRegistration),
      acceleratedUI(o.acceleratedUI),
      groupFilterSatisfied(o.groupFilterSatisfied),
      groupFilterTime(o.groupFilterTime),
      downloadStateFlags(o.downloadStateFlags),
      downloads(o.downloads),
      subActionIds(o.subActionIds),
      downloadRound(o.downloadRound),
      agentTransform(o.agentTransform),
      transformRead(o.transformRead),
      doneEvaluated(o.doneEvaluated) {}

void RelevantActionItem::SetCompletionStrings(const UStringRef<UTF8>& title,
                                              const UStringRef<UTF8>& text) {
  completionTitle = CopiedUString<UTF8>(title);
  completionText = CopiedUString<UTF8>(text);
}

ActionManager::ActionManager(ActionEngineHost& host)
    : host_(host), walkPos_(list_.end()), savePos_(list_.end()) {}

ActionManager::~ActionManager() = default;

// ---- The list.

bool ActionManager::Usable(std::uint32_t index) {
  if (index >= host_.AdviceCount())
    return false;
  const AdviceEntryInfo e = host_.Entry(index);
  return Has(e.flags, MessageFlag::complete) && e.actionSite && host_.IsLeafOrGroupLeader(index);
}

void ActionManager::AddRelevantAction(std::uint32_t adviceIndex, std::uint64_t actionId,
                                      bool resetConstraint) {
  // A stop request while the place is sought appends the item, out of order.
  if (!list_.empty() && host_.StopRequested()) {
    list_.emplace_back(adviceIndex, actionId);
    host_.SetInActionList(adviceIndex, true);
    return;
  }
  // The first indexed item at or after the new one: the same item, or the one it goes
  // before. A first pass adds mostly in order, at the end; any order costs a search.
  const ByIdThenIndex::Key key{actionId, adviceIndex};
  auto at = !sorted_.empty() && ByIdThenIndex::Of(*sorted_.rbegin()) < key
                ? sorted_.end()
                : sorted_.lower_bound(key);
  if (at != sorted_.end() && ByIdThenIndex::Of(*at) == key) {
    if (resetConstraint)
      (*at)->constraint.Reset();
  } else {
    const Position before = at == sorted_.end() ? list_.end() : *at;
    sorted_.emplace_hint(at, list_.emplace(before, adviceIndex, actionId));
  }
  host_.SetInActionList(adviceIndex, true);
}

bool ActionManager::ListedElsewhere(Position position) const {
  for (auto same = sorted_.lower_bound(ByIdThenIndex::Key{position->actionId, 0});
       same != sorted_.end() && (*same)->actionId == position->actionId; ++same)
    if (*same != position)
      return true;
  return false;
}

void ActionManager::Unindex(Position position) {
  auto found = sorted_.find(ByIdThenIndex::Of(position));
  if (found != sorted_.end() && *found == position)
    sorted_.erase(found);
}

void ActionManager::Remove(Position position) {
  if (savePos_ == position)
    ++savePos_;
  if (walkPos_ == position)
    ++walkPos_;
  // A group leader's job cancel takes its members' jobs with it. The job of an action also
  // listed at another index (its file came back) is that item's.
  if (!ListedElsewhere(position))
    host_.CancelDownload(position->actionId, position->adviceIndex);
  Unindex(position);
  list_.erase(position);
}

ActionManager::Position ActionManager::Drop(Position gone) {
  const Position next = std::next(gone);
  if (savePos_ == gone)
    savePos_ = next;
  if (walkPos_ == gone)
    walkPos_ = next;
  // The same action listed at another index (its file left and came back before the old
  // entries were swept out) keeps what the user interface, the pending list and the peer
  // cache hold of it.
  if (!ListedElsewhere(gone)) {
    host_.TellUI(ActionEngineHost::UIRemoval::all, gone->actionId);
    host_.RemoveFromPendingList(gone->actionId);
    host_.DeleteFromPeerCache(gone->actionId);
  }
  Unindex(gone);
  list_.erase(gone);
  return next;
}

void ActionManager::RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) {
  if (last <= first)
    return;
  if (activeAction_ && activeAction_->RemoveAdviceIndices(first, last))
    StopActiveAction(false);
  const std::uint32_t length = last - first;
  for (Position it = list_.begin(); it != list_.end();) {
    if (it->adviceIndex < first) {
      ++it;
    } else if (it->adviceIndex >= last) {
      it->adviceIndex -= length;
      ++it;
    } else {
      it = Drop(it);
    }
  }
}

void ActionManager::RemoveAdviceRanges(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  if (ranges.size() == 1) {
    RemoveAdviceIndices(ranges[0].first, ranges[0].second);
    return;
  }
  // The running action hears of each range, the last first, in the positions it names.
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range)
    if (range->first < range->second && activeAction_ &&
        activeAction_->RemoveAdviceIndices(range->first, range->second))
      StopActiveAction(false);
  // gone[k]: the entries of the ranges before range k.
  std::vector<std::uint32_t> gone(ranges.size() + 1, 0);
  for (std::size_t k = 0; k < ranges.size(); ++k)
    gone[k + 1] =
        gone[k] + (ranges[k].second > ranges[k].first ? ranges[k].second - ranges[k].first : 0);
  for (Position it = list_.begin(); it != list_.end();) {
    // The first range that ends after the item's entry.
    const auto range =
        std::upper_bound(ranges.begin(), ranges.end(), it->adviceIndex,
                         [](std::uint32_t i, const std::pair<std::uint32_t, std::uint32_t>& r) {
                           return i < r.second;
                         });
    const std::size_t k = static_cast<std::size_t>(range - ranges.begin());
    if (range == ranges.end() || it->adviceIndex < range->first) {
      it->adviceIndex -= gone[k];
      ++it;
      continue;
    }
    it = Drop(it);
  }
}

void ActionManager::PurgeActivationConstraintOptimization(std::uint32_t adviceIndex) {
  for (RelevantActionItem& item : list_) {
    if (host_.StopRequested())
      return;
    if (item.adviceIndex == adviceIndex) {
      item.constraint.Reset();
      return;
    }
  }
}

void ActionManager::ClearRelevantActionList() {
  sorted_.clear();
  list_.clear();
  walkPos_ = savePos_ = list_.begin();
}

void ActionManager::NotifyRegistrationSuccess() {
  for (RelevantActionItem& item : list_)
    item.awaitingRegistration = false;
}

bool ActionManager::HasRunnableAction() {
  for (const RelevantActionItem& item : list_) {
    if (host_.StopRequested())
      return false;
    if (item.replyArrived &&
        (host_.State(item.adviceIndex).actionFlags & ActionStateFlag::codeInForce) == 0)
      return true;
  }
  return false;
}

bool ActionManager::IsRelevantAction(std::uint64_t actionId) {
  auto inList = [&](std::uint64_t id) {
    for (const RelevantActionItem& item : list_) {
      if (host_.StopRequested())
        return false;
      if (item.actionId == id)
        return true;
    }
    return false;
  };
  if (inList(actionId))
    return true;
  const std::uint32_t count = host_.AdviceCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (host_.StopRequested())
      return false;
    const AdviceEntryInfo e = host_.Entry(i);
    if (!Has(e.flags, MessageFlag::complete | MessageFlag::leaf) || e.contentId != actionId ||
        !e.actionSite)
      continue;
    const std::uint32_t leader = host_.GroupLeaderIndex(i);
    if (leader == i)
      continue;
    return inList(host_.Entry(leader).contentId);
  }
  return false;
}

bool ActionManager::ActionOrParentIsActive(std::uint64_t actionId) {
  for (const RelevantActionItem& item : list_) {
    if (host_.StopRequested())
      return false;
    if ((item.actionId == actionId || (host_.IsMultiActionGroupLeader(item.adviceIndex) &&
                                       host_.GroupContainsAction(item.adviceIndex, actionId))) &&
        Usable(item.adviceIndex))
      return true;
  }
  return false;
}

void ActionManager::LocationRelevant(std::uint32_t adviceIndex, bool relevant) {
  const AdviceEntryInfo e = host_.Entry(adviceIndex);
  if (!relevant && e.actionSite) {
    if (host_.RemoveFromPendingList(e.contentId))
      host_.DebugLog(std::to_string(e.contentId) +
                     ": removed from pending list (no longer relevant)");
    host_.DeleteFromPeerCache(e.contentId);
  }
  host_.SetReportPending();
}

void ActionManager::NotifyDeletionAction(std::uint64_t actionId, std::uint32_t adviceIndex) {
  host_.CancelDownload(actionId, adviceIndex);
}

RelevantActionItem& ActionManager::FindRelevantActionInSet(std::uint32_t adviceIndex,
                                                           std::uint64_t actionId) {
  for (RelevantActionItem& item : list_) {
    if (host_.StopRequested())
      break;
    if (item.adviceIndex == adviceIndex && item.actionId == actionId)
      return item;
  }
  throw RelevantActionNotFound();
}

RelevantActionItem& ActionManager::FindRelevantActionInSet(std::uint64_t actionId) {
  for (RelevantActionItem& item : list_) {
    if (host_.StopRequested())
      break;
    if (item.actionId == actionId && Usable(item.adviceIndex))
      return item;
  }
  throw RelevantActionNotFound();
}

std::uint32_t ActionManager::SearchAdviceList(std::uint64_t actionId) {
  const std::uint32_t count = host_.AdviceCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (host_.StopRequested())
      break;
    if (host_.Entry(i).contentId == actionId && Usable(i))
      return i;
  }
  throw NoSuchAction();
}

std::uint32_t ActionManager::FindActionLocation(std::uint64_t actionId, bool mustBeRelevant) {
  std::uint32_t index = 0;
  try {
    index = FindRelevantActionInSet(actionId).adviceIndex;
  } catch (const RelevantActionNotFound&) {
    index = SearchAdviceList(actionId);
  }
  if (mustBeRelevant && !Has(host_.Entry(index).flags, MessageFlag::relevant))
    throw RelevantActionNotFound();
  return index;
}

bool ActionManager::FindActionAndAdjustRelevantActionItem(
    std::uint64_t actionId, bool clearHold, bool replyFlag,
    ActionShellParser::CommandType restartType, std::uint32_t& index) {
  try {
    RelevantActionItem& item = FindRelevantActionInSet(actionId);
    if (clearHold && Has(host_.Entry(item.adviceIndex).flags, MessageFlag::relevant))
      item.walkHold = false;
    index = item.adviceIndex;
    item.replyArrived = replyFlag;
    return true;
  } catch (const RelevantActionNotFound&) {
  }
  if (restartType == kNoCommand)
    return false;
  try {
    index = SearchAdviceList(actionId);
    return true;
  } catch (const NoSuchAction&) {
    return false;
  }
}

// ---- Small state and the running action.

void ActionManager::SetScanForHighPriorityActions() {
  walkPos_ = savePos_ = list_.begin();
  scanningHighPriority_ = true;
}

bool ActionManager::GetActionOfInterestIndex(std::uint32_t& index) const {
  if (!activeAction_ || actionOfInterestReleased_)
    return false;
  index = activeAction_->AdviceIndex();
  return true;
}

bool ActionManager::IsActionOriginSite(const Site* site) const {
  return activeAction_ && activeAction_->GetSite() == site;
}

bool ActionManager::AnyActionSiteIsOriginSite() {
  const Site* site = activeAction_ ? activeAction_->GetSite() : nullptr;
  return site != nullptr && host_.SiteHasActionMark(*site);
}

void ActionManager::SetActiveAction(std::unique_ptr<RunningAction> action) {
  activeAction_ = std::move(action);
  actionOfInterestReleased_ = false;
  // Its start is in the notation now; the save when it was taken may have failed.
  stateUnsaved_ = activeAction_ != nullptr || !unsavedRuns_.empty();
  nextSaveTry_ = base::TimeMark();
  // The history holds the run's start before its first line runs.
  if (activeAction_)
    unsavedRuns_.push_back(RunMark{activeAction_->ActionId(), activeAction_->AdviceIndex(), false});
}

namespace {

// The history's state text of a run: at its start, or at its end as its flags left it.
const char* RunStateName(const ActionState& s, bool end) {
  const bool failed = (s.actionFlags & ActionStateFlag::codeInForce) != 0;
  return !end ? kRunning : failed ? kRunFailed : kRunCompleted;
}

UStringRef<UTF8> Text(const char* text) {
  return UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(text),
                          reinterpret_cast<const std::uint8_t*>(text) + std::strlen(text));
}

UStringRef<UTF8> Text(const std::string& text) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

// The engine's record of a run as the action state holds it at the run's start or end.
ActionRun RunOf(const ActionState& s, bool end, Instant now) {
  ActionRun run;
  run.runCount = s.RunCount();
  run.tryCount = s.TryCount();
  run.start = s.StartTime();
  run.ended = end;
  if (end) {
    // A single action's state takes its end time only once the running action is gone.
    run.end = s.EndTime() < s.StartTime() ? now : s.EndTime();
    run.failed = (s.actionFlags & ActionStateFlag::codeInForce) != 0;
    run.code = s.actionCode;
    run.exitCode = s.ExitCode();
    run.exitCodeValid = (s.actionFlags & ActionStateFlag::exitCodeValid) != 0;
  }
  return run;
}

// A row of the listing of an earlier version of the file, which holds no run of its own:
// its time stands for the start, and only its "Running" and "Failed" texts say the run did
// not go well. A row of no try is a relevant period that began after the last run.
ActionRun RunOfListing(const ActionRunRecord& row) {
  ActionRun run;
  if (row.activeCount == 0) {
    run.runCount = row.totalActiveCount > 0 ? row.totalActiveCount - 1 : 0;
    run.periodEnded = true;
    return run;
  }
  const std::string text(reinterpret_cast<const char*>(row.state.Ref().begin()),
                         row.state.SizeInUnits());
  run.runCount = row.totalActiveCount;
  run.tryCount = row.activeCount;
  run.start = row.changeTime;
  run.ended = text != kRunning;
  run.failed = text == kRunFailed;
  return run;
}

std::string HistoryError(const char* what, std::uint64_t actionId) {
  const UStringRef<UTF8> error = CurrentExceptionText();
  return std::string("The action history could not ") + what + " for action " +
         std::to_string(actionId) + ": " +
         std::string(reinterpret_cast<const char*>(error.begin()), error.SizeInUnits());
}

}  // namespace

// What a run taken from the history is. A notation that knows of no run (its site made
// anew) is put back as the run left it, so that the engine's own rules decide as they would
// have on the site it had:
// - the run count is the run's, so that a try limit counts it;
// - when the action went not relevant after the run, its relevant period is over: the one
//   it is in now is a new one and has not run (try count 0), as a new relevant period
//   leaves it;
// - otherwise the run is of the present period: its try count, its start (the retry delay
//   counts from it), the started mark, and its outcome: the failure code its end left in
//   force; a run that failed with no code (cut off, ended at a restart, or never ended in
//   the history) holds no code, as the site it ran on has it, and the message's failed mark
//   says it failed; a group is not running (no member is); the message's failed mark is
//   set as the run's start set it (an action that has run and is still relevant counts as
//   failed).
bool RestoreRunState(const ActionRun& run, bool group, ActionState& s) {
  s.SetRunCount(run.runCount);
  s.SetStartTime(run.start);
  s.SetEndTime(run.end);
  if (run.periodEnded || run.tryCount == 0) {
    s.SetTryCount(0);
    return false;
  }
  s.SetTryCount(run.tryCount);
  s.actionFlags |= ActionStateFlag::started;
  // A code in force with code 0 is the mark of a relevant period not yet evaluated, which
  // reports state as held: only a code of its own is put back in force.
  const bool coded = run.ended && run.failed && run.code != 0;
  s.actionFlags =
      static_cast<std::uint16_t>(coded ? (s.actionFlags | ActionStateFlag::codeInForce)
                                       : (s.actionFlags & ~ActionStateFlag::codeInForce));
  s.actionCode = coded ? run.code : 0;
  if (run.ended && run.exitCodeValid) {
    s.SetExitCode(run.exitCode);
    s.actionFlags |= ActionStateFlag::exitCodeValid;
  }
  if (group) {
    s.SetCurrentLine(0);
    s.SetEndLine(0);
  }
  return true;
}

std::optional<ActionManager::RunRow> ActionManager::EndAsMade(const RunningAction& action) {
  const std::uint32_t index = action.AdviceIndex();
  if (index >= host_.AdviceCount() ||
      (host_.GroupLeaderIndex(index) == index && host_.IsMultiActionGroupLeader(index)))
    return std::nullopt;
  ActionState s = host_.State(index);
  // The completion keeps the exit code in the notation as it goes on.
  if (action.ExitCodeValid()) {
    s.SetExitCode(action.ExitCode());
    s.actionFlags |= ActionStateFlag::exitCodeValid;
  }
  return RunRow{action.ActionId(), RunOf(s, true, host_.Now()), s.EndLine(), RunStateName(s, true)};
}

ActionManager::RunRow ActionManager::GroupRow(std::uint32_t leaderIndex, bool end,
                                              const Instant& made) {
  const ActionState g = host_.State(leaderIndex);
  return RunRow{host_.Entry(leaderIndex).contentId, RunOf(g, end, made), g.CurrentLine(),
                RunStateName(g, end)};
}

void ActionManager::Seal(RunMark& mark) {
  if (mark.sealed)
    return;
  mark.made = host_.Now();
  const std::uint32_t index = mark.adviceIndex;
  // A mark from the record may come before the index holds the action's message.
  const bool known = index < host_.AdviceCount();
  const std::uint32_t leader = known ? host_.GroupLeaderIndex(index) : index;
  if (mark.fromRecord) {
    if (known) {
      const ActionState s = host_.State(index);
      if (s.RunCount() != 0)
        mark.own =
            RunRow{mark.actionId, RunOf(s, true, mark.made), s.EndLine(), RunStateName(s, true)};
    }
    // A member's end that ended its group (the group's notation, kept, says so) ends the
    // group's run too.
    if (known && leader != index && leader < host_.AdviceCount()) {
      const ActionState g = host_.State(leader);
      if (g.RunCount() != 0 && g.EndLine() == 0)
        mark.group = GroupRow(leader, true, mark.made);
    }
  } else if (leader == index && host_.IsMultiActionGroupLeader(leader)) {
    mark.group = GroupRow(leader, mark.end, mark.made);
  } else {
    ActionState s = host_.State(index);
    if (mark.end && mark.failedAtRestart)
      s.actionFlags |= ActionStateFlag::codeInForce;
    mark.own = RunRow{mark.actionId, RunOf(s, mark.end, mark.made),
                      mark.end ? s.EndLine() : s.CurrentLine(), RunStateName(s, mark.end)};
    // The group runs from its first member's start; a member's end that ended it (a failed
    // member) left the group no longer running.
    if (leader != index && (!mark.end || host_.State(leader).EndLine() == 0)) {
      mark.group = GroupRow(leader, mark.end, mark.made);
      // The group's notation takes its start just after its first member's: in the history's
      // whole seconds that member could read as started before the group, in an earlier run
      // of it, and a group taken back between its members would never go on.
      if (!mark.end && mark.own->run.start < mark.group->run.start)
        mark.group->run.start = mark.own->run.start;
    }
  }
  mark.sealed = true;
}

void ActionManager::SealWaitingMarks() {
  // A mark whose message left the index is sealed when written, and fails there.
  for (RunMark& mark : unsavedRuns_)
    if (mark.fromRecord || mark.adviceIndex < host_.AdviceCount())
      Seal(mark);
}

void ActionManager::RecordRow(const RunRow& row, const Instant& made) {
  history_->RecordRun(row.actionId, row.run, made, row.line, Text(row.state));
}

bool ActionManager::WriteRun(RunMark& run) {
  if (!HistoryOpen())
    return false;  // tried again, nothing runs meanwhile
  if (!history_)
    return true;  // no store was given: there is nothing to keep the run in
  reportedRuns_.clear();
  try {
    Seal(run);
    if (run.fromRecord)
      return CloseRunFromRecord(run);
    if (run.own)
      RecordRow(*run.own, run.made);
    if (run.group)
      RecordRow(*run.group, run.made);
    return true;
  } catch (...) {
    // A commit that did not reach the disk: tried again, nothing runs meanwhile.
    host_.ClientLog(
        HistoryError(run.end ? "keep the end of a run" : "keep the start of a run", run.actionId));
    if (WriteRefusedUntilReopened())
      CloseHistoryThatCannotWrite();
    return false;
  }
}

TimeMark ActionManager::NextTry() {
  return TimeMark(host_.MonotonicNow().Microseconds() +
                  (TimeInterval::Second() * kSaveRetrySeconds).Microseconds());
}

void ActionManager::CloseHistoryThatCannotWrite() {
  history_.reset();
  nextHistoryOpen_ = NextTry();
}

bool ActionManager::CloseRunFromRecord(const RunMark& mark) {
  NullOr<ActionRun> last = history_->ReadLastRecordedRun(mark.actionId);
  if (last.IsNull())
    return true;  // the history knows of no run
  if (mark.periodEnded && !last->periodEnded)
    history_->RecordPeriodEnd(mark.actionId, last->runCount);
  if (!last->ended)
    CloseRun(mark, *last);
  if (!mark.group)
    return true;
  const NullOr<ActionRun> group = history_->ReadLastRecordedRun(mark.group->actionId);
  if (!group.IsNull() && !group->ended && group->runCount == mark.group->run.runCount)
    RecordRow(*mark.group, mark.made);
  return true;
}

void ActionManager::CloseRun(const RunMark& mark, ActionRun run) {
  // The notation, kept, still counts the run the history holds open: its end is the run's.
  const std::optional<RunRow>& own = mark.own;
  const bool sameRun = own && own->run.runCount == run.runCount;
  if (sameRun && own->run.tryCount == run.tryCount && run.tryCount != 0) {
    ActionRun ended = own->run;
    ended.start = run.start;
    if (ended.end < run.start)
      ended.end = run.start;
    history_->RecordRun(mark.actionId, ended, mark.made, own->line, Text(own->state));
    return;
  }
  // Otherwise the record's outcome; the end time is the notation's while it names that run
  // (a new period began since), else the record's (a site made anew), else the time the end
  // was made.
  run.ended = true;
  run.end = sameRun && own->run.end >= run.start                         ? own->run.end
            : mark.recordEnd != Instant() && mark.recordEnd >= run.start ? mark.recordEnd
                                                                         : mark.made;
  if (run.end < run.start)
    run.end = run.start;  // the clock went back since the start
  run.failed = mark.recordFailed;
  run.code = mark.recordFailed ? mark.recordCode : 0;
  run.exitCode = mark.exitCode;
  run.exitCodeValid = mark.exitCodeValid;
  // The line the end left, as the record kept it; else the start's.
  std::uint16_t line = mark.recordLine;
  if (line == 0) {
    const NullOr<ActionRunRecord> row = history_->ReadLastRun(mark.actionId);
    line = row.IsNull() ? 0 : row->line;
  }
  history_->RecordRun(mark.actionId, run, mark.made, line,
                      Text(mark.recordFailed ? kRunFailed : kRunCompleted));
}

void ActionManager::KeepUnsavedRun(const RunMark& run) {
  unsavedRuns_.push_back(run);
  stateUnsaved_ = true;
  nextSaveTry_ = NextTry();
}

bool ActionManager::WriteOrKeepRun(RunMark run) {
  Seal(run);
  // An analysis of this run the history refused before its end is older than the end, whose
  // row replaces it in the listing: written after it, it would state an ended run as running.
  if (run.end)
    for (const std::optional<RunRow>* row : {&run.own, &run.group})
      if (row->has_value())
        std::erase_if(unsavedAnalyses_, [&](const KeptAnalysis& kept) {
          return kept.actionId == (*row)->actionId && kept.run == (*row)->run.runCount;
        });
  if (!unsavedRuns_.empty()) {
    unsavedRuns_.push_back(run);
    stateUnsaved_ = true;
    return false;
  }
  if (WriteRun(run))
    return true;
  KeepUnsavedRun(run);
  return false;
}

void ActionManager::RecordGroupEnd(std::uint32_t leaderIndex) {
  WriteOrKeepRun(RunMark{host_.Entry(leaderIndex).contentId, leaderIndex, true});
}

void ActionManager::RecordRestartEnd(std::uint64_t actionId, std::uint32_t index,
                                     const RecordedEnd& recorded) {
  if (awaitedRestartEnd_ == actionId)
    awaitedRestartEnd_ = 0;  // the end is made: kept until written, which the walk waits for
  RunMark end{actionId, index, true, recorded.failed && !recorded.endOwed};
  // A notation that knows of no run (its site made anew) has no end to tell: the record
  // tells it, so that the history's run left open is not taken for one cut off. An end made
  // before the stop is the notation's while it still counts that run, else the record's: the
  // notation may have gone on since (a new period).
  if (recorded.endOwed || host_.State(index).RunCount() == 0) {
    end.failedAtRestart = false;
    end.fromRecord = true;
    end.recordFailed = recorded.failed;
    end.periodEnded = recorded.periodEnded;
    end.recordCode = recorded.code;
    end.exitCode = recorded.exitCode;
    end.exitCodeValid = recorded.exitCodeValid;
    end.recordLine = recorded.endLine;
    end.recordEnd = recorded.endTime;
  }
  Seal(end);
  // The history may not be open yet at start-up: the end is kept until it is written, and
  // nothing is taken meanwhile; the record of the running action goes once it is.
  if (history_ == nullptr || !unsavedRuns_.empty() || !WriteRun(end)) {
    unsavedRuns_.push_back(end);
  } else if (host_.ChangedSitesSaved()) {
    host_.ClearActiveActionRecord();
    return;
  }
  stateUnsaved_ = true;
  endUnsaved_ = true;
}

bool ActionManager::RecordPeriodEnd(std::uint64_t actionId, std::uint16_t runCount,
                                    bool logFailure) {
  if (runCount == 0)
    return true;
  if (!HistoryOpen())
    return false;
  if (!history_)
    return true;  // no store was given: there is nothing to keep it in
  reportedRuns_.erase(actionId);
  try {
    history_->RecordPeriodEnd(actionId, runCount);
    return true;
  } catch (...) {
    if (logFailure)
      host_.ClientLog(HistoryError("keep the end of a relevant period", actionId));
    if (WriteRefusedUntilReopened())
      CloseHistoryThatCannotWrite();
    return false;
  }
}

void ActionManager::KeepPeriodEnd(std::uint64_t actionId, std::uint16_t runCount) {
  if (unsavedPeriodEnds_.count({actionId, runCount}) != 0 || RecordPeriodEnd(actionId, runCount))
    return;
  // Lost, a site made anew would take the run as one of the present period again.
  if (unsavedPeriodEnds_.empty())
    nextPeriodEndTry_ = NextTry();
  unsavedPeriodEnds_.insert({actionId, runCount});
}

void ActionManager::WriteUnsavedPeriodEnds() {
  if (unsavedPeriodEnds_.empty() || host_.MonotonicNow() < nextPeriodEndTry_)
    return;
  for (auto it = unsavedPeriodEnds_.begin(); it != unsavedPeriodEnds_.end();) {
    if (!RecordPeriodEnd(it->first, it->second, false)) {
      // The rest waits for the next try too: a locked history is met once per try.
      nextPeriodEndTry_ = NextTry();
      return;
    }
    it = unsavedPeriodEnds_.erase(it);
  }
}

bool ActionManager::HistoryReadHeld() {
  return host_.MonotonicNow() < nextHistoryRead_;
}

bool ActionManager::HistoryMayHoldRunsOf(std::uint64_t actionId) {
  // The first question of a walk reads the file (which actions it holds runs of, read again
  // only when another connection committed): the rest of the walk asks it only about those.
  if (!runIndexChecked_) {
    history_->RefreshRunIndex();
    runIndexChecked_ = true;
  }
  return history_->MayHoldRunsOf(actionId);
}

void ActionManager::MarkReportOnceHistoryReads() {
  // A report held back a state the history could not give. Nothing else changes when the
  // history reads again, so the state waits for a report as any change does, once a read
  // shows the lock gone (not at every try while it holds).
  if (!reportReadRefused_ || !history_ || HistoryReadHeld())
    return;
  try {
    history_->RefreshRunIndex();
    runIndexChecked_ = true;
  } catch (...) {
    HoldHistoryReads();
    return;
  }
  reportReadRefused_ = false;
  base::MarkReportPending();
}

void ActionManager::HoldHistoryReads() {
  // One wait for a locked file at each try, not one for every action the walk meets.
  nextHistoryRead_ = NextTry();
  runIndexChecked_ = false;
}

std::optional<ActionRun> ActionManager::ReadRecordedRun(std::uint64_t actionId, bool& readable,
                                                        bool logFailure) {
  readable = true;
  if (HistoryReadHeld()) {
    readable = false;
    return std::nullopt;
  }
  try {
    if (!HistoryMayHoldRunsOf(actionId))
      return std::nullopt;
    NullOr<ActionRun> run = history_->ReadLastRecordedRun(actionId);
    if (!run.IsNull()) {
      if (unsavedPeriodEnds_.count({actionId, run->runCount}) != 0)
        run->periodEnded = true;
      return *run;
    }
    const NullOr<ActionRunRecord> row = history_->ReadLastRun(actionId);
    if (!row.IsNull())
      return RunOfListing(*row);
  } catch (...) {
    if (logFailure)
      host_.ClientLog(HistoryError("be read", actionId));
    readable = false;
    HoldHistoryReads();
  }
  return std::nullopt;
}

bool ActionManager::RestoreRunsFromHistory(RelevantActionItem& item, bool group) {
  if (!history_) {
    item.historyRead = true;
    return true;
  }
  bool readable = true;
  const std::optional<ActionRun> run =
      ReadRecordedRun(item.actionId, readable, !item.historyUnreadable);
  item.historyUnreadable = !readable;
  if (!readable)
    return false;  // held back and read again at the next pass
  item.historyRead = true;
  if (!run.has_value() || !RestoreRun(item.actionId, item.adviceIndex, *run, group))
    return true;
  host_.MarkRunTaken(item.adviceIndex, true);
  if (!group)
    return true;
  if (!run->ended)
    RestoreGroupBetweenMembers(item.actionId, item.adviceIndex, *run);
  else
    RestoreGroupAtItsEnd(item.adviceIndex, *run);
  RestoreMembersFromHistory(item.adviceIndex);
  return true;
}

ActionManager::GroupRunReach ActionManager::WalkGroupRun(std::uint32_t leader,
                                                         const ActionRun& groupRun) {
  // The members that ran in this run of the group started at or after its start; they run
  // in order, so the last of them is where the group got to.
  GroupRunReach reach;
  const std::uint32_t count = host_.AdviceCount();
  for (std::uint32_t i = leader + 1; i < count && host_.GroupLeaderIndex(i) == leader; ++i) {
    const AdviceEntryInfo member = host_.Entry(i);
    if (!Has(member.flags, MessageFlag::leaf))
      continue;
    ++reach.members;
    bool readable = true;
    std::optional<ActionRun> memberRun = ReadRecordedRun(member.contentId, readable, false);
    if (!readable) {
      reach.readable = false;
      return reach;
    }
    if (!memberRun.has_value() || memberRun->tryCount == 0 || memberRun->start < groupRun.start)
      continue;
    reach.reached = reach.members;
    reach.last = std::move(memberRun);
  }
  return reach;
}

void ActionManager::RestoreGroupAtItsEnd(std::uint32_t leader, const ActionRun& groupRun) {
  // The group's notation stands where its run ended: past its last member when it ended
  // well, at the member that failed otherwise (the last of its members that ran in it).
  const GroupRunReach reach = WalkGroupRun(leader, groupRun);
  if (!reach.readable)
    return;
  ActionState s = host_.State(leader);
  s.SetCurrentLine(groupRun.failed ? reach.reached : static_cast<std::uint16_t>(reach.members + 1));
  host_.SetState(leader, s);
}

void ActionManager::RestoreMembersFromHistory(std::uint32_t leader) {
  // The group's members take their runs of the group's run, with the marks those runs left:
  // their relevance decides their group's outcome at its next evaluation. Without them it
  // would go no longer relevant, its members' applicability would be cleared, and their
  // becoming applicable again would start it over. A member that ran well keeps its failed
  // mark while it stays relevant, as its completion left it.
  bool readable = true;
  const std::uint32_t count = host_.AdviceCount();
  for (std::uint32_t i = leader + 1; i < count && host_.GroupLeaderIndex(i) == leader; ++i) {
    const AdviceEntryInfo member = host_.Entry(i);
    const ActionState s = host_.State(i);
    if (!Has(member.flags, MessageFlag::leaf) || s.RunCount() != 0 || s.TryCount() != 0)
      continue;
    const std::optional<ActionRun> memberRun = ReadRecordedRun(member.contentId, readable);
    if (!memberRun.has_value() || !RestoreRun(member.contentId, i, *memberRun, false))
      continue;
    const bool memberFailed = !memberRun->ended || memberRun->failed;
    host_.MarkRunTaken(i, memberFailed || Has(member.flags, MessageFlag::relevant));
  }
}

bool ActionManager::AwaitsRestartEnd(const RelevantActionItem& item, bool group) {
  if (awaitedRestartEnd_ == 0)
    return false;
  return item.actionId == awaitedRestartEnd_ ||
         (group && host_.GroupContainsAction(item.adviceIndex, awaitedRestartEnd_));
}

void ActionManager::RestoreGroupBetweenMembers(std::uint64_t groupId, std::uint32_t leader,
                                               const ActionRun& groupRun) {
  const GroupRunReach reach = WalkGroupRun(leader, groupRun);
  if (!reach.readable)
    return;
  const std::optional<ActionRun>& last = reach.last;
  // A member cut off, or one that failed, ended the group's run as a run never ended: only
  // a member that ended well leaves the group going on to the next one.
  if (!last.has_value() || !last->ended || last->failed)
    return;
  ActionState s = host_.State(leader);
  s.actionFlags = static_cast<std::uint16_t>(s.actionFlags & ~ActionStateFlag::codeInForce);
  s.actionCode = 0;
  s.SetCurrentLine(static_cast<std::uint16_t>(reach.reached + 1));
  s.SetEndLine(groupRunningMarker);
  host_.SetState(leader, s);
  host_.DebugLog(std::to_string(groupId) + ": the group's run goes on after its member " +
                 std::to_string(reach.reached));
}

bool ActionManager::RestoreRun(std::uint64_t actionId, std::uint32_t index, const ActionRun& run,
                               bool group) {
  ActionState s = host_.State(index);
  const bool ofThisPeriod = RestoreRunState(run, group, s);
  // A single action's lines are the run's last one, as its end left them (a run never ended:
  // the line it was at).
  if (!group && run.runCount != 0) {
    const std::uint16_t line = RecordedLine(actionId, run.runCount);
    s.SetCurrentLine(line);
    if (run.ended)
      s.SetEndLine(line);
  }
  host_.SetState(index, s);
  const std::string id = std::to_string(actionId);
  if (ofThisPeriod)
    host_.DebugLog(id + ": runs taken from the action history (" + std::to_string(run.runCount) +
                   ", " + std::to_string(run.tryCount) + ")");
  else
    host_.DebugLog(id + ": a relevant period after the runs of the action history (" +
                   std::to_string(run.runCount) + ")");
  return ofThisPeriod;
}

std::uint16_t ActionManager::RecordedLine(std::uint64_t actionId, std::uint16_t runCount) {
  try {
    const NullOr<ActionRunRecord> row = history_->ReadLastRun(actionId);
    if (!row.IsNull() && row->totalActiveCount == runCount)
      return row->line;
  } catch (...) {
    // The lines read 0, as for a run of an earlier version of the file.
  }
  return 0;
}

bool ActionManager::ActionStatesSaved() {
  if (!host_.ChangedSitesSaved()) {
    if (host_.MonotonicNow() < nextSaveTry_)
      return false;
    host_.SaveChangedSites();
    if (!host_.ChangedSitesSaved()) {
      nextSaveTry_ = NextTry();
      return false;
    }
  }
  // A save holds the end: a next start ends nothing again, and closes the history's run
  // from the record while the history lacks the end.
  if (endUnsaved_ && !endMarked_) {
    host_.RecordActiveActionEnded();
    endMarked_ = true;
  }
  // The history takes the run only once the site holds it: a start that no save kept is no
  // run, and a "Running" row written before it would make the next start take one that never
  // ran for a failed run.
  while (!unsavedRuns_.empty()) {
    if (host_.MonotonicNow() < nextSaveTry_)
      return false;
    if (!WriteRun(unsavedRuns_.front())) {
      nextSaveTry_ = NextTry();
      return false;
    }
    // From here a next start ends the run, whatever the history holds by then.
    if (!unsavedRuns_.front().end)
      host_.RecordActiveActionStartKept();
    unsavedRuns_.pop_front();
  }
  if (endUnsaved_ && owedPeriodEnd_) {
    if (host_.MonotonicNow() < nextSaveTry_)
      return false;
    if (!WriteOwedPeriodEnd()) {
      nextSaveTry_ = NextTry();
      return false;
    }
  }
  stateUnsaved_ = false;
  if (endUnsaved_) {
    endUnsaved_ = false;
    endMarked_ = false;
    periodEndMarked_ = false;
    host_.ClearActiveActionRecord();
  }
  return true;
}

void ActionManager::MarkOwedPeriodEnd() {
  if (!endUnsaved_ || periodEndMarked_)
    return;
  // The running action's end is the last end that waits: the walk takes nothing after it.
  const auto waiting = std::find_if(unsavedRuns_.rbegin(), unsavedRuns_.rend(),
                                    [](const RunMark& mark) { return mark.end; });
  if (waiting == unsavedRuns_.rend())
    return;
  if (!RunPeriodEnded(waiting->actionId, waiting->adviceIndex))
    return;
  host_.RecordActiveActionPeriodEnded();
  periodEndMarked_ = true;
  OwePeriodEnd(*waiting);
}

void ActionManager::OwePeriodEnd(const RunMark& end) {
  if (end.own && end.own->run.runCount != 0)
    owedPeriodEnd_ = std::make_pair(end.actionId, end.own->run.runCount);
}

bool ActionManager::WriteOwedPeriodEnd() {
  if (!owedPeriodEnd_)
    return true;
  if (!RecordPeriodEnd(owedPeriodEnd_->first, owedPeriodEnd_->second))
    return false;
  owedPeriodEnd_.reset();
  return true;
}

bool ActionManager::RunPeriodEnded(std::uint64_t actionId, std::uint32_t index, bool completed) {
  // A single action's period, as the walk keeps it: a group's members have none of their own.
  if (index >= host_.AdviceCount() || host_.Entry(index).contentId != actionId ||
      host_.GroupLeaderIndex(index) != index || host_.IsMultiActionGroupLeader(index))
    return false;
  const ActionState s = host_.State(index);
  const bool relevant = Has(host_.Entry(index).flags, MessageFlag::relevant);
  // A notation that counts no run (its site made anew) has no period of its own: the run
  // its completion just evaluated ended it when the action is no longer relevant after it.
  if (s.RunCount() == 0)
    return completed && !relevant;
  return relevant ? s.TryCount() == 0 : s.TryCount() != 0;
}

void ActionManager::StopActiveAction(bool keepForResume) {
  if (!activeAction_)
    return;
  try {
    RunningAction& action = *activeAction_;
    const std::uint64_t id = action.ActionId();
    const std::uint32_t index = action.AdviceIndex();
    host_.DebugLog(std::to_string(id) + ": StopActiveAction: deleting action.");
    if (keepForResume) {
      action.PrepareForResume();
      host_.RecordActiveActionForResume(id, action.ActionIsComplete(), action.ExitCode(),
                                        action.ExitCodeValid());
      host_.SaveChangedSites();
    } else {
      host_.ClearActiveActionRecord();
      const bool subAction = host_.GroupLeaderIndex(index) != index;
      host_.LogActionMessage(index,
                             subAction ? "ending sub action (aborted)" : "ending action (aborted)");
    }
  } catch (...) {
    // The action is destroyed all the same.
  }
  activeAction_.reset();
  actionOfInterestReleased_ = false;
}

void ActionManager::SendCompletionMessage(std::uint64_t actionId) {
  if (suppressCompletionDialog_)
    return;
  const RelevantActionItem* item = nullptr;
  try {
    item = &FindRelevantActionInSet(actionId);
  } catch (const RelevantActionNotFound&) {
    // Nothing to show: whatever the user interface still shows of it goes.
  }
  if (item == nullptr || item->completionTitle.SizeInUnits() == 0 ||
      item->completionText.SizeInUnits() == 0) {
    host_.TellUI(ActionEngineHost::UIRemoval::message, actionId);
    return;
  }
  UIMessageRequest message;
  message.actionId = actionId;
  message.title = item->completionTitle;
  message.text = item->completionText;
  message.completion = true;
  const std::string state = host_.LastActionStateText(actionId);
  const auto* p = reinterpret_cast<const std::uint8_t*>(state.data());
  message.stateText = CopiedUString<UTF8>(UStringRef<UTF8>(p, p + state.size()));
  message.timeoutSeconds = completionDialogTimeoutSeconds_;
  message.remoteConsoles = true;
  host_.SendUIMessage(message);
}

void ActionManager::SetClientUIHasMainDialog(bool on) {
  SetCanDisplayOffers(on || host_.SelfServiceAppConfigured());
  host_.SendUISetting(ActionEngineHost::UISetting::MainDialog, on);
}

void ActionManager::StartBlockActionTimer() {
  blockActionTimer_ =
      TimeMark(host_.MonotonicNow().Microseconds() + cBlockActionInterval.Microseconds());
  blockAction_ = true;
}

std::string LoginMessageText(const UIChannelStatus& status, const std::string& user, bool login) {
  const std::string quoted = "'" + user + "'";
  switch (status.code) {
    case UIChannelStatus::kStarted:
      return login ? "User interface process started for user " + quoted
                   : "User interface session ended for user " + quoted;
    case UIChannelStatus::kUIDisabled:
      return "User interface process disabled for user " + quoted;
    case UIChannelStatus::kVersionRefused:
      return "User interface version does not match the agent version";
    case UIChannelStatus::kNeverRestart:
      return "User interface process for user " + quoted +
             " was not launched because this OS has no UI.";
    default:
      break;
  }
  std::string line = !login          ? "User interface process ended ("
                     : status.launch ? "User interface process unable to launch ("
                                     : "User interface process failed after launch (";
  line += std::to_string(status.code) + "." + std::to_string(status.errorNumber) + ") for user " +
          quoted;
  line += status.finalTry ? ".  Final attempt failed.  Retry in 24 hours."
          : status.launch ? ".  Retrying every 30 seconds."
                          : ".  Retry in 5 minutes.";
  return line;
}

void ActionManager::LoginMessage(const UIChannelStatus& status, const std::string& user,
                                 bool login) {
  host_.ClientLog(LoginMessageText(status, user, login));
}

void ActionManager::StageRestart(std::uint64_t actionId, ActionShellParser::CommandType type,
                                 bool force) {
  if (stagedRestartOnlyState_ && restartCmdType_ == kRestart)
    return;
  restartActionId_ = actionId;
  restartCmdType_ = type;
  restartForce_ = force;
  lastRestartAttempt_ = Instant();
  stagedRestartOnlyState_ = true;
}

void ActionManager::EnterRestartOnlyState(std::uint64_t actionId,
                                          ActionShellParser::CommandType type, bool force) {
  restartActionId_ = actionId;
  restartCmdType_ = type;
  restartForce_ = force;
  SetRestartOnlyState(true);
  // No attempt yet: the first one comes on the next pass.
  lastRestartAttempt_ = Instant();
}

// ---- The action history.

void ActionManager::InitializeActionHistory(const FileLocation& file) {
  history_.reset();
  reportedRuns_.clear();
  historyFile_ = file;
  nextHistoryOpen_ = TimeMark();
  historyOpenFailed_ = false;
  HistoryOpen();
}

bool ActionManager::HistoryOpen() {
  if (history_ || !historyFile_)
    return true;
  if (host_.MonotonicNow() < nextHistoryOpen_)
    return false;
  std::string failure;
  try {
    // A file that cannot be opened for writing would open for reading alone: it could tell
    // which runs were taken but keep none.
    history_ =
        OpenWritableActionHistory(*historyFile_, host_.HistoryLogger(),
                                  TimeInterval::Millisecond() * kHistoryBusyWaitMilliseconds);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!history_) {
    // The history decides which runs were taken: without it no run starts, and it is
    // opened again.
    nextHistoryOpen_ = NextTry();
    if (!historyOpenFailed_)
      host_.ClientLog("The action history cannot be opened, actions wait: " + failure);
    historyOpenFailed_ = true;
    return false;
  }
  if (historyOpenFailed_)
    host_.ClientLog("The action history is open");
  historyOpenFailed_ = false;
  try {
    history_->PurgeActionHistoryItems(host_.ApparentServerDate() -
                                      TimeInterval::Day() * host_.HistoryKeepDays());
  } catch (...) {
    // What is too old goes at the next start.
  }
  return true;
}

std::optional<ActionManager::ReportedRun> ActionManager::RecordedRunForReport(
    std::uint64_t actionId, bool& readable) {
  readable = true;
  if (const auto known = reportedRuns_.find(actionId); known != reportedRuns_.end())
    return known->second;
  if (reportReadsAsLastLook_ && reportReadRefused_) {
    readable = false;  // held back as the last step left it; its next look marks the report
    return std::nullopt;
  }
  if (!history_) {
    readable = !historyFile_;  // a store given and not open yet may hold the run
    reportReadRefused_ = reportReadRefused_ || !readable;
    return std::nullopt;
  }
  if (HistoryReadHeld()) {
    readable = false;
    reportReadRefused_ = true;
    return std::nullopt;
  }
  std::optional<ReportedRun> found;
  try {
    if (!HistoryMayHoldRunsOf(actionId))
      return std::nullopt;
    const NullOr<ActionRun> run = history_->ReadLastRecordedRun(actionId);
    if (!run.IsNull()) {
      found = ReportedRun{*run, RecordedLine(actionId, run->runCount)};
    } else {
      const NullOr<ActionRunRecord> row = history_->ReadLastRun(actionId);
      if (!row.IsNull() && row->activeCount != 0)
        found = ReportedRun{RunOfListing(*row), row->line};
    }
  } catch (...) {
    HoldHistoryReads();
    readable = false;
    reportReadRefused_ = true;
    return std::nullopt;  // asked again at the next report
  }
  reportedRuns_[actionId] = found;
  return found;
}

bool ActionManager::GroupRunsUntaken(std::uint32_t index) {
  if (index >= host_.AdviceCount())
    return false;
  const std::uint32_t leader = host_.GroupLeaderIndex(index);
  if (leader >= host_.AdviceCount() || !host_.IsMultiActionGroupLeader(leader))
    return false;
  const auto item = std::find_if(list_.begin(), list_.end(), [leader](const RelevantActionItem& i) {
    return i.adviceIndex == leader;
  });
  if (item == list_.end() || item->historyRead)
    return false;
  const ActionState g = host_.State(leader);
  if (g.RunCount() != 0 || g.TryCount() != 0 || g.EndLine() != 0)
    return false;  // the site kept the group's runs
  if (!history_)
    return static_cast<bool>(historyFile_);  // a store given and not open yet may hold them
  if (HistoryReadHeld())
    return true;
  try {
    return HistoryMayHoldRunsOf(item->actionId);
  } catch (...) {
    HoldHistoryReads();
    return true;
  }
}

std::optional<bool> ActionManager::StartRecorded(std::uint64_t actionId, std::uint32_t index) {
  if (!HistoryOpen())
    return std::nullopt;
  if (!history_)
    return true;
  const ActionState s = host_.State(index);
  bool readable = true;
  const std::optional<ActionRun> last = ReadRecordedRun(actionId, readable);
  if (!readable)
    return std::nullopt;
  // A history that knows of a later run than the notation counts (its site made anew)
  // holds this one too.
  return last.has_value() &&
         (last->runCount > s.RunCount() ||
          (last->runCount == s.RunCount() && last->tryCount >= s.TryCount() && s.TryCount() != 0));
}

void ActionManager::TakeBackStart(std::uint32_t index) {
  const std::uint32_t leader = host_.GroupLeaderIndex(index);
  const bool group = leader != index || host_.IsMultiActionGroupLeader(index);
  const std::uint32_t last = group ? host_.AdviceCount() : index + 1;
  for (std::uint32_t i = leader; i < last && (i == leader || host_.GroupLeaderIndex(i) == leader);
       ++i) {
    ActionState s = host_.State(i);
    s.SetNewAction();
    host_.SetState(i, s);
  }
  for (RelevantActionItem& item : list_)
    if (item.adviceIndex == leader)
      item.historyRead = false;
  host_.DebugLog(std::to_string(host_.Entry(index).contentId) +
                 ": no record holds its start: it never began and is taken again.");
}

bool ActionManager::TakeRestartRunsFromHistory(std::uint32_t index) {
  if (index >= host_.AdviceCount())
    return true;
  const std::uint32_t leader = host_.GroupLeaderIndex(index);
  ActionState s = host_.State(index);
  if (s.RunCount() != 0 && HistoryOpen() && history_ && !HistoryReadHeld()) {
    // The site kept the run as its last save left it, and saves do not follow the lines: the
    // line a report last stated of this run (the history's row of it) is where it was cut,
    // as a site made anew takes it.
    const std::uint16_t line = RecordedLine(host_.Entry(index).contentId, s.RunCount());
    if (line > s.CurrentLine()) {
      s.SetCurrentLine(line);
      host_.SetState(index, s);
    }
  }
  if (leader == index || s.RunCount() != 0 || s.TryCount() != 0)
    return true;
  // As the walk takes a group's runs: once its file's evaluation has been through its
  // members, so that its first evaluation does not take the run back for a new period.
  if (!Has(host_.Entry(leader).flags, MessageFlag::beenReceived) || !HistoryOpen())
    return false;
  if (!history_)
    return true;
  const std::uint64_t memberId = host_.Entry(index).contentId;
  const std::uint64_t groupId = host_.Entry(leader).contentId;
  bool readable = true;
  const std::optional<ActionRun> member = ReadRecordedRun(memberId, readable);
  if (!readable)
    return false;
  std::optional<ActionRun> group;
  if (host_.State(leader).RunCount() == 0) {
    group = ReadRecordedRun(groupId, readable);
    if (!readable)
      return false;
  }
  // The member's run was cut off: it counts as failed, as does the group's run it cut.
  if (member.has_value() && RestoreRun(memberId, index, *member, false))
    host_.MarkRunTaken(index, true);
  if (group.has_value() && RestoreRun(groupId, leader, *group, true)) {
    host_.MarkRunTaken(leader, true);
    // The group's run stands at the member it was cut at, as its notation had it; the
    // members before it took their runs of it, and a report states them so.
    std::uint16_t number = 0;
    for (std::uint32_t i = leader + 1; i <= index; ++i)
      if (host_.GroupLeaderIndex(i) == leader && Has(host_.Entry(i).flags, MessageFlag::leaf))
        ++number;
    ActionState g = host_.State(leader);
    g.SetCurrentLine(number);
    host_.SetState(leader, g);
    RestoreMembersFromHistory(leader);
  }
  return true;
}

void ActionManager::UpdatePerActionInstantiationState(std::uint64_t actionId,
                                                      std::uint16_t instantiation,
                                                      std::uint16_t tryCount, const Instant& time,
                                                      std::uint16_t line,
                                                      const UStringRef<UTF8>& text) {
  if (!history_)
    return;
  reportedRuns_.erase(actionId);
  KeptAnalysis analysis{
      actionId, tryCount == 0 ? static_cast<std::uint16_t>(instantiation + 1) : instantiation,
      tryCount, line,
      time,     std::string(text.begin(), text.end())};
  // Written after the runs that wait (their ends' rows would replace it), and after the
  // analyses kept before it; a later analysis of the same run replaces the one kept.
  if (unsavedRuns_.empty() && unsavedAnalyses_.empty() && WriteAnalysis(analysis))
    return;
  const auto same =
      std::find_if(unsavedAnalyses_.begin(), unsavedAnalyses_.end(), [&](const KeptAnalysis& kept) {
        return kept.actionId == analysis.actionId && kept.run == analysis.run;
      });
  if (same != unsavedAnalyses_.end())
    unsavedAnalyses_.erase(same);
  unsavedAnalyses_.push_back(std::move(analysis));
}

bool ActionManager::WriteAnalysis(const KeptAnalysis& analysis) {
  try {
    if (analysis.tryCount == 0 && HistoryMayHoldRunsOf(analysis.actionId)) {
      // A notation that knows of fewer runs than the history (its site made anew, not yet
      // walked) never replaces the record of a run with one of a run still to come.
      const NullOr<ActionRunRecord> last = history_->ReadLastRun(analysis.actionId);
      if (!last.IsNull() && last->activeCount != 0 && last->totalActiveCount >= analysis.run)
        return true;
    }
    history_->UpdatePerActionInstantiationState(analysis.actionId, analysis.run, analysis.tryCount,
                                                analysis.time, analysis.line, Text(analysis.text));
    return true;
  } catch (...) {
    // Kept and written again: the listing the user sees states the run as the report did.
    host_.ClientLog(HistoryError("keep an analysis of a run", analysis.actionId));
    nextAnalysisTry_ = NextTry();
    return false;
  }
}

void ActionManager::WriteUnsavedAnalyses() {
  if (unsavedAnalyses_.empty() || !unsavedRuns_.empty() || !history_ ||
      host_.MonotonicNow() < nextAnalysisTry_)
    return;
  while (!unsavedAnalyses_.empty()) {
    if (!WriteAnalysis(unsavedAnalyses_.front()))
      return;  // the rest waits for the next try: a locked history is met once per try
    unsavedAnalyses_.pop_front();
  }
}

// ---- The main step.

void ActionManager::DoWork(std::uint64_t focusActionId, const TimeInterval& timeSlice,
                           ActionBusyState& busy) {
  Step(focusActionId, timeSlice, busy);
  // A start taken in this step is what the step left of it (a group's row moves with its
  // member's start after the start itself).
  SealWaitingMarks();
}

void ActionManager::Step(std::uint64_t focusActionId, const TimeInterval& timeSlice,
                         ActionBusyState& busy) {
  if (blockAction_) {
    base::CheckedHold hold(busy.lock);
    busy.actionsBlocked = true;
  }
  if (restartOnlyState_) {
    RestartOnlyStep(busy);
    return;
  }
  // Each turn asks the file afresh which actions it holds runs of (once, at its first
  // question), so another connection's commit is seen within a turn.
  runIndexChecked_ = false;
  // No action is taken while the history cannot tell which ran.
  if (!HistoryOpen())
    return;
  MarkReportOnceHistoryReads();
  WriteUnsavedPeriodEnds();
  MarkOwedPeriodEnd();
  if (stateUnsaved_ && !ActionStatesSaved())
    return;
  WriteUnsavedAnalyses();
  if (activeAction_) {
    if (activeAction_->DoWork(timeSlice))
      CompleteActiveAction(busy);
    return;
  }
  ReadUIReplies();
  if (blockAction_) {
    if (blockActionTimer_ > host_.MonotonicNow())
      return;
    blockAction_ = false;
    base::CheckedHold hold(busy.lock);
    busy.actionsBlocked = false;
  }
  Walk(focusActionId, timeSlice);
  StagedRestartCheck();
}

void ActionManager::StateAsNotStarted(std::uint32_t index, const AdviceEntryInfo& entry,
                                      const ActionState& state) {
  // The notation's mark of a new relevant period (a code in force, code 0) holds nothing of
  // its own: it is stated as what the site holds, a relevant action that has not started in
  // this period, as a walk that took it would leave it when nothing holds it. An offer's
  // code 0 says it waits for the user.
  if ((state.actionFlags & ActionStateFlag::codeInForce) == 0 || state.actionCode != 0 ||
      state.TryCount() != 0 || Has(entry.flags, MessageFlag::offer))
    return;
  ActionState s = state;
  s.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::codeInForce);
  host_.SetState(index, s);
}

void ActionManager::StateWaitingStarts() {
  for (const RelevantActionItem& item : list_) {
    if (host_.StopRequested())
      return;
    const AdviceEntryInfo entry = host_.Entry(item.adviceIndex);
    if (Has(entry.flags, MessageFlag::relevant) && Has(entry.flags, MessageFlag::complete))
      StateAsNotStarted(item.adviceIndex, entry, host_.State(item.adviceIndex));
  }
}

void ActionManager::PrepareForReport(ActionBusyState& busy) {
  if (restartOnlyState_)
    return;
  const std::uint32_t savedIndex = adviceListIndex_;
  savePos_ = walkPos_;
  walkPos_ = list_.begin();
  DoWork(0, TimeInterval::Second(), busy);
  if (activeAction_)
    DoWork(0, TimeInterval::Millisecond(), busy);
  // A walk the history holds back (not open, or a start or an end it has not taken yet)
  // takes nothing: the actions it would have taken are reported as not started yet.
  if (!activeAction_ && StartsHeldBack())
    StateWaitingStarts();
  adviceListIndex_ = savedIndex;
  walkPos_ = savePos_;
}

void ActionManager::CompleteActiveAction(ActionBusyState& busy) {
  host_.DebugLog("DoWork: Action completed.");
  RunningAction& action = *activeAction_;
  unixUseDelay_ = action.RestartUseDelay();
  unixSecondsDelay_ = action.RestartDelaySeconds();
  const auto restartType = action.RestartType();
  const bool preset = action.RestartPreset();
  const bool aborted = action.Aborted();
  const std::uint32_t index = action.AdviceIndex();
  const std::uint64_t id = action.ActionId();
  {
    base::CheckedHold hold(busy.lock);
    busy.busyActionId = 0;
    busy.busy = false;
    busy.second = false;
  }
  // The end leaves the line the run reached as its last, its end time and, for a run that
  // could not be taken, its failure in the notation before the completion's save: the save,
  // the record and the history's row hold them from here, and a kill before the next save
  // loses nothing of the end.
  action.RecordEnd();
  if (index < host_.AdviceCount() && !host_.IsMultiActionGroupLeader(index)) {
    ActionState s = host_.State(index);
    if (s.EndLine() != s.CurrentLine()) {
      s.SetEndLine(s.CurrentLine());
      host_.SetState(index, s);
    }
  }
  // The run's own row as its end left the notation: the completion's evaluation of the
  // message may begin a new relevant period before the engine writes the end.
  const std::optional<RunRow> made = EndAsMade(action);
  // The record keeps the end's line and time before the completion marks the end saved: a
  // next start that closes the history's run from the record ends it so.
  if (made)
    host_.RecordActiveActionEnd(made->line, made->run.end);
  host_.ProcessActionCompletion(id, index);
  // The history holds the run's end; until it does, nothing else is taken. Its group's row
  // is as the completion's bookkeeping left it.
  RunMark end{id, index, true};
  Seal(end);
  if (made && end.own)
    end.own = made;
  const bool written = WriteOrKeepRun(end);
  // The completion put the period's end in the record (the action went not relevant after
  // its run): the history takes it before the record goes.
  owedPeriodEnd_.reset();
  if (RunPeriodEnded(id, index, true))
    OwePeriodEnd(end);
  // The completion keeps the record of the running action until a save and the history
  // hold the end: a kill meanwhile leaves the next start what it needs to close the run.
  const bool saved = host_.ChangedSitesSaved();
  if (written && saved && WriteOwedPeriodEnd()) {
    host_.ClearActiveActionRecord();
  } else {
    stateUnsaved_ = true;
    endUnsaved_ = true;
    endMarked_ = saved;  // the completion marked it so
    periodEndMarked_ = false;
    MarkOwedPeriodEnd();
    if (!saved || owedPeriodEnd_)
      nextSaveTry_ = NextTry();
  }
  if (gatherAfterAction_) {
    gatherAfterAction_ = false;
    host_.GatherActionSite(index);
  }
  activeAction_.reset();
  actionOfInterestReleased_ = false;
  if (restartType != kNoCommand && !aborted)
    RequestRestartAfter(index, restartType, preset);
  AfterCompletion();
}

void ActionManager::RequestRestartAfter(std::uint32_t index,
                                        ActionShellParser::CommandType restartType, bool preset) {
  try {
    const std::uint32_t leader = host_.GroupLeaderIndex(index);
    ActionState state = host_.State(leader);
    state.actionFlags |= ActionStateFlag::restartPending;
    if (restartType == kRestart)
      state.actionFlags |= ActionStateFlag::restartNotShutdown;
    else
      state.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::restartNotShutdown);
    host_.SetState(leader, state);
    host_.SetGlobalRestartPending();
    TakeActionRequest request;
    request.adviceIndex = index;
    request.useDelay = unixUseDelay_;
    request.delaySeconds = unixSecondsDelay_;
    request.restartType = restartType;
    request.restartPreset = !preset;
    bool remove = false;
    host_.TakeAction(request, nullptr, remove);
  } catch (...) {
    // The restart request is made again from the pending mark on the next pass.
  }
}

void ActionManager::AfterCompletion() {
  if (!host_.InDesiredFipsMode() && host_.DesiredFipsMode() != desiredFipsModeAtStart_ &&
      !host_.ClientRestart())
    host_.SetStopRequest(28);
  if (host_.TakeTranscodeRestartNeeded() && !host_.ClientRestart())
    host_.ClientLog(
        "Unable to restart to accept new masthead transcoder settings - continuing with "
        "existing settings");
}

namespace {

std::uint32_t Instantiation(const ActionState& s) {
  return static_cast<std::uint32_t>(s.RunCount()) + (s.TryCount() == 0 ? 1 : 0);
}

void Fail(ActionState& s, std::uint8_t code) {
  s.actionFlags |= ActionStateFlag::codeInForce;
  s.actionCode = code;
}

}  // namespace

void ActionManager::ReadUIReplies() {
  std::vector<EngineUIReply> replies;
  for (EngineUIReply reply; host_.NextUIReply(reply); reply = EngineUIReply())
    replies.push_back(std::move(reply));
  std::string pageName, pageText;
  std::uint32_t pageNumber = 0;
  bool pageRequested = false;
  for (const EngineUIReply& reply : replies) {
    try {
      HandleUIReply(reply, pageName, pageText, pageNumber, pageRequested);
    } catch (...) {
      // One bad reply (an action gone meanwhile) does not keep the others from being read.
    }
  }
  if (pageRequested)
    host_.MakePageAvailable(pageName, pageText, pageNumber);
}

void ActionManager::HandleUIReply(const EngineUIReply& reply, std::string& pageName,
                                  std::string& pageText, std::uint32_t& pageNumber,
                                  bool& pageRequested) {
  using namespace ui_reply;
  std::visit(
      Overloaded{
          [&](const Offer& r) { OfferReply(r); },
          [&](const Action& r) { ActionReply(r); },
          [&](const ui_reply::RemindTime& r) { host_.SetRemindTime(r.time); },
          [&](const ui_reply::RemindInterval& r) {
            host_.SetRemindIntervalSeconds(static_cast<std::uint32_t>(
                r.interval.Microseconds() / TimeInterval::Second().Microseconds()));
          },
          [&](const RunAtTime& r) {
            host_.SetRunAtTime(FindActionLocation(r.actionId, false), r.time);
          },
          [&](const PageRequest& r) {
            pageName = r.pageName;
            pageText = r.pageText;
            pageNumber = r.number;
            pageRequested = true;
          },
          [&](const UserLoggedOut&) { StartBlockActionTimer(); },
          [&](const UserLoggedIn& r) { LoginMessage(r.status, r.user, true); },
          [&](const SessionError& r) { LoginMessage(r.status, r.user, false); },
          [&](const ErrorMessage& r) {
            if (r.kind == ErrorMessage::kFontError)
              host_.ClientLog("UI FontError -- " + r.text);
            if (r.kind == ErrorMessage::kTranscodeError)
              host_.ClientLog("TranscodeError -- " + r.text);
          },
          [&](const Activity& r) {
            if (r.event == Activity::kActive || r.event == Activity::kIdle)
              host_.ActivityEvent(Activity::kTypeId, r.event, r.time, r.session);
          },
          [&](const LogOff& r) { host_.ActivityEvent(LogOff::kTypeId, 0, host_.Now(), r.session); },
          [&](const LogOn& r) { host_.ActivityEvent(LogOn::kTypeId, 0, host_.Now(), r.session); },
          [&](const ConstraintChange& r) {
            if (r.constraintType != 0)
              return;
            std::uint32_t index = 0;
            if (!FindActionAndAdjustRelevantActionItem(r.actionId, false, false, kNoCommand, index))
              return;
            ActionState s = host_.State(index);
            Fail(s, r.failureCode);
            s.actionFlags |= ActionStateFlag::started;
            host_.SetState(index, s);
            host_.SetReportPending();
          },
          [&](const RetryRequest& r) {
            if (!host_.SelfServiceEnabled())
              return;
            RelevantActionItem& item = FindRelevantActionInSet(r.actionId);
            ActionState s = host_.State(item.adviceIndex);
            if ((s.actionFlags & ActionStateFlag::codeInForce) != 0 &&
                s.actionCode == failure_codes::retryDelay) {
              item.walkHold = false;
              item.acceleratedUI = true;
              s.actionFlags |= ActionStateFlag::retryRequested;
              host_.SetState(item.adviceIndex, s);
            }
          },
          [&](const Other&) { host_.DebugLog("Unexpected UI message"); },
      },
      reply);
}

void ActionManager::UIError(std::uint64_t actionId, std::uint32_t errorCode, std::uint32_t index,
                            ActionState& s) {
  host_.LogActionErrorNumber(actionId, index, errorCode);
  Fail(s, failure_codes::uiError);
  s.secondByte = static_cast<std::uint8_t>(errorCode);
  host_.SetState(index, s);
}

void ActionManager::OfferReply(const ui_reply::Offer& r) {
  RelevantActionItem& item = FindRelevantActionInSet(r.actionId);
  const std::uint32_t index = item.adviceIndex;
  item.walkHold = false;
  item.acceleratedUI = r.accelerated;
  ActionState s = host_.State(index);
  if (r.errorCode != 0) {
    UIError(r.actionId, r.errorCode, index, s);
  } else if (r.accepted) {
    host_.DebugLog("Offer accepted by user");
    s.actionFlags |= ActionStateFlag::offerAccepted;
    if ((s.actionFlags & ActionStateFlag::codeInForce) != 0) {
      s.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::codeInForce);
      s.actionCode = 0;
    }
    s.actionFlags |= ActionStateFlag::started;
    host_.SetState(index, s);
    host_.OfferAccepted(index);
    host_.RecordUserResponse(r.actionId, Instantiation(s), 0, r.user);
    host_.CreatePreliminaryActionHistory(item);
  }
  host_.MarkActionAnalysisForEvaluation(index, r.actionId);
  host_.SaveChangedSites();
}

void ActionManager::ActionReply(const ui_reply::Action& r) {
  std::uint32_t index = 0;
  if (!FindActionAndAdjustRelevantActionItem(r.actionId, true, r.replyFlag, r.restartType, index))
    return;
  ActionState s = host_.State(index);
  if (r.errorCode != 0) {
    UIError(r.actionId, r.errorCode, index, s);
    return;
  }
  if (r.cancelled) {
    host_.SetReportPending();
    host_.DebugLog("Action cancelled by user");
    s.actionFlags |= ActionStateFlag::started;
    if (r.restartType != kNoCommand) {
      Fail(s, failure_codes::restartCancelled);
      s.actionFlags &= static_cast<std::uint16_t>(
          ~(ActionStateFlag::restartPending | ActionStateFlag::restartNotShutdown));
      host_.SetState(index, s);
    } else {
      if (Has(host_.Entry(index).flags, MessageFlag::offer))
        s.actionFlags &= static_cast<std::uint16_t>(~ActionStateFlag::offerAccepted);
      Fail(s, failure_codes::userCancelled);
      host_.SetState(index, s);
      host_.RecordUserResponse(r.actionId, Instantiation(s), 1, r.user);
    }
    host_.MarkActionAnalysisForEvaluation(index, r.actionId);
    return;
  }
  if (!r.taken)
    return;
  s.actionFlags |= ActionStateFlag::started;
  host_.SetState(index, s);
  if (r.restartType != kNoCommand) {
    StageRestart(r.actionId, r.restartType, r.force);
    return;
  }
  RelevantActionItem& item = FindRelevantActionInSet(r.actionId);
  if (!r.groupFilter) {
    host_.DebugLog("Action OK with user");
    s.actionFlags |= ActionStateFlag::userAccepted;
    host_.SetState(index, s);
    if (!r.user.empty() || !r.replyFlag)
      host_.RecordUserResponse(r.actionId, Instantiation(s), 0, r.user);
    host_.CreatePreliminaryActionHistory(item);
  } else {
    item.groupFilterTime = host_.Now();
    item.groupFilterSatisfied = true;
    host_.DebugLog("Action group filter satisfied");
  }
}

bool ActionManager::ShouldTake(RelevantActionItem& item, const AdviceEntryInfo& entry,
                               const ActionState& state, bool& remove) {
  const std::uint16_t f = state.actionFlags;
  const bool group = !Has(entry.flags, MessageFlag::leaf);
  if (!group && (f & 0xF8) != 0 && (f & 0x10) == 0) {
    remove = true;
    return false;
  }
  if ((f & 0x8) != 0 || (f & 0x40) != 0)
    return false;
  const bool failed = (f & ActionStateFlag::codeInForce) != 0;
  const std::uint8_t code = state.actionCode;
  const bool offerAwaiting =
      Has(entry.flags, MessageFlag::offer) && (f & ActionStateFlag::offerAccepted) == 0;
  if (failed && !(code == failure_codes::userCancelled && offerAwaiting)) {
    if (StandingFailure(code))
      return false;
    if (code == failure_codes::hashMismatch && !host_.RetryHashMismatch())
      return false;
  }
  if (item.awaitingRegistration)
    return false;
  return !item.constraint.ConstraintNotChanged(state, item.adviceIndex, item.downloads.get(),
                                               host_.Constraints());
}

void ActionManager::Walk(std::uint64_t focusActionId, const TimeInterval& timeSlice) {
  const TimeMark start = host_.MonotonicNow();
  const bool accelerate = host_.AccelerateForUI();
  if (!accelerate)
    skipForChildUI_.Reset();
  // A position left at the end (the list was empty, or its last item went) starts over
  // rather than spending a pass.
  if (focusActionId != 0 || walkPos_ == list_.end())
    walkPos_ = list_.begin();
  bool endAfterThis = false;
  while (walkPos_ != list_.end() && !host_.StopRequested()) {
    // A start or an end the history refused (a group's end met on the way) waits: no other
    // action is taken before it is written.
    if (!unsavedRuns_.empty())
      return;
    const Position it = walkPos_++;
    RelevantActionItem& item = *it;
    const std::uint32_t index = item.adviceIndex;
    adviceListIndex_ = index;
    const AdviceEntryInfo entry = host_.Entry(index);
    if (!Has(entry.flags, MessageFlag::complete) || !entry.actionSite) {
      host_.SetInActionList(index, false);
      Remove(it);
      continue;
    }
    const bool group = !Has(entry.flags, MessageFlag::leaf);
    if (group && !host_.IsMultiActionGroupLeader(index)) {
      Remove(it);
      continue;
    }
    // A notation that counts no run and is not running (its site made anew) takes its runs
    // from the history when the walk first meets it relevant; a group once its file's
    // evaluation has been through its members: their relevance decides their marks.
    if (!item.historyRead && Has(entry.flags, MessageFlag::relevant) &&
        (!group || Has(entry.flags, MessageFlag::beenReceived))) {
      const ActionState fresh = host_.State(index);
      if (fresh.RunCount() != 0 || fresh.TryCount() != 0 || fresh.EndLine() != 0) {
        item.historyRead = true;
      } else if (AwaitsRestartEnd(item, group) || !RestoreRunsFromHistory(item, group)) {
        // Nothing is taken that the history may know to have run.
        StateAsNotStarted(index, entry, fresh);
        if (focusActionId == 0 && host_.MonotonicNow() - start > timeSlice)
          return;
        continue;
      }
    }
    const ActionState state = host_.State(index);
    const std::uint16_t f = state.actionFlags;
    const bool relevant = Has(entry.flags, MessageFlag::relevant);
    // The relevant period of the last run ended: the action went not relevant after it, or
    // a new period began. The history keeps it, so that a site made anew finds the later
    // period a new one.
    if (item.periodEndKeptRun != state.RunCount() && state.RunCount() != 0 &&
        (relevant ? state.TryCount() == 0 : state.TryCount() != 0)) {
      KeepPeriodEnd(item.actionId, state.RunCount());
      item.periodEndKeptRun = state.RunCount();
    }
    if (!relevant && (f & ActionStateFlag::restartPending) == 0) {
      if (group) {
        host_.EndGroupNoLongerRelevant(index);
        if (state.EndLine() != 0)
          RecordGroupEnd(index);  // it was running: its end is the group's
      }
      if (Has(entry.flags, MessageFlag::offer))
        host_.TellUI(ActionEngineHost::UIRemoval::offer, item.actionId);
      if (state.TryCount() == 0)
        host_.TellUI(ActionEngineHost::UIRemoval::action, item.actionId);
      host_.SetInActionList(index, false);
      Remove(it);
      continue;
    }
    if ((f & ActionStateFlag::done) != 0 && (f & ActionStateFlag::restartPending) == 0) {
      // The evaluation of the index may mark it done before the engine takes it again: one
      // more evaluation records its retry limit's hold, as when the engine marks it itself.
      if (group || item.doneEvaluated) {
        Remove(it);
        continue;
      }
      item.doneEvaluated = true;
    }
    if (item.walkHold)
      continue;
    if (stagedRestartOnlyState_ && group && (f & ActionStateFlag::codeInForce) != 0 &&
        state.actionCode == failure_codes::restartPending)
      continue;
    if (!Has(entry.flags, MessageFlag::beenReceived))
      continue;

    const bool matches = focusActionId != 0
                             ? entry.contentId == focusActionId
                             : (!scanningHighPriority_ || Has(entry.flags, MessageFlag::urgent));
    if (matches) {
      const bool replied = item.replyArrived;
      item.replyArrived = false;
      if (focusActionId != 0) {
        walkPos_ = list_.begin();
        endAfterThis = true;
      }
      bool remove = false;
      const bool offerAwaiting =
          Has(entry.flags, MessageFlag::offer) && (f & ActionStateFlag::offerAccepted) == 0;
      if (!ShouldTake(item, entry, state, remove)) {
      } else if (accelerate && !item.acceleratedUI && !offerAwaiting &&
                 skipForChildUI_.Skip(host_.Now())) {
        host_.DebugLog("Skipping action " + std::to_string(entry.contentId) +
                       " for child UI acceleration.");
      } else {
        TakeActionRequest request;
        request.adviceIndex = index;
        if ((f & ActionStateFlag::restartPending) != 0) {
          request.restartType =
              (f & ActionStateFlag::restartNotShutdown) != 0 ? kRestart : kShutdown;
        } else {
          request.userApproved = (f & ActionStateFlag::userAccepted) != 0 || replied;
          request.fresh = !request.userApproved;
        }
        if (host_.TakeAction(request, &item, remove))
          return;
        if (remove)
          host_.SetInActionList(index, false);
      }
      if (remove)
        Remove(it);
    }
    if (endAfterThis)
      return;
    if (focusActionId == 0 && host_.MonotonicNow() - start > timeSlice)
      return;
  }
  if (walkPos_ == list_.end()) {
    walkPos_ = list_.begin();
    scanningHighPriority_ = false;
  }
}

void ActionManager::StagedRestartCheck() {
  if (!stagedRestartOnlyState_)
    return;
  for (const RelevantActionItem& item : list_) {
    // Nothing is restarted while the agent stops.
    if (host_.StopRequested())
      return;
    const std::uint16_t f = host_.State(item.adviceIndex).actionFlags;
    if ((f & ActionStateFlag::userAccepted) != 0 && (f & ActionStateFlag::codeInForce) == 0)
      return;
  }
  host_.ForceReport();
  SetRestartOnlyState(true);
  if (!host_.IsAnyRestartPending())
    host_.SetGlobalRestartPending();
  stagedRestartOnlyState_ = false;
}

void ActionManager::LeaveRestartOnlyState(ActionBusyState& busy) {
  SetRestartOnlyState(false);
  base::CheckedHold hold(busy.lock);
  busy.actionsBlocked = false;
}

void ActionManager::RestartOnlyStep(ActionBusyState& busy) {
  if (!host_.IsAnyRestartPending()) {
    host_.ClientLog("Exiting restart only state; no restart pending");
    SetRestartOnlyState(false);
    return;
  }
  const std::string fromAction =
      restartActionId_ != 0 ? " from ActionID " + std::to_string(restartActionId_) : "";
  if (restartCmdType_ != kRestart && restartCmdType_ != kShutdown) {
    host_.ClientLog("Exiting restart only state; invalid command: " +
                    std::to_string(static_cast<std::uint32_t>(restartCmdType_)) + fromAction);
    LeaveRestartOnlyState(busy);
    return;
  }
  if (restartActionId_ != 0) {
    bool valid = false;
    const std::uint32_t count = host_.AdviceCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      const AdviceEntryInfo e = host_.Entry(i);
      if (!e.actionSite || e.contentId != restartActionId_ || !host_.IsLeafOrGroupLeader(i))
        continue;
      // The index tests a message's relevance only once the message is targeted at this
      // computer or has no targeting clause (site content mostly has none, and its
      // targeted flag then stays clear), so having been relevant is what shows the action
      // was meant for this computer.
      valid = Has(e.flags, MessageFlag::beenRelevant);
    }
    if (!valid) {
      host_.ClientLog("Exiting restart only state; invalid ActionID: " +
                      std::to_string(restartActionId_));
      LeaveRestartOnlyState(busy);
      return;
    }
  }
  {
    base::CheckedHold hold(busy.lock);
    busy.actionsBlocked = true;
  }
  if (finalReportPending_) {
    finalReportPending_ = false;
    host_.ClearRestartCommand();
    if (restartCmdType_ == kShutdown || !host_.SkipFinalRestartReport()) {
      host_.ForceReport();
      host_.SendChanges();
    }
  }
  const Instant now = host_.Now();
  const bool attempted = lastRestartAttempt_ != Instant();
  // An attempt time in the future (the clock was set back) counts as long past, so a
  // clock change never holds the restart back.
  const bool recent = attempted && lastRestartAttempt_ <= now &&
                      now - lastRestartAttempt_ <= cRestartAttemptInterval;
  if ((host_.ExistsUILocalLogin() || host_.ExistsUIRemoteLogin()) && !restartForce_ && attempted &&
      !recent) {
    SetRestartOnlyState(false);
    TakeActionRequest request;
    request.adviceIndex = FindActionLocation(restartActionId_, false);
    request.restartRetry = true;
    request.restartType = restartCmdType_;
    bool remove = false;
    host_.TakeAction(request, nullptr, remove);
    return;
  }
  if (recent)
    return;
  // The forced attempts come one per attempt interval: their count and the timeout are
  // compared as time. A timeout of 0 sets no limit.
  const std::uint32_t timeoutMinutes = host_.RestartTimeoutMinutes();
  if (timeoutMinutes != 0 &&
      cRestartAttemptInterval * forcedRestartCount_ >= TimeInterval::Minute() * timeoutMinutes) {
    forcedRestartCount_ = 0;
    finalReportPending_ = true;
    SetRestartOnlyState(false);
    lastRestartAttempt_ = Instant();
    return;
  }
  host_.SetRestartAttempted();
  lastRestartAttempt_ = now;
  host_.SaveChangedSites();
  if (restartForce_)
    ++forcedRestartCount_;

  std::string message = restartCmdType_ == kShutdown ? "Velkor Shutdown" : "Velkor Restart";
  if (restartForce_)
    message += " (Force count:" + std::to_string(forcedRestartCount_) + ")";
  message += fromAction;
  host_.ClientLog(message);

  const unsigned delay = unixUseDelay_ && unixSecondsDelay_ > 60 ? unixSecondsDelay_ : 60;
  const std::vector<std::string> argv = ShutdownCommand(restartCmdType_, delay, message);
  std::string shown;
  for (const std::string& a : argv)
    shown += (shown.empty() ? "" : " ") + a;
  host_.DebugLog("Attempting shutdown/restart " + shown);
  host_.CommandRunner().Run(argv);
  unixUseDelay_ = false;
  unixSecondsDelay_ = 0;
}

}  // namespace orv::action_engine
