/*
 * Evaluates the messages of a site's message file while the file is parsed. Start() finds the
 * message's entry in the advice list and clears the per-message state, the field methods send
 * header values to holders and clauses to four guards, and StartBody() runs the tests and records
 * the verdict. ReceiveEnd() undoes the per-message pushes, so the two static stacks follow the
 * nesting. Evaluation periods are folded into common divisors that tell how soon another pass is
 * needed. ResetEvaluationTimes() has to run before a pass, as it supplies the period that
 * outermost messages inherit.
 */
#include "content/evaluation/easy_background_receiver.h"

#include <cstring>
#include <iterator>
#include <string>

#include "foundation/base/errors/required_value_would_overflow.h"
#include "foundation/base/numbers/ascii.h"
#include "foundation/base/numbers/numeral.h"
#include "foundation/base/numbers/win_version.h"
#include "foundation/base/time/interval_text.h"
#include "foundation/base/time/token_table_by_length.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/background_evaluation_services.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "trust/mime/multipart.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "trust/registry/site_map_holder.h"

using namespace orv::values;
using namespace orv::http;

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::base;

// Holds the period each open message passes down, above one default entry from
// ResetEvaluationTimes(). StartBody() reads back() as the enclosing message's value and then
// pushes its own on whichever path it takes; ReceiveEnd() pops it.
std::vector<TimeInterval> EasyBackgroundReceiver::childEvaluationPeriods;
// Tells the messages inside a group whether the group would be relevant if its children allowed
// it. NewRelevance() sets the value, StartBody() pushes it and ReceiveEnd() pops it.
std::vector<unsigned char> EasyBackgroundReceiver::wouldBeRelevantStack;

namespace {

// kIgnored has two uses: the table's answer for an unknown name, and the value of field_ while no
// field is open.
enum Field : unsigned {
  kContentType = 0,
  kPragleId = 1,
  kChildPeriod = 2,
  kPeriod = 3,
  kRelevantWhen = 4,
  kComponentType = 5,
  kTryLimit = 6,
  kTryDelay = 7,
  kRetryLimit = 8,
  kFailedWhen = 9,
  kClassify = 10,
  kReportCriteria = 11,
  kSuccessCriteria = 12,
  kOffer = 13,
  kSuppressReporting = 14,
  kMinimumVersion = 15,
  kEndTime = 16,
  kInclude = 17,
  kUseUtc = 18,
  kSiteContext = 19,
  kIgnored = 20,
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
    {"x-action-suppress-reporting", kSuppressReporting},
    {"x-classify-subsequent-relevance", kClassify},
    {"x-failed-when", kFailedWhen},
    {"x-include-in-group-applicability", kInclude},
    {"x-offer", kOffer},
    {"x-pragle-id", kPragleId},
    {"x-relevance-child-evaluation-period", kChildPeriod},
    {"x-relevance-evaluation-period", kPeriod},
    {"x-relevant-when", kRelevantWhen},
    {"x-report-criteria", kReportCriteria},
    {"x-success-criteria", kSuccessCriteria},
    {"x-velkor-minimum-required-client-version", kMinimumVersion},
    {nullptr, kIgnored},
};
// Every field of every message is looked up: by length, as most names share their first
// bytes ("x-", "action-").
constexpr TokenTableByLength<unsigned, std::size(kFields)> kFieldTable(kFields);

// A period text that does not read leaves the period as it was.
TimeInterval PeriodOr(ConstData text, const TimeInterval& otherwise) {
  if (text.Length() == 0)
    return otherwise;
  NullOr<TimeInterval> read = TryTextToInterval(text);
  return read.IsNull() ? otherwise : *read;
}

// Callers compare two results for the same period and read them as period numbers: a smaller one
// means that a period boundary lies between the two times.
std::int64_t Floor(const TimeInterval& a, const TimeInterval& p) {
  return AdviceListReceiver::tfloor(a, p);
}

// Greatest common divisor in microseconds. For 15 and 6 minutes the remainders are 3 and then 0,
// so the result is 3 minutes. If one interval is zero the loop does not run and the other is
// returned.
TimeInterval Euclid(TimeInterval a, TimeInterval b) {
  std::int64_t x = a.Microseconds(), y = b.Microseconds();
  if (x < y)
    std::swap(x, y);
  while (y != 0) {
    const std::int64_t r = x % y;
    x = y;
    y = r;
  }
  return TimeInterval(x);
}

InspectorContext* BackgroundContext() {
  return AdviceListReceiver::context;
}

// Bits of ActionState::actionFlags. The first is just read here; the second is kept up to date by
// DetermineApplicability().
constexpr std::uint16_t kActionFlagInProgress = 0x2;
constexpr std::uint16_t kActionFlagNoMoreRetries = 0x800;

}  // namespace

// An unknown or empty value keeps the classification in force; it does not fall back to
// applicability. The result holds for the relevance clauses that follow in the same header.
ClauseClassification ClassifySubsequentRelevance(ConstData value, ClauseClassification current) {
  if (value == ConstData("Targeting"))
    return ClauseClassification::targeting;
  if (value == ConstData("Expiration"))
    return ClauseClassification::expiration;
  if (value == ConstData("Failure"))
    return ClauseClassification::failure;
  if (value == ConstData("Applicability"))
    return ClauseClassification::applicability;
  return current;
}

ActionLimits ActionLimitsOf(const ActionState& state, bool parentGroup, unsigned tryLimit,
                            unsigned retryLimit, bool offer, bool offersVersion3) {
  // Sub-actions of a group have neither limit, and a try limit of 0 means none. With a retry limit
  // of 2, a TryCount of 3 ends the retries. With a try limit of 3, a RunCount of 3 then reaches
  // the limit, but not while a tried action still has retries left. An offer has no retry limit
  // when version 3 offers are supported.
  ActionLimits limits;
  limits.noMoreRetries =
      !parentGroup && state.TryCount() > retryLimit && (!offer || !offersVersion3);
  limits.tryLimitReached = !parentGroup && tryLimit != 0 && state.RunCount() >= tryLimit &&
                           (limits.noMoreRetries || state.TryCount() == 0);
  return limits;
}

// Detects the step from not applicable to applicable, so an entry already marked applicable or
// relevant does not count. One more run must also fit: with a try limit of 3, a RunCount of 2
// passes (2 + 1 <= 3) and 3 does not.
bool BecameApplicableNow(const MessageLocation& entry, const ActionState& state, unsigned tryLimit,
                         bool applicable) {
  return applicable && !entry.Has(MessageFlag::relevant) &&
         (tryLimit == 0 || static_cast<unsigned>(state.RunCount()) + 1 <= tryLimit) &&
         !entry.Has(MessageFlag::applicable);
}

