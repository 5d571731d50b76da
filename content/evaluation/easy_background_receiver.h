#pragma once

// EasyBackgroundReceiver: the reader into which the background evaluation (advice_pool.h)
// feeds each message file that is due. For every message it collects the header fields
// (its relevance clauses go to four guards: applicability, targeting, failure, expiration),
// and when the message's body starts it tests, in this order, whether the message targets
// this computer, whether a failed one still fails, whether it expired and whether it is
// relevant, and records the outcome in the message index (AdviceList::EasyBackgroundAdvice).
//
// A message without a targeting clause targets every computer: its failure and expiry
// clauses are tested like those of a targeted one. The clause of a group header or of
// version-7 action content decides its applicability and is evaluated afresh each time it
// is due (its verdict is not the message's relevance, so it is not taken over from it).
//
// Side-lining. While it reads a file it collects the fingerprints of the evaluations that
// found nothing for this computer (at most three, SideLinedState); as long as the file
// stays "eligible" the pool may side-line it afterwards and skip it while the fingerprints
// seem unchanged. Anything relevant, ever relevant, not evaluated or not fingerprinted
// makes the file ineligible.
//
// Periods. A message may ask to be evaluated only every "x-relevance-evaluation-period";
// the periods of a file are folded by greatest common divisor into two file periods (all
// periods, and those that passed a boundary since the last change), which the pool stores
// in the file and tests before the file's next pass. Period arithmetic runs on the times of
// the background stopwatch (AdviceListReceiver::BackgroundTimer), shifted by the file's
// spread offset; a period below one second counts as one second.
//
// Early end. A multipart message that is not relevant and encloses the rest of the file
// makes everything after it not relevant: the receiver clears the relevance of the rest and
// raises SkipMessageFile, which the pool handles.
//
// Resume. Messages whose body starts at or before the resume offset of the ResumeState were
// evaluated before the evaluation stopped; they are skipped, and the file is then not
// eligible (it was not wholly evaluated in one go).
//
// Failures: MessageFileError (after a client-log line "MFE: ...") when the index and the
// file disagree (index position, range start, group flags); the relevance engine's
// interruptions pass through; a guard that fails to reset is logged and reported through
// BackgroundEvaluationServices::RelevanceResetFailed, and evaluation goes on.
//
// Main thread only; the timing state is process-wide (one file is evaluated at a time).
//
// Example (what the pool does for one due file):
//   EasyBackgroundReceiver receiver(AdviceList::TheAdviceList(), resumeState);
//   AdviceListMaker maker(receiver);
//   EasyBackgroundReceiver::ResetEvaluationTimes(lastPass, now, file.SpreadOffset());
//   maker.StartFile(file);  maker.Receive(bytes) ...;  maker.End();
//   file.SetEvaluationPeriod(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(),
//                            EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(), now);

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/time/instant.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/notation.h"
#include "content/evaluation/resume_state.h"
#include "trust/mime/relevance_guard.h"
#include "trust/mime/structured_field.h"
#include "trust/registry/side_lined_state.h"

namespace orv::evaluation {

class MessageLocation;

// The rest of the current file need not be read. Text: the class name.
class SkipMessageFile : public base::DebuggableException {};

// Keeps the first N bytes of a header value. Final, so a receiver starts its own members
// without a virtual call.
template <unsigned N>
class HeaderText final : public base::DataReceiver {
 public:
  using base::DataReceiver::Receive;
  void Start() override { size_ = 0; }
  void Receive(base::ConstData d) override {
    std::size_t n = d.Length();
    if (n > N - size_)
      n = N - size_;
    if (n != 0)
      std::memcpy(bytes_ + size_, d.begin(), n);
    size_ += static_cast<unsigned>(n);
  }
  void ReceiveEnd() override {}  // Value() is read once the field ends
  base::ConstData Value() const { return base::ConstData(bytes_, size_); }
  bool Empty() const { return size_ == 0; }

