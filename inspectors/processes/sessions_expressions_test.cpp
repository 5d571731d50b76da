// Logged-on users, the current user and the run level through the engine, over
// login-record files, X socket folders and password files of the test's own; the login
// records against who(1) on the same file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "inspectors/system/login_records.h"
#include "inspectors/system/password_database.h"
#include "inspectors/system/sessions.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/login_fixtures.h"
#include "testing/relevance/expression_table.h"

using namespace orv::system;

namespace orv::processes {

namespace {

using namespace expression_table;  // Evaluate, kNone

using login_fixture::Login;
using login_fixture::WhoNamesAndLines;
using login_fixture::WriteLoginRecords;

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    logins_ = dir_.File("utmp");
    sockets_ = dir_.File("x11");
    ASSERT_EQ(mkdir(sockets_.c_str(), 0755), 0);
    WriteFile(dir_.File("passwd"),
              "root:x:0:0:root:/root:/bin/bash\n"
              "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
              "ann:x:1000:1000::/home/ann:/bin/sh\n");
    SetLoginRecordFile(logins_);
    SetXSocketFolder(sockets_);
    SetPasswordFile(dir_.File("passwd"));
    ResetSessionsForTesting();
  }
  void TearDown() override {
    SetLoginRecordFile("");
    SetXSocketFolder("");
    SetPasswordFile("");
    ResetSessionsForTesting();
  }
  // The main loop's console-user step with the X server of display 0 up.
  void ConsoleStep() {
    WriteFile(sockets_ + "/X0", "");
    UpdateLocalUserOnConsoleFromMainThread(nullptr);
  }
  std::string Ask(const std::string& expression) { return Evaluate(expression, {}); }

  TempFolder dir_;
  std::string logins_, sockets_;
  pid_t self_ = getpid();
  pid_t parent_ = getppid();
};

constexpr const char* kUsers =
    "(name of it, tty of it, remote of it, active of it) of logged on users";

// Nobody at the console: exactly the user-process records, in record order, as who lists
// them; a record whose host is empty is remote, one on ":0..." local.
TEST_F(Sessions, RecordsAloneAgreeWithWho) {
  ORV_REQUIRE_TOOL("who");
  WriteLoginRecords(logins_, {{BOOT_TIME, "reboot", "~", "", 0},
                              {USER_PROCESS, "root", "pts/0", "far.example", self_},
                              {LOGIN_PROCESS, "LOGIN", "tty2", "", 0},
                              {USER_PROCESS, "daemon", "tty1", "", parent_},
                              {DEAD_PROCESS, "root", "pts/3", "", 0},
                              {USER_PROCESS, "ann", "pts/1", ":0.0", self_}});
  std::string expected = WhoNamesAndLines(logins_);
  EXPECT_EQ(Ask("(name of it, tty of it) of logged on users"),
            "plural ( string, string ):" + expected);
  EXPECT_EQ(Ask(kUsers),
            "plural ( string, string, boolean, boolean ): root, pts/0, True, True | "
            "daemon, tty1, True, True | ann, pts/1, False, True");
  EXPECT_EQ(Ask("process ids of logged on users"), "plural integer: " + std::to_string(self_) +
                                                       " | " + std::to_string(parent_) + " | " +
                                                       std::to_string(self_));
  EXPECT_EQ(Ask("exists current user"), "boolean: False");
}

TEST_F(Sessions, ConsoleSessionComesFirstAndOnce) {
  WriteLoginRecords(logins_, {{USER_PROCESS, "root", "pts/4", "h", parent_},
                              {USER_PROCESS, "daemon", "console", "", self_}});
  // Before the main loop stores a console user there is no session and no current user.
  EXPECT_EQ(Ask("exists current user"), "boolean: False");
  ConsoleStep();
  EXPECT_EQ(Ask(kUsers),
            "plural ( string, string, boolean, boolean ): daemon, console, False, "
            "True | root, pts/4, True, True");
  EXPECT_EQ(
      Ask("(name of it, tty of it, remote of it, process id of it) of current user"),
      "( string, string, boolean, integer ): daemon, console, False, " + std::to_string(self_));
  EXPECT_EQ(Ask("id of user of current user"), "integer: 1");
  EXPECT_EQ(Ask("id of user of logged on user whose (name of it = \"root\")"), "integer: 0");
  // The console user logs out: the list is the records alone.
  WriteLoginRecords(logins_, {{USER_PROCESS, "root", "pts/4", "h", parent_}});
  ConsoleStep();
  EXPECT_EQ(Ask("names of logged on users"), "plural string: root");
  EXPECT_EQ(Ask("exists current user"), "boolean: False");
}

