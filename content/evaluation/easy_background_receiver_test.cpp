// The per-message tests of a due message file: message files written as a content author
// writes them, merged into the index and fed to the evaluation receiver from disk, the
// relevance engine evaluating their clauses.
#include "content/evaluation/easy_background_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/content/background_evaluation_test_fixture.h"
#include "content/evaluation/digest_receiver.h"
#include "content/evaluation/relevant_message.h"
#include "foundation/base/numbers/numeral.h"
#include "trust/mime/structured_field.h"

using namespace orv::http;

namespace orv::evaluation {

using namespace orv::registry;

using namespace orv::agent_state;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

using namespace authoring;

// The body start of every message of a file, in document order (the index's order).
class BodyStarts : public DigestReceiver {
 public:
  LineReceiver& StartBody(std::uint64_t offset) override {
    starts.push_back(offset);
    return DigestReceiver::StartBody(offset);
  }
  std::vector<std::uint64_t> starts;
};

class EasyBackgroundReceiverTest : public EvaluationFixture {
 protected:
  MessageFile* File(const std::string& name, const std::string& text) {
    MessageFile* f = AddFile(*site, name, text);
    EXPECT_NE(f, nullptr);
    Merge(*f);
    return f;
  }
};

TEST_F(EasyBackgroundReceiverTest, ClausesDecideTargetingFailureExpiryAndRelevance) {
  const std::string classify = "x-classify-subsequent-relevance: ";
  struct Case {
    const char* id;
    std::string head;
    bool relevant, targeted, failed, expired;
  };
  const Case cases[] = {
      {"true", Relevance("true"), true, false, false, false},
      {"false", Relevance("false"), false, false, false, false},
      {"no-clause", "subject: plain" + nl, true, false, false, false},
      {"conjunction", Relevance("true") + Relevance("1 = 2"), false, false, false, false},
      {"expiration-false", classify + "Expiration" + nl + Relevance("false"), false, false, false,
       true},
      {"expiration-true", classify + "Expiration" + nl + Relevance("true"), true, false, false,
       false},
      {"targeting-false", classify + "Targeting" + nl + Relevance("false"), false, false, false,
       false},
      {"targeting-true-then-false",
       classify + "Targeting" + nl + Relevance("true") + classify + "Applicability" + nl +
           Relevance("false"),
       false, true, false, false},
      {"targeting-true-then-true",
       classify + "Targeting" + nl + Relevance("true") + classify + "Applicability" + nl +
           Relevance("2 > 1"),
       true, true, false, false},
      {"unknown-keeps-expiration",
       classify + "Expiration" + nl + classify + "Sometimes" + nl + Relevance("false"), false,
       false, false, true},
      {"failure-as-relevance", classify + "Failure" + nl + Relevance("true"), true, false, true,
       false},
      // Field names in any case; only whole names count; a folded clause is one line.
      {"name-case", "X-Relevant-WHEN: false" + nl, false, false, false, false},
      {"classify-name-case",
       "X-Classify-Subsequent-Relevance: Expiration" + nl + Relevance("false"), false, false, false,
       true},
      {"longer-name", "x-relevant-whenever: false" + nl, true, false, false, false},
      {"shorter-name", "x-relevant-whe: false" + nl, true, false, false, false},
      {"same-length-name", "x-relevant-wham: false" + nl, true, false, false, false},
      // Names the lookup's hash cannot tell from the clause's: only their bytes can.
      {"same-hash-last-byte", "x-relevant-whem: false" + nl, true, false, false, false},
      {"same-hash-inner-byte", "x-relevbnt-when: false" + nl, true, false, false, false},
      {"folded-clause", "x-relevant-when: 1 = 1 and" + nl + "\t 2 = 2" + nl, true, false, false,
       false},
  };
  std::vector<std::string> parts;
  unsigned long long id = 100;
  for (const Case& c : cases)
    parts.push_back(Leaf(id++, c.head));
  MessageFile* f = File("clauses.zqf", Digest(parts));
  EXPECT_FALSE(Evaluate(*f));
  id = 100;
  for (const Case& c : cases) {
    EXPECT_EQ(Has(id, MessageFlag::relevant), c.relevant) << c.id;
    EXPECT_EQ(Has(id, MessageFlag::beenTargeted), c.targeted) << c.id;
    EXPECT_EQ(Has(id, MessageFlag::failed), c.failed) << c.id;
    EXPECT_EQ(Has(id, MessageFlag::expired), c.expired) << c.id;
    EXPECT_TRUE(Has(id, MessageFlag::beenReceived)) << c.id;
    ++id;
  }
  EXPECT_TRUE(index().Changed());
}

TEST_F(EasyBackgroundReceiverTest, PeriodsOfAFileAreTheGreatestCommonDivisorOfItsMessages) {
  const std::string p = "x-relevance-evaluation-period: ";
  struct Case {
    const char* id;
    std::vector<std::string> periods;  // one message per entry ("" without the field)
    std::int64_t changeSeconds;        // the last change, after this pass began
    TimeInterval first, second;
  };
  const TimeInterval s = TimeInterval::Second();
  const Case cases[] = {
      {"none", {"", ""}, 0, s, TimeInterval::Greatest()},
      {"60-and-90", {"00:01:00", "00:01:30"}, 0, s * 30, TimeInterval::Greatest()},
      {"below-a-second-is-a-second", {"00:00:00.2", "00:01:00"}, 0, s, TimeInterval::Greatest()},
      {"changed-since", {"00:01:00", "00:01:30"}, 100, s * 30, s * 30},
      {"changed-since-only-the-short", {"00:01:00", "00:03:00"}, 100, s * 60, s * 60},
      {"unreadable-is-the-default", {"soon"}, 0, s, TimeInterval::Greatest()},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    unsigned long long id = 1000 * (++n);
    for (const std::string& period : c.periods)
      parts.push_back(Leaf(id++, Relevance("true") + (period.empty() ? "" : p + period + nl)));
    MessageFile* f = File("periods" + std::to_string(n) + ".zqf", Digest(parts));
    EasyBackgroundReceiver receiver(index(), resume);
    EasyBackgroundReceiver::ResetEvaluationTimes(TimeInterval::Zero(), TimeInterval::Zero(),
                                                 TimeInterval::Zero());
    EasyBackgroundReceiver::Times().change = s * c.changeSeconds;
    Feed(receiver, *f);
    EXPECT_EQ(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(), c.first) << c.id;
    EXPECT_EQ(EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(), c.second) << c.id;
  }
  EasyBackgroundReceiver::Times().change = TimeInterval::Zero();
}

TEST_F(EasyBackgroundReceiverTest, PeriodNotDueLeavesTheMessageAsItWas) {
  const TimeInterval s = TimeInterval::Second();
  struct Case {
    const char* id;
    std::int64_t lastPass, thisPass, change;
    bool evaluated;
    std::int64_t spread = 0;
  };
  // A period of 60 s: due when a boundary lies between the last pass and this one, and the
  // last change came no earlier than the last pass's period (the boundaries shifted by the
  // spread offset).
  const Case cases[] = {
      {"never-passed", 0, 10, 0, true},
      {"same-minute", 61, 100, 62, false},
      {"next-minute-changed-before", 61, 125, 130, true},
      {"next-minute-unchanged", 61, 125, 30, false},
      // The change and the last pass share a minute, this pass lies in a later one.
      {"next-minute-changed-in-the-last-pass-minute", 61, 125, 62, true},
      {"next-minute-changed-at-the-last-pass", 61, 125, 61, true},
      {"two-minutes-on-changed-in-the-last-pass-minute", 61, 185, 119, true},
      // Shifted by 10 s, 55, 58 and 100 all lie in the same minute: nothing is due.
      {"spread-shifts-the-boundaries", 55, 100, 58, false, 10},
      {"spread-shifts-the-boundaries-due", 55, 115, 58, true, 10},
  };
  for (const Case& c : cases) {
    EasyBackgroundReceiver::ResetEvaluationTimes(s * c.lastPass, s * c.thisPass, s * c.spread);
    EasyBackgroundReceiver::Times().change = s * c.change;
    EXPECT_EQ(EasyBackgroundReceiver::TimeToEvaluate(s * 60), c.evaluated) << c.id;
  }
  EasyBackgroundReceiver::Times().change = TimeInterval::Zero();
  // Through a file: the message stays not relevant while its period is not due.
  MessageFile* f =
      File("due.zqf",
           Digest({Leaf(7, Relevance("true") + "x-relevance-evaluation-period: 00:01:00" + nl)}));
  EasyBackgroundReceiver receiver(index(), resume);
  EasyBackgroundReceiver::ResetEvaluationTimes(s * 61, s * 100, TimeInterval::Zero());
  EasyBackgroundReceiver::Times().change = s * 62;
  Feed(receiver, *f);
  EasyBackgroundReceiver::Times().change = TimeInterval::Zero();
  EXPECT_FALSE(Has(7, MessageFlag::relevant));
  EXPECT_FALSE(receiver.GetEligible());  // not wholly evaluated: not to be side-lined
}

TEST_F(EasyBackgroundReceiverTest, IdOfTheFileCorrectsTheIndexOnce) {
  MessageFile* f = File("ids.zqf", Digest({Leaf(42, Relevance("true")), Leaf(43, "")}));
  const std::uint32_t i = index().FindContentId(42);
  index().At(i).SetPragleID(999);
  Evaluate(*f);
  EXPECT_EQ(index()[i].ContentId(), 42u);
  const std::vector<std::string> expected = {"Corrected PragleID from 999 to 42"};
  EXPECT_EQ(services.lines, expected);
  services.lines.clear();
  Evaluate(*f);
  EXPECT_TRUE(services.lines.empty());
}

TEST_F(EasyBackgroundReceiverTest, FailedMessageIsTestedAgainUnlessItIsTheVersion7ActionRunning) {
  const std::string v7 = "x-velkor-minimum-required-client-version: 7.0.0.0" + nl;
  const std::string passes = "x-failed-when: false" + nl;
  const struct {
    const char* name;
    std::string head;
    bool ofInterest, inProgress, stillFailed;
  } cases[] = {
      {"plain", passes, false, false, false},
      {"plain-of-interest", passes, true, false, false},
      {"plain-in-progress", passes, false, true, false},
      {"version-7", v7 + passes, false, false, false},
      {"version-7-of-interest", v7 + passes, true, false, true},
      {"version-7-in-progress", v7 + passes, false, true, true},
  };
  RecordingEvaluationServices interest;
  BackgroundEvaluationServices::Install(&interest);
  unsigned long long id = 300;
  for (const auto& c : cases) {
    MessageFile* f = File(std::string(c.name) + ".zqf", Digest({Leaf(id, c.head)}));
    const std::uint32_t i = index().FindContentId(id);
    ASSERT_NE(i, AdviceList::kNone) << c.name;
    index().At(i).SetFailed(true);
    if (c.inProgress) {
      NotationReference n(index().At(i));
      n.SetMutable()->GetActionState().actionFlags |= 0x2;
    }
    interest.interest = c.ofInterest ? i : 0xFFFFFFFF;
    Evaluate(*f);
    EXPECT_EQ(Has(id, MessageFlag::failed), c.stillFailed) << c.name;
    ++id;
  }
  BackgroundEvaluationServices::Install(&services);
}

TEST_F(EasyBackgroundReceiverTest, MessagesUpToTheResumeOffsetAreSkipped) {
  const std::string text =
      Digest({Leaf(1, Relevance("true")), Leaf(2, Relevance("true")), Leaf(3, Relevance("true"))});
  MessageFile* f = File("resume.zqf", text);
  BodyStarts starts;
  AdviceMaker(starts).ReadMessageFile(*f, 0, text.size());
  ASSERT_EQ(starts.starts.size(), 4u);  // the digest, then its three leaves
  struct Case {
    const char* id;
    std::uint64_t offset;
    std::vector<bool> relevant;  // messages 1 to 3
  };
  const Case cases[] = {
      {"at-the-second-body", starts.starts[2], {false, false, true}},
      {"just-before-the-second-body", starts.starts[2] - 1, {false, true, true}},
      {"at-the-first-body", starts.starts[1], {false, true, true}},
  };
  for (const Case& c : cases) {
    for (unsigned long long id = 1; id <= 3; ++id) {
      const std::uint32_t i = index().FindContentId(id);
      if (index()[i].Has(MessageFlag::relevant))
        index().At(i).SetRelevant(false, i, kRelevanceEvaluated);
      index().At(i).SetFingerprint(kNoFingerprint);
    }
    resume.resumeOffset = static_cast<std::uint32_t>(c.offset);
    EasyBackgroundReceiver receiver(index(), resume);
    Evaluate(receiver, *f);
    for (unsigned long long id = 1; id <= 3; ++id)
      EXPECT_EQ(Has(id, MessageFlag::relevant), c.relevant[id - 1]) << c.id << " message " << id;
    EXPECT_EQ(resume.resumeOffset, 0u) << c.id;
    EXPECT_FALSE(receiver.GetEligible()) << c.id;
  }
}

TEST_F(EasyBackgroundReceiverTest, NotRelevantContainerOfTheRestEndsTheFile) {
  // An inner digest that is not relevant and reaches to the file's end: what follows it in
  // the file is not relevant, and was relevant before.
  const std::string inner = Digest({Leaf(11, Relevance("true")), Leaf(12, Relevance("true"))},
                                   Relevance("false"), "inner");
  MessageFile* f = File("skip.zqf", Digest({Leaf(10, Relevance("true")), inner}));
  for (unsigned long long id : {11ULL, 12ULL}) {
    const std::uint32_t i = index().FindContentId(id);
    index().At(i).SetRelevant(true, i, kRelevanceEvaluated);
  }
  EXPECT_TRUE(Evaluate(*f));
  EXPECT_TRUE(Has(10, MessageFlag::relevant));
  EXPECT_FALSE(Has(11, MessageFlag::relevant));
  EXPECT_FALSE(Has(12, MessageFlag::relevant));

  // Not at the end of the file: the messages after it are read and evaluated.
  MessageFile* g =
      File("noskip.zqf", Digest({Digest({Leaf(21, Relevance("true"))}, Relevance("false"), "inner"),
                                 Leaf(22, Relevance("true"))}));
  EXPECT_FALSE(Evaluate(*g));
  EXPECT_FALSE(Has(21, MessageFlag::relevant));
  EXPECT_TRUE(Has(22, MessageFlag::relevant));
}

TEST_F(EasyBackgroundReceiverTest, FileStaysEligibleOnlyWhileNothingIsForThisComputer) {
  struct Case {
    const char* id;
    std::vector<std::string> clauses;  // one leaf each; "" for a leaf without a clause
    bool sideLining;
    bool eligible;
    unsigned fingerprints;
  };
  const Case cases[] = {
      {"all-false-alike", {"false", "false"}, true, true, 1},
      {"three-kinds", {"false", "true and false", "1 = 2"}, true, true, 3},
      {"four-kinds", {"false", "true and false", "1 = 2", "false and true"}, true, false, 3},
      {"one-relevant", {"false", "true"}, true, false, 1},
      {"leaf-without-clause", {"false", ""}, true, false, 1},
      {"side-lining-off", {"false"}, false, false, 0},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    services.sideLining = c.sideLining;
    std::vector<std::string> parts;
    unsigned long long id = 1000 * (++n);
    for (const std::string& clause : c.clauses)
      parts.push_back(Leaf(id++, clause.empty() ? "" : Relevance(clause)));
    MessageFile* f = File("eligible" + std::to_string(n) + ".zqf", Digest(parts));
    EasyBackgroundReceiver receiver(index(), resume);
    Evaluate(receiver, *f);
    EXPECT_EQ(receiver.GetEligible(), c.eligible) << c.id;
    EXPECT_EQ(receiver.GetSideLinedState().Count(), c.fingerprints) << c.id;
    for (unsigned k = 0; k < receiver.GetSideLinedState().Count(); ++k) {
      const InspectionFingerprint print = receiver.GetSideLinedState().GetInspectionFingerprint(k);
      EXPECT_TRUE(Fingerprint_Seems_Unchanged(&print, context.get())) << c.id;
    }
  }
}

TEST_F(EasyBackgroundReceiverTest, ResultsDoNotDependOnWhereTheReadsCut) {
  std::vector<std::string> parts;
  for (unsigned long long id = 1; id <= 40; ++id)
    parts.push_back(Leaf(id, Relevance(id % 3 == 0 ? "false" : "true") +
                                 "subject: a message long enough to span reads " +
                                 std::string(id % 7 * 10, 'x') + nl));
  const std::string text = Digest(parts);
  ASSERT_GT(text.size(), 3000u);
  MessageFile* f = File("cuts.zqf", text);
  std::vector<MessageFlags> first;
  for (unsigned chunk : {1024u, 1u, 7u, 1000u, 4096u}) {
    for (unsigned long long id = 1; id <= 40; ++id) {
      const std::uint32_t i = index().FindContentId(id);
      if (index()[i].Has(MessageFlag::relevant))
        index().At(i).SetRelevant(false, i, kRelevanceEvaluated);
      index().At(i).SetFingerprint(kNoFingerprint);
    }
    Evaluate(*f, chunk);
    std::vector<MessageFlags> flags;
    for (unsigned long long id = 1; id <= 40; ++id)
      flags.push_back(FlagsOf(id) & MessageFlag::relevant);
    if (first.empty())
      first = flags;
    EXPECT_EQ(flags, first) << "reads of " << chunk << " bytes";
  }
  EXPECT_EQ(first[2], 0u);
  EXPECT_EQ(first[0], MessageFlag::relevant);
}

TEST_F(EasyBackgroundReceiverTest, GroupOfVersion7ActionsBecomesRelevantWithAnApplicableSubAction) {
  const std::string header = "x-action-component-type: Group Header" + nl +
                             "x-velkor-minimum-required-client-version: 7.0.0.0" + nl;
  const std::string sub = "x-action-component-type: Group SubAction" + nl;
  struct Case {
    const char* id;
    std::string headerClause, firstClause, secondClause;
    bool header, first, second;  // relevant after each of two passes
  };
  const Case cases[] = {
      {"one-applicable", "true", "true", "false", true, true, false},
      {"none-applicable", "true", "false", "false", false, false, false},
      {"header-not-relevant", "false", "true", "true", false, false, false},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    const unsigned long long base = 100 * (++n);
    const std::string group = Digest(
        {Leaf(base + 1, sub + Relevance(c.firstClause)),
         Leaf(base + 2, sub + Relevance(c.secondClause))},
        "x-pragle-id: " + std::to_string(base) + nl + header + Relevance(c.headerClause), "group");
    MessageFile* f = File("group" + std::to_string(n) + ".zqf", Digest({group}));
    for (int pass = 1; pass <= 2; ++pass) {
      Evaluate(*f);
      EXPECT_EQ(Has(base, MessageFlag::relevant), c.header) << c.id << " pass " << pass;
      EXPECT_EQ(Has(base + 1, MessageFlag::relevant), c.first) << c.id << " pass " << pass;
      EXPECT_EQ(Has(base + 2, MessageFlag::relevant), c.second) << c.id << " pass " << pass;
      EXPECT_TRUE(Has(base, MessageFlag::multiActionGroup)) << c.id;
      EXPECT_TRUE(Has(base + 1, MessageFlag::includeApplicability)) << c.id;
    }
    // A sub-action's applicability is its own, whatever its group's relevance.
    EXPECT_EQ(Has(base + 1, MessageFlag::applicable), c.firstClause == "true") << c.id;
  }
}

TEST_F(EasyBackgroundReceiverTest, SubActionClauseCountsWhereverItStandsInItsHeader) {
  // The group is not relevant. A sub-action's clauses still decide its own applicability and
  // expiry, whether its component type comes before or after them; and the message read on
  // demand (as a report's analysis reads it) finds what the pass found, else each would
  // write its verdict over the other's at every turn.
  const std::string sub = "x-action-component-type: Group SubAction" + nl;
  const std::string version7 = "x-velkor-minimum-required-client-version: 7.0.0.0" + nl;
  const std::string expiry = "x-classify-subsequent-relevance: Expiration" + nl;
  struct Case {
    const char* id;
    std::string groupHead, clause;
    bool applicable, expired;
  };
  const Case cases[] = {
      {"mended", version7, Relevance("false"), false, false},
      {"applicable", version7, Relevance("true"), true, false},
      {"expired", "", expiry + Relevance("false"), false, true},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    for (bool clauseFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.id) + (clauseFirst ? " clause first" : " type first"));
      const unsigned long long base = 100 * (++n);
      const std::string group = Digest(
          {Leaf(base + 1, clauseFirst ? c.clause + sub : sub + c.clause)},
          "x-pragle-id: " + std::to_string(base) + nl + "x-action-component-type: Group Header" +
              nl + c.groupHead + Relevance("false"),
          "group");
      // A message after the group keeps the pass from ending the file at the group.
      MessageFile* f = File("group" + std::to_string(n) + ".zqf",
                            Digest({group, Leaf(base + 2, Relevance("true"))}));
      Evaluate(*f);
      EXPECT_FALSE(Has(base, MessageFlag::relevant));
      EXPECT_EQ(Has(base + 1, MessageFlag::applicable), c.applicable);
      EXPECT_EQ(Has(base + 1, MessageFlag::expired), c.expired);
      const std::uint32_t i = index().FindContentId(base + 1);
      RelevantMessage opened(i, index()[i]);
      EXPECT_EQ(opened.Applicable(), c.applicable);
      EXPECT_EQ(opened.Expired(), c.expired);
    }
  }
}

