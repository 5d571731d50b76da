#include "actions/engine/action_inspector_data.h"

#include <utility>

#include "actions/engine/active_action.h"
#include "actions/engine/group_actions.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/notation.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/notation_cache.h"
#include "exchange/reports/report_content.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

using namespace orv::downloads;
using namespace orv::reports;
using namespace orv::evaluation;
using namespace orv::values;
using namespace orv::http;
using namespace orv::base;

namespace orv::action_engine {

namespace {

constexpr std::uint16_t kConstrained = 0x1;
constexpr std::uint16_t kRestartRequired = 0x2;
constexpr std::uint16_t kLoginRequired = 0x4;
constexpr std::uint16_t kOfferAccepted = 0x100;
constexpr std::uint16_t kExitCodeValid = 0x4000;
constexpr std::uint8_t kWaitingForRestart = 220;

RecordedRunSource& RecordedRuns() {
  static RecordedRunSource source;
  return source;
}

std::function<bool()>& StartsHeldBack() {
  static std::function<bool()> source;
  return source;
}

std::function<bool(std::uint32_t)>& GroupRunsUntaken() {
  static std::function<bool(std::uint32_t)> source;
  return source;
}

// A state copied since TakeStateHeldBack last ran needed a run the history could not give.
bool gStateHeldBack = false;

bool Waiting(const std::function<bool(std::uint64_t)>& waiting, std::uint64_t id) {
  return waiting && waiting(id);
}

// The last action found and the usable entries visited since the callback last ran; shared
// by every search.
std::uint32_t gLastIndex = 0;
std::uint64_t gLastId = 0;
std::uint32_t gCallCount = 0;

bool UsableAction(AdviceList& list, std::uint32_t i) {
  MessageLocation& m = list.At(i);
  return m.Has(MessageFlag::complete) && m.File().GetSite().GetSiteType().isActionSite &&
         list.IsLeafOrGroupLeader(m, i);
}

}  // namespace

// The action at index i, with what only the engine knows; otherOrigin is the origin of an
// action that is not the running one.
static void FillAction(InspectorActionData& data, std::uint32_t i, const ActiveAction* running,
                       bool canDisplayOffers,
                       const std::function<bool(std::uint64_t)>& waitingForDownloads,
                       std::uint64_t otherOrigin);

void SetRecordedRunSource(RecordedRunSource source) {
  RecordedRuns() = std::move(source);
}

void SetStartsHeldBackSource(std::function<bool()> source) {
  StartsHeldBack() = std::move(source);
}

void SetGroupRunsUntakenSource(std::function<bool(std::uint32_t)> source) {
  GroupRunsUntaken() = std::move(source);
}

bool TakeStateHeldBack() {
  return std::exchange(gStateHeldBack, false);
}

bool CopyInspectorActionData(InspectorActionData& data, const Notation& notation,
                             std::uint32_t adviceIndex, bool groupLeader, bool canDisplayOffers,
                             bool waitingForDownloads) {
  const ActionState& s = notation.GetActionState();
  const MessageFlags flags = notation.Flags();
  data.adviceIndex = adviceIndex;
  data.pending = (flags & MessageFlag::relevant) != 0;
  data.id = notation.ContentId();
  data.dateTrue = notation.DateTrue();
  data.dateFalse = notation.DateFalse();
  data.multiActionGroup = (flags & MessageFlag::multiActionGroup) != 0;
  data.offer = (flags & MessageFlag::offer) != 0;

  bool constrained = (s.actionFlags & kConstrained) != 0;
  std::uint8_t code = s.actionCode;
  // The mark of a new relevant period the engine has not met yet, because it holds every
  // start back: the action is relevant and not started, nothing holds it of its own.
  if (constrained && code == 0 && data.pending && !data.offer && !groupLeader &&
      s.TryCount() == 0 && StartsHeldBack() && StartsHeldBack()())
    constrained = false;
  if (constrained && code == 0 && data.pending && data.offer &&
      (s.actionFlags & kOfferAccepted) == 0)
    code = canDisplayOffers ? inspector_action_codes::offerShown
                            : inspector_action_codes::offerNotShown;

  data.activeLineNumber = s.CurrentLine();
  data.lastActiveLineNumber = s.EndLine();
  data.waitingForDownloads = waitingForDownloads;
  data.subActionId = 0;
  data.subActionOrdinal = -1;

  data.lastChangeTime = notation.DateChanged();
  data.groupLeader = groupLeader;
  data.pendingRestart = (s.actionFlags & kRestartRequired) != 0;
  data.pendingLogin = (s.actionFlags & kLoginRequired) != 0;
  data.firstActiveCount = s.RunCount();
  data.activeCount = s.TryCount();
  data.activeStartTime = s.StartTime();
  data.lastActiveTime = s.EndTime();
  data.constrained = constrained;
  data.constraint = code;
  data.offerAccepted = (s.actionFlags & kOfferAccepted) != 0;
  data.constraintDetail = s.secondByte;
  data.exitCode = s.ExitCode();
  data.exitCodeValid = (s.actionFlags & kExitCodeValid) != 0;
  data.substitutesIntoWrittenFile = false;
  const bool noRun = s.RunCount() == 0 && s.TryCount() == 0 && s.EndLine() == 0;
  // A relevant group or member whose site was made anew: the engine's walk takes its runs
  // from the history (once its file's evaluation has been through the members).
  if (data.pending && noRun && GroupRunsUntaken() && GroupRunsUntaken()(adviceIndex))
    gStateHeldBack = true;
  if (!data.pending && noRun && RecordedRuns()) {
    bool readable = true;
    const std::optional<RecordedRunFacts> run = RecordedRuns()(data.id, readable);
    if (!readable)
      gStateHeldBack = true;
    if (run.has_value()) {
      data.firstActiveCount = run->runCount;
      data.activeCount = run->tryCount;
      data.activeStartTime = run->start;
      data.lastActiveTime = run->end;
      data.activeLineNumber = run->line;
      data.lastActiveLineNumber = run->line;
      if (run->exitCodeValid) {
        data.exitCode = run->exitCode;
        data.exitCodeValid = true;
      }
    }
  }
  return data.exitCodeValid;
}

void CopyGroupLeaderData(InspectorActionData& data, std::uint32_t leaderIndex,
                         bool canDisplayOffers,
                         const std::function<bool(std::uint64_t actionId)>& waitingForDownloads) {
  AdviceList& list = AdviceList::TheAdviceList();
  NotationReference leader(list.At(leaderIndex));
  CopyInspectorActionData(data, *leader, leaderIndex, true, canDisplayOffers, false);
  const ActionState& ls = leader->GetActionState();
  const bool hasCurrent = ls.CurrentLine() > 0;
  const std::uint32_t currentNumber = hasCurrent ? ls.CurrentLine() - 1u : 0;
  const bool running =
      ls.EndLine() != 0 || (data.constrained && data.constraint == kWaitingForRestart);

  Instant lastChange = leader->DateChanged();
  bool someRelevant = false;
  bool someFailed = false;
  bool found = false;
  std::uint32_t n = 0;
  for (;; ++n) {
    const std::uint32_t m = FindSubActionAdviceListIndex(leaderIndex, n);
    if (m >= list.Count())
      break;
    MessageLocation& location = list.At(m);
    NotationReference member(location);
    const ActionState& ms = member->GetActionState();
    const MessageFlags flags = member->Flags();
    if (member->DateFalse() > lastChange)
      lastChange = member->DateFalse();
    if ((ms.actionFlags & kRestartRequired) != 0)
      data.pendingRestart = true;
    if ((ms.actionFlags & kLoginRequired) != 0)
      data.pendingLogin = true;
    if ((flags & MessageFlag::relevant) != 0)
      someRelevant = true;
    if ((flags & MessageFlag::failed) != 0 && (flags & MessageFlag::failedValid) != 0)
      someFailed = true;
    if (hasCurrent && !found && n == currentNumber && location.Has(MessageFlag::beenRelevant)) {
      data.activeLineNumber = ms.CurrentLine();
      data.lastActiveLineNumber = ms.EndLine();
      data.waitingForDownloads = Waiting(waitingForDownloads, member->ContentId());
      data.subActionId = member->ContentId();
      data.subActionOrdinal = static_cast<std::int32_t>(n);
      found = true;
    }
  }
  if (!found) {
    data.subActionId = leader->ContentId();
    data.subActionOrdinal = -1;
    if (running) {
      data.activeLineNumber = static_cast<std::uint16_t>(n > 1 ? n - 1 : 1);
      data.lastActiveLineNumber = ls.EndLine();
      data.waitingForDownloads = false;
      data.constrained = true;
      if (data.constraint != kWaitingForRestart)
        data.constraint = 0;
      if (data.activeCount > 0)
        --data.activeCount;
    } else {
      data.activeLineNumber = ls.CurrentLine();
      data.lastActiveLineNumber = ls.EndLine();
      data.waitingForDownloads = Waiting(waitingForDownloads, leader->ContentId());
    }
  }
  const MessageFlags leaderFlags = leader->Flags();
  const bool content70 = (leaderFlags & MessageFlag::actionContent70) != 0;
  if (content70 && !running && data.pending && !someRelevant)
    data.pending = false;
  data.groupFailed =
      !running && ((leaderFlags & MessageFlag::failed) != 0 || (content70 && someFailed));
  data.active = running;
  data.originId = 0;
  data.lastChangeTime = lastChange;
}

bool GetActiveActionData(const ActiveAction* running, InspectorActionData& data,
                         bool canDisplayOffers,
                         const std::function<bool(std::uint64_t actionId)>& waitingForDownloads) {
  if (running == nullptr)
    return false;
  AdviceList& list = AdviceList::TheAdviceList();
  const std::uint32_t index = running->AdviceIndex();
  if (index >= list.Count())
    return false;
  MessageLocation& location = list.At(index);
  const bool leader =
      location.Has(MessageFlag::multiActionGroup) && !location.Has(MessageFlag::leaf);
  if (leader) {
    CopyGroupLeaderData(data, index, canDisplayOffers, waitingForDownloads);
  } else {
    NotationReference n(location);
    CopyInspectorActionData(data, *n, index, false, canDisplayOffers,
                            Waiting(waitingForDownloads, n->ContentId()));
  }
  data.originId = running->GetOriginPragleId();
  data.active = true;
  data.exitCode = running->ExitCode();
  data.exitCodeValid = running->ExitCodeValid();
  data.substitutesIntoWrittenFile =
      running->Command() != nullptr && running->Command()->SubstitutionFlag();
  return true;
}

bool GetActionDataById(std::uint64_t id, InspectorActionData& data, void (*callback)(),
                       const ActiveAction* running, bool canDisplayOffers,
                       const std::function<bool(std::uint64_t actionId)>& waitingForDownloads) {
  AdviceList& list = AdviceList::TheAdviceList();
  const std::uint32_t count = list.Count();
  auto fill = [&](std::uint32_t i) {
    FillAction(data, i, running, canDisplayOffers, waitingForDownloads, 0);
    gLastIndex = i;
    gLastId = id;
    return true;
  };
  if (gLastIndex < count && gLastId == id && UsableAction(list, gLastIndex) &&
      list.At(gLastIndex).ContentId() == id)
    return fill(gLastIndex);
  const std::uint32_t current = list.CurrentEvaluationIndex();
  const std::uint32_t start = current < count ? current : count;
  auto visit = [&](std::uint32_t i) {
    if (!UsableAction(list, i))
      return false;
    if (callback != nullptr && gCallCount++ >= 11) {
      gCallCount = 0;
      callback();
    }
    return list.At(i).ContentId() == id;
  };
  for (std::uint32_t i = start; i-- > 0;)
    if (visit(i))
      return fill(i);
  for (std::uint32_t i = start; i < count; ++i)
    if (visit(i))
      return fill(i);
  return false;
}

static void FillAction(InspectorActionData& data, std::uint32_t i, const ActiveAction* running,
                       bool canDisplayOffers,
                       const std::function<bool(std::uint64_t)>& waitingForDownloads,
                       std::uint64_t otherOrigin) {
  MessageLocation& location = AdviceList::TheAdviceList().At(i);
  const bool leader =
      location.Has(MessageFlag::multiActionGroup) && !location.Has(MessageFlag::leaf);
  if (leader) {
    CopyGroupLeaderData(data, i, canDisplayOffers, waitingForDownloads);
    return;
  }
  NotationReference n(location);
  CopyInspectorActionData(data, *n, i, false, canDisplayOffers,
                          Waiting(waitingForDownloads, n->ContentId()));
  data.active = running != nullptr && running->ActionId() == n->ContentId();
  if (data.active) {
    data.originId = running->GetOriginPragleId();
    data.exitCode = running->ExitCode();
    data.exitCodeValid = running->ExitCodeValid();
    data.substitutesIntoWrittenFile =
        running->Command() != nullptr && running->Command()->SubstitutionFlag();
  } else {
    data.originId = otherOrigin;
    data.active = data.constrained && data.constraint == kWaitingForRestart;
  }
}

bool GetCurrentActionData(InspectorActionData& data, const ActiveAction* running,
                          bool canDisplayOffers,
                          const std::function<bool(std::uint64_t actionId)>& waitingForDownloads) {
  AdviceList& list = AdviceList::TheAdviceList();
  std::uint32_t index = list.CurrentEvaluationIndex();
  if (index >= list.Count())
    return false;
  const std::uint64_t id = list.At(index).ContentId();
  if ((id & 0x80000000u) != 0) {
    std::uint32_t action = 0;
    if (!ActionIndexFromAnalysis(id, index, action) || action >= list.Count())
      return false;
    index = action;
  }
  FillAction(data, index, running, canDisplayOffers, waitingForDownloads,
             OriginPragleID::Current());
  return true;
}

}  // namespace orv::action_engine
