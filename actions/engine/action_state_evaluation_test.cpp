// The state evaluation of actions read from real message files: the messages are merged
// into the index, their relevance and "activate-when" clauses are evaluated by the relevance
// engine on the agent's evaluation context, and the action locks are the settings store's.
// Only the download gating and the logged-on users are the test's.
#include "actions/engine/action_state_evaluation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/engine/action_inspectors.h"
#include "actions/engine/action_manager.h"
#include "actions/engine/action_message.h"
#include "actions/engine/download_gating.h"
#include "actions/engine/group_actions.h"
#include "actions/script/action_syntax_error.h"
#include "runtime/control/options_manager.h"
#include "testing/content/background_evaluation_test_fixture.h"
#include "foundation/settings/option_cache.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/actions/fake_action_evaluation_services.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::settings;

namespace {

using namespace authoring;

// Copies the text's units byte for byte into a std::string, so that gtest can compare it with
// plain literals and print it on a mismatch.
std::string Str(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
std::string Str(const CopiedUString<UTF8>& t) {
  return Str(t.Ref());
}

// Stands in for the download pending list: the evaluation's requests to drop an action are
// collected by id instead of carried out. Tests that look at the list clear it just before the
// call under test, so what it holds afterwards came from that call.
class PendingHooks : public ActionMessageHooks {
 public:
  void RemoveFromDownloadPendingList(std::uint64_t id) override { removed.push_back(id); }
  std::vector<std::uint64_t> removed;
};

// One action message as content authors write it. partHead: the action part's header
// lines (each ending in nl).
std::string Action(unsigned long long id, const std::string& relevance, const std::string& partHead,
                   const std::string& script = "run the fix" + nl) {
  // The blank line after the part's header comes from partHead ending in nl plus the nl added
  // here. The script follows directly and "--r--" starts on the line after it; an empty script
  // therefore leaves an empty body, which the "empty body" case relies on for code 204.
  return "content-type: multipart/related; type=\"application/x-velkor-devuvazi-action\"; "
         "boundary=\"r\"" +
         nl + "x-pragle-id: " + std::to_string(id) + nl + "subject: Action " + std::to_string(id) +
         nl + Relevance(relevance) + nl + "--r" + nl +
         "content-type: application/x-velkor-devuvazi-action" + nl + partHead + nl + script +
         "--r--" + nl;
}

// Fixture for evaluating single actions. A test writes messages with Write, which merges them into
// the index, looks up their positions by content id with Of, prepares the stored state through
// StateOf or a NotationReference, and then calls the evaluation with the fake services.
class ActionEvaluation : public EvaluationFixture {
 protected:
  // The base fixture is set up first because the fake services are built on its evaluation
  // context. The cached options are marked for reload here and again in TearDown, so that settings
  // cached around one test are not carried into the next.
  void SetUp() override {
    EvaluationFixture::SetUp();
    ActionMessageHooks::Install(&hooks);
    OptionCache::The().MarkForReload();
    OptionsManager::The().ResetActionLockOmit();
    services_ = std::make_unique<FakeActionEvaluationServices>(context.get());
  }
  void TearDown() override {
    // The installed pointer refers to a member of this fixture, so it has to be withdrawn before
    // the fixture is destroyed.
    ActionMessageHooks::Install(nullptr);
    OptionCache::The().MarkForReload();
    EvaluationFixture::TearDown();
  }
  std::string SiteUrl() const { return Str(site->SiteLocator().Text()); }
  // The part's header for this site and content id.
  std::string Context(unsigned long long id) const {
    return "site-context: " + SiteUrl() + nl + "pragle-context: " + std::to_string(id) + nl;
  }
  // Adds a message file to the site, or replaces the text of one the site already knows under that
  // name, and merges it into the index either way. Tests that want the index to lag behind the
  // file on disk call WriteFile themselves and skip the merge.
  MessageFile* Write(const std::string& name, const std::string& text) {
    MessageFile* f = site->FindMessageFile(site->SiteFolder().Child(
        UStringRef<UTF8>(reinterpret_cast<const unsigned char*>(name.data()),
                         reinterpret_cast<const unsigned char*>(name.data()) + name.size())));
    if (f == nullptr) {
      f = AddFile(*site, name, text);
    } else {
      // An opened file is closed before its text is replaced, so that the merge below reads the
      // new text and not what was opened earlier.
      if (f->CanReOpen())
        f->RealClose();
      WriteFile(SiteFolder("news") + "/" + name, text);
    }
    Merge(*f);
    return f;
  }
  // Because the function returns a value it can use EXPECT but not ASSERT: an unknown id is
  // reported with its number, and the caller still gets kNone back.
  std::uint32_t Of(unsigned long long id) {
    const std::uint32_t i = index().FindContentId(id);
    EXPECT_NE(i, AdviceList::kNone) << id;
    return i;
  }
  // The returned reference points into the notation, so the NotationReference that holds it must
  // stay alive. It is kept in `notations`, whose unique_ptrs leave the object in place when the
  // vector grows. Clear `notations` once the values are written, before the evaluation takes its
  // own references.
  ActionState& StateOf(std::uint32_t i) {
    notations.emplace_back(std::make_unique<NotationReference>(index().At(i)));
    return notations.back()->Set()->GetActionState();
  }
  // Returns a copy, so nothing stays referenced after the call. Use it to look at what an
  // evaluation left, and call it again after the next evaluation, as an earlier copy does not
  // follow later changes.
  ActionState Read(std::uint32_t i) {
    NotationReference n(index().At(i));
    return n->GetActionState();
  }

  // Held by pointer because it can be constructed only after the base fixture's SetUp has made the
  // context.
  std::unique_ptr<FakeActionEvaluationServices> services_;
  PendingHooks hooks;
  std::vector<std::unique_ptr<NotationReference>> notations;
};

// Fills a raw header value the way a header reader would append to it. An empty string appends
// nothing, so a table row with "" leaves the header as if it had not been given.
ActionGroupHeaderSet::Raw& Put(ActionGroupHeaderSet::Raw& raw, const std::string& value) {
  raw << ConstData(value.data(), value.size());
  return raw;
}

// Table test in two passes: the first builds one message per row, with ids counting up from 500,
// and writes them as one file; the second evaluates them in the same order. Both passes must walk
// the table alike, since the id is the link between a row and its message.
TEST_F(ActionEvaluation, EachRefusalRecordsItsCode) {
  FakeActionEvaluationServices& evaluation = *services_;
  using H = ActionGroupHeaderSet;
  struct Case {
    const char* id;
    std::string relevance;
    std::string partHead;             // after the context lines, unless noContext
    std::function<void(H&)> headers;  // null: the action has no group header set
    // Expected blockingCode. For a false "activate-when" clause it is the clause's position
    // counted from 1, so a true first clause and a false second one give 2; for the other refusals
    // it names the test that failed.
    std::uint8_t code;
    bool constrained;
    bool removedFromPending;
    std::string script = "run the fix" + nl;
    // Written to the stored actionFlags before the evaluation: 0x2 leads to the restart refusal
    // (211), 0x4 to the login refusal (212).
    std::uint16_t stateFlags = 0;
    bool lock = false;
    bool downloadsReady = true;
    bool result = false;
  };
  const std::vector<Case> cases = {
      {"no longer relevant", "1 = 2", "", nullptr, 0, false, false},
      {"second clause false", "true", "activate-when: 1 = 1" + nl + "activate-when: 1 = 2" + nl,
       nullptr, 2, true, true},
      {"activation", "true", "", [](H& h) { h.activationConstraint = U8("1 = 2"); }, 1, true,
       false},
      {"time range", "true", "", [](H& h) { Put(h.dayOfWeekConstraint, "Xyz"); }, 2, true, false},
      {"start time", "true", "", [](H& h) { Put(h.startTime, "31 Dec 2099 00:00:00"); }, 3, true,
       false},
      {"user", "true", "", [](H& h) { Put(h.activeUserRequirement, "RequireUser"); }, 4, true,
       false},
      {"retry count", "true", "",
       [](H& h) {
         // The value and its valid flag are set together, because a limit of 0 is a real limit and
         // differs from a header that is absent.
         h.retryLimit = 0;
         h.retryLimitValid = true;
       },
       5, true, false},
      {"try count", "true", "",
       [](H& h) {
         h.tryLimit = 1;
         h.tryLimitValid = true;
       },
       7, true, false},
      {"minimum version", "true", "", [](H& h) { Put(h.minimumRequiredClientVersion, "999.0"); },
       11, true, false},
      {"context not a number", "true", "", nullptr, 201, true, true},
      {"no such site", "true", "", nullptr, 202, true, true},
      {"empty body", "true", "", nullptr, 204, true, true, ""},
      {"script does not convert", "true", "", nullptr, 237, true, false, "run \xFF" + nl},
      {"bad ui flags", "true", "action-ui-1: 1" + nl, nullptr, 0, false, false},
      {"restart required", "true", "", nullptr, 211, true, true, "run" + nl, 0x2},
      {"login required", "true", "", nullptr, 212, true, true, "run" + nl, 0x4},
      {"locked", "true", "locking-exempt: 0" + nl, nullptr, 203, true, false, "run" + nl, 0, true},
      {"downloads pending", "true", "", nullptr, 209, true, false, "run" + nl, 0, false, false},
      {"ready", "true", "activate-when: 1 = 1" + nl, nullptr, 0, false, false, "run" + nl, 0, false,
       true, true},
      {"ready in group form", "true", "", [](H& h) { h.uiMessageTitle = U8("Group title"); }, 0,
       false, false, "run" + nl, 0, false, true, true},
  };
  std::vector<std::string> messages;
  unsigned long long id = 500;
  for (const Case& c : cases) {
    std::string head;
    // The id is wrapped in a std::string because comparing two const char* would compare
    // addresses. These two rows replace the usual context lines altogether: "12x" is not a number
    // and gives 201, an unknown site gives 202.
    if (std::string(c.id) == "context not a number")
      head = "site-context: " + SiteUrl() + nl + "pragle-context: 12x" + nl;
    else if (std::string(c.id) == "no such site")
      head = "site-context: http://nowhere.example/site" + nl + "pragle-context: 1" + nl;
    else
      head = Context(id);
    messages.push_back(Action(id++, c.relevance, head + c.partHead, c.script));
  }
  // All rows share one digest whose own relevance is true, so a row's outcome depends on its own
  // clauses and not on its parent.
  Write("actions.zqf", Digest(messages, Relevance("true")));

  id = 500;
  OptionsManager& options = OptionsManager::The();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint64_t actionId = id++;
    const std::uint32_t i = Of(actionId);
    MessageLocation& location = index().At(i);
    // The flag is set by hand even for the row with relevance "1 = 2". The evaluation thus starts
    // from an action recorded as relevant and has to find out itself that this no longer holds,
    // which it answers with false and code 0.
    if (!location.Has(MessageFlag::relevant))
      location.SetRelevant(true, i, kRelevanceEvaluated);
    H headers;
    if (c.headers) {
      c.headers(headers);
      location.SetActionContent70(true);
    }
    {
      // The scope ends the writable reference before the evaluation reads the notation.
      NotationReference n(location);
      n.Set()->GetActionState().actionFlags = c.stateFlags;
    }
    // An expire date of 0 puts the lock in force; 1 microsecond is long past and leaves it off.
    // The second instant grows by a second per row, 100 s for action 500 and 101 s for action 501,
    // so a later row's setting is newer than the one before. The call after the loop uses 999 s,
    // beyond all rows, to leave the lock off.
    ASSERT_TRUE(options.SetActionLockExpireDate(Instant(c.lock ? 0 : 1),
                                                Instant((actionId - 400) * 1000000)));
    evaluation.downloadsReady = c.downloadsReady;
    evaluation.gated.clear();
    hooks.removed.clear();
    RelevantActionItem item(i, actionId);
    EngineActionData data;
    data.blockingCode = 77;  // what an earlier pass left
    const bool ok = EvaluateActionState(i, location, c.headers ? &headers : nullptr, data,
                                        ActionEvaluationOptions(), &item, evaluation);
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(data.blockingCode, c.code);
    EXPECT_EQ(data.constrained, c.constrained);
    EXPECT_EQ(!hooks.removed.empty(), c.removedFromPending);
    // Only an action that passed every other test reaches the gating.
    EXPECT_EQ(evaluation.gated.size(), c.result || !c.downloadsReady ? 1u : 0u);
    // The item keeps its own record of what blocks it, next to the code in `data`. For codes 201,
    // 204, 209 and 237 this test compares just the code in `data` and says nothing about the
    // item's record.
    if (c.constrained && c.code != 201 && c.code != 204 && c.code != 237 && c.code != 209) {
      EXPECT_EQ(item.constraint.code, c.code);
    }
    if (c.result) {
      EXPECT_EQ(Str(data.script), "run");  // the line break before the boundary is the boundary's
      EXPECT_EQ(data.site, site);
      EXPECT_EQ(data.originContentId, actionId);
      EXPECT_EQ(evaluation.gateViews.back(),
                std::to_string(actionId) + " " + std::to_string(i) + " " + SiteUrl() + " 1");
      // With a group header set the title is its message title; without one it falls back to the
      // message's subject line, such as "Action 518".
      EXPECT_EQ(Str(data.actionTitle),
                c.headers ? "Group title" : "Action " + std::to_string(actionId));
    }
    // Code 2 alone is ambiguous: the "time range" row gives it too, from a group header. Rows
    // without headers reach it by their second clause being false, and just there is the clause
    // text "1 = 2" expected in the record.
    if (c.code == 2 && !c.headers) {
      // The false clause is kept for the cheap re-test, with its content context.
      EXPECT_TRUE(item.constraint.activateWhenKind);
      EXPECT_EQ(Str(item.constraint.relevance), "1 = 2");
      EXPECT_EQ(item.constraint.originContentId, actionId);
    }
  }
  ASSERT_TRUE(options.SetActionLockExpireDate(Instant(1), Instant(999 * 1000000LL)));
}

// One rule for every way a run ends: a single action that stays relevant after it is tried
// again only as its retry limit allows (none without the header), and not before its retry
// delay since its last start; an action with no retry left is done, held by its retry limit
// when its header gave one, else keeping its code.
TEST_F(ActionEvaluation,
       ASingleActionStillRelevantAfterItsRunIsTriedAgainOnlyAsItsRetryLimitAllows) {
  FakeActionEvaluationServices& evaluation = *services_;
  constexpr std::int64_t kMinute = 60000000;
  // Read once, so that the start times of all rows count back from the same moment.
  const std::int64_t now = Instant::Now().Microseconds();
  struct Case {
    const char* id;
    bool failed;           // the run left the failed bit
    std::uint8_t code;     // and this code
    // The first try is not a retry: two tries with a retry limit of 1 mean that the one retry is
    // used up, and one try with a limit of 0 already leaves none.
    std::uint16_t tries;   // in this relevant period
    int retryLimit;        // -1: no header
    const char* delay;     // "": no header
    std::int64_t started;  // minutes before now the last run started
    bool newPeriod;        // relevance went false and true again since
    bool runs;
    std::uint8_t codeAfter;  // the code the evaluation leaves
  };
  // Rows with a delay of one hour bracket it: started 30 minutes ago the action waits with code 6,
  // started 61 minutes ago it runs. A delay without a retry limit grants no retry, so that row
  // keeps its 239. Rows that run again end with code 0, the earlier run's code being cleared.
  const std::vector<Case> cases = {
      {"never tried", false, 0, 0, -1, "", 0, false, true, 0},
      {"completed, no retries", false, 0, 1, -1, "", 1, false, false, 0},
      {"a failed command, no retries", true, 0, 1, -1, "", 1, false, false, 0},
      {"a program that failed, no retries", true, 239, 1, -1, "", 1, false, false, 239},
      {"a program killed after its time-out", true, 238, 1, -1, "", 1, false, false, 238},
      {"badly formed, no retries", true, 226, 1, -1, "", 1, false, false, 226},
      {"a failed download, no retries", true, 213, 1, -1, "", 1, false, false, 213},
      {"a failed signature, no retries", true, 222, 1, -1, "", 1, false, false, 222},
      {"a failed command, one retry", true, 0, 1, 1, "", 1, false, true, 0},
      {"a program that failed, one retry", true, 239, 1, 1, "", 1, false, true, 0},
      {"retry used up: held by its limit", true, 239, 2, 1, "", 1, false, false, 5},
      {"retry used up after a completed run", false, 0, 2, 1, "", 1, false, false, 5},
      {"a retry limit of 0", true, 0, 1, 0, "", 1, false, false, 5},
      {"a retry within its delay", true, 239, 1, 1, "1 hour", 30, false, false, 6},
      {"a retry after its delay", true, 239, 1, 1, "1 hour", 61, false, true, 0},
      {"a delay but no retry limit", true, 239, 1, -1, "1 hour", 61, false, false, 239},
      {"a new relevant period", true, 239, 1, -1, "", 1, true, true, 0},
  };
  std::vector<std::string> messages;
  for (std::size_t n = 0; n < cases.size(); ++n)
    messages.push_back(Action(900 + n, "true", Context(900 + n)));
  Write("retries.zqf", Digest(messages, Relevance("true")));
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.id);
    const std::uint32_t i = Of(900 + n);
    MessageLocation& location = index().At(i);
    if (!location.Has(MessageFlag::relevant))
      location.SetRelevant(true, i, kRelevanceEvaluated);
    {
      NotationReference ref(location);
      ActionState& st = ref.Set()->GetActionState();
      st.actionFlags = c.failed ? ActionStateFlag::codeInForce : 0;
      st.actionCode = c.code;
      // The run count is just 0 or 1, while the try count carries the row's number. A row that was
      // never tried also gets start time 0 below, so no delay can be counted from it.
      st.SetRunCount(c.tries != 0 ? 1 : 0);
      st.SetTryCount(c.tries);
      st.SetStartTime(Instant(c.tries != 0 ? now - c.started * kMinute : 0));
    }
    if (c.newPeriod) {
      // Relevance goes false and true after the state is written, so the tries recorded above
      // belong to the period that has ended. Done earlier, the old tries would count in the new
      // period and the row would not run.
      location.SetRelevant(false, i, kRelevanceEvaluated);
      location.SetRelevant(true, i, kRelevanceEvaluated);
    }
    ActionGroupHeaderSet headers;
    // A retryLimit of -1 leaves the valid flag unset, which stands for a message without the
    // header; 0 is passed on as a limit.
    if (c.retryLimit >= 0) {
      headers.retryLimit = static_cast<unsigned>(c.retryLimit);
      headers.retryLimitValid = true;
    }
    Put(headers.retryDelayText, c.delay);
    RelevantActionItem item(i, 900 + n);
    EngineActionData data;
    EXPECT_EQ(EvaluateActionState(i, location, &headers, data, ActionEvaluationOptions(), &item,
                                  evaluation),
              c.runs);
    EXPECT_EQ(data.blockingCode, c.codeAfter);
    // Being held by the limit is a constraint, reported with code 5. The rows that end with their
    // own code, such as 239, are checked by that code and by the done flag below.
    if (c.codeAfter == 5) {
      EXPECT_TRUE(data.constrained);
    }
    // The engine's walk drops a done action from its list; one waiting for its delay stays.
    EXPECT_EQ((Read(i).actionFlags & ActionStateFlag::done) != 0, !c.runs && c.codeAfter != 6);
  }
}

