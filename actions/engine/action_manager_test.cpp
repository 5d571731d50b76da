#include "actions/engine/action_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/seams/report_pending.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/foundation/file_system_faults.h"
#include "testing/foundation/held_database.h"
#include "testing/foundation/test_support.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::evaluation;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using Host = FakeActionEngineHost;
constexpr auto kRestart = ActionShellParser::CMD_RESTART;
constexpr auto kShutdown = ActionShellParser::CMD_SHUTDOWN;

std::vector<std::pair<std::uint64_t, std::uint32_t>> Order(const ActionManager& m) {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
  for (const RelevantActionItem& i : m.List())
    out.emplace_back(i.actionId, i.adviceIndex);
  return out;
}

std::vector<std::uint32_t> TakenIndices(const Host& h) {
  std::vector<std::uint32_t> out;
  for (const TakeActionRequest& r : h.taken)
    out.push_back(r.adviceIndex);
  return out;
}

// One entry per action id, at advice indices 0..n-1, all in the list.
struct Engine {
  explicit Engine(int n) : manager(host) {
    for (int i = 0; i < n; ++i)
      host.Add(Host::Action(100 + i));
    for (int i = 0; i < n; ++i)
      manager.AddRelevantAction(i, 100 + i, false);
  }
  void Step(std::uint64_t focus = 0, TimeInterval slice = TimeInterval::Second()) {
    manager.DoWork(focus, slice, busy);
  }
  Host host;
  ActionManager manager;
  ActionBusyState busy;
};

TEST(ActionManagerList, KeptInOrderOfIdThenIndexAndAddedOnce) {
  Engine e(0);
  for (int i = 0; i < 10; ++i)
    e.host.Add(Host::Action(1));
  e.manager.AddRelevantAction(4, 30, false);
  e.manager.AddRelevantAction(7, 10, false);
  e.manager.AddRelevantAction(2, 30, false);
  e.manager.AddRelevantAction(9, 20, false);
  e.manager.AddRelevantAction(4, 30, false);
  using P = std::pair<std::uint64_t, std::uint32_t>;
  EXPECT_EQ(Order(e.manager), (std::vector<P>{{10, 7}, {20, 9}, {30, 2}, {30, 4}}));
  EXPECT_TRUE(e.host.entries[4].inList);
}

TEST(ActionManagerList, ReAddingResetsTheBlockingConstraintOnlyWhenAsked) {
  Engine e(1);
  auto& item = e.manager.FindRelevantActionInSet(0, 100);
  item.constraint.SetConstraint(100, TestConstraint::actionLock, U8(""), U8(""));
  e.manager.AddRelevantAction(0, 100, false);
  EXPECT_EQ(item.constraint.code, TestConstraint::actionLock);
  e.manager.AddRelevantAction(0, 100, true);
  EXPECT_EQ(item.constraint.code, TestConstraint::none);
  EXPECT_EQ(e.manager.Size(), 1u);
}

TEST(ActionManagerList, AStopRequestAppendsAtTheEnd) {
  Engine e(0);
  for (int i = 0; i < 3; ++i)
    e.host.Add(Host::Action(1));
  e.manager.AddRelevantAction(0, 50, false);
  e.manager.AddRelevantAction(1, 60, false);
  e.host.stopAfter = 0;
  e.manager.AddRelevantAction(2, 5, false);
  using P = std::pair<std::uint64_t, std::uint32_t>;
  EXPECT_EQ(Order(e.manager), (std::vector<P>{{50, 0}, {60, 1}, {5, 2}}));
}

// Inserts in any order, repeats among them, and removals of indices in between: the list
// holds each (id, index) once, in order of id then index, as a model set does.
TEST(ActionManagerList, InsertsInAnyOrderAmongRemovalsKeepTheOrderAndEachItemOnce) {
  using P = std::pair<std::uint64_t, std::uint32_t>;
  Engine e(0);
  for (int i = 0; i < 64; ++i)
    e.host.Add(Host::Action(1));
  std::set<P> model;
  std::mt19937 random(128);
  const auto add = [&](int n) {
    for (int k = 0; k < n; ++k) {
      const P item{10 * (random() % 6), static_cast<std::uint32_t>(random() % 48)};
      e.manager.AddRelevantAction(item.second, item.first, false);
      model.insert(item);
    }
  };
  const auto remove = [&](std::uint32_t first, std::uint32_t end) {
    e.manager.RemoveAdviceIndices(first, end);
    std::set<P> kept;
    for (const P& item : model) {
      if (item.second < first)
        kept.insert(item);
      else if (item.second >= end)
        kept.insert({item.first, item.second - (end - first)});
    }
    model = kept;
  };
  add(200);
  EXPECT_EQ(Order(e.manager), std::vector<P>(model.begin(), model.end()));
  remove(10, 20);
  add(100);  // among them items that were moved down by the removal
  EXPECT_EQ(Order(e.manager), std::vector<P>(model.begin(), model.end()));
  e.manager.RemoveAdviceRanges({{0, 3}, {30, 35}});
  std::set<P> kept;
  for (const P& item : model) {
    if (item.second >= 3 && item.second < 30)
      kept.insert({item.first, item.second - 3});
    else if (item.second >= 35)
      kept.insert({item.first, item.second - 8});
  }
  model = kept;
  add(100);
  EXPECT_EQ(Order(e.manager), std::vector<P>(model.begin(), model.end()));
}

// The walk stops inside the list; its item leaves, items join before and after the walk's
// place and one moved item is added again: the next step goes on from the item after the
// removed ones, through the joined one after it, and nothing is listed twice.
TEST(ActionManagerList, ItemsJoiningAroundTheWalksPlaceAfterARemovalKeepTheWalkGoing) {
  using P = std::pair<std::uint64_t, std::uint32_t>;
  Engine e(0);
  for (int i = 0; i < 20; ++i)
    e.host.Add(Host::Action(100 + i));
  for (std::uint32_t i : {7u, 2u, 9u, 0u, 4u, 8u, 1u, 6u, 3u, 5u})
    e.manager.AddRelevantAction(i, 100 + i, false);
  e.host.takeCost = TimeInterval::Second();
  e.Step(0, TimeInterval::Millisecond() * 3500);
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  e.manager.RemoveAdviceIndices(4, 6);  // the walk's item (4) and the next go
  e.manager.AddRelevantAction(12, 103, false);
  e.manager.AddRelevantAction(4, 106, true);  // item 6, moved down to 4
  e.manager.AddRelevantAction(13, 150, false);
  EXPECT_EQ(Order(e.manager), (std::vector<P>{{100, 0},
                                              {101, 1},
                                              {102, 2},
                                              {103, 3},
                                              {103, 12},
                                              {106, 4},
                                              {107, 5},
                                              {108, 6},
                                              {109, 7},
                                              {150, 13}}));
  e.host.taken.clear();
  e.Step(0, TimeInterval::Hour());
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{4, 5, 6, 7, 13}));
}

TEST(ActionManagerList, ACopyStartsWithAFreshConstraintAndNoCompletionStrings) {
  RelevantActionItem a(3, 7);
  a.constraint.SetConstraint(7, TestConstraint::actionLock, U8(""), U8(""));
  a.SetCompletionStrings(U8("Done"), U8("All done"));
  a.groupHeaders = std::make_unique<ActionGroupHeaderSet>();
  a.subActionIds = {1, 2};
  RelevantActionItem b(a);
  EXPECT_EQ(b.constraint.code, TestConstraint::none);
  EXPECT_EQ(b.completionTitle.SizeInUnits(), 0u);
  EXPECT_EQ(b.completionText.SizeInUnits(), 0u);
  ASSERT_NE(b.groupHeaders, nullptr);
  EXPECT_NE(b.groupHeaders.get(), a.groupHeaders.get());
  EXPECT_EQ(b.subActionIds, a.subActionIds);
  EXPECT_EQ(b.adviceIndex, 3u);
}

// Items at 2, 5, 6, 7 and 9; the walk stands on 6 when the entries 5 to 7 go.
TEST(ActionManagerList, RemovedIndicesLeaveLaterOnesMoveDownAndTheWalkGoesOn) {
  Engine e(0);
  for (int i = 0; i < 10; ++i)
    e.host.Add(Host::Action(100 + i));
  for (std::uint32_t i : {2u, 5u, 6u, 7u, 9u})
    e.manager.AddRelevantAction(i, 100 + i, false);
  e.host.takeCost = TimeInterval::Second();
  e.Step(0, TimeInterval::Millisecond() * 1500);  // takes 2 and 5, stops before 6
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{2, 5}));
  e.host.calls.clear();
  e.manager.RemoveAdviceIndices(5, 8);
  using P = std::pair<std::uint64_t, std::uint32_t>;
  EXPECT_EQ(Order(e.manager), (std::vector<P>{{102, 2}, {109, 6}}));
  EXPECT_EQ(e.host.calls,
            (std::vector<std::string>{"ui remove all 105", "unpend 105", "uncache 105",
                                      "ui remove all 106", "unpend 106", "uncache 106",
                                      "ui remove all 107", "unpend 107", "uncache 107"}));
  e.host.taken.clear();
  e.Step();
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{6}));
}

TEST(ActionManagerList, LookupsAndTheirAbsence) {
  Engine e(3);
  e.host.Add(Host::Action(900));  // in the index, not in the list
  EXPECT_EQ(e.manager.FindActionLocation(101, false), 1u);
  EXPECT_EQ(e.manager.FindActionLocation(900, false), 3u);
  EXPECT_THROW(e.manager.FindActionLocation(555, false), NoSuchAction);
  EXPECT_THROW(e.manager.FindRelevantActionInSet(0, 101), RelevantActionNotFound);
  e.host.entries[3].info.flags &= ~MessageFlag::relevant;
  EXPECT_THROW(e.manager.FindActionLocation(900, true), RelevantActionNotFound);

  std::uint32_t index = 77;
  constexpr auto kNone = static_cast<ActionShellParser::CommandType>(0);
  EXPECT_FALSE(e.manager.FindActionAndAdjustRelevantActionItem(900, true, true, kNone, index));
  EXPECT_EQ(index, 77u);
  EXPECT_TRUE(e.manager.FindActionAndAdjustRelevantActionItem(900, true, true, kRestart, index));
  EXPECT_EQ(index, 3u);

  auto& item = e.manager.FindRelevantActionInSet(102);
  item.walkHold = true;
  EXPECT_TRUE(e.manager.FindActionAndAdjustRelevantActionItem(102, true, true, kNone, index));
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(item.walkHold);
  EXPECT_TRUE(item.replyArrived);
  EXPECT_TRUE(e.manager.HasRunnableAction());
  EXPECT_TRUE(e.manager.IsRelevantAction(100));
  EXPECT_FALSE(e.manager.IsRelevantAction(900));
}

// A multiple-action group: its leader 500 at index 0, its member 501 at index 1.
void AddGroup(Host& host) {
  Host::Row leader = Host::Action(500);
  leader.info.flags &= ~MessageFlag::leaf;
  leader.groupLeader = true;
  host.Add(leader);
  Host::Row member = Host::Action(501);
  member.leader = 0;
  host.Add(member);
}

TEST(ActionManagerList, ASubActionIsRelevantThroughItsGroupLeader) {
  Engine e(0);
  AddGroup(e.host);
  EXPECT_FALSE(e.manager.IsRelevantAction(501));
  e.manager.AddRelevantAction(0, 500, false);
  EXPECT_TRUE(e.manager.IsRelevantAction(501));
}

TEST(ActionManagerList, AGroupIsActiveForItsMembers) {
  Engine e(0);
  AddGroup(e.host);
  e.manager.AddRelevantAction(0, 500, false);
  EXPECT_TRUE(e.manager.ActionOrParentIsActive(500));
  EXPECT_TRUE(e.manager.ActionOrParentIsActive(501));
  EXPECT_FALSE(e.manager.ActionOrParentIsActive(502));
  e.host.entries[0].info.flags &= ~MessageFlag::complete;
  EXPECT_FALSE(e.manager.ActionOrParentIsActive(501));
}

TEST(ActionManagerList, AnActionNoLongerRelevantLeavesThePendingList) {
  Engine e(2);
  e.host.pending = {100};
  e.host.entries[1].info.actionSite = false;
  e.manager.LocationRelevant(0, false);
  e.manager.LocationRelevant(0, false);
  e.manager.LocationRelevant(1, false);
  e.manager.LocationRelevant(0, true);
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"unpend 100", "uncache 100", "report pending",
                                                    "unpend 100", "uncache 100", "report pending",
                                                    "report pending", "report pending"}));
  EXPECT_EQ(e.host.debugLog,
            (std::vector<std::string>{"100: removed from pending list (no longer relevant)"}));
}

TEST(ActionManagerLogin, OneLinePerSessionEvent) {
  struct Case {
    UIChannelStatus status;
    bool login;
    const char* line;
  };
  const Case cases[] = {
      {{0, 0, false, false}, true, "User interface process started for user 'ana'"},
      {{0, 0, false, false}, false, "User interface session ended for user 'ana'"},
      {{21, 0, false, false}, true, "User interface process disabled for user 'ana'"},
      {{37, 0, false, false}, true, "User interface version does not match the agent version"},
      {{38, 0, false, false},
       true,
       "User interface process for user 'ana' was not launched because this OS has no UI."},
      {{5, 2, false, false},
       false,
       "User interface process ended (5.2) for user 'ana'.  Retry in 5 minutes."},
      {{5, 2, true, false},
       true,
       "User interface process unable to launch (5.2) for user 'ana'.  Retrying every 30 seconds."},
      {{9, 13, false, false},
       true,
       "User interface process failed after launch (9.13) for user 'ana'.  Retry in 5 minutes."},
      {{9, 13, true, true},
       true,
       "User interface process unable to launch (9.13) for user 'ana'.  Final attempt failed.  "
       "Retry in 24 hours."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LoginMessageText(c.status, "ana", c.login), c.line);
}

TEST(ActionManagerSettings, OffersStayWithoutAMainDialogWhenASelfServiceAppIsSet) {
  for (bool app : {false, true}) {
    Engine e(0);
    e.host.selfServiceApp = app;
    e.manager.SetClientUIHasMainDialog(false);
    EXPECT_EQ(e.manager.CanDisplayOffers(), app);
    e.manager.SetClientUIHasMainDialog(true);
    EXPECT_TRUE(e.manager.CanDisplayOffers());
    e.manager.SetActionRunningTopmost(true);
    e.manager.SetClientUITrayMode(2);
    EXPECT_EQ(e.host.calls, (std::vector<std::string>{"ui setting 29 0", "ui setting 29 1",
                                                      "ui setting 37 1", "ui setting 30 2"}));
  }
}

// What the walk does with one item, by its entry and action state.
struct WalkCase {
  const char* name;
  MessageFlags clearFlags;
  MessageFlags setFlags;
  std::uint16_t actionFlags;
  std::uint8_t code;
  bool hashRetry;
  bool walkHold;
  bool awaitingRegistration;
  const char* expect;  // "take", "remove" or "skip"
};

class ActionManagerWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ActionManagerWalk, DecidesPerItem) {
  const WalkCase& c = GetParam();
  Engine e(1);
  e.host.entries[0].info.flags = (e.host.entries[0].info.flags & ~c.clearFlags) | c.setFlags;
  e.host.entries[0].state.actionFlags = c.actionFlags;
  e.host.entries[0].state.actionCode = c.code;
  e.host.retryHashMismatch = c.hashRetry;
  auto& item = e.manager.FindRelevantActionInSet(0, 100);
  item.walkHold = c.walkHold;
  item.awaitingRegistration = c.awaitingRegistration;
  e.Step();
  const std::string got = !e.host.taken.empty()   ? "take"
                          : e.manager.Size() == 0 ? "remove"
                                                  : "skip";
  EXPECT_EQ(got, c.expect);
}

constexpr MessageFlags kNone = 0;
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionManagerWalk,
    testing::Values(
        WalkCase{"fresh", kNone, kNone, 0, 0, false, false, false, "take"},
        WalkCase{"newState", kNone, kNone, 1, 0, false, false, false, "take"},
        WalkCase{"incomplete", MessageFlag::complete, kNone, 0, 0, false, false, false, "remove"},
        WalkCase{"groupNotLeader", MessageFlag::leaf, kNone, 0, 0, false, false, false, "remove"},
        WalkCase{"noLongerRelevant", MessageFlag::relevant, kNone, 0, 0, false, false, false,
                 "remove"},
        WalkCase{"irrelevantRestartPending", MessageFlag::relevant, kNone, 0x1000, 0, false, false,
                 false, "take"},
        // Done (no retry left): evaluated once more, to record what holds it.
        WalkCase{"done", kNone, kNone, 0x800, 0, false, false, false, "take"},
        WalkCase{"held", kNone, kNone, 0, 0, false, true, false, "skip"},
        WalkCase{"notReceived", MessageFlag::beenReceived, kNone, 0, 0, false, false, false,
                 "skip"},
        WalkCase{"contentKindBits", kNone, kNone, 0x20, 0, false, false, false, "remove"},
        WalkCase{"kindBitsWith10", kNone, kNone, 0x18, 0, false, false, false, "skip"},
        WalkCase{"cancelledByUser", kNone, kNone, 1, 219, false, false, false, "skip"},
        WalkCase{"cancelledOfferAwaiting", kNone, MessageFlag::offer, 1, 219, false, false, false,
                 "take"},
        WalkCase{"cancelledOfferAccepted", kNone, MessageFlag::offer, 0x101, 219, false, false,
                 false, "skip"},
        WalkCase{"uiError", kNone, kNone, 1, 225, false, false, false, "skip"},
        WalkCase{"standing201", kNone, kNone, 1, 201, false, false, false, "skip"},
        WalkCase{"hashMismatchNoRetry", kNone, kNone, 1, 236, false, false, false, "skip"},
        WalkCase{"hashMismatchRetry", kNone, kNone, 1, 236, true, false, false, "take"},
        WalkCase{"otherFailure", kNone, kNone, 1, 208, false, false, false, "take"},
        WalkCase{"awaitingRegistration", kNone, kNone, 0, 0, false, false, true, "skip"}),
    [](const testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

TEST(ActionManagerWalkDetails, AnItemNoLongerRelevantIsTakenFromTheUserInterface) {
  Engine e(1);
  e.host.entries[0].info.flags &= ~MessageFlag::relevant;
  e.host.entries[0].info.flags |= MessageFlag::offer;
  e.host.entries[0].inList = true;
  e.Step();
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"ui remove offer 100", "ui remove action 100",
                                                    "cancel 100"}));
  EXPECT_FALSE(e.host.entries[0].inList);
}

// However it came to be done (the engine's evaluation, or the index's), a done action is
// taken once more, and leaves the list at the next walk.
TEST(ActionManagerWalkDetails, ADoneActionIsEvaluatedOnceMoreAndThenLeaves) {
  Engine e(1);
  e.host.entries[0].state.actionFlags = 0x800;
  e.Step();
  EXPECT_EQ(e.host.taken.size(), 1u);
  EXPECT_EQ(e.manager.Size(), 1u);
  e.Step();
  EXPECT_EQ(e.host.taken.size(), 1u);
  EXPECT_EQ(e.manager.Size(), 0u);
}

TEST(ActionManagerWalkDetails, AnUnchangedConstraintIsNotEvaluatedAgain) {
  Engine e(1);
  e.host.constraints.actionLock = true;
  e.manager.FindRelevantActionInSet(0, 100).constraint.SetConstraint(
      100, TestConstraint::actionLock, U8(""), U8(""));
  e.Step();
  e.Step();
  EXPECT_TRUE(e.host.taken.empty());
  e.host.constraints.actionLock = false;
  e.Step();
  EXPECT_EQ(e.host.taken.size(), 1u);
}

