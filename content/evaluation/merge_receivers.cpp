/*
 * Builds an index entry for each message as its file is read, then joins it with the notation held
 * from the previous text. Header values gather in members that Start clears; StartBody turns them
 * into flags and adds the entry through AdviceStart. ReceiveEnd closes it through
 * AdviceTransferEnd, which settles its end, flags and kind of content and marks it complete.
 * RestoreAdvice makes a complete entry from stored values instead.
 */
#include "content/evaluation/merge_receivers.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/numbers/win_version.h"
#include "foundation/base/time/token_table.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/notation_holder.h"
#include "trust/registry/message_file.h"

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

enum Field : unsigned {
  kIgnored = 0,
  kContentType = 1,
  kContentId = 2,
  kUrgent = 3,
  kComponentType = 4,
  kOffer = 5,
  kSuppress = 6,
  kMinimumVersion = 7,
  kInclude = 8,
};

// ORDER: sorted by name in unsigned byte order.
constexpr TokenTableAssociation<unsigned> kFields[] = {
    {"content-type", kContentType},
    {"x-action-component-type", kComponentType},
    {"x-action-suppress-reporting", kSuppress},
    {"x-include-in-group-applicability", kInclude},
    {"x-offer", kOffer},
    {"x-pragle-id", kContentId},
    {"x-pragle-urgent", kUrgent},
    {"x-velkor-minimum-required-client-version", kMinimumVersion},
    {nullptr, kIgnored},
};
constexpr TokenTable<unsigned> kFieldTable(kFields);

bool Equals(ConstData value, const char* text) {
  const std::size_t n = std::strlen(text);
  return value.Length() == n && std::memcmp(value.begin(), text, n) == 0;
}

// Only value is folded to lower case, so text must be given in lower case.
bool EqualsIgnoringCase(ConstData value, const char* text) {
  const std::size_t n = std::strlen(text);
  if (value.Length() != n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char a = value.begin()[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<unsigned char>(a - 'A' + 'a');
    if (a != static_cast<unsigned char>(text[i]))
      return false;
  }
  return true;
}

// Entries keep offsets in 32 bits: 4294967295 still passes, while 4294967296 throws instead of
// wrapping to 0.
std::uint32_t Fit32(std::uint64_t offset) {
  if (offset > 0xFFFFFFFFu)
    throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(offset);
}

// Bits of the action state that say what kind of content a message is.
constexpr std::uint16_t kKindBits = 0xF8;
// The five kinds are single bits that together fill kKindBits, so clearing the mask and setting
// one bit replaces the kind.
constexpr std::uint16_t kKindOwnAnalysisType = 0x08;
constexpr std::uint16_t kKindAction = 0x10;
constexpr std::uint16_t kKindOther = 0x20;
constexpr std::uint16_t kKindAnalysis = 0x40;
constexpr std::uint16_t kKindAnalysisTemplate = 0x80;

// The bits that describe the new text and so win over the state taken over.
constexpr MessageFlags kTextBits = MessageFlag::leaf | MessageFlag::urgent |
                                   MessageFlag::multiActionGroup | MessageFlag::offer |
                                   MessageFlag::suppressReporting;

}  // namespace

void FieldCollector::Receive(ConstData d) {
  // A value may come in pieces: 20 bytes and then 20 more keep 20 and 12. The minimum is taken in
  // size_t, so the cast cannot cut a long length.
  const unsigned take = static_cast<unsigned>(std::min<std::size_t>(d.Length(), room - size_));
  std::memcpy(bytes_ + size_, d.begin(), take);
  size_ += take;
}

// ---- The merging readers

void MergeReceiverBase::Start(std::uint64_t offset) {
  AdviceListReceiver::Start(offset);
  // A field missing from this message never reaches its collector, so without clearing, the
  // previous message's value would count for it.
  contentId_.Clear();
  componentType_.Clear();
  urgent_.Clear();
  minimumVersion_.Clear();
  include_.Clear();
  offer_ = suppress_ = 0;
}

DataReceiver& MergeReceiverBase::StartField(std::uint64_t offset, ConstData name) {
  switch (kFieldTable[name]) {
    case kContentType:
      return AdviceListReceiver::StartField(offset, name);
    case kContentId:
      return contentId_;
    case kUrgent:
      return urgent_;
    case kComponentType:
      return componentType_;
    // The maker is aimed at the member that takes the number. StartBody counts only the value 1,
    // so "x-offer: 2" marks nothing.
    case kOffer:
      return integer_(offer_);
    case kSuppress:
      return integer_(suppress_);
    case kMinimumVersion:
      return minimumVersion_;
    case kInclude:
      return include_;
    default:
      return DataReceiver::Ignore();
  }
}