 private:
  unsigned char bytes_[N] = {};
  unsigned size_ = 0;
};

// What the relevance clauses after an "x-classify-subsequent-relevance" field are: every
// reader of a message's clauses routes them by it.
enum class ClauseClassification { applicability = 1, targeting = 2, expiration = 3, failure = 4 };
// The classification a field value names (exact bytes: "Targeting", "Expiration",
// "Failure", "Applicability"); any other value keeps the current one.
ClauseClassification ClassifySubsequentRelevance(base::ConstData value,
                                                 ClauseClassification current);

// The rules of an action's limits that decide its applicability, shared by the background
// and the on-demand readers. parentGroup: the message is a part of a multi-action group
// (whose limits are the group's).
struct ActionLimits {
  bool noMoreRetries = false;    // more retries than "action-retry-limit" allows
  bool tryLimitReached = false;  // "action-try-limit" tries made and no retry left
};
ActionLimits ActionLimitsOf(const ActionState& state, bool parentGroup, unsigned tryLimit,
                            unsigned retryLimit, bool offer, bool offersVersion3);
// An applicable message that was neither relevant nor applicable before, and has a try
// left, became applicable now.
bool BecameApplicableNow(const MessageLocation& entry, const ActionState& state, unsigned tryLimit,
                         bool applicable);
// Whether the retry delay since the action last stopped being relevant still runs.
bool WithinRetryDelay(const Notation& notation, bool subAction, bool actionInProgress,
                      const base::TimeInterval& retryDelay);

// The "x-relevant-when" clauses of one header, each with the classification it came under,
// in order. Their strings are kept from message to message.
class HeldClauses final : public base::DataReceiver {
 public:
  struct Clause {
    ClauseClassification classification = ClauseClassification::applicability;
    std::string text;
  };
  using base::DataReceiver::Receive;
  // Opens the next clause; its value follows.
  HeldClauses& Hold(ClauseClassification classification);
  void Receive(base::ConstData d) override;
  // Each clause begins with Hold: the stream's own start marks nothing.
  void Start() override {}
  // Each clause ends with the next Hold or with the header: nor does its end.
  void ReceiveEnd() override {}
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  const Clause* begin() const { return clauses_.data(); }
  const Clause* end() const { return clauses_.data() + count_; }

 private:
  std::vector<Clause> clauses_;
  std::size_t count_ = 0;
};

// The timing state of the file being evaluated (see the overview).
struct EvaluationTimes {
  base::TimeInterval nextP0, nextP1;
  bool gcdValid0 = false, gcdValid1 = false;
  base::TimeInterval lastInterval0, lastInterval1;
  base::TimeInterval lastPass, thisPass, spreadAdjust;
  base::TimeInterval change;
};

class EasyBackgroundReceiver : public AdviceListReceiver {
 public:
  static constexpr base::TimeInterval defaultTimeInterval = base::TimeInterval::Second();
  static constexpr base::TimeInterval minimumTimeInterval = base::TimeInterval::Second();
  static constexpr base::TimeInterval maximumTimeInterval = base::TimeInterval::Greatest();

  // Over the index and the pool's resume state; the guards evaluate in
  // AdviceListReceiver::context, which must be set before.
  EasyBackgroundReceiver(AdviceList& list, ResumeState& resume);
  ~EasyBackgroundReceiver() override;

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;
  // Eligible when side-lining is allowed and the file is read from its start.
  void StartFile(registry::MessageFile& file) override;
  void ClearCaches(bool all) override;
  bool GetEligible() const override { return eligible_; }
  void AdjustIndices(std::uint32_t from, std::uint32_t to, bool reevaluate) override;
  void PrepareForOptimizations() override;

  // The fingerprints collected for the current file.
  const registry::SideLinedState& GetSideLinedState() const { return sideLined_; }