TEST(ActionManagerWalkDetails, ApprovalAndRestartMarksShapeTheRequest) {
  Engine e(3);
  e.host.entries[0].state.actionFlags = 0x200;
  e.manager.FindRelevantActionInSet(1, 101).replyArrived = true;
  e.host.entries[2].state.actionFlags = 0x1000;
  e.Step();
  ASSERT_EQ(e.host.taken.size(), 3u);
  EXPECT_TRUE(e.host.taken[0].userApproved);
  EXPECT_TRUE(e.host.taken[1].userApproved);
  EXPECT_FALSE(e.host.taken[1].fresh);
  EXPECT_FALSE(e.manager.FindRelevantActionInSet(1, 101).replyArrived);
  EXPECT_FALSE(e.host.taken[2].userApproved);
  EXPECT_FALSE(e.host.taken[2].fresh);
  EXPECT_EQ(e.host.taken[2].restartType, kShutdown);
}

TEST(ActionManagerWalkDetails, TheSliceEndsTheWalkAndTheNextStepGoesOn) {
  Engine e(3);
  e.host.takeCost = TimeInterval::Second();
  e.Step(0, TimeInterval::Millisecond() * 1500);
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0, 1}));
  e.Step(0, TimeInterval::Millisecond() * 1500);
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0, 1, 2}));
  e.Step(0, TimeInterval::Millisecond() * 1500);
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0, 1, 2, 0, 1}));
}

// The slice counts on the monotonic clock: a wall clock set back (or forward) an hour while
// the walk takes its items ends the walk where the same walk on a still clock ends.
TEST(ActionManagerWalkDetails, TheSliceEndsTheWalkWhateverTheWallClockDoes) {
  const TimeInterval steps[] = {TimeInterval::Zero(), TimeInterval::Hour() * -1,
                                TimeInterval::Hour()};
  for (const TimeInterval step : steps) {
    SCOPED_TRACE(step.Microseconds());
    Engine e(4);
    e.host.takeCost = TimeInterval::Second();
    e.host.take = [&](const TakeActionRequest&, RelevantActionItem*, bool&) {
      e.host.StepWallClock(step);
      return false;
    };
    e.Step(0, TimeInterval::Millisecond() * 1500);
    EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0, 1}));
  }
}

TEST(ActionManagerWalkDetails, AFocusIdLooksOnlyAtThatActionFromTheBeginning) {
  Engine e(4);
  e.host.takeCost = TimeInterval::Second();
  e.Step(0, TimeInterval::Millisecond() * 500);  // walk now stands on the second item
  e.host.taken.clear();
  e.Step(100, TimeInterval::Millisecond());
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0}));
  e.host.taken.clear();
  e.Step(103, TimeInterval::Millisecond());
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{3}));
}

TEST(ActionManagerWalkDetails, TakingAnActionEndsTheStepAndARemovalIsDone) {
  Engine e(3);
  e.host.take = [](const TakeActionRequest& r, RelevantActionItem*, bool& remove) {
    remove = r.adviceIndex == 0;
    return r.adviceIndex == 1;
  };
  e.host.entries[0].inList = true;
  e.Step();
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_FALSE(e.host.entries[0].inList);
  EXPECT_EQ(e.manager.Size(), 2u);
}

TEST(ActionManagerWalkDetails, HighPriorityScanTakesOnlyUrgentActionsOnce) {
  Engine e(3);
  e.host.entries[1].info.flags |= MessageFlag::urgent;
  e.manager.SetScanForHighPriorityActions();
  e.Step();
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(e.manager.ScanningHighPriority());
}

TEST(ActionManagerWalkDetails, ALogoutBlocksActionsForAMinute) {
  Engine e(1);
  e.manager.StartBlockActionTimer();
  e.Step();
  EXPECT_TRUE(e.host.taken.empty());
  EXPECT_TRUE(e.busy.actionsBlocked);
  e.host.now += TimeInterval::Second() * 59;
  e.Step();
  EXPECT_TRUE(e.host.taken.empty());
  e.host.now += TimeInterval::Second() * 2;
  e.Step();
  EXPECT_EQ(e.host.taken.size(), 1u);
  EXPECT_FALSE(e.busy.actionsBlocked);
}

TEST(ActionManagerWalkDetails, ALogoutsBlockEndsAMinuteOnWhateverTheWallClockDoes) {
  const std::int64_t steps[] = {-3600, -60, 3600};
  for (std::int64_t step : steps) {
    SCOPED_TRACE(step);
    Engine e(1);
    e.manager.StartBlockActionTimer();
    e.Step();
    e.host.StepWallClock(TimeInterval::Second() * step);
    e.host.now += TimeInterval::Second() * 59;
    e.Step();
    EXPECT_TRUE(e.host.taken.empty());
    EXPECT_TRUE(e.busy.actionsBlocked);
    e.host.now += TimeInterval::Second() * 2;
    e.Step();
    EXPECT_EQ(e.host.taken.size(), 1u);
    EXPECT_FALSE(e.busy.actionsBlocked);
  }
}

TEST(ActionManagerWalkDetails, PrepareForReportWalksFromTheBeginningAndRestoresThePosition) {
  Engine e(3);
  e.host.takeCost = TimeInterval::Second();
  e.Step(0, TimeInterval::Millisecond() * 500);  // took 0; the walk stands on 1
  e.manager.PrepareForReport(e.busy);            // within 1 s: takes 0 and 1
  e.Step(0, TimeInterval::Millisecond() * 500);  // back on 1
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{0, 0, 1, 1}));
}

class StubAction : public RunningAction {
 public:
  bool DoWork(const TimeInterval&) override {
    const bool done = ++steps >= stepsToComplete;
    if (stepped)
      ++*stepped;
    if (done && onEnd)
      onEnd();
    return done;
  }
  std::function<void()> onEnd;
  int* stepped = nullptr;  // counts the steps, outliving the action
  std::uint64_t ActionId() const override { return id; }
  std::uint32_t AdviceIndex() const override { return index; }
  std::uint64_t id = 101;
  std::uint32_t index = 1;
  ActionShellParser::CommandType RestartType() const override { return restart; }
  bool RestartUseDelay() const override { return true; }
  std::uint32_t RestartDelaySeconds() const override { return 120; }
  bool RestartPreset() const override { return false; }
  bool Aborted() const override { return aborted; }
  bool RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) override {
    return 1 >= first && 1 < last;
  }
  bool ActionIsComplete() override { return steps >= stepsToComplete; }
  void RecordEnd() override {
    if (onRecordEnd)
      onRecordEnd();
  }
  std::function<void()> onRecordEnd;
  std::int32_t ExitCode() const override { return 3; }
  bool ExitCodeValid() const override { return true; }
  void PrepareForResume() override {
    if (prepared)
      *prepared = true;
  }
  bool* prepared = nullptr;
  const Site* GetSite() const override { return site; }
  const Site* site = nullptr;
  int steps = 0;
  int stepsToComplete = 2;
  ActionShellParser::CommandType restart = static_cast<ActionShellParser::CommandType>(0);
  bool aborted = false;
};

// An action that completes at its STEPS-th step, counting its steps in *COUNT.
std::unique_ptr<StubAction> CountingStub(int* count, int steps) {
  auto action = std::make_unique<StubAction>();
  action->stepped = count;
  action->stepsToComplete = steps;
  return action;
}

TEST(ActionManagerRunning, ARunningActionIsSteppedAndCompletedBeforeAnyWalk) {
  Engine e(2);
  e.busy.busy = true;
  e.busy.busyActionId = 101;
  e.manager.SetActiveAction(std::make_unique<StubAction>());
  e.Step();
  EXPECT_TRUE(e.manager.IsActiveAction());
  EXPECT_TRUE(e.host.taken.empty());
  e.Step();
  EXPECT_FALSE(e.manager.IsActiveAction());
  // The record of the running action goes once a save and the history hold its end.
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"completed 101 at 1", "clear active"}));
  EXPECT_FALSE(e.busy.busy);
  EXPECT_EQ(e.busy.busyActionId, 0u);
  EXPECT_TRUE(e.host.taken.empty());
}

// A gather the running action held back is asked for once, when that action has ended.
TEST(ActionManagerRunning, AGatherTheActionHeldBackFollowsItsEndOnce) {
  Engine e(2);
  e.manager.SetActiveAction(std::make_unique<StubAction>());
  e.manager.GatherAfterAction();
  e.Step();
  EXPECT_TRUE(e.host.calls.empty());
  e.Step();
  EXPECT_EQ(e.host.calls,
            (std::vector<std::string>{"completed 101 at 1", "clear active", "gather site of 1"}));
  EXPECT_FALSE(e.manager.WantsGatherAfterAction());
  e.host.calls.clear();
  // The next action's end asks for nothing more.
  e.manager.SetActiveAction(std::make_unique<StubAction>());
  e.Step();
  e.Step();
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"completed 101 at 1", "clear active"}));
}

// A run's start and an action's end are kept in the notation of its site: while no save
// has committed them, no line runs, no action is taken and the record of the running action
// stays, so that a next start never takes the action for one that did not run.
TEST(ActionManagerRunning, NothingRunsUntilASaveHoldsTheStateTheEngineSet) {
  Engine e(2);
  e.host.sitesSaved = false;
  e.host.savesCommit = false;
  int steps = 0;
  auto action = CountingStub(&steps, 1);
  action->onEnd = [&e] { e.host.sitesSaved = false; };
  e.manager.SetActiveAction(std::move(action));
  e.Step();
  e.Step();
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(e.host.saves, 1);  // tried again only after a while
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_EQ(e.host.saves, 2);
  EXPECT_EQ(steps, 0);

  // The save commits the start: the action runs, and its end's save fails.
  e.host.now += TimeInterval::Second() * 5;
  e.host.savesCommit = true;
  e.Step();
  EXPECT_EQ(e.host.saves, 3);
  EXPECT_FALSE(e.manager.IsActiveAction());
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"completed 101 at 1"}));
  e.host.savesCommit = false;
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_TRUE(e.host.taken.empty());
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"completed 101 at 1"}));

  // Once a save holds the end, the record goes and the walk goes on.
  e.host.savesCommit = true;
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"completed 101 at 1", "clear active"}));
  EXPECT_FALSE(e.host.taken.empty());
}

TEST(ActionManagerRunning, ACompletedRestartActionMarksItsStateAndAsksForTheRestart) {
  for (bool aborted : {false, true}) {
    Engine e(2);
    auto action = std::make_unique<StubAction>();
    action->stepsToComplete = 1;
    action->restart = kRestart;
    action->aborted = aborted;
    e.manager.SetActiveAction(std::move(action));
    e.Step();
    if (aborted) {
      EXPECT_TRUE(e.host.taken.empty());
      EXPECT_FALSE(e.host.restartPending);
      continue;
    }
    EXPECT_EQ(e.host.entries[1].state.actionFlags & 0x3000, 0x3000);
    EXPECT_TRUE(e.host.restartPending);
    ASSERT_EQ(e.host.taken.size(), 1u);
    EXPECT_EQ(e.host.taken[0].restartType, kRestart);
    EXPECT_TRUE(e.host.taken[0].useDelay);
    EXPECT_EQ(e.host.taken[0].delaySeconds, 120u);
  }
}

TEST(ActionManagerRunning, StoppingForResumeKeepsTheRecordAndAbortingLogsTheEnd) {
  {
    Engine e(2);
    auto action = std::make_unique<StubAction>();
    bool prepared = false;
    action->prepared = &prepared;
    e.manager.SetActiveAction(std::move(action));
    e.manager.StopActiveAction(true);
    EXPECT_FALSE(e.manager.IsActiveAction());
    EXPECT_TRUE(prepared);
    EXPECT_EQ(e.host.calls, (std::vector<std::string>{"keep 101 complete 0 exit 3 valid 1"}));
  }
  {
    Engine e(2);
    e.host.entries[1].leader = 0;
    e.manager.SetActiveAction(std::make_unique<StubAction>());
    e.manager.StopActiveAction(false);
    EXPECT_FALSE(e.manager.IsActiveAction());
    EXPECT_EQ(e.host.calls,
              (std::vector<std::string>{"clear active", "log 1 ending sub action (aborted)"}));
  }
}

TEST(ActionManagerRunning, TheOriginSiteIsTheRunningActionsSite) {
  // Sites are only compared here, never read: two distinct addresses serve.
  const int places[2] = {0, 0};
  const Site* issuing = reinterpret_cast<const Site*>(&places[0]);
  const Site* other = reinterpret_cast<const Site*>(&places[1]);
  Engine e(2);
  EXPECT_FALSE(e.manager.IsActionOriginSite(issuing));
  auto action = std::make_unique<StubAction>();
  action->site = issuing;
  e.manager.SetActiveAction(std::move(action));
  EXPECT_TRUE(e.manager.IsActionOriginSite(issuing));
  EXPECT_FALSE(e.manager.IsActionOriginSite(other));
  EXPECT_FALSE(e.manager.AnyActionSiteIsOriginSite());
  e.host.actionMarkedSite = issuing;
  EXPECT_TRUE(e.manager.AnyActionSiteIsOriginSite());
}

// Items at 0 to 19; a batch of ranges leaves as the same ranges do one by one, the last
// first: the same items go, in the same order, and the rest land where they would.
TEST(ActionManagerList, RangesRemovedInOneBatchLeaveWhatEachRemovedAloneWould) {
  using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  for (const Ranges& ranges : {Ranges{{3, 5}, {8, 9}, {12, 17}}, Ranges{{0, 2}, {19, 20}},
                               Ranges{{4, 6}}, Ranges{{1, 2}, {2, 3}, {5, 6}}}) {
    Engine batch(0), single(0);
    for (Engine* e : {&batch, &single}) {
      for (int i = 0; i < 20; ++i) {
        e->host.Add(Host::Action(100 + i));
        e->manager.AddRelevantAction(static_cast<std::uint32_t>(i), 100 + i, false);
      }
      e->host.calls.clear();
    }
    batch.manager.RemoveAdviceRanges(ranges);
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
      single.manager.RemoveAdviceIndices(r->first, r->second);
    EXPECT_EQ(Order(batch.manager), Order(single.manager)) << ranges.size();
    std::vector<std::string> told = batch.host.calls, one = single.host.calls;
    std::sort(told.begin(), told.end());
    std::sort(one.begin(), one.end());
    EXPECT_EQ(told, one);
  }
}

// An action file that left the index from the middle and came back before the sweep: the
// action is listed at its new index when its old entry is swept out. The old item goes
// without a word to the user interface, the pending list or the peer cache, which hold the
// action as it is now listed; the action's last item going tells them.
TEST(ActionManagerList, AnActionListedAgainElsewhereKeepsWhatIsHeldOfItWhenItsOldItemGoes) {
  Engine e(0);
  for (int i = 0; i < 12; ++i)
    e.host.Add(Host::Action(100 + i));
  for (std::uint32_t i : {1u, 4u, 7u})
    e.manager.AddRelevantAction(i, 100 + i, false);
  e.manager.AddRelevantAction(10, 104, false);  // 4's file came back at the end
  e.manager.AddRelevantAction(11, 107, false);  // and 7's
  // Until the sweep the old entries are blank; a walk that meets 7's drops its item alone.
  e.host.entries[7].info.flags = 0;
  e.host.calls.clear();
  e.Step(107);
  EXPECT_EQ(std::count(e.host.calls.begin(), e.host.calls.end(), "cancel 107"), 0);
  EXPECT_EQ(e.manager.Size(), 4u);
  e.host.calls.clear();
  e.manager.RemoveAdviceRanges({{2, 3}, {4, 5}});
  using P = std::pair<std::uint64_t, std::uint32_t>;
  EXPECT_EQ(Order(e.manager), (std::vector<P>{{101, 1}, {104, 8}, {107, 9}}));
  EXPECT_EQ(e.host.calls, std::vector<std::string>{});
  e.manager.RemoveAdviceIndices(8, 9);
  EXPECT_EQ(Order(e.manager), (std::vector<P>{{101, 1}, {107, 8}}));
  EXPECT_EQ(e.host.calls,
            (std::vector<std::string>{"ui remove all 104", "unpend 104", "uncache 104"}));
}

TEST(ActionManagerRunning, LosingTheRunningActionsMessageStopsIt) {
  Engine e(3);
  e.manager.SetActiveAction(std::make_unique<StubAction>());
  e.manager.RemoveAdviceIndices(2, 3);
  EXPECT_TRUE(e.manager.IsActiveAction());
  e.manager.RemoveAdviceIndices(0, 2);
  EXPECT_FALSE(e.manager.IsActiveAction());
  EXPECT_EQ(e.manager.Size(), 0u);
}

TEST(ActionManagerRunning, TheAgentRestartsItselfForANewCryptoModeOrEncoding) {
  struct Case {
    bool inMode, desired, atStart, transcode, restartWorks;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, true, false, false, true, {}},
      {false, true, true, false, true, {}},
      {false, true, false, false, true, {"client restart"}},
      {false, true, false, false, false, {"client restart", "stop 28"}},
      {true, false, false, true, true, {"client restart"}},
  };
  for (const Case& c : cases) {
    Engine e(2);
    e.host.inDesiredFipsMode = c.inMode;
    e.host.desiredFipsMode = c.desired;
    e.host.transcodeRestartNeeded = c.transcode;
    e.host.clientRestartWorks = c.restartWorks;
    e.manager.SetDesiredFipsModeAtStart(c.atStart);
    auto action = std::make_unique<StubAction>();
    action->stepsToComplete = 1;
    e.manager.SetActiveAction(std::move(action));
    e.Step();
    std::vector<std::string> expected{"completed 101 at 1", "clear active"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(e.host.calls, expected);
  }
  Engine e(2);
  e.host.transcodeRestartNeeded = true;
  e.host.clientRestartWorks = false;
  auto action = std::make_unique<StubAction>();
  action->stepsToComplete = 1;
  e.manager.SetActiveAction(std::move(action));
  e.Step();
  EXPECT_EQ(e.host.clientLog,
            (std::vector<std::string>{"Unable to restart to accept new masthead transcoder "
                                      "settings - continuing with existing settings"}));
}

// While the user interface is accelerated, actions wait; an accelerated item and an offer
// awaiting acceptance do not, and the wait ends after its limits.
TEST(ActionManagerWalkDetails, AnAcceleratedUserInterfaceGoesFirstWithinLimits) {
  Engine e(3);
  e.host.accelerateForUI = true;
  e.manager.FindRelevantActionInSet(1, 101).acceleratedUI = true;
  e.host.entries[2].info.flags |= MessageFlag::offer;
  e.Step();
  EXPECT_EQ(TakenIndices(e.host), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(e.host.debugLog.front(), "Skipping action 100 for child UI acceleration.");
  // After a hundred skips and five minutes the action goes once.
  for (int i = 0; i < 200; ++i) {
    e.host.taken.clear();
    e.host.now += TimeInterval::Second() * 3;
    e.Step();
    if (!e.host.taken.empty() && e.host.taken.front().adviceIndex == 0)
      break;
  }
  ASSERT_FALSE(e.host.taken.empty());
  EXPECT_EQ(e.host.taken.front().adviceIndex, 0u);
}

// ---- Restart and shutdown.

struct RestartEngine : Engine {
  RestartEngine() : Engine(1) { host.restartPending = true; }
  void Stage(ActionShellParser::CommandType type, bool force, std::uint64_t id = 100) {
    manager.StageRestart(id, type, force);
    Step();  // the staged check enters the restart-only state
  }
  std::size_t Runs() const { return host.runner.runs.size(); }
};

TEST(ActionManagerRestart, AStagedRestartWaitsForApprovedActions) {
  RestartEngine e;
  e.host.entries[0].state.actionFlags = 0x200;
  e.host.take = [](const TakeActionRequest&, RelevantActionItem*, bool&) { return false; };
  e.Stage(kRestart, false);
  EXPECT_FALSE(e.manager.RestartOnlyState());
  EXPECT_TRUE(e.manager.StagedRestartOnlyState());
  e.host.entries[0].state.actionFlags = 0x201;
  e.Step();
  EXPECT_TRUE(e.manager.RestartOnlyState());
  EXPECT_FALSE(e.manager.StagedRestartOnlyState());
}

TEST(ActionManagerRestart, TheCommandRunsWithoutAShellAtMostOnceEvery90Seconds) {
  RestartEngine e;
  e.Stage(kRestart, false);
  e.host.calls.clear();
  e.Step();
  ASSERT_EQ(e.Runs(), 1u);
  EXPECT_EQ(e.host.runner.runs[0],
            (std::vector<std::string>{"/usr/sbin/shutdown", "-y", "-g60", "-i", "6",
                                      "Velkor Restart from ActionID 100"}));
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"clear restart command", "force report",
                                                    "send changes", "restart attempted"}));
  EXPECT_TRUE(e.busy.actionsBlocked);
  e.host.now += TimeInterval::Second() * 90;
  e.Step();
  EXPECT_EQ(e.Runs(), 1u);
  e.host.now += TimeInterval::Second();
  e.Step();
  EXPECT_EQ(e.Runs(), 2u);
  // The final report went out once.
  int reports = 0;
  for (const std::string& c : e.host.calls)
    reports += c == "send changes";
  EXPECT_EQ(reports, 1);
}

