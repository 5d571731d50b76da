// The command queue between the X callbacks and the timer.

#include "programs/ui/ui_commands.h"

#include <gtest/gtest.h>

#include <thread>

namespace orv::xorvclientui {

namespace {

TEST(UICommandQueue, CommandsComeOutInOrderAndTheQueueEmpties) {
  UICommandFIFO taken;
  // The queue is shared by the whole process, so this also checks that no earlier test left a
  // command in it.
  uiCommandQ.ReadMessages(taken);
  EXPECT_TRUE(taken.empty());
  QueueCommand(UICmdTakeAction, 42, 0, 0);
  QueueCommand(UICmdSnooze, 0, -15, 0x1'0000'0005LL);  // beyond 32 bits: the low bits stay
  // The deque passed in must be empty: the swap would put its old contents into the queue, to come
  // out at the next read.
  uiCommandQ.ReadMessages(taken);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]->type, UICmdTakeAction);
  EXPECT_EQ(taken[0]->ID, 42u);
  EXPECT_EQ(taken[1]->type, UICmdSnooze);
  EXPECT_EQ(taken[1]->minutes, -15);
  EXPECT_EQ(taken[1]->seconds, 5u);
  UICommandFIFO again;
  uiCommandQ.ReadMessages(again);
  EXPECT_TRUE(again.empty());
}

// Writers on other threads lose nothing, and each writer's commands keep their order.
TEST(UICommandQueue, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4, kEach = 2000;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([w] {
      // The ID carries the writer in its upper 32 bits and that writer's counter in the lower
      // ones: writer 2, command 7 gives 0x2'0000'0007.
      for (int i = 0; i < kEach; ++i)
        QueueCommand(UICmdCancelAction, uint64_t(w) << 32 | uint64_t(i), 0, 0);
    });
  // Holds the counter expected next from each writer. Commands of different writers may mix
  // freely, but a gap, a repeat or a swap within one writer's sequence breaks the comparison.
  std::vector<uint64_t> next(kWriters, 0);
  size_t seen = 0;
  // Reading goes on while the writers still run, so swaps and appends really compete for the lock;
  // the loop ends when all 8000 commands have been seen.
  while (seen < size_t(kWriters * kEach)) {
    UICommandFIFO taken;
    uiCommandQ.ReadMessages(taken);
    for (auto& c : taken) {
      uint64_t w = c->ID >> 32;
      ASSERT_EQ(c->ID & 0xFFFFFFFF, next[w]);
      ++next[w];
      ++seen;
    }
    std::this_thread::yield();
  }
  for (auto& t : writers)
    t.join();
}

}  // namespace

}  // namespace orv::xorvclientui

#include "programs/ui/action_request_store.h"

using namespace orv::messages;
using namespace orv::base;

namespace orv::xorvclientui {

namespace {

// Without an interval the deadline stays null. The interval may be negative, for a deadline
// already past.
ActionRequest Request(uint64_t id, bool forceRun, std::optional<TimeInterval> in, Instant now) {
  ActionRequest r;
  r.id = id;
  r.forceRun = forceRun;
  if (in)
    r.deadline = NullOr<TimeObject>(TimeObject(now + *in, TimeZone(3600)));
  return r;
}

// A forced request is stored with the later of its own deadline and five minutes from now: 2
// minutes becomes 5, 6 stays 6, and an hour ago becomes 5 minutes ahead. Unforced deadlines are
// kept even when past, and a forced request without a deadline gets none.
TEST(ActionRequestStore, ForcedDeadlinesAreNeverNearerThanFiveMinutes) {
  const Instant now(int64_t(1767225600) * 1000000);
  const TimeInterval minute = TimeInterval::Minute();
  struct Case {
    ActionRequest request;
    std::optional<Instant> stored;
  } cases[] = {
      {Request(1, true, minute * 2, now), now + minute * 5},
      {Request(2, true, minute * 6, now), now + minute * 6},
      {Request(3, true, -minute * 60, now), now + minute * 5},
      {Request(4, false, -minute * 60, now), now - minute * 60},
      {Request(5, false, minute * 1, now), now + minute * 1},
      {Request(6, true, std::nullopt, now), std::nullopt},
  };
  ActionRequestStore store;
  std::vector<messages::ActionRequest> all;
  for (const Case& c : cases)
    all.push_back(c.request);
  // The fixed time is passed in, so the expected instants do not depend on the clock.
  store.UpdateActionsAt(all, now);
  for (const Case& c : cases) {
    NullOr<Instant> d = store.GetAction(c.request.id).Deadline();
    // Null must be settled first, and fatally, because the comparison below dereferences the
    // deadline.
    ASSERT_EQ(d.IsNull(), !c.stored.has_value()) << c.request.id;
    if (c.stored) {
      EXPECT_EQ(*d, *c.stored) << c.request.id;
    }
  }
}

// The second update names request 7 alone, yet 9 is still there: an update merges by ID and does
// not replace the whole store.
TEST(ActionRequestStore, ReplacesByIDAndKeepsTheOthers) {
  const Instant now(int64_t(1767225600) * 1000000);
  ActionRequestStore store;
  messages::ActionRequest a = Request(7, false, std::nullopt, now);
  a.title = messages::UIText(U8("first"));
  ActionRequest b = Request(9, false, std::nullopt, now);
  store.UpdateActionsAt({a, b}, now);
  a.title = UIText(U8("second"));
  store.UpdateActionsAt({a}, now);
  EXPECT_TRUE(store.HasAction(9));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.GetAction(7).title.begin()),
                        store.GetAction(7).title.SizeInUnits()),
            "second");
  store.RemoveAction(9);
  EXPECT_FALSE(store.HasAction(9));
  // A second removal throws, as does asking for an ID that was not stored, so a caller unsure of
  // an ID has to try HasAction first or catch.
  EXPECT_THROW(store.RemoveAction(9), NoSuchActionRequestID);
  EXPECT_THROW(store.GetAction(8), NoSuchActionRequestID);
}

}  // namespace

}  // namespace orv::xorvclientui
