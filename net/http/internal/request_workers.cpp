#include "net/http/internal/request_workers.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/base/threads/thread.h"

namespace orv::http {

namespace {

struct Worker {
  std::condition_variable wake;
  void (*work)(void*) = nullptr;  // under Pool::lock; set while the worker has work
  void* argument = nullptr;
  bool leave = false;  // under Pool::lock: end instead of waiting on
};

struct Pool {
  std::mutex lock;
  std::vector<Worker*> waiting;  // the most recently idle last
  std::atomic<std::size_t> started{0};
};

Pool* thePool = nullptr;

// A child of fork has none of the parent's workers: it starts with none waiting, and with
// a lock that no thread of the parent may be holding. Without allocating: the child of a
// process with threads may call no more than what is safe in a signal handler.
void ForgetWorkersInChild() {
  if (thePool == nullptr)
    return;
  new (&thePool->lock) std::mutex();
  thePool->waiting.clear();  // keeps its storage; the parent's workers are not the child's
}

// Never destroyed: waiting workers may still use it while the process ends.
Pool& ThePool() {
  static Pool* const pool = [] {
    Pool* made = new Pool;
    made->waiting.reserve(kIdleRequestWorkers);
    thePool = made;
    pthread_atfork(nullptr, nullptr, &ForgetWorkersInChild);
    return made;
  }();
  return *pool;
}

void WorkerMain(void* record) {
  Worker* const self = static_cast<Worker*>(record);
  Pool& pool = ThePool();
  std::unique_lock<std::mutex> hold(pool.lock);
  for (;;) {
    void (*work)(void*) = self->work;
    void* argument = self->argument;
    hold.unlock();
    try {
      work(argument);
    } catch (...) {
      // As on a thread of its own: nobody to report to.
    }
    hold.lock();
    self->work = nullptr;
    self->argument = nullptr;
    if (pool.waiting.size() >= kIdleRequestWorkers)
      break;
    pool.waiting.push_back(self);
    const bool given =
        self->wake.wait_for(hold, std::chrono::milliseconds(kIdleRequestWorkerMilliseconds),
                            [&] { return self->work != nullptr || self->leave; });
    if (self->leave)
      break;  // no longer listed
    if (!given) {
      pool.waiting.erase(std::find(pool.waiting.begin(), pool.waiting.end(), self));
      break;
    }
  }
  hold.unlock();
  delete self;
}

}  // namespace

bool RunOnRequestWorker(void (*work)(void*), void* argument) {
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> hold(pool.lock);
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
  worker->work = work;
  worker->argument = argument;
  if (!base::PortableThread::RunPortableThread(WorkerMain, worker)) {
    delete worker;
    return false;
  }
  pool.started.fetch_add(1);
  return true;
}

void LetWaitingRequestWorkersGo() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.lock);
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