TEST_F(EasyBackgroundReceiverTest, Version7ContentUnderAParentNotRelevantIsJudgedByItsClauses) {
  // Version-7 content under a digest that is not relevant: its targeting and expiration
  // clauses still decide, whether its minimum version comes before or after them.
  const std::string version7 = "x-velkor-minimum-required-client-version: 7.0.0.0" + nl;
  const std::string classify = "x-classify-subsequent-relevance: ";
  struct Case {
    const char* id;
    std::string clause;
    bool targeted, expired;
  };
  const Case cases[] = {
      {"expired", classify + "Expiration" + nl + Relevance("false"), true, true},
      {"not-expired", classify + "Expiration" + nl + Relevance("true"), true, false},
      {"not-targeted", classify + "Targeting" + nl + Relevance("false"), false, false},
  };
  unsigned n = 0;
  for (const Case& c : cases) {
    for (bool clauseFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.id) + (clauseFirst ? " clause first" : " version first"));
      const unsigned long long base = 100 * (++n);
      const std::string inner =
          Digest({Leaf(base + 1, clauseFirst ? c.clause + version7 : version7 + c.clause)},
                 Relevance("false"), "inner");
      // A message after the digest keeps the pass from ending the file at the digest.
      MessageFile* f = File("v7-" + std::to_string(n) + ".zqf",
                            Digest({inner, Leaf(base + 2, Relevance("true"))}));
      Evaluate(*f);
      EXPECT_FALSE(Has(base + 1, MessageFlag::relevant));
      EXPECT_EQ(Has(base + 1, MessageFlag::beenTargeted), c.targeted);
      EXPECT_EQ(Has(base + 1, MessageFlag::expired), c.expired);
      EXPECT_TRUE(Has(base + 2, MessageFlag::relevant));
    }
  }
}

