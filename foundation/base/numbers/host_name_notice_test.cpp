#include "foundation/base/numbers/host_name_notice.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace orv::base {

namespace {

// Bounded: true once done() holds, false after the limit.
template <class Done>
bool PollUntil(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(HostNameNotice, TheFirstQuestionIsMaybeAndAQuietNameIsAskedAgainWithinSeconds) {
  HostNameNotice notice;
  EXPECT_TRUE(notice.MaybeChanged());
  std::uint64_t count = 0;
  if (HostNameChangeCount(count)) {
    EXPECT_FALSE(notice.MaybeChanged());  // nothing told, and the second has not passed
  }
  // Whatever the kernel tells, a maybe comes again once a second.
  EXPECT_TRUE(PollUntil([&] { return notice.MaybeChanged(); }));
}

// A change of the name in a namespace of the test's own is counted, and the next question of
// every object is maybe. Each case runs in a child process that makes the namespace.
TEST(HostNameNotice, EveryChangeOfTheNameIsTold) {
  if (geteuid() != 0)
    GTEST_SKIP() << "changing the host name in a namespace of the test's own needs root";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int failed = 0;
    if (unshare(CLONE_NEWUTS) != 0)
      _exit(77);
    HostNameNotice first, second;
    std::uint64_t before = 0;
    if (!first.MaybeChanged() || !second.MaybeChanged() || !HostNameChangeCount(before))
      _exit(1);
    const char* names[] = {"orv-notice-one", "orv-notice-two", "orv-notice-two"};
    for (const char* name : names) {
      if (sethostname(name, std::strlen(name)) != 0)
        _exit(2);
      // Counted, also when the name set is the one it had.
      std::uint64_t now = 0;
      failed += !PollUntil([&] { return HostNameChangeCount(now) && now > before; });
      before = now;
      failed += !first.MaybeChanged();
      failed += !second.MaybeChanged();
    }
    _exit(failed == 0 ? 0 : 10 + failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no namespace of the test's own for the host name here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

}  // namespace orv::base
