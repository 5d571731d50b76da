// State changes of indexed messages over real notation stores: each setter against a
// notation that already holds the value and one that does not, relevance changes with their
// report mark, log lines and the action engine's calls, background results, and the
// classification of subsequent relevance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/evaluation/advice_list.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/notation_cache.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

class MessageStateTest : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    master = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
  }
  // The entries' notations written and out of the cache: the next reference loads a clean
  // notation.
  static void Settle() { NotationCache::TheNotationCache()->ReleaseAll(); }
  // The notation as stored.
  static Notation Stored(uint32_t i) {
    Notation n;
    ReadNotation(index().At(i).File(), n, index()[i].Ordinal());
    return n;
  }
  static bool TakenForChange(uint32_t i) {
    CachedNotation* n = index()[i].GetCachedNotation();
    return n != nullptr && n->Changed();
  }

  Site* master = nullptr;
};

using Setter = void (*)(MessageLocation&, bool);

TEST_F(MessageStateTest, EachSetterChangesTheNotationOnlyWhenItDiffers) {
  struct Row {
    const char* name;
    MessageFlags bit;
    Setter set;
  };
  const Row rows[] = {
      {"analysis", MessageFlag::analysis, [](MessageLocation& l, bool on) { l.SetAnalysis(on); }},
      {"notify", MessageFlag::userNotify, [](MessageLocation& l, bool on) { l.SetUserNotify(on); }},
      {"group", MessageFlag::multiActionGroup,
       [](MessageLocation& l, bool on) { l.SetMultiActionGroup(on); }},
      {"expired", MessageFlag::expired, [](MessageLocation& l, bool on) { l.SetExpired(on); }},
      {"failed", MessageFlag::failed, [](MessageLocation& l, bool on) { l.SetFailed(on); }},
      {"failed valid", MessageFlag::failedValid,
       [](MessageLocation& l, bool on) { l.SetFailedValid(on); }},
      {"offer", MessageFlag::offer, [](MessageLocation& l, bool on) { l.SetOffer(on); }},
      {"include", MessageFlag::includeApplicability,
       [](MessageLocation& l, bool on) { l.SetIncludeApplicability(on); }},
      {"7.0", MessageFlag::actionContent70,
       [](MessageLocation& l, bool on) { l.SetActionContent70(on); }},
      {"suppress", MessageFlag::suppressReporting,
       [](MessageLocation& l, bool on) { l.SetSuppressReporting(on); }},
      {"applicable", MessageFlag::applicable,
       [](MessageLocation& l, bool on) { l.SetApplicable(on); }},
      {"became", MessageFlag::becameApplicable,
       [](MessageLocation& l, bool on) { l.SetBecameApplicable(on); }},
      {"read", MessageFlag::userRead, [](MessageLocation& l, bool on) { l.SetUserRead(on); }},
      {"trash", MessageFlag::inTrash, [](MessageLocation& l, bool on) { l.SetInTrash(on, !on); }},
  };
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  Settle();
  for (const Row& r : rows) {
    for (bool on : {true, false}) {
      // The entry's bit differs from the notation's: the entry follows the call whatever the
      // notation holds.
      index().At(0).PatchFlags(on ? (index()[0].Flags() & ~r.bit) : (index()[0].Flags() | r.bit));
      r.set(index().At(0), on);
      EXPECT_EQ(index()[0].Has(r.bit), on) << r.name << " " << on;
      EXPECT_TRUE(TakenForChange(0)) << r.name << " " << on;
      EXPECT_EQ((Stored(0).Flags() & r.bit) != 0, !on) << r.name << ": not yet written";
      Settle();
      EXPECT_EQ((Stored(0).Flags() & r.bit) != 0, on) << r.name << " " << on;
      // Again with the same value: the notation is not rewritten, the entry still set.
      index().At(0).PatchFlags(on ? (index()[0].Flags() & ~r.bit) : (index()[0].Flags() | r.bit));
      r.set(index().At(0), on);
      EXPECT_EQ(index()[0].Has(r.bit), on) << r.name << " " << on;
      EXPECT_FALSE(TakenForChange(0)) << r.name << " " << on << " rewritten";
      Settle();
    }
  }
}

