#include <gtest/gtest.h>

#include "actions/engine/action_inspector_data.h"
#include "actions/engine/group_actions.h"
#include "content/evaluation/advice_list_test_fixture.h"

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
  s.fourthCounter = groupRunningMarker;
  s.thirdCounter = 2;
  s.secondCounter = 3;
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

TEST_F(GroupLeaderData, TheCurrentMemberAndTheLatestChange) {
  BuildGroup();
  index().At(2).SetRelevant(true, 2, RelevanceReason(0));  // has been relevant
  // Writing a notation stamps its change time: a member's later time must lie beyond it.
  const Instant later = Instant::Now() + TimeInterval::Day();
  {
    NotationReference n(index().At(0));
    n.Set()->SetDateChanged(Instant(1000000));
    n.Set()->GetActionState().thirdCounter = 2;  // the second member is current
  }
  {
    NotationReference n(index().At(1));
    n.Set()->SetDateFalse(later);
    n.Set()->GetActionState().actionFlags |= 0x2;  // restart required
  }
  {
    NotationReference n(index().At(2));
    n.Set()->SetDateFalse(Instant(2000000));
    n.Set()->GetActionState().thirdCounter = 4;
    n.Set()->GetActionState().fourthCounter = 3;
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

}  // namespace
