// State changes of indexed messages: the MessageLocation setters, which keep the entry's
// flags word and the notation in step, and the index operations that apply an evaluation's
// results and decide whether the action engine hears of a relevant item.
#include <string>

#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_services.h"
#include "content/evaluation/message_location.h"
#include "content/evaluation/notation_cache.h"
#include "foundation/base/seams/report_pending.h"
#include "foundation/files/site_type.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// The content-kind bits of the action state's first word, recorded when the message was
// merged.
constexpr std::uint16_t kKindMask = 0xF8;
constexpr std::uint16_t kKindAnalysisType = 0x08;
constexpr std::uint16_t kKindOther = 0x20;
constexpr std::uint16_t kActionFlagged = 0x1000;
constexpr std::uint8_t kActionCodePending = 220;

bool PlainContent(const ActionState& state) {
  std::uint16_t kind = state.actionFlags & kKindMask;
  return kind == 0 || (kind & kKindOther) != 0;
}

bool OfMasterActionSite(const MessageLocation& entry) {
  const SiteType& t = entry.File().GetSite().GetSiteType();
  return t.isActionSite && !t.isOperatorSite && !t.isCustomSite && !t.isMailboxSite;
}

MessageFlags WithBits(MessageFlags flags, MessageFlags bits, bool on) {
  return on ? (flags | bits) : (flags & ~bits);
}

}  // namespace

// ---- MessageLocation

void MessageLocation::StoreFlags(MessageFlags flags) {
  const MessageFlags from = data_.flags;
  data_.flags = flags;
  if (list_ != nullptr && from != flags)
    list_->FlagsChanged(*this, from, flags);
}

void MessageLocation::SetFlag(MessageFlags bit, bool on, void (Notation::*set)(bool)) {
  {
    NotationReference n(*this);
    if (((n->Flags() & bit) != 0) != on)
      (n.Set()->*set)(on);
  }
  StoreFlags(WithBits(data_.flags, bit, on));
}

void MessageLocation::SetOnly(MessageFlags bit, void (Notation::*set)()) {
  {
    NotationReference n(*this);
    if ((n->Flags() & bit) == 0)
      (n.Set()->*set)();
  }
  StoreFlags(data_.flags | bit);
}

void MessageLocation::SetUserRead(bool on) {
  {
    NotationReference n(*this);
    if (((n->Flags() & MessageFlag::userRead) != 0) != on) {
      AdviceListServices::The().LocationChanged(*this);
      AdviceListServices::The().LogUserRead(*this, on);
      n.Set()->SetUserRead(on);
    }
  }
  StoreFlags(WithBits(data_.flags, MessageFlag::userRead, on));
}

void MessageLocation::SetInTrash(bool on, bool) {
  {
    NotationReference n(*this);
    if (((n->Flags() & MessageFlag::inTrash) != 0) != on) {
      AdviceListServices::The().LogDelete(*this, on);
      n.Set()->SetInTrash(on);
    }
  }
  StoreFlags(WithBits(data_.flags, MessageFlag::inTrash, on));
}

void MessageLocation::SetAnalysis(bool on) {
  SetFlag(MessageFlag::analysis, on, &Notation::SetAnalysis);
}
namespace {
// Serials of report marks, unique in the process.
std::uint64_t lastReportMarkSerial = 0;
}  // namespace

void MessageLocation::SetUserNotify(bool on) {
  SetFlag(MessageFlag::userNotify, on, &Notation::SetUserNotify);
  if (on) {
    reportMarkSerial_ = ++lastReportMarkSerial;
    base::MarkReportPending();
  }
}