TEST_F(MessageStateTest, TheSettersThatOnlySet) {
  struct Row {
    const char* name;
    MessageFlags bit;
    void (*set)(MessageLocation&);
  };
  const Row rows[] = {
      {"targeted", MessageFlag::beenTargeted, [](MessageLocation& l) { l.SetBeenTargeted(); }},
      {"received", MessageFlag::beenReceived, [](MessageLocation& l) { l.SetBeenReceived(); }},
      {"accepted", MessageFlag::beenAccepted, [](MessageLocation& l) { l.SetBeenAccepted(); }},
  };
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  Settle();
  for (const Row& r : rows) {
    r.set(index().At(0));
    EXPECT_TRUE(index()[0].Has(r.bit)) << r.name;
    EXPECT_TRUE(TakenForChange(0)) << r.name;
    Settle();
    r.set(index().At(0));
    EXPECT_FALSE(TakenForChange(0)) << r.name;
    EXPECT_TRUE(Stored(0).Flags() & r.bit) << r.name;
  }
}

TEST_F(MessageStateTest, ReadAndTrashAreLoggedOnlyWhenTheyChange) {
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  Settle();
  index().SetUserRead(0, true);
  index().SetUserRead(0, true);
  index().SetInTrash(0, true, false);
  index().SetInTrash(0, true, true);
  index().SetUserRead(0, false);
  index().SetInTrash(0, false, false);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"changed 10", "read 10 1", "trash 10 1",
                                                      "changed 10", "read 10 0", "trash 10 0"}));
  // Trash stamps date false; leaving it clears the date again.
  Settle();
  EXPECT_EQ(Stored(0).DateFalse(), Instant());
}

TEST_F(MessageStateTest, ARelevantMessageIsUnreadAgainAndMarkedForTheReport) {
  FileOf(*site, "a.zqf", {Msg("A0")}, 10);
  index().SetUserRead(0, true);
  Settle();
  recorder.calls.clear();
  index().At(0).SetRelevant(true, 0, kRelevanceEvaluated);
  const MessageFlags want =
      MessageFlag::relevant | MessageFlag::beenRelevant | MessageFlag::userNotify;
  EXPECT_TRUE(index()[0].Has(want));
  EXPECT_FALSE(index()[0].Has(MessageFlag::userRead));
  Settle();
  Notation n = Stored(0);
  EXPECT_EQ(n.Flags() & (want | MessageFlag::userRead), want);
  EXPECT_NE(n.DateTrue(), Instant());
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"relevant 10 1", "log 10 1 plain 1 reason 0"}));
  // No change, no call.
  recorder.calls.clear();
  index().At(0).SetRelevant(true, 0, kRelevanceEvaluated);
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_FALSE(TakenForChange(0));
}

