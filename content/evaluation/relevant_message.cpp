/*
 * Evaluates the header clauses of one indexed message and brings the message's entry in the
 * AdviceList up to date. AdviceList::Evaluate finds the entry by id and constructs a
 * RelevantMessage, which streams the message from its file into a RelevantMessageFieldReceiver.
 * Each clause goes to a guard as its field arrives; nothing is decided until StartBody, which
 * tests the guards, works out the outcome and hands it over through AdviceStart, ending the read.
 * UpdateRelevance then writes the outcome to the entry and, for a sub-action, evaluates the group
 * leader as well. The order of header fields matters, because a classification field decides which
 * guard the relevance clauses after it feed.
 */
#include "content/evaluation/relevant_message.h"

#include <cstring>
#include <string>

#include "foundation/base/numbers/win_version.h"
#include "foundation/base/time/interval_text.h"
#include "foundation/base/time/token_table.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/advice_list_services.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/open_file.h"
#include "relevance/engine/control_action.h"
#include "relevance/engine/inspector_interruption.h"
#include "trust/registry/message_file.h"
#include "trust/registry/open_file_pool.h"
#include "trust/registry/site.h"
#include "trust/registry/site_services.h"

using namespace orv::http;

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

// StartField and EndField switch on these. kIgnored is also the value between fields, so EndField
// does nothing for a field that was not recognised.
enum Field : unsigned {
  kRelevantWhen,
  kContentType,
  kComponentType,
  kRetryLimit,
  kTryLimit,
  kTryDelay,
  kEndTime,
  kUseUtc,
  kFailedWhen,
  kClassify,
  kReportCriteria,
  kSuccessCriteria,
  kErrorPolicy,
  kMinimumVersion,
  kSiteContext,
  kOffer,
  kIgnored,
};

// ORDER: sorted by name in unsigned byte order.
constexpr TokenTableAssociation<unsigned> kFields[] = {
    {"action-end-time", kEndTime},
    {"action-retry-limit", kRetryLimit},
    {"action-try-delay", kTryDelay},
    {"action-try-limit", kTryLimit},
    {"action-use-utc", kUseUtc},
    {"content-type", kContentType},
    {"site-context", kSiteContext},
    {"x-action-component-type", kComponentType},
    {"x-classify-subsequent-relevance", kClassify},
    {"x-failed-when", kFailedWhen},
    {"x-group-error-policy", kErrorPolicy},
    {"x-offer", kOffer},
    {"x-relevant-when", kRelevantWhen},
    {"x-report-criteria", kReportCriteria},
    {"x-success-criteria", kSuccessCriteria},
    {"x-velkor-minimum-required-client-version", kMinimumVersion},
    {nullptr, kIgnored},
};
constexpr TokenTable<unsigned> kFieldTable(kFields);

// Tested in StartBody: an action with this bit set counts as the action of interest even when the
// background evaluation names another index.
constexpr std::uint16_t kActionFlagInProgress = 0x2;

// Bytes read at a time: a header rarely needs more than one read.
constexpr unsigned kReadSize = 4096;

// A notation is read through a reference, which caches it for the entry; reading changes
// nothing the evaluation reports.
MessageLocation& Loaded(const MessageLocation& entry) {
  return const_cast<MessageLocation&>(entry);
}

// Gives the file name as log text; the quotation marks around it come from the caller's message.
std::string Quoted(const MessageLocation& entry) {
  return LogText(entry.File().Location().Name().NameURef());
}

}  // namespace

// ---- RelevantMessage

