#include "inspectors/system/exec_watch.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "testing/foundation/test_support.h"

extern char** environ;

namespace orv::system {

namespace {

bool Spawn(const char* program, pid_t& pid) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  return posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0;
}

// The administrator's watch is confirmed by the kernel at its first collection, which is
// therefore not trusted; from then on it tells a child that executed a program.
TEST(ExecWatch, TellsAChildThatExecutedAProgram) {
  ORV_REQUIRE_TOOL("true");
  if (::geteuid() != 0)
    GTEST_SKIP() << "listening to execution notices takes the administrator";
  if (!InTheMachinesNamespaces())
    GTEST_SKIP() << "the kernel tells execution notices only in its own process-id namespace, "
                    "and this is a container's";
  ExecWatch watch;
  std::vector<uint32_t> executed;
  EXPECT_FALSE(watch.Collect(executed));
  executed.clear();
  pid_t child = -1;
  ASSERT_TRUE(Spawn("/bin/true", child));
  ::waitpid(child, nullptr, 0);
  // Collected until the child shows up or the watch lost notices (a machine busy enough
  // to overflow its queue); bounded.
  bool seen = false, trusted = true;
  for (int i = 0; i < 200 && !seen && trusted; ++i) {
    trusted = watch.Collect(executed);
    seen = std::find(executed.begin(), executed.end(), uint32_t(child)) != executed.end();
    if (!seen)
      ::usleep(5000);
  }
  if (!trusted)
    GTEST_SKIP() << "notices were lost on this busy machine";
  EXPECT_TRUE(seen);
}

// Where the kernel will not tell (no privilege to listen), the watch never vouches for a
// span. The administrator checks it in a child that gave up the network administration
// capability.
TEST(ExecWatch, UnprivilegedWatchIsNeverTrusted) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
      ::_exit(2);
    data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
    data[CAP_NET_ADMIN / 32].permitted &= ~(1u << (CAP_NET_ADMIN % 32));
    if (::syscall(SYS_capset, &header, data) != 0)
      ::_exit(2);
    ExecWatch watch;
    std::vector<uint32_t> executed;
    bool trusted = false;
    for (int i = 0; i < 10; ++i) {
      trusted = trusted || watch.Collect(executed);
      ::usleep(2000);
    }
    ::_exit(trusted ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the capability could not be given up";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a watch without the privilege vouched for a span";
}

// A watch in a process-id namespace of its own is ignored by the kernel, yet its socket
// hears what the kernel tells other listeners, their confirmations included: it must never
// take one of those for its own. The child's child (the first of a new namespace) listens;
// this test's own watch, confirmed after it, makes the kernel answer.
TEST(ExecWatch, AnotherListenersConfirmationIsNotTaken) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "listening to execution notices takes the administrator";
  if (!InTheMachinesNamespaces())
    GTEST_SKIP() << "the kernel tells execution notices only in its own process-id namespace, "
                    "and this is a container's";
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWPID) != 0)
      ::_exit(3);
    pid_t inner = ::fork();
    if (inner < 0)
      ::_exit(3);
    if (inner > 0) {
      int status = 0;
      ::waitpid(inner, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
    }
    ExecWatch watch;
    std::vector<uint32_t> executed;
    watch.Collect(executed);
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1)
      ::_exit(3);
    bool trusted = false;
    for (int i = 0; i < 5; ++i) {
      trusted = trusted || watch.Collect(executed);
      ::usleep(2000);
    }
    ::_exit(trusted ? 1 : 0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ExecWatch own;
  std::vector<uint32_t> executed;
  bool confirmed = false;
  for (int i = 0; i < 200 && !confirmed; ++i) {  // bounded: the kernel answers at once
    own.Collect(executed);
    confirmed = own.Collect(executed);
    if (!confirmed)
      ::usleep(5000);
  }
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(confirmed);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "no process-id namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another listener's confirmation was taken";
}

}  // namespace

}  // namespace orv::system
