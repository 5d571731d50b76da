#include "ui/agent/session_environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <functional>
#include <list>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inspectors/system/login_records.h"
#include "inspectors/system/sessions.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/login_fixtures.h"

using namespace orv::system;

namespace orv::agent_ui {

namespace {

// A process folder of the test's own: each process with the stat and status records that
// give its parent and user, and its environment.
class ProcTree {
 public:
  void Add(int pid, int parent, unsigned uid, const std::vector<std::string>& environment) {
    std::string dir = folder_.File(std::to_string(pid));
    mkdir(dir.c_str(), 0755);
    WriteFile(dir + "/stat", std::to_string(pid) + " (proc" + std::to_string(pid) + ") S " +
                                 std::to_string(parent) +
                                 " 1 1 0 -1 4194560 100 0 0 0 1 1 0 0 20 0 1 0 100 1000000 100 "
                                 "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 0 0 "
                                 "0 0 0 0 0 0 0\n");
    std::string u = std::to_string(uid);
    WriteFile(dir + "/status", "Name:\tproc\nState:\tS (sleeping)\nPid:\t" + std::to_string(pid) +
                                   "\nPPid:\t" + std::to_string(parent) + "\nUid:\t" + u + "\t" +
                                   u + "\t" + u + "\t" + u + "\nGid:\t0\t0\t0\t0\n");
    WriteFile(dir + "/cmdline", std::string("proc\0", 5));
    std::string env;
    for (const std::string& e : environment)
      env += e + '\0';
    WriteFile(dir + "/environ", env);
  }
  const std::string& Root() const { return folder_.Path(); }

 private:
  TempFolder folder_;
};

struct Result {
  std::string xauth, host, display;
};

Result Search(const ProcTree& tree, int pid, const passwd* user) {
  Result r;
  GetXAuthEnvVars(pid, user, r.xauth, r.host, r.display, tree.Root());
  return r;
}

passwd User(unsigned uid, const char* home) {
  passwd p{};
  p.pw_uid = uid;
  p.pw_dir = const_cast<char*>(home);
  p.pw_name = const_cast<char*>("u");
  return p;
}

TEST(SessionEnvironment, ValuesFromTheSessionAndItsDescendants) {
  struct Case {
    const char* id;
    std::function<void(ProcTree&)> build;
    bool withUser;
    Result expected;
  };
  const std::vector<Case> cases = {
      {"session-has-all",
       [](ProcTree& t) {
         t.Add(100, 1, 1000, {"XAUTHORITY=/tmp/xa", "DISPLAY=:1", "XAUTHLOCALHOSTNAME=host1"});
       },
       true,
       {"/tmp/xa", "host1", ":1"}},
      {"display-from-session-authority-from-child",
       [](ProcTree& t) {
         t.Add(100, 1, 1000, {"DISPLAY=:2"});
         t.Add(150, 100, 1000, {"XAUTHORITY=/a"});
       },
       true,
       {"/a", "localhost", ":2"}},
      {"host-name-only-with-the-authority",
       [](ProcTree& t) {
         t.Add(100, 1, 1000, {"XAUTHLOCALHOSTNAME=h"});
         t.Add(150, 100, 1000, {"XAUTHORITY=/b"});
       },
       true,
       {"/b", "localhost", ":0.0"}},
      {"other-users-child-passed-over-grandchild-walked",
       [](ProcTree& t) {
         t.Add(100, 1, 1000, {});
         t.Add(120, 100, 0, {"XAUTHORITY=/root-owned", "DISPLAY=:9"});
         t.Add(130, 120, 1000, {"XAUTHORITY=/mine", "DISPLAY==:3"});
       },
       true,
       {"/mine", "localhost", ":3"}},
      {"walk-wraps-around",
       [](ProcTree& t) {
         t.Add(500, 1, 1000, {});
         t.Add(20, 500, 1000, {"XAUTHORITY=/low"});
       },
       true,
       {"/low", "localhost", ":0.0"}},
      {"unrelated-process-ignored",
       [](ProcTree& t) {
         t.Add(100, 1, 1000, {});
         t.Add(200, 1, 1000, {"XAUTHORITY=/other-session"});
       },
       true,
       {"/home/u/.Xauthority", "localhost", ":0.0"}},
      {"no-user-reads-any-owner",
       [](ProcTree& t) {
         t.Add(100, 1, 0, {"XAUTHORITY=/x", "DISPLAY=:5"});
       },
       false,
       {"/x", "localhost", ":5"}},
      {"no-user-defaults",
       [](ProcTree& t) { t.Add(100, 1, 0, {}); },
       false,
       {".Xauthority", "localhost", ":0.0"}},
  };
  passwd user = User(1000, "/home/u");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ProcTree tree;
    c.build(tree);
    Result r = Search(tree, c.id == std::string("walk-wraps-around") ? 500 : 100,
                      c.withUser ? &user : nullptr);
    EXPECT_EQ(r.xauth, c.expected.xauth);
    EXPECT_EQ(r.host, c.expected.host);
    EXPECT_EQ(r.display, c.expected.display);
  }
}

TEST(SessionEnvironment, UnknownSessionGivesTheUsersDefaults) {
  ProcTree tree;
  tree.Add(100, 1, 1000, {"XAUTHORITY=/tmp/xa"});
  for (const char* home : {"/export/home/u", "/export/home/u/"}) {
    passwd user = User(1000, home);
    Result r = Search(tree, -2, &user);
    EXPECT_EQ(r.xauth, "/export/home/u/.Xauthority");
    EXPECT_EQ(r.host, "localhost");
    EXPECT_EQ(r.display, ":0.0");
  }
  passwd rootHome = User(1000, "/");
  EXPECT_EQ(Search(tree, 4242, &rootHome).xauth, "/.Xauthority");
}

TEST(SessionEnvironment, ProcessListIsSortedAndSkipsOtherEntries) {
  ProcTree tree;
  tree.Add(30, 1, 0, {});
  tree.Add(4, 1, 0, {});
  tree.Add(200, 1, 0, {});
  mkdir((tree.Root() + "/self").c_str(), 0755);
  std::list<int> pids;
  EXPECT_FALSE(BuildSortedProcessList(pids, tree.Root()));
  EXPECT_EQ(pids, (std::list<int>{4, 30, 200}));
  std::list<int> none;
  EXPECT_TRUE(BuildSortedProcessList(none, tree.Root() + "/missing"));
}

// The console session as the main loop stores it from the login records: the record's
// process (this test's own, so that it counts as alive) is looked up in a process folder of
// the test's own, for the user a program runs as.
class ConsoleSession : public ::testing::Test {
 protected:
  void SetUp() override {
    sockets_ = dir_.File("x11");
    ASSERT_EQ(mkdir(sockets_.c_str(), 0755), 0);
    WriteFile(sockets_ + "/X0", "");  // the local X server is up
    SetLoginRecordFile(dir_.File("utmp"));
    SetXSocketFolder(sockets_);
    ResetSessionsForTesting();
    for (const char* name : {"daemon", "nobody"}) {
      passwd* entry = getpwnam(name);
      ASSERT_NE(entry, nullptr) << name;
      homes_.push_back(entry->pw_dir);
      uids_.push_back(entry->pw_uid);
    }
  }
  void TearDown() override {
    SetLoginRecordFile("");
    SetXSocketFolder("");
    ResetSessionsForTesting();
  }
  void LogIn(const std::string& user) {
    std::vector<login_fixture::Login> records;
    if (!user.empty())
      records.push_back({USER_PROCESS, user, "console", "", self_});
    login_fixture::WriteLoginRecords(dir_.File("utmp"), records);
    UpdateLocalUserOnConsoleFromMainThread(nullptr);
  }
  static std::string Defaulted(const std::string& home) {
    return (home.empty() || home.back() == '/' ? home : home + "/") + ".Xauthority";
  }

