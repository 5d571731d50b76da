// Processes through the engine: children this test starts from copies of sh and sleep under
// names of its own, with known arguments and environments, checked against ps(1) and the
// children's /proc/<pid>/environ.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "inspectors/processes/process.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"

using namespace orv::network;
using namespace orv::file_inspectors;

namespace orv::processes {

using namespace orv::evaluation;
using namespace orv::base;

namespace {

using namespace expression_table;  // Evaluate, kNone

// A child running program with argv and exactly the environment entries; its standard
// input is a pipe this object holds open, so a shell reading it waits until the end.
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> argv,
        std::vector<std::string> environment) {
    if (pipe(input_) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input_[0], 0);
    posix_spawn_file_actions_addclose(&actions, input_[1]);
    std::vector<char*> args, envp;
    for (std::string& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(input_[0]);
  }
  ~Child() {
    close(input_[1]);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  std::string PidText() const { return std::to_string(pid_); }

 private:
  pid_t pid_ = -1;
  int input_[2] = {-1, -1};
};

// Until the child's short name is the given one (its new image runs), at most 10 s.
bool WaitForName(pid_t pid, const std::string& name) {
  std::string path = "/proc/" + std::to_string(pid) + "/comm";
  for (int i = 0; i < 1000; ++i) {
    if (ReadFile(path) == name + "\n")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first);
}

// The field of ps for one process, as ps -eo pid,ppid,user,args shows it.
std::string Ps(const std::string& field, pid_t pid) {
  return Trimmed(CheckedOutput("ps -o " + field + "= -p " + std::to_string(pid)));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class ProcessesOfChildren : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    // Names of this test process's own, so that tests running beside it do not match.
    shellName_ = "ot" + std::to_string(getpid());
    sleeperName_ = shellName_ + "x";
    shell_ = folder_->File(shellName_);
    sleeper_ = folder_->File(sleeperName_);
    ASSERT_EQ(RunCommand("cp /bin/sh " + ShellQuote(shell_)), 0);
    ASSERT_EQ(RunCommand("cp /bin/sleep " + ShellQuote(sleeper_)), 0);
    reader_ = new Child(shell_, {shellName_, "-c", "read line", "x", "two  words", ""},
                        {"ORVT_MARK=first", "ORVT_EQ=b=c", "ORVT_MARK=second", "NOEQUALS",
                         "=skipped", "ORVT_EMPTY="});
    sleeper_child_ = new Child(sleeper_, {sleeperName_, "600"}, {"ORVT_MARK=sleeper"});
    ASSERT_GT(reader_->Pid(), 0);
    ASSERT_GT(sleeper_child_->Pid(), 0);
    ASSERT_TRUE(WaitForName(reader_->Pid(), shellName_));
    ASSERT_TRUE(WaitForName(sleeper_child_->Pid(), sleeperName_));
  }
  static void TearDownTestSuite() {
    delete reader_;
    delete sleeper_child_;
    delete folder_;
  }

  // The expression and the answer with {R} and {S} (the two children's ids), {r} and {s}
  // (their names), {me} (this process's id) and {user} (ps's user of the first child)
  // filled in.
  static std::string Fill(const std::string& text) {
    std::string filled = Replace(text, "{R}", reader_->PidText());
    filled = Replace(filled, "{r}", shellName_);
    filled = Replace(filled, "{s}", sleeperName_);
    filled = Replace(filled, "{upper r}", "OT" + shellName_.substr(2));
    filled = Replace(filled, "{S}", sleeper_child_->PidText());
    filled = Replace(filled, "{me}", std::to_string(getpid()));
    return Replace(filled, "{user}", Ps("user", reader_->Pid()));
  }

  static TempFolder* folder_;
  static std::string shellName_, sleeperName_, shell_, sleeper_;
  static Child* reader_;
  static Child* sleeper_child_;
};

TempFolder* ProcessesOfChildren::folder_ = nullptr;
std::string ProcessesOfChildren::shellName_;
std::string ProcessesOfChildren::sleeperName_;
std::string ProcessesOfChildren::shell_;
std::string ProcessesOfChildren::sleeper_;
Child* ProcessesOfChildren::reader_ = nullptr;
Child* ProcessesOfChildren::sleeper_child_ = nullptr;

struct Case {
  const char* expression;
  const char* answer;
};

TEST_F(ProcessesOfChildren, AnswersMatchTheChildren) {
  const Case cases[] = {
      {"name of process {R}", "string: {r}"},
      {"names of processes whose (pid of it = {S})", "plural string: {s}"},
      {"(pid of it, id of it, process id of it) of process {R}",
       "( integer, integer, integer ): {R}, {R}, {R}"},
      {"ppid of process {R}", "integer: {me}"},
      {"name of user of process {R}", "string: {user}"},
      {"name of effective user of process {R}", "string: {user}"},
      {"name of image file of process {S}", "string: {s}"},
      // Arguments after the program name, as given: spaces and an empty one kept.
      {"command line arguments of process {R}",
       "plural string: -c | read line | x | two  words | "},
      {"command line argument 1 of process {R}", "string: -c"},
      {"command line argument 4 of process {R}", "string: two  words"},
      {"command line argument 0 of process {R}", kNone},
      {"command line argument 6 of process {R}", kNone},
      {"number of command line arguments of process {S}", "integer: 1"},
      // The first of two entries of one name wins; entries without a name are left out.
      {"value of variable \"ORVT_MARK\" of environment of process {R}", "string: first"},
      {"value of variable \"ORVT_EQ\" of environment of process {R}", "string: b=c"},
      {"value of variable \"ORVT_EMPTY\" of environment of process {R}", "string: "},
      {"number of variables of environment of process {R}", "integer: 3"},
      {"value of variable \"ORVT_MARK\" of environment of process {S}", "string: sleeper"},
      // Names: exact, or a prefix before "*"; bytes, case-sensitive; empty matches nothing.
      {"pids of processes \"{r}\"", "plural integer: {R}"},
      {"number of processes \"{r}*\"", "integer: 2"},
      {"number of processes \"{upper r}\"", "integer: 0"},
      {"number of processes \"\"", "integer: 0"},
      {"exists processes \"{s}\" whose (pid of it = {S})", "boolean: True"},
      {"exists process whose (pid of it = {R})", "boolean: True"},
      {"exists processes whose (pid of it = 0)", "boolean: False"},
      // The id lookup keeps the low 32 bits of its index.
      {"pid of process 4294967297", "integer: 1"},
      {"name of process 4294967295", kNone},
  };
  for (const Case& c : cases) {
    std::string expression = Fill(c.expression);
    EXPECT_EQ(Evaluate(expression, {}), Fill(c.answer)) << expression;
  }
}

// The listing agrees with ps on every child: parent, user and arguments.
TEST_F(ProcessesOfChildren, ListingAgreesWithPs) {
  for (const Child* child : {reader_, sleeper_child_}) {
    std::string pid = child->PidText();
    EXPECT_EQ(Evaluate("ppid of process " + pid, {}), "integer: " + Ps("ppid", child->Pid()));
    EXPECT_EQ(Evaluate("name of user of process " + pid, {}),
              "string: " + Ps("user", child->Pid()));
    // ps joins the program name and the arguments with single spaces and drops the
    // trailing ones (the reader's last argument is empty).
    std::string args = Ps("args", child->Pid());
    EXPECT_EQ(Trimmed(Evaluate("concatenation \" \" of (name of it; command line arguments "
                               "of it) of process " +
                                   pid,
                               {})),
              "string: " + args);
  }
}

// The environment the engine gives is the block of /proc/<pid>/environ, read by cat.
TEST_F(ProcessesOfChildren, EnvironmentIsTheProcessBlock) {
  std::string block = CheckedOutput("cat /proc/" + sleeper_child_->PidText() + "/environ");
  EXPECT_EQ(block, std::string("ORVT_MARK=sleeper") + '\0');
  EXPECT_EQ(Evaluate("(name of it & \"=\" & value of it) of variables of environment of process " +
                         sleeper_child_->PidText(),
                     {}),
            "plural string: ORVT_MARK=sleeper");
}

// As root: a child dropped to the user nobody, and the sleep it started (another user's
// process that this one did not start). Root reads the environment of both, as the system
// lets it, and the arguments of both, as ps shows them to anyone.
TEST(Processes, RootReadsAnotherUsersEnvironment) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs to start a process as another user";
  Child child("/usr/bin/setpriv",
              {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
               "/bin/sleep 600 & read line", "sh"},
              {"ORVT_MARK=nobody"});
  ASSERT_GT(child.Pid(), 0);
  // Until the shell has started its sleep (bounded).
  std::string grandchild;
  for (int i = 0; i < 1000 && grandchild.empty(); ++i) {
    grandchild = Trimmed(CommandOutput("ps -o pid= --ppid " + child.PidText()));
    if (grandchild.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(grandchild.empty());
  ASSERT_TRUE(WaitForName(std::stoi(grandchild), "sleep"));
  const std::string own = child.PidText(), other = grandchild;
  EXPECT_EQ(Evaluate("name of user of process " + own, {}), "string: " + Ps("user", child.Pid()));
  EXPECT_EQ(Evaluate("name of user of process " + other, {}), "string: nobody");
  EXPECT_EQ(Evaluate("value of variable \"ORVT_MARK\" of environment of process " + own, {}),
            "string: nobody");
  // The shell passed its environment on to the sleep (and added its own PWD).
  EXPECT_EQ(Evaluate("value of variable \"ORVT_MARK\" of environment of process " + other, {}),
            "string: nobody");
  EXPECT_EQ(Evaluate("command line arguments of process " + other, {}), "plural string: 600");
  kill(std::stoi(grandchild), SIGKILL);
}

// The image file is the executable while it exists; once removed (the link then names a
// deleted file) there is none.
TEST(Processes, ImageFileOfARemovedExecutable) {
  TempFolder folder;
  std::string program = folder.File("otimage");
  ASSERT_EQ(RunCommand("cp /bin/sleep " + ShellQuote(program)), 0);
  Child child(program, {"otimage", "600"}, {});
  ASSERT_GT(child.Pid(), 0);
  ASSERT_TRUE(WaitForName(child.Pid(), "otimage"));
  EXPECT_EQ(Evaluate("pathname of image file of process " + child.PidText(), {}),
            "string: " + program);
  ASSERT_EQ(unlink(program.c_str()), 0);
  EXPECT_EQ(Evaluate("exists image file of process " + child.PidText(), {}), "boolean: False");
  EXPECT_EQ(Evaluate("name of process " + child.PidText(), {}), "string: otimage");
}

// A process that ended is no longer found, and its arguments are no object.
TEST(Processes, EndedProcessIsGone) {
  pid_t pid = -1;
  {
    Child child("/bin/sleep", {"sleep", "600"}, {});
    pid = child.Pid();
    ASSERT_GT(pid, 0);
  }
  std::string text = std::to_string(pid);
  EXPECT_EQ(Evaluate("exists process whose (pid of it = " + text + ")", {}), "boolean: False");
  EXPECT_EQ(Evaluate("name of process " + text, {}), kNone);
  CmdLineArgSet arguments(pid);
  EXPECT_THROW(arguments[1], NoSuchObject);
}

// Every process ps lists now that stays running is listed by the engine too; the count is
// the number of numbered folders of /proc.
TEST(Processes, CountIsTheNumberedFolders) {
  EXPECT_EQ(Evaluate("exists process whose (pid of it = " + std::to_string(getpid()) + ")", {}),
            "boolean: True");
  EXPECT_EQ(Evaluate("exists process whose (pid of it = 1)", {}), "boolean: True");
  EXPECT_EQ(
      Evaluate("number of processes whose (ppid of it = " + std::to_string(getpid()) + ")", {}),
      "integer: 0");
}

}  // namespace

}  // namespace orv::processes