// Same length, another answer: the message file changes under a waiting action.
std::string Flip(std::string text, const std::string& from, const std::string& to) {
  // Replaces the first occurrence only. If the text is missing, the expectation is recorded and
  // replace then throws for the out-of-range position, so a test cannot go on with an unchanged
  // file.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  return text.replace(at, from.size(), to);
}

// Evaluates one action twice. In the first pass it is relevant and held by its downloads with code
// 209; before the second its relevance text is changed on disk to one that is false. The second
// pass must refuse it because of the relevance, clear the relevant flag and wipe the earlier
// block.
TEST_F(ActionEvaluation, AnActionWhoseRelevanceTurnsFalseWhileWaiting) {
  FakeActionEvaluationServices& evaluation = *services_;
  const std::string text = Digest(
      {Action(800, "exists \"wait\" whose (it = \"wait\")", Context(800))}, Relevance("true"));
  MessageFile* f = Write("waiting.zqf", text);
  const std::uint32_t i = Of(800);
  MessageLocation& location = index().At(i);
  RelevantActionItem item(i, 800);
  evaluation.downloadsReady = false;
  EngineActionData data;
  EXPECT_FALSE(EvaluateActionState(i, location, nullptr, data, ActionEvaluationOptions(), &item,
                                   evaluation));
  EXPECT_EQ(data.blockingCode, 209);
  EXPECT_TRUE(location.Has(MessageFlag::relevant));

  // The content changes while the downloads are awaited; the index has not read it yet.
  if (f->CanReOpen())
    f->RealClose();
  // There is no merge after this write: the new relevance can be seen only by reading the message
  // file again, which the evaluation has to do itself.
  WriteFile(SiteFolder("news") + "/waiting.zqf",
            Flip(text, "whose (it = \"wait\")", "whose (it = \"stop\")"));
  evaluation.gated.clear();
  hooks.removed.clear();
  // Starts with the 209 and the constraint an earlier pass would have left. Finding 0 and false
  // afterwards shows that they were reset and not merely never set.
  EngineActionData again;
  again.blockingCode = 209;
  again.constrained = true;
  EXPECT_FALSE(EvaluateActionState(i, location, nullptr, again, ActionEvaluationOptions(), &item,
                                   evaluation));
  EXPECT_FALSE(location.Has(MessageFlag::relevant));
  EXPECT_EQ(again.blockingCode, 0);
  EXPECT_FALSE(again.constrained);
  // Downloads are still reported as not ready, so reaching the gate would have given 209 again;
  // the relevance is tested before it.
  EXPECT_TRUE(evaluation.gated.empty());
}

