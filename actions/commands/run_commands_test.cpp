#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/commands/relevance_substitution.h"
#include "actions/commands/run_commands.h"
#include "actions/launch/child_process.h"
#include "testing/actions/command_script_fixture.h"
#include "testing/actions/no_x_session.h"
#include "testing/actions/process_probes.h"
#include "testing/foundation/private_accounts.h"
#include "testing/relevance/expression_table.h"

using namespace orv::launch;
using namespace orv::script;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;

namespace {

const NoXSession noXSession;

using Strings = std::vector<std::string>;

// A "run" program is collected by the agent's SIGCHLD handler; the tests collect it here.
void Collect(pid_t pid) {
  if (pid <= 0)
    return;
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class RunCommandsTest : public CommandScriptFixture {
 protected:
  void TearDown() override {
    UnixRunAs::SetConsoleUserSource([] { return std::string(); });
    CommandScriptFixture::TearDown();
  }
};

std::string Echo(const std::string& head, const std::string& line) {
  return head + " " + line + " (action:4701)";
}

TEST(CommandLineArguments, SplitAtBlanksAndTabsWithQuotesGrouping) {
  struct {
    const char* line;
    Strings argv;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"/bin/true", {"/bin/true"}},
      {"  /bin/sh  -c \"exit 3\"  ", {"/bin/sh", "-c", "exit 3"}},
      {"prog \"\" last", {"prog", "", "last"}},
      {"prog \"unclosed arg", {"prog"}},
      {"a\tb c", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(RelevanceSubstitution::CommandLineArguments(ScriptText(line)), c.argv) << c.line;
  }
}

// Exit statuses and failures of waited programs, and what the executor keeps of them.
TEST_F(RunCommandsTest, WaitRecordsTheExitCodeOrFailsWithTheWorkerError) {
  const std::string enoent =
      std::string("child exec() failed (errno is 2: ") + strerror(ENOENT) + ")";
  struct Case {
    const char* name;
    std::string line;  // after "wait "
    bool completed;
    std::string echo;  // the line after "Command started"
    bool exitValid;
    int exitCode;
  } cases[] = {
      {"status 0", "/bin/sh -c \"exit 0\"", true, "Command succeeded (Exit Code=0)", true, 0},
      {"status 1 succeeds", "/bin/sh -c \"exit 1\"", true, "Command succeeded (Exit Code=1)", true,
       1},
      {"status 3", "sh -c \"exit 3\"", true, "Command succeeded (Exit Code=3)", true, 3},
      {"status 255 is -1", "/bin/sh -c \"exit 255\"", true, "Command succeeded (Exit Code=-1)",
       true, -1},
      {"missing program", "/nonexistent/program x", false, "Command failed (" + enoent + ")", false,
       0},
      {"killed by a signal", "/bin/sh -c \"kill -KILL $$\"", false,
       "Command failed (child exited with unexpected signal SIGKILL)", false, 0},
      {"terminated by a signal", "/bin/sh -c \"kill -TERM $$\"", false,
       "Command failed (child exited with unexpected signal SIGTERM)", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool valid = !c.exitValid;
    int code = 12345;
    ScriptRun run = Run("wait " + c.line + "\n", nullptr, [&](ActionShellCommand& exec) {
      valid = exec.ExitCodeValid();
      code = exec.ExitCode();
    });
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(EntryTexts(),
              (Strings{Echo("Command started - wait", c.line), Echo(c.echo + " wait", c.line)}));
    EXPECT_EQ(valid, c.exitValid);
    if (c.exitValid) {
      EXPECT_EQ(code, c.exitCode);
    }
  }
}

TEST_F(RunCommandsTest, WaitSubstitutesItsCommandLine) {
  ScriptRun run = Run("wait /bin/sh -c \"exit {1 + 4}\"\n");
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(EntryTexts(),
            (Strings{Echo("Command started - wait", "/bin/sh -c \"exit 5\""),
                     Echo("Command succeeded (Exit Code=5) wait", "/bin/sh -c \"exit 5\"")}));
}

TEST_F(RunCommandsTest, ProgramsGetBracesQuotesAndNonAsciiAsWritten) {
  TempFolder folder;
  const std::string out = folder.Path() + "/out";
  const std::string program = folder.Path() + "/args.sh";
  WriteFile(program, "printf '%s|%s|%s' \"$1\" \"$2\" \"$#\" > '" + out + "'\n");
  ScriptRun run = Run("wait /bin/sh " + program + " \"two words\" \"{{x}} caf\xC3\xA9\"\n");
  EXPECT_TRUE(run.completed) << LastError();
  // "{{" is "{" once substituted; a quoted text is one argument, without its quotes.
  EXPECT_EQ(ReadIfThere(out), "two words|{x}} caf\xC3\xA9|2");
  EXPECT_EQ(EntryTexts().back(),
            Echo("Command succeeded (Exit Code=0) wait",
                 "/bin/sh " + program + " \"two words\" \"{x}} caf\xC3\xA9\""));
}

// An action ended while its program runs: the waiting thread ends on its own and writes
// nothing the executor owned.
TEST_F(RunCommandsTest, ExecutorDestroyedWhileItsProgramRuns) {
  client_log_internal::ResetForTesting();
  PortableThread* thread = nullptr;
  {
    ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
    exec.SetWorkingFolder(LocationAt(site));
    AutoUString<UTF8> script = MakeUString(U8("wait /bin/sh -c \"sleep 1; exit 6\"\n"));
    ASSERT_TRUE(exec.GetCommand(script));
    bool pause = false, delayGiven = false;
    uint32_t delay = 0, delta = 0;
    ASSERT_TRUE(exec.Execute(thread, pause, delay, delayGiven, false, script, delta));
    ASSERT_NE(thread, nullptr);
    exec.LogEchoAbortFailure();
  }
  EXPECT_TRUE(PollUntil([&] { return thread->IsCompleted(); }));
  thread->Abandon();
  EXPECT_EQ(EntryTexts().back(),
            Echo("Command failed (Action ended while waiting for another process to complete) wait",
                 "/bin/sh -c \"sleep 1; exit 6\""));
  EXPECT_TRUE(CurrentProgramLaunch().exitCodeValid);
  EXPECT_EQ(CurrentProgramLaunch().exitCode, 6);
}

TEST_F(RunCommandsTest, LinesThatStartNothing) {
  struct {
    const char* script;
    Strings echoes;
    const char* error;
  } cases[] = {
      {"run {\"\"}\n", {"Command failed (Empty argv.) run  (action:4701)"}, "Empty argv."},
      {"wait {\"  \"}\n", {"Command failed (Empty argv.) wait    (action:4701)"}, "Empty argv."},
      {"run {1 +}\n",
       {"Command failed (Relevance substitution failed) run {1 +} (action:4701)"},
       "Invalid Relevance Clause"},
      {"wait {nonsense word}\n",
       {"Command failed (Relevance substitution failed) wait {nonsense word} (action:4701)"},
       "Invalid Relevance Clause"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun run = Run(c.script);
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(EntryTexts(), c.echoes);
    EXPECT_EQ(LastError(), c.error);
  }
}

TEST_F(RunCommandsTest, RunGoesOnOnceTheProgramExecuted) {
  TempFolder folder;
  const std::string marker = folder.Path() + "/ran";
  ScriptRun run = Run("run /bin/sh -c \"echo yes > " + marker + "\"\nrun /nonexistent/program\n");
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.failedLine, 2);
  EXPECT_EQ(EntryTexts(),
            (Strings{Echo("Command succeeded run", "/bin/sh -c \"echo yes > " + marker + "\""),
                     Echo(std::string("Command failed (child exec() failed (errno is 2: ") +
                              strerror(ENOENT) + ")) run",
                          "/nonexistent/program")}));
  // The first program ran without the action waiting for it.
  EXPECT_TRUE(PollUntil([&] { return ReadIfThere(marker) == "yes\n"; }));
  Collect(CurrentProgramLaunch().processId);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST_F(RunCommandsTest, OverrideTimeoutEndsTheProgramAndStaysForLaterWaits) {
  TempFolder folder;
  const std::string ready = folder.Path() + "/ready";
  uint32_t failure = 0;
  // The first wait sets the limit; the second program ignores nothing and is ended at once
  // by SIGTERM after the limit.
  ScriptRun run =
      Run("override wait\ntimeout_seconds=1\ndisposition=terminate\nwait /bin/true\n"
          "wait /bin/sh -c \": > " +
              ready + "; exec sleep 60\"\n",
          nullptr, [&](ActionShellCommand& exec) { failure = exec.ThreadFailureCode(); });
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.failedLine, 5);
  Strings echoes = EntryTexts();
  ASSERT_EQ(echoes.size(), 7u);
  EXPECT_EQ(echoes.back(), Echo("Command failed (process killed after timeout) wait",
                                "/bin/sh -c \": > " + ready + "; exec sleep 60\""));
  EXPECT_EQ(failure, 1u);
  EXPECT_EQ(access(ready.c_str(), F_OK), 0);
  pid_t pid = CurrentProgramLaunch().processId;
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(Alive(pid));
}

// The time-out and disposition settings hold for every wait of an action without a block.
TEST_F(RunCommandsTest, SettingsTimeoutEndsAPlainWait) {
  SetSetting("_ORVClient_ActionManager_OverrideTimeoutSeconds", 1);
  SetTextSetting("_ORVClient_ActionManager_OverrideDisposition", "Terminate");
  uint32_t failure = 0;
  ScriptRun run = Run("wait /bin/sleep 60\n", nullptr,
                      [&](ActionShellCommand& exec) { failure = exec.ThreadFailureCode(); });
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(EntryTexts().back(),
            Echo("Command failed (process killed after timeout) wait", "/bin/sleep 60"));
  EXPECT_EQ(failure, 1u);
  EXPECT_FALSE(Alive(CurrentProgramLaunch().processId));
}

TEST_F(RunCommandsTest, OverrideTimeoutAbandonsTheProgram) {
  uint32_t failure = 0;
  ScriptRun run = Run("override wait\ntimeout_seconds=1\nwait /bin/sleep 60\n", nullptr,
                      [&](ActionShellCommand& exec) { failure = exec.ThreadFailureCode(); });
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(EntryTexts().back(),
            Echo("Command failed (process abandoned after timeout) wait", "/bin/sleep 60"));
  EXPECT_EQ(failure, 2u);
  pid_t pid = CurrentProgramLaunch().processId;
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Alive(pid));
  kill(pid, SIGKILL);
  Collect(pid);
}

TEST_F(RunCommandsTest, JobCompletionWaitsForTheBackgroundChild) {
  TempFolder folder;
  const std::string marker = folder.Path() + "/bg";
  ScriptRun run = Run("override wait\ncompletion=job\nwait /bin/sh -c \"sleep 1 & echo $! > " +
                      marker + "; exit 0\"\n");
  EXPECT_TRUE(run.completed);
  std::string text = ReadIfThere(marker);
  ASSERT_FALSE(text.empty());
  EXPECT_FALSE(Alive(pid_t(std::atol(text.c_str()))));
}

// An overridden run that waits for its program completes without taking its exit code.
TEST_F(RunCommandsTest, OverriddenRunWaitsButRecordsNoExitCode) {
  bool valid = true;
  ScriptRun run = Run("override run\ncompletion=process\nrun /bin/sh -c \"exit 3\"\n", nullptr,
                      [&](ActionShellCommand& exec) { valid = exec.ExitCodeValid(); });
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(EntryTexts(), (Strings{"Command succeeded override run (action:4701)",
                                   "Command succeeded override completion=process (action:4701)",
                                   Echo("Command started - run", "/bin/sh -c \"exit 3\"")}));
  EXPECT_FALSE(valid);
}

TEST_F(RunCommandsTest, RunAsFailuresStartNothing) {
  struct {
    const char* block;
    const char* error;
  } cases[] = {
      {"runas=localuser\n", "RunAsLocalUser: No user name specified "},
      {"runas=localuser\nuser=orv-no-such-user\n",
       "RunAsLocalUser: No local credentials found for user 'orv-no-such-user'"},
      {"runas=currentuser\n", "RunAsCurrentUser: No current user session"},
  };
  TempFolder folder;
  const std::string marker = folder.Path() + "/ran";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const std::string line = "/bin/sh -c \"echo > " + marker + "\"";
    ScriptRun run = Run(std::string("override wait\n") + c.block + "wait " + line + "\n");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(EntryTexts().back(),
              Echo(std::string("Command failed (") + c.error + ") wait", line));
    EXPECT_EQ(LastError(), c.error);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
  }
}

// With the rpm conflict setting on (the default), the action's step itself waits for a
// program started as "rpm ...".
TEST_F(RunCommandsTest, RpmCommandsAreWaitedForOnTheMainThread) {
  TempFolder folder;
  WriteFile(folder.Path() + "/rpm", "#!/bin/sh\nsleep 1\nexit 4\n");
  WriteFile(folder.Path() + "/rpmx", "#!/bin/sh\nexit 4\n");
  ASSERT_EQ(chmod((folder.Path() + "/rpm").c_str(), 0755), 0);
  ASSERT_EQ(chmod((folder.Path() + "/rpmx").c_str(), 0755), 0);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (folder.Path() + ":" + path).c_str(), 1);
  struct {
    const char* setting;  // null: the default
    const char* line;
    bool waited;
  } cases[] = {
      {nullptr, "rpm -q x", true},
      {"0", "rpm -q x", false},
      {nullptr, "rpmx -q x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.setting)
      SetTextSetting("_ORVClient_ActionManager_RPMConflictExists", c.setting);
    context.sleeps.clear();
    ScriptRun run = Run(std::string("wait ") + c.line + "\n");
    EXPECT_TRUE(run.completed);
    Strings expected{Echo("Command started - wait", c.line)};
    if (c.waited)
      expected.push_back(Echo("Waiting for rpm completion. wait", c.line));
    expected.push_back(Echo("Command succeeded (Exit Code=4) wait", c.line));
    EXPECT_EQ(EntryTexts(), expected);
    EXPECT_EQ(!context.sleeps.empty(), c.waited);
    if (c.setting)
      SetTextSetting("_ORVClient_ActionManager_RPMConflictExists", "1");
  }
  ::setenv("PATH", path.c_str(), 1);
}

// A second user made for the test among accounts of its own.
class SecondUserRunTest : public RunCommandsTest {
 protected:
  void SetUp() override {
    RunCommandsTest::SetUp();
    ORV_REQUIRE_TOOL("useradd");
    const char* ci = std::getenv("CI");
    if (geteuid() != 0 && (ci == nullptr || std::string(ci) != "true"))
      GTEST_SKIP() << "making a second user needs root";
    accounts_ = std::make_unique<PrivateAccounts>(accountsFolder_.File("accounts"));
    ORV_REQUIRE_PEER(accounts_->Made(), "accounts of the test's own: " + accounts_->Why());
    name_ = "orvr" + std::to_string(getpid() % 100000);
    ASSERT_EQ(RunCommand("useradd -m -l -s /bin/sh " + name_ + " >/dev/null 2>&1"), 0);
  }
  void TearDown() override {
    RunCommandsTest::TearDown();
    accounts_.reset();
  }
  TempFolder accountsFolder_;
  std::unique_ptr<PrivateAccounts> accounts_;
  std::string name_;
};

TEST_F(SecondUserRunTest, WaitAsALocalUserHasTheUsersIdentityAndEnvironment) {
  TempFolder folder;
  chmod(folder.Path().c_str(), 0777);
  const std::string out = folder.Path() + "/env";
  UnixRunAs probe;
  ASSERT_TRUE(probe.setupAsLocalUser(Overrides::VAL_COMPLETION_PROCESS, name_));
  const UnixRunAs::Entry entry = *probe.entry();
  ::setenv("ORV_AGENT_ONLY", "kept", 1);
  ScriptRun run = Run("override wait\nrunas=localuser\nuser=" + name_ +
                      "\nwait /bin/sh -c \"id -u > " + out + "; env >> " + out + "\"\n");
  ::unsetenv("ORV_AGENT_ONLY");
  EXPECT_TRUE(run.completed) << LastError();
  std::istringstream lines(ReadIfThere(out));
  std::string uid;
  std::getline(lines, uid);
  EXPECT_EQ(uid, std::to_string(entry.uid));
  EXPECT_NE(entry.uid, geteuid());
  std::vector<std::string> env;
  for (std::string l; std::getline(lines, l);)
    env.push_back(l);
  auto has = [&](const std::string& v) {
    return std::find(env.begin(), env.end(), v) != env.end();
  };
  EXPECT_TRUE(has("HOME=" + entry.home));
  EXPECT_TRUE(has("USER=" + name_));
  EXPECT_TRUE(has("LOGNAME=" + name_));
  EXPECT_TRUE(has("SHELL=/bin/sh"));
  EXPECT_TRUE(has("ORV_AGENT_ONLY=kept"));
}

TEST_F(SecondUserRunTest, RunAsTheConsoleUserWithoutWaiting) {
  TempFolder folder;
  chmod(folder.Path().c_str(), 0777);
  const std::string out = folder.Path() + "/who";
  std::string name = name_;
  UnixRunAs::SetConsoleUserSource([name] { return name; });
  ScriptRun run = Run("override run\nrunas=currentuser\nrun /bin/sh -c \"id -un > " + out + "\"\n");
  EXPECT_TRUE(run.completed) << LastError();
  EXPECT_TRUE(PollUntil([&] { return ReadIfThere(out) == name_ + "\n"; }));
  Collect(CurrentProgramLaunch().processId);
}

}  // namespace

}  // namespace orv::commands