bool WithinRetryDelay(const Notation& notation, bool subAction, bool actionInProgress,
                      const TimeInterval& retryDelay) {
  // The delay does not hold back sub-actions, running actions, actions that have not run, a zero
  // delay, or a notation without a recorded false date.
  if (subAction || actionInProgress || notation.GetActionState().RunCount() == 0 ||
      retryDelay == TimeInterval::Zero() || notation.DateFalse() == Instant())
    return false;
  const Instant now = Instant::Now();
  // A clock set back to before the recorded date counts as within the delay. Otherwise the end is
  // inclusive: with one hour and a false date of 12:00, 13:00 is still within and 13:01 is not.
  return now < notation.DateFalse() || now - notation.DateFalse() <= retryDelay;
}

// ---- Timing

EvaluationTimes& EasyBackgroundReceiver::Times() {
  // One set of times for all receivers, built on first use. The divisors therefore gather periods
  // across files until ResetEvaluationTimes() clears them.
  static EvaluationTimes times;
  return times;
}

// The change time is compared with lastPass and thisPass, so those have to be readings on the same
// scale as this timer.
void EasyBackgroundReceiver::UpdateChangeTime() {
  Times().change = BackgroundTimer().ElapsedTime();
}

// Begins a pass: the divisors start empty, and zero last intervals keep the first period from
// being taken for a repeat. The default period is pushed last so that a message without an
// enclosing one still finds something to inherit.
void EasyBackgroundReceiver::ResetEvaluationTimes(const TimeInterval& last, const TimeInterval& now,
                                                  const TimeInterval& spread) {
  EvaluationTimes& t = Times();
  t.gcdValid0 = t.gcdValid1 = false;
  t.lastPass = last;
  t.thisPass = now;
  t.spreadAdjust = spread;
  t.lastInterval0 = t.lastInterval1 = TimeInterval::Zero();
  childEvaluationPeriods.clear();
  childEvaluationPeriods.push_back(defaultTimeInterval);
}

// With no period folded yet, the answer is the shortest interval, so the next look comes early.
TimeInterval EasyBackgroundReceiver::GetNextEvaluationTimeInterval0() {
  return Times().gcdValid0 ? Times().nextP0 : minimumTimeInterval;
}

// The opposite fallback to the one above: this divisor takes just the periods that ran out during
// the pass, and with none of them there is no reason to come back before the longest interval.
TimeInterval EasyBackgroundReceiver::GetNextEvaluationTimeInterval1() {
  return Times().gcdValid1 ? Times().nextP1 : maximumTimeInterval;
}

namespace {

// The last answer of a period test with every input it was computed from: the messages of a
// file mostly share one period, and each answer costs divisions.
struct PeriodAnswer {
  // Stays false until the first Keep(), so that default intervals cannot match an answer that was
  // not computed.
  bool known = false;
  TimeInterval p, a, b, c;
  bool answer = false;
  bool Holds(const TimeInterval& p2, const TimeInterval& a2, const TimeInterval& b2,
             const TimeInterval& c2) const {
    return known && p == p2 && a == a2 && b == b2 && c == c2;
  }
  bool Keep(const TimeInterval& p2, const TimeInterval& a2, const TimeInterval& b2,
            const TimeInterval& c2, bool value) {
    known = true;
    p = p2;
    a = a2;
    b = b2;
    c = c2;
    answer = value;
    return value;
  }
};

}  // namespace

// True on a first pass and for periods below the minimum. Otherwise a period boundary must lie
// between the last pass and this one, and the change time must not fall in a period before the
// last pass. With a period of 10, a last pass at 9 and now at 11 give 0 < 1 and the message is
// due; 12 and 18 give 1 < 1 and it is not.
bool EasyBackgroundReceiver::TimeToEvaluate(const TimeInterval& p) {
  const EvaluationTimes& t = Times();
  if (p < minimumTimeInterval || t.lastPass == TimeInterval::Zero())
    return true;
  static PeriodAnswer last;
  // The spread is added to all three times, so it moves the period boundaries without changing the
  // distances between the times.
  const TimeInterval pass = t.lastPass + t.spreadAdjust, now = t.thisPass + t.spreadAdjust,
                     change = t.change + t.spreadAdjust;
  // The cached answer is keyed on every input, so a new pass or a new change time misses it and
  // needs no explicit clearing.
  if (last.Holds(p, pass, now, change))
    return last.answer;
  const std::int64_t before = Floor(pass, p);
  return last.Keep(p, pass, now, change, before < Floor(now, p) && before <= Floor(change, p));
}

namespace {

// Folds a period into one divisor: raised to the minimum, a repeat of the last one skipped.
void FoldPeriod(TimeInterval p, TimeInterval& next, bool& valid, TimeInterval& last) {
  // Raised before the comparison, so that different periods below the minimum count as repeats of
  // one another.
  if (p < EasyBackgroundReceiver::minimumTimeInterval)
    p = EasyBackgroundReceiver::minimumTimeInterval;
  if (p == last)
    return;
  last = p;
  // The first period is taken as it is and later ones shrink the divisor: 15 minutes and then 10
  // minutes leave 5.
  next = valid ? Euclid(next, p) : p;
  valid = true;
}

}  // namespace

void EasyBackgroundReceiver::Gcd0(TimeInterval p) {
  EvaluationTimes& t = Times();
  FoldPeriod(p, t.nextP0, t.gcdValid0, t.lastInterval0);
}

void EasyBackgroundReceiver::Gcd1(TimeInterval p) {
  EvaluationTimes& t = Times();
  FoldPeriod(p, t.nextP1, t.gcdValid1, t.lastInterval1);
}

// Every period goes into the first divisor. It also goes into the second when one of its
// boundaries fell between the start of this pass and the change time: with a period of 10, a start
// at 9 and a change time of 11, that is so.
void EasyBackgroundReceiver::Gcd(TimeInterval p) {
  if (p < minimumTimeInterval)
    p = minimumTimeInterval;
  Gcd0(p);
  const EvaluationTimes& t = Times();
  static PeriodAnswer last;
  const TimeInterval now = t.thisPass + t.spreadAdjust, change = t.change + t.spreadAdjust;
  // This test has three inputs and the cache takes four. The zero fills the last place and has to
  // be the same in both calls, or the cache would not hit.
  const bool passed =
      last.Holds(p, now, change, TimeInterval::Zero())
          ? last.answer
          : last.Keep(p, now, change, TimeInterval::Zero(), Floor(now, p) < Floor(change, p));
  if (passed)
    Gcd1(p);
}

// ---- The receiver

EasyBackgroundReceiver::EasyBackgroundReceiver(AdviceList& list, ResumeState& resume)
    : AdviceListReceiver(list),
      resume_(resume),
      relevanceGuard_(BackgroundContext()),
      targetGuard_(BackgroundContext()),
      failGuard_(BackgroundContext()),
      expireGuard_(BackgroundContext()) {}

EasyBackgroundReceiver::~EasyBackgroundReceiver() = default;

std::string EasyBackgroundReceiver::SiteName() const {
  return LogText(File().GetSite().Name());
}

