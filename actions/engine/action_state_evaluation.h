#pragma once

// Whether one relevant action may go ahead now: the action's state evaluation.
//
//   EngineActionData          the engine's working record of one action while it is taken:
//                             what the header reader fills (ActionData), what the download
//                             gate reads and writes (GateAction: blocking code and
//                             constrained flag, script, site, downloads) and what the
//                             evaluation adds (user-interface values, title, byte ranges)
//   ActionEvaluationServices  what the evaluation asks of the running agent beyond the
//                             message index, the sites and the action locks: the agent's
//                             evaluation context, the logged-on users, two settings, the
//                             peer download cache, the content encoding and the download
//                             gating. The agent implements it; tests implement it over a table.
//   EvaluateActionState       a single action tested in full
//   EvaluateMultiActionState  a multiple-action group: its own tests, then its sub-actions
//                             from the current one until one may run or none is left
//
// A refusal is never an exception: the result is false and the code with the constrained
// flag stays in the record (and, with an item, in its TestConstraint). Exceptions are kept
// for malformed messages (ActionSyntaxError) and file errors (MessageFileError).
//
// Codes (the constrained flag goes with each):
//   1..200  the n-th "activate-when" clause is false (1 also for a group's activation)
//   2 time range, 3 start time, 4 user, 5 retry count, 6 retry delay or self-service retry,
//   7 try count, 9 lock header, 11 minimum client version
//   201 "pragle-context" not a decimal number, 202 no subscribed site for "site-context",
//   203 action lock, 204 empty body, 205 not a runnable type, 211 restart required,
//   212 login required, 245 outside the site allow-list's permission
//
// Single actions, in order: relevance re-evaluated (a message that is no longer relevant
// gives false with no code), the restart- and login-required marks, the header read
// (every "activate-when" clause in single form; only four headers in group form), the
// group header constraints (activation, time range, start time, user, retry or
// self-service retry, try count, dependency, lock, minimum version), the header values
// copied, the context and site, the body as UTF-8, the type, the action locks, the
// site-locked mode, "action-ui-1", and last the download gating, whose answer is the
// result.
//
// Groups: the sub-actions are listed once per evaluation (one walk over the group), so a
// group of n sub-actions is evaluated in n steps.
//
// Retries: an action read in single form, or a group that is not running, that ran in its
// relevant period and stays relevant is refused with code 5 once its runs exceed
// "action-retry-limit" (0 without it), and its state is marked done, which drops it from
// the engine's list.
//
// Example:
//   EngineActionData data;
//   ActionEvaluationOptions options;            // not parse-only, no offer, no pre-cache
//   if (EvaluateActionState(index, location, headers, data, options, &item, services)) ...
//   else if (data.constrained) ... data.blockingCode ...
//
// Main thread only.

#include <cstdint>
#include <memory>

#include "actions/commands/download_list.h"
#include "actions/engine/download_gating.h"
#include "actions/engine/action_group_headers.h"
#include "actions/engine/test_constraint.h"
#include "foundation/base/bytes/range.h"
#include "foundation/base/text/ustring.h"
#include "content/evaluation/action_data.h"