struct DelayCase {
  ActionShellParser::CommandType type;
  bool useDelay;
  std::uint32_t delay;
  const char* delayArg;
  const char* runLevel;
};

class ActionManagerRestartDelay : public testing::TestWithParam<DelayCase> {};

TEST_P(ActionManagerRestartDelay, TheDelayIsAtLeastAMinute) {
  const DelayCase& c = GetParam();
  RestartEngine e;
  e.Stage(c.type, false);
  e.manager.SetRestartDelay(c.useDelay, c.delay);
  e.Step();
  ASSERT_EQ(e.Runs(), 1u);
  EXPECT_EQ(e.host.runner.runs[0][2], c.delayArg);
  EXPECT_EQ(e.host.runner.runs[0][4], c.runLevel);
}

INSTANTIATE_TEST_SUITE_P(Cases, ActionManagerRestartDelay,
                         testing::Values(DelayCase{kShutdown, true, 30, "-g60", "5"},
                                         DelayCase{kShutdown, true, 120, "-g120", "5"},
                                         DelayCase{kRestart, false, 120, "-g60", "6"},
                                         DelayCase{kRestart, true, 61, "-g61", "6"}));

TEST(ActionManagerRestart, SkippingTheFinalReportHoldsOnlyForARestart) {
  for (auto type : {kRestart, kShutdown}) {
    RestartEngine e;
    e.host.skipFinalReport = true;
    e.Stage(type, false);
    e.host.calls.clear();
    e.Step();
    const bool sent =
        std::find(e.host.calls.begin(), e.host.calls.end(), "send changes") != e.host.calls.end();
    EXPECT_EQ(sent, type == kShutdown);
  }
}

TEST(ActionManagerRestart, AClockSetBackDoesNotHoldTheRestartBack) {
  RestartEngine e;
  e.Stage(kRestart, false);
  e.Step();
  ASSERT_EQ(e.Runs(), 1u);
  e.host.now -= TimeInterval::Hour();
  e.Step();
  EXPECT_EQ(e.Runs(), 2u);
}

TEST(ActionManagerRestart, ForcedAttemptsEndWhenTheirTimeReachesTheTimeout) {
  RestartEngine e;
  e.host.restartTimeoutMinutes = 3;
  e.Stage(kRestart, true);
  for (int i = 0; i < 4 && e.manager.RestartOnlyState(); ++i) {
    e.Step();
    e.host.now += TimeInterval::Second() * 91;
  }
  // Two attempts, 90 seconds apart each, fill three minutes; then the state is left.
  ASSERT_EQ(e.Runs(), 2u);
  EXPECT_EQ(e.host.runner.runs[1][5], "Velkor Restart (Force count:2) from ActionID 100");
  EXPECT_FALSE(e.manager.RestartOnlyState());
  EXPECT_EQ(e.manager.ForcedRestartCount(), 0u);
}

TEST(ActionManagerRestart, NoTimeoutSetsNoLimitOnForcedAttempts) {
  RestartEngine e;
  e.Stage(kShutdown, true);
  for (int i = 0; i < 5; ++i) {
    e.Step();
    e.host.now += TimeInterval::Second() * 91;
  }
  EXPECT_EQ(e.Runs(), 5u);
  EXPECT_TRUE(e.manager.RestartOnlyState());
}

TEST(ActionManagerRestart, ALoggedOnUserIsAskedAgainAfter90Seconds) {
  RestartEngine e;
  e.host.constraints.localLogin = true;
  e.Stage(kRestart, false);
  e.host.taken.clear();
  e.Step();
  ASSERT_EQ(e.Runs(), 1u);
  e.host.now += TimeInterval::Second() * 91;
  e.Step();
  EXPECT_EQ(e.Runs(), 1u);
  EXPECT_FALSE(e.manager.RestartOnlyState());
  ASSERT_EQ(e.host.taken.size(), 1u);
  EXPECT_TRUE(e.host.taken[0].restartRetry);
  EXPECT_EQ(e.host.taken[0].restartType, kRestart);
  EXPECT_EQ(e.host.taken[0].adviceIndex, 0u);
}

struct ExitCase {
  const char* name;
  bool pending;
  std::uint32_t type;
  std::uint64_t actionId;
  MessageFlags clearFlags;
  const char* log;
};

class ActionManagerRestartExit : public testing::TestWithParam<ExitCase> {};

TEST_P(ActionManagerRestartExit, LeavesTheStateWithItsReason) {
  const ExitCase& c = GetParam();
  RestartEngine e;
  e.host.entries[0].info.flags &= ~c.clearFlags;
  e.Stage(static_cast<ActionShellParser::CommandType>(c.type), false, c.actionId);
  ASSERT_TRUE(e.manager.RestartOnlyState());
  e.host.restartPending = c.pending;
  e.busy.actionsBlocked = true;
  e.Step();
  EXPECT_FALSE(e.manager.RestartOnlyState());
  EXPECT_EQ(e.Runs(), 0u);
  ASSERT_FALSE(e.host.clientLog.empty());
  EXPECT_EQ(e.host.clientLog.back(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionManagerRestartExit,
    testing::Values(ExitCase{"noRestartPending", false, 28, 100, 0,
                             "Exiting restart only state; no restart pending"},
                    ExitCase{"invalidCommand", true, 33, 100, 0,
                             "Exiting restart only state; invalid command: 33 from ActionID 100"},
                    ExitCase{"invalidCommandNoAction", true, 0, 0, 0,
                             "Exiting restart only state; invalid command: 0"},
                    ExitCase{"unknownAction", true, 28, 4242, 0,
                             "Exiting restart only state; invalid ActionID: 4242"},
                    ExitCase{"neverRelevant", true, 29, 100, MessageFlag::beenRelevant,
                             "Exiting restart only state; invalid ActionID: 100"}),
    [](const testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

TEST(ActionManagerRestart, AnActionWithoutATargetingClauseRestarts) {
  // Such an action is never marked targeted; it was relevant, so it was meant for here.
  RestartEngine e;
  e.host.entries[0].info.flags &= ~MessageFlag::beenTargeted;
  e.Stage(kRestart, false);
  e.Step();
  EXPECT_EQ(e.Runs(), 1u);
  EXPECT_TRUE(e.manager.RestartOnlyState());
}

TEST(ActionManagerRestart, NothingElseRunsInTheRestartOnlyState) {
  RestartEngine e;
  e.host.entries[0].state.actionFlags = 0;
  e.manager.StageRestart(100, kRestart, false);
  e.manager.SetRestartOnlyState(true);
  e.manager.SetActiveAction(std::make_unique<StubAction>());
  e.Step();
  e.Step();
  EXPECT_TRUE(e.host.taken.empty());
  EXPECT_TRUE(e.manager.IsActiveAction());
}

}  // namespace

namespace {

// ---- Replies of the user-interface channel.

using namespace ui_reply;

Offer OfferFor(std::uint64_t actionId) {
  Offer r;
  r.actionId = actionId;
  return r;
}

Action ActionFor(std::uint64_t actionId) {
  Action r;
  r.actionId = actionId;
  return r;
}

struct ReplyEngine : Engine {
  ReplyEngine() : Engine(2) {
    // Nothing is taken: the walk is not what these tests look at.
    host.constraints.actionLock = true;
    for (RelevantActionItem& i : const_cast<RelevantActionList&>(manager.List()))
      i.constraint.SetConstraint(i.actionId, TestConstraint::actionLock, U8(""), U8(""));
  }
  void Send(std::vector<EngineUIReply> replies) {
    host.replies = std::move(replies);
    host.calls.clear();
    Step();
  }
};

TEST(ActionManagerReplies, UnexpectedTypesPagesAndIntervals) {
  ReplyEngine e;
  PageRequest first, second;
  ui_reply::RemindInterval interval;
  first.pageName = "one";
  second.pageName = "two";
  second.pageText = "t";
  second.number = 4;
  interval.interval = TimeInterval(90500000);
  e.Send({Other{11}, Other{12}, first, interval, second});
  EXPECT_EQ(e.host.debugLog,
            (std::vector<std::string>{"Unexpected UI message", "Unexpected UI message"}));
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"remind interval 90", "page two t 4"}));
}

TEST(ActionManagerReplies, AnAcceptedOfferIsStartedAndRecorded) {
  ReplyEngine e;
  e.host.entries[0].state.actionFlags = 0x1;
  e.host.entries[0].state.actionCode = 219;
  e.host.entries[0].state.SetRunCount(2);
  e.manager.FindRelevantActionInSet(0, 100).walkHold = true;
  Offer r = OfferFor(100);
  r.accepted = true;
  r.accelerated = true;
  r.user = "ana";
  e.Send({r});
  const ActionState& s = e.host.entries[0].state;
  EXPECT_EQ(s.actionFlags, 0x500);
  EXPECT_EQ(s.actionCode, 0);
  const RelevantActionItem& item = e.manager.FindRelevantActionInSet(0, 100);
  EXPECT_FALSE(item.walkHold);
  EXPECT_TRUE(item.acceleratedUI);
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"offer accepted 0", "response 100 #3 0 'ana'",
                                                    "history 100", "analysis 100"}));
}

TEST(ActionManagerReplies, AnErrorOfTheUserInterfaceFailsTheAction) {
  Offer offer = OfferFor(101);
  Action action = ActionFor(101);
  offer.errorCode = action.errorCode = 17;
  for (const EngineUIReply& r : {EngineUIReply(offer), EngineUIReply(action)}) {
    ReplyEngine e;
    e.Send({r});
    const ActionState& s = e.host.entries[1].state;
    EXPECT_EQ(s.actionFlags & 1, 1);
    EXPECT_EQ(s.actionCode, 225);
    EXPECT_EQ(s.secondByte, 17);
    EXPECT_EQ(e.host.calls.front(), "error 101 17");
  }
}

struct CancelCase {
  const char* name;
  bool offer;
  std::uint32_t restartType;
  std::uint16_t flagsBefore;
  std::uint16_t flagsAfter;
  std::uint8_t code;
  bool recorded;
};

class ActionManagerCancel : public testing::TestWithParam<CancelCase> {};

TEST_P(ActionManagerCancel, RecordsTheCancellation) {
  const CancelCase& c = GetParam();
  ReplyEngine e;
  if (c.offer)
    e.host.entries[0].info.flags |= MessageFlag::offer;
  e.host.entries[0].state.actionFlags = c.flagsBefore;
  Action r = ActionFor(100);
  r.cancelled = true;
  r.user = "ana";
  r.restartType = static_cast<ActionShellParser::CommandType>(c.restartType);
  e.Send({r});
  EXPECT_EQ(e.host.entries[0].state.actionFlags, c.flagsAfter);
  EXPECT_EQ(e.host.entries[0].state.actionCode, c.code);
  const bool recorded = std::find(e.host.calls.begin(), e.host.calls.end(),
                                  "response 100 #1 1 'ana'") != e.host.calls.end();
  EXPECT_EQ(recorded, c.recorded);
  EXPECT_EQ(e.host.calls.front(), "report pending");
  EXPECT_EQ(e.host.calls.back(), "analysis 100");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionManagerCancel,
    testing::Values(CancelCase{"action", false, 0, 0x200, 0x601, 219, true},
                    CancelCase{"offer", true, 0, 0x100, 0x401, 219, true},
                    CancelCase{"restart", false, 28, 0x3000, 0x401, 221, false}),
    [](const testing::TestParamInfo<CancelCase>& i) { return std::string(i.param.name); });

TEST(ActionManagerReplies, ATakenActionIsApprovedOrItsGroupFilterSatisfied) {
  ReplyEngine e;
  Action ok = ActionFor(100), filter = ActionFor(101);
  ok.taken = filter.taken = true;
  ok.replyFlag = filter.replyFlag = true;
  filter.groupFilter = true;
  e.Send({ok, filter});
  EXPECT_EQ(e.host.entries[0].state.actionFlags, 0x600);
  EXPECT_EQ(e.host.entries[1].state.actionFlags, 0x400);
  // A reply without a user name is not recorded as the user's response.
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"history 100"}));
  const RelevantActionItem& item = e.manager.FindRelevantActionInSet(1, 101);
  EXPECT_TRUE(item.groupFilterSatisfied);
  EXPECT_EQ(item.groupFilterTime, e.host.now);
}

TEST(ActionManagerReplies, AnAcceptedRestartStagesTheRestartOnlyState) {
  ReplyEngine e;
  e.host.restartPending = true;
  Action r = ActionFor(100);
  r.taken = true;
  r.force = true;
  r.restartType = kShutdown;
  e.Send({r});
  EXPECT_TRUE(e.manager.RestartOnlyState());
  e.Step();
  ASSERT_EQ(e.host.runner.runs.size(), 1u);
  EXPECT_EQ(e.host.runner.runs[0][4], "5");
  EXPECT_EQ(e.host.runner.runs[0][5], "Velkor Shutdown (Force count:1) from ActionID 100");
}

TEST(ActionManagerReplies, AReplyForAnActionGoneDoesNotStopTheOthers) {
  ReplyEngine e;
  const Offer gone = OfferFor(999);
  RetryRequest retry;
  retry.actionId = 101;
  e.host.selfService = true;
  e.host.entries[1].state.actionFlags = 1;
  e.host.entries[1].state.actionCode = 6;
  e.manager.FindRelevantActionInSet(1, 101).walkHold = true;
  e.Send({gone, retry, UserLoggedOut{}});
  EXPECT_EQ(e.host.entries[1].state.actionFlags, 0x8001);
  EXPECT_FALSE(e.manager.FindRelevantActionInSet(1, 101).walkHold);
  EXPECT_TRUE(e.manager.FindRelevantActionInSet(1, 101).acceleratedUI);
  EXPECT_TRUE(e.manager.ActionsBlocked());
}

TEST(ActionManagerReplies, SessionLinesAndActivityEvents) {
  ReplyEngine e;
  UserLoggedIn in;
  ErrorMessage font;
  Activity active, other;
  in.user = "ana";
  font.kind = 1;
  font.text = "no glyphs";
  active.event = 101;
  active.session = 3;
  other.event = 7;
  e.Send({in, font, active, other, LogOn{}});
  EXPECT_EQ(e.host.clientLog,
            (std::vector<std::string>{"User interface process started for user 'ana'",
                                      "UI FontError -- no glyphs"}));
  EXPECT_EQ(e.host.calls, (std::vector<std::string>{"activity 24 101 3", "activity 26 0 0"}));
}

TEST(ActionManagerReplies, NoReplyIsReadWhileAnActionRuns) {
  ReplyEngine e;
  e.manager.SetActiveAction(std::make_unique<StubAction>());
  e.Send({Other{11}});
  EXPECT_TRUE(e.host.debugLog.empty());
  EXPECT_EQ(e.host.replies.size(), 1u);
}

}  // namespace

namespace {

// ---- The action history, in a real store.

TEST(ActionManagerHistory, OpeningPurgesWhatIsOlderThanTheKeepDays) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(0);
  {
    ActionHistoryIO seed(file, e.host.historyLog);
    for (auto [id, daysAgo] : {std::pair<std::uint64_t, int>{1, 400}, {2, 10}}) {
      const Instant issued = e.host.now - TimeInterval::Day() * daysAgo;
      seed.CreatePerActionData(id, U8("operator"), issued, U8("Patch"), U8("exit 0"), U8("sh"),
                               U8(""), false, false, false, false, U8(""));
      seed.UpdatePerActionInstantiationState(id, 1, 1, issued, 1, U8("Running"));
    }
  }
  e.manager.InitializeActionHistory(file);
  ASSERT_NE(e.manager.History(), nullptr);
  std::vector<ActionHistoryItem> items;
  e.manager.History()->ReadActionHistoryItems({e.host.now - TimeInterval::Day() * 1000, e.host.now},
                                              items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].actionId, 2u);
}

TEST(ActionManagerHistory, ARunNumberIsOneMoreWhileTheTryCounterIsZero) {
  TempFolder dir;
  Engine e(0);
  e.manager.InitializeActionHistory(LocationAt(dir.File("ActionHistory.db")));
  ASSERT_NE(e.manager.History(), nullptr);
  e.manager.History()->CreatePerActionData(7, U8("operator"), e.host.now, U8("Patch"), U8("exit 0"),
                                           U8("sh"), U8(""), false, false, false, false, U8(""));
  e.manager.UpdatePerActionInstantiationState(7, 2, 0, e.host.now, 3, U8("Waiting"));
  e.manager.UpdatePerActionInstantiationState(7, 5, 1, e.host.now, 4, U8("Running"));
  std::vector<ActionHistoryItem> items;
  e.manager.History()->ReadActionHistoryItems({e.host.now - TimeInterval::Day(), e.host.now},
                                              items);
  std::vector<std::uint16_t> runs;
  for (const ActionHistoryItem& i : items)
    runs.push_back(i.totalActiveCount);
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::uint16_t>{3, 5}));
}

// The state text of the action's last run in the history; "" when it has none.
std::string LastRunState(ActionHistoryIO& history, std::uint64_t actionId) {
  const NullOr<ActionRunRecord> run = history.ReadLastRun(actionId);
  if (run.IsNull())
    return "";
  return std::string(reinterpret_cast<const char*>(run->state.Ref().begin()),
                     run->state.SizeInUnits());
}

// The history's last run of the action: its counts and its state text.
void ExpectLastRun(ActionHistoryIO& history, std::uint64_t actionId, std::uint16_t total,
                   std::uint16_t active, const std::string& state) {
  const NullOr<ActionRunRecord> run = history.ReadLastRun(actionId);
  ASSERT_FALSE(run.IsNull());
  EXPECT_EQ(run->totalActiveCount, total);
  EXPECT_EQ(run->activeCount, active);
  EXPECT_EQ(LastRunState(history, actionId), state);
}

// A single action whose notation knows of no run (its site made anew) takes its last run
// from the history when the walk meets it; one whose notation counts runs keeps them.
TEST(ActionManagerHistory, AnActionWithoutRunsTakesItsLastRunFromTheHistory) {
  struct Case {
    const char* name;
    std::uint16_t total, active;  // the history's row; total 0: no row
    const char* state;
    std::uint16_t firstBefore;  // the notation's run counter before the walk
    std::uint16_t first, second;
    bool started;  // and marked failed: it ran and is relevant
  };
  const Case cases[] = {
      {"no row", 0, 0, "", 0, 0, 0, false},
      {"a run that ended", 1, 1, "Completed", 0, 1, 1, true},
      {"a run the report stated", 1, 2, "Fixed", 0, 1, 2, true},
      {"a run that failed", 2, 1, "Failed", 0, 2, 1, true},
      {"a run that never ended", 2, 1, "Running", 0, 2, 1, true},
      {"a relevant period not run yet", 3, 0, "Not Relevant", 0, 2, 0, false},
      {"runs the notation counts", 5, 1, "Completed", 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(1);
    e.host.entries[0].state.SetRunCount(c.firstBefore);
    if (c.total != 0) {
      ActionHistoryIO seed(file, e.host.historyLog);
      seed.UpdatePerActionInstantiationState(
          100, c.total, c.active, e.host.now, 0,
          UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(c.state),
                           reinterpret_cast<const std::uint8_t*>(c.state) + std::strlen(c.state)));
    }
    e.manager.InitializeActionHistory(file);
    e.Step();
    const ActionState& s = e.host.entries[0].state;
    EXPECT_EQ(s.RunCount(), c.first);
    EXPECT_EQ(s.TryCount(), c.second);
    EXPECT_EQ((s.actionFlags & ActionStateFlag::started) != 0, c.started);
    EXPECT_EQ((e.host.entries[0].info.flags & MessageFlag::failed) != 0, c.started);
    // A listing's row holds no failure code: none is put in force, which a report would
    // state as held.
    EXPECT_EQ((s.actionFlags & ActionStateFlag::codeInForce) != 0, false);
  }
}