RelevantMessage::RelevantMessage(std::uint32_t index, const MessageLocation& entry)
    : result_{entry.Has(MessageFlag::relevant), false, kNoFingerprint},
      targeted_(entry.Has(MessageFlag::beenTargeted)),
      failed_(entry.Has(MessageFlag::failed)),
      expired_(entry.Has(MessageFlag::expired)),
      applicable_(entry.Has(MessageFlag::applicable)),
      becameApplicable_(entry.Has(MessageFlag::becameApplicable)),
      entry_(&entry),
      index_(index) {
  // The members already hold the entry's present flags, so a read that ends without AdviceStart
  // leaves the message as the index knew it.
  Read();
  AdviceList& list = AdviceList::TheAdviceList();
  if (!result_.relevant || index_ >= list.Count() || !list.IsLeafOrGroupLeader(entry, index_))
    return;
  // Every enclosing message must be relevant too.
  std::uint32_t at = index_;
  // ParentDistance counts backwards: an entry at index 7 with distance 2 has its parent at 5. Zero
  // marks an outermost message, and a distance larger than the index ends the walk, since the
  // unsigned subtraction would wrap.
  while (list[at].ParentDistance() != 0 && list[at].ParentDistance() <= at) {
    at -= list[at].ParentDistance();
    // This evaluates the ancestor from its file and does not rely on its stored flag. The
    // constructor may in turn walk up from there. Nothing is written to the ancestor's entry.
    RelevantMessage parent(at, list[at]);
    if (!parent.Relevant()) {
      // The result alone is withdrawn; targeted, failed, applicable and the other states stay as
      // the message's own clauses gave them.
      result_ = GuardResult{false, false, kNoFingerprint};
      return;
    }
  }
}

RelevantMessage::~RelevantMessage() = default;

void RelevantMessage::Read() {
  const MessageLocation& entry = *entry_;
  MessageFile& file = entry.File();
  AdviceList& list = AdviceList::TheAdviceList();
  // Must be in force for the whole loop, because the guards are tested inside lines.Receive, when
  // the header's end leads to StartBody.
  NewEvaluationContext scope(file.GetSite().GetSiteMap(), index_, list.EvaluatingPragleRelevance());
  try {
    PoolUse<OpenFileCache> use(file);
    unsigned char buffer[kReadSize];
    RelevantMessageFieldReceiver fields(*this);
    MessageMaker message(fields);
    LineMaker lines(message);
    lines.Start(entry.RangeBegin());
    // AdviceStart clears keepReading_, so reading stops with the chunk in which the header ended;
    // what is left of that chunk goes to the receiver that ignores the body.
    for (FileReadingLoop loop(Data(buffer, sizeof buffer), file.ReadingPath(), entry.RangeBegin(),
                              entry.RangeEnd());
         !loop.Done() && keepReading_; ++loop)
      lines.Receive(loop.Chunk());
    lines.ReceiveEnd();
  } catch (const MessageFileError&) {
    // Passed on as it is; the last handler would log it and wrap it a second time.
    throw;
  } catch (const ControlAction&) {
    // A ControlAction means either that a stop was requested, which the caller must learn of, or
    // that an expression ran too long. The second case is logged and the message is treated as
    // unchanged, so one slow clause does not end the whole evaluation.
    if (AdviceListServices::The().GetStopRequest())
      throw;
    BackgroundEvaluationServices::The().SiteLog(
        &file.GetSite(), "RelevantMessage: expression taking too long, file '" + Quoted(entry) +
                             "', pragle id " + std::to_string(entry.ContentId()));
    // The start values stand.
    result_ = GuardResult{entry.Has(MessageFlag::relevant), false, kNoFingerprint};
    // Everything AdviceStart can set is put back, however far the read had come. The states that
    // have no flag in the entry go back to false.
    targeted_ = entry.Has(MessageFlag::beenTargeted);
    failed_ = entry.Has(MessageFlag::failed);
    expired_ = entry.Has(MessageFlag::expired);
    applicable_ = entry.Has(MessageFlag::applicable);
    becameApplicable_ = entry.Has(MessageFlag::becameApplicable);
    retryDelaySet_ = runToCompletion_ = abortOnError_ = subAction_ = false;
    childBecameApplicable_ = false;
  } catch (...) {
    // An interruption says nothing about the file, so it must not become a MessageFileError, for
    // which Evaluate would report the file as problematic.
    if (IsInspectorInterruption())
      throw;
    // A file that went or no longer holds the message the index says it holds.
    SiteServices::The().ClientLog(U8("MFE: Turning ... into MessageFileError in RelevantMessage"));
    throw MessageFileError(file);
  }
}

