#include "actions/launch/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/launch/process_wait.h"
#include "actions/launch/worker_error.h"
#include "foundation/base/threads/thread.h"
#include "testing/actions/no_x_session.h"
#include "testing/actions/process_probes.h"
#include "testing/foundation/private_accounts.h"
#include "testing/foundation/test_support.h"

using namespace orv::script;
using namespace orv::base;

namespace orv::launch {

namespace {

const NoXSession noXSession;

// Runs the waiting thread's body on this thread.
ProcessLaunchResult Wait(std::vector<std::string> argv, uint32_t timeout = 0,
                         bool terminate = false,
                         Overrides::ValueEnum completion = Overrides::VAL_COMPLETION_PROCESS) {
  ProcessLaunchResult result;
  result.currentCmdLine = U8("command line");
  auto* block = new WaitForProcessParameters;
  block->runAs.setupAsAgent(completion);
  block->argv = std::move(argv);
  block->timeoutSeconds = timeout;
  block->terminateOnTimeout = terminate;
  block->result = &result;
  WaitForProcessThreadFunction(block);
  return result;
}

TEST(ChildProcess, ExitCodesAreSignedEightBits) {
  struct {
    const char* script;
    int code;
  } cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"exit 255", -1}, {"exit 128", -128}, {"exit 127", 127}};
  for (const auto& c : cases) {
    ProcessLaunchResult r = Wait({"/bin/sh", "-c", c.script});
    EXPECT_TRUE(r.exitCodeValid) << c.script;
    EXPECT_EQ(r.exitCode, c.code) << c.script;
    EXPECT_EQ(r.workerError, WORKER_NO_ERROR) << c.script;
  }
}

TEST(ChildProcess, WaitingThreadLeavesTheOutcomeForTheMainThread) {
  ProcessLaunchResult result;
  result.currentCmdLine = U8("/bin/sh -c 'exit 7'");
  auto* block = new WaitForProcessParameters;
  block->runAs.setupAsAgent(Overrides::VAL_COMPLETION_PROCESS);
  block->argv = {"/bin/sh", "-c", "exit 7"};
  block->result = &result;
  PortableThread* thread =
      PortableThread::CreatePortableThread(WaitForProcessThreadFunction, block);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(PollUntil([&] { return thread->IsCompleted(); }));
  thread->Abandon();
  EXPECT_TRUE(result.exitCodeValid);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_GT(result.processId, 0);
}

TEST(ChildProcess, ProgramIsSearchedAlongPath) {
  ProcessLaunchResult r = Wait({"sh", "-c", "exit 4"});
  EXPECT_TRUE(r.exitCodeValid);
  EXPECT_EQ(r.exitCode, 4);
}

TEST(ChildProcess, MissingProgramIsAnExecFailureWithItsErrno) {
  for (const char* program : {"no-such-program-here", "/nonexistent/folder/program"}) {
    ProcessLaunchResult r = Wait({program, "x"});
    EXPECT_EQ(r.workerError, WORKER_CHILD_EXEC_FAILED) << program;
    EXPECT_EQ(r.workerErrorNo, ENOENT) << program;
    EXPECT_FALSE(r.exitCodeValid) << program;
    EXPECT_EQ(StringOf(r.FailureText().Ref()),
              std::string("child exec() failed (errno is 2: ") + strerror(ENOENT) + ")");
  }
}

TEST(ChildProcess, ProgramKilledBySignalFailsNamingTheSignal) {
  ProcessLaunchResult r = Wait({"/bin/sh", "-c", "kill -KILL $$"});
  EXPECT_FALSE(r.exitCodeValid);
  EXPECT_EQ(r.workerError, WORKER_UNEXPECTED_SIGNAL);
  EXPECT_EQ(r.terminatingSignal, SIGKILL);
  EXPECT_EQ(StringOf(r.FailureText().Ref()), "child exited with unexpected signal SIGKILL");
}

TEST(ChildProcess, TimeoutWithTerminateEndsAProgramThatIgnoresSigterm) {
  TempFolder folder;
  std::string ready = folder.Path() + "/ready";
  ProcessLaunchResult r =
      Wait({"/bin/sh", "-c", "trap '' TERM; : > '" + ready + "'; exec sleep 60"}, 1, true);
  EXPECT_EQ(r.workerError, WORKER_PROCESS_KILLED_AFTER_TIMEOUT);
  EXPECT_EQ(StringOf(r.FailureText().Ref()), "process killed after timeout");
  EXPECT_FALSE(r.exitCodeValid);
  ASSERT_GT(r.processId, 0);
  EXPECT_FALSE(Alive(r.processId));
  EXPECT_EQ(access(ready.c_str(), F_OK), 0);
}

