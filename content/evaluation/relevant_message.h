#pragma once

// On-demand evaluation of one message of the message index, outside the background pass.
//
//   RelevantMessage               opens the message's file, reads only that message's header
//                                 (its byte range up to the body), tests its clauses and then
//                                 checks that every enclosing message is relevant too; the
//                                 caller reads the result and the flags. It changes nothing
//                                 in the index: no flags, fingerprints or periods.
//   RelevantMessageFieldReceiver  the header reader it uses: the clauses go to four guards
//                                 (relevance, targeting, failure, expiration) over the
//                                 background evaluation's context (AdviceListReceiver::context)
//
// The index applies such a result with AdviceList::UpdateRelevance, and serves the
// evaluation of one item by site and content id with AdviceList::EvaluatePragleRelevance
// (advice_list.h).
//
// Tests, in this order, when the header ends: targeting (a message without a targeting
// clause targets every computer); for a message marked failed, the failure again (its
// failure clause; for a version-7 group header whether any child failed; with the success
// criterion "OriginalRelevance" its relevance clause); expiry (its expiration clause, or the
// end time of version-7 content through BackgroundEvaluationServices::IsExpired); then its
// relevance. A start or end action, an expired message and a targeted message that does not
// target this computer are not relevant. A message without a relevance clause keeps the
// relevance its entry has. Group headers and version-7 content decide by applicability
// (try limits, retries, the children's applicability) as the background evaluation does.
// Unlike the background reader, clauses are routed whatever the parent's relevance: the
// enclosing messages are evaluated afterwards, each as a RelevantMessage of its own, and the
// first that is not relevant makes this one not relevant with no fingerprint.
//
// Failures: errors of opening and reading the file (a removed file's error) pass to the
// caller. An interruption (ControlAction) passes when the agent is stopping; otherwise
// "RelevantMessage: expression taking too long, file '{f}', pragle id {id}" goes to the
// site's log and the message keeps its start values.
//
// Main thread only.
//
// Example:
//   RelevantMessage m(i, index[i]);
//   index.UpdateRelevance(index.At(i), i, m.Result(), m.Targeted(), m.Failed(), m.Expired(),
//                         m.Applicable(), m.BecameApplicable(), m.SubAction());

#include <cstdint>

#include "foundation/base/bytes/data.h"
#include "foundation/base/bytes/message_receiver.h"
#include "foundation/base/time/instant.h"
#include "content/evaluation/easy_background_receiver.h"
#include "trust/mime/relevance_guard.h"
#include "trust/mime/structured_field.h"

namespace orv::evaluation {

class MessageLocation;

class RelevantMessage {
 public:
  // Evaluates the entry at index i (see above).
  RelevantMessage(std::uint32_t index, const MessageLocation& entry);
  RelevantMessage(const RelevantMessage&) = delete;
  RelevantMessage& operator=(const RelevantMessage&) = delete;
  ~RelevantMessage();

  const mime::GuardResult& Result() const { return result_; }
  bool Relevant() const { return result_.relevant; }
  bool Targeted() const { return targeted_; }
  bool Failed() const { return failed_; }
  bool Expired() const { return expired_; }
  bool RetryDelaySet() const { return retryDelaySet_; }
  bool RunToCompletion() const { return runToCompletion_; }
  bool AbortOnError() const { return abortOnError_; }
  bool Applicable() const { return applicable_; }
  bool BecameApplicable() const { return becameApplicable_; }
  bool SubAction() const { return subAction_; }
  // The children's applicability is to be cleared (a version-7 group leader that took it).
  bool ChildBecameApplicable() const { return childBecameApplicable_; }
  bool KeepReading() const { return keepReading_; }
  const MessageLocation& Entry() const { return *entry_; }
  std::uint32_t Index() const { return index_; }
  mime::MIMEType ContentType() const { return contentType_; }
  std::uint64_t BodyOffset() const { return bodyOffset_; }

  // The receiver's outcome, when the header has ended: stops the reading.
  struct Outcome {
    bool targeted = false, failed = false, expired = false, retryDelaySet = false;
    bool runToCompletion = false, abortOnError = false, applicable = false;
    bool becameApplicable = false, subAction = false, childBecameApplicable = false;
  };
  void AdviceStart(const mime::GuardResult& result, std::uint64_t offset, mime::MIMEType type,
                   const Outcome& outcome);

 private:
  void Read();

  mime::GuardResult result_;
  bool keepReading_ = true;
  bool targeted_, failed_, expired_;
  bool retryDelaySet_ = false, runToCompletion_ = false, abortOnError_ = false;
  bool applicable_, becameApplicable_;
  bool subAction_ = false, childBecameApplicable_ = false;
  const MessageLocation* entry_;
  std::uint64_t bodyOffset_ = 0;
  mime::MIMEType contentType_ = mime::MIMEType::Unknown;
  std::uint32_t index_;
};

class RelevantMessageFieldReceiver : public base::MessageReceiver {
 public:
  explicit RelevantMessageFieldReceiver(RelevantMessage& message);
  ~RelevantMessageFieldReceiver() override;

  void Start(std::uint64_t offset) override;
  base::DataReceiver& StartField(std::uint64_t offset, base::ConstData name) override;
  void EndField(std::uint64_t offset) override;
  // Runs the tests and hands the outcome to the message; the body is ignored.
  base::LineReceiver& StartBody(std::uint64_t offset) override;
  void ReceiveEnd(std::uint64_t offset) override;

 private:
  using Classification = ClauseClassification;

  base::DataReceiver& RelevantWhen();
  bool Test(mime::GuardReceiver& guard);
  bool ActionContent70() const;
  // Applicability of a group header or version-7 content (as the background evaluation
  // decides it); a relevance evaluated on the way is kept in relevance_.
  void DetermineApplicability(const MessageLocation& entry, bool groupHeader, bool expired,
                              bool targetResult, bool customRelevance, bool& failed,
                              RelevantMessage::Outcome& o, bool& actionInProgress);
  bool NewRelevance(const MessageLocation& entry, bool groupHeader, bool content70,
                    bool actionInProgress, bool failed, RelevantMessage::Outcome& o);

  RelevantMessage& message_;
  mime::GuardReceiver relevanceGuard_;
  mime::GuardReceiver targetGuard_;
  mime::GuardReceiver failGuard_;
  mime::GuardReceiver expireGuard_;
  mime::GuardResult relevance_;
  bool relevanceKnown_ = false;
  bool hasRelevance_ = false, hasTargeting_ = false, hasFailure_ = false;
  bool hasExpiration_ = false, failureAsRelevance_ = false;
  Classification classification_ = Classification::applicability;
  unsigned field_ = 0;
  unsigned tryLimit_ = 0, retryLimit_ = 0, useUtc_ = 0, offer_ = 0;
  base::TimeInterval retryDelay_;
  mime::ContentTypeReceiver contentType_;
  HeaderText<64> componentType_;
  HeaderText<128> retryDelayText_;
  HeaderText<128> endTime_;
  HeaderText<64> classify_;
  HeaderText<64> reportCriteria_;
  HeaderText<64> successCriteria_;
  HeaderText<64> errorPolicy_;
  HeaderText<64> minimumVersion_;
  HeaderText<1024> siteContext_;
  mime::IntegerMaker integer_;
};

}  // namespace orv::evaluation