// Takes the whole outcome in one step from StartBody. Until then the members keep their start
// values, so a clause that throws halfway leaves no mixture of old and new states.
void RelevantMessage::AdviceStart(const GuardResult& result, std::uint64_t offset, MIMEType type,
                                  const Outcome& o) {
  result_ = result;
  bodyOffset_ = offset;
  contentType_ = type;
  keepReading_ = false;
  targeted_ = o.targeted;
  failed_ = o.failed;
  expired_ = o.expired;
  retryDelaySet_ = o.retryDelaySet;
  runToCompletion_ = o.runToCompletion;
  abortOnError_ = o.abortOnError;
  applicable_ = o.applicable;
  becameApplicable_ = o.becameApplicable;
  subAction_ = o.subAction;
  childBecameApplicable_ = o.childBecameApplicable;
}

// ---- RelevantMessageFieldReceiver

RelevantMessageFieldReceiver::RelevantMessageFieldReceiver(RelevantMessage& message)
    : message_(message),
      relevanceGuard_(AdviceListReceiver::context),
      targetGuard_(AdviceListReceiver::context),
      failGuard_(AdviceListReceiver::context),
      expireGuard_(AdviceListReceiver::context) {}

RelevantMessageFieldReceiver::~RelevantMessageFieldReceiver() = default;

// Clears what an earlier message could have left behind. The relevance starts as the message's
// present result with relevanceKnown_ off, so StartBody can tell a tested verdict from an
// inherited one. The classification starts as applicability, which is where a relevance clause
// goes when no classification field came before it.
void RelevantMessageFieldReceiver::Start(std::uint64_t /*offset*/) {
  for (GuardReceiver* g : {&relevanceGuard_, &targetGuard_, &failGuard_, &expireGuard_})
    g->Reset();
  relevance_ = message_.Result();
  relevanceKnown_ = false;
  hasRelevance_ = hasTargeting_ = hasFailure_ = hasExpiration_ = failureAsRelevance_ = false;
  classification_ = Classification::applicability;
  field_ = kIgnored;
  tryLimit_ = retryLimit_ = useUtc_ = offer_ = 0;
  retryDelay_ = TimeInterval::Zero();
  contentType_.Reset(MIMEType::TextPlain);
  // The receivers have different types; the casts give the list the single element type it needs.
  for (DataReceiver* t :
       {static_cast<DataReceiver*>(&componentType_), static_cast<DataReceiver*>(&retryDelayText_),
        static_cast<DataReceiver*>(&endTime_), static_cast<DataReceiver*>(&classify_),
        static_cast<DataReceiver*>(&reportCriteria_), static_cast<DataReceiver*>(&successCriteria_),
        static_cast<DataReceiver*>(&errorPolicy_), static_cast<DataReceiver*>(&minimumVersion_),
        static_cast<DataReceiver*>(&siteContext_)})
    t->Start();
}

// hasRelevance_ is set for every class, so a message whose sole clause is a targeting clause still
// gets a newly computed result in StartBody.
DataReceiver& RelevantMessageFieldReceiver::RelevantWhen() {
  hasRelevance_ = true;
  switch (classification_) {
    case Classification::targeting:
      hasTargeting_ = true;
      return targetGuard_;
    case Classification::expiration:
      hasExpiration_ = true;
      return expireGuard_;
    case Classification::failure:
      // Both this and the separate failure field feed failGuard_, but only a clause classified as
      // failure sets failureAsRelevance_, which makes the failure a condition for relevance as
      // well.
      hasFailure_ = failureAsRelevance_ = true;
      return failGuard_;
    case Classification::applicability:
      break;
  }
  return relevanceGuard_;
}

