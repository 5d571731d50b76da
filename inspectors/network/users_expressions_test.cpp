// Logged-in users and local accounts through the engine: against who(1) and getent(1) on
// this machine, and on login-record and password files of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>
#include <utmpx.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/network/users.h"
#include "relevance/engine/as_inspector_string.h"
#include "testing/foundation/private_accounts.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/login_fixtures.h"
#include "testing/relevance/expression_table.h"

using namespace orv::system;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::network {

namespace {

using namespace expression_table;  // Evaluate, kNone

utmpx Record(short type, const std::string& user, const std::string& line, pid_t pid = 100) {
  utmpx r{};
  r.ut_type = type;
  r.ut_pid = pid;
  std::memcpy(r.ut_user, user.data(), std::min(user.size(), sizeof r.ut_user));
  std::memcpy(r.ut_line, line.data(), std::min(line.size(), sizeof r.ut_line));
  std::string host = "host-of-" + line;
  std::memcpy(r.ut_host, host.data(), std::min(host.size(), sizeof r.ut_host));
  return r;
}

using login_fixture::WhoNamesAndLines;
using login_fixture::WriteLoginRecords;

// Root on the console and two terminals, a daemon login, a name without an account, and
// records of other types.
std::vector<utmpx> Logins() {
  return {
      Record(BOOT_TIME, "reboot", "~"),       Record(USER_PROCESS, "root", "console"),
      Record(LOGIN_PROCESS, "LOGIN", "tty2"), Record(USER_PROCESS, "orvt-no-such-account", "pts/5"),
      Record(USER_PROCESS, "root", "pts/0"),  Record(USER_PROCESS, "daemon", "pts/1"),
      Record(DEAD_PROCESS, "root", "pts/3"),  Record(RUN_LVL, "runlevel", "~"),
      Record(USER_PROCESS, "root", "pts/2"),
  };
}

class UsersOnFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    logins_ = dir_.File("utmp");
    WriteLoginRecords(logins_, Logins());
    passwd_ = dir_.File("passwd");
    WriteFile(passwd_,
              "root:x:0:0:root:/root:/bin/bash\n"
              "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
              "\n"
              "ROOT:x:4294967295:0::/:/bin/sh\n"
              "alone:x:1234:1234::/home/alone:/bin/sh\n");
    SetLoginRecordFile(logins_);
    SetPasswordFile(passwd_);
  }
  void TearDown() override {
    SetLoginRecordFile("");
    SetPasswordFile("");
  }

  TempFolder dir_;
  std::string logins_;
  std::string passwd_;
};

// The logged-in list is who's, less the login whose name has no account.
TEST_F(UsersOnFixtures, LoggedInAgreeWithWho) {
  ORV_REQUIRE_TOOL("who");
  std::string expected = WhoNamesAndLines(logins_, "orvt-no-such-account");
  EXPECT_EQ(Evaluate("(name of it, tty of it) of users", {}),
            "plural ( string, string ):" + expected);
  EXPECT_EQ(expected, " root, console | root, pts/0 | daemon, pts/1 | root, pts/2");
}

TEST_F(UsersOnFixtures, Table) {
  const std::pair<const char*, const char*> rows[] = {
      {"ids of users", "plural integer: 0 | 0 | 1 | 0"},
      {"user ids of users \"ROOT\"", "plural integer: 0 | 0 | 0"},
      {"ttys of users \"Root\"", "plural string: console | pts/0 | pts/2"},
      {"number of users \"orvt-no-such-account\"", "integer: 0"},
      {"number of users \"nobody\"", "integer: 0"},
      // Every account, in file order; a login's line is the last one of that exact name.
      {"(name of it, id of it) of local users",
       "plural ( string, integer ): root, 0 | daemon, 1 | ROOT, 4294967295 | alone, 1234"},
      {"ttys of local users", "plural string: pts/2 | pts/1"},
      {"tty of local user \"alone\"", kNone},
      {"id of local user \"alone\"", "integer: 1234"},
      {"ids of local users \"ROOT\"", "plural integer: 4294967295"},
      {"exists local user \"ROOT\" whose (exists tty of it)", "boolean: False"},
      {"number of local users \"Root\"", "integer: 0"},
  };
  for (const auto& [expression, answer] : rows)
    EXPECT_EQ(Evaluate(expression, {}), answer) << expression;
}

TEST_F(UsersOnFixtures, EmptyLoginFileListsNoLogins) {
  WriteLoginRecords(logins_, std::vector<utmpx>{});
  EXPECT_EQ(Evaluate("number of users", {}), "integer: 0");
  EXPECT_EQ(Evaluate("number of local users whose (exists tty of it)", {}), "integer: 0");
  EXPECT_EQ(Evaluate("number of local users", {}), "integer: 4");
  EXPECT_THROW(named_user(AsInspectorString(U8("root"))), NoSuchObject);
}

TEST_F(UsersOnFixtures, MalformedPasswordFileEndsTheLocalLists) {
  WriteFile(passwd_, "root:x:0:0:root:/root:/bin/bash\nbroken:x:0\n");
  EXPECT_EQ(Evaluate("number of local users", {}).rfind("error: ", 0), 0u);
  EXPECT_EQ(Evaluate("number of local users \"root\"", {}).rfind("error: ", 0), 0u);
  SetPasswordFile(dir_.File("missing"));
  EXPECT_EQ(Evaluate("number of local users", {}).rfind("error: ", 0), 0u);
}

