#include "actions/engine/action_inspector_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "actions/engine/active_action.h"
#include "content/evaluation/notation.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::evaluation;
using namespace orv::values;
using namespace orv::base;

namespace orv::action_engine {

namespace {

struct OfferCase {
  const char* name;
  bool relevant, offer, accepted, constrained;
  std::uint8_t code;
  bool canDisplay;
  std::uint8_t expected;
};

TEST(InspectorActionData, OffersWaitingForAcceptanceReadAsConstrained) {
  const OfferCase cases[] = {
      {"offer shown", true, true, false, true, 0, true, 229},
      {"offers off", true, true, false, true, 0, false, 230},
      {"accepted", true, true, true, true, 0, true, 0},
      {"own code", true, true, false, true, 8, true, 8},
      {"not relevant", false, true, false, true, 0, true, 0},
      {"no offer", true, false, false, true, 0, true, 0},
      {"not held", true, true, false, false, 0, true, 0},
  };
  for (const OfferCase& c : cases) {
    Notation n;
    n.SetPragleID(71);
    if (c.relevant)
      n.SetRelevant(true);
    n.SetOffer(c.offer);
    ActionState& s = n.GetActionState();
    s.actionFlags =
        static_cast<std::uint16_t>((c.constrained ? 0x1 : 0) | (c.accepted ? 0x100 : 0));
    s.actionCode = c.code;
    InspectorActionData data;
    CopyInspectorActionData(data, n, 4, false, c.canDisplay, false);
    EXPECT_EQ(data.constraint, c.expected) << c.name;
    EXPECT_EQ(data.constrained, c.constrained) << c.name;
    EXPECT_EQ(data.pending, c.relevant) << c.name;
  }
}

// While the engine holds every start back, a relevant action with only its new relevant
// period's mark (a code in force, code 0, no try) is stated as not started, not as held; a
// code of its own, a try, an offer and the engine going on leave it as it stands.
TEST(InspectorActionData, AnActionWhoseStartIsHeldBackIsNotStatedHeld) {
  struct Case {
    const char* name;
    bool heldBack, offer;
    std::uint8_t code;
    std::uint16_t tries;
    bool constrained;
  };
  const Case cases[] = {
      {"its start held back", true, false, 0, 0, false},
      {"the engine going on", false, false, 0, 0, true},
      {"held by a code of its own", true, false, 8, 0, true},
      {"a try of this period made", true, false, 0, 1, true},
      {"an offer waiting for the user", true, true, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetStartsHeldBackSource([&] { return c.heldBack; });
    Notation n;
    n.SetPragleID(72);
    n.SetRelevant(true);  // a code in force, code 0
    n.SetOffer(c.offer);
    ActionState& s = n.GetActionState();
    s.actionCode = c.code;
    s.SetTryCount(c.tries);
    InspectorActionData data;
    CopyInspectorActionData(data, n, 4, false, true, false);
    EXPECT_EQ(data.constrained, c.constrained);
  }
  SetStartsHeldBackSource(nullptr);
}

// An action not relevant whose notation knows of no run (its site made anew) is stated as
// the history's last run; while the history cannot say, it counts no run it has not read
// and its state is marked held back, once. A relevant action states its notation's own.
TEST(InspectorActionData, AStateTheHistoryCannotGiveYetIsMarkedHeldBack) {
  struct Case {
    const char* name;
    bool relevant, readable, ran;
    std::uint16_t runs;
    bool heldBack;
  };
  const Case cases[] = {
      {"the history gives its run", false, true, true, 1, false},
      {"the history holds none", false, true, false, 0, false},
      {"the history cannot be read", false, false, false, 0, true},
      {"relevant: its notation's own", true, false, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRecordedRunSource([&](std::uint64_t, bool& readable) -> std::optional<RecordedRunFacts> {
      readable = c.readable;
      if (!c.ran)
        return std::nullopt;
      RecordedRunFacts run;
      run.runCount = run.tryCount = 1;
      return run;
    });
    Notation n;
    n.SetPragleID(73);
    n.SetRelevant(c.relevant);
    InspectorActionData data;
    CopyInspectorActionData(data, n, 4, false, true, false);
    EXPECT_EQ(data.firstActiveCount, c.runs);
    EXPECT_EQ(TakeStateHeldBack(), c.heldBack);
    EXPECT_FALSE(TakeStateHeldBack());  // cleared by the call
  }
  SetRecordedRunSource(nullptr);
}

// A relevant group or member whose notation knows of no run, while the engine has yet to take
// the group's runs from the history (its site made anew), is marked held back, not stated as
// a group that never ran; one whose notation counts a run, one not relevant, and one whose
// group's runs were taken are stated as they are.
TEST(InspectorActionData, AGroupsStateIsHeldBackUntilItsRunsAreTaken) {
  struct Case {
    const char* name;
    bool relevant, untaken;
    std::uint16_t runs;
    bool heldBack;
  };
  const Case cases[] = {
      {"its group's runs not taken yet", true, true, 0, true},
      {"its group's runs taken", true, false, 0, false},
      {"its notation counts a run", true, true, 1, false},
      {"not relevant: the history's run", false, true, 0, false},
  };
  std::vector<std::uint32_t> asked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGroupRunsUntakenSource([&](std::uint32_t index) {
      asked.push_back(index);
      return c.untaken;
    });
    asked.clear();
    Notation n;
    n.SetPragleID(74);
    n.SetRelevant(c.relevant);
    n.GetActionState().SetRunCount(c.runs);
    InspectorActionData data;
    CopyInspectorActionData(data, n, 6, false, true, false);
    EXPECT_EQ(TakeStateHeldBack(), c.heldBack);
    if (c.heldBack) {
      EXPECT_EQ(asked, std::vector<std::uint32_t>({6}));
    }
  }
  SetGroupRunsUntakenSource(nullptr);
}

TEST(InspectorActionData, StateFieldsComeFromTheNotation) {
  Notation n;
  n.SetPragleID(88);
  n.SetDateChanged(Instant(5000000));
  ActionState& s = n.GetActionState();
  s.actionFlags = 0x4000 | 0x2 | 0x4;
  s.secondByte = 3;
  s.SetRunCount(2);
  s.SetTryCount(5);
  s.SetCurrentLine(7);
  s.SetEndLine(6);
  s.word = static_cast<std::uint32_t>(-1);
  s.SetStartTime(Instant(1000000));
  s.SetEndTime(Instant(2000000));
  InspectorActionData data;
  EXPECT_TRUE(CopyInspectorActionData(data, n, 9, false, true, true));
  EXPECT_EQ(data.id, 88u);
  EXPECT_EQ(data.adviceIndex, 9u);
  EXPECT_TRUE(data.pendingRestart);
  EXPECT_TRUE(data.pendingLogin);
  EXPECT_EQ(data.constraintDetail, 3);
  EXPECT_EQ(data.firstActiveCount, 2);
  EXPECT_EQ(data.activeCount, 5);
  EXPECT_EQ(data.activeLineNumber, 7);
  EXPECT_EQ(data.lastActiveLineNumber, 6);
  EXPECT_EQ(data.exitCode, -1);
  EXPECT_TRUE(data.exitCodeValid);
  EXPECT_EQ(data.activeStartTime, Instant(1000000));
  EXPECT_EQ(data.lastActiveTime, Instant(2000000));
  EXPECT_EQ(data.lastChangeTime, Instant(5000000));
  EXPECT_TRUE(data.waitingForDownloads);
  EXPECT_EQ(data.subActionOrdinal, -1);
  EXPECT_FALSE(data.active);
}

TEST(InspectorActionData, NoRunningActionOrTheRestartActionGivesNothing) {
  TemporarySettingsRoot root;  // the restart action's command reads the global options
  InspectorActionData data;
  data.id = 12345;
  EXPECT_FALSE(GetActiveActionData(nullptr, data, true, nullptr));
  FakeEvaluationContext context;
  auto restart = ActiveAction::CreateClientRestartAction(context, nullptr);
  EXPECT_FALSE(GetActiveActionData(restart.get(), data, true, nullptr));
  EXPECT_EQ(data.id, 12345u);  // untouched
}

}  // namespace

}  // namespace orv::action_engine
