#include "actions/engine/action_inspector_data.h"

#include "actions/engine/active_action.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/notation.h"
#include "content/evaluation/notation_cache.h"

namespace {

constexpr std::uint16_t kConstrained = 0x1;
constexpr std::uint16_t kRestartRequired = 0x2;
constexpr std::uint16_t kLoginRequired = 0x4;
constexpr std::uint16_t kOfferAccepted = 0x100;
constexpr std::uint16_t kExitCodeValid = 0x4000;

}  // namespace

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
  if (constrained && code == 0 && data.pending && data.offer && (s.actionFlags & kOfferAccepted) == 0)
    code = canDisplayOffers ? inspector_action_codes::offerShown
                            : inspector_action_codes::offerNotShown;

  data.activeLineNumber = s.thirdCounter;
  data.lastActiveLineNumber = s.fourthCounter;
  data.waitingForDownloads = waitingForDownloads;
  data.subActionId = 0;
  data.subActionOrdinal = -1;

  data.lastChangeTime = notation.DateChanged();
  data.groupLeader = groupLeader;
  data.pendingRestart = (s.actionFlags & kRestartRequired) != 0;
  data.pendingLogin = (s.actionFlags & kLoginRequired) != 0;
  data.firstActiveCount = s.firstCounter;
  data.activeCount = s.secondCounter;
  data.activeStartTime = Instant(s.firstMoment);
  data.lastActiveTime = Instant(s.secondMoment);
  data.constrained = constrained;
  data.constraint = code;
  data.offerAccepted = (s.actionFlags & kOfferAccepted) != 0;
  data.constraintDetail = s.secondByte;
  data.exitCode = static_cast<std::int32_t>(s.word);
  data.exitCodeValid = (s.actionFlags & kExitCodeValid) != 0;
  data.substitutesIntoWrittenFile = false;
  return data.exitCodeValid;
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
  NotationReference n(location);
  const bool leader = location.Has(MessageFlag::multiActionGroup) && !location.Has(MessageFlag::leaf);
  const bool waiting = waitingForDownloads && waitingForDownloads(n->ContentId());
  CopyInspectorActionData(data, *n, index, leader, canDisplayOffers, waiting);
  data.originId = running->GetOriginPragleId();
  data.active = true;
  data.exitCode = running->ExitCode();
  data.exitCodeValid = running->ExitCodeValid();
  data.substitutesIntoWrittenFile =
      running->Command() != nullptr && running->Command()->SubstitutionFlag();
  return true;
}
