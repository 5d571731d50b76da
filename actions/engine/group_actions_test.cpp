#include "actions/engine/group_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/content/advice_list_test_fixture.h"

using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;

namespace {

constexpr std::uint16_t kAction = action_state_flags::action;
constexpr std::uint16_t kAnalysisKind = 0x20;

// The program classifies content; here a leaf of unknown kind stays unknown (no action).
void LeaveUnclassified(uint32_t) {}

class GroupActions : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    SetContentKindHook(LeaveUnclassified);
  }
  void TearDown() override {
    SetContentKindHook(nullptr);
    AdviceListFixture::TearDown();
  }
  uint32_t Entry(MessageFile& f, F flags, uint32_t begin, uint32_t end, uint32_t parent,
                 unsigned long long id, std::uint16_t kind) {
    uint32_t i = Add(f, PersistentMessageLocationData{flags, begin, end, parent}, id);
    if (kind != 0) {
      NotationReference n(index().At(i));
      n.Set()->GetActionState().actionFlags = kind;
    }
    return i;
  }
  ActionState State(uint32_t i) {
    NotationReference n(index().At(i));
    return n->GetActionState();
  }
  // 0 the file's container; 1 the group leader [10, 900); in it 2 an action (5), 3 a
  // container holding 4 an action (7), 5 an analysis, 6 a leaf of unknown kind (8), 7 an
  // action (9); after the group 8 an action (10).
  void BuildGroup() {
    MessageFile* f = AddFile(*site, "group.zqf", "group");
    Entry(*f, 0, 0, 1000, 0, 100, 0);
    leader = Entry(*f, kGroup, 10, 900, 1, 101, kAction);
    Entry(*f, kGroup | kLeaf, 20, 100, 1, 5, kAction);
    Entry(*f, kGroup, 100, 300, 2, 102, 0);
    Entry(*f, kGroup | kLeaf, 110, 200, 1, 7, kAction);
    Entry(*f, kGroup | kLeaf, 300, 400, 4, 103, kAnalysisKind);
    Entry(*f, kGroup | kLeaf, 400, 500, 5, 8, 0);
    Entry(*f, kGroup | kLeaf, 500, 899, 6, 9, kAction);
    Entry(*f, kLeaf, 900, 950, 8, 10, kAction);
  }
  uint32_t leader = 0;
};

TEST_F(GroupActions, SubActionsAreTheActionLeavesWithinTheLeadersRange) {
  BuildGroup();
  EXPECT_EQ(SubActionIndices(leader), (std::vector<uint32_t>{2, 4, 7}));
  EXPECT_EQ(GetNumSubActions(leader), 3u);
  EXPECT_EQ(FindSubActionAdviceListIndex(leader, 0), 2u);
  EXPECT_EQ(FindSubActionAdviceListIndex(leader, 2), 7u);
  EXPECT_EQ(FindSubActionAdviceListIndex(leader, 3), index().Count());
  std::uint16_t count = 0;
  std::string ids;
  GetSubActionIds(leader, count, ids);
  EXPECT_EQ(ids, "5,7,9");
  EXPECT_EQ(count, 3u);
  // A plain action leads nothing.
  EXPECT_EQ(GetNumSubActions(8), 0u);
  EXPECT_EQ(GetNumSubActions(500), 0u);
}

std::vector<uint32_t> kindAsked;
void MarkAnAction(uint32_t i) {
  kindAsked.push_back(i);
  NotationReference n(AdviceList::TheAdviceList().At(i));
  n.Set()->GetActionState().actionFlags = kAction;
}

TEST_F(GroupActions, ALeafOfUnknownKindIsDeterminedFirst) {
  BuildGroup();
  kindAsked.clear();
  SetContentKindHook(MarkAnAction);
  std::vector<uint32_t> subs = SubActionIndices(leader);
  SetContentKindHook(nullptr);
  EXPECT_EQ(subs, (std::vector<uint32_t>{2, 4, 6, 7}));
  EXPECT_EQ(kindAsked, (std::vector<uint32_t>{6}));
  EXPECT_EQ(GetNumSubActions(leader), 4u);  // recorded: asked once
  EXPECT_EQ(kindAsked.size(), 1u);
}

class Facts : public SubActionFacts {
 public:
  bool IssueDate(std::uint32_t i, Instant& date) override {
    read.push_back(i);
    if (i == 4) {
      date = Instant(1700000000LL * 1000000);
      return true;
    }
    return false;
  }
  std::uint32_t RestartCommandType(std::uint32_t i) override { return i == 7 ? 3 : 0; }
  std::vector<std::uint32_t> read;
};

