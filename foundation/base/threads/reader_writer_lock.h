#pragma once
// A POSIX reader-writer lock and its scoped holds.
//
// Readers share the lock; a writer excludes readers and other writers. Unlike
// the other locks of the base library it is not recursive: a thread that
// holds it must not take it again. Failures raise PthreadError with the
// POSIX error number.
//
//   ReaderWriterLock lock;
//   { ReadLockAquisition read(lock);   /* copy the shared value */ }
//   { WriteLockAquisition write(lock); /* replace it */ }

#include <pthread.h>

#include "foundation/base/threads/pthread_error.h"

namespace orv::base {

class ReaderWriterLock {
 public:
  ReaderWriterLock() { ThrowPthreadError(pthread_rwlock_init(&lock_, nullptr)); }
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;
  ~ReaderWriterLock() { pthread_rwlock_destroy(&lock_); }

  pthread_rwlock_t* Native() { return &lock_; }

 private:
  pthread_rwlock_t lock_;
};

namespace threads_internal {

// The common part of the two holds: `Lock` is pthread_rwlock_rdlock or
// pthread_rwlock_wrlock.
template <int (*Lock)(pthread_rwlock_t*)>
class RWLockAquisition {
 public:
  explicit RWLockAquisition(ReaderWriterLock& lock) : lock_(&lock) {
    ThrowPthreadError(Lock(lock_->Native()));
  }
  RWLockAquisition(const RWLockAquisition&) = delete;
  RWLockAquisition& operator=(const RWLockAquisition&) = delete;
  // Unlocks a still-held lock; a failure is swallowed.
  ~RWLockAquisition() {
    if (lock_ != nullptr)
      pthread_rwlock_unlock(lock_->Native());
  }

  // Unlocks now and empties the hold (raises PthreadError when unlocking
  // fails; the hold is empty all the same). Does nothing when empty.
  void Release() {
    if (lock_ == nullptr)
      return;
    ReaderWriterLock* held = lock_;
    lock_ = nullptr;
    ThrowPthreadError(pthread_rwlock_unlock(held->Native()));
  }
  bool Held() const { return lock_ != nullptr; }

 private:
  ReaderWriterLock* lock_;
};

}  // namespace threads_internal

// A shared (read) hold.
class ReadLockAquisition : public threads_internal::RWLockAquisition<pthread_rwlock_rdlock> {
 public:
  using RWLockAquisition::RWLockAquisition;
};

// An exclusive (write) hold.
class WriteLockAquisition : public threads_internal::RWLockAquisition<pthread_rwlock_wrlock> {
 public:
  using RWLockAquisition::RWLockAquisition;
};

}  // namespace orv::base