  TempFolder dir_;
  std::string sockets_;
  std::vector<std::string> homes_;  // daemon's, nobody's
  std::vector<unsigned> uids_;
  int self_ = getpid();
};

TEST_F(ConsoleSession, ProgramsSeeTheConsoleUsersSession) {
  ProcTree tree;
  const int child = self_ + 1;
  tree.Add(self_, 1, uids_[0],
           {"DISPLAY=:7", "XAUTHORITY=/run/daemon-auth", "XAUTHLOCALHOSTNAME=box"});
  // A program of another user in the session (a UI started as nobody) holds its own.
  tree.Add(child, self_, uids_[1], {"DISPLAY=:7.1", "XAUTHORITY=/run/nobody-auth"});
  struct Case {
    const char* id;
    std::string console, runAs;
    Result expected;
  };
  const std::vector<Case> cases = {
      {"as-the-console-user", "daemon", "daemon", {"/run/daemon-auth", "box", ":7"}},
      {"as-the-agent", "daemon", "", {"/run/daemon-auth", "box", ":7"}},
      {"as-another-user-of-the-session",
       "daemon",
       "nobody",
       {"/run/nobody-auth", "localhost", ":7.1"}},
      {"as-an-unknown-user", "daemon", "no-such-user-here", {"/run/daemon-auth", "box", ":7"}},
      {"no-console-user-as-the-agent", "", "", {".Xauthority", "localhost", ":0.0"}},
      {"no-console-user-as-a-user", "", "daemon", {Defaulted(homes_[0]), "localhost", ":0.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    LogIn(c.console);
    XSessionValues v = GetConsoleXAuthEnvVars(c.runAs, tree.Root());
    EXPECT_EQ(v.authorityFile, c.expected.xauth);
    EXPECT_EQ(v.hostName, c.expected.host);
    EXPECT_EQ(v.display, c.expected.display);
  }
}

// A console user whose session holds nothing of the user a program runs as: that user's
// defaults, not another user's values.
TEST_F(ConsoleSession, ASessionOfAnotherUserGivesTheRunAsUsersDefaults) {
  ProcTree tree;
  tree.Add(self_, 1, uids_[0], {"DISPLAY=:7", "XAUTHORITY=/run/daemon-auth"});
  LogIn("daemon");
  XSessionValues v = GetConsoleXAuthEnvVars("nobody", tree.Root());
  EXPECT_EQ(v.authorityFile, Defaulted(homes_[1]));
  EXPECT_EQ(v.hostName, "localhost");
  EXPECT_EQ(v.display, ":0.0");
}

}  // namespace

}  // namespace orv::agent_ui