// The cached pointer counts just while its index is the current one. Once a nested message has
// cached its own entry, the enclosing message's entry is looked up in the list again.
inline MessageLocation& EasyBackgroundReceiver::Entry() {
  const std::uint32_t i = AdviceListIndex();
  return entry_ != nullptr && entryIndex_ == i ? *entry_ : List().At(i);
}

void EasyBackgroundReceiver::AdjustIndices(std::uint32_t from, std::uint32_t to, bool reevaluate) {
  // The entries move: the current one is found by its index again.
  entry_ = nullptr;
  AdviceListReceiver::AdjustIndices(from, to, reevaluate);
}

void EasyBackgroundReceiver::StartFile(MessageFile& file) {
  AdviceListReceiver::StartFile(file);
  // Set once per file and afterwards only cleared. A resumed file starts out ineligible because
  // the messages before the resume offset are not evaluated in this run.
  eligible_ =
      BackgroundEvaluationServices::The().EnableSideLineOptimization() && resume_.resumeOffset == 0;
  sideLined_.Clear();
  // A file left by an exception, such as the one SkipRest() throws, leaves the values of its open
  // messages behind; they must not reach the next file.
  wouldBeRelevantStack.clear();
}

// Notes where the file's last indexed message ends. StartBody() uses it to tell that no indexed
// message lies beyond the current container. A file without entries gives 0.
void EasyBackgroundReceiver::PrepareForOptimizations() {
  const std::uint32_t count = List().FileCount(File());
  const std::uint32_t first = FirstIndex();
  lastIndexedEnd_ = count == 0 ? 0 : List()[first + count - 1].RangeEnd();
}

void EasyBackgroundReceiver::ClearCaches(bool all) {
  if (BackgroundContext() != nullptr)
    Clear_Inspector_Caches(BackgroundContext(), all);
}

void EasyBackgroundReceiver::ResetUsedGuards() {
  // The order has to match Bit(): the guard in slot k is the one whose bit is 1 << k, so the fail
  // guard in slot 2 has the value 4.
  GuardReceiver* guards[] = {&relevanceGuard_, &targetGuard_, &failGuard_, &expireGuard_};
  for (unsigned k = 0; k < 4; ++k) {
    if ((usedGuards_ & (1u << k)) == 0)
      continue;
    // A reset that fails is logged and the loop goes on, so one bad guard does not leave the
    // clauses of the others in place.
    try {
      guards[k]->Reset();
    } catch (...) {
      BackgroundEvaluationServices::The().SiteLog(&File().GetSite(),
                                                  "Guard::Reset() failed in evaluation.");
    }
  }
  usedGuards_ = 0;
}

// Does not return. Start() relies on that: it uses the index and the entry right after the checks
// that call this.
void EasyBackgroundReceiver::OutOfStep(const char* line) {
  eligible_ = false;
  BackgroundEvaluationServices::The().SiteLog(&File().GetSite(), line);
  throw MessageFileError(File());
}

void EasyBackgroundReceiver::Start(std::uint64_t offset) {
  // The base comes first because the index read further down has to be that of the message just
  // started.
  AdviceListReceiver::Start(offset);
  SiteMapHolder::SetCurrentSite(File().GetSite().GetSiteMap());
  // Only guards that took a clause since their last reset need one (a reset costs two
  // expression resets, four guards per message).
  if (usedGuards_ != 0)
    ResetUsedGuards();
  // One receiver object reads all messages, so whatever is not cleared here would count as part of
  // the next message's header.
  relevanceResult_ = failResult_ = BlankGuardResult();
  classification_ = Classification::applicability;
  pragleId_.Start();
  componentType_.Start();
  reportCriteria_.Start();
  successCriteria_.Start();
  endTime_.Start();
  childPeriod_.Start();
  period_.Start();
  classify_.Start();
  minimumVersion_.Start();
  include_.Start();
  siteContext_.Start();
  retryDelayText_.Start();
  tryLimit_ = retryLimit_ = offer_ = suppressReporting_ = useUtc_ = 0;
  retryDelay_ = TimeInterval::Zero();
  relevanceToTest_ = hasRelevance_ = hasTargeting_ = hasFailure_ = hasExpiration_ = false;
  failureAsRelevance_ = anyField_ = false;
  heldClauses_.Clear();
  field_ = kIgnored;

  const std::uint32_t i = AdviceListIndex();
  AdviceList& list = List();
  if (i >= list.Count())
    OutOfStep("MFE: advicelist index too big in EasyBackgroundReceiver::Start");
  list.SetCurrentEvaluationIndex(i);
  MessageLocation& entry = list.At(i);
  // The entry has to start at exactly the offset being parsed. If file and index disagree, the
  // verdicts would be written to another message's entry.
  if (&entry.File() != &File() || entry.RangeBegin() != offset)
    OutOfStep("MFE: wrong file or clock in EasyBackgroundReceiver::Start");
  entry_ = &entry;
  entryIndex_ = i;
  // The parent's bits, read once for the header's fields and the body start: nothing the
  // message's header or tests do changes them (ParentIsRelevant, GetParentAttributes).
  const std::uint32_t p = ParentAdviceListIndex();
  // A message that is its own parent is an outermost one and counts as having a relevant parent. A
  // parent index beyond the list counts as not relevant.
  parentRelevant_ = true;
  parentGroup_ = parentContent70_ = false;
  if (p != i) {
    parentRelevant_ = false;
    if (p < list.Count()) {
      const MessageFlags bits = list[p].Flags();
      parentRelevant_ = (bits & MessageFlag::relevant) != 0;
      parentGroup_ = (bits & MessageFlag::multiActionGroup) != 0;
      parentContent70_ = (bits & MessageFlag::actionContent70) != 0;
    }
  }
}

bool EasyBackgroundReceiver::ActionContent70(bool inherited) const {
  // A minimum version in the message's own header decides by itself, even against the parent; only
  // a message without one inherits.
  if (minimumVersion_.Empty())
    return inherited;
  return MinimumVersionIs70();
}

bool EasyBackgroundReceiver::MinimumVersionIs70() const {
  return WinVersion(7, 0, 0, 0, 4) <= WinVersionFromString(minimumVersion_.Value());
}

// Tells the guards apart by address. Anything but the first three gets the expire guard's bit, so
// callers have to pass one of this object's four guards.
unsigned EasyBackgroundReceiver::Bit(const GuardReceiver& guard) const {
  return &guard == &relevanceGuard_ ? 1u
         : &guard == &targetGuard_  ? 2u
         : &guard == &failGuard_    ? 4u
                                    : 8u;
}

// Marks the guard as holding a clause. Handing out a guard without its mark would let the clause
// survive into the next message, because Start() resets marked guards alone.
GuardReceiver& EasyBackgroundReceiver::Use(GuardReceiver& guard) {
  usedGuards_ |= Bit(guard);
  return guard;
}

