/*
 * Exercises the base library's recursive locks, their scoped holds and its holder count, mostly by
 * letting several threads compete. Shared plain variables have no protection but the lock under
 * test, so lost exclusion shows up as a wrong total. Where a test asks whether a lock is free, it
 * asks from a second thread, because the owning thread would get in again anyway. Worker threads
 * are joined before their results are read, which makes the plain result variables fit to read.
 */
#include "foundation/base/threads/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace orv::base {

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

TEST(UnixPlatformMutex, RecursiveHoldsExcludeOtherThreads) {
  // Each thread takes the lock three times and updates a plain counter in
  // two halves; a lost exclusion shows as a wrong total or an odd value.
  UnixPlatform::Mutex lock;
  std::int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        UnixPlatform::Mutex* a = UnixPlatform::WaitForMutex(lock);
        UnixPlatform::Mutex* b = UnixPlatform::WaitForMutex(lock);
        ++counter;
        // The third hold is taken between the two increments, so the counter is odd here unless
        // another thread got in.
        UnixPlatform::Mutex* c = UnixPlatform::TryMutex(lock);
        ASSERT_EQ(c, &lock);  // held by the caller: always succeeds
        EXPECT_EQ(counter % 2, 1);
        ++counter;
        UnixPlatform::ReleaseMutex(c);
        UnixPlatform::ReleaseMutex(b);
        UnixPlatform::ReleaseMutex(a);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  // Two increments per round: 2 * 8 * 2000 = 32000.
  EXPECT_EQ(counter, 2LL * kThreads * kRounds);
}

TEST(UnixPlatformMutex, FreeOnlyAfterLastRelease) {
  UnixPlatform::Mutex lock;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(UnixPlatform::WaitForMutex(lock), &lock);
  std::atomic<int> releases{0};
  // Starts at -1, a value the releases counter never has, so a thread that stored nothing cannot
  // pass for one that saw 0.
  std::atomic<int> seenReleases{-1};
  std::thread other([&] {
    UnixPlatform::Mutex* held = UnixPlatform::WaitForMutex(lock);
    seenReleases = releases.load();
    UnixPlatform::ReleaseMutex(held);
  });
  // However the threads are scheduled, the other thread can only get in
  // after the third release.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::yield();
    // Counted before the release it stands for. The other way round, the waiting thread could
    // enter after the third release and still read 2.
    releases.fetch_add(1);
    UnixPlatform::ReleaseMutex(&lock);
  }
  other.join();
  EXPECT_EQ(seenReleases.load(), 3);
}

TEST(UnixPlatformMutex, TryFailsWhileAnotherThreadHolds) {
  UnixPlatform::Mutex lock;
  AutoMutexAquisition held(lock);
  // Starts non-null, so the null expected below can only come from TryMutex.
  UnixPlatform::Mutex* result = &lock;
  std::thread([&] { result = UnixPlatform::TryMutex(lock); }).join();
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(UnixPlatform::TryMutex(lock), &lock);
  // Pays back the successful TryMutex just above; `held` still has its own hold.
  UnixPlatform::ReleaseMutex(&lock);
}

// Passes simply by returning. The move test relies on this rule when it releases a TryMutex result
// that could be null.
TEST(UnixPlatformMutex, ReleaseOfNullDoesNothing) {
  UnixPlatform::ReleaseMutex(nullptr);
}