  // ---- The timing state.
  // The last change is now (the evaluation pacing calls it when evaluation restarts).
  static void UpdateChangeTime();
  // Before a file: its last pass, this pass's start and its spread offset; both divisors
  // cleared.
  static void ResetEvaluationTimes(const base::TimeInterval& last, const base::TimeInterval& now,
                                   const base::TimeInterval& spread);
  // The divisors; one second, and the greatest interval, while unset.
  static base::TimeInterval GetNextEvaluationTimeInterval0();
  static base::TimeInterval GetNextEvaluationTimeInterval1();
  // Whether a message of period p is due in this pass.
  static bool TimeToEvaluate(const base::TimeInterval& p);
  static void Gcd(base::TimeInterval p);
  static void Gcd0(base::TimeInterval p);
  static void Gcd1(base::TimeInterval p);
  static EvaluationTimes& Times();

 private:
  using Classification = ClauseClassification;

  struct Applicability {
    bool relevanceKnown = false;
    bool failureTested = false;
    bool actionInProgress = false;
    bool applicable = false;
    bool becameApplicable = false;
  };

  // The current message's entry (kept from the message's start while the entries stay; a
  // container's end finds its own again).
  MessageLocation& Entry();
  base::DataReceiver& RelevantWhen();
  // The guard a clause goes to (Ignore when none): tested when the parent is relevant or the
  // message is a sub-action; else only the targeting, expiration and failure clauses of a
  // group header or of version-7 content are routed.
  base::DataReceiver& RouteClause(Classification classification, bool tested, bool groupHeaderOr70);
  // The fields other than the four of nearly every message.
  [[gnu::noinline]] base::DataReceiver& OtherField(std::uint64_t offset, base::ConstData name);
  // The end of a field whose value is read when it ends.
  [[gnu::noinline]] void EndValueField();
  void ResetUsedGuards();
  // The index and the file disagree: the file is not eligible; a site-log line and
  // MessageFileError.
  [[noreturn, gnu::cold]] void OutOfStep(const char* line);
  bool MinimumVersionIs70() const;
  // Marks the guard as holding a clause (it is reset at the next message).
  mime::GuardReceiver& Use(mime::GuardReceiver& guard);
  unsigned Bit(const mime::GuardReceiver& guard) const;
  bool ActionContent70(bool inherited) const;
  void ResetGuard(mime::GuardReceiver& guard, const char* name);
  [[gnu::cold]] void ResetFailed(const char* name);
  void EvaluateGuard(mime::GuardResult& result, mime::GuardReceiver& guard,
                     const MessageLocation& entry, const char* label);
  [[gnu::noinline]] bool TestFailure(const MessageLocation& entry, const char* label);
  [[gnu::noinline]] void UpdateEligible(bool groupHeader, bool result, const MessageLocation& entry,
                                        const relevance_engine::InspectionFingerprint& fingerprint);
  // What the pass knows of one message by the time it decides its applicability.
  struct MessageFacts {
    bool parentGroup = false;
    bool groupHeader = false;
    bool subAction = false;
    bool content70 = false;
    bool expired = false;
    bool targetResult = false;
    bool customRelevance = false;
  };
  // What StartBody knows of the message as it goes, handed to its parts.
  struct Body {
    std::uint32_t index = 0;
    bool groupHeader = false;
    bool startOrEnd = false;
    bool subAction = false;
    bool isOrWas = false;
    bool content70 = false;
    bool wouldBeRelevant = false;
    bool failed = false;
    bool targeted = false;
    bool expired = false;
    bool targetResult = false;
    bool customRelevance = false;
    Applicability a;
    relevance_engine::InspectionFingerprint fingerprint;
  };
  MessageFacts Facts(const Body& b) const;
  // The clauses held while the header was read, routed now that it is whole.
  [[gnu::noinline]] void RouteHeldClauses(const Body& b);
  // The parts of StartBody that most messages skip.
  [[gnu::cold]] void CorrectPragleId(MessageLocation& entry, unsigned long long id);
  [[noreturn, gnu::cold]] void WrongGroup();
  [[gnu::noinline]] void SetHeaderFlags(MessageLocation& entry, bool content70);
  [[gnu::noinline]] void TestTargeting(MessageLocation& entry, Body& b);
  [[gnu::noinline]] void FailureAndExpiry(MessageLocation& entry, Body& b);
  [[gnu::noinline]] void NotRelevant(MessageLocation& entry, Body& b);
  [[gnu::noinline]] void NoRelevanceClause(MessageLocation& entry, Body& b);
  // Whether the message lies past the resume offset (which it then clears).
  [[gnu::cold]] bool PastResumeOffset(std::uint64_t offset);