// Adds what group tests need: Group writes a leader with its members, MarkActions gives the
// members the action flag, and Evaluate runs the group evaluation with a fixed header set. The
// order is Write, then MarkActions, then Evaluate, since the flag is stored on entries that exist
// only after the merge.
class GroupEvaluation : public ActionEvaluation {
 protected:
  // A group leader (a digest with its own id) of sub-actions; each sub-action's part has its
  // context and the extra lines given.
  std::string Group(unsigned long long leader, const std::vector<std::string>& extra,
                    std::vector<std::string> relevance = {}) {
    // Member ids follow the leader's without gaps: leader 600 with three entries in `extra` gives
    // 601, 602 and 603. Where `relevance` is shorter than `extra`, the remaining members get "2 =
    // 2" and are relevant.
    std::vector<std::string> subs;
    for (std::size_t k = 0; k < extra.size(); ++k) {
      const unsigned long long id = leader + 1 + k;
      subs.push_back(
          Action(id, k < relevance.size() ? relevance[k] : "2 = 2", Context(id) + extra[k]));
    }
    return Digest(subs, "x-pragle-id: " + std::to_string(leader) + nl + Relevance("true"));
  }
  // Marks the leaf messages of the file as actions (what the content-kind check records).
  void MarkActions(unsigned long long first, std::size_t count) {
    // Takes a run of consecutive ids, as Group assigns them. The flag is added with |= so that
    // other flags in the state survive.
    for (std::size_t k = 0; k < count; ++k) {
      NotationReference n(index().At(Of(first + k)));
      n.Set()->GetActionState().actionFlags |= action_state_flags::action;
    }
  }
  // The progress title is the one header set here, so no constraint comes from the group itself
  // and the outcome depends on the members. Tests that need locking or retry headers call
  // EvaluateMultiActionState directly.
  bool Evaluate(std::uint32_t leader, RelevantActionItem& item, EngineActionData& data,
                GroupEvaluationResult& result) {
    ActionGroupHeaderSet headers;
    headers.uiProgressTitle = U8("Installing");
    return EvaluateMultiActionState(leader, index().At(leader), headers, data,
                                    ActionEvaluationOptions(), &item, result, *services_);
  }
};

