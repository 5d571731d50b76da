#include "net/http/internal/request_workers.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <vector>

#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/threads/thread.h"

namespace orv::http {

namespace {

// The pool's lock: it guards the pool's list and every worker's fields below.
base::CheckedMutex& PoolLock();

struct Worker {
  std::condition_variable wake;
  // Set while the worker has work.
  void (*work)(void*) ORV_GUARDED_BY(PoolLock()) = nullptr;
  void* argument ORV_GUARDED_BY(PoolLock()) = nullptr;
  // End instead of waiting on.
  bool leave ORV_GUARDED_BY(PoolLock()) = false;
};

struct Pool {
  Pool() { waiting.reserve(kIdleRequestWorkers); }
  base::CheckedMutex lock;
  // The most recently idle last.
  std::vector<Worker*> waiting ORV_GUARDED_BY(PoolLock());
  std::atomic<std::size_t> started{0};
};

Pool* thePool = nullptr;

// A child of fork has none of the parent's workers: it starts with none waiting, and with
// a lock that no thread of the parent may be holding. Without allocating: the child of a
// process with threads may call no more than what is safe in a signal handler. The child
// has this one thread, and the lock is made anew: nothing to hold it against.
void ForgetWorkersInChild() ORV_NO_THREAD_SAFETY_ANALYSIS {
  if (thePool == nullptr)
    return;
  new (&thePool->lock) base::CheckedMutex();
  thePool->waiting.clear();  // keeps its storage; the parent's workers are not the child's
}

// Never destroyed: waiting workers may still use it while the process ends.
Pool& ThePool() {
  static Pool* const pool = [] {
    Pool* made = new Pool;
    thePool = made;
    pthread_atfork(nullptr, nullptr, &ForgetWorkersInChild);
    return made;
  }();
  return *pool;
}

base::CheckedMutex& PoolLock() {
  return ThePool().lock;
}

void WorkerMain(void* record) {
  Worker* const self = static_cast<Worker*>(record);
  Pool& pool = ThePool();
  base::CheckedHold hold(PoolLock());
  for (;;) {
    void (*work)(void*) = self->work;
    void* argument = self->argument;
    hold.Unlock();
    try {
      work(argument);
    } catch (...) {
      // As on a thread of its own: nobody to report to.
    }
    hold.Lock();
    self->work = nullptr;
    self->argument = nullptr;
    if (pool.waiting.size() >= kIdleRequestWorkers)
      break;
    pool.waiting.push_back(self);
    const bool given = self->wake.wait_for(
        hold.ForWait(), std::chrono::milliseconds(kIdleRequestWorkerMilliseconds),
        [&]() ORV_REQUIRES(PoolLock()) { return self->work != nullptr || self->leave; });
    if (self->leave)
      break;  // no longer listed
    if (!given) {
      pool.waiting.erase(std::find(pool.waiting.begin(), pool.waiting.end(), self));
      break;
    }
  }
  hold.Unlock();
  delete self;
}

}  // namespace

bool RunOnRequestWorker(void (*work)(void*), void* argument) {
  Pool& pool = ThePool();
  {
    base::CheckedHold hold(PoolLock());
    if (!pool.waiting.empty()) {
      Worker* const worker = pool.waiting.back();
      pool.waiting.pop_back();
      worker->work = work;
      worker->argument = argument;
      worker->wake.notify_one();
      return true;
    }
  }
  auto* worker = new Worker;
  {
    // No thread has the worker yet: the hold is for the analysis alone.
    base::CheckedHold hold(PoolLock());
    worker->work = work;
    worker->argument = argument;
  }
  if (!base::PortableThread::RunPortableThread(WorkerMain, worker)) {
    delete worker;
    return false;
  }
  pool.started.fetch_add(1);
  return true;
}

void LetWaitingRequestWorkersGo() {
  Pool& pool = ThePool();
  base::CheckedHold hold(PoolLock());
  for (Worker* worker : pool.waiting) {
    worker->leave = true;
    worker->wake.notify_one();
  }
  pool.waiting.clear();
}

std::size_t RequestWorkersStarted() {
  return ThePool().started.load();
}

}  // namespace orv::http