TEST(AutoMutexAquisition, MovingTransfersTheHold) {
  Mutex lock;
  Mutex other;
  AutoMutexAquisition a(lock);
  AutoMutexAquisition b(other);
  b = std::move(a);  // releases `other`, takes over `lock`
  EXPECT_FALSE(a.Held());
  EXPECT_TRUE(b.Held());
  // Both results start as the opposite of what is expected, so each check proves that the thread
  // wrote them.
  UnixPlatform::Mutex* otherResult = nullptr;
  UnixPlatform::Mutex* lockResult = &lock;
  std::thread([&] {
    otherResult = UnixPlatform::TryMutex(other);
    UnixPlatform::ReleaseMutex(otherResult);
    lockResult = UnixPlatform::TryMutex(lock);
  }).join();
  EXPECT_EQ(otherResult, &other);
  EXPECT_EQ(lockResult, nullptr);
  b.Release();
  EXPECT_FALSE(b.Held());
  std::thread([&] {
    lockResult = UnixPlatform::TryMutex(lock);
    UnixPlatform::ReleaseMutex(lockResult);
  }).join();
  EXPECT_EQ(lockResult, &lock);
}

TEST(MutexGuarded, CountsUnderRace) {
  MutexGuarded<std::uint64_t> hits;
  MutexGuarded<bool> flag;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto counter = hits.Acquire();
        auto again = hits.Acquire();  // recursive
        // Both accessors live until the end of the round, so `flag` is locked while `hits` is
        // held. Every thread takes the two in this order, which rules out a deadlock between them.
        ++*counter;
        *flag.Acquire() = true;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  // 8 * 2000 = 16000, which also needs the guarded value to start at 0, since none was given.
  EXPECT_EQ(*hits.Acquire(), std::uint64_t{kThreads} * kRounds);
  EXPECT_TRUE(*flag.Acquire());
}

TEST(AccessLock, RecursiveAndExclusive) {
  AccessLock lock;
  std::int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        AccessLocker outer(lock);
        AccessLocker inner(lock);
        ++counter;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, std::int64_t{kThreads} * kRounds);
}

TEST(CriticalSectionTokenPL, LastCopyUnlocks) {
  CriticalSectionPL section;
  std::atomic<int> stage{0};
  std::atomic<int> enteredAt{-1};
  // Held by pointer so that each copy can be destroyed at a chosen moment.
  auto first = std::make_unique<CriticalSectionTokenPL>(section.GetToken());
  auto second = std::make_unique<CriticalSectionTokenPL>(*first);
  EXPECT_FALSE(first->OnlyHolder());
  std::thread other([&] {
    CriticalSectionTokenPL mine = section.GetToken();  // blocks until both copies are gone
    enteredAt = stage.load();
  });
  // Each stage is set before the reset that follows it: an unlock by the first reset could let the
  // thread record 1, while a correct one gives 2.
  stage = 1;
  first.reset();  // the section stays locked
  EXPECT_TRUE(second->OnlyHolder());
  stage = 2;
  second.reset();  // unlocks
  other.join();
  EXPECT_EQ(enteredAt.load(), 2);
}

TEST(CriticalSectionTokenPL, AssignmentMovesTheHold) {
  CriticalSectionPL a, b;
  CriticalSectionTokenPL token = a.GetToken();
  {
    CriticalSectionTokenPL other = b.GetToken();
    token = other;  // a is unlocked, b held by both
  }
  std::atomic<bool> gotA{false};
  // Were `a` still locked, this thread would block and the join would hang instead of failing a
  // check.
  std::thread([&] {
    CriticalSectionTokenPL t = a.GetToken();
    gotA = true;
  }).join();
  EXPECT_TRUE(gotA.load());
  EXPECT_TRUE(token.OnlyHolder());
}

TEST(ReferenceCounterPL, CountsCopies) {
  ReferenceCounterPL one;
  EXPECT_TRUE(one.OnlyHolder());
  {
    ReferenceCounterPL two(one);
    EXPECT_FALSE(one.OnlyHolder());
    ReferenceCounterPL three;
    // `three` leaves its own count and joins the group, making three holders; when the block ends,
    // only `one` remains.
    three = two;
    const auto& same = three;
    three = same;  // self-assignment
    EXPECT_FALSE(three.OnlyHolder());
  }
  EXPECT_TRUE(one.OnlyHolder());
}

}  // namespace

}  // namespace orv::base