// Follows one group through four evaluations of the same leader. Its progress is kept in the
// leader's stored CurrentLine, counted from 1, whereas subNumber in the result counts from 0: with
// member 602 current they are 2 and 1. After the third and last member CurrentLine is 4, one past
// the end.
TEST_F(GroupEvaluation, SubActionsFailAndSucceedInTurn) {
  FakeActionEvaluationServices& evaluation = *services_;
  const std::string text =
      Group(600, {"activate-when: 1 = 2" + nl, "", ""}, {"2 = 2", "3 = 3", "4 = 4"});
  MessageFile* f = Write("group.zqf", text);
  MarkActions(601, 3);
  const std::uint32_t leader = Of(600);
  ASSERT_EQ(SubActionIndices(leader), (std::vector<std::uint32_t>{Of(601), Of(602), Of(603)}));
  RelevantActionItem item(leader, 600);
  // Reads the leader's state anew at each use, since every evaluation may move the current line.
  auto current = [&] { return Read(leader).CurrentLine(); };

  // First run: the first sub-action's activation is false, the second waits for downloads.
  evaluation.downloadsReady = false;
  {
    EngineActionData data;
    GroupEvaluationResult r;
    EXPECT_FALSE(Evaluate(leader, item, data, r));
    EXPECT_TRUE(r.firstRun);
    EXPECT_FALSE(r.groupDone);
    EXPECT_EQ(r.subNumber, 1u);
    EXPECT_EQ(r.subId, 602u);
    EXPECT_EQ(data.blockingCode, 209);
    EXPECT_EQ(Str(data.progressTitle), "Installing");
    EXPECT_EQ(evaluation.gated, (std::vector<std::uint32_t>{Of(602)}));
    EXPECT_EQ(Read(Of(601)).actionCode, 1u);
    // The member that stops the group keeps the blocking code in its own state with the failed
    // flag, next to the code returned in `data`. Member 601 before it keeps 1, the position of its
    // false clause.
    EXPECT_EQ(Read(Of(602)).actionCode, 209u);
    EXPECT_NE(Read(Of(602)).actionFlags & action_state_flags::failed, 0u);
    EXPECT_EQ(current(), 2u);
  }
  // The group runs (as its start records it); the second sub-action's downloads arrived.
  {
    NotationReference n(index().At(leader));
    // The running marker in the leader's end line is what makes the next evaluation resume at the
    // current line; without it the evaluation would be a first run again and begin at member 601.
    n.Set()->GetActionState().SetEndLine(groupRunningMarker);
    // Were the first sub-action evaluated again, its mark would come back.
    NotationReference first(index().At(Of(601)));
    first.Set()->GetActionState().actionCode = 0;
  }
  evaluation.downloadsReady = true;
  evaluation.gated.clear();
  {
    EngineActionData data;
    GroupEvaluationResult r;
    EXPECT_TRUE(Evaluate(leader, item, data, r));
    EXPECT_FALSE(r.firstRun);
    EXPECT_EQ(r.subNumber, 1u);
    EXPECT_EQ(r.subIndex, Of(602));
    EXPECT_EQ(data.originContentId, 602u);
    EXPECT_EQ(Str(data.script), "run the fix");
    // Resumed at the current one: the first is not evaluated again.
    EXPECT_EQ(evaluation.gated, (std::vector<std::uint32_t>{Of(602)}));
    EXPECT_EQ(Read(Of(601)).actionCode, 0u);
    EXPECT_EQ(current(), 2u);
  }
  // The second one ran and is no longer relevant: the third is next.
  std::string changed = Flip(text, "3 = 3", "3 = 4");
  if (f->CanReOpen())
    f->RealClose();
  // The leader's current line still points at 602. Its relevance is now "3 = 4", so the evaluation
  // steps past it to 603. The file is written without a merge, so the change has to be read from
  // the file.
  WriteFile(SiteFolder("news") + "/group.zqf", changed);
  evaluation.gated.clear();
  {
    EngineActionData data;
    GroupEvaluationResult r;
    EXPECT_TRUE(Evaluate(leader, item, data, r));
    EXPECT_EQ(r.subNumber, 2u);
    EXPECT_EQ(r.subId, 603u);
    EXPECT_EQ(evaluation.gated, (std::vector<std::uint32_t>{Of(603)}));
    EXPECT_EQ(current(), 3u);
  }
  // The third one ran too: the group is done.
  changed = Flip(changed, "4 = 4", "4 = 5");
  if (f->CanReOpen())
    f->RealClose();
  // The second change is applied to the already changed text, so 602 stays irrelevant as well and
  // no relevant member remains from the current one on.
  WriteFile(SiteFolder("news") + "/group.zqf", changed);
  {
    EngineActionData data;
    GroupEvaluationResult r;
    // A finished group also returns false, like a blocked one. Callers tell them apart by
    // groupDone, which comes with no constraint set.
    EXPECT_FALSE(Evaluate(leader, item, data, r));
    EXPECT_TRUE(r.groupDone);
    EXPECT_FALSE(data.constrained);
    EXPECT_EQ(current(), 4u);
  }
}