// A run of the action in the history: its counts and its state text.
void SeedRun(const FileLocation& file, Host& host, std::uint64_t actionId, std::uint16_t total,
             std::uint16_t active, const char* state) {
  ActionHistoryIO seed(file, host.historyLog);
  seed.UpdatePerActionInstantiationState(
      actionId, total, active, host.now, 0,
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(state),
                       reinterpret_cast<const std::uint8_t*>(state) + std::strlen(state)));
}

// A group whose notation knows of no run takes its own and its members' runs from the
// history, once its file's evaluation went through its members: the marks their runs left
// (failed while a member that ran stays relevant or when its run failed) keep the group
// relevant as its run left it, so that its retry rules decide as they would have.
TEST(ActionManagerHistory, AGroupWithoutRunsTakesItsAndItsMembersRunsFromTheHistory) {
  using namespace MessageFlag;
  struct Case {
    const char* name;
    const char* groupRun;   // the group's last run; "": none
    const char* memberRun;  // the member's
    bool memberRelevant;
    std::uint16_t groupSecond;
    const char* calls;
    bool memberMarkedFailed;
  };
  const Case cases[] = {
      {"a run that ended", "Completed", "Completed", true, 1,
       "run taken 0 failed\nrun taken 1 failed\n", true},
      {"a member that mended what it was for", "Completed", "Completed", false, 1,
       "run taken 0 failed\nrun taken 1\n", false},
      {"a member that failed", "Failed", "Failed", false, 1,
       "run taken 0 failed\nrun taken 1 failed\n", true},
      {"a run cut off", "Running", "Running", true, 1, "run taken 0 failed\nrun taken 1 failed\n",
       true},
      {"a member that did not run", "Completed", "", true, 1, "run taken 0 failed\n", false},
      {"a group that never ran", "", "", true, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(0);
    AddGroup(e.host);
    if (*c.groupRun != 0)
      SeedRun(file, e.host, 500, 1, 1, c.groupRun);
    if (*c.memberRun != 0)
      SeedRun(file, e.host, 501, 1, 1, c.memberRun);
    Host::Row& leader = e.host.entries[0];
    Host::Row& member = e.host.entries[1];
    member.info.flags |= becameApplicable;
    if (!c.memberRelevant)
      member.info.flags &= ~relevant;
    // The first pass over the group's file has not reached its end yet.
    leader.info.flags &= ~beenReceived;
    e.manager.InitializeActionHistory(file);
    e.manager.AddRelevantAction(0, 500, false);
    e.host.calls.clear();
    e.Step();
    EXPECT_EQ(leader.state.TryCount(), 0);
    EXPECT_EQ(e.host.CallsText(), "");
    // Until then a report holds the group's and its member's states back.
    EXPECT_EQ(e.manager.GroupRunsUntaken(0), *c.groupRun != 0);
    EXPECT_EQ(e.manager.GroupRunsUntaken(1), *c.groupRun != 0);
    leader.info.flags |= beenReceived;
    e.Step();
    EXPECT_FALSE(e.manager.GroupRunsUntaken(0));
    EXPECT_FALSE(e.manager.GroupRunsUntaken(1));
    EXPECT_EQ(e.host.CallsText(), c.calls);
    EXPECT_EQ(leader.state.RunCount(), c.groupSecond);
    EXPECT_EQ(leader.state.TryCount(), c.groupSecond);
    EXPECT_EQ(leader.state.EndLine(), 0);
    // It stands where its run ended: past its member when it ended well, at the member that
    // failed, or (cut off, or never ran) at none.
    const std::string groupRun = c.groupRun;
    EXPECT_EQ(leader.state.CurrentLine(), groupRun == "Completed" ? 2
                                          : groupRun == "Failed"  ? 1
                                                                  : 0);
    // The listing's rows hold no failure code: the leader's failed mark (the calls) says how
    // the group's run went, and no code is put in force that a report would state as held.
    EXPECT_EQ((leader.state.actionFlags & ActionStateFlag::codeInForce) != 0, false);
    const bool memberRan = *c.memberRun != 0;
    EXPECT_EQ(member.state.TryCount(), memberRan ? 1 : 0);
    EXPECT_EQ((member.state.actionFlags & ActionStateFlag::started) != 0, memberRan);
    EXPECT_EQ((member.info.flags & failed) != 0, c.memberMarkedFailed);
    EXPECT_EQ((member.info.flags & failedValid) != 0, memberRan);
    EXPECT_EQ((member.info.flags & becameApplicable) == 0, memberRan);
    // Read once: a later walk leaves what the run or the evaluation made of it.
    e.host.calls.clear();
    member.info.flags &= ~failed;
    e.Step();
    EXPECT_EQ(e.host.CallsText(), "");
  }
}

// What a run of the engine's record puts back in a notation that knows of no run: the run
// as it left the notation, or, when the action went not relevant after it, a new relevant
// period that has not run.
TEST(ActionManagerHistory, ARestoredRunIsPutBackAsItLeftTheNotation) {
  const Instant start(1000 * 1000000LL), end(1900 * 1000000LL);
  struct Case {
    const char* name;
    bool ended, failed;
    std::uint8_t code;
    bool periodEnded, group;
    // what it puts back
    bool ofThisPeriod;
    std::uint16_t tries;
    bool started, codeInForce;
    std::uint8_t actionCode;
    bool exitCode;
  };
  const Case cases[] = {
      {"a run that went well", true, false, 0, false, false, true, 2, true, false, 0, true},
      {"a run that failed", true, true, 6, false, false, true, 2, true, true, 6, true},
      // Failed with no code of its own: a code in force with code 0 would be stated as held.
      {"a run whose end was never kept", false, false, 0, false, false, true, 2, true, false, 0,
       false},
      {"a run ended failed at a restart", true, true, 0, false, false, true, 2, true, false, 0,
       true},
      {"a run of an earlier relevant period", true, false, 0, true, false, false, 0, false, false,
       0, false},
      {"a group that failed", true, true, 228, false, true, true, 2, true, true, 228, true},
      {"a group of an earlier period", true, true, 228, true, true, false, 0, false, false, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionRun run;
    run.runCount = 3;
    run.tryCount = 2;
    run.start = start;
    run.end = c.ended ? end : Instant();
    run.ended = c.ended;
    run.failed = c.failed;
    run.code = c.code;
    run.exitCode = 7;
    run.exitCodeValid = c.ended;
    run.periodEnded = c.periodEnded;
    ActionState s;
    s.actionFlags = 0;
    s.SetCurrentLine(c.group ? 2 : 0);
    s.SetEndLine(c.group ? 0xFFFF : 0);
    EXPECT_EQ(RestoreRunState(run, c.group, s), c.ofThisPeriod);
    EXPECT_EQ(s.RunCount(), 3);
    EXPECT_EQ(s.TryCount(), c.tries);
    // The retry delay counts from the run's start, whatever was written after it.
    EXPECT_EQ(s.StartTime(), start);
    EXPECT_EQ((s.actionFlags & ActionStateFlag::started) != 0, c.started);
    EXPECT_EQ((s.actionFlags & ActionStateFlag::codeInForce) != 0, c.codeInForce);
    EXPECT_EQ(s.actionCode, c.actionCode);
    EXPECT_EQ((s.actionFlags & ActionStateFlag::exitCodeValid) != 0, c.exitCode);
    if (c.exitCode) {
      EXPECT_EQ(s.ExitCode(), 7);
    }
    if (c.group && c.ofThisPeriod) {
      EXPECT_EQ(s.EndLine(), 0) << "no member is running";
    }
  }
}

// The engine of a site made anew (its notations know of no run) over the history, after one
// walk, with only that walk's calls.
void WalkedAsASiteMadeAnew(Engine& e, const FileLocation& file) {
  e.manager.InitializeActionHistory(file);
  e.host.calls.clear();
  e.Step();
}

// Steps the engine until its active action has ended, in five steps at the most.
void StepToTheEnd(Engine& e) {
  for (int i = 0; i < 5 && e.manager.IsActiveAction(); ++i)
    e.Step();
  ASSERT_FALSE(e.manager.IsActiveAction());
}

// The engine's own record of a run: its start and outcome as the engine wrote them stay
// whatever a report's analysis writes later, and the walk keeps the end of the run's
// relevant period. A notation made anew then takes the run as it was: one of the present
// period, marked failed (it ran and is relevant), or, after its period ended, a new period.
TEST(ActionManagerHistory, ANotationMadeAnewTakesTheRunAsTheEngineKeptIt) {
  struct Case {
    const char* name;
    bool failedRun;
    bool wentNotRelevant;  // between the run and the site made anew
    std::uint16_t tries;
    bool codeInForce;
    const char* calls;
  };
  const Case cases[] = {
      {"a run that went well and stays relevant", false, false, 1, false, "run taken 1 failed\n"},
      {"a run that failed", true, false, 1, true, "run taken 1 failed\n"},
      {"a run whose action went not relevant after it", false, true, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Instant started;
    {
      Engine e(2);
      e.manager.InitializeActionHistory(file);
      ActionState& s = e.host.entries[1].state;
      auto action = std::make_unique<StubAction>();
      action->stepsToComplete = 1;
      action->onEnd = [&] {
        if (c.failedRun) {
          s.actionFlags |= ActionStateFlag::codeInForce;
          s.actionCode = 6;
        }
        s.SetCurrentLine(4);
        s.SetEndLine(4);
      };
      s.SetRunCount(1);
      s.SetTryCount(1);
      s.SetStartTime(e.host.now);
      started = e.host.now;
      e.manager.SetActiveAction(std::move(action));
      ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
      // A report states the run long after, with its analysis' text.
      e.host.now += TimeInterval::Minute() * 32;
      e.manager.UpdatePerActionInstantiationState(101, 1, 1, e.host.now, 4, U8("Whatever"));
      if (c.wentNotRelevant) {
        e.host.entries[1].info.flags &= ~MessageFlag::relevant;
        e.Step();
      }
    }
    Engine e(2);
    WalkedAsASiteMadeAnew(e, file);
    const ActionState& s = e.host.entries[1].state;
    EXPECT_EQ(s.RunCount(), 1);
    EXPECT_EQ(s.TryCount(), c.tries);
    EXPECT_EQ(s.StartTime().Microseconds() / 1000000, started.Microseconds() / 1000000);
    EXPECT_EQ((s.actionFlags & ActionStateFlag::codeInForce) != 0, c.codeInForce);
    // Its lines are the run's last, as its end left them.
    EXPECT_EQ(s.CurrentLine(), 4);
    EXPECT_EQ(s.EndLine(), 4);
    const std::string calls = e.host.CallsText();
    if (*c.calls != 0) {
      EXPECT_NE(calls.find(c.calls), std::string::npos) << calls;
    } else {
      EXPECT_EQ(calls.find("run taken"), std::string::npos) << calls;
    }
  }
}

// Each relevant period's end is kept with its own run: an action that ran again in a later
// period and went not relevant after that run too is in a new period once its site is made
// anew, as after its first.
TEST(ActionManagerHistory, TheEndOfEveryRelevantPeriodIsKept) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(2);
  e.manager.InitializeActionHistory(file);
  e.host.entries[0].info.flags &= ~MessageFlag::relevant;
  Host::Row& row = e.host.entries[1];
  ActionHistoryIO reader(file, e.host.historyLog);
  for (std::uint16_t run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    // The action is relevant again: a new period that has not run.
    row.info.flags |= MessageFlag::relevant;
    row.state.SetTryCount(0);
    e.manager.AddRelevantAction(1, 101, false);
    e.Step();
    row.state.SetRunCount(run);
    row.state.SetTryCount(1);
    row.state.SetStartTime(e.host.now);
    e.manager.SetActiveAction(CountingStub(nullptr, 1));
    ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
    row.info.flags &= ~MessageFlag::relevant;
    e.Step();
    const NullOr<ActionRun> last = reader.ReadLastRecordedRun(101);
    ASSERT_FALSE(last.IsNull());
    EXPECT_EQ(last->runCount, run);
    EXPECT_TRUE(last->periodEnded);
    e.host.now += TimeInterval::Minute();
  }
}

// The end of a relevant period that the history could not keep (another process holds it
// locked) is kept by the engine and written again until the history holds it; meanwhile the
// other actions are taken. The site made anew then finds the later period a new one.
TEST(ActionManagerHistory, APeriodEndTheHistoryCouldNotKeepIsWrittenAgain) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  const FileLocation file = LocationAt(path);
  {
    Engine e(2);
    e.manager.InitializeActionHistory(file);
    Host::Row& other = e.host.entries[0];
    other.info.flags &= ~MessageFlag::relevant;
    ActionState& s = e.host.entries[1].state;
    s.SetRunCount(1);
    s.SetTryCount(1);
    s.SetStartTime(e.host.now);
    e.manager.SetActiveAction(CountingStub(nullptr, 1));
    ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
    const std::size_t logged = e.host.clientLog.size();
    e.host.entries[1].info.flags &= ~MessageFlag::relevant;
    {
      HeldDatabase holder(path);
      ASSERT_TRUE(holder.Held());
      e.Step();
      ASSERT_TRUE(holder.Release());
    }
    ASSERT_EQ(e.host.clientLog.size(), logged + 1);
    EXPECT_EQ(e.host.clientLog.back().rfind(
                  "The action history could not keep the end of a relevant period for action "
                  "101: database is locked",
                  0),
              0u)
        << e.host.clientLog.back();
    ActionHistoryIO reader(file, e.host.historyLog);
    EXPECT_FALSE(reader.ReadLastRecordedRun(101)->periodEnded);
    // Another action is taken while the end waits for its next try.
    other.info.flags |= MessageFlag::relevant;
    e.manager.AddRelevantAction(0, 100, false);
    e.Step();
    EXPECT_FALSE(e.host.taken.empty());
    EXPECT_FALSE(reader.ReadLastRecordedRun(101)->periodEnded);
    e.host.now += TimeInterval::Second() * 5;
    e.Step();
    EXPECT_TRUE(reader.ReadLastRecordedRun(101)->periodEnded);
    EXPECT_EQ(e.host.clientLog.size(), logged + 1);
  }
  Engine e(2);
  WalkedAsASiteMadeAnew(e, file);
  const ActionState& s = e.host.entries[1].state;
  EXPECT_EQ(s.RunCount(), 1);
  EXPECT_EQ(s.TryCount(), 0) << "a new relevant period";
  EXPECT_EQ(e.host.CallsText().find("run taken"), std::string::npos) << e.host.CallsText();
}

// Action 101 (the engine's second row; its first not relevant) in the first try of its
// first run, started at the host's now.
ActionState& InItsFirstTry(Engine& e) {
  e.host.entries[0].info.flags &= ~MessageFlag::relevant;
  ActionState& s = e.host.entries[1].state;
  s.SetRunCount(1);
  s.SetTryCount(1);
  s.SetStartTime(e.host.now);
  return s;
}

// Action 101 (entry 1) started in its first try, the engine's history in the file.
ActionState& StartedWithAHistory(Engine& e, const FileLocation& file) {
  e.manager.InitializeActionHistory(file);
  ActionState& s = InItsFirstTry(e);
  s.actionFlags |= ActionStateFlag::started;
  return s;
}

// The walk keeps the end of a run's relevant period however it meets it: the action went not
// relevant after the run, or it is relevant again in a new period (its try count reset)
// that began between two walks; one still in the run's period keeps nothing.
TEST(ActionManagerHistory, APeriodEndIsKeptHoweverTheWalkMeetsIt) {
  struct Case {
    const char* name;
    bool relevant;
    std::uint16_t tries;  // the notation's try count when the walk meets it
    bool kept;
  };
  const Case cases[] = {
      {"it went not relevant", false, 1, true},
      {"a new period begun between two walks", true, 0, true},
      {"the run's period goes on", true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(2);
    ActionState& s = StartedWithAHistory(e, file);
    e.manager.SetActiveAction(CountingStub(nullptr, 1));
    ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
    if (!c.relevant)
      e.host.entries[1].info.flags &= ~MessageFlag::relevant;
    s.SetTryCount(c.tries);
    e.Step();
    ActionHistoryIO reader(file, e.host.historyLog);
    const NullOr<ActionRun> last = reader.ReadLastRecordedRun(101);
    ASSERT_FALSE(last.IsNull());
    EXPECT_EQ(last->periodEnded, c.kept);
  }
}

// An end the history refused (another process holds it locked) keeps the record of the
// running action, so that a kill before the history takes it leaves the next start what it
// needs to close the run: the record learns that the run's period ended while the end waits
// (the walk, which would keep it, waits too), and goes once the history holds the end. The
// end is written as it was made: a new period begun meanwhile (its try count reset, the mark
// of a new action in force) and the clock gone on change nothing of the run's row.
TEST(ActionManagerHistory, AnEndTheHistoryRefusedKeepsTheRecordUntilItHoldsIt) {
  struct Case {
    const char* name;
    bool relevant;
    std::uint16_t tries;  // while the end waits
    bool newActionMark;   // a code in force, code 0, while the end waits
    std::vector<std::string> record;
  };
  const Case cases[] = {
      {"it went not relevant", false, 1, false, {"start kept", "period ended", "clear"}},
      {"a new period began", true, 0, true, {"start kept", "period ended", "clear"}},
      {"the run's period goes on", true, 1, false, {"start kept", "clear"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    Engine e(2);
    ActionState& s = StartedWithAHistory(e, file);
    auto action = CountingStub(nullptr, 2);
    action->onEnd = [&] {
      s.SetCurrentLine(3);
      s.SetEndLine(3);
      s.SetExitCode(0);
      s.actionFlags |= ActionStateFlag::exitCodeValid;
    };
    e.manager.SetActiveAction(std::move(action));
    e.Step();  // the start is written and the first step runs
    const Instant ended = e.host.now;
    {
      HeldDatabase holder(path);
      ASSERT_TRUE(holder.Held());
      e.Step();  // the end, refused
      ASSERT_FALSE(e.manager.IsActiveAction());
      EXPECT_EQ(e.host.activeRecord, std::vector<std::string>({"start kept"}));
      // The record keeps the end's line, for a next start that closes the run from it.
      EXPECT_EQ(e.host.recordedEndLine, 3);
      e.host.now += TimeInterval::Second() * 6;
      if (!c.relevant)
        e.host.entries[1].info.flags &= ~MessageFlag::relevant;
      s.SetTryCount(c.tries);
      if (c.newActionMark) {
        s.actionFlags |= ActionStateFlag::codeInForce;
        s.actionCode = 0;
        s.SetCurrentLine(0);
        s.SetEndLine(0);
      }
      e.Step();
      e.host.now += TimeInterval::Second() * 6;
      ASSERT_TRUE(holder.Release());
    }
    e.Step();
    EXPECT_EQ(e.host.activeRecord, c.record);
    ActionHistoryIO reader(file, e.host.historyLog);
    EXPECT_EQ(LastRunState(reader, 101), "Completed");
    ExpectLastRun(reader, 101, 1, 1, "Completed");
    EXPECT_EQ(reader.ReadLastRun(101)->line, 3);
    const NullOr<ActionRun> run = reader.ReadLastRecordedRun(101);
    ASSERT_FALSE(run.IsNull());
    EXPECT_EQ(run->tryCount, 1);
    EXPECT_TRUE(run->ended);
    EXPECT_FALSE(run->failed);
    EXPECT_TRUE(run->exitCodeValid);
    EXPECT_EQ(run->end.Microseconds() / 1000000, ended.Microseconds() / 1000000);
  }
}

// The run's relevant period ended (the action went not relevant at its completion, or while
// its end waited for a locked history): the record of the running action goes only once the
// history holds that period's end too. A kill just after it went leaves a site made anew that
// finds the next period a new one, and takes the action in it, as the site kept does.
TEST(ActionManagerHistory, TheRecordGoesOnceTheHistoryHoldsTheEndOfTheRunsPeriod) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "it went not relevant while its end waited" : "at its completion");
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    {
      Engine e(2);
      ActionState& s = StartedWithAHistory(e, file);
      auto action = CountingStub(nullptr, 2);
      action->onEnd = [&] {
        s.SetCurrentLine(3);
        s.SetEndLine(3);
        if (!held)
          e.host.entries[1].info.flags &= ~MessageFlag::relevant;
      };
      std::optional<bool> periodEndedAtTheClear;
      e.host.onClear = [&] {
        ActionHistoryIO reader(file, e.host.historyLog);
        const NullOr<ActionRun> run = reader.ReadLastRecordedRun(101);
        periodEndedAtTheClear = !run.IsNull() && run->ended && run->periodEnded;
      };
      e.manager.SetActiveAction(std::move(action));
      e.Step();
      if (held) {
        HeldDatabase holder(path);
        ASSERT_TRUE(holder.Held());
        e.Step();  // the end, refused
        ASSERT_FALSE(e.manager.IsActiveAction());
        e.host.entries[1].info.flags &= ~MessageFlag::relevant;
        e.host.now += TimeInterval::Second() * 6;
        e.Step();
        e.host.now += TimeInterval::Second() * 6;
        ASSERT_TRUE(holder.Release());
      }
      // The step that clears the record; the kill comes just after it.
      for (int i = 0; i < 3 && !periodEndedAtTheClear; ++i) {
        e.Step();
        e.host.now += TimeInterval::Second() * 6;
      }
      ASSERT_TRUE(periodEndedAtTheClear.has_value()) << "the record never went";
      EXPECT_TRUE(*periodEndedAtTheClear) << "the record went before the period's end";
      EXPECT_EQ(e.host.activeRecord.back(), "clear");
    }
    Engine e(2);
    WalkedAsASiteMadeAnew(e, file);
    const ActionState& s = e.host.entries[1].state;
    EXPECT_EQ(s.RunCount(), 1);
    EXPECT_EQ(s.TryCount(), 0) << "a new relevant period";
    const std::vector<std::uint32_t> taken = TakenIndices(e.host);
    EXPECT_NE(std::find(taken.begin(), taken.end(), 1u), taken.end()) << "action 101 not taken";
  }
}

// A report's analysis of a run that the history refused (another process holds it locked), or
// one made while the run's end waits, is kept as it was made and written once the history
// takes it, after the run's end: the listing states the run as the report did, never the
// engine's own text.
TEST(ActionManagerHistory, AnAnalysisTheHistoryRefusedIsWrittenAfterTheRunsEnd) {
  struct Case {
    const char* name;
    bool endWaits;      // the run's end refused under the lock too
    bool afterTheLock;  // the analysis made once the lock went, the end's next try not due
    bool whileItRuns;   // the analysis refused before the run's end, which replaces it
  };
  const Case cases[] = {
      {"the run's end waits too", true, false, false},
      {"the run's end was written", false, false, false},
      {"made after the lock while the end waits", true, true, false},
      {"made while the run goes, its end refused too", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    Engine e(2);
    ActionState& s = StartedWithAHistory(e, file);
    auto action = CountingStub(nullptr, 2);
    action->onEnd = [&] {
      s.SetCurrentLine(3);
      s.SetEndLine(3);
    };
    e.manager.SetActiveAction(std::move(action));
    e.Step();  // the start is written and the first step runs
    if (!c.endWaits)
      e.Step();  // the end is written
    const Instant reported = e.host.now;
    {
      HeldDatabase holder(path);
      ASSERT_TRUE(holder.Held());
      if (c.whileItRuns)
        e.manager.UpdatePerActionInstantiationState(101, 1, 1, reported, 1, U8("Running"));
      if (c.endWaits)
        e.Step();  // the end, refused
      ASSERT_FALSE(e.manager.IsActiveAction());
      if (!c.afterTheLock && !c.whileItRuns) {
        e.manager.UpdatePerActionInstantiationState(101, 1, 1, reported, 3, U8("Executed"));
        e.host.now += TimeInterval::Second() * 6;
        e.Step();
      }
      ASSERT_TRUE(holder.Release());
    }
    if (c.afterTheLock)
      e.manager.UpdatePerActionInstantiationState(101, 1, 1, reported, 3, U8("Executed"));
    e.host.now += TimeInterval::Second() * 6;
    e.Step();
    e.Step();
    ActionHistoryIO reader(file, e.host.historyLog);
    ExpectLastRun(reader, 101, 1, 1, c.whileItRuns ? "Completed" : "Executed");
    const NullOr<ActionRunRecord> row = reader.ReadLastRun(101);
    EXPECT_EQ(row->line, 3);
    if (!c.whileItRuns) {
      EXPECT_EQ(row->changeTime.Microseconds() / 1000000, reported.Microseconds() / 1000000);
    }
    const NullOr<ActionRun> run = reader.ReadLastRecordedRun(101);
    ASSERT_FALSE(run.IsNull());
    EXPECT_TRUE(run->ended);
    EXPECT_FALSE(run->failed);
  }
}

// The end is written as the run's lines left it: the completion's evaluation of the message
// may begin a new relevant period (the mark the run left gone already) before the engine
// writes the end.
TEST(ActionManagerHistory, AnEndIsWrittenAsTheCompletionMadeIt) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(2);
  ActionState& s = StartedWithAHistory(e, file);
  auto action = CountingStub(nullptr, 1);
  action->onEnd = [&] {
    s.SetCurrentLine(2);
    s.SetEndLine(2);
  };
  e.host.completion = [&](std::uint64_t, std::uint32_t) {
    s.SetTryCount(0);
    s.actionFlags |= ActionStateFlag::codeInForce;
    s.actionCode = 0;
  };
  e.manager.SetActiveAction(std::move(action));
  ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
  ActionHistoryIO reader(file, e.host.historyLog);
  ExpectLastRun(reader, 101, 1, 1, "Completed");
  const NullOr<ActionRun> run = reader.ReadLastRecordedRun(101);
  ASSERT_FALSE(run.IsNull());
  EXPECT_EQ(run->tryCount, 1);
  EXPECT_TRUE(run->ended);
  EXPECT_FALSE(run->failed);
}

// The running action writes its end to the notation (end time, and a failure with its code)
// as ActiveAction::RecordEnd does, when the engine asks.
void EndsAsTheRecordsMakeIt(StubAction& action, ActionState& s, Host& host, bool failed,
                            std::uint8_t code) {
  action.aborted = failed;
  action.onRecordEnd = [&s, &host, failed, code] {
    if (failed)
      s.actionFlags |= ActionStateFlag::codeInForce;
    s.actionCode = failed ? code : 0;
    s.SetEndLine(s.CurrentLine());
    s.SetEndTime(host.now);
  };
}

// The end's own time, and the failure of a run that could not be taken (226), are in the
// notation the completion saves, and in the record of the running action: an end refused
// under a lock and owed at the restart after a kill is written with them, on the site kept
// (the notation as that save left it) as on the site made anew (the record alone), not at
// the restart's time and not as a run that went well.
TEST(ActionManagerHistory, AnEndOwedAfterAKillKeepsItsOwnTimeAndCode) {
  struct Case {
    const char* name;
    bool failed;  // the take failed (226)
    bool anew;    // the site made anew at the restart
  };
  const Case cases[] = {
      {"ended well, the site kept", false, false},
      {"ended well, the site made anew", false, true},
      {"its take failed, the site kept", true, false},
      {"its take failed, the site made anew", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    Engine e(2);
    ActionState& s = StartedWithAHistory(e, file);
    s.SetCurrentLine(2);
    auto action = CountingStub(nullptr, 2);
    EndsAsTheRecordsMakeIt(*action, s, e.host, c.failed, 226);
    // What the completion's save holds: a kill after it leaves the site this notation.
    ActionState saved;
    e.host.completion = [&](std::uint64_t, std::uint32_t) {
      s.SetExitCode(7);
      s.actionFlags |= ActionStateFlag::exitCodeValid;
      saved = s;
    };
    e.manager.SetActiveAction(std::move(action));
    e.Step();  // the start is written and the first step runs
    e.host.now += TimeInterval::Second() * 3;
    const Instant ended = e.host.now;
    {
      HeldDatabase holder(path);
      ASSERT_TRUE(holder.Held());
      e.Step();  // the end, refused; the agent is killed here
      ASSERT_FALSE(e.manager.IsActiveAction());
      ASSERT_TRUE(holder.Release());
    }
    EXPECT_EQ(e.host.recordedEndTime, ended);
    // The restart, 25 seconds on.
    Engine restarted(2);
    restarted.host.now = ended + TimeInterval::Second() * 25;
    restarted.host.entries[0].info.flags &= ~MessageFlag::relevant;
    if (!c.anew)
      restarted.host.entries[1].state = saved;
    ActionManager::RecordedEnd recorded;
    recorded.failed = c.failed;
    recorded.endOwed = true;
    recorded.code = c.failed ? 226 : 0;
    recorded.exitCode = 7;
    recorded.exitCodeValid = true;
    recorded.endLine = e.host.recordedEndLine;
    recorded.endTime = e.host.recordedEndTime;
    restarted.manager.InitializeActionHistory(file);
    restarted.manager.RecordRestartEnd(101, 1, recorded);
    restarted.Step();
    ActionHistoryIO reader(file, restarted.host.historyLog);
    const NullOr<ActionRun> run = reader.ReadLastRecordedRun(101);
    ASSERT_FALSE(run.IsNull());
    EXPECT_TRUE(run->ended);
    EXPECT_EQ(run->failed, c.failed);
    EXPECT_EQ(run->code, c.failed ? 226 : 0);
    EXPECT_EQ(run->exitCode, 7);
    EXPECT_TRUE(run->exitCodeValid);
    EXPECT_EQ(run->end.Microseconds() / 1000000, ended.Microseconds() / 1000000);
    EXPECT_EQ(LastRunState(reader, 101), c.failed ? "Failed" : "Completed");
  }
}

// Whether a run's relevant period ended, as its end is recorded: the notation's run went not
// relevant, or a new period began; a notation that counts no run (its site made anew, the
// end made at a restart) knows only whether the action is relevant after the completion that
// just evaluated it, and tells nothing at any other time.
TEST(ActionManagerHistory, ARunsPeriodEndedAsItsNotationOrItsRelevanceSays) {
  struct Case {
    const char* name;
    std::uint16_t runs, tries;
    bool relevant, completed, ended;
  };
  const Case cases[] = {
      {"gone not relevant after the run", 1, 1, false, false, true},
      {"a new period began", 1, 0, true, false, true},
      {"the run's period goes on", 1, 1, true, false, false},
      {"made anew, not relevant after its completion", 0, 0, false, true, true},
      {"made anew, relevant after its completion", 0, 0, true, true, false},
      {"made anew, not relevant, no completion", 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(2);
    Host::Row& row = e.host.entries[1];
    row.state.SetRunCount(c.runs);
    row.state.SetTryCount(c.tries);
    if (!c.relevant)
      row.info.flags &= ~MessageFlag::relevant;
    EXPECT_EQ(e.manager.RunPeriodEnded(101, 1, c.completed), c.ended);
  }
}

// A run whose take failed (226) is written failed with that code, with no kill: a site made
// anew takes the code back in force, as the site kept holds it.
TEST(ActionManagerHistory, ARunWhoseTakeFailedIsWrittenFailedWithItsCode) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(2);
  ActionState& s = StartedWithAHistory(e, file);
  auto action = CountingStub(nullptr, 1);
  EndsAsTheRecordsMakeIt(*action, s, e.host, true, 226);
  e.manager.SetActiveAction(std::move(action));
  ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
  ActionHistoryIO reader(file, e.host.historyLog);
  const NullOr<ActionRun> run = reader.ReadLastRecordedRun(101);
  ASSERT_FALSE(run.IsNull());
  EXPECT_TRUE(run->ended);
  EXPECT_TRUE(run->failed);
  EXPECT_EQ(run->code, 226);
  EXPECT_EQ(LastRunState(reader, 101), "Failed");
  Engine anew(2);
  anew.host.entries[0].info.flags &= ~MessageFlag::relevant;
  WalkedAsASiteMadeAnew(anew, file);
  const ActionState& restored = anew.host.entries[1].state;
  EXPECT_NE(restored.actionFlags & ActionStateFlag::codeInForce, 0) << anew.host.CallsText();
  EXPECT_EQ(restored.actionCode, s.actionCode);
  EXPECT_EQ(restored.TryCount(), s.TryCount());
}

// The end's row holds the exit code the completion keeps, though the notation takes it only
// as the completion goes on.
TEST(ActionManagerHistory, AnEndsRowHoldsTheExitCodeOfItsRun) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(2);
  StartedWithAHistory(e, file);
  e.manager.SetActiveAction(CountingStub(nullptr, 1));  // its exit code 3, valid
  ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
  ActionHistoryIO reader(file, e.host.historyLog);
  const NullOr<ActionRun> run = reader.ReadLastRecordedRun(101);
  ASSERT_FALSE(run.IsNull());
  EXPECT_TRUE(run->ended);
  EXPECT_EQ(run->exitCode, 3);
  EXPECT_TRUE(run->exitCodeValid);
}

// A run read from the history while the end of its period waits for its next try (a site
// made anew meanwhile) is of an ended period: the action is in a new one and has not run in it.
TEST(ActionManagerHistory, ARunReadWhileItsPeriodEndWaitsIsOfAnEndedPeriod) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  Engine e(2);
  e.manager.InitializeActionHistory(LocationAt(path));
  Host::Row& row = e.host.entries[1];
  InItsFirstTry(e);
  e.manager.SetActiveAction(CountingStub(nullptr, 1));
  ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
  row.info.flags &= ~MessageFlag::relevant;
  {
    HeldDatabase holder(path);
    ASSERT_TRUE(holder.Held());
    e.Step();  // the period's end, refused
    ASSERT_TRUE(holder.Release());
  }
  // Its site made anew before the next try: the notation counts no run, relevant again.
  row.state = ActionState();
  row.info.flags |= MessageFlag::relevant;
  e.manager.AddRelevantAction(1, 101, false);
  e.host.calls.clear();
  e.Step();
  EXPECT_EQ(row.state.RunCount(), 1);
  EXPECT_EQ(row.state.TryCount(), 0) << "a new relevant period";
  EXPECT_EQ(e.host.CallsText().find("run taken"), std::string::npos) << e.host.CallsText();
}

