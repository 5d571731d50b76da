// The environment of other processes: children this test starts with environments of its
// own choosing, each answer checked against the child's /proc/<pid>/environ as cat reads
// it; processes of other users, read where the system lets this process read them.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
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

// What environment(pid) gave, in a word: the number of variables read, or the error.
std::string Outcome(pid_t pid) {
  try {
    return "read " + std::to_string(environment(pid).Variables().size());
  } catch (const InsufficientPrivileges&) {
    return "InsufficientPrivileges";
  } catch (const NoSuchObject&) {
    return "NoSuchObject";
  } catch (const ProcessEnvReadError&) {
    return "ProcessEnvReadError";
  }
}

// Outcome as the user nobody sees it: a child of this (root) process that has dropped to
// nobody answers through a pipe.
std::string OutcomeAsNobody(pid_t pid) {
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe";
  pid_t reader = fork();
  if (reader == 0) {
    close(fds[0]);
    std::string answer = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0
                             ? Outcome(pid)
                             : "no drop to nobody";
    ssize_t n = write(fds[1], answer.data(), answer.size());
    _exit(n == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string answer;
  char chunk[256];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
    answer.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  if (reader > 0)
    waitpid(reader, nullptr, 0);
  return answer;
}

// A sleep of the user nobody that this process did not start (a grandchild, its parent gone),
// with exactly the given block; it runs a program of its own, as a service of that user does.
class NobodysSleep {
 public:
  explicit NobodysSleep(std::vector<std::string> entries) {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    std::vector<char*> envp;
    for (std::string& e : entries)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    char sleepPath[] = "/bin/sleep", seconds[] = "600";
    char* argv[] = {sleepPath, seconds, nullptr};
    pid_t middle = fork();
    if (middle == 0) {
      pid_t grandchild = fork();
      if (grandchild == 0) {
        close(fds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
          _exit(1);
        execve(sleepPath, argv, envp.data());
        _exit(1);
      }
      ssize_t n = write(fds[1], &grandchild, sizeof grandchild);
      _exit(n == static_cast<ssize_t>(sizeof grandchild) ? 0 : 1);
    }
    close(fds[1]);
    if (middle > 0 && read(fds[0], &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_))
      pid_ = -1;
    close(fds[0]);
    if (middle > 0)
      waitpid(middle, nullptr, 0);
  }
  ~NobodysSleep() {
    if (pid_ > 0)
      kill(pid_, SIGKILL);  // its parent is gone: init reaps it
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Whose environment may be read is the system's to say. As root every process's is: the
// agent, which runs as root, reads its services'. As a plain user, its own user's processes
// (its children or not) and not root's: there the kernel refuses, and only there is the
// answer InsufficientPrivileges.
TEST(ProcessEnvironment, TheSystemDecidesWhoseEnvironmentIsRead) {
  const std::vector<std::string> nobodysBlock = {"ORVT_WHO=nobody", "PATH=/usr/bin",
                                                 "ORVT_SEP=a=b"};
  const std::string nobodysText = std::string("ORVT_WHO=nobody\0PATH=/usr/bin\0ORVT_SEP=a=b\0", 43);
  const bool root = geteuid() == 0;
  struct stat init;
  const bool initIsAnotherUsers = stat("/proc/1", &init) == 0 && init.st_uid != geteuid();
  struct Case {
    const char* name;
    bool asRoot;         // the case needs this test to run as root (it starts nobody's processes)
    bool asNobody;       // the reader drops to nobody first
    const char* target;  // "nobody": nobody's sleep; "root": a sleep of this root process;
                         // "init": process 1; "child": a child of the reader's own user
    std::string outcome;
  } cases[] = {
      {"root reads another user's process it did not start", true, false, "nobody", "read 3"},
      {"root reads its own child", true, false, "child", "read 1"},
      {"a plain user reads its own user's process it did not start", true, true, "nobody",
       "read 3"},
      {"a plain user is refused root's process", true, true, "root", "InsufficientPrivileges"},
      {"a plain user is refused init, another user's", false, false, "init",
       "InsufficientPrivileges"},
      {"a plain user reads its own child", false, false, "child", "read 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asRoot != root) {
      std::printf("skipped \"%s\": needs to run %s\n", c.name,
                  c.asRoot ? "as root, to start a process of the user nobody"
                           : "as a plain user (root may read every process)");
      continue;
    }
    if (std::string(c.target) == "init" && !initIsAnotherUsers) {
      std::printf(
          "skipped \"%s\": process 1 is this user's own here (a container's process-id "
          "namespace)\n",
          c.name);
      continue;
    }
    std::unique_ptr<NobodysSleep> nobody;
    std::unique_ptr<Child> child;
    pid_t target = 1;
    if (std::string(c.target) == "nobody") {
      nobody = std::make_unique<NobodysSleep>(nobodysBlock);
      target = nobody->Pid();
      ASSERT_GT(target, 0);
      ASSERT_TRUE(WaitForBlock(target, nobodysText));
    } else if (std::string(c.target) == "root" || std::string(c.target) == "child") {
      child =
          std::make_unique<Child>(std::vector<std::string>{"ORVT_WHO=" + std::string(c.target)});
      target = child->Pid();
      ASSERT_GT(target, 0);
      ASSERT_TRUE(WaitForBlock(target, "ORVT_WHO=" + std::string(c.target) + '\0'));
    }
    EXPECT_EQ(c.asNobody ? OutcomeAsNobody(target) : Outcome(target), c.outcome);
    if (nobody && !c.asNobody) {
      // Read as the kernel gives it to cat.
      const std::string seen = EnvironFile(target);
      EXPECT_EQ(seen, nobodysText);
      std::map<std::string, std::string> expected = {
          {"ORVT_WHO", "nobody"}, {"PATH", "/usr/bin"}, {"ORVT_SEP", "a=b"}};
      EXPECT_EQ(environment(target).Variables(), expected);
    }
  }
}

// The refusal's own words.
TEST(ProcessEnvironment, TheRefusalSaysInsufficientPrivileges) {
  ConstData m = InsufficientPrivileges().Message();
  EXPECT_EQ(std::string(m.begin(), m.end()), "inspector has insufficient privileges");
}

}  // namespace

}  // namespace orv::network