// The leader, both members and the data left by the leader's evaluation get four different sizes,
// 999, 111, 222 and 5, so that a size taken from the wrong place shows in the value that reaches
// the gate.
TEST_F(GroupEvaluation, ASubActionComesToTheGateWithItsOwnLargestDownloadSize) {
  FakeActionEvaluationServices& evaluation = *services_;
  Write("sized.zqf", Group(640, {"", ""}));
  MarkActions(641, 2);
  const std::uint32_t leader = Of(640);
  StateOf(leader).SetLargestDownloadSize(999);
  StateOf(Of(641)).SetLargestDownloadSize(111);
  StateOf(Of(642)).SetLargestDownloadSize(222);
  // Releases the writable references taken by StateOf, so that the values are in place and no
  // longer held when the evaluation reads them.
  notations.clear();
  RelevantActionItem item(leader, 640);
  EngineActionData data;
  data.downloadSize = 5;  // what the leader's evaluation left
  GroupEvaluationResult r;
  EXPECT_TRUE(Evaluate(leader, item, data, r));
  // The walk stops at the first member that may run: 642 is relevant too, yet the gate sees 641
  // alone, with its 111.
  EXPECT_EQ(evaluation.gated, (std::vector<std::uint32_t>{Of(641)}));
  EXPECT_EQ(evaluation.downloadSizes, (std::vector<std::uint64_t>{111}));
}

// The group's download prefetch walks its members as the index holds them: each relevant
// member with its own ids, site and script, an irrelevant one marked to be skipped, the end
// after the last; the gate's fields go into the member's own notation, and a member that may
// proceed tells the peer cache (and, continuing with too little disk, the evicted files).
TEST_F(GroupEvaluation, TheGroupPrefetchReadsEachMemberFromTheIndex) {
  FakeActionEvaluationServices& evaluation = *services_;
  MessageFile* f = Write(
      "prefetch.zqf",
      Group(660, {"", "", "action-parameter: \"p\" = \"1\"" + nl}, {"2 = 2", "2 = 3", "3 = 3"}));
  MarkActions(661, 3);
  // The qualified name is required because GroupEvaluation's own Evaluate hides the base fixture's
  // function. This one evaluates the file's relevance, which leaves member 662 ("2 = 3") without
  // the relevant flag; the assertion below makes sure of that before the walk depends on it.
  EvaluationFixture::Evaluate(*f);
  ASSERT_FALSE(Has(662, MessageFlag::relevant));
  const std::uint32_t leader = Of(660);
  RelevantActionItem item(leader, 660);
  EngineActionData group;
  // The walk keeps using `group` after construction: reading a member also puts that member's
  // content context into it, as the checks for "661" and "663" show.
  IndexGroupMembers members(leader, group, &item, evaluation);

  GroupMember m;
  ASSERT_TRUE(members.Member(0, m));
  EXPECT_TRUE(m.relevant);
  EXPECT_EQ(m.action.actionId, 661u);
  EXPECT_EQ(m.action.adviceIndex, Of(661));
  EXPECT_EQ(Str(m.action.siteContext), SiteUrl());
  EXPECT_EQ(Str(m.action.pragleContext), "661");
  EXPECT_EQ(m.action.scriptType, cActionScriptType);
  EXPECT_EQ(m.action.site, site);
  EXPECT_EQ(Str(m.action.siteName), Str(site->Name()));
  EXPECT_EQ(Str(m.action.messageFile.GetDisplayPath().Ref()),
            Str(f->Location().GetDisplayPath().Ref()));
  EXPECT_EQ(m.scriptBytes.find("run the fix"), 0u) << m.scriptBytes;
  EXPECT_EQ(Str(group.contentContext), "661");

  // Member returns whether a member exists at that position, not whether it is relevant. An
  // irrelevant one gives true with `relevant` false, so a caller can skip it and go on; false
  // means that the walk is over.
  ASSERT_TRUE(members.Member(1, m));
  EXPECT_FALSE(m.relevant) << "an irrelevant member is skipped";

  ASSERT_TRUE(members.Member(2, m));
  EXPECT_EQ(m.action.actionId, 663u);
  EXPECT_EQ(Str(group.contentContext), "663");
  EXPECT_EQ(members.Parameters().Count(), 1u) << "the walk of its script reads its parameters";
  EXPECT_FALSE(members.Member(3, m)) << "past the last member";

  // The gate's fields reach the member's notation, not the leader's.
  m.notation.distributionStart = Instant(123456789);
  m.notation.largestDownloadSize = 77;
  // The position given here selects the notation that is written. The checks below read both
  // notations back: member 663 holds 77, and the leader still holds 0.
  members.SetMember(2, m);
  EXPECT_EQ(ReadGateNotation(index().At(Of(663))).largestDownloadSize, 77u);
  EXPECT_EQ(ReadGateNotation(index().At(Of(663))).distributionStart, m.notation.distributionStart);
  EXPECT_EQ(ReadGateNotation(index().At(leader)).largestDownloadSize, 0u);

  // With false as the last argument only the peer cache hears of the member. With true the evicted
  // files are logged as well, and that entry names the leader's index, not the member's.
  members.MemberReady(2, m, false);
  EXPECT_EQ(evaluation.peerCached, std::vector<std::uint64_t>{663});
  EXPECT_TRUE(evaluation.removedLogged.empty());
  members.MemberReady(2, m, true);
  EXPECT_EQ(evaluation.removedLogged, std::vector<std::uint32_t>{leader});
}