// A group that went not relevant after its run (the walk keeps its period's end) is in a new
// relevant period when its site is made anew and it is relevant again: neither it nor its
// members take the earlier run back, so it runs again; one whose period goes on takes both.
TEST(ActionManagerHistory, AGroupWhosePeriodEndedAfterItsRunStartsANewOne) {
  for (const bool wentNotRelevant : {true, false}) {
    SCOPED_TRACE(wentNotRelevant ? "its period ended" : "its period goes on");
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    {
      Engine e(0);
      AddGroup(e.host);
      e.manager.InitializeActionHistory(file);
      {
        ActionHistoryIO seed(file, e.host.historyLog);
        ActionRun run;
        run.runCount = run.tryCount = 1;
        run.start = e.host.now;
        run.ended = true;
        seed.RecordRun(500, run, e.host.now, 0, U8("Completed"));
        seed.RecordRun(501, run, e.host.now, 0, U8("Completed"));
      }
      ActionState& leader = e.host.entries[0].state;
      leader.SetRunCount(1);
      leader.SetTryCount(1);
      if (wentNotRelevant)
        e.host.entries[0].info.flags &= ~MessageFlag::relevant;
      e.manager.AddRelevantAction(0, 500, false);
      e.Step();
    }
    Engine e(0);  // the site made anew, the group relevant
    AddGroup(e.host);
    e.manager.InitializeActionHistory(file);
    e.manager.AddRelevantAction(0, 500, false);
    e.host.calls.clear();
    e.Step();
    EXPECT_EQ(e.host.entries[0].state.RunCount(), 1);
    EXPECT_EQ(e.host.entries[0].state.TryCount(), wentNotRelevant ? 0 : 1);
    EXPECT_EQ(e.host.entries[1].state.TryCount(), wentNotRelevant ? 0 : 1);
    EXPECT_EQ(e.host.CallsText().find("run taken") == std::string::npos, wentNotRelevant)
        << e.host.CallsText();
  }
}

// A group of two members (501, 502) led by 500, at advice indices 0..2.
void AddGroupOfTwo(Host& host) {
  AddGroup(host);
  Host::Row member = Host::Action(502);
  member.leader = 0;
  host.Add(member);
}

// A group whose run the history holds open, its notation made anew: a member of that run
// that ended well (its end written, or closed at the start from the record of the running
// action, its end having waited for the history across a kill) leaves the group between
// members, running at the next one, as the kept notation has it, and the walk takes it on.
// A member cut off or failed, or no member of that run, leaves it a run never ended.
TEST(ActionManagerHistory, AGroupTakenBackBetweenItsMembersGoesOn) {
  enum class Member { none, open, completed, failed, earlier };
  struct Case {
    const char* name;
    bool groupEnded;
    Member first, second;
    bool recordedEnd;  // the record of the running action holds the first member's end
    // the group as the walk leaves it: its current member (0: not running, a run that
    // ended or one never ended, failed with no code in force)
    std::uint16_t current;
  };
  const Case cases[] = {
      {"a member's end that waited, closed from the record", false, Member::open, Member::none,
       true, 2},
      {"a member's end written before the stop", false, Member::completed, Member::none, false, 2},
      {"both members ended, the group's end not written", false, Member::completed,
       Member::completed, false, 3},
      {"the second member of an earlier run of the group", false, Member::completed,
       Member::earlier, false, 2},
      {"a member cut off", false, Member::open, Member::none, false, 0},
      {"a member that failed", false, Member::failed, Member::none, false, 0},
      {"no member of this run", false, Member::earlier, Member::none, false, 0},
      {"a group that ended", true, Member::completed, Member::completed, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(0);
    AddGroupOfTwo(e.host);
    const Instant groupStart = e.host.now - TimeInterval::Minute() * 5;
    {
      ActionHistoryIO seed(file, e.host.historyLog);
      const auto seedRun = [&](std::uint64_t id, bool ended, bool failed, Instant start) {
        ActionRun run;
        run.runCount = run.tryCount = 1;
        run.start = start;
        run.ended = ended;
        run.failed = failed;
        run.end = ended ? start + TimeInterval::Minute() : Instant();
        const char* state = !ended ? "Running" : failed ? "Failed" : "Completed";
        seed.RecordRun(
            id, run, start, 0,
            UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(state),
                             reinterpret_cast<const std::uint8_t*>(state) + std::strlen(state)));
      };
      seedRun(500, c.groupEnded, false, groupStart);
      const Member members[] = {c.first, c.second};
      for (int k = 0; k < 2; ++k) {
        const Instant start = members[k] == Member::earlier
                                  ? groupStart - TimeInterval::Hour()
                                  : groupStart + TimeInterval::Minute() * (k + 1);
        if (members[k] != Member::none)
          seedRun(501 + k, members[k] != Member::open, members[k] == Member::failed, start);
      }
    }
    e.manager.InitializeActionHistory(file);
    if (c.recordedEnd) {
      ActionManager::RecordedEnd recorded;
      recorded.failed = false;
      recorded.endOwed = true;
      e.manager.RecordRestartEnd(501, 1, recorded);
    }
    e.manager.AddRelevantAction(0, 500, false);
    e.Step();
    const ActionState& leader = e.host.entries[0].state;
    EXPECT_EQ(leader.RunCount(), 1);
    EXPECT_EQ(leader.TryCount(), 1);
    EXPECT_EQ(leader.EndLine(), c.current != 0 ? 0xFFFF : 0);
    if (c.current != 0) {
      EXPECT_EQ(leader.CurrentLine(), c.current);
      EXPECT_EQ(TakenIndices(e.host), std::vector<std::uint32_t>{0}) << e.host.CallsText();
    }
    EXPECT_EQ((leader.actionFlags & ActionStateFlag::codeInForce) != 0, false);
    EXPECT_NE(e.host.entries[0].info.flags & MessageFlag::failed, 0u);
    // The first member's run is as it ended, never one cut off, once the record closed it.
    ActionHistoryIO read(file, e.host.historyLog);
    const NullOr<ActionRun> first = read.ReadLastRecordedRun(501);
    ASSERT_FALSE(first.IsNull());
    EXPECT_EQ(first->ended, c.first != Member::open || c.recordedEnd);
  }
}

