#include "foundation/base/threads/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/foundation/death_tests.h"

namespace orv::base {

namespace {

bool IsMainThreadOnWorker() {
  bool answer = true;
  std::thread worker([&] { answer = IsMainThread(); });
  worker.join();
  return answer;
}

// One test, because the record is process-wide and made once: the order of the checks
// matters.
TEST(MainThread, FirstCallRecordsTheMainThread) {
  EXPECT_FALSE(IsMainThread());
  EXPECT_FALSE(IsMainThreadOnWorker());

  RequireMainThread();
  EXPECT_TRUE(IsMainThread());
  EXPECT_FALSE(IsMainThreadOnWorker());

  RequireMainThread();  // again on the main thread: passes
  EXPECT_TRUE(IsMainThread());
}

TEST(MainThreadDeathTest, CallFromWorkerStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RequireMainThread();
  ORV_EXPECT_DEATH(
      {
        std::thread worker([] { RequireMainThread(); });
        worker.join();
      },
      "called off the main thread");
}

// A worker that is the first caller becomes the main thread; the test's own thread is then
// refused. Run in a child so that this process's record stays untouched.
TEST(MainThreadDeathTest, FirstCallerOnWorkerBecomesMain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_EXIT(
      {
        // In the re-executed child nothing has been recorded yet.
        bool workerIsMain = false;
        std::thread worker([&] {
          RequireMainThread();
          workerIsMain = IsMainThread();
        });
        worker.join();
        if (!workerIsMain || IsMainThread())
          std::exit(3);
        RequireMainThread();
      },
      testing::KilledBySignal(SIGABRT), "called off the main thread");
}

}  // namespace

}  // namespace orv::base