// With none of its members active on a first run, the group is not done but blocked with code 1,
// and the item gets a record of all the false clauses, so that it can be tested again later. Each
// member also keeps code 1 in its own state.
TEST_F(GroupEvaluation, AFirstRunWithEveryActivationFalseIsBlockedByActivation) {
  const std::string no = "activate-when: 1 = 2" + nl;
  Write("inactive.zqf", Group(700, {no, "activate-when: 2 = 3" + nl, no}));
  MarkActions(701, 3);
  const std::uint32_t leader = Of(700);
  RelevantActionItem item(leader, 700);
  EngineActionData data;
  GroupEvaluationResult r;
  EXPECT_FALSE(Evaluate(leader, item, data, r));
  EXPECT_FALSE(r.groupDone);
  EXPECT_EQ(data.blockingCode, 1);
  EXPECT_TRUE(data.constrained);
  for (unsigned long long id = 701; id <= 703; ++id) {
    EXPECT_EQ(Read(Of(id)).actionCode, 1u) << id;
  }
  EXPECT_EQ(item.constraint.code, 1u);
  ASSERT_NE(item.constraint.activationRecord, nullptr);
  // The record has an entry for each of the three members but stores equal clauses once: "1 = 2"
  // is used by 701 and 703 and "2 = 3" by 702, hence three entries and two relevances.
  EXPECT_EQ(item.constraint.activationRecord->Count(), 3u);
  EXPECT_EQ(item.constraint.activationRecord->RelevanceCount(), 2u);
  // Members are stored as distances from the leader's index and not as index positions, so the
  // leader's index must be added to find the member again.
  EXPECT_EQ(item.constraint.activationRecord->GetSubActionOffset(2), Of(703) - leader);
  EXPECT_TRUE(services_->gated.empty());
}

// Covers the two options that bypass tests. An unaccepted offer skips the constraints, and
// parse-only reads the content without evaluating relevance. Each is tried with and without a
// group header set, because the two forms differ in what is read and in what comes back.
TEST_F(ActionEvaluation, OffersAndParseOnlyReadWithoutTesting) {
  FakeActionEvaluationServices& evaluation = *services_;
  struct Case {
    const char* id;
    std::string relevance;
    std::string partHead;
    bool groupForm;
    ActionEvaluationOptions options;
    bool result;
    bool constrained;
    bool gated;
    std::string script;
  };
  ActionEvaluationOptions offer;
  offer.unacceptedOffer = true;
  ActionEvaluationOptions parse;
  parse.parseOnly = true;
  const std::vector<Case> cases = {
      // The group's tests wait for acceptance: held with code 0, ready to be offered.
      {"offer in group form", "true", "", true, offer, true, true, false, ""},
      // A single-form offer is not held by its clauses; it goes on to the downloads.
      {"offer with a false clause", "true", "activate-when: 1 = 2" + nl, false, offer, true, false,
       true, "run the fix"},
      {"parse only, not relevant", "1 = 2", "activate-when: 1 = 2" + nl, false, parse, true, true,
       false, "run the fix"},
      {"parse only in group form", "true", "", true, parse, true, false, false, ""},
  };
  std::vector<std::string> messages;
  unsigned long long id = 900;
  for (const Case& c : cases) {
    messages.push_back(Action(id, c.relevance, Context(id) + c.partHead));
    ++id;
  }
  Write("offers.zqf", Digest(messages, Relevance("true")));
  id = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint64_t actionId = id++;
    const std::uint32_t i = Of(actionId);
    MessageLocation& location = index().At(i);
    const bool relevantBefore = location.Has(MessageFlag::relevant);
    ActionGroupHeaderSet headers;
    // This constraint is false and would block with code 1 if it were tested, as the "activation"
    // row of the refusal test shows. The expected 0 for the rows in group form proves that it is
    // left alone.
    headers.activationConstraint = U8("1 = 2");
    headers.uiMessageTitle = U8("Offered");
    location.SetActionContent70(c.groupForm);
    evaluation.gated.clear();
    hooks.removed.clear();
    RelevantActionItem item(i, actionId);
    EngineActionData data;
    EXPECT_EQ(EvaluateActionState(i, location, c.groupForm ? &headers : nullptr, data, c.options,
                                  &item, evaluation),
              c.result);
    // Parse only still counts the clauses read: the first was false.
    EXPECT_EQ(data.blockingCode, c.options.parseOnly && !c.groupForm ? 1 : 0);
    EXPECT_EQ(data.constrained, c.constrained);
    EXPECT_EQ(evaluation.gated.size(), c.gated ? 1u : 0u);
    // In group form these options return before the script is read, so it stays empty; in single
    // form it is read even when the action is not relevant.
    EXPECT_EQ(Str(data.script), c.script);
    EXPECT_EQ(Str(data.actionTitle),
              c.groupForm ? "Offered" : "Action " + std::to_string(actionId));
    EXPECT_EQ(item.constraint.code, 0u);  // nothing blocks it
    if (c.options.parseOnly) {
      // The flag must be the same as before the call, whichever value it had: parsing an action
      // with relevance "1 = 2" may neither set nor clear it.
      EXPECT_EQ(location.Has(MessageFlag::relevant), relevantBefore);  // not evaluated
      EXPECT_TRUE(hooks.removed.empty());
    }
  }
}