TEST_F(MessageStateTest, RelevanceLogLinesByKindReasonAndShape) {
  // (content kind bits of the action state, reason) → what the log hears when the message
  // stops being relevant.
  struct Row {
    uint16_t kind;
    RelevanceReason reason;
    bool leader;
    std::string expected;
  };
  const Row rows[] = {
      {0x00, kRelevanceEvaluated, false, "log 1 0 plain 1 reason 0"},  // "Fixed"
      {0x20, kRelevanceEvaluated, false, "log 1 0 plain 1 reason 0"},
      {0x10, kRelevanceEvaluated, false, "log 1 0 plain 0 reason 0"},  // "Not Relevant"
      {0x30, kRelevanceEvaluated, false, "log 1 0 plain 1 reason 0"},
      {0x08, kRelevanceEvaluated, false, "log 1 0 plain 0 reason 3"},  // monitoring action
      {0x08, kRelevanceDeleted, false, "log 1 0 plain 0 reason 1"},
      {0x00, kRelevanceRestricted, false, "log 1 0 plain 1 reason 2"},
      {0x00, kRelevanceEvaluated, true, "log 1 0 plain 0 reason 0"},  // a leader is no fix
  };
  int row = 0;
  for (const Row& r : rows) {
    AdviceList::ReleaseAll();
    MessageFile* f = AddFile(*master, "k" + std::to_string(row++) + ".zqf", "k");
    // 0: the file's container; 1: the message (a leaf, or a group leader that is not).
    Add(*f, {MessageFlag::complete, 0, 100, 0}, 0);
    Add(*f,
        {r.leader ? MessageFlag::complete | MessageFlag::multiActionGroup
                  : MessageFlag::complete | MessageFlag::leaf,
         10, 90, 1},
        1);
    {
      NotationReference n(index().At(1));
      Notation* w = n.SetMutable();
      w->GetActionState().actionFlags = static_cast<uint16_t>(1 | r.kind);
      w->SetRelevant(true);
    }
    index().At(1).PatchFlags(index()[1].Flags() | MessageFlag::relevant);
    recorder.calls.clear();
    index().At(1).SetRelevant(false, 1, r.reason);
    ASSERT_EQ(recorder.calls.size(), 2u) << r.kind;
    EXPECT_EQ(recorder.calls[0], "relevant 1 0");
    EXPECT_EQ(recorder.calls[1], r.expected) << "kind " << r.kind << " reason " << r.reason;
  }
}

TEST_F(MessageStateTest, AContainerChangesRelevanceSilently) {
  MessageFile* f = AddFile(*master, "c.zqf", "c");
  Add(*f, {MessageFlag::complete, 0, 100, 0}, 1);
  Add(*f, {MessageFlag::complete, 10, 90, 1}, 2);  // neither leaf nor group leader
  Settle();
  index().At(1).SetRelevant(true, 1, kRelevanceEvaluated);
  EXPECT_TRUE(index()[1].Has(MessageFlag::relevant));
  EXPECT_FALSE(index()[1].Has(MessageFlag::userNotify));
  EXPECT_TRUE(recorder.calls.empty());
  Settle();
  EXPECT_TRUE(Stored(1).Flags() & MessageFlag::relevant);
}

TEST_F(MessageStateTest, BackgroundResultsReachTheEntryTheNotationAndTheActionEngine) {
  FileOf(*master, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  Settle();
  InspectionFingerprint seen{7, 8, 9, 10};
  EXPECT_FALSE(index().Changed());
  index().EasyBackgroundAdvice(index().At(0).File(), 0, true, seen, false, true, true, true, false,
                               true, true);
  EXPECT_TRUE(index().Changed());
  const MessageFlags want = MessageFlag::relevant | MessageFlag::actionContent70 |
                            MessageFlag::beenTargeted | MessageFlag::failed |
                            MessageFlag::applicable | MessageFlag::becameApplicable;
  EXPECT_TRUE(index()[0].Has(want));
  EXPECT_EQ(index()[0].Fingerprint(), seen);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"relevant 10 1", "log 10 1 plain 1 reason 0",
                                                      "action 10 at 0 1"}));
  Settle();
  EXPECT_EQ(Stored(0).Flags() & want, want);
  // The same results again: nothing changes but the action engine hears of it again.
  recorder.calls.clear();
  index().EasyBackgroundAdvice(index().At(0).File(), 0, true, seen, false, true, true, true, false,
                               true, true);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"action 10 at 0 0"}));
  EXPECT_FALSE(TakenForChange(0));
}