namespace {

// A header value against a constant text: most values are empty or differ in length.
template <std::size_t N>
inline bool Is(ConstData value, const char (&text)[N]) {
  // N counts the terminating zero: "Group Header" has N = 13 and compares 12 bytes. The length
  // test comes first, so memcmp does not read past a shorter value.
  return value.Length() == N - 1 && std::memcmp(value.Start(), text, N - 1) == 0;
}

}  // namespace

HeldClauses& HeldClauses::Hold(ClauseClassification classification) {
  // Slots left from earlier messages are used again, so the vector grows only when one header
  // holds more clauses than any before it.
  if (count_ == clauses_.size())
    clauses_.emplace_back();
  Clause& c = clauses_[count_++];
  c.classification = classification;
  c.text.clear();
  return *this;
}

void HeldClauses::Receive(ConstData d) {
  // Appends, because a value may arrive in several pieces. Hold() must have opened a clause first,
  // or count_ - 1 would not name a slot.
  clauses_[count_ - 1].text.append(reinterpret_cast<const char*>(d.begin()), d.Length());
}

DataReceiver& EasyBackgroundReceiver::RelevantWhen() {
  // Records that the header has a clause, wherever it goes. Whether one is really to be tested is
  // relevanceToTest_, which RouteClause() sets; StartBody() needs the two apart.
  hasRelevance_ = true;
  if (parentRelevant_)
    return RouteClause(classification_, true, false);
  // Under a parent that is not relevant, where the clause goes depends on what the message
  // is, and a field after the clause may tell that ("x-action-component-type", the minimum
  // version): it waits for the end of the header.
  return heldClauses_.Hold(classification_);
}

DataReceiver& EasyBackgroundReceiver::RouteClause(Classification classification, bool tested,
                                                  bool groupHeaderOr70) {
  if (tested) {
    // A clause of a message in the trash is dropped before relevanceToTest_ is set, so StartBody()
    // takes the relevance branch but evaluates nothing.
    if (Entry().Has(MessageFlag::inTrash))
      return DataReceiver::Ignore();
    relevanceToTest_ = true;
    switch (classification) {
      case Classification::applicability:
        usedGuards_ |= 1u;
        return relevanceGuard_;
      case Classification::targeting:
        hasTargeting_ = true;
        return Use(targetGuard_);
      case Classification::expiration:
        hasExpiration_ = true;
        return Use(expireGuard_);
      case Classification::failure:
        // A failure clause routed for testing also becomes a condition of relevance. The same
        // clause under a parent that is not relevant, or in "x-failed-when", sets hasFailure_
        // alone.
        hasFailure_ = failureAsRelevance_ = true;
        return Use(failGuard_);
    }
    return DataReceiver::Ignore();
  }
  // From here the parent is not relevant and the message is no sub-action. Its applicability does
  // not matter, but group headers and version 7 content still track targeting, expiry and failure.
  if (!groupHeaderOr70)
    return DataReceiver::Ignore();
  switch (classification) {
    case Classification::applicability:
      return DataReceiver::Ignore();
    case Classification::targeting:
      hasTargeting_ = true;
      return Use(targetGuard_);
    case Classification::expiration:
      hasExpiration_ = true;
      return Use(expireGuard_);
    case Classification::failure:
      hasFailure_ = true;
      return Use(failGuard_);
  }
  return DataReceiver::Ignore();
}

// Runs at the body start, once the whole header has told what the message is. A sub-action's
// clauses are routed as tested even though its group is not relevant, which lets its applicability
// be found.
void EasyBackgroundReceiver::RouteHeldClauses(const Body& b) {
  for (const HeldClauses::Clause& c : heldClauses_) {
    DataReceiver& to = RouteClause(c.classification, b.subAction, b.groupHeader || b.content70);
    if (&to == &DataReceiver::Ignore())
      continue;
    // The guard gets the same sequence of calls as if the parser had delivered the field directly.
    to.Start();
    to.Receive(ConstData(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()));
    to.ReceiveEnd();
  }
  heldClauses_.Clear();
}

DataReceiver& EasyBackgroundReceiver::StartField(std::uint64_t offset, ConstData name) {
  // Set for ignored names too: NoRelevanceClause() asks whether the message had any header at all.
  anyField_ = true;
  field_ = kFieldTable[name];
  // The fields of nearly every message first, by tests that follow their order.
  if (field_ == kIgnored)
    return DataReceiver::Ignore();
  if (field_ == kContentType)
    return ContentTypeField();
  if (field_ == kPragleId)
    return pragleId_;
  if (field_ == kRelevantWhen)
    return RelevantWhen();
  return OtherField(offset, name);
}

// Repeats the cases that StartField() answers early, so the routing stays complete if those
// shortcuts change.
DataReceiver& EasyBackgroundReceiver::OtherField(std::uint64_t offset, ConstData name) {
  switch (field_) {
    case kContentType:
      return AdviceListReceiver::StartField(offset, name);
    case kPragleId:
      return pragleId_;
    case kChildPeriod:
      // Under a parent that is not relevant the periods are left unread: NotRelevant() passes down
      // the default and folds nothing.
      return parentRelevant_ ? childPeriod_ : DataReceiver::Ignore();
    case kPeriod:
      return parentRelevant_ ? period_ : DataReceiver::Ignore();
    case kRelevantWhen:
      return RelevantWhen();
    case kComponentType:
      return componentType_;
    case kTryLimit:
      // The integer reader is pointed at its target and returned. One reader serves several fields
      // because a field ends before the next begins.
      return integer_(tryLimit_);
    case kTryDelay:
      return retryDelayText_;
    case kRetryLimit:
      return integer_(retryLimit_);
    case kFailedWhen:
      hasFailure_ = true;
      return Use(failGuard_);
    case kClassify:
      return classify_;
    case kReportCriteria:
      return reportCriteria_;
    case kSuccessCriteria:
      return successCriteria_;
    case kOffer:
      return integer_(offer_);
    case kSuppressReporting:
      return integer_(suppressReporting_);
    case kMinimumVersion:
      return minimumVersion_;
    case kEndTime:
      return endTime_;
    case kInclude:
      return include_;
    case kUseUtc:
      return integer_(useUtc_);
    case kSiteContext:
      return siteContext_;
    default:
      return DataReceiver::Ignore();
  }
}

// Two fields need work when they end. The classification has to be in force before the next
// relevance clause, and the try delay is turned from text into an interval; the other texts are
// read at the body start.
void EasyBackgroundReceiver::EndField(std::uint64_t /*offset*/) {
  if (field_ == kClassify || field_ == kTryDelay)
    EndValueField();
  field_ = kIgnored;
}

void EasyBackgroundReceiver::EndValueField() {
  if (field_ == kClassify) {
    classification_ = ClassifySubsequentRelevance(classify_.Value(), classification_);
  } else if (field_ == kTryDelay) {
    // A delay that cannot be read becomes zero, which WithinRetryDelay() takes as no delay.
    retryDelay_ = PeriodOr(retryDelayText_.Value(), TimeInterval::Zero());
  }
}