TEST_F(GroupActions, IdsWithTheFirstIssueDateAndRestartCommand) {
  BuildGroup();
  Facts facts;
  std::uint16_t count = 0;
  std::string ids;
  std::uint32_t commandType = 0;
  Instant date;
  bool found = false;
  GetSubActionIds(leader, count, ids, &facts, &commandType, &date, &found);
  EXPECT_EQ(ids, "5,7,9");
  EXPECT_TRUE(found);
  EXPECT_EQ(date, Instant(1700000000LL * 1000000));
  EXPECT_EQ(commandType, 3u);
  EXPECT_EQ(facts.read, (std::vector<std::uint32_t>{2, 4}));  // no date wanted after 4
}

TEST_F(GroupActions, ContainsOnlyCompleteLeavesAndStopsOnAStopRequest) {
  BuildGroup();
  Recorder services;
  AdviceListServices::Install(&services);
  EXPECT_TRUE(MAGContainsAction(leader, 7));
  EXPECT_TRUE(MAGContainsAction(leader, 103));   // any complete leaf
  EXPECT_FALSE(MAGContainsAction(leader, 102));  // a container
  EXPECT_FALSE(MAGContainsAction(leader, 10));   // after the group
  EXPECT_FALSE(MAGContainsAction(8, 10));        // no group leader
  services.stopping = true;
  EXPECT_FALSE(MAGContainsAction(leader, 7));
  AdviceListServices::Install(&recorder);
}

TEST_F(GroupActions, ConstrainingMarksTheSubActionsFromAnIndexOn) {
  BuildGroup();
  ConstrainSubActions(leader, 4, 8);
  EXPECT_EQ(State(2).actionFlags & action_state_flags::failed, 0);
  for (uint32_t i : {4u, 7u}) {
    SCOPED_TRACE(i);
    EXPECT_NE(State(i).actionFlags & action_state_flags::failed, 0);
    EXPECT_EQ(State(i).actionCode, 8u);
    EXPECT_NE(State(i).actionFlags & kAction, 0);
  }
  EXPECT_EQ(State(5).actionFlags, kAnalysisKind);  // no sub-action
}

TEST_F(GroupActions, RunStartAndCurrentSubAction) {
  BuildGroup();
  {
    NotationReference n(index().At(leader));
    ActionState& s = n.Set()->GetActionState();
    s.actionFlags |= action_state_flags::failed;
    s.actionCode = 8;
    UpdateGroupActive(true, s, index().At(leader), 1);
    EXPECT_EQ(s.EndLine(), groupRunningMarker);
    EXPECT_EQ(s.CurrentLine(), 2u);
    EXPECT_EQ(s.RunCount(), 1u);
    EXPECT_EQ(s.TryCount(), 1u);
    EXPECT_EQ(s.actionFlags & action_state_flags::failed, 0);
    EXPECT_NE(s.actionFlags & action_state_flags::active, 0);
    EXPECT_EQ(s.actionCode, 0u);
    EXPECT_TRUE(index()[leader].Has(MessageFlag::failed));
    UpdateGroupActive(false, s, index().At(leader), 2);
    EXPECT_EQ(s.CurrentLine(), 3u);
    EXPECT_EQ(s.TryCount(), 1u);
  }
  MarkGroupLeaderAsChanged(4);
  NotationReference n(index().At(leader));
  EXPECT_TRUE(n.Cached()->Changed());
}

TEST(GroupRunEnd, FourCodesOutliveTheRunAndOthersAreCleared) {
  struct Case {
    std::uint8_t code;
    bool failed;
    bool kept;
  };
  const std::vector<Case> cases = {
      {0xE2, true, true},  {0xD5, true, true},  {0xD7, true, true}, {0xE4, true, true},
      {0x08, true, false}, {0xE3, true, false}, {0, true, false},   {0x08, false, true},
  };
  const Instant now(1800000000LL * 1000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    ActionState s;
    s.actionFlags =
        static_cast<std::uint16_t>(kAction | (c.failed ? action_state_flags::failed : 0));
    s.actionCode = c.code;
    s.SetEndLine(groupRunningMarker);
    s.SetRunAt(Instant(77));
    SetGroupInactive(s, now);
    EXPECT_EQ((s.actionFlags & action_state_flags::failed) != 0, c.failed && c.kept);
    EXPECT_EQ(s.actionCode, c.kept ? c.code : 0);
    EXPECT_EQ(s.EndLine(), 0u);
    EXPECT_EQ(s.EndTime().Microseconds(), now.Microseconds());
    EXPECT_EQ(s.RunAt().Microseconds(), 0);
  }
  ActionState f;
  f.actionFlags = kAction;
  f.SetEndLine(groupRunningMarker);
  SetGroupInactiveFailure(f, 228, now);
  EXPECT_NE(f.actionFlags & action_state_flags::failed, 0);
  EXPECT_EQ(f.actionCode, 228u);
  EXPECT_EQ(f.EndLine(), 0u);
  EXPECT_EQ(f.EndTime().Microseconds(), now.Microseconds());
}

}  // namespace

}  // namespace orv::action_engine