// The take starts a group's first member and then the group, a moment later: here the
// history's whole seconds fall between the two starts. The history still holds that member
// as one of this run of the group: its notation made anew, the group taken back goes on to
// its next member, whether the member's end was written or refused (another process held the
// history) and closed at the next start from the record of the running action. The member
// takes back the line its end left (the running action moved only its current line), as the
// kept notation holds it.
TEST(ActionManagerHistory, AGroupStartedJustAfterItsFirstMemberGoesOnFromIt) {
  for (const bool endWritten : {true, false}) {
    SCOPED_TRACE(endWritten ? "the member's end written" : "its end refused, then a kill");
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    const Instant groupStart = Instant() + TimeInterval::Day() * 20000 - TimeInterval::Minute();
    std::uint16_t recordedLine = 0;  // the record of the running action keeps it
    {
      Engine e(0);
      AddGroupOfTwo(e.host);
      e.manager.InitializeActionHistory(file);
      ActionState& leader = e.host.entries[0].state;
      leader.SetRunCount(1);
      leader.SetTryCount(1);
      leader.SetStartTime(groupStart);
      leader.SetCurrentLine(1);
      leader.SetEndLine(0xFFFF);
      ActionState& member = e.host.entries[1].state;
      member.SetRunCount(1);
      member.SetTryCount(1);
      member.SetStartTime(groupStart - TimeInterval::Millisecond());
      member.SetCurrentLine(1);
      auto action = std::make_unique<StubAction>();
      action->id = 501;
      action->onEnd = [&] {
        member.SetEndTime(e.host.now);
        member.SetCurrentLine(3);
        leader.SetCurrentLine(2);  // it ended well: the group goes on
      };
      e.manager.SetActiveAction(std::move(action));
      e.Step();  // the start is in the history
      if (endWritten) {
        e.Step();
      } else {
        HeldDatabase holder(path);
        ASSERT_TRUE(holder.Held());
        e.Step();  // the end, refused; the agent is killed before the lock goes
        ASSERT_TRUE(holder.Release());
      }
      ASSERT_FALSE(e.manager.IsActiveAction());
      EXPECT_EQ(member.EndLine(), 3);
      recordedLine = e.host.recordedEndLine;
    }
    Engine e(0);  // the site made anew
    AddGroupOfTwo(e.host);
    e.manager.InitializeActionHistory(file);
    if (!endWritten) {
      ActionManager::RecordedEnd recorded;
      recorded.failed = false;
      recorded.endOwed = true;
      recorded.endLine = recordedLine;
      e.manager.RecordRestartEnd(501, 1, recorded);
    }
    e.manager.AddRelevantAction(0, 500, false);
    e.Step();
    const ActionState& leader = e.host.entries[0].state;
    EXPECT_EQ(leader.EndLine(), 0xFFFF) << e.host.CallsText();
    EXPECT_EQ(leader.CurrentLine(), 2);
    EXPECT_EQ(TakenIndices(e.host), std::vector<std::uint32_t>{0}) << e.host.CallsText();
    EXPECT_EQ(e.host.entries[1].state.CurrentLine(), 3);
    EXPECT_EQ(e.host.entries[1].state.EndLine(), 3);
  }
}

// The action recorded as running at the last stop, its site made anew: its message reaches
// the index, and a walk (a report's) comes before the start has made its end from the record.
// The walk takes no run of it, or of its group, from the history meanwhile: the history's run
// of it is still open, and taken so it would be a run cut off (failed; a group that never
// goes on). Once the end is made the walk takes the run as it ended: the group goes on to its
// next member.
TEST(ActionManagerHistory, ARunWhoseRestartEndIsAwaitedIsNotTakenFromTheHistory) {
  struct Case {
    const char* name;
    bool group;
    std::uint64_t awaited;  // the action recorded as running
    std::uint32_t index;    // its advice index
  };
  const Case cases[] = {
      {"a group's first member", true, 501, 1},
      {"a single action", false, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(c.group ? 0 : 1);
    if (c.group)
      AddGroupOfTwo(e.host);
    const Instant start = e.host.now - TimeInterval::Minute() * 5;
    {
      ActionHistoryIO seed(file, e.host.historyLog);
      ActionRun run;
      run.runCount = run.tryCount = 1;
      run.start = start;
      if (c.group)
        seed.RecordRun(500, run, start, 0, U8("Running"));
      run.start = start + TimeInterval::Minute();
      seed.RecordRun(c.awaited, run, run.start, 0, U8("Running"));
    }
    e.manager.InitializeActionHistory(file);
    e.manager.AwaitRestartEnd(c.awaited);
    if (c.group)
      e.manager.AddRelevantAction(0, 500, false);
    e.Step();
    const ActionState& taken = e.host.entries[0].state;
    EXPECT_EQ(taken.RunCount(), 0) << e.host.CallsText();
    EXPECT_TRUE(TakenIndices(e.host).empty()) << e.host.CallsText();

    ActionManager::RecordedEnd recorded;
    recorded.failed = false;
    recorded.endOwed = true;
    e.manager.RecordRestartEnd(c.awaited, c.index, recorded);
    e.Step();
    EXPECT_EQ(taken.RunCount(), 1) << e.host.CallsText();
    EXPECT_EQ(taken.TryCount(), 1);
    EXPECT_EQ(taken.actionFlags & ActionStateFlag::codeInForce, 0) << e.host.CallsText();
    if (c.group) {
      EXPECT_EQ(taken.CurrentLine(), 2);
      EXPECT_EQ(taken.EndLine(), 0xFFFF);
      EXPECT_EQ(TakenIndices(e.host), std::vector<std::uint32_t>{0}) << e.host.CallsText();
    }
  }
}

// The end a restart makes of the run the last stop cut off is kept as every end is: before
// the history is open at start-up it waits, and is written before anything is taken; a run
// that did not reach its end is failed whatever its state says. An end saved before the stop
// whose history write waited (endOwed) is written from the notation as it was made. A notation
// that knows of no run (its site made anew) has no end to tell: the record of the running
// action closes the history's open run, so that the walk takes the run as it ended and not as
// one cut off. The record goes once the history holds the end.
TEST(ActionManagerHistory, TheEndARestartMakesIsInTheHistory) {
  struct Case {
    const char* name;
    bool failed, endOwed, periodEnded;  // the record
    std::uint16_t runs;                 // the notation's run count
    bool rowEnded;                      // the history's row held the end already
    const char* state;                  // the history's state after the next step
    bool rowFailed, exitCodeValid, rowPeriodEnded;
    // After the walk of the site made anew: the message's failed mark (the run failed, or
    // ran and is still relevant), and the try count (0: a new period). No code is in force:
    // the end a restart makes holds none, and the site kept states the run failed, not held.
    bool markedFailed;
    std::uint16_t tries;
  };
  const Case cases[] = {
      {"a run cut off by the stop", true, false, false, 2, false, "Failed", true, false, false,
       true, 1},
      {"a run that reached its end before the stop", false, false, false, 2, false, "Completed",
       false, false, false, true, 1},
      {"an end saved, its history write lost", false, true, false, 2, false, "Completed", false,
       true, false, true, 1},
      {"a notation that knows of no run", true, false, false, 0, false, "Failed", true, false,
       false, true, 1},
      {"an end saved, the site made anew", false, true, false, 0, false, "Completed", false, true,
       false, true, 1},
      {"a failed end saved, the site made anew", true, true, false, 0, false, "Failed", true, true,
       false, true, 1},
      {"an end and its period's end saved, the site made anew", false, true, true, 0, false,
       "Completed", false, true, true, false, 0},
      {"the history holds the end", true, true, false, 0, true, "Completed", false, false, false,
       true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    {
      Host host;
      ActionHistoryIO seed(file, host.historyLog);
      ActionRun run;
      run.runCount = 2;
      run.tryCount = 1;
      seed.RecordRun(100, run, Instant(), 0, U8("Running"));
      if (c.rowEnded) {
        run.ended = true;
        seed.RecordRun(100, run, Instant(), 0, U8("Completed"));
      }
    }
    Engine e(1);
    ActionState& s = e.host.entries[0].state;
    s.SetRunCount(c.runs);
    s.SetTryCount(c.runs != 0 ? 1 : 0);
    if (c.endOwed && c.failed)
      s.actionFlags |= ActionStateFlag::codeInForce;
    if (c.endOwed)
      s.actionFlags |= ActionStateFlag::exitCodeValid;  // as the end made left it
    ActionManager::RecordedEnd recorded;
    recorded.failed = c.failed;
    recorded.endOwed = c.endOwed;
    recorded.periodEnded = c.periodEnded;
    recorded.exitCodeValid = c.endOwed;
    e.manager.RecordRestartEnd(100, 0, recorded);  // before the history is open
    e.manager.InitializeActionHistory(file);
    e.Step();
    {
      ActionHistoryIO reader(file, e.host.historyLog);
      EXPECT_EQ(LastRunState(reader, 100), c.state);
      const NullOr<ActionRun> last = reader.ReadLastRecordedRun(100);
      ASSERT_FALSE(last.IsNull());
      EXPECT_TRUE(last->ended);
      EXPECT_EQ(last->failed, c.rowFailed);
      EXPECT_EQ(last->exitCodeValid, c.exitCodeValid);
      EXPECT_EQ(last->periodEnded, c.rowPeriodEnded);
      EXPECT_LE(last->start.Microseconds(), last->end.Microseconds());
    }
    EXPECT_EQ(e.host.activeRecord, std::vector<std::string>({"end saved", "clear"}));
    if (c.runs != 0)
      continue;
    // The site made anew: the walk takes the run as its end left it.
    Engine anew(1);
    WalkedAsASiteMadeAnew(anew, file);
    const ActionState& restored = anew.host.entries[0].state;
    EXPECT_EQ((restored.actionFlags & ActionStateFlag::codeInForce) != 0, false)
        << anew.host.CallsText();
    EXPECT_EQ(restored.actionCode, 0);
    EXPECT_EQ((anew.host.entries[0].info.flags & MessageFlag::failed) != 0, c.markedFailed)
        << anew.host.CallsText();
    EXPECT_EQ(restored.TryCount(), c.tries) << anew.host.CallsText();
  }
}

// An end made before the stop whose history write waited (endOwed) is written at the restart
// as it was made: from the notation while it still counts the run the history holds open (its
// end time, code, exit code and line), else with the record's outcome (its failure code and
// exit code), ended at the notation's end time while the notation names that run (a new
// period began since), else at the one the record kept (a site made anew), and at the
// restart's only when nothing else knows it; its line is the
// one the record kept of the end (the start's when it kept none), which a site made anew
// takes back as its lines. No end is before its run's start, whatever the clock did.
TEST(ActionManagerHistory, AnEndOwedAtARestartIsWrittenAsItWasMade) {
  enum class End { notations, restarts, runsStart };
  struct Case {
    const char* name;
    std::uint16_t runs, tries;  // the notation at the restart
    bool failed;                // the run's outcome, in the notation and the record
    bool clockBack;             // the clock set back before the run's start, from the end on
    bool rowFailed;
    std::uint8_t code;
    End end;
    std::uint16_t recordLine;  // the end's line the record kept (0: none)
    std::uint16_t line;
    bool recordEnd = true;  // the record kept the end's time
    bool endOwed = true;    // else the kill came in the completion, before the end was saved
  };
  const Case cases[] = {
      {"the notation counts the run, failed", 2, 1, true, false, true, 213, End::notations, 3, 3},
      {"the notation counts the run, ended well", 2, 1, false, false, false, 0, End::notations, 3,
       3},
      {"a new period began since", 2, 0, true, false, true, 213, End::notations, 3, 3},
      {"the site made anew", 0, 0, true, false, true, 213, End::notations, 3, 3},
      {"the site made anew, its run ended well", 0, 0, false, false, false, 0, End::notations, 3,
       3},
      {"the site made anew, the record kept no line", 0, 0, false, false, false, 0, End::notations,
       0, 1},
      {"the site made anew, the record kept no end time", 0, 0, false, false, false, 0,
       End::restarts, 3, 3, false},
      {"the site made anew, the clock set back", 0, 0, true, true, true, 213, End::runsStart, 3, 3},
      {"the notation counts the run, the clock set back", 2, 1, true, true, true, 213,
       End::runsStart, 3, 3},
      {"the site made anew, killed in its completion", 0, 0, false, false, false, 0, End::notations,
       3, 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(1);
    const Instant start = e.host.now - TimeInterval::Hour() * 2;
    const Instant ended =
        c.clockBack ? start - TimeInterval::Hour() : start + TimeInterval::Minute();
    {
      ActionHistoryIO seed(file, e.host.historyLog);
      ActionRun run;
      run.runCount = 2;
      run.tryCount = 1;
      run.start = start;
      seed.RecordRun(100, run, start, 1, U8("Running"));
    }
    ActionState& s = e.host.entries[0].state;
    if (c.runs != 0) {
      // The notation as the end left it (a new period: its try count reset since, and the
      // mark of a new action).
      s.SetRunCount(c.runs);
      s.SetTryCount(c.tries);
      s.SetStartTime(start);
      s.SetEndTime(ended);
      s.SetCurrentLine(3);
      s.SetEndLine(c.tries != 0 ? 3 : 0);
      s.SetExitCode(9);
      s.actionFlags |= ActionStateFlag::started | ActionStateFlag::exitCodeValid;
      if (c.failed || c.tries == 0)
        s.actionFlags |= ActionStateFlag::codeInForce;
      s.actionCode = c.failed && c.tries != 0 ? 213 : 0;
    }
    if (c.clockBack)
      e.host.now = start - TimeInterval::Minute() * 30;
    ActionManager::RecordedEnd recorded;
    recorded.failed = c.failed;
    recorded.endOwed = c.endOwed;
    recorded.code = 213;  // a download's failure at the run's start
    recorded.exitCode = 9;
    recorded.exitCodeValid = true;
    recorded.endLine = c.recordLine;
    recorded.endTime = c.recordEnd ? ended : Instant();
    const Instant restart = e.host.now;
    e.manager.RecordRestartEnd(100, 0, recorded);
    e.host.now += TimeInterval::Minute();  // the history opens later
    e.manager.InitializeActionHistory(file);
    e.Step();
    ActionHistoryIO reader(file, e.host.historyLog);
    const NullOr<ActionRun> last = reader.ReadLastRecordedRun(100);
    ASSERT_FALSE(last.IsNull());
    EXPECT_TRUE(last->ended);
    EXPECT_EQ(last->tryCount, 1);
    EXPECT_EQ(last->failed, c.rowFailed);
    EXPECT_EQ(last->code, c.code);
    EXPECT_EQ(last->exitCode, 9);
    EXPECT_TRUE(last->exitCodeValid);
    const Instant end = c.end == End::notations ? ended : c.end == End::restarts ? restart : start;
    EXPECT_EQ(last->end.Microseconds() / 1000000, end.Microseconds() / 1000000);
    EXPECT_EQ(last->start.Microseconds() / 1000000, start.Microseconds() / 1000000);
    EXPECT_EQ(LastRunState(reader, 100), c.rowFailed ? "Failed" : "Completed");
    EXPECT_EQ(reader.ReadLastRun(100)->line, c.line);
    ASSERT_FALSE(e.host.activeRecord.empty());
    EXPECT_EQ(e.host.activeRecord.back(), "clear");
    if (c.runs != 0)
      continue;
    // The site made anew again: its lines are the run's end's, as the site kept states them.
    Engine anew(1);
    WalkedAsASiteMadeAnew(anew, file);
    EXPECT_EQ(anew.host.entries[0].state.CurrentLine(), c.line) << anew.host.CallsText();
    EXPECT_EQ(anew.host.entries[0].state.EndLine(), c.line) << anew.host.CallsText();
  }
}

// A member's end closed at a restart from the record ends its group's run too when the
// group's notation says that end ended it (a failed member); a group still running keeps its
// run open.
TEST(ActionManagerHistory, AMembersEndFromTheRecordEndsTheGroupItEnded) {
  for (const bool groupEnded : {true, false}) {
    SCOPED_TRACE(groupEnded ? "the member's end ended the group" : "the group goes on");
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(0);
    AddGroupOfTwo(e.host);
    const Instant start = e.host.now - TimeInterval::Minute() * 5;
    {
      ActionHistoryIO seed(file, e.host.historyLog);
      ActionRun run;
      run.runCount = run.tryCount = 1;
      run.start = start;
      seed.RecordRun(500, run, start, 1, U8("Running"));
      seed.RecordRun(501, run, start, 0, U8("Running"));
    }
    ActionState& leader = e.host.entries[0].state;
    leader.SetRunCount(1);
    leader.SetTryCount(1);
    leader.SetStartTime(start);
    leader.SetCurrentLine(groupEnded ? 1 : 2);
    leader.SetEndLine(groupEnded ? 0 : 0xFFFF);
    if (groupEnded) {
      leader.actionFlags |= ActionStateFlag::codeInForce;
      leader.actionCode = 228;  // a member failed
    }
    ActionState& member = e.host.entries[1].state;
    member.SetRunCount(1);
    member.SetTryCount(1);
    member.SetStartTime(start);
    member.SetEndTime(start + TimeInterval::Minute());
    if (groupEnded)
      member.actionFlags |= ActionStateFlag::codeInForce;
    ActionManager::RecordedEnd recorded;
    recorded.failed = groupEnded;
    recorded.endOwed = true;
    e.manager.InitializeActionHistory(file);
    e.manager.RecordRestartEnd(501, 1, recorded);
    ActionHistoryIO reader(file, e.host.historyLog);
    ASSERT_TRUE(reader.ReadLastRecordedRun(501)->ended);
    const NullOr<ActionRun> group = reader.ReadLastRecordedRun(500);
    ASSERT_FALSE(group.IsNull());
    EXPECT_EQ(group->ended, groupEnded);
    EXPECT_EQ(group->failed, groupEnded);
    EXPECT_EQ(LastRunState(reader, 500), groupEnded ? "Failed" : "Running");
  }
}

// The history holds a run's start before its first step, and its end once it completed.
TEST(ActionManagerHistory, ARunsStartAndEndAreInTheHistory) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(2);
  e.manager.InitializeActionHistory(file);
  int steps = 0;
  auto action = CountingStub(&steps, 2);
  ActionState& s = e.host.entries[1].state;
  s.SetRunCount(4);
  s.SetTryCount(1);
  // As a start leaves the notation: at line 0, the last run's end line kept.
  s.SetCurrentLine(0);
  s.SetEndLine(5);
  action->onEnd = [&] { s.SetCurrentLine(3); };
  e.manager.SetActiveAction(std::move(action));
  ActionHistoryIO reader(file, e.host.historyLog);
  EXPECT_TRUE(reader.ReadLastRun(101).IsNull());
  e.Step();
  EXPECT_EQ(steps, 1);
  ExpectLastRun(reader, 101, 4, 1, "Running");
  EXPECT_EQ(reader.ReadLastRun(101)->line, 0) << "the start's line, not the last run's end";
  e.Step();
  EXPECT_FALSE(e.manager.IsActiveAction());
  EXPECT_EQ(LastRunState(reader, 101), "Completed");
  EXPECT_EQ(reader.ReadLastRun(101)->line, 3) << "the line the run ended at";
}

// Group 500 (entry 0, its member 501 at entry 1) running its second run at its first member,
// the engine's history in the file.
ActionState& GroupInItsSecondRun(Engine& e, const FileLocation& file) {
  AddGroup(e.host);
  e.manager.InitializeActionHistory(file);
  ActionState& leader = e.host.entries[0].state;
  leader.SetRunCount(2);
  leader.SetTryCount(1);
  leader.SetCurrentLine(1);
  leader.SetEndLine(0xFFFF);  // running
  return leader;
}

// A group's run is in the history from its member's start: running while its members run,
// ended when a member's end ended it (a failed member), when the group ended, or when the
// walk ended it as its relevance went.
TEST(ActionManagerHistory, AGroupsRunIsInTheHistoryFromItsMembersStartToItsEnd) {
  enum class End { group, failedMember, relevanceGone };
  for (const End end : {End::group, End::failedMember, End::relevanceGone}) {
    const bool memberFails = end == End::failedMember;
    SCOPED_TRACE(end == End::group ? "the group ends"
                 : memberFails     ? "a failed member ends it"
                                   : "its relevance goes");
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(0);
    ActionState& leader = GroupInItsSecondRun(e, file);
    auto action = std::make_unique<StubAction>();
    if (memberFails)
      action->onEnd = [&] {
        leader.actionFlags |= ActionStateFlag::codeInForce;
        leader.SetEndLine(0);
      };
    e.manager.SetActiveAction(std::move(action));
    ActionHistoryIO reader(file, e.host.historyLog);
    e.Step();
    ExpectLastRun(reader, 500, 2, 1, "Running");
    e.Step();
    ASSERT_FALSE(e.manager.IsActiveAction());
    EXPECT_EQ(LastRunState(reader, 101), "Completed");
    if (end == End::group) {
      EXPECT_EQ(LastRunState(reader, 500), "Running");
      leader.SetEndLine(0);
      e.manager.RecordGroupEnd(0);
    }
    if (end == End::relevanceGone) {
      EXPECT_EQ(LastRunState(reader, 500), "Running");
      e.host.entries[0].info.flags &= ~MessageFlag::relevant;
      e.manager.AddRelevantAction(0, 500, false);
      e.Step();
      EXPECT_NE(e.host.CallsText().find("group ended 0"), std::string::npos);
    }
    ExpectLastRun(reader, 500, 2, 1, memberFails ? "Failed" : "Completed");
  }
}

// A report's analysis of a group's run that the history refused while a member ran is older
// than the group's end that member's refused end made: written after it, it would state the
// ended group as running. The end drops it, as it drops the member's own.
TEST(ActionManagerHistory, AGroupsAnalysisRefusedWhileItRanIsNotWrittenAfterItsEnd) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  const FileLocation file = LocationAt(path);
  Engine e(0);
  ActionState& leader = GroupInItsSecondRun(e, file);
  auto action = std::make_unique<StubAction>();
  action->onEnd = [&] {
    // The member failed: its end ends the group.
    leader.actionFlags |= ActionStateFlag::codeInForce;
    leader.actionCode = 228;
    leader.SetEndLine(0);
  };
  e.manager.SetActiveAction(std::move(action));
  e.Step();  // the member's start and the group's, written
  {
    HeldDatabase holder(path);
    ASSERT_TRUE(holder.Held());
    e.manager.UpdatePerActionInstantiationState(500, 2, 1, e.host.now, 1, U8("Running"));
    e.Step();  // the member's end, and the group's, refused
    ASSERT_FALSE(e.manager.IsActiveAction());
    ASSERT_TRUE(holder.Release());
  }
  for (int i = 0; i < 3; ++i) {
    e.host.now += TimeInterval::Second() * 6;
    e.Step();
  }
  ActionHistoryIO reader(file, e.host.historyLog);
  ExpectLastRun(reader, 500, 2, 1, "Failed");
  const NullOr<ActionRun> group = reader.ReadLastRecordedRun(500);
  ASSERT_FALSE(group.IsNull());
  EXPECT_TRUE(group->ended);
  EXPECT_EQ(group->code, 228);
}

// A write of the history that fails (here its journal cannot be made: a folder has its
// name) is a failed save: no line runs until the history holds the run's start, and no
// other action is taken until it holds its end.
TEST(ActionManagerHistory, NothingRunsUntilTheHistoryHoldsTheRun) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  const std::string journal = dir.File("ActionHistory.db-journal");
  Engine e(2);
  e.manager.InitializeActionHistory(file);
  ASSERT_NE(e.manager.History(), nullptr);
  int steps = 0;
  auto action = CountingStub(&steps, 2);
  ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
  e.manager.SetActiveAction(std::move(action));
  e.Step();
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_EQ(steps, 0);
  // The start reaches the history: the action runs.
  ASSERT_EQ(::rmdir(journal.c_str()), 0);
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_EQ(steps, 1);
  // It ends while the history cannot be written: nothing else is taken.
  ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
  e.Step();
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(e.manager.IsActiveAction());
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_TRUE(e.host.taken.empty());
  ASSERT_EQ(::rmdir(journal.c_str()), 0);
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_FALSE(e.host.taken.empty());
  ActionHistoryIO reader(file, e.host.historyLog);
  EXPECT_EQ(LastRunState(reader, 101), "Completed");
}