void EasyBackgroundReceiver::ResetGuard(GuardReceiver& guard, const char* name) {
  try {
    guard.Reset();
    // Reached only if Reset() did not throw. A guard whose reset failed keeps its bit and is reset
    // again at the next Start().
    usedGuards_ &= ~Bit(guard);
  } catch (...) {
    ResetFailed(name);
  }
}

void EasyBackgroundReceiver::ResetFailed(const char* name) {
  const std::string content =
      "'" + SiteName() + "' pragle " + std::to_string(List()[AdviceListIndex()].ContentId());
  BackgroundEvaluationServices::The().SiteLog(
      &File().GetSite(), std::string(name) + "::Reset failed testing " + content);
  BackgroundEvaluationServices::The().RelevanceResetFailed(content);
}

void EasyBackgroundReceiver::EvaluateGuard(GuardResult& result, GuardReceiver& guard,
                                           const MessageLocation& entry, const char* label) {
  ContentEvaluationTimer timer(label, entry);
  // The result goes both in and out: the caller puts the previous verdict and fingerprint into it
  // for Test(), and the new result replaces them.
  guard.Test(result);
  result = guard.Result();
}

bool EasyBackgroundReceiver::TestFailure(const MessageLocation& entry, const char* label) {
  {
    ContentEvaluationTimer timer(label, entry);
    failGuard_.Test();
  }
  // The verdict has to be read before the reset. Afterwards the guard no longer holds the clause,
  // which is why callers note failureTested and do not test twice for one message.
  const bool failed = failGuard_.IsRelevant();
  ResetGuard(failGuard_, "failGuard");
  return failed;
}

// The file stays eligible as long as each verdict that reaches this point is either a true one of
// a plain container or comes with a fingerprint that seems unchanged.
void EasyBackgroundReceiver::UpdateEligible(bool groupHeader, bool result,
                                            const MessageLocation& entry,
                                            const InspectionFingerprint& fingerprint) {
  if (!eligible_)
    return;
  // A relevant container that is no group header adds nothing: the messages inside it are judged
  // on their own.
  if (!(entry.Has(MessageFlag::leaf) || groupHeader) && result)
    return;
  if ((entry.Has(MessageFlag::leaf) || groupHeader) && entry.Has(MessageFlag::beenRelevant)) {
    eligible_ = false;
    return;
  }
  // When the list of prints is full, the file loses its eligibility; a message without a recorded
  // print must not be passed over silently.
  if (sideLined_.Count() < cMaxSideLinedPrints &&
      Fingerprint_Seems_Unchanged(&fingerprint, BackgroundContext()))
    sideLined_.AddInspectorFingerPrint(fingerprint);
  else
    eligible_ = false;
}

void EasyBackgroundReceiver::DetermineApplicability(MessageLocation& entry, std::uint32_t index,
                                                    const MessageFacts& m, bool& failed,
                                                    Applicability& a,
                                                    InspectionFingerprint& fingerprint) {
  NotationReference n(entry);
  const ActionState& state = n->GetActionState();
  // A group header is running while its state has an end line; another action is running if it is
  // the one the services name as of interest. In both cases the method returns early and leaves
  // the applicability taken from the entry's flags.
  a.actionInProgress = m.groupHeader
                           ? state.EndLine() != 0
                           : BackgroundEvaluationServices::The().ActionOfInterestIndex() == index;
  if (a.actionInProgress)
    return;
  const ActionLimits limits =
      ActionLimitsOf(state, m.parentGroup, tryLimit_, retryLimit_, offer_ != 0,
                     BackgroundEvaluationServices::The().OffersVersion3());
  const bool noMoreRetries = limits.noMoreRetries;
  // The notation is made mutable only when the stored bit differs from the new answer, so an
  // unchanged message is not written.
  if (noMoreRetries != ((state.actionFlags & kActionFlagNoMoreRetries) != 0)) {
    ActionState& s = n.SetMutable()->GetActionState();
    s.actionFlags =
        static_cast<std::uint16_t>(noMoreRetries ? (s.actionFlags | kActionFlagNoMoreRetries)
                                                 : (s.actionFlags & ~kActionFlagNoMoreRetries));
  }
  const bool tryLimitReached = limits.tryLimitReached;
  // With custom relevance, an action that has been tried once is no longer applicable by its
  // original clause.
  const bool custom = m.customRelevance && state.TryCount() != 0;
  bool r = true;
  if (custom) {
    r = false;
  } else if (failureAsRelevance_) {
    // FailureAndExpiry() may have run the test already, and the guard was reset after it; the
    // answer then stands in failed.
    if (!a.failureTested) {
      failed = TestFailure(entry, "Background Evaluation Failure Relevance Test");
      a.failureTested = true;
    }
    r = failed;
  }
  if (r && hasRelevance_ && relevanceToTest_) {
    if (!a.relevanceKnown) {
      // The entry's relevance is not its clause's verdict here (a sub-action of a group not
      // yet relevant is applicable but not relevant): taking it over as the clause's
      // previous result would make the sub-action inapplicable at its next pass.
      relevanceResult_ = BlankGuardResult();
      EvaluateGuard(relevanceResult_, relevanceGuard_, entry, "Background Evaluation");
      a.relevanceKnown = true;
    }
    r = relevanceResult_.relevant;
    if (!failed)
      fingerprint = relevanceResult_.fingerprint;
  }
  // All conditions must hold together. A satisfied clause does not help an action that is expired,
  // not targeted now or at its try limit.
  a.applicable = !tryLimitReached && !m.expired && m.targetResult && r;
  // Sets the mark but does not clear it: a mark from an earlier pass stays until NewRelevance()
  // uses it up.
  if (BecameApplicableNow(entry, state, tryLimit_, a.applicable))
    a.becameApplicable = true;
}

bool EasyBackgroundReceiver::NewRelevance(MessageLocation& entry, std::uint32_t index,
                                          bool subAction, const Applicability& a, bool failed,
                                          bool groupHeader, bool content70, bool& wouldBeRelevant,
                                          bool& becameApplicable) {
  NotationReference n(entry);
  const ActionState& state = n->GetActionState();
  const bool withinRetryDelay = WithinRetryDelay(*n, subAction, a.actionInProgress, retryDelay_);
  // An action already relevant stays so while applicable if it has not been tried. Once tried, it
  // stays relevant while it runs, or when it is applicable again and counts as failed.
  if (entry.Has(MessageFlag::relevant)) {
    if (state.TryCount() == 0)
      return a.applicable;
    return a.actionInProgress || (a.applicable && failed);
  }
  if (!a.applicable || withinRetryDelay)
    return false;
  AdviceList& list = List();
  if (!groupHeader) {
    // A plain action becomes relevant on the step to applicable, not on the state. The mark is
    // used up here, so the same step does not trigger it twice; a sub-action keeps its mark.
    if (!becameApplicable)
      return false;
    if (!subAction)
      becameApplicable = false;
    return true;
  }
  // A group header needs its children as well: either it became applicable while they satisfy it,
  // or they came to satisfy it while it was applicable.
  if ((becameApplicable && list.ChildApplicabilitySatisfied(index)) ||
      list.ChildApplicabilityBecameSatisfied(index)) {
    if (!subAction)
      becameApplicable = false;
    if (content70)
      list.ClearAllChildApplicable(index);
    return true;
  }
  // The group itself is ready and waits for a child. StartBody() hands this on through the stack,
  // and NotRelevant() makes the group relevant when an included sub-action becomes applicable.
  wouldBeRelevant = true;
  if (content70)
    list.ClearAllChildApplicable(index);
  return false;
}