TEST_F(MessageStateTest, OnlyTheMasterActionSitesCompleteActionsReachTheActionEngine) {
  FileOf(*site, "op.zqf", {Msg("O")}, 1);
  Site* custom = MakeSite("mine", CustomSite("mine"));
  FileOf(*custom, "c.zqf", {Msg("C")}, 2);
  MessageFile* m = FileOf(*master, "m.zqf", {Msg("M")}, 3);
  Add(*m, {MessageFlag::leaf, 100, 200, 0}, 4);  // not complete yet
  Settle();
  for (uint32_t i = 0; i < 4; ++i)
    index().EasyBackgroundAdvice(index().At(i).File(), i, true, kNoFingerprint, false, false, false,
                                 false, false, false, false);
  std::vector<std::string> actions;
  for (const std::string& c : recorder.calls)
    if (c.rfind("action", 0) == 0 || c.rfind("offer", 0) == 0)
      actions.push_back(c);
  EXPECT_EQ(actions, (std::vector<std::string>{"action 3 at 2 1"}));
  // Finished, the incomplete one goes too.
  recorder.calls.clear();
  index().AdviceEnd(3, 250, index()[3].Flags());
  EXPECT_EQ(index()[3].RangeEnd(), 250u);
  EXPECT_TRUE(index()[3].Has(MessageFlag::complete));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"action 4 at 3 0"}));
}

TEST_F(MessageStateTest, ANonActionIsHeldBackUntilItIsNoLongerRelevant) {
  FileOf(*master, "m.zqf", {Msg("M")}, 3);
  Settle();
  index().At(0).PatchFlags(index()[0].Flags() | MessageFlag::relevant);
  index().AddRelevantAction(true, true, index().At(0), 0, true);
  EXPECT_TRUE(index()[0].DisplayFlags() & DisplayFlag::heldBack);
  // Held back: even as an action it returns at once.
  index().AddRelevantAction(false, true, index().At(0), 0, false);
  EXPECT_TRUE(recorder.calls.empty());
  // No longer relevant: released; relevant again, it reaches the engine.
  index().EasyBackgroundAdvice(index().At(0).File(), 0, false, kNoFingerprint, false, false, false,
                               false, false, false, false);
  EXPECT_FALSE(index()[0].DisplayFlags() & DisplayFlag::heldBack);
  recorder.calls.clear();
  index().EasyBackgroundAdvice(index().At(0).File(), 0, true, kNoFingerprint, false, false, false,
                               false, false, false, false);
  EXPECT_EQ(recorder.calls.back(), "action 3 at 0 1");
}

TEST_F(MessageStateTest, GroupPartsBringTheirLeaderAndOffersTheOfferManager) {
  MessageFile* f = AddFile(*master, "g.zqf", "g");
  constexpr MessageFlags group = MessageFlag::multiActionGroup | MessageFlag::complete;
  Add(*f, {MessageFlag::complete, 0, 1000, 0}, 1);                            // 0 container
  Add(*f, {group | MessageFlag::offer, 10, 900, 1}, 2);                       // 1 leader, an offer
  Add(*f, {group | MessageFlag::leaf, 20, 100, 1}, 3);                        // 2 part
  Add(*f, {group | MessageFlag::leaf | MessageFlag::offer, 100, 200, 2}, 4);  // 3 part, offer
  Settle();
  index().EasyBackgroundAdvice(*f, 2, true, kNoFingerprint, true, false, false, false, false, false,
                               false);
  std::vector<std::string> actions;
  for (const std::string& c : recorder.calls)
    if (c.rfind("log", 0) != 0 && c.rfind("relevant", 0) != 0)
      actions.push_back(c);
  EXPECT_EQ(actions, (std::vector<std::string>{"action 2 at 1 1", "offer 2 at 1 1", "purge 1"}));
  recorder.calls.clear();
  index().AddRelevantAction(false, true, index().At(3), 3, false);
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{"offer 4 at 3 0", "action 2 at 1 0", "offer 2 at 1 0"}));
}