// A report from a notation that knows of no run (its site made anew) leaves the record of
// the run the history holds; the report of a later period, or of the run itself, writes.
TEST(ActionManagerHistory, AReportOfNoRunLeavesTheRecordOfARun) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(0);
  e.manager.InitializeActionHistory(file);
  ActionHistoryIO reader(file, e.host.historyLog);
  e.manager.UpdatePerActionInstantiationState(7, 1, 1, e.host.now, 4, U8("Completed"));
  e.manager.UpdatePerActionInstantiationState(7, 0, 0, e.host.now, 0, U8("Not Relevant"));
  EXPECT_EQ(reader.ReadLastRun(7)->activeCount, 1u);
  e.manager.UpdatePerActionInstantiationState(7, 1, 1, e.host.now, 4, U8("Fixed"));
  EXPECT_EQ(LastRunState(reader, 7), "Fixed");
  e.manager.UpdatePerActionInstantiationState(7, 1, 0, e.host.now, 0, U8("Evaluating"));
  EXPECT_EQ(reader.ReadLastRun(7)->totalActiveCount, 2u);
  EXPECT_EQ(reader.ReadLastRun(7)->activeCount, 0u);
}

// A store that cannot be opened (here its folder is missing) is opened again, once in 5
// seconds: meanwhile no action is taken and none runs, and the client log says so once.
TEST(ActionManagerHistory, AStoreThatCannotBeOpenedIsOpenedAgainAndHoldsEveryRunBack) {
  TempFolder dir;
  const std::string folder = dir.File("later");
  const FileLocation file = LocationAt(folder + "/ActionHistory.db");
  Engine e(2);
  e.manager.InitializeActionHistory(file);
  EXPECT_EQ(e.manager.History(), nullptr);
  e.manager.UpdatePerActionInstantiationState(7, 1, 1, e.host.now, 1, U8("Running"));
  for (int i = 0; i < 3; ++i) {
    e.host.now += TimeInterval::Second() * 5;
    e.Step();
  }
  EXPECT_TRUE(e.host.taken.empty());
  ASSERT_EQ(e.host.clientLog.size(), 1u);
  EXPECT_EQ(e.host.clientLog[0].rfind("The action history cannot be opened, actions wait: ", 0),
            0u);
  // A start taken meanwhile does not run until the history holds it.
  int steps = 0;
  auto action = CountingStub(&steps, 2);
  e.host.entries[1].state.SetRunCount(1);
  e.host.entries[1].state.SetTryCount(1);
  e.manager.SetActiveAction(std::move(action));
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_EQ(steps, 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  e.Step();  // the next try is not due yet
  EXPECT_EQ(e.manager.History(), nullptr);
  EXPECT_EQ(steps, 0);
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  ASSERT_NE(e.manager.History(), nullptr);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(e.host.clientLog.back(), "The action history is open");
  ExpectLastRun(*e.manager.History(), 101, 1, 1, "Running");
}

// Without a store given the engine keeps no history and holds nothing back.
TEST(ActionManagerHistory, WithoutAStoreNothingIsHeldBack) {
  Engine e(1);
  EXPECT_TRUE(e.manager.HistoryOpen());
  EXPECT_EQ(e.manager.StartRecorded(100, 0), std::optional<bool>(true));
  e.Step();
  EXPECT_FALSE(e.host.taken.empty());
}

// After a restart the history tells whether the start of the run the notation counts was
// kept: a start it does not hold never began.
TEST(ActionManagerHistory, TheHistoryTellsWhetherTheRecordedStartBegan) {
  struct Case {
    const char* name;
    std::uint16_t total, active;  // the history's last row; total 0: none
    std::uint16_t first, second;  // the notation's counts
    bool held;
  };
  const Case cases[] = {
      {"no row, a first start", 0, 0, 1, 1, false},
      {"no row, no start", 0, 0, 0, 0, false},
      {"the start's row", 1, 1, 1, 1, true},
      {"a retry whose start is not held", 2, 1, 2, 2, false},
      {"a period whose start is not held", 1, 1, 2, 1, false},
      {"a report of the period before its run", 2, 0, 2, 1, false},
      {"a report of the run after its start", 2, 3, 2, 2, true},
      {"a site made anew", 3, 1, 0, 0, true},
      // The save of the new period's start was lost: the notation is the one before it.
      {"a new period whose start's save was lost", 1, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(1);
    if (c.total != 0)
      SeedRun(file, e.host, 100, c.total, c.active, "Running");
    e.manager.InitializeActionHistory(file);
    e.host.entries[0].state.SetRunCount(c.first);
    e.host.entries[0].state.SetTryCount(c.second);
    EXPECT_EQ(e.manager.StartRecorded(100, 0), std::optional<bool>(c.held));
  }
  // A history that cannot be opened tells nothing.
  TempFolder dir;
  Engine e(1);
  e.manager.InitializeActionHistory(LocationAt(dir.File("missing/ActionHistory.db")));
  EXPECT_EQ(e.manager.StartRecorded(100, 0), std::nullopt);
}

// A start taken back leaves the notation counting no run, of the action or of its whole
// group, and the walk takes the runs the history holds: none here, so it is taken again.
TEST(ActionManagerHistory, AStartTakenBackIsTakenAgain) {
  for (const std::uint32_t at : {0u, 1u}) {
    SCOPED_TRACE(at == 0 ? "a group" : "its member");
    TempFolder dir;
    Engine e(0);
    AddGroup(e.host);
    e.host.Add(Host::Action(600));
    e.manager.InitializeActionHistory(LocationAt(dir.File("ActionHistory.db")));
    for (std::uint32_t i = 0; i < 3; ++i) {
      ActionState& s = e.host.entries[i].state;
      s.SetRunCount(1);
      s.SetTryCount(1);
      s.SetCurrentLine(1);
      s.SetStartTime(Instant(77));
      s.actionCode = 3;
      s.actionFlags = ActionStateFlag::started | ActionStateFlag::userAccepted;
    }
    e.host.entries[0].state.SetEndLine(0xFFFF);
    e.manager.AddRelevantAction(0, 500, false);
    e.manager.TakeBackStart(at);
    for (std::uint32_t i = 0; i < 2; ++i) {
      const ActionState& s = e.host.entries[i].state;
      EXPECT_EQ(std::vector<int>({s.RunCount(), s.TryCount(), s.CurrentLine(), s.EndLine(),
                                  static_cast<int>(s.StartTime().Microseconds()), s.actionCode,
                                  s.actionFlags & ~ActionStateFlag::codeInForce}),
                std::vector<int>(7, 0));
    }
    EXPECT_EQ(e.host.entries[2].state.TryCount(), 1);  // another action keeps its run
    e.Step();
    ASSERT_EQ(e.host.taken.size(), 1u);
    EXPECT_EQ(e.host.taken[0].adviceIndex, 0u);
  }
}

// Whether a case of a table that needs a peer runs: without it the case is skipped with a
// word, or fails under CI.
bool CaseHasPeer(bool available, const std::string& peer) {
  const PeerDecision decision = DecidePeer(available, UnderCI());
  if (decision == PeerDecision::kFail)
    ADD_FAILURE() << MissingPeerMessage(peer, decision);
  else if (decision == PeerDecision::kSkip)
    std::cout << MissingPeerMessage(peer, decision) << "\n";
  return decision == PeerDecision::kRun;
}

// A history whose connection cannot write is a history not opened: a file that opens for
// reading alone (marked immutable, its folder mounted read-only) and one moved away while
// open (every write "attempt to write a readonly database"). No line of the start runs
// meanwhile; the history is closed and opened again every 5 seconds, and once the fault is
// over the start is written and the action runs at the next try.
TEST(ActionManagerHistory, AHistoryThatCannotWriteIsOpenedAgain) {
  enum class Fault { immutable, readOnlyMount, movedAway };
  struct Case {
    const char* name;
    Fault fault;
    bool atTheOpen;  // the history opens under the fault, else it comes once it is open
  };
  const Case cases[] = {
      {"its file marked immutable", Fault::immutable, true},
      {"its folder mounted read-only", Fault::readOnlyMount, true},
      {"its file moved away while open", Fault::movedAway, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string folder = dir.File("global");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/ActionHistory.db";
    const FileLocation file = LocationAt(path);
    {
      Host host;
      ActionHistoryIO made(file, host.historyLog);  // the tables of an earlier start
    }
    std::unique_ptr<ImmutableFile> mark;
    std::unique_ptr<PrivateReadOnlyBind> mount;
    auto lift = [&] {
      if (mark)
        mark->Clear();
      if (mount)
        mount->Clear();
    };
    if (c.fault == Fault::immutable) {
      mark = std::make_unique<ImmutableFile>(path);
      if (!CaseHasPeer(mark->Set(), "the immutable mark: " + mark->Why()))
        continue;
    } else if (c.fault == Fault::readOnlyMount) {
      mount = std::make_unique<PrivateReadOnlyBind>(folder);
      if (!CaseHasPeer(mount->Mounted(), "a read-only mount of the test's own: " + mount->Why()))
        continue;
    }
    Engine e(2);
    e.manager.InitializeActionHistory(file);
    EXPECT_EQ(e.manager.History() == nullptr, c.atTheOpen);
    if (c.fault == Fault::movedAway) {
      ASSERT_EQ(::rename(path.c_str(), (path + ".gone").c_str()), 0);
    }
    int steps = 0;
    e.host.entries[1].state.SetRunCount(1);
    e.host.entries[1].state.SetTryCount(1);
    e.manager.SetActiveAction(CountingStub(&steps, 2));
    // A history that cannot be opened is tried again every 5 seconds; one that could not
    // keep the start was closed at that write.
    for (int i = 0; i < (c.atTheOpen ? 4 : 1); ++i) {
      if (i > 0)
        e.host.now += TimeInterval::Second() * 5;
      e.Step();
    }
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(e.manager.History(), nullptr);
    const auto logged = [&](const std::string& text) {
      return std::count_if(e.host.clientLog.begin(), e.host.clientLog.end(),
                           [&](const std::string& line) { return line.find(text) == 0; });
    };
    EXPECT_EQ(logged("The action history cannot be opened, actions wait: "), c.atTheOpen ? 1 : 0);
    EXPECT_EQ(logged("The action history could not keep the start of a run for action 101: "
                     "attempt to write a readonly database"),
              c.atTheOpen ? 0 : 1);
    lift();    // (the file moved away leaves its path free: the next opening makes it anew)
    e.Step();  // the next try is not due yet
    EXPECT_EQ(steps, 0);
    e.host.now += TimeInterval::Second() * 5;
    e.Step();
    ASSERT_NE(e.manager.History(), nullptr);
    EXPECT_FALSE(e.manager.History()->ReadOnly());
    EXPECT_EQ(steps, 1);
    ExpectLastRun(*e.manager.History(), 101, 1, 1, "Running");
    e.Step();
    EXPECT_EQ(LastRunState(*e.manager.History(), 101), "Completed");
  }
}

// A period's end refused as the connection cannot write (its file moved away while open:
// "attempt to write a readonly database") closes the history at that write, as a run's start
// or end does: it is opened again at the pace of the openings, and the end is written into
// the file once it is back, never retried for good against the connection that cannot write.
TEST(ActionManagerHistory, APeriodEndRefusedAsReadOnlyOpensTheHistoryAgain) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  Engine e(2);
  e.manager.InitializeActionHistory(LocationAt(path));
  InItsFirstTry(e);
  e.manager.SetActiveAction(CountingStub(nullptr, 1));
  ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
  ASSERT_EQ(::rename(path.c_str(), (path + ".away").c_str()), 0);
  e.host.entries[1].info.flags &= ~MessageFlag::relevant;
  e.Step();  // the period's end, refused
  ASSERT_FALSE(e.host.clientLog.empty());
  EXPECT_EQ(e.host.clientLog.back().rfind(
                "The action history could not keep the end of a relevant period for action 101: "
                "attempt to write a readonly database",
                0),
            0u)
      << e.host.clientLog.back();
  EXPECT_EQ(e.manager.History(), nullptr);
  ASSERT_EQ(::rename((path + ".away").c_str(), path.c_str()), 0);
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  ASSERT_NE(e.manager.History(), nullptr);
  const NullOr<ActionRun> last = e.manager.History()->ReadLastRecordedRun(101);
  ASSERT_FALSE(last.IsNull());
  EXPECT_TRUE(last->periodEnded);
}

std::ptrdiff_t Logged(const Host& host, const std::string& text) {
  return std::count_if(host.clientLog.begin(), host.clientLog.end(),
                       [&](const std::string& line) { return line.find(text) == 0; });
}

// A history another process holds locked costs the walk one wait for the lock at each try,
// not one for each action the walk meets: a walk over forty actions whose notation knows of
// no run (a site made anew) asks the file once, holds them all back and states them not
// started; once the lock goes the action that ran is taken back and the rest are taken.
TEST(ActionManagerHistory, ALockedHistoryCostsTheWalkOneWaitATry) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  const FileLocation file = LocationAt(path);
  {
    Host host;
    ActionHistoryIO seed(file, host.historyLog);
    ActionRun run;
    run.runCount = run.tryCount = 1;
    run.start = host.now;
    seed.RecordRun(100, run, host.now, 2, U8("Running"));
    run.ended = true;
    run.end = host.now;
    seed.RecordRun(100, run, host.now, 2, U8("Completed"));
  }
  Engine e(40);
  e.manager.InitializeActionHistory(file);
  ASSERT_NE(e.manager.History(), nullptr);
  {
    HeldDatabase holder(path);
    ASSERT_TRUE(holder.Held());
    e.Step();
    EXPECT_EQ(Logged(e.host, "The action history could not be read for action "), 1)
        << e.host.clientLog.size() << " reads refused in one walk";
    e.Step();  // the next try is not due: no read
    EXPECT_EQ(Logged(e.host, "The action history could not be read for action "), 1);
    e.host.now += TimeInterval::Second() * 5;
    e.Step();
    EXPECT_LE(Logged(e.host, "The action history could not be read for action "), 2);
    EXPECT_TRUE(e.host.taken.empty());
    for (const Host::Row& row : e.host.entries)
      EXPECT_EQ(row.state.actionFlags & ActionStateFlag::codeInForce, 0) << row.info.contentId;
    ASSERT_TRUE(holder.Release());
  }
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_NE(e.host.CallsText().find("run taken 0 failed"), std::string::npos) << e.host.CallsText();
  EXPECT_EQ(e.host.entries[0].state.RunCount(), 1);
  EXPECT_EQ(e.host.entries[0].state.EndLine(), 2);
  std::vector<std::uint32_t> taken = TakenIndices(e.host);
  taken.erase(std::remove(taken.begin(), taken.end(), 0u), taken.end());
  EXPECT_EQ(taken.size(), 39u);
}

// A report of an action whose notation knows of no run asks the history for its last run:
// a history that cannot be read now (another process holding it across its opening or at
// the read) tells nothing and says so, so that the report holds the state back rather than
// state no run; once it reads, the run. Without a store, or with one holding no run of the
// action, there is none to wait for.
TEST(ActionManagerHistory, AReportIsToldWhenTheHistoryCannotSayWhatRan) {
  enum class Held { no, acrossTheOpening, atTheRead };
  struct Case {
    const char* name;
    bool store;
    bool ran;  // the history holds a run of action 100
    Held held;
    bool readable;
  };
  const Case cases[] = {
      {"no store given", false, false, Held::no, true},
      {"a run in a history that reads", true, true, Held::no, true},
      {"no run in a history that reads", true, false, Held::no, true},
      {"held across the opening", true, true, Held::acrossTheOpening, false},
      {"held at the read", true, true, Held::atTheRead, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    Engine e(0);
    {
      ActionHistoryIO seed(file, e.host.historyLog);
      if (c.ran) {
        ActionRun run;
        run.runCount = run.tryCount = 1;
        run.start = e.host.now;
        run.ended = true;
        run.end = e.host.now;
        run.exitCode = 3;
        run.exitCodeValid = true;
        seed.RecordRun(100, run, e.host.now, 2, U8("Completed"));
      }
    }
    std::unique_ptr<HeldDatabase> holder;
    if (c.held == Held::acrossTheOpening)
      holder = std::make_unique<HeldDatabase>(path);
    if (c.store)
      e.manager.InitializeActionHistory(file);
    if (c.held == Held::atTheRead)
      holder = std::make_unique<HeldDatabase>(path);
    if (holder) {
      ASSERT_TRUE(holder->Held());
    }
    bool readable = !c.readable;
    const std::optional<ActionManager::ReportedRun> asked =
        e.manager.RecordedRunForReport(100, readable);
    EXPECT_EQ(readable, c.readable);
    EXPECT_EQ(asked.has_value(), c.ran && c.readable);
    if (!holder)
      continue;
    // Still locked at the next try: no report is asked for a state the history cannot give.
    e.host.now += TimeInterval::Second() * 5;
    base::ClearReportPending(base::ReportPendingSerial());
    e.Step();
    EXPECT_FALSE(base::ReportPendingMarked());
    ASSERT_TRUE(holder->Release());
    e.host.now += TimeInterval::Second() * 5;
    e.Step();  // the next try: the history opens, its reads go on
    // The state held back waits for a report, as a change does.
    EXPECT_TRUE(base::ReportPendingMarked());
    base::ClearReportPending(base::ReportPendingSerial());
    e.Step();
    EXPECT_FALSE(base::ReportPendingMarked());  // once
    const std::optional<ActionManager::ReportedRun> read =
        e.manager.RecordedRunForReport(100, readable);
    EXPECT_TRUE(readable);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->run.runCount, 1);
    EXPECT_EQ(read->run.exitCode, 3);
    EXPECT_EQ(read->line, 2);
  }
}

// The test build's report check reads the history as the engine's last step found it: a state
// a report held back while another process held the history stays held back for the check
// once the lock has gone and the next try is due, until the engine's step reads the history
// again and marks the report for it (the check, later than that step, would take it for a
// change no mark stands for); a report of its own reads it at once.
TEST(ActionManagerHistory, TheReportCheckReadsTheHistoryAsTheLastStepFoundIt) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  const FileLocation file = LocationAt(path);
  Engine e(0);
  {
    ActionHistoryIO seed(file, e.host.historyLog);
    ActionRun run;
    run.runCount = run.tryCount = 1;
    run.start = e.host.now;
    run.ended = true;
    run.end = e.host.now;
    seed.RecordRun(100, run, e.host.now, 2, U8("Completed"));
  }
  e.manager.InitializeActionHistory(file);
  bool readable = true;
  {
    HeldDatabase holder(path);
    ASSERT_TRUE(holder.Held());
    e.manager.RecordedRunForReport(100, readable);
    ASSERT_FALSE(readable);
    ASSERT_TRUE(holder.Release());
  }
  e.host.now += TimeInterval::Second() * 5;  // the next try due, the engine's step not run yet
  base::ClearReportPending(base::ReportPendingSerial());
  e.manager.AnswerReportReadsAsLastLook(true);
  readable = true;
  EXPECT_FALSE(e.manager.RecordedRunForReport(100, readable).has_value());
  EXPECT_FALSE(readable) << "the check read the history before the engine's step did";
  e.manager.AnswerReportReadsAsLastLook(false);
  e.Step();
  EXPECT_TRUE(base::ReportPendingMarked()) << "the step that read it again marks the report";
  base::ClearReportPending(base::ReportPendingSerial());
  e.manager.AnswerReportReadsAsLastLook(true);
  const std::optional<ActionManager::ReportedRun> checked =
      e.manager.RecordedRunForReport(100, readable);
  e.manager.AnswerReportReadsAsLastLook(false);
  EXPECT_TRUE(readable);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->line, 2);
  EXPECT_FALSE(base::ReportPendingMarked());

  // A report of its own, the step not run since the lock went, reads the run at once.
  Engine other(0);
  other.manager.InitializeActionHistory(file);
  {
    HeldDatabase holder(path);
    ASSERT_TRUE(holder.Held());
    other.manager.RecordedRunForReport(100, readable);
    ASSERT_FALSE(readable);
    ASSERT_TRUE(holder.Release());
  }
  other.host.now += TimeInterval::Second() * 5;
  EXPECT_TRUE(other.manager.RecordedRunForReport(100, readable).has_value());
  EXPECT_TRUE(readable);
}

