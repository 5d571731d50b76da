// Running and recent applications through the agent's evaluation context, over children
// this test starts from copies of sleep under names of its own, in two folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "content/evaluation/eval_context.h"
#include "inspectors/system/process_table.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/proc_fixtures.h"
#include "testing/relevance/expression_table.h"

using namespace orv::system;

namespace orv::processes {

using namespace orv::evaluation;

namespace {

using namespace expression_table;  // Evaluate

pid_t Start(const std::string& program) {
  char seconds[] = "600";
  std::string name = program;
  char* argv[] = {name.data(), seconds, nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp) != 0)
    return -1;
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Until the child runs its new image (its executable link names the program), at most 10 s.
bool WaitForImage(pid_t pid, const std::string& program) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  for (int i = 0; i < 1000; ++i) {
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    if (n > 0 && std::string(target, std::size_t(n)) == program)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class Applications : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessTableForTesting();
    UpdateClientProcessTable(true);
    SetEvalContext(context_, false);
    name_ = "oa" + std::to_string(getpid());
    mkdir(dir_.File("one").c_str(), 0755);
    mkdir(dir_.File("two").c_str(), 0755);
    first_ = dir_.File("one/" + name_);
    second_ = dir_.File("two/" + name_);
    ASSERT_EQ(RunCommand("cp /bin/sleep " + ShellQuote(first_)), 0);
    ASSERT_EQ(RunCommand("cp /bin/sleep " + ShellQuote(second_)), 0);
  }
  void TearDown() override { ResetProcessTableForTesting(); }

  std::string Ask(const std::string& expression) {
    return Evaluate(Replace(expression), {}, &context_);
  }
  std::string Replace(std::string text) const {
    for (std::size_t at; (at = text.find("{n}")) != std::string::npos;)
      text.replace(at, 3, name_);
    return text;
  }
  // A refresh before the next lookup, as the main loop asks for one.
  void Refresh() { ProcessTable::TheProcessTable().RequestRefresh(); }

  TempFolder dir_;
  EvalContext context_{nullptr};
  std::string name_, first_, second_;
};

TEST_F(Applications, RunningThenRecent) {
  pid_t one = Start(first_);
  ASSERT_GT(one, 0);
  ASSERT_TRUE(WaitForImage(one, first_));
  Refresh();
  const struct {
    const char* expression;
    const char* answer;
  } running[] = {
      {"exists running application \"{n}\"", "boolean: True"},
      {"exists recent application \"{n}\"", "boolean: True"},
      {"name of running application \"{n}\"", "string: {n}"},
      {"number of running applications whose (name of it = \"{n}\")", "integer: 1"},
      {"number of recent applications whose (name of it = \"{n}\")", "integer: 1"},
      // Identities are compared exactly.
      {"exists running application \"OA{n}\"", "boolean: False"},
      {"exists running application \"{n}x\"", "boolean: False"},
  };
  for (const auto& c : running)
    EXPECT_EQ(Ask(c.expression), Replace(c.answer)) << c.expression;
  EXPECT_EQ(Ask("pathname of running application \"{n}\""), "string: " + first_);

  Stop(one);
  Refresh();
  EXPECT_EQ(Ask("exists running application \"{n}\""), "boolean: False");
  EXPECT_EQ(Ask("number of running applications whose (name of it = \"{n}\")"), "integer: 0");
  EXPECT_EQ(Ask("pathname of recent application \"{n}\""), "string: " + first_);
  EXPECT_EQ(Ask("number of recent applications whose (name of it = \"{n}\")"), "integer: 1");
}

// Two executables of one identity: the keyed lookup gives the one seen first, the plurals
// both.
TEST_F(Applications, OneIdentityInTwoFolders) {
  pid_t one = Start(first_);
  ASSERT_TRUE(WaitForImage(one, first_));
  Refresh();
  EXPECT_EQ(Ask("pathname of running application \"{n}\""), "string: " + first_);
  pid_t two = Start(second_);
  ASSERT_TRUE(WaitForImage(two, second_));
  Refresh();
  EXPECT_EQ(Ask("pathname of running application \"{n}\""), "string: " + first_);
  EXPECT_EQ(Ask("pathnames of running applications whose (name of it = \"{n}\")"),
            "plural string: " + first_ + " | " + second_);
  Stop(one);
  Refresh();
  EXPECT_EQ(Ask("pathname of running application \"{n}\""), "string: " + second_);
  EXPECT_EQ(Ask("pathname of recent application \"{n}\""), "string: " + first_);
  Stop(two);
}

// An executable replaced by a folder is skipped by the plurals and no object by key.
TEST_F(Applications, ReplacedExecutableIsSkipped) {
  pid_t one = Start(first_);
  ASSERT_TRUE(WaitForImage(one, first_));
  Refresh();
  Stop(one);
  ASSERT_EQ(unlink(first_.c_str()), 0);
  ASSERT_EQ(mkdir(first_.c_str(), 0755), 0);
  EXPECT_EQ(Ask("exists recent application \"{n}\""), "boolean: False");
  EXPECT_EQ(Ask("number of recent applications whose (name of it = \"{n}\")"), "integer: 0");
}

// Where executable links cannot be read only short names are known: the values carry the
// name alone and are listed, not skipped.
TEST_F(Applications, ShortNamesAreListed) {
  proc_fixture::ProcFixture bare(/*linksReadable=*/false);
  SetProcessTableRoot(LocationAt(bare.Root()));
  bare.Start(40, bare.Executable("bin/worker", 3));
  Refresh();
  EXPECT_EQ(Ask("pathname of running application \"worker\""), "string: worker");
  EXPECT_EQ(Ask("pathnames of running applications"), "plural string: worker");
  EXPECT_EQ(Ask("pathnames of recent applications"), "plural string: worker");
  bare.Stop(40);
  Refresh();
  EXPECT_EQ(Ask("exists running application \"worker\""), "boolean: False");
  EXPECT_EQ(Ask("pathnames of recent applications"), "plural string: worker");
}

// Without the table's area in the context the lookups are errors, not absent values.
TEST_F(Applications, ContextWithoutTheTable) {
  EXPECT_EQ(Evaluate("exists running application \"sh\"", {}).rfind("error:", 0), 0u);
}

}  // namespace

}  // namespace orv::processes