TEST(ChildProcess, TimeoutWithAbandonLeavesTheProgramRunning) {
  ProcessLaunchResult r = Wait({"/bin/sleep", "60"}, 1, false);
  EXPECT_EQ(r.workerError, WORKER_PROCESS_ABANDONED_AFTER_TIMEOUT);
  EXPECT_EQ(StringOf(r.FailureText().Ref()), "process abandoned after timeout");
  ASSERT_GT(r.processId, 0);
  EXPECT_TRUE(Alive(r.processId));
  kill(r.processId, SIGKILL);
  int status;
  EXPECT_EQ(waitpid(r.processId, &status, 0), r.processId);
}

// The background child's pid, written by the script before it exits.
pid_t BackgroundPid(const std::string& file) {
  std::string text;
  PollUntil([&] { return !(text = ReadIfThere(file)).empty() && text.back() == '\n'; });
  return pid_t(std::atol(text.c_str()));
}

TEST(ChildProcess, JobCompletionWaitsForTheWholeSession) {
  TempFolder folder;
  std::string marker = folder.Path() + "/bg";
  // The background child outlives the script by a while, then ends by itself.
  std::string script = "sleep 2 & echo $! > '" + marker + "'; exit 0";
  ProcessLaunchResult job =
      Wait({"/bin/sh", "-c", script}, 0, false, Overrides::VAL_COMPLETION_JOB);
  EXPECT_TRUE(job.exitCodeValid);
  pid_t bg = BackgroundPid(marker);
  EXPECT_FALSE(Alive(bg)) << "the job wait ended before the session did";

  unlink(marker.c_str());
  ProcessLaunchResult process =
      Wait({"/bin/sh", "-c", script}, 0, false, Overrides::VAL_COMPLETION_PROCESS);
  EXPECT_TRUE(process.exitCodeValid);
  bg = BackgroundPid(marker);
  EXPECT_TRUE(Alive(bg)) << "a process wait should not wait for the session";
  kill(bg, SIGKILL);
  EXPECT_TRUE(PollUntil([&] { return !Alive(bg); }));
}

TEST(ChildProcess, ChildHasItsOwnProcessGroupOrSession) {
  TempFolder folder;
  struct {
    Overrides::ValueEnum completion;
    bool ownSession;
  } cases[] = {{Overrides::VAL_COMPLETION_PROCESS, false}, {Overrides::VAL_COMPLETION_JOB, true}};
  for (const auto& c : cases) {
    std::string out = folder.Path() + "/ids";
    // Fields 5 and 6 of stat: process group and session.
    ProcessLaunchResult r = Wait(
        {"/bin/sh", "-c", "read -r line < /proc/$$/stat; echo \"$$ ${line##*) }\" > '" + out + "'"},
        0, false, c.completion);
    ASSERT_TRUE(r.exitCodeValid);
    std::istringstream in(ReadIfThere(out));
    long pid, ppid, pgrp, session;
    char state;
    in >> pid >> state >> ppid >> pgrp >> session;
    EXPECT_EQ(pid, r.processId);
    EXPECT_EQ(pgrp, pid) << "own process group";
    EXPECT_EQ(session == pid, c.ownSession);
    if (!c.ownSession) {
      EXPECT_EQ(session, long(getsid(0))) << "the agent's session";
    }
  }
}

TEST(ChildProcess, OnlyTheStandardDescriptorsReachTheProgram) {
  TempFolder folder;
  int leaked = open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaked, 3);
  std::string out = folder.Path() + "/fds";
  ProcessLaunchResult r =
      Wait({"/bin/sh", "-c",
            "for f in 0 1 2 " + std::to_string(leaked) +
                "; do if [ -e /proc/$$/fd/$f ]; then printf 'o'; else printf 'c'; fi; done > '" +
                out + "'"});
  close(leaked);
  ASSERT_TRUE(r.exitCodeValid);
  // The script's own redirection is descriptor 1, so 0 to 2 are open and the leak is not.
  EXPECT_EQ(ReadIfThere(out), "oooc");
}