// Two groups whose first member is not an action. The analysis in group 1000 is passed over and
// the action after it is chosen; the text/plain member of group 1100 makes the evaluation throw.
TEST_F(GroupEvaluation, AnAnalysisIsSkippedAndAnotherTypeIsAnError) {
  const std::string analysis = "content-type: application/x-velkor-devuvazi-analysis" + nl +
                               "x-pragle-id: 1001" + nl + Relevance("true") + nl + "names" + nl;
  const std::string plain = "content-type: text/plain" + nl + "x-pragle-id: 1101" + nl +
                            Relevance("true") + nl + "text" + nl;
  Write("analysis.zqf", Digest({analysis, Action(1002, "true", Context(1002))},
                               "x-pragle-id: 1000" + nl + Relevance("true")));
  Write("plain.zqf", Digest({plain}, "x-pragle-id: 1100" + nl + Relevance("true")));
  // The analysis and the plain text get the action flag too, so the flag cannot be what tells them
  // from real actions; the evaluation has to look at their content type.
  MarkActions(1001, 2);
  MarkActions(1101, 1);
  {
    const std::uint32_t leader = Of(1000);
    RelevantActionItem item(leader, 1000);
    EngineActionData data;
    GroupEvaluationResult r;
    EXPECT_TRUE(Evaluate(leader, item, data, r));
    // Skipped members still count in the position: 1002 is number 1, behind the analysis at number
    // 0.
    EXPECT_EQ(r.subNumber, 1u);
    EXPECT_EQ(r.subId, 1002u);
  }
  hooks.removed.clear();
  const std::uint32_t leader = Of(1100);
  RelevantActionItem item(leader, 1100);
  EngineActionData data;
  GroupEvaluationResult r;
  EXPECT_THROW(Evaluate(leader, item, data, r), ActionSyntaxError);
  // The pending entry dropped before the exception is that of the offending member, 1101, and not
  // the leader's 1100.
  EXPECT_EQ(hooks.removed, (std::vector<std::uint64_t>{1101}));
}

