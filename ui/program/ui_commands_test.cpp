// The command queue between the X callbacks and the timer.

#include "ui/program/ui_commands.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(UICommandQueue, CommandsComeOutInOrderAndTheQueueEmpties) {
  UICommandFIFO taken;
  uiCommandQ.ReadMessages(taken);
  EXPECT_TRUE(taken.empty());
  QueueCommand(UICmdTakeAction, 42, 0, 0);
  QueueCommand(UICmdSnooze, 0, -15, 0x1'0000'0005LL);  // beyond 32 bits: the low bits stay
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
      for (int i = 0; i < kEach; ++i)
        QueueCommand(UICmdCancelAction, uint64_t(w) << 32 | uint64_t(i), 0, 0);
    });
  std::vector<uint64_t> next(kWriters, 0);
  size_t seen = 0;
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