LineReceiver& MergeReceiverBase::StartBody(std::uint64_t offset) {
  LineReceiver& result = AdviceListReceiver::StartBody(offset);
  bool parentGroup = false;
  bool parentContent70 = false;
  GetParentAttributes(parentGroup, parentContent70);
  const bool group = parentGroup || Equals(componentType_.Value(), "Group Header");
  // A part cannot take away a mark its parent has: 6.9 inside a 7.0 group keeps content70. Without
  // an inherited mark, 7.0 and 9.5.1 set it and 6.9 does not.
  bool content70 = parentContent70;
  if (!content70 && !minimumVersion_.Empty())
    content70 = WinVersion(7, 0, 0, 0, 4) <= WinVersionFromString(minimumVersion_.Value());
  const unsigned long long id = ConstDataToUint64(contentId_.Value());
  const bool include = include_.Empty() || !EqualsIgnoringCase(include_.Value(), "false");
  // Both offsets are checked before AdviceStart, so one too large throws with no entry added. The
  // body's start serves as the entry's end until ReceiveEnd.
  const std::uint32_t begin = Fit32(MessageStart());
  const std::uint32_t reached = Fit32(offset);
  List().AdviceStart(File(), AdviceListIndex(), begin, reached, ParentAdviceListIndex(),
                     AnalysisType(), Leaf(), Equals(urgent_.Value(), "true"), kNoFingerprint, group,
                     content70, id, offer_ == 1, suppress_ == 1, include);

  if (!Leaf() || &result != &LineReceiver::Ignore())
    return result;
  kindAnalysis_ = kindAnalysisTemplate_ = kindAction_ = kindOwnAnalysisType_ = false;
  const MIMEType type = ContentType().Type();
  if (type == MIMEType::ApplicationXVelkorDeVuvaziAnalysis) {
    kindOwnAnalysisType_ = true;
  } else if (type == MIMEType::MultipartRelated && AnalysisType()) {
    kindAnalysis_ = true;
  } else if (type == MIMEType::MultipartRelated) {
    // Without an analysis type the kind shows only in the parts, so the filler reads the body. It
    // is a member because ReceiveEnd still asks it for the answers.
    filler_ = std::make_unique<LeafContentFiller>(type, ContentType().Boundary());
    return filler_->StartBody(offset);
  }
  return result;
}

void MergeReceiverBase::ReceiveEnd(std::uint64_t offset) {
  AdviceListReceiver::ReceiveEnd(offset);
  const std::uint32_t i = AdviceListIndex();
  if (filler_) {
    kindAnalysisTemplate_ = filler_->AnalysisTemplate();
    kindAction_ = filler_->Action();
    // Kept any longer, the filler would give this leaf's answers to the next message that ends.
    filler_.reset();
  }
  const std::uint32_t end = Fit32(offset);
  // An empty holder stands in for a null Holder(), so AdviceTransferEnd gets a reference either
  // way.
  static const NotationHolder none;
  const NotationHolder& holder = Holder() != nullptr ? *Holder() : none;
  // The kind members describe a leaf. A container ends after its parts, when they may still hold a
  // part's answers, so it passes false for each.
  if (Leaf())
    List().AdviceTransferEnd(kindAnalysis_, kindOwnAnalysisType_, kindAnalysisTemplate_,
                             kindAction_, holder, i, end);
  else
    List().AdviceTransferEnd(false, false, false, false, holder, i, end);
}

MergeAdvisoryReceiver::MergeAdvisoryReceiver(NotationHolder& holder, AdviceList& list,
                                             MessageFile& file)
    : MergeReceiverBase(list), holder_(holder) {
  StartFile(file);
}

void MergeAdvisoryReceiver::Commit() {
  holder_.Commit();
}

MergeBackgroundReceiver::MergeBackgroundReceiver(AdviceList& list) : MergeReceiverBase(list) {}

// Defined here because the header only declares NotationHolder, and unique_ptr needs the whole
// type to delete it.
MergeBackgroundReceiver::~MergeBackgroundReceiver() = default;

void MergeBackgroundReceiver::StartFile(MessageFile& file) {
  // The last file's holder goes first: if a later step throws, Holder() is null and not another
  // file's notations.
  ReleaseAll();
  AdviceListReceiver::StartFile(file);
  holder_ = std::make_unique<NotationHolder>(file);
}

void MergeBackgroundReceiver::ReleaseAll() {
  AdviceListReceiver::ReleaseAll();
  holder_.reset();
}

void MergeBackgroundReceiver::Commit() {
  if (holder_)
    holder_->Commit();
}

// ---- The index's side

