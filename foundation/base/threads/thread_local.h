#pragma once
// Per-thread values and the routines every thread of the system runs before
// it ends.
//
//   UnixPlatform::ThreadLocalKey  one POSIX thread-specific data key, made
//                                 without a POSIX destructor routine.
//   ThreadLocalPtr<T, Policy>     a pointer to T per thread, under its own
//                                 key. The value belongs to the thread that
//                                 stored it; when a thread started by the
//                                 thread layer (foundation/base/threads/thread.h) ends,
//                                 its value is disposed by the policy:
//                                 DisposeByDeleting deletes it, DoNotDispose
//                                 only forgets it. Values of other threads
//                                 (the main thread among them) are never
//                                 disposed.
//   AtThreadExit                  registers a routine that
//                                 DoThreadExitRoutines runs, in registration
//                                 order, on every thread the thread layer
//                                 started, after its work.
//
// ThreadLocalPtr objects are meant to be file-level statics. Destroying one
// disposes the destroying thread's value, unregisters it and deletes its key.
// Registration and the exit routines may be used from any thread.
//
// Example:
//
//   static ThreadLocalPtr<Scratch, DisposeByDeleting> scratch;
//   Scratch* s = scratch.Get();
//   if (s == nullptr) scratch.Set(s = new Scratch);  // deleted when the thread ends

#include <pthread.h>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/callable.h"

namespace orv::base {

namespace UnixPlatform {

class TooManyThreadLocalKeys : public DebuggableException {};
class InsufficientMemoryToCreateThreadLocalKey : public DebuggableException {};
class InvalidThreadLocalKey : public DebuggableException {};
class UnknownThreadLocalError : public DebuggableException {};

class ThreadLocalKey {
 public:
  // Raises TooManyThreadLocalKeys (EAGAIN),
  // InsufficientMemoryToCreateThreadLocalKey (ENOMEM) or
  // UnknownThreadLocalError.
  ThreadLocalKey();
  ThreadLocalKey(const ThreadLocalKey&) = delete;
  ThreadLocalKey& operator=(const ThreadLocalKey&) = delete;
  // Deleting the key fails silently here: destructors do not throw.
  ~ThreadLocalKey();

 private:
  friend void SetThreadLocalValue(const ThreadLocalKey& key, void* value);
  friend void* GetThreadLocalValue(const ThreadLocalKey& key);
  pthread_key_t key_;
};

// Stores the calling thread's value. Raises
// InsufficientMemoryToCreateThreadLocalKey (ENOMEM), InvalidThreadLocalKey
// (EINVAL) or UnknownThreadLocalError.
void SetThreadLocalValue(const ThreadLocalKey& key, void* value);
// The calling thread's value; null when it never stored one.
void* GetThreadLocalValue(const ThreadLocalKey& key);

}  // namespace UnixPlatform

// Appends a routine to the list that DoThreadExitRoutines runs.
void AtThreadExit(void (*routine)());
// Appends a disposer to the list that DisposeThreadLocals runs.
void CallThreadLocalDisposerAtThreadExit(Callable* disposer);
// Forgets a disposer (a ThreadLocalPtr being destroyed).
void ForgetThreadLocalDisposer(Callable* disposer);
// Runs every registered routine, in registration order, on the calling
// thread. The thread layer calls it on every thread it started.
void DoThreadExitRoutines();
// Runs every registered disposer, in registration order, on the calling
// thread; registered as an exit routine at static initialisation.
void DisposeThreadLocals();

struct DoNotDispose {
  template <class T>
  static void Dispose(T*) {}
};

struct DisposeByDeleting {
  template <class T>
  static void Dispose(T* value) {
    delete value;
  }
};

template <class T, class Policy = DoNotDispose>
class ThreadLocalPtr : public Callable {
 public:
  ThreadLocalPtr() { CallThreadLocalDisposerAtThreadExit(this); }
  ThreadLocalPtr(const ThreadLocalPtr&) = delete;
  ThreadLocalPtr& operator=(const ThreadLocalPtr&) = delete;
  ~ThreadLocalPtr() override {
    ForgetThreadLocalDisposer(this);
    try {
      (*this)();
    } catch (...) {
      // Storing null into a valid key does not fail; nothing to report here.
    }
  }

  T* Get() const { return static_cast<T*>(UnixPlatform::GetThreadLocalValue(key_)); }
  void Set(T* value) { UnixPlatform::SetThreadLocalValue(key_, value); }
  T* operator->() const { return Get(); }

  // Disposes the calling thread's value and leaves null in its place.
  void operator()() override {
    T* value = Get();
    if (value == nullptr)
      return;
    Set(nullptr);
    Policy::Dispose(value);
  }

 private:
  UnixPlatform::ThreadLocalKey key_;
};

}  // namespace orv::base
