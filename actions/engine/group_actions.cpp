#include "actions/engine/group_actions.h"

#include "foundation/base/seams/seams.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_services.h"
#include "content/evaluation/notation_cache.h"

using namespace orv::evaluation;
using namespace orv::base;

namespace orv::action_engine {

namespace {

ContentKindHook gContentKindHook = nullptr;

// Walks the messages that belong to the group; visit returns false to stop.
template <class Visit>
void ForGroupMembers(std::uint32_t leaderIndex, Visit visit) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (leaderIndex >= list.Count())
    return;
  const MessageLocation& leader = list[leaderIndex];
  const std::uint32_t b = leader.RangeBegin();
  const std::uint32_t e = leader.RangeEnd();
  for (std::uint32_t i = leaderIndex + 1; i < list.Count(); ++i) {
    MessageLocation& m = list.At(i);
    if (&m.File() != &leader.File() || m.RangeBegin() < b || m.RangeBegin() >= e ||
        m.RangeEnd() < b || m.RangeEnd() >= e)
      return;
    if (!visit(i, m))
      return;
  }
}

bool IsSubActionMessage(std::uint32_t i, MessageLocation& m) {
  if (!m.Has(MessageFlag::leaf))
    return false;
  {
    NotationReference n(m);
    std::uint16_t flags = n->GetActionState().actionFlags;
    if ((flags & action_state_flags::contentKindMask) != 0)
      return (flags & action_state_flags::action) != 0;
  }
  if (gContentKindHook == nullptr) {
    seams::UninstalledCall(seams::Seam::ContentKindHook);
    return false;
  }
  gContentKindHook(i);
  NotationReference n(m);
  return (n->GetActionState().actionFlags & action_state_flags::action) != 0;
}

}  // namespace

void SetContentKindHook(ContentKindHook hook) {
  gContentKindHook = hook;
  seams::MarkInstalled(seams::Seam::ContentKindHook, hook != nullptr);
}

std::vector<std::uint32_t> SubActionIndices(std::uint32_t leaderIndex) {
  std::vector<std::uint32_t> out;
  ForGroupMembers(leaderIndex, [&](std::uint32_t i, MessageLocation& m) {
    if (IsSubActionMessage(i, m))
      out.push_back(i);
    return true;
  });
  return out;
}

std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t n) {
  std::uint32_t found = AdviceList::TheAdviceList().Count();
  std::uint32_t seen = 0;
  ForGroupMembers(leaderIndex, [&](std::uint32_t i, MessageLocation& m) {
    if (!IsSubActionMessage(i, m))
      return true;
    if (seen++ == n) {
      found = i;
      return false;
    }
    return true;
  });
  return found;
}

std::uint16_t GetNumSubActions(std::uint32_t leaderIndex) {
  return static_cast<std::uint16_t>(SubActionIndices(leaderIndex).size());
}

void GetSubActionIds(std::uint32_t leaderIndex, std::uint16_t& count, std::string& ids,
                     SubActionFacts* facts, std::uint32_t* commandType, Instant* issueDate,
                     bool* issueDateFound) {
  AdviceList& list = AdviceList::TheAdviceList();
  std::vector<std::uint32_t> subs = SubActionIndices(leaderIndex);
  bool dateWanted = issueDate != nullptr && !(issueDateFound != nullptr && *issueDateFound);
  for (std::size_t k = 0; k < subs.size(); ++k) {
    if (k != 0)
      ids += ",";
    ids += std::to_string(list[subs[k]].ContentId());
    if (facts == nullptr)
      continue;
    bool typeWanted = commandType != nullptr && *commandType == 0;
    if (!dateWanted && !typeWanted)
      continue;
    if (dateWanted) {
      Instant date;
      if (facts->IssueDate(subs[k], date)) {
        *issueDate = date;
        if (issueDateFound != nullptr)
          *issueDateFound = true;
        dateWanted = false;
      }
    }
    if (typeWanted)
      *commandType = facts->RestartCommandType(subs[k]);
  }
  count = static_cast<std::uint16_t>(subs.size());
}

bool MAGContainsAction(std::uint32_t leaderIndex, std::uint64_t actionId) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (!list.IsMultiActionGroupLeader(leaderIndex))
    return false;
  bool found = false;
  ForGroupMembers(leaderIndex, [&](std::uint32_t, MessageLocation& m) {
    if (AdviceListServices::The().GetStopRequest())
      return false;
    if (m.Has(MessageFlag::leaf | MessageFlag::complete) && m.ContentId() == actionId) {
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

void ConstrainSubActions(std::uint32_t leaderIndex, std::uint32_t fromIndex, std::uint8_t code) {
  AdviceList& list = AdviceList::TheAdviceList();
  for (std::uint32_t i : SubActionIndices(leaderIndex)) {
    if (i < fromIndex)
      continue;
    NotationReference n(list.At(i));
    const ActionState& s = n->GetActionState();
    if ((s.actionFlags & action_state_flags::failed) != 0 && s.actionCode == code)
      continue;
    ActionState& w = n.Set()->GetActionState();
    w.actionFlags |= action_state_flags::failed;
    w.actionCode = code;
  }
}

void UpdateGroupActive(bool active, ActionState& leaderState, MessageLocation& leader,
                       std::uint16_t subNumber) {
  if (active) {
    SetGroupActive(leaderState, Instant::Now());
    if (!leader.Has(MessageFlag::failed))
      leader.SetFailed(true);
  }
  leaderState.SetCurrentLine(static_cast<std::uint16_t>(subNumber + 1));
}

void MarkGroupLeaderAsChanged(std::uint32_t index) {
  NotationReference n(AdviceList::TheAdviceList().GetMultiActionGroupLeader(index));
  n.Set();
}

void SetGroupActive(ActionState& s, Instant now) {
  s.actionFlags = static_cast<std::uint16_t>((s.actionFlags & ~action_state_flags::failed) |
                                             action_state_flags::active);
  s.actionCode = 0;
  s.CountStart();
  s.SetCurrentLine(0);
  s.SetStartTime(now);
  s.SetEndLine(groupRunningMarker);
}

void SetGroupInactive(ActionState& s, Instant now) {
  bool survives =
      s.actionCode == 0xE2 || s.actionCode == 0xD5 || s.actionCode == 0xD7 || s.actionCode == 0xE4;
  if ((s.actionFlags & action_state_flags::failed) != 0 && !survives) {
    s.actionFlags = static_cast<std::uint16_t>(s.actionFlags & ~action_state_flags::failed);
    s.actionCode = 0;
  }
  s.SetEndLine(0);
  s.SetEndTime(now);
  s.SetRunAt(Instant());
}

void SetGroupInactiveFailure(ActionState& s, std::uint8_t code, Instant now) {
  s.actionFlags |= action_state_flags::failed;
  s.actionCode = code;
  s.SetEndLine(0);
  s.SetEndTime(now);
  s.SetRunAt(Instant());
}

}  // namespace orv::action_engine
