#include "foundation/base/threads/main_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace orv::base {

namespace {

// pthread_t is not a number here: it is only ever compared with pthread_equal.
pthread_t gMainThread;
std::atomic<bool> gMainThreadRecorded{false};
std::once_flag gRecordOnce;

void Stop() {
  static const char kText[] = "RequireMainThread: called off the main thread\n";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  std::abort();
}

}  // namespace

void RequireMainThread() {
  if (!gMainThreadRecorded.load(std::memory_order_acquire)) {
    std::call_once(gRecordOnce, [] {
      gMainThread = pthread_self();
      gMainThreadRecorded.store(true, std::memory_order_release);
    });
  }
  if (!pthread_equal(gMainThread, pthread_self()))
    Stop();
}

bool IsMainThread() {
  return gMainThreadRecorded.load(std::memory_order_acquire) &&
         pthread_equal(gMainThread, pthread_self());
}

}  // namespace orv::base