void MessageLocation::MarkForReport() {
  // Marked already: the notation holds the bit, only the serial is new.
  if (Has(MessageFlag::userNotify)) {
    reportMarkSerial_ = ++lastReportMarkSerial;
    base::MarkReportPending();
  } else
    SetUserNotify(true);
}
void MessageLocation::SetMultiActionGroup(bool on) {
  SetFlag(MessageFlag::multiActionGroup, on, &Notation::SetMultiActionGroup);
}
void MessageLocation::SetExpired(bool on) {
  SetFlag(MessageFlag::expired, on, &Notation::SetExpired);
}
void MessageLocation::SetFailed(bool on) {
  SetFlag(MessageFlag::failed, on, &Notation::SetFailed);
}
void MessageLocation::SetFailedValid(bool on) {
  SetFlag(MessageFlag::failedValid, on, &Notation::SetFailedValid);
}
void MessageLocation::SetOffer(bool on) {
  SetFlag(MessageFlag::offer, on, &Notation::SetOffer);
}
void MessageLocation::SetIncludeApplicability(bool on) {
  SetFlag(MessageFlag::includeApplicability, on, &Notation::SetIncludeApplicability);
}
void MessageLocation::SetActionContent70(bool on) {
  SetFlag(MessageFlag::actionContent70, on, &Notation::SetActionContent70);
}
void MessageLocation::SetSuppressReporting(bool on) {
  SetFlag(MessageFlag::suppressReporting, on, &Notation::SetSuppressReporting);
}
void MessageLocation::SetApplicable(bool on) {
  SetFlag(MessageFlag::applicable, on, &Notation::SetApplicable);
}
void MessageLocation::SetBecameApplicable(bool on) {
  SetFlag(MessageFlag::becameApplicable, on, &Notation::SetBecameApplicable);
}
void MessageLocation::SetBeenTargeted() {
  SetOnly(MessageFlag::beenTargeted, &Notation::SetBeenTargeted);
}
void MessageLocation::SetBeenReceived() {
  SetOnly(MessageFlag::beenReceived, &Notation::SetBeenReceived);
}
void MessageLocation::SetBeenAccepted() {
  SetOnly(MessageFlag::beenAccepted, &Notation::SetBeenAccepted);
}

void MessageLocation::SetPragleID(const unsigned long long& id) {
  const unsigned long long before = contentId_;
  contentId_ = id;
  if (list_ != nullptr && before != id) {
    std::uint32_t i = list_->IndexOf(*this);
    if (i != AdviceList::kNone)
      list_->ContentIdChanged(i, before);
  }
  NotationReference n(*this);
  if (n->ContentId() != id)
    n.Set()->SetPragleID(id);
}

void MessageLocation::SetDateAnalyzed(const Instant& date) {
  NotationReference n(*this);
  n.SetMutable()->SetDateAnalyzed(date);
}

void MessageLocation::SetRelevant(bool relevant, std::uint32_t index, RelevanceReason reason) {
  bool old;
  bool plainKind;
  bool analysisKind;
  {
    NotationReference n(*this);
    old = (n->Flags() & MessageFlag::relevant) != 0;
    if (old != relevant)
      n.Set()->SetRelevant(relevant);
    plainKind = PlainContent(n->GetActionState());
    analysisKind = (n->GetActionState().actionFlags & kKindAnalysisType) != 0;
  }
  if (relevant) {
    StoreFlags((data_.flags | MessageFlag::relevant | MessageFlag::beenRelevant) &
               ~MessageFlag::userRead);
  } else {
    StoreFlags(data_.flags & ~MessageFlag::relevant);
  }
  AdviceList& list = list_ != nullptr ? *list_ : AdviceList::TheAdviceList();
  const bool leader = list.IsMultiActionGroupLeader(index);
  if (old == relevant || !(Has(MessageFlag::leaf) || leader))
    return;
  // The change is reported with the next report.
  MarkForReport();
  AdviceListServices::The().LocationRelevant(*this, relevant);
  if (reason == kRelevanceEvaluated && analysisKind)
    reason = kRelevanceMonitoringAction;
  AdviceListServices::The().LogRelevant(*this, relevant, plainKind && !leader, reason);
}

// ---- AdviceList