TEST_F(UsersOnFixtures, NamedUserTakesTheFirstLoginWithAnAccount) {
  tem_user user = named_user(AsInspectorString(U8("ROOT")));
  EXPECT_EQ(user.name, "root");
  EXPECT_EQ(user.tty, "console");
  EXPECT_EQ(user.uid, 0);
  EXPECT_THROW(named_user(AsInspectorString(U8("orvt-no-such-account"))), NoSuchObject);
}

// Full-width fields have no NUL: they are taken whole.
TEST_F(UsersOnFixtures, SnapshotAccessors) {
  std::string name(sizeof(utmpx{}.ut_user), 'n');
  std::string line(sizeof(utmpx{}.ut_line), 'l');
  utmpx full = Record(USER_PROCESS, name, line, -5);
  std::string host(sizeof full.ut_host, 'h');
  std::memcpy(full.ut_host, host.data(), host.size());
  WriteLoginRecords(logins_, {Record(BOOT_TIME, "reboot", "~"), full});
  UserEntries entries;
  entries.Load();
  ASSERT_EQ(entries.Count(), 2);
  EXPECT_FALSE(entries.IsUserType(0));
  EXPECT_TRUE(entries.IsUserType(1));
  EXPECT_EQ(StringOf(entries.GetName(1)), name);
  EXPECT_EQ(StringOf(entries.GetTty(1)), line);
  EXPECT_EQ(StringOf(entries.GetHost(1)), host);
  EXPECT_EQ(entries.GetPid(1), -5);
  for (std::int32_t bad : {-1, 2}) {
    EXPECT_FALSE(entries.IsUserType(bad));
    EXPECT_THROW(entries.GetName(bad), NoSuchObject);
    EXPECT_THROW(entries.GetTty(bad), NoSuchObject);
    EXPECT_THROW(entries.GetPid(bad), NoSuchObject);
    EXPECT_THROW(entries.GetHost(bad), NoSuchObject);
  }
}

// This machine's own logins and accounts.
TEST(UsersOfThisMachine, AgreeWithWhoAndGetent) {
  ORV_REQUIRE_TOOL("who", "getent");
  if (geteuid() == 0)
    ORV_REQUIRE_TOOL("useradd", "userdel", "id");
  std::istringstream logins(CheckedOutput("who"));
  std::string line, names;
  while (std::getline(logins, line)) {
    std::string name = line.substr(0, line.find(' '));
    if (!CheckedOutput("getent passwd " + ShellQuote(name) + " || true").empty())
      names += (names.empty() ? " " : " | ") + name;
  }
  EXPECT_EQ(Evaluate("names of users", {}), "plural string:" + names);

  std::istringstream accounts(CheckedOutput("getent passwd"));
  std::string expected;
  while (std::getline(accounts, line)) {
    std::size_t first = line.find(':');
    std::size_t second = line.find(':', first + 1);
    std::size_t third = line.find(':', second + 1);
    expected += (expected.empty() ? " " : " | ") + line.substr(0, first) + ", " +
                line.substr(second + 1, third - second - 1);
  }
  EXPECT_EQ(Evaluate("(name of it, id of it) of local users", {}),
            "plural ( string, integer ):" + expected);

  // An account added to the machine shows at once, with the id the system gave it; among
  // accounts of the test's own, which the machine's account files never see. Another test
  // may run a process under the same id from accounts of its own: userdel is forced.
  if (geteuid() != 0)
    return;  // adding an account needs root
  TempFolder accountsFolder;
  PrivateAccounts ownAccounts(accountsFolder.File("accounts"));
  ORV_REQUIRE_PEER(ownAccounts.Made(), "accounts of the test's own: " + ownAccounts.Why());
  std::string name = "orvt" + std::to_string(getpid());
  ASSERT_EQ(RunCommand("useradd -M -N -l -s /usr/sbin/nologin " + name), 0);
  std::string uid = CheckedOutput("id -u " + name);
  uid.erase(uid.find_last_not_of('\n') + 1);
  std::string answer = Evaluate("ids of local users \"" + name + "\"", {});
  std::string named = Evaluate("number of local users \"" + name + "\"", {});
  EXPECT_EQ(RunCommand("userdel -f " + name), 0);
  EXPECT_EQ(answer, "plural integer: " + uid);
  EXPECT_EQ(named, "integer: 1");
  EXPECT_EQ(Evaluate("number of local users \"" + name + "\"", {}), "integer: 0");
  EXPECT_THROW(IdFromUserName(TextRef(name)), NoSuchObject);

  // An entry longer than the lookup size the system suggests is still found.
  std::string comment(2 * sysconf(_SC_GETPW_R_SIZE_MAX), 'c');
  ASSERT_EQ(RunCommand("useradd -M -N -l -s /usr/sbin/nologin -c " + comment + " " + name), 0);
  uid = CheckedOutput("id -u " + name);
  uid.erase(uid.find_last_not_of('\n') + 1);
  TempFolder dir;
  WriteLoginRecords(dir.File("utmp"), {Record(USER_PROCESS, name, "pts/9")});
  SetLoginRecordFile(dir.File("utmp"));
  std::string logged = Evaluate("(name of it, id of it) of users", {});
  SetLoginRecordFile("");
  EXPECT_EQ(RunCommand("userdel -f " + name), 0);
  EXPECT_EQ(logged, "plural ( string, integer ): " + name + ", " + uid);
}

}  // namespace

}  // namespace orv::network