bool EasyBackgroundReceiver::ActionResult(MessageLocation& entry, std::uint32_t index,
                                          const MessageFacts& m, bool& failed, Applicability& a,
                                          InspectionFingerprint& fingerprint,
                                          bool& wouldBeRelevant) {
  // Has to run first, as it fills the values the next call decides on. That call also gets
  // becameApplicable by reference, so using up the mark shows in the caller's copy.
  DetermineApplicability(entry, index, m, failed, a, fingerprint);
  return NewRelevance(entry, index, m.subAction, a, failed, m.groupHeader, m.content70,
                      wouldBeRelevant, a.becameApplicable);
}

// Called for a container that is not relevant and reaches the end of the indexed messages. The
// entries after it in the file are switched off here instead of being parsed, and the exception
// then ends the walk of the file.
void EasyBackgroundReceiver::SkipRest(std::uint32_t index) {
  AdviceList& list = List();
  const std::uint32_t end = FirstIndex() + list.FileCount(File());
  for (std::uint32_t j = index + 1; j < end && j < list.Count(); ++j) {
    MessageLocation& e = list.At(j);
    if (e.Has(MessageFlag::relevant)) {
      e.SetRelevant(false, j, kRelevanceEvaluated);
      list.SetChanged();
    }
    // A leaf or group leader that was relevant once ends the eligibility, as UpdateEligible()
    // would have done had it been reached.
    if (e.Has(MessageFlag::beenRelevant) && list.IsLeafOrGroupLeader(e, j))
      eligible_ = false;
  }
  throw SkipMessageFile();
}

// Copies the values as they are now, so it has to be called after the targeting and expiry tests
// have settled them.
EasyBackgroundReceiver::MessageFacts EasyBackgroundReceiver::Facts(const Body& b) const {
  return MessageFacts{.parentGroup = parentGroup_,
                      .groupHeader = b.groupHeader,
                      .subAction = b.subAction,
                      .content70 = b.content70,
                      .expired = b.expired,
                      .targetResult = b.targetResult,
                      .customRelevance = b.customRelevance};
}

void EasyBackgroundReceiver::CorrectPragleId(MessageLocation& entry, unsigned long long id) {
  const unsigned long long old = entry.ContentId();
  entry.SetPragleID(id);
  BackgroundEvaluationServices::The().SiteLog(
      &File().GetSite(),
      "Corrected PragleID from " + std::to_string(old) + " to " + std::to_string(id));
}

void EasyBackgroundReceiver::WrongGroup() {
  BackgroundEvaluationServices::The().SiteLog(
      &File().GetSite(), "MFE: wrong group in EasyBackgroundReceiver::StartBody");
  throw MessageFileError(File());
}

void EasyBackgroundReceiver::SetHeaderFlags(MessageLocation& entry, bool content70) {
  // These flags are only ever switched on here. A missing include field counts as included for
  // version 7 content; "false" in any letter case is what keeps the message out.
  if (content70 && entry.Has(MessageFlag::leaf) && !entry.Has(MessageFlag::actionContent70))
    entry.SetActionContent70(true);
  if (offer_ == 1 && !entry.Has(MessageFlag::offer))
    entry.SetOffer(true);
  if (content70 && !Ascii::EqualIgnoringCase(include_.Value(), ConstData("false")) &&
      !entry.Has(MessageFlag::includeApplicability))
    entry.SetIncludeApplicability(true);
  if (suppressReporting_ == 1 && !entry.Has(MessageFlag::suppressReporting))
    entry.SetSuppressReporting(true);
}

void EasyBackgroundReceiver::TestTargeting(MessageLocation& entry, Body& b) {
  {
    ContentEvaluationTimer timer("Background Evaluation Target Test", entry);
    targetGuard_.TestFingerprinted();
  }
  // Verdict and fingerprint are taken before the reset. The verdict is that of this pass, while
  // b.targeted stays true once it has been: a false result does not clear it.
  b.targetResult = targetGuard_.IsRelevant();
  b.fingerprint = targetGuard_.Result().fingerprint;
  ResetGuard(targetGuard_, "targetGuard");
  if (!b.targeted && b.targetResult) {
    b.targeted = true;
    UpdateEligible(b.groupHeader, true, entry, b.fingerprint);
  }
}

void EasyBackgroundReceiver::FailureAndExpiry(MessageLocation& entry, Body& b) {
  BackgroundEvaluationServices& services = BackgroundEvaluationServices::The();
  // Only a message already marked failed is tested again, so this step can confirm or lift a
  // failure but not start one.
  bool retest = b.failed;
  if (retest) {
    // Only a failed message needs its notation here (a reference loads it).
    NotationReference n(entry);
    const bool groupBusy = b.groupHeader && n->GetActionState().EndLine() != 0;
    const bool ofInterest = services.ActionOfInterestIndex() == b.index ||
                            (n->GetActionState().actionFlags & kActionFlagInProgress) != 0;
    // While a group or a version 7 action is running, its failed mark is left alone until it has
    // finished.
    retest = !groupBusy && !(ofInterest && b.content70);
  }
  if (retest) {
    // The first source that applies decides: the message's own failure clause, then the children
    // of a version 7 group, then the original relevance, where still being relevant means that the
    // action failed.
    if (hasFailure_) {
      b.failed = TestFailure(entry, "Background Evaluation Failure Test");
      b.a.failureTested = true;
    } else if (b.groupHeader && b.content70) {
      b.failed = List().AnyChildFailed(b.index);
    } else if (Is(successCriteria_.Value(), "OriginalRelevance")) {
      relevanceResult_ = GuardResult{entry.Has(MessageFlag::relevant), false, entry.Fingerprint()};
      EvaluateGuard(relevanceResult_, relevanceGuard_, entry, "Background Failure Determination");
      b.failed = relevanceResult_.relevant;
      // Spares a second evaluation of the same clause: later steps take the verdict from
      // relevanceResult_.
      b.a.relevanceKnown = true;
    }
  }
  if (b.content70 && !b.failed && Is(successCriteria_.Value(), "CustomRelevance") &&
      retryDelay_ != TimeInterval::Zero())
    b.customRelevance = true;
  if (hasExpiration_) {
    {
      ContentEvaluationTimer timer("Background Evaluation Expire Test", entry);
      expireGuard_.Test();
    }
    // The clause says when the message is still valid, so a false result means expired. The end
    // time below is looked at just for version 7 content without such a clause.
    b.expired = !expireGuard_.IsRelevant();
    ResetGuard(expireGuard_, "expireGuard");
  } else if (b.content70 && !endTime_.Empty()) {
    const unsigned char* p = endTime_.Value().begin();
    b.expired =
        services.IsExpired(UStringRef<UTF8>(p, p + endTime_.Value().Length()), useUtc_ != 0);
  }
}