DataReceiver& RelevantMessageFieldReceiver::StartField(std::uint64_t /*offset*/, ConstData name) {
  field_ = kFieldTable[name];
  switch (field_) {
    case kRelevantWhen:
      return RelevantWhen();
    case kContentType: {
      // Static because the reference returned must outlive this call, and one for each thread so
      // that two threads do not parse into the same object.
      static thread_local StructuredFieldMaker maker;
      return maker(contentType_);
    }
    case kComponentType:
      return componentType_;
    case kRetryLimit:
      // The integer fields share one receiver, bound anew to the wanted variable each time; this
      // works because a field ends before the next one starts.
      return integer_(retryLimit_);
    case kTryLimit:
      return integer_(tryLimit_);
    case kTryDelay:
      return retryDelayText_;
    case kEndTime:
      return endTime_;
    case kUseUtc:
      return integer_(useUtc_);
    case kFailedWhen:
      hasFailure_ = true;
      return failGuard_;
    case kClassify:
      return classify_;
    case kReportCriteria:
      return reportCriteria_;
    case kSuccessCriteria:
      return successCriteria_;
    case kErrorPolicy:
      return errorPolicy_;
    case kMinimumVersion:
      return minimumVersion_;
    case kSiteContext:
      return siteContext_;
    case kOffer:
      return integer_(offer_);
    default:
      return DataReceiver::Ignore();
  }
}

// These two fields can be interpreted only once their text is complete. The new class holds for
// the relevance clauses that follow, until another classification field; clauses already received
// stay with their guard. An empty or unreadable delay becomes zero, which StartBody takes as no
// retry delay set.
void RelevantMessageFieldReceiver::EndField(std::uint64_t /*offset*/) {
  if (field_ == kClassify) {
    classification_ = ClassifySubsequentRelevance(classify_.Value(), classification_);
  } else if (field_ == kTryDelay) {
    NullOr<TimeInterval> read = TryTextToInterval(retryDelayText_.Value());
    retryDelay_ = retryDelayText_.Empty() || read.IsNull() ? TimeInterval::Zero() : *read;
  }
  field_ = kIgnored;
}

// For clauses where just the verdict counts. The relevance clause is tested separately, with the
// previous result passed in and the fingerprint kept.
bool RelevantMessageFieldReceiver::Test(GuardReceiver& guard) {
  guard.Test();
  return guard.IsRelevant();
}

bool RelevantMessageFieldReceiver::ActionContent70() const {
  if (minimumVersion_.Empty())
    return false;
  return WinVersion(7, 0, 0, 0, 4) <= WinVersionFromString(minimumVersion_.Value());
}

// Works out whether the action could apply now, apart from whether it has just begun to. Both
// callers pass o.failed as the failed argument, so a failure clause tested here changes the
// outcome directly. When the action is in progress it returns early, and the applicability flags
// stay as the entry had them.
void RelevantMessageFieldReceiver::DetermineApplicability(const MessageLocation& entry,
                                                          bool groupHeader, bool expired,
                                                          bool targetResult, bool customRelevance,
                                                          bool& failed, RelevantMessage::Outcome& o,
                                                          bool& actionInProgress) {
  AdviceList& list = AdviceList::TheAdviceList();
  const std::uint32_t index = message_.Index();
  // The comparison with the index comes before the subtraction, so a distance that points before
  // the list's start is not followed.
  const bool parentGroup = entry.ParentDistance() != 0 && entry.ParentDistance() <= index &&
                           list[index - entry.ParentDistance()].Has(MessageFlag::multiActionGroup);
  NotationReference n(Loaded(entry));
  const ActionState& state = n->GetActionState();
  actionInProgress = groupHeader
                         ? state.EndLine() != 0
                         : BackgroundEvaluationServices::The().ActionOfInterestIndex() == index;
  if (actionInProgress)
    return;
  // The background evaluation records "no more retries" in the action state; nothing is
  // written here.
  const bool tryLimitReached =
      ActionLimitsOf(state, parentGroup, tryLimit_, retryLimit_, offer_ != 0,
                     BackgroundEvaluationServices::The().OffersVersion3())
          .tryLimitReached;
  bool r = true;
  // customRelevance is set only for an action judged not failed. Once tried, such an action is not
  // applicable again: with a try count of 1 the result is false and neither the failure nor the
  // relevance clause is tested here.
  if (customRelevance && state.TryCount() != 0) {
    r = false;
  } else if (failureAsRelevance_) {
    failed = Test(failGuard_);
    r = failed;
  }
  // Tested last, and only if the earlier conditions hold. StartBody may have tested the same
  // clause already for the success criteria; relevanceKnown_ then lets that verdict be used again.
  if (r && hasRelevance_) {
    if (!relevanceKnown_) {
      relevanceGuard_.Test(relevance_);
      relevance_ = relevanceGuard_.Result();
      relevanceKnown_ = true;
    }
    r = relevance_.relevant;
  }
  o.applicable = !tryLimitReached && !expired && targetResult && r;
  // The mark is only ever set here. One left from an earlier evaluation survives until
  // NewRelevance uses it up.
  if (BecameApplicableNow(entry, state, tryLimit_, o.applicable))
    o.becameApplicable = true;
}