void AdviceList::ChangeBackgroundAdvice(MessageLocation& e, std::uint32_t i, bool relevant,
                                        const InspectionFingerprint& fingerprint,
                                        bool multiActionGroup, bool actionContent70, bool targeted,
                                        bool failed, bool expired, bool applicable,
                                        bool becameApplicable) {
  bool any = false;
  bool relevanceChanged = false;
  if (e.Has(MessageFlag::multiActionGroup) != multiActionGroup) {
    e.SetMultiActionGroup(multiActionGroup);
    any = true;
  }
  if (e.Has(MessageFlag::actionContent70) != actionContent70) {
    e.SetActionContent70(actionContent70);
    any = true;
  }
  if (e.Has(MessageFlag::relevant) != relevant) {
    e.SetRelevant(relevant, i, kRelevanceEvaluated);
    if (!relevant)
      e.SetDisplayFlags(e.DisplayFlags() & ~DisplayFlag::heldBack);
    relevanceChanged = true;
    any = true;
  }
  if (targeted && !e.Has(MessageFlag::beenTargeted)) {
    e.SetBeenTargeted();
    any = true;
  }
  if (e.Has(MessageFlag::failed) != failed) {
    e.SetFailed(failed);
    any = true;
  }
  if (e.Has(MessageFlag::expired) != expired) {
    e.SetExpired(expired);
    any = true;
  }
  if (e.Has(MessageFlag::applicable) != applicable) {
    e.SetApplicable(applicable);
    any = true;
  }
  if (e.Has(MessageFlag::becameApplicable) != becameApplicable) {
    e.SetBecameApplicable(becameApplicable);
    any = true;
  }
  if (any)
    changed_ = true;
  AddRelevantAction(false, relevant, e, i, relevanceChanged);
  e.SetFingerprint(fingerprint);
}

void AdviceList::AddRelevantAction(bool notAnAction, bool relevant, MessageLocation& entry,
                                   std::uint32_t i, bool relevanceChanged) {
  if (!entry.Has(MessageFlag::complete) || (entry.DisplayFlags() & DisplayFlag::heldBack) != 0 ||
      !OfMasterActionSite(entry))
    return;
  const bool leader = IsMultiActionGroupLeader(i);
  if (notAnAction && !leader) {
    if (relevant)
      entry.SetDisplayFlags(entry.DisplayFlags() | DisplayFlag::heldBack);
    return;
  }
  AdviceListServices& services = AdviceListServices::The();
  if (entry.Has(MessageFlag::offer))
    services.AddOffer(entry, i, relevanceChanged);

  BufferedNotationReference n(entry);
  const ActionState& state = n->GetActionState();
  const bool flagged = (state.actionFlags & kActionFlagged) != 0;
  bool pending = false;
  if (!relevant && entry.Has(MessageFlag::beenRelevant) && leader)
    pending = state.EndLine() != 0 ||
              ((state.actionFlags & 0x1) != 0 && state.actionCode == kActionCodePending);
  if (!(relevant || pending || flagged))
    return;
  if (entry.Has(MessageFlag::leaf | MessageFlag::multiActionGroup)) {
    std::uint32_t leaderIndex;
    try {
      leaderIndex = GetMultiActionGroupLeaderIndex(i);
    } catch (const NoGroupLeader&) {
      // A group part without its group: nothing the action engine could run.
      return;
    }
    MessageLocation& groupLeader = entries_[leaderIndex];
    services.AddRelevantAction(groupLeader, leaderIndex, relevanceChanged);
    if (groupLeader.Has(MessageFlag::offer))
      services.AddOffer(groupLeader, leaderIndex, relevanceChanged);
    if (relevanceChanged)
      services.PurgeActivationConstraintOptimization(leaderIndex);
  } else if (entry.Has(MessageFlag::leaf) || leader) {
    services.AddRelevantAction(entry, i, relevanceChanged);
  }
}

void AdviceList::AdviceEnd(std::uint32_t i, std::uint32_t end, const MessageFlags& flags) {
  MessageLocation& e = entries_[i];
  e.SetRangeEnd(end);
  e.PatchFlags(flags | MessageFlag::complete);
  AddRelevantAction(false, e.Has(MessageFlag::relevant), e, i, false);
}

SubsequentRelevanceState DetermineSubsequentRelevanceState(ConstData value) {
  static const std::string targeting = "Targeting";
  static const std::string expiration = "Expiration";
  static const std::string failure = "Failure";
  static const std::string applicability = "Applicability";
  auto is = [&](const std::string& text) {
    return value == ConstData(text.data(), text.data() + text.size());
  };
  if (is(targeting))
    return SubsequentRelevanceState::targeting;
  if (is(expiration))
    return SubsequentRelevanceState::expiration;
  if (is(failure))
    return SubsequentRelevanceState::failure;
  if (is(applicability))
    return SubsequentRelevanceState::applicability;
  return SubsequentRelevanceState::none;
}

}  // namespace orv::evaluation
