#include "foundation/base/threads/mutex.h"

namespace orv::base {

namespace UnixPlatform {

Mutex::Mutex() : owner_() {
  ThrowError<MutexError>(pthread_mutex_init(&inner_, nullptr));
  try {
    InitializeConditionVariable<MutexError>(condition_);
  } catch (...) {
    pthread_mutex_destroy(&inner_);
    throw;
  }
}

Mutex::~Mutex() {
  pthread_cond_destroy(&condition_);
  pthread_mutex_destroy(&inner_);
}

bool Mutex::Available() const {
  return count_ == 0 || pthread_equal(owner_, pthread_self());
}

void Mutex::Acquire() {
  owner_ = pthread_self();
  ++count_;
}

bool Mutex::Release() {
  return --count_ == 0;
}

// The lock's own steps take and give back holds the analysis cannot see inside.
Mutex* WaitForMutex(Mutex& lock) ORV_NO_THREAD_SAFETY_ANALYSIS {
  ThrowError<MutexError>(pthread_mutex_lock(&lock.inner_));
  while (!lock.Available()) {
    int error = pthread_cond_wait(&lock.condition_, &lock.inner_);
    if (error != 0) {
      pthread_mutex_unlock(&lock.inner_);
      throw MutexError(error);
    }
  }
  lock.Acquire();
  pthread_mutex_unlock(&lock.inner_);
  return &lock;
}

Mutex* TryMutex(Mutex& lock) ORV_NO_THREAD_SAFETY_ANALYSIS {
  ThrowError<MutexError>(pthread_mutex_lock(&lock.inner_));
  Mutex* result = nullptr;
  if (lock.Available()) {
    lock.Acquire();
    result = &lock;
  }
  pthread_mutex_unlock(&lock.inner_);
  return result;
}

void ReleaseMutex(Mutex* lock) ORV_NO_THREAD_SAFETY_ANALYSIS {
  if (lock == nullptr)
    return;
  ThrowError<MutexError>(pthread_mutex_lock(&lock->inner_));
  int error = 0;
  if (lock->Release())
    error = pthread_cond_signal(&lock->condition_);
  pthread_mutex_unlock(&lock->inner_);
  ThrowError<MutexError>(error);
}

}  // namespace UnixPlatform

AccessLock::AccessLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

AccessLock::~AccessLock() {
  pthread_mutex_destroy(&mutex_);
}

void AccessLock::Lock() {
  pthread_mutex_lock(&mutex_);
}

void AccessLock::Unlock() {
  pthread_mutex_unlock(&mutex_);
}

ReferenceCounterPL::ReferenceCounterPL(const ReferenceCounterPL& other) {
  if (other.count_ == nullptr)
    other.count_ = new std::int32_t(1);
  count_ = other.count_;
  ++*count_;
}

ReferenceCounterPL& ReferenceCounterPL::operator=(const ReferenceCounterPL& other) {
  if (this == &other || (count_ != nullptr && count_ == other.count_))
    return *this;
  Drop();
  if (other.count_ == nullptr)
    other.count_ = new std::int32_t(1);
  count_ = other.count_;
  ++*count_;
  return *this;
}

ReferenceCounterPL::~ReferenceCounterPL() {
  Drop();
}

void ReferenceCounterPL::Drop() {
  if (count_ != nullptr && --*count_ == 0)
    delete count_;
  count_ = nullptr;
}

}  // namespace orv::base