namespace orv::relevance_engine {
class InspectorContext;
}  // namespace orv::relevance_engine
namespace orv::evaluation {
class MessageLocation;
}  // namespace orv::evaluation
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::action_engine {

struct RelevantActionItem;
struct ActionLogID;

// The gate's part (download_gating.h) holds the blocking code and constrained flag, the
// script, the origin content id, the site and the download list; the evaluation fills the
// gate's copies of the ids and contexts before it asks the gate.
struct EngineActionData : evaluation::ActionData, GateAction {
  // Both parts name the site context: this is the header reader's.
  using evaluation::ActionData::siteContext;

  bool hasUserInterface = false;
  bool ui1 = false;
  bool ui2 = false;
  bool ui3 = false;
  // The text shown to the user: a single action's user-interface part, a group's
  // "action-ui-message-text".
  base::CopiedUString<base::UTF8> userInterfaceText;
  bool offerAnnounce = false;
  base::CopiedUString<base::UTF8> offerCategory;
  base::CopiedUString<base::UTF8> offerHtml;
  // "action-active-user-requirement": "None", "RequireUser".
  bool noUserRequired = true;
  bool requireUser = false;
  // The message's title; a group's "action-ui-message-title" replaces it.
  base::CopiedUString<base::UTF8> actionTitle;
  // Absolute byte ranges of the action part and the user-interface part in the message file.
  base::Range<std::uint64_t> actionRange;
  base::Range<std::uint64_t> uiRange;
  // The distribution period handed to the download gating.
  unsigned distributionPeriodNumber = 0;
};

// The flags of one evaluation (TakeAction sets them).
struct ActionEvaluationOptions {
  // Only read the action: no relevance, no state marks, no tests, no downloads, no locks.
  bool parseOnly = false;
  // An offer no user has accepted yet.
  bool unacceptedOffer = false;
  // Downloads start before the constraints are tested.
  bool preCacheStage = false;
  // Passed on to the download gating.
  bool continueWhenDiskLimited = false;
};

class ActionEvaluationServices {
 public:
  virtual ~ActionEvaluationServices();

  // The agent's evaluation context: the constraints and the "activate-when" clauses are
  // evaluated on it.
  virtual relevance_engine::InspectorContext* AgentContext() = 0;
  virtual UILoginState& Logins() = 0;
  // "_ORVClient_ActionManager_PresentOfferAfterAllConstraints".
  virtual bool PresentOfferAfterAllConstraints() = 0;
  // The self-service application speaks version 3 of its protocol.
  virtual bool SelfServiceV3() = 0;
  // The site allow-list is enabled, and whether the site lies outside it.
  virtual bool LockedSiteEnabled() = 0;
  virtual bool IsLockedSite(const registry::Site& site) = 0;
  // The action's body from the content encoding to UTF-8; false when it does not convert.
  virtual bool ContentToUTF8(base::ConstData bytes, base::CopiedUString<base::UTF8>& out,
                             const char* label) = 0;
  // The master action site (a sub-action without a site of its own runs for it); may be null.
  virtual registry::Site* ActionSite() = 0;
  // Decrypts the secure parameters with the agent transform of the item's site.
  virtual void DecryptSecureParameters(RelevantActionItem& item, EngineActionData& data) = 0;

  // ---- The peer download cache.
  virtual bool PeerCacheActive() = 0;
  virtual void AddListToPeerCache(const registry::Site& site, std::uint64_t actionId,
                                  const commands::DownloadList& list) = 0;

  // ---- The download gating (what the gating decides; each true means: go on).
  // The downloads of one action started ahead; preCache: before its constraints.
  virtual bool ProcessDownloadPrefetch(std::uint32_t messageIndex,
                                       evaluation::MessageLocation& location,
                                       EngineActionData& data, RelevantActionItem* item,
                                       bool preCache, bool continueWhenDiskLimited) = 0;
  // A group's downloads started ahead, before its constraints: every member's, in turn
  // (IndexGroupMembers); periodMinutes: the group's distribution period.
  virtual bool ProcessGroupDownloadPrefetch(std::uint32_t leaderIndex,
                                            evaluation::MessageLocation& leader,
                                            RelevantActionItem* item, EngineActionData& data,
                                            unsigned periodMinutes,
                                            bool continueWhenDiskLimited) = 0;
  // The distribution period and the downloads of an action that passed every other test.
  virtual bool ProcessDistributionPeriodAndDownloads(
      std::uint32_t messageIndex, evaluation::MessageLocation& location, EngineActionData& data,
      const ActionLogID& logId, RelevantActionItem* item, bool continueWhenDiskLimited) = 0;
  // A body that does not convert from the content encoding blocks the action until the
  // encoding changes.
  virtual void SetTranscodeConstraint(EngineActionData& data, std::uint32_t messageIndex,
                                      RelevantActionItem* item) = 0;
  // A first run of a group that continues with too little disk: the files removed for it.
  virtual void LogRemovedFiles(std::uint32_t leaderIndex, const registry::Site* site) = 0;
};

// The members of the multiple-action group at leaderIndex as the group's download prefetch
// walks them (DownloadGate::ProcessGroupDownloadPrefetch), read from the index: a member's
// headers from the group's message file (its site context, origin, body and type also go
// into the group's data), its script as stored, the gate's fields of its own notation. A
// member that may proceed hands its download list to the peer cache; with
// continueWhenDiskLimited the files evicted for the group are logged. item: null when the
// group has no item in the engine's list.
class IndexGroupMembers : public GroupMembers {
 public:
  IndexGroupMembers(std::uint32_t leaderIndex, EngineActionData& group, RelevantActionItem* item,
                    ActionEvaluationServices& services)
      : leaderIndex_(leaderIndex), group_(group), item_(item), services_(services) {}
  bool Member(std::uint16_t number, GroupMember& member) override;
  void SetMember(std::uint16_t number, const GroupMember& member) override;
  void MemberReady(std::uint16_t number, const GroupMember& member,
                   bool continueWhenDiskLimited) override;
  // The parameters of the member read last: the gate's walk of its script reads and adds
  // to them.
  evaluation::ActionParameterTable& Parameters() { return parameters_; }

 private:
  std::uint32_t leaderIndex_;
  EngineActionData& group_;
  RelevantActionItem* item_;
  ActionEvaluationServices& services_;
  evaluation::ActionParameterTable parameters_;
};

// True when the single action may proceed to the next stage of taking it. messageIndex:
// the message's advice-list index; headers: its group header set, null when it has none;
// item: null records nothing in a TestConstraint.
bool EvaluateActionState(std::uint32_t messageIndex, evaluation::MessageLocation& location,
                         const ActionGroupHeaderSet* headers, EngineActionData& data,
                         const ActionEvaluationOptions& options, RelevantActionItem* item,
                         ActionEvaluationServices& services);

// What a group evaluation reached.
struct GroupEvaluationResult {
  // The number (from 0) of the sub-action reached.
  std::uint16_t subNumber = 0;
  // No sub-action is left.
  bool groupDone = false;
  // The group had not started.
  bool firstRun = false;
  // The advice index and content id of the sub-action evaluated last.
  std::uint32_t subIndex = 0;
  std::uint64_t subId = 0;
  // The title of the sub-action being prepared.
  base::CopiedUString<base::UTF8> title;
};

// True when a sub-action may proceed (its values are in data), and in parse-only mode and
// for an unaccepted offer.
bool EvaluateMultiActionState(std::uint32_t leaderIndex, evaluation::MessageLocation& leader,
                              const ActionGroupHeaderSet& headers, EngineActionData& data,
                              const ActionEvaluationOptions& options, RelevantActionItem* item,
                              GroupEvaluationResult& result, ActionEvaluationServices& services);

}  // namespace orv::action_engine
