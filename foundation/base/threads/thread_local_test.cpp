/*
 * Checks that a ThreadLocalPtr keeps one value per thread, that threads of the thread layer
 * dispose theirs on ending while other threads do not, and that a destroyed pointer is no longer
 * reached. The tests expect exact numbers of live Counted objects in gLive, so each test has to
 * bring that count back to zero before it ends.
 */
#include "foundation/base/threads/thread_local.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/base/threads/thread.h"

namespace orv::base {

namespace {

std::atomic<int> gLive{0};

struct Counted {
  Counted() { gLive.fetch_add(1); }
  ~Counted() { gLive.fetch_sub(1); }
};

ThreadLocalPtr<Counted, DisposeByDeleting> gDeleting;
ThreadLocalPtr<int, DoNotDispose> gForgetting;

std::atomic<int> gExitRoutineRuns{0};
void CountExit() {
  gExitRoutineRuns.fetch_add(1);
}

struct Joinable : Callable {
  void operator()() override {
    gDeleting.Set(new Counted);
    // DoNotDispose only forgets the pointer, so it may lead to a member; deleting it would free
    // memory never allocated by itself.
    gForgetting.Set(&value);
    sawOwnValue = gDeleting.Get() != nullptr && gForgetting.Get() == &value;
  }
  int value = 0;
  bool sawOwnValue = false;
};

TEST(ThreadLocalPtr, ValuesArePerThread) {
  Counted* mine = new Counted;
  gDeleting.Set(mine);
  Counted* seen = mine;
  // seen starts as mine, so the null found afterwards must have been written by the new thread.
  std::thread([&] { seen = gDeleting.Get(); }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(gDeleting.Get(), mine);
  gDeleting();  // disposes the calling thread's value
  EXPECT_EQ(gDeleting.Get(), nullptr);
  EXPECT_EQ(gLive.load(), 0);
}

TEST(ThreadLocalPtr, DisposedWhenLayerThreadEnds) {
  AtThreadExit(CountExit);
  // CountExit stays registered and its counter is shared, so only the difference counts: 8 threads
  // must add 8.
  int runsBefore = gExitRoutineRuns.load();
  constexpr int kThreads = 8;
  std::vector<Joinable> work(kThreads);
  std::vector<UnixPlatform::Thread> threads;
  for (auto& w : work)
    threads.push_back(UnixPlatform::CreateThread(w));
  for (auto& t : threads)
    UnixPlatform::JoinThread(t);
  for (auto& w : work)
    EXPECT_TRUE(w.sawOwnValue);
  EXPECT_EQ(gLive.load(), 0);  // every thread's Counted was deleted
  EXPECT_EQ(gExitRoutineRuns.load() - runsBefore, kThreads);
}

TEST(ThreadLocalPtr, NotDisposedOnOtherThreads) {
  // Threads not started by the thread layer (and the main thread) keep their
  // values: the keys have no POSIX destructor.
  Counted* leftOver = nullptr;
  std::thread([&] {
    // Nothing deletes this object when the std::thread ends, so its address is carried out for the
    // test to delete.
    leftOver = new Counted;
    gDeleting.Set(leftOver);
  }).join();
  EXPECT_EQ(gLive.load(), 1);
  delete leftOver;
  gDeleting.Set(new Counted);
  EXPECT_EQ(gLive.load(), 1);
  gDeleting();
}

TEST(ThreadLocalPtr, DestructionDisposesAndUnregisters) {
  {
    ThreadLocalPtr<Counted, DisposeByDeleting> local;
    local.Set(new Counted);
    EXPECT_EQ(gLive.load(), 1);
  }
  EXPECT_EQ(gLive.load(), 0);
  // A thread ending after the destruction must not reach the destroyed one.
  Joinable work;
  UnixPlatform::Thread thread = UnixPlatform::CreateThread(work);
  UnixPlatform::JoinThread(thread);
  EXPECT_EQ(gLive.load(), 0);
}

}  // namespace

}  // namespace orv::base