TEST_F(MessageStateTest, AGroupPartWithoutItsGroupReachesNobody) {
  // A part of a group that is the file's outermost message: there is no leader to run.
  MessageFile* f = AddFile(*master, "lone.zqf", "l");
  Add(*f, {MessageFlag::multiActionGroup | MessageFlag::complete | MessageFlag::leaf, 0, 100, 0},
      9);
  Settle();
  EXPECT_NO_THROW(index().EasyBackgroundAdvice(*f, 0, true, kNoFingerprint, true, false, false,
                                               false, false, false, false));
  EXPECT_TRUE(index()[0].Has(MessageFlag::relevant));
  for (const std::string& c : recorder.calls)
    EXPECT_NE(c.rfind("action", 0), 0u) << c;
}

TEST_F(MessageStateTest, ALeaderThatStoppedBeingRelevantStaysWhileItsActionIsPending) {
  struct Row {
    const char* what;
    uint16_t actionFlags;
    uint8_t code;
    uint16_t fourthCounter;
    bool passed;
  };
  const Row rows[] = {
      {"nothing pending", 0x1, 0, 0, false},
      {"a counter still running", 0x1, 0, 3, true},
      {"code 220 in force", 0x1, 220, 0, true},
      {"code 220 without the first flag", 0x0, 220, 0, false},
      {"flagged", 0x1000, 0, 0, true},
  };
  for (const Row& r : rows) {
    AdviceList::ReleaseAll();
    MessageFile* f = AddFile(*master,
                             std::string("p") + std::to_string(r.actionFlags) +
                                 std::to_string(r.code) + std::to_string(r.fourthCounter) + ".zqf",
                             "p");
    Add(*f, {MessageFlag::complete, 0, 1000, 0}, 1);
    Add(*f,
        {MessageFlag::multiActionGroup | MessageFlag::complete | MessageFlag::beenRelevant, 10, 900,
         1},
        2);
    {
      NotationReference n(index().At(1));
      ActionState& s = n.SetMutable()->GetActionState();
      s.actionFlags = r.actionFlags;
      s.actionCode = r.code;
      s.fourthCounter = r.fourthCounter;
    }
    recorder.calls.clear();
    index().AddRelevantAction(false, false, index().At(1), 1, false);
    EXPECT_EQ(!recorder.calls.empty(), r.passed) << r.what;
  }
}

TEST_F(MessageStateTest, AContentIdChangeMovesTheLookUpAndTheNotation) {
  FileOf(*site, "a.zqf", {Msg("A0"), Msg("A1")}, 10);
  Settle();
  index().At(1).SetPragleID(55);
  EXPECT_EQ(index().FindContentId(55), 1u);
  EXPECT_EQ(index().FindContentId(11), AdviceList::kNone);
  Settle();
  EXPECT_EQ(Stored(1).ContentId(), 55u);
  index().At(1).SetPragleID(55);
  EXPECT_FALSE(TakenForChange(1));
  // The date analysed is always stored.
  index().At(0).SetDateAnalyzed(Instant(1700000000LL * 1000000));
  EXPECT_TRUE(TakenForChange(0));
  Settle();
  EXPECT_EQ(Stored(0).DateAnalyzed(), Instant(1700000000LL * 1000000));
}

TEST_F(MessageStateTest, SubsequentRelevanceIsClassifiedByExactText) {
  struct Row {
    const char* text;
    SubsequentRelevanceState state;
  };
  const Row rows[] = {
      {"Targeting", SubsequentRelevanceState::targeting},
      {"Expiration", SubsequentRelevanceState::expiration},
      {"Failure", SubsequentRelevanceState::failure},
      {"Applicability", SubsequentRelevanceState::applicability},
      {"targeting", SubsequentRelevanceState::none},
      {"Targeting ", SubsequentRelevanceState::none},
      {"Target", SubsequentRelevanceState::none},
      {"", SubsequentRelevanceState::none},
  };
  for (const Row& r : rows) {
    std::string t = r.text;
    EXPECT_EQ(DetermineSubsequentRelevanceState(ConstData(t.data(), t.data() + t.size())), r.state)
        << '"' << t << '"';
  }
}

}  // namespace

}  // namespace orv::evaluation
