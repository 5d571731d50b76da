#pragma once
// Recursive locks and their scoped holders.
//
//   UnixPlatform::Mutex  a recursive lock made of a POSIX mutex and a condition
//                        variable; taken with WaitForMutex/TryMutex and given
//                        back with ReleaseMutex, once per hold. `Mutex` is the
//                        same lock under its platform-free name.
//   AutoMutexAquisition  owns at most one hold of such a lock (move-only).
//   MutexGuarded<T>      a value reachable only through Acquire(), which holds
//                        the value's own lock for as long as the returned
//                        ExclusivePointer lives.
//   AccessLock           a POSIX mutex of the recursive type; AccessLocker
//                        holds it for a scope. CriticalSectionPL is the same
//                        lock under its portable name, and a
//                        CriticalSectionTokenPL is a copyable proof of being
//                        inside it (copies share one hold).
//   ReferenceCounterPL   the unlocked shared count behind such copyable
//                        holders; copies of one object stay on one thread.
//
// Every lock here is recursive: the holding thread may take it again and must
// release it as often as it took it. A hold belongs to the thread that took
// it; only that thread releases it. Mutex and AccessLock are capabilities of
// the thread-safety analysis (thread_safety.h), and AutoMutexAquisition and
// AccessLocker the scoped holds it follows.
//
// Example:
//
//   MutexGuarded<std::uint64_t> hits;
//   {
//     auto counter = hits.Acquire();  // other threads wait here
//     ++*counter;
//   }                                 // released
//
//   AccessLock lock;
//   { AccessLocker held(lock); /* ... */ }

#include <pthread.h>

#include <cstdint>
#include <utility>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/thread_safety.h"

namespace orv::base {

namespace UnixPlatform {

// A POSIX call on the inner mutex or condition of a Mutex failed.
class MutexError : public DebuggableException {
 public:
  explicit MutexError(std::int32_t number) : error(number) {}
  std::int32_t error;  // the POSIX error number
};

// Raises E(error) when error is not 0.
template <class E>
void ThrowError(int error) {
  if (error != 0)
    throw E(error);
}

// Initialises a condition variable whose timed waits measure their deadline
// on the monotonic clock (so a change of the wall clock never shortens or
// stretches a wait). Raises E with the error number on failure.
template <class E>
void InitializeConditionVariable(pthread_cond_t& condition) {
  pthread_condattr_t attributes;
  ThrowError<E>(pthread_condattr_init(&attributes));
  int error = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  if (error == 0)
    error = pthread_cond_init(&condition, &attributes);
  pthread_condattr_destroy(&attributes);
  ThrowError<E>(error);
}

class ORV_CAPABILITY("mutex") Mutex {
 public:
  // Raises MutexError when the inner mutex or condition cannot be made.
  Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  ~Mutex();

  // The steps of WaitForMutex/TryMutex/ReleaseMutex; call them only with the
  // inner mutex locked (they are public for those functions alone).
  // True when the lock is free or held by the calling thread.
  bool Available() const;
  void Acquire();
  // Returns true when the lock became free.
  bool Release();

 private:
  friend Mutex* WaitForMutex(Mutex& lock) ORV_ACQUIRE(lock);
  friend Mutex* TryMutex(Mutex& lock) ORV_TRY_ACQUIRE(true, lock);
  friend void ReleaseMutex(Mutex* lock) ORV_RELEASE(lock);

  pthread_mutex_t inner_;
  pthread_cond_t condition_;  // signalled when the lock becomes free
  pthread_t owner_;           // meaningful only while count_ > 0
  std::int32_t count_ = 0;
};

// Blocks until the lock is free or held by the caller, then adds one hold.
// Returns &lock. Raises MutexError when a POSIX call fails.
Mutex* WaitForMutex(Mutex& lock) ORV_ACQUIRE(lock);
// Adds one hold and returns &lock when the lock is free or held by the
// caller; otherwise returns null at once.
Mutex* TryMutex(Mutex& lock) ORV_TRY_ACQUIRE(true, lock);
// Removes one hold; null is ignored. Wakes one waiter when the lock becomes
// free.
void ReleaseMutex(Mutex* lock) ORV_RELEASE(lock);

}  // namespace UnixPlatform

// The recursive lock under its platform-free name.
class ORV_CAPABILITY("mutex") Mutex : public UnixPlatform::Mutex {
 public:
  Mutex() = default;
};

// Owns at most one hold of a UnixPlatform::Mutex and releases it when
// destroyed. Moving transfers the hold; the target first releases its own.
// The analysis follows the hold of the constructor that waits for the lock;
// one taken over from a pointer or by a move it does not see.
class ORV_SCOPED_CAPABILITY AutoMutexAquisition {
 public:
  AutoMutexAquisition() = default;
  // Takes over a hold returned by WaitForMutex or TryMutex (null: empty).
  explicit AutoMutexAquisition(UnixPlatform::Mutex* held) : held_(held) {}
  // Waits for the lock and holds it.
  explicit AutoMutexAquisition(UnixPlatform::Mutex& lock) ORV_ACQUIRE(lock)
      : held_(UnixPlatform::WaitForMutex(lock)) {}
  AutoMutexAquisition(AutoMutexAquisition&& other) noexcept
      : held_(std::exchange(other.held_, nullptr)) {}
  // A moved hold is beyond the analysis.
  AutoMutexAquisition& operator=(AutoMutexAquisition&& other) noexcept
      ORV_NO_THREAD_SAFETY_ANALYSIS {
    if (this != &other) {
      Release();
      held_ = std::exchange(other.held_, nullptr);
    }
    return *this;
  }
  ~AutoMutexAquisition() ORV_RELEASE() { Release(); }