// Turns applicability into relevance, with different rules for entering and leaving. An entry that
// is already relevant stays so while conditions hold; one that is not needs a fresh change to
// applicable, so an action that merely remains applicable does not start over. Needs the outcome
// left by DetermineApplicability.
bool RelevantMessageFieldReceiver::NewRelevance(const MessageLocation& entry, bool groupHeader,
                                                bool content70, bool actionInProgress, bool failed,
                                                RelevantMessage::Outcome& o) {
  NotationReference n(Loaded(entry));
  const ActionState& state = n->GetActionState();
  const bool withinRetryDelay = WithinRetryDelay(*n, o.subAction, actionInProgress, retryDelay_);
  if (entry.Has(MessageFlag::relevant)) {
    // Before the first try, applicability is enough. After a try the action must be running, or be
    // applicable and failed: with one try, not running and applicable, it stays relevant if failed
    // is true and is dropped if it is false.
    if (state.TryCount() == 0)
      return o.applicable;
    return actionInProgress || (o.applicable && failed);
  }
  if (!o.applicable || withinRetryDelay)
    return false;
  if (!groupHeader) {
    if (!o.becameApplicable)
      return false;
    // Becoming relevant uses up the mark. A sub-action keeps it, so that UpdateRelevance stores it
    // in the entry before the group leader is evaluated.
    if (!o.subAction)
      o.becameApplicable = false;
    return true;
  }
  AdviceList& list = AdviceList::TheAdviceList();
  const std::uint32_t index = message_.Index();
  // A group starts either because its header has just become applicable while its children satisfy
  // the condition, or because the children have just come to satisfy it.
  if ((o.becameApplicable && list.ChildApplicabilitySatisfied(index)) ||
      list.ChildApplicabilityBecameSatisfied(index)) {
    if (!o.subAction)
      o.becameApplicable = false;
    o.childBecameApplicable = content70;
    return true;
  }
  // Set here as well as on success: for such content the children's marks have been taken into
  // account either way, and UpdateRelevance clears them when it sees this flag.
  o.childBecameApplicable = content70;
  return false;
}