  [[gnu::noinline]] void DetermineApplicability(
      MessageLocation& entry, std::uint32_t index, const MessageFacts& m, bool& failed,
      Applicability& a, relevance_engine::InspectionFingerprint& fingerprint);
  [[gnu::noinline]] bool NewRelevance(MessageLocation& entry, std::uint32_t index, bool subAction,
                                      const Applicability& a, bool failed, bool groupHeader,
                                      bool content70, bool& wouldBeRelevant,
                                      bool& becameApplicable);
  // The relevance of a group header or of version-7 action content.
  [[gnu::noinline]] bool ActionResult(MessageLocation& entry, std::uint32_t index,
                                      const MessageFacts& m, bool& failed, Applicability& a,
                                      relevance_engine::InspectionFingerprint& fingerprint,
                                      bool& wouldBeRelevant);
  // Every later entry of the file made not relevant; the file's end.
  [[noreturn, gnu::cold]] void SkipRest(std::uint32_t index);
  std::string SiteName() const;

  ResumeState& resume_;
  mime::GuardReceiver relevanceGuard_;
  mime::GuardReceiver targetGuard_;
  mime::GuardReceiver failGuard_;
  mime::GuardReceiver expireGuard_;
  mime::GuardResult relevanceResult_;
  mime::GuardResult failResult_;

  bool relevanceToTest_ = false;
  bool hasRelevance_ = false;
  bool hasTargeting_ = false;
  bool hasFailure_ = false;
  bool hasExpiration_ = false;
  bool failureAsRelevance_ = false;
  bool anyField_ = false;
  bool eligible_ = false;
  std::uint32_t lastIndexedEnd_ = 0;
  unsigned tryLimit_ = 0;
  unsigned retryLimit_ = 0;
  base::TimeInterval retryDelay_;
  Classification classification_ = Classification::applicability;
  unsigned offer_ = 0;
  unsigned suppressReporting_ = 0;
  unsigned useUtc_ = 0;
  unsigned field_ = 0;                // the field being read
  unsigned usedGuards_ = 0xF;         // guards to reset at the next message: all at first
  MessageLocation* entry_ = nullptr;  // the entry entryIndex_, from its message's start
  std::uint32_t entryIndex_ = 0;
  // The parent entry's bits, read when the message starts.
  bool parentRelevant_ = true;
  bool parentGroup_ = false;
  bool parentContent70_ = false;

  HeaderText<32> pragleId_;
  HeaderText<64> componentType_;
  HeaderText<64> reportCriteria_;
  HeaderText<64> successCriteria_;
  HeaderText<128> endTime_;
  HeaderText<128> childPeriod_;
  HeaderText<128> period_;
  HeaderText<64> classify_;
  HeaderText<64> minimumVersion_;
  HeaderText<32> include_;
  HeaderText<1024> siteContext_;
  HeaderText<128> retryDelayText_;
  mime::IntegerMaker integer_;
  HeldClauses heldClauses_;

  registry::SideLinedState sideLined_;

  static std::vector<base::TimeInterval> childEvaluationPeriods;
  static std::vector<unsigned char> wouldBeRelevantStack;
};

}  // namespace orv::evaluation