void AdviceList::AdviceStart(MessageFile& file, std::uint32_t index, std::uint32_t rangeBegin,
                             std::uint32_t rangeEnd, std::uint32_t parentIndex, bool analysis,
                             bool leaf, bool urgent, const InspectionFingerprint& fingerprint,
                             bool group, bool content70, const unsigned long long& id, bool offer,
                             bool suppress, bool includeApplicability) {
  // Entries are appended, so index must be the next free one. A parent comes earlier or is the
  // entry itself (distance 0); parent 3 of entry 5 gives 2. The check keeps that subtraction from
  // wrapping.
  if (index != Count() || parentIndex > index)
    throw InvalidIndex();
  MessageFlags flags = 0;
  if (analysis)
    flags |= MessageFlag::analysis;
  if (leaf)
    flags |= MessageFlag::leaf;
  if (urgent)
    flags |= MessageFlag::urgent;
  if (group)
    flags |= MessageFlag::multiActionGroup;
  if (offer)
    flags |= MessageFlag::offer;
  if (content70)
    flags |= MessageFlag::actionContent70;
  if (suppress)
    flags |= MessageFlag::suppressReporting;
  if (includeApplicability)
    flags |= MessageFlag::includeApplicability;
  const std::uint32_t i = AddEntry(
      file, PersistentMessageLocationData{0, rangeBegin, rangeEnd, index - parentIndex}, id);
  MessageLocation& e = entries_[i];
  e.SetFingerprint(fingerprint);
  e.PatchFlags(flags);
}

void AdviceList::AdviceTransferEnd(bool kindAnalysis, bool kindOwnAnalysisType,
                                   bool kindAnalysisTemplate, bool kindAction,
                                   const NotationHolder& holder, std::uint32_t i,
                                   std::uint32_t end) {
  MessageLocation& e = entries_[i];
  // Set before TransferNotation, which is handed the entry's location data.
  e.SetRangeEnd(end);
  const bool leader = IsMultiActionGroupLeader(i);
  const MessageFlags held =
      holder.TransferNotation(e.File(), e.ContentId(), e.Ordinal(), e.LocationData(), leader);
  // An entry with leaf and held flags urgent and userRead give leaf, userRead and complete: the
  // old urgent mark goes because the new text lacks it.
  e.PatchFlags(((e.Flags() & kTextBits) | (held & ~kTextBits)) | MessageFlag::complete);

  bool notAnAction = false;
  {
    BufferedNotationReference ref(e);
    std::uint16_t kind = kKindOther;
    // The first match wins, so a leaf with both a template and an action part counts as a
    // template.
    if (kindAnalysis)
      kind = kKindAnalysis;
    else if (kindOwnAnalysisType)
      kind = kKindOwnAnalysisType;
    else if (kindAnalysisTemplate)
      kind = kKindAnalysisTemplate;
    else if (kindAction)
      kind = kKindAction;
    // Set() is asked for only when the kind is not yet recorded. The other bits stay: flags 0x21
    // with kind 0x10 become 0x11.
    if ((ref->GetActionState().actionFlags & kind) == 0) {
      ActionState& state = ref.Set()->GetActionState();
      state.actionFlags = static_cast<std::uint16_t>((state.actionFlags & ~kKindBits) | kind);
    }
    // The analysis bit is not among kTextBits, so the flags taken over may lack it.
    if (kindAnalysis && !e.Has(MessageFlag::analysis))
      e.SetAnalysis(true);
    const std::uint16_t flags = ref->GetActionState().actionFlags;
    notAnAction = (flags & kKindBits) != 0 && (flags & kKindAction) == 0;
  }
  // A group leader is exempt whatever its kind; as a container it is recorded as kKindOther.
  if (notAnAction)
    notAnAction = !leader;
  AddRelevantAction(notAnAction, e.Has(MessageFlag::relevant), e, i, false);
}

void AdviceList::RestoreAdvice(MessageFile& file, std::uint32_t ordinal, std::uint32_t rangeBegin,
                               std::uint32_t rangeEnd, std::uint32_t parentDistance,
                               const MessageFlags& flags, const InspectionFingerprint& fingerprint,
                               const unsigned long long& id, bool checkGroup,
                               bool resetDateAnalyzed) {
  const std::uint32_t i =
      AddEntry(file, PersistentMessageLocationData{0, rangeBegin, rangeEnd, parentDistance}, id);
  MessageLocation& e = entries_[i];
  // A stored ordinal that differs from the one the new entry got, such as 5 for a file's third
  // entry, is out of order.
  if (e.Ordinal() != ordinal)
    throw InvalidIndex();
  e.SetFingerprint(fingerprint);
  e.PatchFlags(flags | MessageFlag::complete);
  if (resetDateAnalyzed)
    e.SetDateAnalyzed(Instant());
  const bool notAnAction = checkGroup && !IsMultiActionGroupLeader(i);
  AddRelevantAction(notAnAction, e.Has(MessageFlag::relevant), e, i, false);
}

}  // namespace orv::evaluation