void EasyBackgroundReceiver::NotRelevant(MessageLocation& entry, Body& b) {
  AdviceList& list = List();
  const std::uint32_t i = b.index;
  // Pushed although the message is not relevant, because ReceiveEnd() pops one entry per message.
  childEvaluationPeriods.push_back(defaultTimeInterval);
  // With "IsOrWasRelevant", a message that has not been relevant does not count as targeted.
  if (b.isOrWas && !entry.Has(MessageFlag::beenRelevant))
    b.targeted = false;
  bool relevant = false;
  if ((b.subAction || b.content70) && !b.expired)
    DetermineApplicability(entry, i, Facts(b), b.failed, b.a, b.fingerprint);
  // The group header was judged before its sub-actions were read. A sub-action that becomes
  // applicable now makes the waiting group relevant in the same pass.
  if (b.subAction && b.a.becameApplicable && !entry.Has(MessageFlag::becameApplicable) &&
      b.wouldBeRelevant && entry.ParentDistance() != 0 &&
      entry.Has(MessageFlag::includeApplicability)) {
    // The distance counts back through the list: entry 12 with a distance of 3 has its parent at
    // 9. A distance of 0 means no parent and was excluded above.
    const std::uint32_t p = i - entry.ParentDistance();
    MessageLocation& parent = list.At(p);
    if (parent.Has(MessageFlag::becameApplicable))
      parent.SetBecameApplicable(false);
    if (!parent.Has(MessageFlag::relevant))
      parent.SetRelevant(true, p, kRelevanceEvaluated);
    relevant = true;
  }
  list.EasyBackgroundAdvice(entry, i, relevant, b.fingerprint, b.groupHeader || parentGroup_,
                            b.content70, b.targeted, b.failed, b.expired, b.a.applicable,
                            b.a.becameApplicable);
  if (b.groupHeader || !parentGroup_)
    UpdateEligible(b.groupHeader, b.targeted, entry, b.fingerprint);
}

// False while the message lies at or before the resume offset: with 5000, the message at 5000 is
// skipped and one at 6200 is evaluated. Passing it sets the offset to zero, so the messages after
// it are no longer compared.
bool EasyBackgroundReceiver::PastResumeOffset(std::uint64_t offset) {
  if (offset <= resume_.resumeOffset)
    return false;
  BackgroundEvaluationServices::The().Diagnostic(EvaluationEvent::resumeAtOffset,
                                                 std::to_string(resume_.resumeOffset));
  resume_.resumeOffset = 0;
  eligible_ = false;
  return true;
}

void EasyBackgroundReceiver::NoRelevanceClause(MessageLocation& entry, Body& b) {
  AdviceList& list = List();
  const std::uint32_t i = b.index;
  // A message with any header field starts from the default. One without a header, such as the
  // blank part header of a digest, hands the enclosing period through to the message it holds.
  TimeInterval child = anyField_ || childEvaluationPeriods.empty() ? defaultTimeInterval
                                                                   : childEvaluationPeriods.back();
  child = PeriodOr(childPeriod_.Value(), child);
  childEvaluationPeriods.push_back(child);
  TimeInterval period = defaultTimeInterval;
  if (!period_.Empty()) {
    period = PeriodOr(period_.Value(), period);
    Gcd(period);
  }
  // Without a clause there is no fingerprint that could show the verdict still holds, so a leaf or
  // group header ends the eligibility.
  if (entry.Has(MessageFlag::leaf) || b.groupHeader)
    eligible_ = false;
  bool r;
  if (b.startOrEnd) {
    r = false;
  } else if (b.groupHeader || b.content70) {
    r = ActionResult(entry, i, Facts(b), b.failed, b.a, b.fingerprint, b.wouldBeRelevant);
  } else {
    // With nothing to test, the message is relevant unless it has a targeting clause that is false
    // now.
    r = !(hasTargeting_ && !b.targetResult);
  }
  if (b.isOrWas && b.startOrEnd && !entry.Has(MessageFlag::beenRelevant))
    b.targeted = false;
  list.EasyBackgroundAdvice(entry, i, r, kNoFingerprint, b.groupHeader || parentGroup_, b.content70,
                            b.targeted, b.failed, b.expired, b.a.applicable, b.a.becameApplicable);
  if (IsMasterActionSite(File().GetSite()) && entry.ContentId() != 0 && TimeToEvaluate(period) &&
      ContentType().Type() == MIMEType::ApplicationXVelkorDeVuvaziAnalysis)
    list.MarkForAnalysis(i);
}