// With the lock in force a running group is normally held with code 203. If its current member no
// longer exists, there is nothing left to hold, and it must end as done with code 0 instead of
// waiting for the lock.
TEST_F(GroupEvaluation, UnderTheActionLockARunningGroupWhoseSubActionIsGoneIsDone) {
  Write("locked.zqf", Group(1200, {"", ""}));
  MarkActions(1201, 2);
  const std::uint32_t leader = Of(1200);
  ASSERT_TRUE(OptionsManager::The().SetActionLockExpireDate(Instant(0), Instant(5000000)));
  ActionGroupHeaderSet headers;
  headers.lockingExempt = U8("0");
  struct Case {
    const char* id;
    // Counted from 1: with the two members 1201 and 1202, the value 2 points at 1202 and 3 points
    // past the last.
    std::uint16_t current;
    bool done;
    std::uint8_t code;
  } cases[] = {
      {"current sub-action there", 2, false, 203},
      {"current sub-action gone", 3, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    {
      // Both values are written again for each row, so the second row does not depend on what the
      // first evaluation stored.
      NotationReference n(index().At(leader));
      n.Set()->GetActionState().SetEndLine(groupRunningMarker);
      n.Set()->GetActionState().SetCurrentLine(c.current);
    }
    RelevantActionItem item(leader, 1200);
    EngineActionData data;
    GroupEvaluationResult r;
    // Called directly because the fixture's Evaluate builds its own headers and could not pass the
    // "locking-exempt" value of 0.
    EXPECT_FALSE(EvaluateMultiActionState(leader, index().At(leader), headers, data,
                                          ActionEvaluationOptions(), &item, r, *services_));
    EXPECT_EQ(r.groupDone, c.done);
    EXPECT_EQ(data.blockingCode, c.code);
    EXPECT_EQ(item.constraint.code, c.code);
    EXPECT_TRUE(services_->gated.empty());
  }
  // Turns the lock off again, with an instant one second after the one that set it at 5 s, so that
  // later evaluations are not held by it.
  ASSERT_TRUE(OptionsManager::The().SetActionLockExpireDate(Instant(1), Instant(6000000)));
}

// The action's parameters as the content encoding gives them (US-ASCII here).
bool CopyToContent(const UStringRef<UTF8>& in, AutoUString<IANANamedTextEncoding>& out,
                   const char*) {
  // Relabels the bytes without converting them. This is correct for US-ASCII text, which has the
  // same bytes in UTF-8; parameters with other characters would need a real conversion here.
  out = AutoUString<IANANamedTextEncoding>(
      MakeUString(UStringRef<IANANamedTextEncoding>(in.begin(), in.begin() + in.SizeInUnits())));
  return true;
}

// Decryption happens only when an item is passed. Without one the secure parameter still takes its
// place in the table, so the count is 1, but the decryption counter stays at 0. With an item, a
// failure to decrypt leaves the evaluation as an exception and not as a blocking code.
TEST_F(ActionEvaluation, SecureParametersAreDecryptedForAnItemAndAFailureIsAnError) {
  FakeActionEvaluationServices& evaluation = *services_;
  // The functions are static and shared by the whole process, which is why the test sets them back
  // to null at its end.
  ActionParameterTable::SetTranscodeFunctions(nullptr, &CopyToContent, nullptr);
  Write("parameters.zqf",
        Digest({Action(1300, "true", Context(1300) + "action-parameter: \"plain\" = \"1\"" + nl),
                Action(1301, "true",
                       Context(1301) + "action-parameter: \"key\" = secure \"c2VjcmV0\"" + nl)},
               Relevance("true")));
  struct Case {
    const char* id;
    unsigned long long action;
    bool withItem;
    bool fails;
    int decrypted;
  } cases[] = {
      {"plain parameter", 1300, true, false, 0},
      {"secure parameter without an item", 1301, false, false, 0},
      {"secure parameter", 1301, true, false, 1},
      {"secure parameter that does not decrypt", 1301, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint32_t i = Of(c.action);
    evaluation.decrypted = 0;
    evaluation.decryptionFails = c.fails;
    RelevantActionItem item(i, c.action);
    EngineActionData data;
    // Wrapped in a lambda so that the same call can be checked either for its exception or for its
    // result.
    auto evaluate = [&] {
      return EvaluateActionState(i, index().At(i), nullptr, data, ActionEvaluationOptions(),
                                 c.withItem ? &item : nullptr, evaluation);
    };
    if (c.fails) {
      EXPECT_THROW(evaluate(), ActionParameterDecryptionFailure);
    } else {
      EXPECT_TRUE(evaluate());
      EXPECT_EQ(data.parameters.Count(), 1u);
    }
    // The counter goes up for the attempt itself: the failing row also expects 1, which shows that
    // the exception came from the decryption and not from an earlier step.
    EXPECT_EQ(evaluation.decrypted, c.decrypted);
  }
  ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr);
}

// The same offer is evaluated twice and fails its self-service retry test both times. Without a
// requested retry the evaluation stops there with code 6; with one it goes on to the try limit,
// which holds the action with code 7. The differing codes show how far it got.
TEST_F(ActionEvaluation, ASelfServiceRetryThatFailsGoesOnOnlyWhenARetryWasAsked) {
  FakeActionEvaluationServices& evaluation = *services_;
  evaluation.selfServiceV3 = true;
  Write("offer.zqf", Digest({Action(1400, "true", Context(1400))}, Relevance("true")));
  const std::uint32_t i = Of(1400);
  MessageLocation& location = index().At(i);
  location.SetActionContent70(true);
  location.SetOffer(true);
  ActionGroupHeaderSet headers;
  headers.tryLimit = 1;
  headers.tryLimitValid = true;
  struct Case {
    const char* id;
    std::uint16_t flags;
    std::uint8_t code;
  } cases[] = {
      {"no retry asked: held by the retry", 0, 6},
      {"retry asked: the try count is tested too", ActionStateFlag::retryRequested, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    {
      NotationReference n(location);
      // Assigned and not added, so the flags left by the previous row's evaluation are dropped.
      n.Set()->GetActionState().actionFlags = c.flags;
    }
    RelevantActionItem item(i, 1400);
    EngineActionData data;
    EXPECT_FALSE(EvaluateActionState(i, location, &headers, data, ActionEvaluationOptions(), &item,
                                     evaluation));
    EXPECT_EQ(data.blockingCode, c.code);
    EXPECT_EQ(item.constraint.code, c.code);
  }
}

// A group whose run ended (completed, or failed with a retry left) and that stays relevant
// starts over only as its retry limit allows, and then not before its retry delay.
TEST_F(GroupEvaluation, AGroupThatEndedStartsOverOnlyAsItsRetryLimitAllows) {
  struct Case {
    const char* id;
    std::uint16_t runs;  // group runs in this relevant period, counted in the leader's state
    int retryLimit;      // -1: no header
    const char* retryDelay;
    bool starts;
    std::uint8_t code;  // in the item's record
    bool done;          // dropped from the engine's list, its state left as its run left it
  };
  const std::vector<Case> cases = {
      {"never run", 0, -1, "", true, 0, false},
      {"run once, no retries", 1, -1, "", false, 5, true},
      {"run once, one retry", 1, 1, "", true, 0, false},
      {"run once, one retry after an hour", 1, 1, "1 hour", false, 6, false},
      {"retry used up", 2, 1, "", false, 5, true},
  };
  // The retry tests read the leader's counts and start time through the action inspectors.
  FakeActionEngineHost host;
  // The manager and the inspectors live on this test's stack, while the context keeps the pointer
  // installed below. It is set back to null at the end of the test, before they are destroyed.
  ActionManager engine(host);
  EngineActionInspectors inspectors(engine);
  context->InstallActionData(&inspectors);
  // With the pre-cache stage the members' downloads are fetched first, unless the group may
  // not start over.
  for (const bool preCache : {false, true})
    for (std::size_t n = 0; n < cases.size(); ++n) {
      const Case& c = cases[n];
      SCOPED_TRACE(std::string(c.id) + (preCache ? ", pre-cache stage" : ""));
      // Ids are spaced by 10 to leave room for two members, and the pre-cache pass adds 100: row 1
      // uses 1510 to 1512 first and 1610 to 1612 later. Every combination so has its own file and
      // its own stored state.
      const unsigned long long id = 1500 + 10 * n + (preCache ? 100 : 0);
      Write("ended-" + std::to_string(id) + ".zqf", Group(id, {"", ""}));
      MarkActions(id + 1, 2);
      const std::uint32_t leader = Of(id);
      {
        NotationReference ref(index().At(leader));
        ActionState& st = ref.Set()->GetActionState();
        st.actionFlags = c.runs != 0 ? action_state_flags::active : 0;
        st.SetRunCount(c.runs != 0 ? 1 : 0);
        st.SetTryCount(c.runs);
        st.SetCurrentLine(c.runs != 0 ? 3 : 0);  // past its last member
        st.SetEndLine(0);                        // not running
        // Starting from the present moment keeps the one-hour delay in force for the whole test,
        // so that row must wait with code 6.
        st.SetStartTime(Instant::Now());
      }
      ActionGroupHeaderSet headers;
      if (c.retryLimit >= 0) {
        headers.retryLimit = static_cast<unsigned>(c.retryLimit);
        headers.retryLimitValid = true;
      }
      Put(headers.retryDelayText, c.retryDelay);
      services_->gated.clear();
      services_->groupPrefetches = 0;
      RelevantActionItem item(leader, id);
      EngineActionData data;
      GroupEvaluationResult r;
      ActionEvaluationOptions options;
      options.preCacheStage = preCache;
      EXPECT_EQ(EvaluateMultiActionState(leader, index().At(leader), headers, data, options, &item,
                                         r, *services_),
                c.starts);
      // The prefetch also runs for the row that waits for its delay, since that group will start
      // over later. It is skipped for a group that is done, whose downloads would not be used.
      EXPECT_EQ(services_->groupPrefetches, preCache && !c.done ? 1 : 0);
      // A group that is done keeps the state its run left (no retry count code is reported).
      EXPECT_EQ(data.blockingCode, c.done ? 0 : c.code);
      EXPECT_EQ(data.constrained, !c.done && c.code != 0);
      // The item's record and `data` differ for a done group: the record says 5, the retry limit,
      // while the blocking code stays 0.
      EXPECT_EQ(item.constraint.code, c.code);
      EXPECT_EQ(services_->gated.size(), c.starts ? 1u : 0u);
      if (c.starts) {
        EXPECT_TRUE(r.firstRun);
        EXPECT_EQ(r.subId, id + 1);
      }
      EXPECT_EQ((Read(leader).actionFlags & ActionStateFlag::done) != 0, c.done);
    }
  context->InstallActionData(nullptr);
}

// Counterpart to the test with three inactive members: the group is blocked with code 1 in the
// same way, but eleven different clauses are more than the activation record takes.
TEST_F(GroupEvaluation, ElevenDifferentActivationsOverflowTheRecord) {
  std::vector<std::string> clauses;
  // The clauses run from "1 = 2" to "1 = 12": all false, so that no member is chosen, and all
  // different, so that none can share an entry as equal clauses do.
  for (int k = 0; k < 11; ++k)
    clauses.push_back("activate-when: 1 = " + std::to_string(k + 2) + nl);
  Write("eleven.zqf", Group(1500, clauses));
  MarkActions(1501, 11);
  const std::uint32_t leader = Of(1500);
  RelevantActionItem item(leader, 1500);
  EngineActionData data;
  GroupEvaluationResult r;
  EXPECT_FALSE(Evaluate(leader, item, data, r));
  EXPECT_EQ(data.blockingCode, 1);
  EXPECT_TRUE(data.constrained);
  // The record would not cover every sub-action: the item keeps none.
  EXPECT_EQ(item.constraint.activationRecord, nullptr);
  // The item's code stays 0 together with the missing record, although `data` reports 1, so code
  // reading the item must not take 0 to mean that the group may run.
  EXPECT_EQ(item.constraint.code, 0u);
}

}  // namespace

}  // namespace orv::action_engine