// The header is complete here and its clauses are decided in a fixed order: targeting, failure and
// expiry, applicability, then relevance. Each stage uses the verdicts of those before it. The
// outcome starts from the entry's flags, so a stage that is skipped leaves the last known state.
LineReceiver& RelevantMessageFieldReceiver::StartBody(std::uint64_t offset) {
  const MessageLocation& entry = message_.Entry();
  const ConstData type = componentType_.Value();
  const bool groupHeader = type == ConstData("Group Header");
  const bool startOrEnd =
      type == ConstData("Group StartAction") || type == ConstData("Group EndAction");
  const bool content70 = ActionContent70() || entry.Has(MessageFlag::actionContent70);
  BackgroundEvaluationServices& services = BackgroundEvaluationServices::The();

  RelevantMessage::Outcome o;
  o.subAction = type == ConstData("Group SubAction");
  o.retryDelaySet = retryDelay_ != TimeInterval::Zero();
  o.runToCompletion = errorPolicy_.Value() == ConstData("RunToCompletion");
  o.abortOnError = errorPolicy_.Value() == ConstData("AbortOnError");
  o.targeted = entry.Has(MessageFlag::beenTargeted);
  o.failed = entry.Has(MessageFlag::failed);
  o.expired = entry.Has(MessageFlag::expired);
  o.applicable = entry.Has(MessageFlag::applicable);
  o.becameApplicable = entry.Has(MessageFlag::becameApplicable);

  // Must come before the first guard test below, because a clause is evaluated in the context then
  // in force.
  NewEvaluationContext scope(siteContext_.Value());

  // Targeting.
  bool targetResult = false;
  // o.targeted records that the clause has held at some time, targetResult whether it holds now.
  // If it held last time and fails today, o.targeted stays true while targetResult is false, and
  // plain content is then not relevant.
  if (hasTargeting_) {
    targetResult = Test(targetGuard_);
    if (targetResult)
      o.targeted = true;
  } else if (groupHeader || content70) {
    o.targeted = true;
    targetResult = true;
  }

  // Failure and expiry. A message without a targeting clause targets every computer.
  bool customRelevance = false;
  if (o.targeted || !hasTargeting_) {
    NotationReference n(Loaded(entry));
    const bool groupBusy = groupHeader && n->GetActionState().EndLine() != 0;
    const bool ofInterest = services.ActionOfInterestIndex() == message_.Index() ||
                            (n->GetActionState().actionFlags & kActionFlagInProgress) != 0;
    // Only a failure already on record is examined again, to see whether it still stands. A busy
    // group, or a version 7.0 action that is of interest, keeps its recorded failure.
    if (o.failed && !groupBusy && !(ofInterest && content70)) {
      if (hasFailure_) {
        o.failed = Test(failGuard_);
      } else if (groupHeader && content70) {
        // The sources are tried in order: the message's own failure clause, then the children of a
        // group, then the success criteria. With "OriginalRelevance" the action still counts as
        // failed as long as the relevance clause that called for it holds.
        o.failed = AdviceList::TheAdviceList().AnyChildFailed(message_.Index());
      } else if (successCriteria_.Value() == ConstData("OriginalRelevance")) {
        relevanceGuard_.Test(relevance_);
        relevance_ = relevanceGuard_.Result();
        relevanceKnown_ = true;
        o.failed = relevance_.relevant;
      }
    }
    if (content70 && !o.failed && successCriteria_.Value() == ConstData("CustomRelevance") &&
        o.retryDelaySet)
      customRelevance = true;
    if (hasExpiration_) {
      // The clause states when the message is valid, so expired is its opposite. It takes
      // precedence over the end time, which is read only for version 7.0 content.
      o.expired = !Test(expireGuard_);
    } else if (content70 && !endTime_.Empty()) {
      const unsigned char* p = endTime_.Value().begin();
      o.expired =
          services.IsExpired(UStringRef<UTF8>(p, p + endTime_.Value().Length()), useUtc_ != 0);
    }
  }

  GuardResult result = message_.Result();
  bool actionInProgress = false;
  if (startOrEnd || o.expired || (hasTargeting_ && !o.targeted)) {
    result = GuardResult{false, false, kNoFingerprint};
    // Such a message is not relevant in any case, but its applicability is still brought up to
    // date. For a sub-action this matters beyond the message itself, because its leader is judged
    // by its children.
    if ((o.subAction || content70) && !o.expired)
      DetermineApplicability(entry, groupHeader, o.expired, targetResult, customRelevance, o.failed,
                             o, actionInProgress);
  } else if (hasRelevance_ || groupHeader || content70) {
    bool r;
    if (groupHeader || content70) {
      DetermineApplicability(entry, groupHeader, o.expired, targetResult, customRelevance, o.failed,
                             o, actionInProgress);
      r = NewRelevance(entry, groupHeader, content70, actionInProgress, o.failed, o);
    } else {
      r = true;
      if (failureAsRelevance_)
        r = o.failed = Test(failGuard_);
      if (hasTargeting_ && !targetResult)
        r = false;
      if (r) {
        if (!relevanceKnown_) {
          relevanceGuard_.Test(relevance_);
          relevance_ = relevanceGuard_.Result();
          relevanceKnown_ = true;
        }
        r = relevance_.relevant;
      }
    }
    // Without a tested relevance clause, relevance_ still holds the inherited result, whose
    // fingerprint would not belong to this evaluation.
    result = GuardResult{r, false, relevanceKnown_ ? relevance_.fingerprint : kNoFingerprint};
  }
  // Without a relevance clause plain content keeps its entry's relevance.
  message_.AdviceStart(result, offset, contentType_.Type(), o);
  return LineReceiver::Ignore();
}

