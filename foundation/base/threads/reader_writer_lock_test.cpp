#include "foundation/base/threads/reader_writer_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace orv::base {

namespace {

TEST(ReaderWriterLock, WritersExcludeReaders) {
  // Writers keep two plain fields equal; readers must never see them differ.
  ReaderWriterLock lock;
  std::int64_t a = 0, b = 0;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t % 2 == 0) {
          WriteLockAquisition write(lock);
          ++a;
          ++b;
        } else {
          ReadLockAquisition read(lock);
          if (a != b)
            mismatches.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(a, 4 * 2000);
}

TEST(ReaderWriterLock, ReadersShare) {
  ReaderWriterLock lock;
  ReadLockAquisition mine(lock);
  bool otherRead = false;
  std::thread([&] {
    ReadLockAquisition theirs(lock);
    otherRead = true;
  }).join();
  EXPECT_TRUE(otherRead);
  // A writer cannot get in while a read hold exists.
  int tryWrite = 0;
  std::thread([&] { tryWrite = pthread_rwlock_trywrlock(lock.Native()); }).join();
  EXPECT_EQ(tryWrite, EBUSY);
}

TEST(ReadLockAquisition, ExplicitReleaseEmptiesTheHold) {
  ReaderWriterLock lock;
  WriteLockAquisition write(lock);
  EXPECT_TRUE(write.Held());
  write.Release();
  EXPECT_FALSE(write.Held());
  write.Release();  // nothing left to release
  int tryWrite = -1;
  std::thread([&] {
    tryWrite = pthread_rwlock_trywrlock(lock.Native());
    if (tryWrite == 0)
      pthread_rwlock_unlock(lock.Native());
  }).join();
  EXPECT_EQ(tryWrite, 0);
}

TEST(ReaderWriterLock, FailuresRaisePthreadError) {
  // Taking the write lock twice on one thread is refused with EDEADLK by
  // glibc, which is reported as a PthreadError.
  ReaderWriterLock lock;
  WriteLockAquisition first(lock);
  try {
    WriteLockAquisition second(lock);
    FAIL() << "relocking succeeded";
  } catch (const PthreadError& e) {
    EXPECT_EQ(e.error, EDEADLK);
    EXPECT_STREQ(e.what(), "PthreadError");
    EXPECT_FALSE(e.ErrorText().empty());
  }
}

}  // namespace

}  // namespace orv::base
