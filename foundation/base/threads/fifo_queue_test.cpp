#include "foundation/base/threads/fifo_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/threads/mutex.h"

namespace orv::base {

namespace {

TEST(FiFoQueue, FirstInFirstOut) {
  FiFoQueue<std::string> queue;
  EXPECT_TRUE(queue.IsEmpty());
  std::string a = "a";
  queue.AddLast(a);  // a copy
  queue.AddLast("b");
  EXPECT_EQ(a, "a");
  std::string out = "old";
  queue.GetFirst(out);
  EXPECT_EQ(out, "a");
  queue.AddLast("c");
  queue.GetFirst(out);
  EXPECT_EQ(out, "b");
  queue.GetFirst(out);
  EXPECT_EQ(out, "c");
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_THROW(queue.GetFirst(out), FiFoQueueIsEmpty);
  EXPECT_EQ(out, "c");
  queue.AddLast("d");  // usable again after running empty
  queue.GetFirst(out);
  EXPECT_EQ(out, "d");
}

struct Record {
  explicit Record(int v, int* deaths) : value(v), deleted(deaths) {}
  ~Record() { ++*deleted; }
  int value;
  int* deleted;
};

TEST(FiFoQueue, OwnedElements) {
  int deleted = 0;
  {
    FiFoQueue<std::unique_ptr<Record>> queue;
    auto first = std::make_unique<Record>(1, &deleted);
    queue.AddLast(std::move(first));
    EXPECT_EQ(first, nullptr);  // taken over
    queue.AddLast(std::make_unique<Record>(2, &deleted));
    queue.AddLast(std::make_unique<Record>(3, &deleted));
    auto out = std::make_unique<Record>(0, &deleted);
    queue.GetFirst(out);  // the 0 is deleted
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(out->value, 1);
  }  // 1 (out) and 2, 3 (left in the queue)
  EXPECT_EQ(deleted, 4);
}

TEST(FiFoQueue, SwapUnderALockHandsOverEverything) {
  // The producer/consumer pattern of the UI queues: producers append under a
  // lock, the consumer swaps the whole queue out and drains it unlocked.
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  FiFoQueue<int> shared;
  AccessLock lock;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        AccessLocker held(lock);
        shared.AddLast(p * kPerProducer + i);
      }
    });
  }
  std::vector<int> last(kProducers, -1);
  int received = 0;
  while (received < kProducers * kPerProducer) {
    FiFoQueue<int> mine;
    {
      AccessLocker held(lock);
      shared.swap(mine);
    }
    int value;
    while (!mine.IsEmpty()) {
      mine.GetFirst(value);
      int producer = value / kPerProducer;
      EXPECT_LT(last[producer], value);  // each producer's order is kept
      last[producer] = value;
      ++received;
    }
  }
  for (auto& t : producers)
    t.join();
  EXPECT_TRUE(shared.IsEmpty());
}

}  // namespace

}  // namespace orv::base
