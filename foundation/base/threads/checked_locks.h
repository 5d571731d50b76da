#pragma once
// The standard library's mutexes under names the thread-safety analysis knows
// (thread_safety.h), with the scoped holds that take them.
//
//   CheckedMutex           a std::mutex
//   CheckedRecursiveMutex  a std::recursive_mutex (the holding thread may take it again)
//   CheckedSharedMutex     a std::shared_mutex: one writer or many readers
//   CheckedHold            holds a CheckedMutex or CheckedRecursiveMutex for its scope;
//                          Unlock and Lock give it back and take it again within the scope.
//                          ForWait() is the standard hold inside it, for the waits of a
//                          std::condition_variable, which give the lock back while they
//                          wait and hold it again when they return.
//   CheckedExclusiveHold   holds a CheckedSharedMutex alone for its scope
//   CheckedSharedHold      holds a CheckedSharedMutex shared for its scope
//
// The mutexes also answer lock/unlock (and lock_shared/unlock_shared), so that the standard
// holds still take them where the analysis need not follow (a std::scoped_lock of two).
//
// Example:
//   CheckedMutex lock;
//   std::condition_variable changed;
//   bool ready ORV_GUARDED_BY(lock) = false;
//   {
//     CheckedHold hold(lock);
//     changed.wait(hold.ForWait(), [&]() ORV_REQUIRES(lock) { return ready; });
//   }

#include <mutex>
#include <shared_mutex>

#include "foundation/base/threads/thread_safety.h"

namespace orv::base {

template <class Native>
class ORV_CAPABILITY("mutex") CheckedLockable {
 public:
  CheckedLockable() = default;
  CheckedLockable(const CheckedLockable&) = delete;
  CheckedLockable& operator=(const CheckedLockable&) = delete;

  void lock() ORV_ACQUIRE() { native_.lock(); }
  void unlock() ORV_RELEASE() { native_.unlock(); }
  bool try_lock() ORV_TRY_ACQUIRE(true) { return native_.try_lock(); }

  // The standard mutex inside, for the holds below.
  Native& NativeLock() { return native_; }

 private:
  Native native_;
};

using CheckedMutex = CheckedLockable<std::mutex>;
using CheckedRecursiveMutex = CheckedLockable<std::recursive_mutex>;

template <class Native>
class ORV_SCOPED_CAPABILITY CheckedHold {
 public:
  explicit CheckedHold(CheckedLockable<Native>& lock) ORV_ACQUIRE(lock)
      : hold_(lock.NativeLock()) {}
  CheckedHold(const CheckedHold&) = delete;
  CheckedHold& operator=(const CheckedHold&) = delete;
  ~CheckedHold() ORV_RELEASE() {}

  void Unlock() ORV_RELEASE() { hold_.unlock(); }
  void Lock() ORV_ACQUIRE() { hold_.lock(); }
  std::unique_lock<Native>& ForWait() { return hold_; }

 private:
  std::unique_lock<Native> hold_;
};

template <class Native>
CheckedHold(CheckedLockable<Native>&) -> CheckedHold<Native>;

class ORV_CAPABILITY("mutex") CheckedSharedMutex {
 public:
  CheckedSharedMutex() = default;
  CheckedSharedMutex(const CheckedSharedMutex&) = delete;
  CheckedSharedMutex& operator=(const CheckedSharedMutex&) = delete;

  void lock() ORV_ACQUIRE() { native_.lock(); }
  void unlock() ORV_RELEASE() { native_.unlock(); }
  void lock_shared() ORV_ACQUIRE_SHARED() { native_.lock_shared(); }
  void unlock_shared() ORV_RELEASE_SHARED() { native_.unlock_shared(); }

  std::shared_mutex& NativeLock() { return native_; }

 private:
  std::shared_mutex native_;
};

// A writer's hold of a CheckedSharedMutex.
class ORV_SCOPED_CAPABILITY CheckedExclusiveHold {
 public:
  explicit CheckedExclusiveHold(CheckedSharedMutex& lock) ORV_ACQUIRE(lock)
      : hold_(lock.NativeLock()) {}
  CheckedExclusiveHold(const CheckedExclusiveHold&) = delete;
  CheckedExclusiveHold& operator=(const CheckedExclusiveHold&) = delete;
  ~CheckedExclusiveHold() ORV_RELEASE() {}

 private:
  std::unique_lock<std::shared_mutex> hold_;
};

class ORV_SCOPED_CAPABILITY CheckedSharedHold {
 public:
  explicit CheckedSharedHold(CheckedSharedMutex& lock) ORV_ACQUIRE_SHARED(lock)
      : hold_(lock.NativeLock()) {}
  CheckedSharedHold(const CheckedSharedHold&) = delete;
  CheckedSharedHold& operator=(const CheckedSharedHold&) = delete;
  ~CheckedSharedHold() ORV_RELEASE() {}

 private:
  std::shared_lock<std::shared_mutex> hold_;
};

}  // namespace orv::base
