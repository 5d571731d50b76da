#include "ui/agent/ui_data.h"

#include <atomic>
#include <list>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/control/control_commands.h"
#include "testing/foundation/utf8_views.h"

using namespace orv::control;
using namespace orv::base;

namespace orv::agent_ui {

namespace {

using testing_text::View;

std::atomic<int> g_deleted{0};
std::atomic<int> g_made{0};

// A record that counts its deletions, so that lost or doubly owned records show.
struct CountedRemoval : UIRemoveActionData {
  explicit CountedRemoval(std::uint64_t id) : UIRemoveActionData(id) { ++g_made; }
  ~CountedRemoval() override { ++g_deleted; }
};

TEST(UIData, EveryClassCarriesItsOwnId) {
  IOChannelStatus status;
  const std::vector<std::pair<std::unique_ptr<UIData>, std::uint32_t>> records = [&] {
    std::vector<std::pair<std::unique_ptr<UIData>, std::uint32_t>> r;
    r.emplace_back(std::make_unique<UIOfferData>(), 0);
    r.emplace_back(std::make_unique<UIActionData>(), 1);
    r.emplace_back(std::make_unique<UIRemoveAllData>(1), 3);
    r.emplace_back(std::make_unique<UIMessageData>(1, View("t"), View("m"), View(""), View(""), 0,
                                                   false, false),
                   4);
    r.emplace_back(std::make_unique<UIRemoveMessageData>(1), 5);
    r.emplace_back(std::make_unique<UIActionProgressData>(), 6);
    r.emplace_back(std::make_unique<UIActionStartActionProgressData>(), 7);
    r.emplace_back(std::make_unique<UIRemindTimeData>(TimeObject()), 8);
    r.emplace_back(std::make_unique<UIRemindIntervalData>(TimeInterval::Hour()), 9);
    r.emplace_back(std::make_unique<UISetRunAtTimeData>(TimeObject(), 1), 10);
    r.emplace_back(std::make_unique<UIRemoveOfferData>(1, true), 11);
    r.emplace_back(std::make_unique<UIRemoveActionData>(1), 12);
    r.emplace_back(std::make_unique<UILoadRequestData>(View("a"), View("b"), 3), 13);
    r.emplace_back(std::make_unique<UIPageAvailableData>(View("p"), View("t"), 2), 14);
    r.emplace_back(std::make_unique<UIUserLogoutData>(), 15);
    r.emplace_back(std::make_unique<UIUserLoginData>(status, View("u")), 16);
    r.emplace_back(std::make_unique<UIStartQuietModeData>(Instant(1), Instant(2)), 17);
    r.emplace_back(std::make_unique<UIEndQuietModeData>(), 18);
    r.emplace_back(std::make_unique<UIErrorMessageData>(5, View("e")), 19);
    r.emplace_back(std::make_unique<UIListenerConfigurationData>(), 20);
    r.emplace_back(std::make_unique<UIControlCommandData>(ControlCommand()), 21);
    r.emplace_back(std::make_unique<UILogData>(View("l"), false), 22);
    r.emplace_back(std::make_unique<UISessionErrorData>(status, View("u")), 23);
    r.emplace_back(std::make_unique<UIActivityTracking>(1, 2, 3), 24);
    r.emplace_back(std::make_unique<UIActivityTrackingLogOff>(1), 25);
    r.emplace_back(std::make_unique<UIActivityTrackingLogOn>(1), 26);
    r.emplace_back(std::make_unique<UIUpdatePowerHistoryIdleThreshold>(TimeInterval::Minute()), 27);
    r.emplace_back(std::make_unique<UIPowerHistoryEnable>(true), 28);
    r.emplace_back(std::make_unique<UIMainDialogEnable>(true), 29);
    r.emplace_back(std::make_unique<UITrayModeMessage>(1), 30);
    r.emplace_back(std::make_unique<UIBalloonModeMessage>(1), 31);
    r.emplace_back(std::make_unique<UIStartDeepPowerSaveModeData>(), 32);
    r.emplace_back(std::make_unique<UIStartLightPowerSaveModeData>(), 33);
    r.emplace_back(std::make_unique<UIStartNormalPowerSaveModeData>(), 34);
    r.emplace_back(std::make_unique<UIChangeActionConstraintData>(1, 217, 28), 35);
    r.emplace_back(std::make_unique<UIActionRunningTray>(true), 36);
    r.emplace_back(std::make_unique<UIActionRunningTopmost>(true), 37);
    r.emplace_back(std::make_unique<UIStartingDownload>(1), 38);
    r.emplace_back(std::make_unique<UIActionScriptData>(1, View("t"), View("b"), View(""), false),
                   39);
    r.emplace_back(std::make_unique<UIOfferRelevanceChangeData>(1, true, View(""), false), 40);
    r.emplace_back(std::make_unique<UIActionRetryData>(1, View("u")), 41);
    return r;
  }();
  EXPECT_EQ(records.size(), 41u);
  for (const auto& [record, id] : records)
    EXPECT_EQ(record->GetKind(), id);
}

TEST(UIData, DerivedRecordsCastToTheirBaseToo) {
  std::unique_ptr<UIData> start = std::make_unique<UIActionStartActionProgressData>();
  std::unique_ptr<UIActionProgressData> progress;
  DynamicCast(progress, start);
  EXPECT_EQ(start, nullptr);
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->GetKind(), 7u);