// The entry was updated at the body's start (AdviceStart): nothing is left for its end.
void RelevantMessageFieldReceiver::ReceiveEnd(std::uint64_t /*offset*/) {}

// ---- The index's on-demand evaluation

void AdviceList::UpdateRelevance(MessageLocation& entry, std::uint32_t index,
                                 const GuardResult& result, bool targeted, bool failed,
                                 bool expired, bool applicable, bool becameApplicable,
                                 bool checkGroup) {
  bool changed = false;
  bool relevanceChanged = false;
  if (entry.Has(MessageFlag::relevant) != result.relevant) {
    entry.SetRelevant(result.relevant, index, kRelevanceEvaluated);
    changed = relevanceChanged = true;
    // A message that is no longer relevant must not stay held back when it becomes relevant again
    // later.
    if (!result.relevant)
      entry.SetDisplayFlags(entry.DisplayFlags() & ~DisplayFlag::heldBack);
  }
  if (entry.Has(MessageFlag::beenTargeted) != targeted) {
    // Being targeted is never taken back.
    if (targeted)
      entry.SetBeenTargeted();
    changed = true;
  }
  if (entry.Has(MessageFlag::failed) != failed) {
    entry.SetFailed(failed);
    changed = true;
  }
  if (entry.Has(MessageFlag::expired) != expired) {
    entry.SetExpired(expired);
    changed = true;
  }
  if (entry.Has(MessageFlag::applicable) != applicable) {
    entry.SetApplicable(applicable);
    changed = true;
  }
  if (entry.Has(MessageFlag::becameApplicable) != becameApplicable) {
    entry.SetBecameApplicable(becameApplicable);
    changed = true;
  }
  if (changed)
    SetChanged();
  // The sub-action's new flags are already in the index at this point, which matters because
  // evaluating the leader asks the list about its children. The nested call passes false for
  // checkGroup, so the recursion ends after one level.
  if (entry.Has(MessageFlag::multiActionGroup) && checkGroup) {
    const std::uint32_t leader = GetMultiActionGroupLeaderIndex(index);
    if (leader >= Count())
      throw NoGroupLeader();
    RelevantMessage opened(leader, entries_[leader]);
    // The children's marks are cleared before the leader is stored; left in place, they would
    // count as a new change at the next evaluation.
    if (opened.ChildBecameApplicable())
      ClearAllChildApplicable(leader);
    UpdateRelevance(entries_[leader], leader, opened.Result(), opened.Targeted(), opened.Failed(),
                    opened.Expired(), opened.Applicable(), opened.BecameApplicable(), false);
  }
  // Reached even when no flag changed; relevanceChanged tells the callee whether this evaluation
  // altered the relevance.
  AddRelevantAction(false, result.relevant, entry, index, relevanceChanged);
  entry.SetFingerprint(result.fingerprint);
}