  bool Held() const { return held_ != nullptr; }
  void Release() ORV_RELEASE() { UnixPlatform::ReleaseMutex(std::exchange(held_, nullptr)); }

 private:
  UnixPlatform::Mutex* held_ = nullptr;
};

// A pointer to a guarded value together with the hold of its lock.
template <class T>
class ExclusivePointer {
 public:
  ExclusivePointer(T* value, AutoMutexAquisition hold) : value_(value), hold_(std::move(hold)) {}
  ExclusivePointer(ExclusivePointer&&) noexcept = default;
  ExclusivePointer& operator=(ExclusivePointer&&) noexcept = default;

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  T* Get() const { return value_; }

 private:
  T* value_;
  AutoMutexAquisition hold_;
};

// A value that is reached only under its own (recursive) lock.
template <class T>
class MutexGuarded {
 public:
  MutexGuarded() = default;
  explicit MutexGuarded(T initial) : value_(std::move(initial)) {}
  MutexGuarded(const MutexGuarded&) = delete;
  MutexGuarded& operator=(const MutexGuarded&) = delete;

  // Waits for the lock; the hold ends when the result is destroyed.
  ExclusivePointer<T> Acquire() { return ExclusivePointer<T>(&value_, AutoMutexAquisition(lock_)); }

 private:
  T value_{};
  Mutex lock_;
};

// A POSIX mutex of the recursive type. The results of its POSIX calls are
// not checked.
class ORV_CAPABILITY("mutex") AccessLock {
 public:
  AccessLock();
  AccessLock(const AccessLock&) = delete;
  AccessLock& operator=(const AccessLock&) = delete;
  ~AccessLock();

  void Lock() ORV_ACQUIRE();
  void Unlock() ORV_RELEASE();

 private:
  pthread_mutex_t mutex_;
};

// Holds an AccessLock from construction to destruction.
class ORV_SCOPED_CAPABILITY AccessLocker {
 public:
  explicit AccessLocker(AccessLock& lock) ORV_ACQUIRE(lock) : lock_(lock) { lock_.Lock(); }
  AccessLocker(const AccessLocker&) = delete;
  AccessLocker& operator=(const AccessLocker&) = delete;
  ~AccessLocker() ORV_RELEASE() { lock_.Unlock(); }

 private:
  AccessLock& lock_;
};

// Base of objects whose copies share one resource. The count is made on the
// first copy (absent means one holder) and is not locked: all copies of one
// object stay on one thread.
class ReferenceCounterPL {
 public:
  ReferenceCounterPL() = default;
  ReferenceCounterPL(const ReferenceCounterPL& other);
  ReferenceCounterPL& operator=(const ReferenceCounterPL& other);
  virtual ~ReferenceCounterPL();

  // True when no other copy shares the resource.
  bool OnlyHolder() const { return count_ == nullptr || *count_ == 1; }

 protected:
  void SwapCount(ReferenceCounterPL& other) noexcept { std::swap(count_, other.count_); }

 private:
  void Drop();
  mutable std::int32_t* count_ = nullptr;
};

class CriticalSectionTokenPL;

// An AccessLock under its portable name; GetToken() enters it.
class CriticalSectionPL : public AccessLock {
 public:
  CriticalSectionTokenPL GetToken() const;
};

// The proof of being inside a critical section: constructing it locks the
// section, and the last of its copies unlocks it. Operations that require the
// section take a `const CriticalSectionTokenPL&`.
class CriticalSectionTokenPL : public ReferenceCounterPL {
 public:
  explicit CriticalSectionTokenPL(AccessLock& lock) : lock_(&lock) { lock_->Lock(); }
  CriticalSectionTokenPL(const CriticalSectionTokenPL&) = default;
  CriticalSectionTokenPL& operator=(const CriticalSectionTokenPL& other) {
    CriticalSectionTokenPL copy(other);
    SwapCount(copy);
    std::swap(lock_, copy.lock_);
    return *this;  // the old hold ends with `copy`
  }
  ~CriticalSectionTokenPL() override {
    if (OnlyHolder())
      lock_->Unlock();
  }

 private:
  AccessLock* lock_;
};

inline CriticalSectionTokenPL CriticalSectionPL::GetToken() const {
  return CriticalSectionTokenPL(const_cast<CriticalSectionPL&>(*this));
}

}  // namespace orv::base
