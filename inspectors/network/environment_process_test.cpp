// The environment of other processes: children this test starts with environments of its
// own choosing, each answer checked against the child's /proc/<pid>/environ as cat reads
// it; a process of another user that is not a child of this one stays unreadable.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/network/environment.h"
#include "testing/foundation/test_support.h"

namespace orv::network {

using namespace orv::base;

namespace {

// A child running sleep with exactly the given environment block.
class Child {
 public:
  explicit Child(std::vector<std::string> entries) {
    std::vector<char*> envp;
    for (std::string& e : entries)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    char sleepPath[] = "/bin/sleep", seconds[] = "60";
    char* argv[] = {sleepPath, seconds, nullptr};
    if (posix_spawn(&pid_, sleepPath, nullptr, nullptr, argv, envp.data()) != 0)
      pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string EnvironFile(pid_t pid) {
  return CheckedOutput("cat /proc/" + std::to_string(pid) + "/environ");
}

// Until the child has replaced its image (its block is then the one given), at most 10 s.
bool WaitForBlock(pid_t pid, const std::string& block) {
  for (int i = 0; i < 1000; ++i) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/environ") == block)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ProcessEnvironment, ChildAgreesWithProcEnviron) {
  ORV_REQUIRE_TOOL("cat");
  // The kernel takes at most 128 KiB in one entry, under the reader's limit.
  std::string big(100000, 'v');
  Child child({"A=1", "B=x=y", "NOEQUALS", "A=2", "EMPTY=", "BIG=" + big});
  ASSERT_GT(child.Pid(), 0);
  std::string block =
      std::string("A=1\0B=x=y\0NOEQUALS\0A=2\0EMPTY=\0BIG=", 34) + big + std::string(1, '\0');
  ASSERT_TRUE(WaitForBlock(child.Pid(), block));
  std::string seen = EnvironFile(child.Pid());

  environment e(child.Pid());
  std::map<std::string, std::string> expected = {
      {"A", "1"}, {"B", "x=y"}, {"EMPTY", ""}, {"BIG", big}};
  EXPECT_EQ(e.Variables(), expected);
  EnvironmentEntries parsed = ParseEnvironmentBlock(seen.data(), seen.size());
  EXPECT_EQ(parsed.size(), 5u);
}

TEST(ProcessEnvironment, OwnIdReadsOwnBlock) {
  setenv("ORVT_OWN", "mine", 1);
  EXPECT_EQ(environment(getpid()).Variables(), environment().Variables());
  ASSERT_NE(environment(getpid()).Find("ORVT_OWN"), nullptr);
  unsetenv("ORVT_OWN");
}

TEST(ProcessEnvironment, GoneProcessHasNoValue) {
  pid_t pid;
  {
    Child child({"A=1"});
    pid = child.Pid();
    ASSERT_GT(pid, 0);
  }
  EXPECT_THROW(environment e(pid), NoSuchObject);
}

// A process of another user that this one did not start: as root, a grandchild that has
// dropped to the user nobody; otherwise init.
TEST(ProcessEnvironment, OtherUsersProcessIsRefused) {
  pid_t target = 1;
  pid_t grandchild = -1;
  struct stat init;
  if (geteuid() != 0 && (stat("/proc/1", &init) != 0 || init.st_uid == geteuid()))
    GTEST_SKIP() << "process 1 is this user's own here (a container's process-id namespace), "
                    "so no process of another user is at hand";
  if (geteuid() == 0) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t middle = fork();
    ASSERT_GE(middle, 0);
    if (middle == 0) {
      if (fork() == 0) {
        close(fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0)
          _exit(1);
        pid_t self = getpid();  // the one writer: its id tells that it runs as nobody now
        if (write(fds[1], &self, sizeof self) != static_cast<ssize_t>(sizeof self))
          _exit(1);
        for (;;)
          pause();
      }
      _exit(0);
    }
    close(fds[1]);
    ASSERT_EQ(read(fds[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    close(fds[0]);
    waitpid(middle, nullptr, 0);
    target = grandchild;
  }
  try {
    environment e(target);
    ADD_FAILURE() << "read the environment of another user's process";
  } catch (const InsufficientPrivileges& error) {
    ConstData m = error.Message();
    EXPECT_EQ(std::string(m.begin(), m.end()), "inspector has insufficient privileges");
  }
  if (grandchild > 0)
    kill(grandchild, SIGKILL);
}

}  // namespace

}  // namespace orv::network