// Gives the index of the evaluated entry, or the entry count when there was none: an unknown site,
// id 0, an empty list, no match or a failed evaluation. Entries that are not complete are accepted
// too.
std::uint32_t AdviceList::EvaluatePragleRelevance(const URL& url, unsigned long long id) {
  const std::uint32_t count = Count();
  Site* site = Site::FindSite(url);
  if (site == nullptr || id == 0 || count == 0)
    return count;
  bool retry = false, run = false, abort = false;
  const std::uint32_t found = Evaluate(site, id, false, retry, run, abort,
                                       "AdviceList::EvaluatePragleRelevance Problematic file ");
  return found == kNone ? count : found;
}

void AdviceList::EvaluatePragleRelevance(const Site* site, unsigned long long id,
                                         bool& retryDelaySet, bool& runToCompletion,
                                         bool& abortOnError) {
  // Cleared before the early return, and Evaluate sets them on success alone, so the caller finds
  // false after any failure.
  retryDelaySet = runToCompletion = abortOnError = false;
  if (site == nullptr || id == 0 || Count() == 0)
    return;
  Evaluate(site, id, true, retryDelaySet, runToCompletion, abortOnError,
           "AdviceList::EvaluatePragleRelevance by id Problematic file ");
}

// Turns the exception of the leader search into an answer, so that Evaluate can ask first and
// UpdateRelevance does not fail on a sub-action without a group.
bool AdviceList::HasGroupLeader(std::uint32_t i) const {
  try {
    (void)GetMultiActionGroupLeaderIndex(i);
    return true;
  } catch (const NoGroupLeader&) {
    return false;
  }
}

std::uint32_t AdviceList::Evaluate(const Site* site, unsigned long long id, bool completeOnly,
                                   bool& retryDelaySet, bool& runToCompletion, bool& abortOnError,
                                   const char* problem) {
  // The id look-up gives the entries with the id in index order.
  const auto& byId = ById();
  auto ids = byId.find(id);
  if (ids == byId.end())
    return kNone;
  // A copy, so the loop does not depend on the look-up table staying unchanged while messages are
  // evaluated; the check against Count() below guards the indexes in the same way.
  const std::vector<std::uint32_t> candidates = ids->second;
  for (std::uint32_t i : candidates) {
    if (i >= Count())
      continue;
    MessageLocation& entry = entries_[i];
    // An id alone is not enough: the same id may occur in another site or inside a message that is
    // no leaf or leader. The first entry that fits decides the outcome, and later ones are not
    // tried even if it fails.
    if (&entry.File().GetSite() != site || !IsLeafOrGroupLeader(entry, i) ||
        (completeOnly && !entry.Has(MessageFlag::complete)))
      continue;
    MessageFile& file = entry.File();
    try {
      ContentEvaluationTimer timer("Verify Pragle Relevance", entry);
      RelevantMessage opened(i, entry);
      // A message that calls itself a sub-action where the index finds no leader above it
      // (the group is the file's outermost message) has no leader to evaluate.
      UpdateRelevance(entry, i, opened.Result(), opened.Targeted(), opened.Failed(),
                      opened.Expired(), opened.Applicable(), opened.BecameApplicable(),
                      opened.SubAction() && HasGroupLeader(i));
      // Read after the update, so an evaluation that threw leaves the caller's values alone.
      retryDelaySet = opened.RetryDelaySet();
      runToCompletion = opened.RunToCompletion();
      abortOnError = opened.AbortOnError();
      return i;
    } catch (const MessageFileError&) {
      BackgroundEvaluationServices::The().SiteLog(
          &file.GetSite(),
          problem + LogText(file.Location().Name().NameURef()) + " pragle " + std::to_string(id));
      Problematic(file, false);
      return kNone;
    } catch (const ControlAction&) {
      // Read lets this through only on a stop request, so it ends the search without a log entry
      // and without reporting the file.
      return kNone;
    }
  }
  return kNone;
}

}  // namespace orv::evaluation
