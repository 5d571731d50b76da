// Copies of caught exceptions: the cost of CopyCurrentException (the copier list is walked
// from the most recent registration back, under its lock) and of throwing the copy again,
// on the same thread and on another thread. Times are per copy, in microseconds.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "foundation/base/errors/caught_exception.h"
#include "foundation/base/errors/neighbour_exceptions.h"
#include "foundation/base/threads/thread.h"

using namespace orv::base;

namespace {

template <class E>
AutoPtr<CaughtException> ThrowAndCopy(const E& e) {
  try {
    throw e;
  } catch (...) {
    return CopyCurrentException();
  }
}

// The most recently registered class matches at once; ExceptionPL is near the start of the
// list, so its copy is tried by almost every copier first.
void BM_CopyRecentClass(benchmark::State& state) {
  for (auto _ : state) {
    AutoPtr<CaughtException> copy = ThrowAndCopy(Http_err_URL_REDIRECTION());
    benchmark::DoNotOptimize(copy.Get());
  }
}
BENCHMARK(BM_CopyRecentClass)->Unit(benchmark::kMicrosecond);

void BM_CopyEarlyClass(benchmark::State& state) {
  const ExceptionPL message(U8("Unable to open the download folder"));
  for (auto _ : state) {
    AutoPtr<CaughtException> copy = ThrowAndCopy(message);
    benchmark::DoNotOptimize(copy.Get());
  }
}
BENCHMARK(BM_CopyEarlyClass)->Unit(benchmark::kMicrosecond);

void BM_CopyAndRethrowSameThread(benchmark::State& state) {
  for (auto _ : state) {
    AutoPtr<CaughtException> copy = ThrowAndCopy(HttpRestartableServerBusy());
    try {
      ConsumeAndThrowACopy(copy);
    } catch (const HttpRestartableServerBusy& e) {
      benchmark::DoNotOptimize(&e);
    }
  }
}
BENCHMARK(BM_CopyAndRethrowSameThread)->Unit(benchmark::kMicrosecond);

// A worker thread that takes each copy handed to it, throws it again and catches it.
class Rethrower : public Callable {
 public:
  void Hand(AutoPtr<CaughtException> copy) {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_ = copy;
    changed_.notify_all();
    changed_.wait(lock, [this] { return pending_.IsNull() && !busy_; });
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  void operator()() override {
    for (;;) {
      AutoPtr<CaughtException> copy;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !pending_.IsNull(); });
        if (stop_)
          return;
        copy = pending_;
        busy_ = true;
      }
      try {
        ConsumeAndThrowACopy(copy);
      } catch (const HttpRestartableServerBusy& e) {
        benchmark::DoNotOptimize(&e);
      } catch (...) {
      }
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      changed_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  AutoPtr<CaughtException> pending_;
  bool busy_ = false;  // the worker is throwing the copy it took
  bool stop_ = false;
};

// Copy on this thread, rethrow on the worker; includes the hand-over round trip.
void BM_CopyAndRethrowOnAnotherThread(benchmark::State& state) {
  Rethrower worker;
  orv::base::UnixPlatform::Thread thread = orv::base::UnixPlatform::CreateThread(worker);
  for (auto _ : state)
    worker.Hand(ThrowAndCopy(HttpRestartableServerBusy()));
  worker.Stop();
  orv::base::UnixPlatform::JoinThread(thread);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyAndRethrowOnAnotherThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
