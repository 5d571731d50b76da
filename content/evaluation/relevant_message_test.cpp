// One message evaluated on demand: message files written as a content author writes them,
// merged into the index, each message read from disk by its range and its clauses evaluated
// by the relevance engine; the index is changed only by UpdateRelevance and
// EvaluatePragleRelevance.
#include "content/evaluation/relevant_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/content/background_evaluation_test_fixture.h"
#include "foundation/files/url.h"
#include "relevance/engine/control_action.h"

using namespace orv::http;

namespace orv::evaluation {

using namespace orv::mime;
using namespace orv::registry;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

using namespace authoring;

const std::string classify = "x-classify-subsequent-relevance: ";

class RelevantMessageTest : public EvaluationFixture {
 protected:
  MessageFile* File(const std::string& name, const std::string& text) {
    MessageFile* f = AddFile(*site, name, text);
    EXPECT_NE(f, nullptr);
    Merge(*f);
    return f;
  }
  std::uint32_t Of(unsigned long long id) {
    const std::uint32_t i = index().FindContentId(id);
    EXPECT_NE(i, AdviceList::kNone) << id;
    return i;
  }
  URL SiteUrl() const { return site->SiteLocator(); }
};

TEST_F(RelevantMessageTest, ClausesDecideTheResultAndTheIndexStaysAsItWas) {
  struct Case {
    const char* id;
    std::string head;
    bool entryRelevant;  // the entry's relevance before
    bool relevant, targeted, failed, expired;
    bool retryDelay, runToCompletion, abortOnError, subAction;
  };
  const Case cases[] = {
      {"true", Relevance("true"), false, true, false, false, false, false, false, false, false},
      {"false", Relevance("false"), true, false, false, false, false, false, false, false, false},
      {"conjunction", Relevance("true") + Relevance("1 = 2"), false, false, false, false, false,
       false, false, false, false},
      {"no-clause-keeps-relevant", "subject: plain" + nl, true, true, false, false, false, false,
       false, false, false},
      {"no-clause-keeps-not-relevant", "subject: plain" + nl, false, false, false, false, false,
       false, false, false, false},
      {"targeting-false",
       classify + "Targeting" + nl + Relevance("false") + classify + "Applicability" + nl +
           Relevance("true"),
       false, false, false, false, false, false, false, false, false},
      {"targeting-true",
       classify + "Targeting" + nl + Relevance("true") + classify + "Applicability" + nl +
           Relevance("2 > 1"),
       false, true, true, false, false, false, false, false, false},
      {"expiration-false",
       classify + "Expiration" + nl + Relevance("false") + classify + "Applicability" + nl +
           Relevance("true"),
       true, false, false, false, true, false, false, false, false},
      {"failure-as-relevance", classify + "Failure" + nl + Relevance("true"), false, true, false,
       true, false, false, false, false, false},
      {"retry-delay", "action-try-delay: 01:00:00" + nl + Relevance("true"), false, true, false,
       false, false, true, false, false, false},
      {"run-to-completion", "x-group-error-policy: RunToCompletion" + nl + Relevance("true"), false,
       true, false, false, false, false, true, false, false},
      {"abort-on-error", "x-group-error-policy: AbortOnError" + nl + Relevance("true"), false, true,
       false, false, false, false, false, true, false},
      {"start-action", "x-action-component-type: Group StartAction" + nl + Relevance("true"), true,
       false, false, false, false, false, false, false, false},
  };
  std::vector<std::string> parts;
  unsigned long long id = 100;
  for (const Case& c : cases)
    parts.push_back(Leaf(id++, c.head));
  File("clauses.zqf", Digest(parts));
  id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::uint32_t i = Of(id++);
    if (index()[i].Has(MessageFlag::relevant) != c.entryRelevant)
      index().At(i).SetRelevant(c.entryRelevant, i, kRelevanceEvaluated);
    const MessageFlags before = index()[i].Flags();
    const std::uint32_t changes = AdviceList::ContextGetChangeCount();
    recorder.calls.clear();

    RelevantMessage m(i, index()[i]);
    EXPECT_EQ(m.Relevant(), c.relevant);
    EXPECT_EQ(m.Targeted(), c.targeted);
    EXPECT_EQ(m.Failed(), c.failed);
    EXPECT_EQ(m.Expired(), c.expired);
    EXPECT_EQ(m.RetryDelaySet(), c.retryDelay);
    EXPECT_EQ(m.RunToCompletion(), c.runToCompletion);
    EXPECT_EQ(m.AbortOnError(), c.abortOnError);
    EXPECT_EQ(m.SubAction(), c.subAction);
    EXPECT_FALSE(m.KeepReading());  // the body was reached
    EXPECT_GT(m.BodyOffset(), index()[i].RangeBegin());
    EXPECT_TRUE(m.ContentType() == MIMEType(MIMEType::TextPlain));
    EXPECT_EQ(index()[i].Flags(), before);
    EXPECT_EQ(AdviceList::ContextGetChangeCount(), changes);
    EXPECT_TRUE(recorder.calls.empty());
  }
}

