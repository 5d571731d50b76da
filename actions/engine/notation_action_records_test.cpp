#include <gtest/gtest.h>

#include "actions/engine/active_action.h"
#include "foundation/base/seams/report_pending.h"
#include "foundation/base/time/instant.h"
#include "runtime/control/options_manager.h"
#include "testing/content/advice_list_test_fixture.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::registry;

namespace {

class NotationRecords : public AdviceListFixture {
 protected:
  ActionState State(uint32_t i) {
    NotationReference n(index().At(i));
    return n->GetActionState();
  }
  void SetState(uint32_t i, const ActionState& s) {
    NotationReference n(index().At(i));
    n.Set()->GetActionState() = s;
  }
  NotationActionRecords records;
};

TEST_F(NotationRecords, ARunMarksItsMessageActiveAndFailedUntilItEnds) {
  MessageFile* f = AddFile(*site, "actions.zqf", "actions");
  uint32_t i = Add(*f, PersistentMessageLocationData{kLeaf, 0, 100, 0}, 5);
  ActionState s = State(i);
  s.actionFlags = 0x1 | 0x4000;  // failed before, with an exit code of an earlier run
  s.actionCode = 8;
  s.word = 3;
  SetState(i, s);
  OptionsManager::The().SetActiveActionComplete(true);

  records.ActionStarted(5, i, 0, 0);
  ActionState started = State(i);
  EXPECT_EQ(started.actionFlags & (0x1 | 0x400 | 0x4000), 0x400);
  EXPECT_EQ(started.actionCode, 0);
  EXPECT_EQ(started.RunCount(), 1);  // runs
  EXPECT_EQ(started.TryCount(), 1);  // tries
  EXPECT_EQ(started.word, 0u);
  EXPECT_TRUE(index().At(i).Has(MessageFlag::failed));
  EXPECT_TRUE(index().At(i).Has(MessageFlag::failedValid));
  EXPECT_EQ(OptionsManager::The().GetActiveActionId(), 5u);
  EXPECT_FALSE(OptionsManager::The().GetActiveActionComplete());

  records.LineChanged(i, 4);
  records.ActionEnded(i, true, 239);
  ActionState ended = State(i);
  EXPECT_EQ(ended.actionFlags & 0x1, 0x1);
  EXPECT_EQ(ended.actionCode, 239);
  EXPECT_EQ(ended.EndLine(), 4);  // the end line is the line it stood at
  EXPECT_NE(ended.EndTime().Microseconds(), 0);

  records.ActionStarted(5, i, 0, 0);
  records.ActionEnded(i, false, 0);
  EXPECT_EQ(State(i).actionFlags & 0x1, 0);
  EXPECT_EQ(State(i).TryCount(), 2);
  EXPECT_EQ(State(i).RunCount(), 1);  // a second try of the same run
}

// The running action's exit code lives in the action, not in its notation: its change marks
// the report pending and makes the action's analysis due again, as a change of the notation
// does, so the report after a waited program states its exit code.
TEST_F(NotationRecords, AChangedExitCodeMarksTheReportAndMakesTheAnalysisDue) {
  MessageFile* f = AddFile(*site, "actions.zqf", "actions");
  uint32_t i = Add(*f, PersistentMessageLocationData{kLeaf, 0, 100, 0}, 5);
  // Analysed after every change so far (a report posted while the program ran).
  index().At(i).SetDateAnalyzed(base::Instant::Now() + base::TimeInterval::Hour());
  base::ClearReportPending(base::ReportPendingSerial());
  records.ExitCodeChanged(i);
  EXPECT_TRUE(base::ReportPendingMarked());
  NotationReference n(index().At(i));
  EXPECT_FALSE(n->DateChanged() < n->DateAnalyzed()) << "the action's analysis is due";
  base::ClearReportPending(base::ReportPendingSerial());
}

TEST_F(NotationRecords, AnIndexOutsideTheListTouchesNoMessage) {
  records.LineChanged(4000, 1);
  records.ExitCodeChanged(4000);
  records.MarkFailed(4000);
  records.ActionEnded(4000, true, 226);
  EXPECT_EQ(index().Count(), 0u);
}

}  // namespace

}  // namespace orv::action_engine
