#include <gtest/gtest.h>

#include "actions/engine/action_inspector_data.h"
#include "actions/engine/group_actions.h"
#include "content/evaluation/action_data.h"
#include "testing/content/advice_list_test_fixture.h"

using namespace orv::evaluation;
using namespace orv::values;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;

namespace {

constexpr std::uint16_t kAction = action_state_flags::action;

class GroupLeaderData : public AdviceListFixture {
 protected:
  uint32_t Entry(MessageFile& f, F flags, uint32_t begin, uint32_t end, uint32_t parent,
                 unsigned long long id) {
    uint32_t i = Add(f, PersistentMessageLocationData{flags, begin, end, parent}, id);
    NotationReference n(index().At(i));
    n.Set()->GetActionState().actionFlags = kAction;
    return i;
  }
  ActionState& State(uint32_t i) {
    notation_ = std::make_unique<NotationReference>(index().At(i));
    return notation_->Set()->GetActionState();
  }
  // 0 the leader (101) over [10, 900); its members 1 (5) and 2 (7).
  void BuildGroup() {
    MessageFile* f = AddFile(*site, "group.zqf", "group");
    leader = Entry(*f, kGroup | MessageFlag::complete, 10, 900, 0, 101);
    Entry(*f, kGroup | kLeaf, 20, 100, 1, 5);
    Entry(*f, kGroup | kLeaf, 100, 200, 2, 7);
  }
  uint32_t leader = 0;
  std::unique_ptr<NotationReference> notation_;
};

// A running group whose current member never became relevant: the group itself is reported,
// held with code 0, and its try is not counted yet.
TEST_F(GroupLeaderData, ARunningGroupWithoutARelevantCurrentMember) {
  BuildGroup();
  ActionState& s = State(leader);
  s.SetEndLine(groupRunningMarker);
  s.SetCurrentLine(2);
  s.SetTryCount(3);
  notation_.reset();
  InspectorActionData data;
  CopyGroupLeaderData(data, leader, true, nullptr);
  EXPECT_TRUE(data.groupLeader);
  EXPECT_TRUE(data.active);
  EXPECT_EQ(data.subActionOrdinal, -1);
  EXPECT_EQ(data.subActionId, 101u);
  EXPECT_TRUE(data.constrained);
  EXPECT_EQ(data.constraint, 0);
  EXPECT_EQ(data.activeCount, 2);
  EXPECT_EQ(data.activeLineNumber, 1);
  EXPECT_FALSE(data.groupFailed);
}

// A relevant group whose run has ended, as the end left its leader: the code its end set is
// read as it stands. A member's failure with no retry left (228) holds the group, as its
// retry count or delay does: the group is not taken again while the code stands.
TEST_F(GroupLeaderData, AnEndedGroupReadsAsItsEndLeftIt) {
  struct Case {
    const char* name;
    std::uint16_t flags;  // the leader's action state after the end
    std::uint8_t code;
    bool messageFailed;  // the leader's message: its last run did not end well
    bool constrained;    // as the record gives it
    bool groupFailed;
  } cases[] = {
      {"member failed, no retry left", 0x401, 228, true, true, true},
      {"member failed, the retry delay runs", 0x401, 6, true, true, true},
      {"completed, no retry left", 0x401, 5, false, true, false},
      {"completed", 0x400, 0, false, false, false},
  };
  BuildGroup();
  index().At(leader).SetRelevant(true, leader, RelevanceReason(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionState& s = State(leader);
    s.actionFlags = c.flags;
    s.actionCode = c.code;
    s.SetRunCount(1);
    s.SetTryCount(1);
    s.SetCurrentLine(1);
    s.SetEndLine(0);
    notation_.reset();
    index().At(leader).SetFailed(c.messageFailed);
    InspectorActionData data;
    CopyGroupLeaderData(data, leader, true, nullptr);
    EXPECT_TRUE(data.pending);
    EXPECT_FALSE(data.active);
    EXPECT_EQ(data.constrained, c.constrained);
    if (c.constrained) {
      EXPECT_EQ(data.constraint, c.code);
    }
    EXPECT_EQ(data.groupFailed, c.groupFailed);
    EXPECT_EQ(data.activeCount, 1);
  }
}

TEST_F(GroupLeaderData, TheCurrentMemberAndTheLatestChange) {
  BuildGroup();
  index().At(2).SetRelevant(true, 2, RelevanceReason(0));  // has been relevant
  // Writing a notation stamps its change time: a member's later time must lie beyond it.
  const Instant later = Instant::Now() + TimeInterval::Day();
  {
    NotationReference n(index().At(0));
    n.Set()->SetDateChanged(Instant(1000000));
    n.Set()->GetActionState().SetCurrentLine(2);  // the second member is current
  }
  {
    NotationReference n(index().At(1));
    n.Set()->SetDateFalse(later);
    n.Set()->GetActionState().actionFlags |= 0x2;  // restart required
  }
  {
    NotationReference n(index().At(2));
    n.Set()->SetDateFalse(Instant(2000000));
    n.Set()->GetActionState().SetCurrentLine(4);
    n.Set()->GetActionState().SetEndLine(3);
  }
  InspectorActionData data;
  CopyGroupLeaderData(data, leader, true, [](std::uint64_t id) { return id == 7; });
  EXPECT_EQ(data.subActionOrdinal, 1);
  EXPECT_EQ(data.subActionId, 7u);
  EXPECT_EQ(data.activeLineNumber, 4);
  EXPECT_EQ(data.lastActiveLineNumber, 3);
  EXPECT_TRUE(data.waitingForDownloads);
  EXPECT_TRUE(data.pendingRestart);
  EXPECT_EQ(data.lastChangeTime, later);
  EXPECT_FALSE(data.active);
}

TEST_F(GroupLeaderData, TheActionUnderEvaluationCarriesTheOriginBeingEvaluated) {
  MessageFile* f = AddFile(*site, "one.zqf", "one");
  const uint32_t i = Entry(*f, kLeaf, 0, 10, 0, 500);
  InspectorActionData data;
  index().SetCurrentEvaluationIndex(AdviceList::kNone);
  EXPECT_FALSE(GetCurrentActionData(data, nullptr, true, nullptr));
  index().SetCurrentEvaluationIndex(i);
  OriginPragleID origin(42);
  ASSERT_TRUE(GetCurrentActionData(data, nullptr, true, nullptr));
  index().SetCurrentEvaluationIndex(AdviceList::kNone);
  EXPECT_EQ(data.id, 500u);
  EXPECT_EQ(data.originId, 42u);
  EXPECT_FALSE(data.active);
}

int gCallbacks = 0;
void CountCallback() {
  ++gCallbacks;
}

TEST_F(GroupLeaderData, SearchByIdYieldsEveryTwelveEntriesAndRemembersTheLastFound) {
  MessageFile* f = AddFile(*site, "many.zqf", "many");
  for (uint32_t k = 0; k < 30; ++k)
    Entry(*f, kLeaf, 10 * k, 10 * k + 5, 0, 1000 + k);
  {
    NotationReference n(index().At(5));
    n.Set()->GetActionState().actionFlags = 0x1;  // held for a pending restart
    n.Set()->GetActionState().actionCode = 220;
  }
  InspectorActionData data;
  gCallbacks = 0;
  // From the end down to index 5: 25 entries.
  ASSERT_TRUE(GetActionDataById(1005, data, CountCallback, nullptr, true, nullptr));
  EXPECT_EQ(gCallbacks, 2);
  EXPECT_EQ(data.id, 1005u);
  EXPECT_EQ(data.adviceIndex, 5u);
  EXPECT_TRUE(data.active);  // not running, but held for the restart
  // Asked again: the entry found last answers without a search.
  ASSERT_TRUE(GetActionDataById(1005, data, CountCallback, nullptr, true, nullptr));
  EXPECT_EQ(gCallbacks, 2);
  // The count goes on across searches: ten more entries leave it one short of a call.
  ASSERT_TRUE(GetActionDataById(1020, data, CountCallback, nullptr, true, nullptr));  // 10
  EXPECT_EQ(gCallbacks, 2);
  ASSERT_TRUE(GetActionDataById(1028, data, CountCallback, nullptr, true, nullptr));  // 2
  EXPECT_EQ(gCallbacks, 3);
  InspectorActionData untouched;
  untouched.id = 77;
  EXPECT_FALSE(GetActionDataById(4242, untouched, nullptr, nullptr, true, nullptr));
  EXPECT_EQ(untouched.id, 77u);
}

}  // namespace

}  // namespace orv::action_engine