// The common path stays here; every rarer part is a call of its own, so that the code run
// for each message stays small.
LineReceiver& EasyBackgroundReceiver::StartBody(std::uint64_t offset) {
  // The base picks the receiver for the body's text. It is returned at the end whatever the
  // verdict; only an exception keeps the body from being read.
  LineReceiver& body = AdviceListReceiver::StartBody(offset);
  AdviceList& list = List();
  const std::uint32_t i = AdviceListIndex();
  MessageLocation& entry = Entry();

  // 1. The id the file gives wins over the indexed one.
  if (!pragleId_.Empty()) {
    const unsigned long long id = ConstDataToUint64(pragleId_.Value());
    if (id != entry.ContentId()) [[unlikely]]
      CorrectPragleId(entry, id);
  }

  // 2. What the message is.
  Body b;
  b.index = i;
  if (!componentType_.Empty()) [[unlikely]] {
    const ConstData type = componentType_.Value();
    // The match is exact. Any other component type leaves all three facts false and the message is
    // handled as an ordinary one.
    b.groupHeader = Is(type, "Group Header");
    b.startOrEnd = Is(type, "Group StartAction") || Is(type, "Group EndAction");
    b.subAction = Is(type, "Group SubAction");
  }
  b.isOrWas = Is(reportCriteria_.Value(), "IsOrWasRelevant");
  // back() still belongs to the enclosing message, as this message pushes its own value last. A
  // group header starts with false and finds out for itself.
  b.wouldBeRelevant =
      !wouldBeRelevantStack.empty() && !b.groupHeader ? wouldBeRelevantStack.back() != 0 : false;
  b.content70 = ActionContent70(parentContent70_);
  if (!heldClauses_.Empty()) [[unlikely]]
    RouteHeldClauses(b);

  // 3. A group header the index does not know as one: the index is out of step.
  if (b.groupHeader && !entry.Has(MessageFlag::leaf) && !entry.Has(MessageFlag::multiActionGroup))
    WrongGroup();

  // 4. Flags the header sets (each setter only when the bit is clear: it loads the notation).
  if (b.content70 || offer_ == 1 || suppressReporting_ == 1) [[unlikely]]
    SetHeaderFlags(entry, b.content70);
  b.failed = entry.Has(MessageFlag::failed);
  b.targeted = entry.Has(MessageFlag::beenTargeted);
  b.expired = entry.Has(MessageFlag::expired);
  b.a.applicable = entry.Has(MessageFlag::applicable);
  b.a.becameApplicable = entry.Has(MessageFlag::becameApplicable);
  b.fingerprint = kNoFingerprint;

  // 5. The message's own site context, for the rest of the message.
  NewEvaluationContext scope(siteContext_.Value());

  // 6. Targeting.
  if (hasTargeting_) {
    TestTargeting(entry, b);
  } else if (b.groupHeader || b.content70) {
    // An action or group without a targeting clause is meant for every computer.
    b.targeted = true;
    b.targetResult = true;
  }

  // 7. Failure and expiry of a targeted message. A message without a targeting clause
  // targets every computer: its failure and expiry clauses are tested too (else an
  // expiration clause of plain content would never count). Only a failed message, version-7
  // content or an expiration clause has anything to test here.
  if ((b.targeted || !hasTargeting_) && (b.failed || b.content70 || hasExpiration_)) [[unlikely]]
    FailureAndExpiry(entry, b);

  // Asks whether the message was ever targeted, not whether it is now. One that was goes on to be
  // evaluated, and a false targeting result then makes it not relevant further down.
  if (!parentRelevant_ || b.startOrEnd || b.expired || (hasTargeting_ && !b.targeted)) {
    // 8. Not relevant without evaluating its relevance.
    NotRelevant(entry, b);
  } else if (hasRelevance_) {
    // 9. The relevance clause decides.
    TimeInterval period =
        childEvaluationPeriods.empty() ? defaultTimeInterval : childEvaluationPeriods.back();
    // The message's own period and the one for its children both start from the enclosing value.
    // With 15 minutes inherited and a child period of 6 hours, this message keeps 15 minutes and
    // those inside it get 6 hours.
    const TimeInterval child = PeriodOr(childPeriod_.Value(), period);
    childEvaluationPeriods.push_back(child);
    period = PeriodOr(period_.Value(), period);
    // Folded in even if the message turns out not to be due, so that the time of the next pass
    // still takes its period into account.
    Gcd(period);
    if (relevanceToTest_) {
      bool evaluate = true;
      if (resume_.resumeOffset != 0) [[unlikely]]
        evaluate = PastResumeOffset(offset);
      // A message that is not due keeps the verdict it has. A relevant container is evaluated all
      // the same.
      if (evaluate && !(TimeToEvaluate(period) ||
                        (!entry.Has(MessageFlag::leaf) && entry.Has(MessageFlag::relevant)))) {
        // A skipped message delivers no new fingerprint, so the file can no longer count as fully
        // covered.
        eligible_ = false;
        evaluate = false;
      }
      if (evaluate) {
        bool r;
        if (b.startOrEnd) {
          r = false;
        } else if (b.groupHeader || b.content70) [[unlikely]] {
          r = ActionResult(entry, i, Facts(b), b.failed, b.a, b.fingerprint, b.wouldBeRelevant);
        } else {
          r = true;
          // A failure clause used as relevance has to hold first; the relevance clause is
          // evaluated only if it does.
          if (failureAsRelevance_) [[unlikely]] {
            if (!b.a.failureTested)
              b.failed = TestFailure(entry, "Background Evaluation Failure Relevance Test");
            r = b.failed;
          }
          if (hasTargeting_ && !b.targetResult)
            r = false;
          if (r) {
            if (!b.a.relevanceKnown) {
              // Here the entry's verdict and its clause's verdict agree, so the entry's flag and
              // fingerprint can serve as the previous result. For actions this would not hold, and
              // DetermineApplicability() starts from a blank one.
              relevanceResult_ =
                  GuardResult{entry.Has(MessageFlag::relevant), false, entry.Fingerprint()};
              EvaluateGuard(relevanceResult_, relevanceGuard_, entry, "Background Evaluation");
            }
            r = relevanceResult_.relevant;
            b.fingerprint = relevanceResult_.fingerprint;
          }
        }
        if (b.isOrWas && !r && !entry.Has(MessageFlag::beenRelevant))
          b.targeted = false;
        list.EasyBackgroundAdvice(entry, i, r, b.fingerprint, b.groupHeader || parentGroup_,
                                  b.content70, b.targeted, b.failed, b.expired, b.a.applicable,
                                  b.a.becameApplicable);
        if (eligible_) [[unlikely]]
          UpdateEligible(b.groupHeader, r, entry, b.fingerprint);
        // Done before SkipRest(), which throws and would otherwise leave the clause in the guard.
        ResetGuard(relevanceGuard_, "relevanceGuard");
        // If the container ends at 9000 and the last indexed message does too, the remaining
        // entries all lie inside it and can be settled at once. A version 7 group header is
        // exempt, since its sub-actions still have their applicability determined.
        if (!r && !entry.Has(MessageFlag::leaf) && entry.RangeEnd() >= lastIndexedEnd_ &&
            !(b.groupHeader && b.content70))
          SkipRest(i);
        if (r && ContentType().Type() == MIMEType::ApplicationXVelkorDeVuvaziAnalysis &&
            IsMasterActionSite(File().GetSite())) [[unlikely]]
          list.MarkForAnalysis(i);
      }
    }
  } else {
    // 10. No relevance clause.
    NoRelevanceClause(entry, b);
  }

  // 11.
  wouldBeRelevantStack.push_back(b.wouldBeRelevant);
  return body;
}

void EasyBackgroundReceiver::ReceiveEnd(std::uint64_t offset) {
  // Both pops mirror the pushes of StartBody(). The default entry at the bottom stays as long as
  // each ended message had a body start.
  if (!childEvaluationPeriods.empty())
    childEvaluationPeriods.pop_back();
  if (!wouldBeRelevantStack.empty())
    wouldBeRelevantStack.pop_back();
  AdviceListReceiver::ReceiveEnd(offset);
  // The end is kept in 32 bits: 4294967295 still fits, while 4294967296 would wrap to 0 and make a
  // later resume start in the wrong place.
  if (offset > 0xFFFFFFFFu)
    throw RequiredValueWouldOverflow();
  resume_.lastMessageEnd = static_cast<std::uint32_t>(offset);
  const std::uint32_t i = AdviceListIndex();
  if (i < List().Count()) {
    MessageLocation& entry = Entry();
    // Set at the message's end, so an entry whose message was cut off by an exception is not
    // marked as received.
    if (!entry.Has(MessageFlag::beenReceived))
      entry.SetBeenReceived();
  }
}

}  // namespace orv::evaluation