// The session takes the line of its user's first record; only the record equal to it in
// line, process id and name is removed.
TEST_F(Sessions, UserLoggedInTwice) {
  WriteLoginRecords(logins_, {{USER_PROCESS, "daemon", "pts/0", "h", parent_},
                              {USER_PROCESS, "daemon", "console", "", self_}});
  ConsoleStep();
  std::string me = std::to_string(self_), other = std::to_string(parent_);
  EXPECT_EQ(Ask("(tty of it, process id of it, remote of it) of logged on users"),
            "plural ( string, integer, boolean ): pts/0, " + me + ", False | pts/0, " + other +
                ", True | console, " + me + ", True");
  WriteLoginRecords(logins_, {{USER_PROCESS, "daemon", "console", "", self_},
                              {USER_PROCESS, "daemon", "pts/0", "h", parent_}});
  EXPECT_EQ(Ask("(tty of it, process id of it) of logged on users"),
            "plural ( string, integer ): console, " + me + " | pts/0, " + other);
}

// A session whose user has no account cannot be made: it is left out, the records that
// follow are still listed.
TEST_F(Sessions, FailingSessionEndsOnlyItself) {
  WriteLoginRecords(logins_, {{USER_PROCESS, "ghost", "console", "", self_},
                              {USER_PROCESS, "daemon", "pts/4", "h", parent_}});
  ConsoleStep();
  EXPECT_EQ(Ask("names of logged on users"), "plural string: ghost | daemon");
  EXPECT_EQ(Ask("exists current user"), "boolean: False");
}

TEST_F(Sessions, Properties) {
  WriteLoginRecords(logins_, {{USER_PROCESS, "root", "pts/9", ":0", -1},
                              {USER_PROCESS, "nobody-here", "pts/8", "", 0}});
  const Row rows[] = {
      {"negative-pid", "process id of logged on user whose (tty of it = \"pts/9\")", kNone},
      {"zero-pid", "process id of logged on user whose (tty of it = \"pts/8\")", "integer: 0"},
      {"local-host", "remote of logged on user whose (tty of it = \"pts/9\")", "boolean: False"},
      {"no-account", "exists user of logged on user whose (tty of it = \"pts/8\")",
       "boolean: False"},
      {"user-name", "name of user of logged on user whose (tty of it = \"pts/9\")", "string: root"},
      {"count", "number of logged on users", "integer: 2"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Ask(row.expression), row.answer) << row.id;
  WriteLoginRecords(logins_, std::vector<Login>{});
  EXPECT_EQ(Ask("number of logged on users"), "integer: 0");
  // A record whose texts are no text of the local encoding is passed over.
  WriteLoginRecords(logins_, {{USER_PROCESS, "\xff\xfe", "pts/1", "", self_},
                              {USER_PROCESS, "daemon", "pts/\xff", "", self_},
                              {USER_PROCESS, "root", "pts/2", "", self_}});
  EXPECT_EQ(Ask("names of logged on users"), "plural string: root");
  EXPECT_EQ(Ask("names of users"), "plural string: root");
  EXPECT_EQ(Ask("ttys of local users"), "plural string: pts/2");
}

TEST_F(Sessions, RunLevel) {
  auto Level = [&](std::vector<Login> logins) {
    WriteLoginRecords(logins_, logins);
    return Ask(
        "(value of it, it as string, (effective time of it - \"01 Jan 1970 00:00:00 "
        "+0000\" as time) / second) of runlevel");
  };
  EXPECT_EQ(Level({{BOOT_TIME, "reboot", "~", "", 0},
                   {RUN_LVL, "runlevel", "~", "", '3' + 256 * 'N', "~~", 1700000000}}),
            "( string, string, integer ): 3, 3, 1700000000");
  EXPECT_EQ(Level({{RUN_LVL, "", "run-level S", "", 0, "", 0}}),
            "( string, string, integer ): S, S, 0");
  EXPECT_EQ(Level({{RUN_LVL, "", "run-level ", "", 0, "", -60}}),
            "( string, string, integer ): , , -60");
  EXPECT_EQ(Level({{RUN_LVL, "", "other", "", 0}, {RUN_LVL, "", "run-level 3", "", 0}}), kNone);
  EXPECT_EQ(Level({}), kNone);
  EXPECT_EQ(Ask("number of runlevels"), "integer: 0");
}

}  // namespace

}  // namespace orv::processes