// The walk asks the file only about the actions it holds runs of, read in one go; a run that
// another connection commits after that read is still taken back, as the next turn reads
// the ids again.
TEST(ActionManagerHistory, ARunAnotherConnectionWroteLaterIsTakenBack) {
  TempFolder dir;
  const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
  Engine e(2);
  e.host.entries[1].info.flags &= ~MessageFlag::relevant;
  e.manager.InitializeActionHistory(file);
  e.Step();  // the ids read: none; 100 is taken, 101 leaves the list
  EXPECT_EQ(TakenIndices(e.host), std::vector<std::uint32_t>({0}));
  {
    ActionHistoryIO other(file, e.host.historyLog);
    ActionRun run;
    run.runCount = run.tryCount = 1;
    run.start = e.host.now;
    run.ended = true;
    run.end = e.host.now;
    other.RecordRun(101, run, e.host.now, 3, U8("Completed"));
  }
  e.host.entries[1].info.flags |= MessageFlag::relevant;
  e.manager.AddRelevantAction(1, 101, false);
  e.host.calls.clear();
  e.Step();
  EXPECT_NE(e.host.CallsText().find("run taken 1 failed"), std::string::npos) << e.host.CallsText();
  EXPECT_EQ(e.host.entries[1].state.RunCount(), 1);
  EXPECT_EQ(e.host.entries[1].state.EndLine(), 3);
}

// A relevant action whose start waits for the history is stated as a relevant action not
// yet started (no code in force, as a walk leaves one that nothing holds), not as held with
// code 0, the mark of its new relevant period: while the history cannot be opened (locked by
// another process, or opening for reading only) and while another action's end waits for a
// lock. Its start comes once the history takes it.
TEST(ActionManagerHistory, AnActionWhoseStartWaitsIsStatedNotStarted) {
  enum class Fault { lockedAtTheOpen, immutable, otherEndLocked };
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"the history locked across its opening", Fault::lockedAtTheOpen},
      {"the history marked immutable across its opening", Fault::immutable},
      {"another action's end waiting for a lock", Fault::otherEndLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    {
      Host host;
      ActionHistoryIO made(file, host.historyLog);  // the tables of an earlier start
    }
    std::unique_ptr<HeldDatabase> holder;
    std::unique_ptr<ImmutableFile> mark;
    Engine e(2);
    int steps = 0;
    if (c.fault == Fault::otherEndLocked) {
      e.host.entries[0].info.flags &= ~MessageFlag::relevant;  // not yet
      e.host.entries[1].state.SetRunCount(1);
      e.host.entries[1].state.SetTryCount(1);
      e.manager.InitializeActionHistory(file);
      e.manager.SetActiveAction(CountingStub(&steps, 2));
      e.Step();  // its start written, its first step
      holder = std::make_unique<HeldDatabase>(path);
      ASSERT_TRUE(holder->Held());
      e.Step();  // its end refused
      ASSERT_EQ(Logged(e.host,
                       "The action history could not keep the end of a run for action "
                       "101"),
                1);
      e.host.entries[0].info.flags |= MessageFlag::relevant;
      e.manager.AddRelevantAction(0, 100, false);
    } else {
      if (c.fault == Fault::lockedAtTheOpen) {
        holder = std::make_unique<HeldDatabase>(path);
        ASSERT_TRUE(holder->Held());
      } else {
        mark = std::make_unique<ImmutableFile>(path);
        if (!CaseHasPeer(mark->Set(), "the immutable mark: " + mark->Why()))
          continue;
      }
      e.host.entries[1].info.flags &= ~MessageFlag::relevant;
      e.manager.InitializeActionHistory(file);
      ASSERT_EQ(e.manager.History(), nullptr);
    }
    // Entry 0 holds what a new relevant period leaves: a code in force, code 0.
    e.host.entries[0].state.actionFlags |= ActionStateFlag::codeInForce;
    e.host.entries[0].state.actionCode = 0;
    e.manager.PrepareForReport(e.busy);
    const ActionState& s = e.host.entries[0].state;
    EXPECT_EQ(s.actionFlags & ActionStateFlag::codeInForce, 0);
    EXPECT_EQ(s.actionCode, 0);
    EXPECT_EQ(s.TryCount(), 0);
    EXPECT_TRUE(e.host.taken.empty());
    if (holder) {
      ASSERT_TRUE(holder->Release());
    }
    if (mark)
      mark->Clear();
    e.host.now += TimeInterval::Second() * 5;
    e.Step();
    if (c.fault == Fault::otherEndLocked) {
      EXPECT_EQ(LastRunState(*e.manager.History(), 101), "Completed");
      e.Step();
    }
    const std::vector<std::uint32_t> taken = TakenIndices(e.host);
    EXPECT_NE(std::find(taken.begin(), taken.end(), 0u), taken.end()) << e.host.CallsText();
  }
}

// A group's end that the history refused waits with every other start or end: the walk
// ends there, so that no action relevant after it in the same walk is taken (and its start
// never takes the end's place); once the lock goes the group's end is written first, and
// then the other action is taken and its start written.
TEST(ActionManagerHistory, AGroupsRefusedEndHoldsTheWalkAndIsWrittenFirst) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  const FileLocation file = LocationAt(path);
  Engine e(0);
  AddGroup(e.host);
  e.host.Add(Host::Action(600));
  e.manager.InitializeActionHistory(file);
  ActionState& leader = e.host.entries[0].state;
  leader.SetRunCount(1);
  leader.SetTryCount(1);
  leader.SetStartTime(e.host.now);
  leader.SetCurrentLine(1);
  leader.SetEndLine(0xFFFF);  // between its two members
  {
    ActionRun run;
    run.runCount = run.tryCount = 1;
    run.start = e.host.now;
    e.manager.History()->RecordRun(500, run, e.host.now, 1, U8("Running"));
  }
  e.host.entries[0].info.flags &= ~MessageFlag::relevant;
  e.manager.AddRelevantAction(0, 500, false);
  // The other action ran in an earlier period: the walk takes it without reading the history.
  e.host.entries[2].state.SetRunCount(1);
  e.manager.AddRelevantAction(2, 600, false);
  int steps = 0;
  e.host.take = [&](const TakeActionRequest& r, RelevantActionItem*, bool&) {
    auto action = CountingStub(&steps, 2);
    action->id = e.host.entries.at(r.adviceIndex).info.contentId;
    action->index = r.adviceIndex;
    e.host.entries.at(r.adviceIndex).state.SetRunCount(2);
    e.host.entries.at(r.adviceIndex).state.SetTryCount(1);
    e.manager.SetActiveAction(std::move(action));
    return true;
  };
  e.host.now += TimeInterval::Second();
  {
    HeldDatabase holder(path);
    ASSERT_TRUE(holder.Held());
    e.Step();
    EXPECT_NE(e.host.CallsText().find("group ended 0"), std::string::npos) << e.host.CallsText();
    e.host.now += TimeInterval::Second() * 5;
    e.Step();
    EXPECT_TRUE(e.host.taken.empty()) << "taken while the group's end waits";
    ASSERT_TRUE(holder.Release());
  }
  ActionHistoryIO reader(file, e.host.historyLog);
  EXPECT_EQ(LastRunState(reader, 500), "Running");
  e.host.now += TimeInterval::Second() * 5;
  e.Step();
  EXPECT_EQ(LastRunState(reader, 500), "Completed");
  ASSERT_FALSE(reader.ReadLastRecordedRun(500).IsNull());
  EXPECT_TRUE(reader.ReadLastRecordedRun(500)->ended);
  ASSERT_EQ(TakenIndices(e.host), std::vector<std::uint32_t>({2}));
  e.Step();
  EXPECT_EQ(steps, 1);
  ExpectLastRun(reader, 600, 2, 1, "Running");
}

// The tries after a failure come every 5 seconds of the monotonic clock: a wall clock set
// back an hour after a failed try (a time server's correction) holds nothing back for the
// hour, and a fault gone brings no try early. Each failure here lasts across the failed try
// and the first retry, and goes with the wall clock's step: a lock another process holds on
// the history's opening, a period's end and a start, and the save of the site that holds the
// start.
TEST(ActionManagerHistory, AClockSetBackAfterAFailedTryHoldsNothingBack) {
  enum class Failed { open, periodEnd, start, siteSave };
  struct Case {
    const char* name;
    Failed failed;
  };
  const Case cases[] = {
      {"the history's opening", Failed::open},
      {"a period's end", Failed::periodEnd},
      {"a run's start", Failed::start},
      {"the site's save", Failed::siteSave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    const FileLocation file = LocationAt(path);
    {
      Host host;
      ActionHistoryIO made(file, host.historyLog);
    }
    Engine e(2);
    e.host.entries[0].info.flags &= ~MessageFlag::relevant;
    ActionState& s = e.host.entries[1].state;
    if (c.failed == Failed::periodEnd) {
      // A run, then the action goes not relevant: the walk keeps its period's end.
      e.manager.InitializeActionHistory(file);
      s.SetRunCount(1);
      s.SetTryCount(1);
      s.SetStartTime(e.host.now);
      e.manager.SetActiveAction(CountingStub(nullptr, 1));
      ASSERT_NO_FATAL_FAILURE(StepToTheEnd(e));
      e.host.entries[1].info.flags &= ~MessageFlag::relevant;
    }
    int steps = 0;
    if (c.failed == Failed::start || c.failed == Failed::siteSave)
      e.manager.InitializeActionHistory(file);  // before the fault
    std::unique_ptr<HeldDatabase> holder;
    if (c.failed != Failed::siteSave) {
      holder = std::make_unique<HeldDatabase>(path);
      ASSERT_TRUE(holder->Held());
    }
    if (c.failed == Failed::open) {
      e.manager.InitializeActionHistory(file);
      ASSERT_EQ(e.manager.History(), nullptr);
    }
    if (c.failed == Failed::siteSave)
      e.host.sitesSaved = e.host.savesCommit = false;
    if (c.failed != Failed::periodEnd) {
      s.SetRunCount(1);
      s.SetTryCount(1);
      e.manager.SetActiveAction(CountingStub(&steps, 2));
    }
    e.Step();
    e.host.now += TimeInterval::Second() * 5;
    e.Step();  // the first retry, refused as well
    e.host.StepWallClock(-TimeInterval::Hour());
    if (holder) {
      ASSERT_TRUE(holder->Release());
      holder.reset();
    }
    e.host.savesCommit = true;
    // The fault is gone, and the next try still comes 5 seconds after the last, not before.
    const auto periodEndKept = [&] {
      ActionHistoryIO reader(file, e.host.historyLog);
      return reader.ReadLastRecordedRun(101)->periodEnded;
    };
    e.host.now += TimeInterval::Millisecond() * 4900;
    e.Step();
    EXPECT_EQ(steps, 0);
    if (c.failed == Failed::open) {
      EXPECT_EQ(e.manager.History(), nullptr);
    } else if (c.failed == Failed::periodEnd) {
      EXPECT_FALSE(periodEndKept());
    } else if (c.failed == Failed::siteSave) {
      EXPECT_EQ(e.host.saves, 2);
    }
    e.host.now += TimeInterval::Millisecond() * 100;
    e.Step();
    if (e.manager.History() == nullptr) {
      ADD_FAILURE() << "the history is not open";
      continue;
    }
    if (c.failed == Failed::periodEnd) {
      EXPECT_TRUE(periodEndKept());
    } else {
      EXPECT_EQ(steps, 1);
      ExpectLastRun(*e.manager.History(), 101, 1, 1, "Running");
    }
  }
}

// A single action's end is its own: a state that still holds the end of the run before
// (its start later) ends the run now, never before its start.
TEST(ActionManagerHistory, ASingleActionsEndIsNeverBeforeItsStart) {
  struct Case {
    const char* name;
    std::int64_t endSecondsAfterStart;  // the state's end time when the run completes
  };
  const Case cases[] = {
      {"a first run, no end yet", INT64_MIN},
      {"a later run, the state holding the run before's end", -3600},
      {"an end the state set after the start", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    Engine e(2);
    e.manager.InitializeActionHistory(file);
    ActionState& s = e.host.entries[1].state;
    const Instant start = e.host.now;
    s.SetRunCount(2);
    s.SetTryCount(1);
    s.SetStartTime(start);
    if (c.endSecondsAfterStart != INT64_MIN)
      s.SetEndTime(start + TimeInterval::Second() * c.endSecondsAfterStart);
    e.manager.SetActiveAction(CountingStub(nullptr, 2));
    e.Step();
    e.host.now += TimeInterval::Second() * 30;
    e.Step();
    ASSERT_FALSE(e.manager.IsActiveAction());
    const NullOr<ActionRun> run = e.manager.History()->ReadLastRecordedRun(101);
    ASSERT_FALSE(run.IsNull());
    ASSERT_TRUE(run->ended);
    EXPECT_EQ(run->start.Microseconds() / 1000000, start.Microseconds() / 1000000);
    const Instant wanted = c.endSecondsAfterStart > 0
                               ? start + TimeInterval::Second() * c.endSecondsAfterStart
                               : e.host.now;
    EXPECT_EQ(run->end.Microseconds() / 1000000, wanted.Microseconds() / 1000000);
  }
}

}  // namespace

namespace {

// The completion message follows the item's completion strings and the engine's two
// completion-dialog settings.
TEST(ActionManagerCompletion, TheMessageFollowsTheStringsAndTheSettings) {
  struct Case {
    const char* id;
    const char* title;
    const char* text;
    bool suppressed;
    std::uint64_t actionId;
    const char* sent;  // "" nothing, "message", "remove"
  } cases[] = {
      {"both strings", "Done", "It went well", false, 100, "message"},
      {"a title alone", "Done", "", false, 100, "remove"},
      {"a text alone", "", "It went well", false, 100, "remove"},
      {"suppressed", "Done", "It went well", true, 100, ""},
      {"suppressed, no strings", "", "", true, 100, ""},
      {"no such item", "Done", "It went well", false, 555, "remove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Engine e(1);
    e.host.lastStateText = "Completed";
    e.manager.SetCompletionDialogTimeoutSeconds(45);
    e.manager.SetSuppressCompletionDialog(c.suppressed);
    e.manager.FindRelevantActionInSet(0, 100).SetCompletionStrings(TextRef(std::string(c.title)),
                                                                   TextRef(std::string(c.text)));
    e.host.calls.clear();
    e.manager.SendCompletionMessage(c.actionId);
    const std::string id = std::to_string(c.actionId);
    const std::string sent = c.sent;
    if (sent.empty()) {
      EXPECT_TRUE(e.host.calls.empty()) << e.host.CallsText();
    } else if (sent == "remove") {
      EXPECT_EQ(e.host.calls, std::vector<std::string>{"ui remove message " + id});
    } else {
      EXPECT_EQ(e.host.calls, std::vector<std::string>{"ui message " + id});
      ASSERT_EQ(e.host.messages.size(), 1u);
      const UIMessageRequest& m = e.host.messages[0];
      EXPECT_EQ(StringOf(m.title.Ref()), c.title);
      EXPECT_EQ(StringOf(m.text.Ref()), c.text);
      EXPECT_EQ(StringOf(m.endUserGroup.Ref()), "");
      EXPECT_EQ(StringOf(m.stateText.Ref()), "Completed");
      EXPECT_EQ(m.timeoutSeconds, 45u);
      EXPECT_TRUE(m.completion);
      EXPECT_TRUE(m.remoteConsoles);
    }
  }
}

}  // namespace

}  // namespace orv::action_engine