// A message is relevant only while every message that encloses it is relevant.
TEST_F(RelevantMessageTest, AnEnclosingMessageThatIsNotRelevantDecides) {
  struct Case {
    const char* id;
    std::string outer, inner;  // clauses of the enclosing digests
    bool relevant;
  };
  const Case cases[] = {
      {"all-relevant", Relevance("true"), Relevance("true"), true},
      {"inner-not", Relevance("true"), Relevance("false"), false},
      {"outer-not", Relevance("false"), Relevance("true"), false},
      {"no-clauses", "", "", true},
  };
  unsigned long long id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const unsigned long long leaf = id;
    File(std::string(c.id) + ".zqf",
         Digest({Digest({Leaf(leaf, Relevance("true"))}, c.inner, "inner")}, c.outer));
    id += 10;
    const std::uint32_t i = Of(leaf);
    ASSERT_EQ(index()[i].ParentDistance(), 1u);
    RelevantMessage m(i, index()[i]);
    EXPECT_EQ(m.Relevant(), c.relevant);
    if (!c.relevant) {
      EXPECT_EQ(m.Result().fingerprint, kNoFingerprint);
    }
  }
}

TEST_F(RelevantMessageTest, OnDemandEvaluationOfAnItemUpdatesItsEntry) {
  File("items.zqf", Digest({Leaf(7, Relevance("true")), Leaf(8, Relevance("false"))}));
  const std::uint32_t count = index().Count();
  const std::uint32_t i = Of(7);
  ASSERT_FALSE(index()[i].Has(MessageFlag::relevant));

  EXPECT_EQ(index().EvaluatePragleRelevance(SiteUrl(), 0), count);  // id 0: nothing
  EXPECT_EQ(index().EvaluatePragleRelevance(URL(ConstData("http://elsewhere.example/x")), 7),
            count);
  EXPECT_EQ(index().EvaluatePragleRelevance(SiteUrl(), 99), count);
  EXPECT_FALSE(index()[i].Has(MessageFlag::relevant));

  recorder.calls.clear();
  EXPECT_EQ(index().EvaluatePragleRelevance(SiteUrl(), 7), i);
  EXPECT_TRUE(index()[i].Has(MessageFlag::relevant | MessageFlag::userNotify));
  EXPECT_TRUE(index().Changed());
  EXPECT_EQ(recorder.calls.front(), "relevant 7 1");
  // Evaluated again nothing changes, and nobody hears of it.
  recorder.calls.clear();
  EXPECT_EQ(index().EvaluatePragleRelevance(SiteUrl(), 7), i);
  for (const std::string& call : recorder.calls)
    EXPECT_NE(call.rfind("relevant", 0), 0u) << call;

  bool retry = true, run = true, abort = true;
  index().EvaluatePragleRelevance(site, 8, retry, run, abort);
  EXPECT_FALSE(index()[Of(8)].Has(MessageFlag::relevant));
  EXPECT_FALSE(retry || run || abort);
  retry = run = abort = true;
  index().EvaluatePragleRelevance(site, 99, retry, run, abort);  // no match: all false
  EXPECT_FALSE(retry || run || abort);
}

TEST_F(RelevantMessageTest, TheSiteFormGivesTheOpenedMessagesGroupResults) {
  File("group.zqf",
       Digest({Leaf(5, "action-try-delay: 00:10:00" + nl + "x-group-error-policy: AbortOnError" +
                           nl + Relevance("true"))}));
  bool retry = false, run = true, abort = false;
  index().EvaluatePragleRelevance(site, 5, retry, run, abort);
  EXPECT_TRUE(retry);
  EXPECT_FALSE(run);
  EXPECT_TRUE(abort);
  EXPECT_TRUE(index()[Of(5)].Has(MessageFlag::relevant));
}

TEST_F(RelevantMessageTest, AFileThatWentRaisesAndOnDemandEvaluationTakesItOut) {
  MessageFile* f = File("gone.zqf", Digest({Leaf(3, Relevance("true"))}));
  File("kept.zqf", Digest({Leaf(4, Relevance("true"))}));
  const std::uint32_t i = Of(3);
  f->RealClose();
  ASSERT_EQ(std::remove((SiteFolder("news") + "/gone.zqf").c_str()), 0);
  EXPECT_THROW(RelevantMessage(i, index()[i]), MessageFileError);
  ASSERT_EQ(index().FindContentId(3), i);  // the message itself changes nothing

  const std::uint32_t count = index().Count();
  services.lines.clear();
  EXPECT_EQ(index().EvaluatePragleRelevance(SiteUrl(), 3), count);
  EXPECT_EQ(index().FindContentId(3), AdviceList::kNone);
  EXPECT_EQ(index().Count(), count - 2);
  ASSERT_FALSE(services.lines.empty());
  EXPECT_EQ(services.lines.back(),
            "AdviceList::EvaluatePragleRelevance Problematic file gone.zqf pragle 3");
  EXPECT_NE(index().EvaluatePragleRelevance(SiteUrl(), 4), index().Count());
}