TEST(ChildProcess, LaunchFailuresBeforeAnyFork) {
  ProcessLaunchResult empty;
  auto* block = new WaitForProcessParameters;
  block->argv = {"/bin/true"};
  block->result = &empty;
  WaitForProcessThreadFunction(block);
  EXPECT_EQ(empty.workerError, WORKER_COMMAND_EMPTY);
  EXPECT_EQ(empty.processId, 0);

  UnixRunAs runAs;
  EXPECT_FALSE(runAs.setupAsLocalUser(Overrides::VAL_COMPLETION_PROCESS, "no-such-user-orv-test"));
  EXPECT_EQ(runAs.lookupStatus(), -1);
  ChildExecErrorReporter reporter;
  int error = 0, number = 0;
  EXPECT_EQ(CreateUnixProcess({"/bin/true"}, runAs, error, number, reporter), 0);
  EXPECT_EQ(error, WORKER_NO_USER_ENTRY);
  EXPECT_EQ(CreateUnixProcess({}, UnixRunAs(), error, number, reporter), 0);
  EXPECT_EQ(error, WORKER_NO_ARGUMENTS);

  UnixRunAs::SetConsoleUserSource([] { return std::string(); });
  EXPECT_FALSE(runAs.setupAsCurrentUser(Overrides::VAL_COMPLETION_NONE));
  EXPECT_EQ(runAs.mode(), Overrides::VAL_RUNAS_CURRENTUSER);
}

TEST(ChildProcess, RunWithoutWaitingReportsTheExecResult) {
  UnixRunAs runAs;
  runAs.setupAsAgent(Overrides::VAL_COMPLETION_NONE);
  ChildExecErrorReporter reporter;
  int error = -1, number = -1;
  pid_t pid = CreateUnixProcess({"/bin/sh", "-c", "exit 0"}, runAs, error, number, reporter);
  ASSERT_GT(pid, 0);
  ChildExecCheckWorkerStatus(reporter, error, number);
  EXPECT_EQ(error, WORKER_NO_ERROR);
  int status;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

// A process table written as the kernel writes it: "pid (name) state ppid pgrp session ...".
TEST(JobProcessIsRunning, ReadsSessionsOfLiveProcessesOnly) {
  TempFolder root;
  struct {
    const char* pid;
    const char* stat;
  } table[] = {
      {"100", "100 (sh) S 1 100 100 0 -1"},
      {"200", "200 (de fun) Z 1 200 200 0 -1"},      // ended, not yet collected
      {"300", "300 (odd) name)) R 1 300 300 0 -1"},  // a name holding ") "
      {"400", "400 (x) S 1 400 -5 0"},
  };
  for (const auto& p : table) {
    mkdir(root.File(p.pid).c_str(), 0755);
    std::ofstream(root.File(p.pid) + "/stat") << p.stat << "\n";
  }
  mkdir(root.File("self").c_str(), 0755);
  std::ofstream(root.File("self") + "/stat") << "1 (self) S 1 1 777 0\n";
  struct {
    pid_t session;
    bool running;
  } cases[] = {{100, true}, {200, false}, {300, true}, {777, false}, {-5, true}, {5, false}};
  for (const auto& c : cases)
    EXPECT_EQ(JobProcessIsRunning(c.session, root.Path()), c.running) << c.session;
  EXPECT_FALSE(JobProcessIsRunning(100, root.File("missing")));
}

// What a child may do with the write end of the exec-result pipe, and what the launcher
// makes of it.
TEST(ChildExecErrorReporter, OutcomesOfThePipe) {
  enum Child { kExecs, kReportsErrno, kWritesTwoBytes, kHangs };
  struct {
    const char* id;
    Child child;
    int workerError;
    int errorNumber;
  } cases[] = {
      {"exec succeeded", kExecs, WORKER_NO_ERROR, 0},
      {"exec failed", kReportsErrno, WORKER_CHILD_EXEC_FAILED, EACCES},
      {"short read", kWritesTwoBytes, WORKER_PIPE_SHORT_READ, 0},
      {"no answer in time", kHangs, WORKER_PIPE_TIMEOUT, 0},
  };
  for (const auto& c : cases) {
    ChildExecErrorReporter reporter;
    reporter.init();
    reporter.timeoutMilliseconds = c.child == kHangs ? 100 : 30000;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      switch (c.child) {
        case kExecs:
          _exit(0);  // the write end closes as an exec would close it
        case kReportsErrno:
          reporter.reportChildExecFailure(EACCES);
          _exit(1);
        case kWritesTwoBytes: {
          char two[2] = {1, 2};
          if (write(reporter.writeEnd(), two, 2) != 2)
            _exit(2);
          _exit(1);
        }
        case kHangs:
          pause();
          _exit(1);
      }
    }
    int error = 0, number = 0;
    ChildExecCheckWorkerStatus(reporter, error, number);
    EXPECT_EQ(error, c.workerError) << c.id;
    EXPECT_EQ(number, c.errorNumber) << c.id;
    kill(pid, SIGKILL);
    int status;
    EXPECT_EQ(waitpid(pid, &status, 0), pid) << c.id;
  }
}

