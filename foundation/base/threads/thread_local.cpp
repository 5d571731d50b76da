#include "foundation/base/threads/thread_local.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/base/threads/checked_locks.h"

namespace orv::base {

namespace UnixPlatform {

ThreadLocalKey::ThreadLocalKey() {
  switch (pthread_key_create(&key_, nullptr)) {
    case 0:
      return;
    case EAGAIN:
      throw TooManyThreadLocalKeys();
    case ENOMEM:
      throw InsufficientMemoryToCreateThreadLocalKey();
    default:
      throw UnknownThreadLocalError();
  }
}

ThreadLocalKey::~ThreadLocalKey() {
  pthread_key_delete(key_);
}

void SetThreadLocalValue(const ThreadLocalKey& key, void* value) {
  switch (pthread_setspecific(key.key_, value)) {
    case 0:
      return;
    case ENOMEM:
      throw InsufficientMemoryToCreateThreadLocalKey();
    case EINVAL:
      throw InvalidThreadLocalKey();
    default:
      throw UnknownThreadLocalError();
  }
}

void* GetThreadLocalValue(const ThreadLocalKey& key) {
  return pthread_getspecific(key.key_);
}

}  // namespace UnixPlatform

namespace {

// The registries are made on first use and never destroyed: detached threads
// may still end while static destructors run at exit. A lock keeps them whole
// when a ThreadLocalPtr is destroyed while another thread ends.
struct Registries {
  CheckedRecursiveMutex lock;
  std::vector<void (*)()> exitRoutines ORV_GUARDED_BY(lock);
  std::vector<Callable*> disposers ORV_GUARDED_BY(lock);
};

Registries& TheRegistries() {
  static Registries* registries = new Registries;
  return *registries;
}

// Exit routines are plain functions that live as long as the program: run a
// snapshot without the lock, so a routine may take as long as it needs.
std::vector<void (*)()> ExitRoutinesNow() {
  CheckedHold held(TheRegistries().lock);
  return TheRegistries().exitRoutines;
}

const bool kDisposeAtThreadExit = (AtThreadExit(DisposeThreadLocals), true);

}  // namespace

void AtThreadExit(void (*routine)()) {
  Registries& r = TheRegistries();
  CheckedHold held(r.lock);
  r.exitRoutines.push_back(routine);
}

void CallThreadLocalDisposerAtThreadExit(Callable* disposer) {
  Registries& r = TheRegistries();
  CheckedHold held(r.lock);
  r.disposers.push_back(disposer);
}

void ForgetThreadLocalDisposer(Callable* disposer) {
  Registries& r = TheRegistries();
  CheckedHold held(r.lock);
  r.disposers.erase(std::remove(r.disposers.begin(), r.disposers.end(), disposer),
                    r.disposers.end());
}

void DoThreadExitRoutines() {
  (void)kDisposeAtThreadExit;
  for (void (*routine)() : ExitRoutinesNow())
    routine();
}

// Disposers run under the (recursive) lock, so none is destroyed while it
// runs; by index, since a disposer may register another.
void DisposeThreadLocals() {
  Registries& r = TheRegistries();
  CheckedHold held(r.lock);
  for (std::size_t i = 0; i < r.disposers.size(); ++i)
    (*r.disposers[i])();
}

}  // namespace orv::base