TEST_F(RelevantMessageTest, UpdateRelevanceAppliesOnlyWhatDiffers) {
  File("update.zqf", Digest({Leaf(1, Relevance("true"))}));
  const std::uint32_t i = Of(1);
  const InspectionFingerprint fp{9, 8, 7, 6};
  index().UpdateRelevance(index().At(i), i, GuardResult{true, false, fp}, true, false, true, false,
                          false, false);
  EXPECT_TRUE(
      index()[i].Has(MessageFlag::relevant | MessageFlag::beenTargeted | MessageFlag::expired));
  EXPECT_EQ(index()[i].Fingerprint(), fp);
  recorder.calls.clear();
  index().UpdateRelevance(index().At(i), i, GuardResult{true, false, kNoFingerprint}, true, false,
                          true, false, false, false);
  for (const std::string& call : recorder.calls)
    EXPECT_NE(call.rfind("relevant", 0), 0u) << call;
  index().UpdateRelevance(index().At(i), i, GuardResult{false, false, kNoFingerprint}, true, false,
                          false, false, false, false);
  EXPECT_FALSE(index()[i].Has(MessageFlag::relevant));
  EXPECT_FALSE(index()[i].Has(MessageFlag::expired));
  EXPECT_TRUE(index()[i].Has(MessageFlag::beenTargeted));  // never taken back
}

}  // namespace

namespace {

// Content that calls a message a part of a group where the index finds no group around it:
// evaluating it on demand updates the message and looks for no leader.
TEST_F(RelevantMessageTest, ASubActionOutsideAnyGroupHasNoLeaderToEvaluate) {
  struct Case {
    const char* id;
    std::string text;
    unsigned long long item;
  };
  const Case cases[] = {
      {"top-level", Leaf(21, "x-action-component-type: Group SubAction" + nl + Relevance("true")),
       21},
      {"in-a-digest",
       Digest({Leaf(22, "x-action-component-type: Group SubAction" + nl + Relevance("true"))}), 22},
      // The group is the file's outermost message: no message above it leads the group.
      {"group-is-the-file",
       Digest({Leaf(23, "x-action-component-type: Group SubAction" + nl + Relevance("true"))},
              "x-pragle-id: 24" + nl + "x-action-component-type: Group Header" + nl +
                  Relevance("true"),
              "group"),
       23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    File(std::string(c.id) + ".zqf", c.text);
    const std::uint32_t i = Of(c.item);
    if (std::string(c.id) == "group-is-the-file") {
      ASSERT_TRUE(index().IsSubAction(i));
    }
    std::uint32_t at = AdviceList::kNone;
    EXPECT_NO_THROW(at = index().EvaluatePragleRelevance(SiteUrl(), c.item));
    if (index().IsLeafOrGroupLeader(index()[i], i)) {
      EXPECT_EQ(at, i);
    }
  }
}

}  // namespace

namespace {

// The agent's control with a message waiting: every interrupting event ends the evaluation.
class WaitingMessage : public NoSleepController {
 public:
  void ThrowIfMessage() override { throw ControlAction(); }
};

// An evaluation the agent interrupts gives the message's start values and a line in the
// site's log, unless the agent is stopping: then the interruption reaches the caller.
TEST_F(RelevantMessageTest, AnInterruptedEvaluationKeepsTheStartValuesUnlessStopping) {
  File("slow.zqf", Digest({Leaf(6, Relevance("number of (1;2;3) = 3"))}));
  const std::uint32_t i = Of(6);
  WaitingMessage waiting;
  VelkorContext interrupting(&waiting);
  // No pacing, and no time between interrupting events.
  interrupting.SetInterruptSleepTimes(0, 4294967295u, 0, 100, true);
  services.lines.clear();
  {
    RelevantMessage m(i, index()[i]);
    EXPECT_FALSE(m.Relevant());  // the entry's start value
    EXPECT_EQ(m.Result().fingerprint, kNoFingerprint);
  }
  ASSERT_EQ(services.lines.size(), 1u);
  EXPECT_EQ(services.lines[0],
            "RelevantMessage: expression taking too long, file 'slow.zqf', pragle id 6");
  // On demand the start values change nothing.
  EXPECT_EQ(index().EvaluatePragleRelevance(SiteUrl(), 6), i);
  EXPECT_FALSE(index()[i].Has(MessageFlag::relevant));
  EXPECT_EQ(services.lines.size(), 2u);

  Recorder stopping;
  stopping.stopping = true;
  AdviceListServices::Install(&stopping);
  EXPECT_THROW(RelevantMessage(i, index()[i]), ControlAction);
  // The index's evaluation ends quietly: nothing was evaluated.
  EXPECT_EQ(index().EvaluatePragleRelevance(SiteUrl(), 6), index().Count());
  AdviceListServices::Install(&recorder);
  AdviceListReceiver::context = context.get();
}

}  // namespace

}  // namespace orv::evaluation