TEST(ChildExecErrorReporter, StatusWithoutInitIsAnInternalError) {
  ChildExecErrorReporter reporter;
  int error = 0, number = 0;
  ChildExecCheckWorkerStatus(reporter, error, number);
  EXPECT_EQ(error, WORKER_INTERNAL_ERROR);
}

TEST(WorkerError, Texts) {
  struct {
    int type;
    const char* text;
  } cases[] = {
      {0, "no error"},
      {1, "unknown error"},
      {2, "command empty"},
      {3, "unknown error"},
      {5, "child exited with unexpected signal"},
      {6, "timeout reading from child pipe"},
      {7, "short read from child pipe"},
      {13, "internal error"},
      {15, "unknown error"},
      {16, "process killed after timeout"},
      {17, "process abandoned after timeout"},
      {18, "unknown error"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringOf(WorkerErrorMakeString(c.type)), c.text) << c.type;
  EXPECT_EQ(StringOf(WorkerErrorText(4, EAGAIN).Ref()), std::string("fork() failed (errno is ") +
                                                            std::to_string(EAGAIN) + ": " +
                                                            strerror(EAGAIN) + ")");
  struct {
    int reporter, worker;
  } maps[] = {{2, 6}, {3, 7}, {4, 8}, {5, 9}, {6, 10}, {7, 11}, {8, 12}, {0, 13}, {1, 13}, {9, 13}};
  for (const auto& m : maps)
    EXPECT_EQ(ChildExecGetError(m.reporter), m.worker) << m.reporter;
}

// A second user made for the test among accounts of its own.
class SecondUser : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("useradd", "id");
    ORV_REQUIRE_PEER(geteuid() == 0, "root, to make a second user");
    accounts_ = std::make_unique<PrivateAccounts>(accountsFolder_.File("accounts"));
    ORV_REQUIRE_PEER(accounts_->Made(), "accounts of the test's own: " + accounts_->Why());
    name_ = "orvt" + std::to_string(getpid() % 100000);
    ASSERT_EQ(RunCommand("useradd -m -l -s /bin/sh " + name_ + " >/dev/null 2>&1"), 0);
  }
  TempFolder accountsFolder_;
  std::unique_ptr<PrivateAccounts> accounts_;
  std::string name_;
};

TEST_F(SecondUser, ProgramRunsAsTheUserWithTheUsersEnvironment) {
  TempFolder folder;
  chmod(folder.Path().c_str(), 0777);  // the second user writes here
  std::string out = folder.Path() + "/who";
  ProcessLaunchResult result;
  result.currentCmdLine = U8("who");
  auto* block = new WaitForProcessParameters;
  ASSERT_TRUE(block->runAs.setupAsLocalUser(Overrides::VAL_COMPLETION_PROCESS, name_));
  const UnixRunAs::Entry entry = *block->runAs.entry();
  block->argv = {"/bin/sh", "-c",
                 "echo \"$(id -u) $(id -g) $HOME $USER $LOGNAME $SHELL\" > '" + out + "'"};
  block->result = &result;
  WaitForProcessThreadFunction(block);
  ASSERT_TRUE(result.exitCodeValid) << StringOf(result.FailureText().Ref());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(ReadIfThere(out), std::to_string(entry.uid) + " " + std::to_string(entry.gid) + " " +
                                  entry.home + " " + name_ + " " + name_ + " /bin/sh\n");
  EXPECT_NE(entry.uid, geteuid());
}

TEST_F(SecondUser, ConsoleUserComesFromItsSource) {
  std::string name = name_;
  UnixRunAs::SetConsoleUserSource([name] { return name; });
  UnixRunAs runAs;
  EXPECT_TRUE(runAs.setupAsCurrentUser(Overrides::VAL_COMPLETION_NONE));
  ASSERT_TRUE(runAs.entry());
  EXPECT_EQ(runAs.entry()->name, name_);
  UnixRunAs taken;
  taken.Seize(runAs);
  EXPECT_TRUE(taken.entry());
  EXPECT_FALSE(runAs.entry());
  EXPECT_EQ(runAs.mode(), Overrides::VAL_RUNAS_AGENT);
  UnixRunAs::SetConsoleUserSource([] { return std::string(); });
}

}  // namespace

}  // namespace orv::launch