  std::unique_ptr<UIData> session =
      std::make_unique<UISessionErrorData>(IOChannelStatus{}, View("u"));
  std::unique_ptr<UIUserLoginData> login;
  DynamicCast(login, session);
  EXPECT_EQ(login->GetKind(), 23u);
}

TEST(UIData, AFailedCastLeavesTheRecordWithItsOwner) {
  g_deleted = 0;
  {
    std::unique_ptr<UIData> record = std::make_unique<CountedRemoval>(9);
    std::unique_ptr<UIOfferData> offer;
    EXPECT_THROW(DynamicCast(offer, record), DynamicCastFailed);
    EXPECT_EQ(offer, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(g_deleted, 0);
    // A successful cast into a pointer that held another record deletes that one.
    std::unique_ptr<UIRemoveActionData> removal = std::make_unique<CountedRemoval>(1);
    DynamicCast(removal, record);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(removal->actionId, 9u);
  }
  EXPECT_EQ(g_deleted, 2);
}

std::unique_ptr<UIData> Command(ClientCommandID id, std::uint32_t a, std::uint32_t b,
                                std::uint32_t sequence = 0) {
  return std::make_unique<UIControlCommandData>(ControlCommand(id, a, b, sequence));
}

TEST(UIDataQueue, DuplicateWaitingCommandsAreRefused) {
  using C = ClientCommandID;
  struct Case {
    const char* id;
    C firstId;
    std::uint32_t a1, b1, c1;
    C secondId;
    std::uint32_t a2, b2, c2;
    bool secondAdded;
  };
  const Case cases[] = {
      {"gather-any-arguments", C::GatherAction, 1, 2, 0, C::GatherAction, 3, 4, 0, false},
      {"gather-mv", C::GatherActionMV, 1, 2, 0, C::GatherActionMV, 3, 4, 0, false},
      {"gather-then-other-kind", C::GatherAction, 1, 2, 0, C::GatherActionMV, 1, 2, 0, true},
      {"hash-same-second", C::GatherHash, 1, 7, 0, C::GatherHash, 2, 7, 0, false},
      {"hash-other-second", C::GatherHash, 1, 7, 0, C::GatherHash, 1, 8, 0, true},
      {"hash-mv-same-second", C::GatherHashMV, 5, 7, 0, C::GatherHashMV, 6, 7, 0, false},
      {"refresh-same-two", C::ForceRefresh, 1, 2, 0, C::ForceRefresh, 1, 2, 9, false},
      {"refresh-other-first", C::ForceRefresh, 1, 2, 0, C::ForceRefresh, 3, 2, 0, true},
      {"refresh-other-second", C::ForceRefresh, 1, 2, 0, C::ForceRefresh, 1, 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    UIDataQueue queue;
    EXPECT_TRUE(queue.WriteMessage(Command(c.firstId, c.a1, c.b1, c.c1)));
    EXPECT_EQ(queue.WriteMessage(Command(c.secondId, c.a2, c.b2, c.c2)), c.secondAdded);
    EXPECT_EQ(queue.Size(), c.secondAdded ? 2u : 1u);
  }
}

// A refused gather hands its arguments to the waiting one, which keeps its place: the
// newest version announced is the one the main thread compares. Other repeats change
// nothing.
TEST(UIDataQueue, ARefusedGatherLeavesItsVersionOnTheWaitingOne) {
  using C = ClientCommandID;
  struct Case {
    const char* id;
    C kind;
    std::uint32_t a1, b1, a2, b2;
    std::uint32_t wantA, wantB, wantSequence;
  };
  const Case cases[] = {
      {"gather", C::GatherAction, 11, 0, 12, 0, 12, 0, 2},
      {"gather-mv", C::GatherActionMV, 0x1111, 0, 0x2222, 0, 0x2222, 0, 2},
      {"hash", C::GatherHash, 11, 7, 12, 7, 12, 7, 2},
      {"hash-mv", C::GatherHashMV, 5, 7, 6, 7, 6, 7, 2},
      {"refresh", C::ForceRefresh, 1, 2, 1, 2, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    UIDataQueue queue;
    ASSERT_TRUE(queue.WriteMessage(Command(C::Register, 9, 9, 0)));
    ASSERT_TRUE(queue.WriteMessage(Command(c.kind, c.a1, c.b1, 1)));
    ASSERT_TRUE(queue.WriteMessage(std::make_unique<UILogData>(View("between"), false)));
    EXPECT_FALSE(queue.WriteMessage(Command(c.kind, c.a2, c.b2, 2)));
    ASSERT_EQ(queue.Size(), 3u);
    std::unique_ptr<UIData> taken;
    ASSERT_TRUE(queue.ReadMessage(taken));  // the Register command stays first
    ASSERT_TRUE(queue.ReadMessage(taken));
    ASSERT_EQ(taken->GetKind(), UIData::ControlCommandRecord);
    const ControlCommand& waiting = static_cast<UIControlCommandData&>(*taken).command;
    EXPECT_EQ(waiting.command, c.kind);
    EXPECT_EQ(waiting.argument1, c.wantA);
    EXPECT_EQ(waiting.argument2, c.wantB);
    EXPECT_EQ(waiting.sequence, c.wantSequence);
  }
}

TEST(UIDataQueue, ARefusedCommandIsAcceptedOnceTheFirstWasTaken) {
  UIDataQueue queue;
  ASSERT_TRUE(queue.WriteMessage(Command(ClientCommandID::GatherAction, 0, 0)));
  ASSERT_FALSE(queue.WriteMessage(Command(ClientCommandID::GatherAction, 0, 0)));
  std::unique_ptr<UIData> taken;
  ASSERT_TRUE(queue.ReadMessage(taken));
  EXPECT_TRUE(queue.WriteMessage(Command(ClientCommandID::GatherAction, 0, 0)));
}

TEST(UIDataQueue, OtherRecordsAreNeverRefused) {
  UIDataQueue queue;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(queue.WriteMessage(std::make_unique<UILogData>(View("same"), false)));
  }
  std::list<std::unique_ptr<UIData>> all;
  queue.ReadMessages(all);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_FALSE(queue.IsPendingMessage());
  EXPECT_FALSE(queue.PeekPendingMessage());
}

TEST(UIDataQueue, ReadMessageOnAnEmptyQueueLeavesThePointer) {
  UIDataQueue queue;
  std::unique_ptr<UIData> mine = std::make_unique<UIEndQuietModeData>();
  UIData* before = mine.get();
  EXPECT_FALSE(queue.ReadMessage(mine));
  EXPECT_EQ(mine.get(), before);
}

TEST(UIDataQueue, ChildUIActiveIsAOneShot) {
  UIDataQueue queue;
  for (int i = 0; i < 3; ++i)
    queue.SetChildUIActiveOneShot();
  EXPECT_TRUE(queue.GetChildUIActiveOneShot());
  EXPECT_FALSE(queue.GetChildUIActiveOneShot());
}

// One writer thread and one reader thread: every record arrives once, in order.
TEST(UIDataQueue, RecordsCrossThreadsWholeAndInOrder) {
  g_deleted = 0;
  g_made = 0;
  constexpr std::uint64_t kCount = 20000;
  UIDataQueue queue;
  std::thread writer([&] {
    for (std::uint64_t i = 0; i < kCount; ++i) {
      while (!queue.WriteMessage(std::make_unique<CountedRemoval>(i)))
        std::this_thread::yield();
    }
  });
  std::uint64_t next = 0;
  while (next < kCount) {
    std::unique_ptr<UIData> r;
    if (next % 2 == 0) {
      if (!queue.ReadMessage(r))
        continue;
      std::unique_ptr<UIRemoveActionData> removal;
      DynamicCast(removal, r);
      ASSERT_EQ(removal->actionId, next++);
    } else {
      std::list<std::unique_ptr<UIData>> some;
      queue.ReadMessages(some);
      for (auto& each : some) {
        std::unique_ptr<UIRemoveActionData> removal;
        DynamicCast(removal, each);
        ASSERT_EQ(removal->actionId, next++);
      }
    }
  }
  writer.join();
  // Records a full queue turned away were deleted too: none is lost, none freed twice.
  EXPECT_EQ(g_deleted.load(), g_made.load());
}

}  // namespace

}  // namespace orv::agent_ui