TEST_F(EasyBackgroundReceiverTest, AHeaderThatNeverReachedItsBodyLeavesNoClauseBehind) {
  // A message under a digest that is not relevant holds its expiration clause until its
  // body starts; the file has changed on disk since its merge (the same length, a malformed
  // content type after the clause), and its reading ends in that header.
  const std::string expiry = "x-classify-subsequent-relevance: Expiration" + nl;
  const std::string subject = "subject: " + std::string(26, 'x') + nl;
  const std::string malformed = "content-type: text/plain, text/html" + nl;
  ASSERT_EQ(subject.size(), malformed.size());
  const auto text = [&](const std::string& line) {
    return Digest(
        {Digest({Leaf(1, expiry + Relevance("false") + line)}, Relevance("false"), "inner"),
         Leaf(2, Relevance("true"))});
  };
  MessageFile* changed = File("changed.zqf", text(subject));
  WriteFile(SiteFolder("news") + "/changed.zqf", text(malformed));
  EasyBackgroundReceiver receiver(index(), resume);
  EXPECT_THROW(Evaluate(receiver, *changed), mime::InvalidMIMEData);
  // The next file's first message is version-7 content without a clause of its own: it
  // has nothing to expire by.
  MessageFile* next =
      File("next.zqf", Leaf(3, "x-velkor-minimum-required-client-version: 7.0.0.0" + nl));
  Evaluate(receiver, *next);
  EXPECT_FALSE(Has(3, MessageFlag::expired));
}

TEST_F(EasyBackgroundReceiverTest, FileOutOfStepWithTheIndexIsAMessageFileError) {
  MessageFile* f =
      File("moved.zqf", Digest({Leaf(1, Relevance("true")), Leaf(2, Relevance("true"))}));
  // The file changes on disk and is evaluated before it is merged again.
  WriteFile(SiteFolder("news") + "/moved.zqf",
            Digest({Leaf(1, "subject: longer now" + nl + Relevance("true")), Leaf(2, "")}));
  try {
    Evaluate(*f);
    ADD_FAILURE() << "no error";
  } catch (const MessageFileError& e) {
    EXPECT_EQ(&e.File(), f);
  }
  ASSERT_FALSE(services.lines.empty());
  EXPECT_EQ(services.lines.back(), "MFE: wrong file or clock in EasyBackgroundReceiver::Start");
}

}  // namespace

}  // namespace orv::evaluation
