// The console scan, the run level and the session list over login-record files and X
// socket folders of the test's own; the run level against who(1) on the same file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/login_records.h"
#include "inspectors/system/sessions.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/login_fixtures.h"

namespace orv::system {

using namespace orv::base;

namespace {

// A process id no process has (above every pid_max).
constexpr pid_t kGone = 0x7ffffff0;

using login_fixture::Login;
using login_fixture::LoginRecord;
using login_fixture::WriteLoginRecords;

class LoginRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("utmp");
    sockets_ = dir_.File("x11");
    ASSERT_EQ(mkdir(sockets_.c_str(), 0755), 0);
    SetLoginRecordFile(file_);
    SetXSocketFolder(sockets_);
    ResetSessionsForTesting();
  }
  void TearDown() override {
    SetLoginRecordFile("");
    SetXSocketFolder("");
    ResetSessionsForTesting();
  }
  void Write(const std::vector<Login>& logins) { WriteLoginRecords(file_, logins); }
  void XServerUp() { WriteFile(sockets_ + "/X0", ""); }
  // "user/line/pid" of the console scan, or "none".
  std::string Console(const char* filter) {
    char user[33] = "unset", line[33] = "unset";
    int pid = -5;
    if (!GetLocalUserOnConsole(user, sizeof user, line, sizeof line, pid, filter))
      return "none";
    return std::string(user) + "/" + line + "/" + std::to_string(pid);
  }

  TempFolder dir_;
  std::string file_, sockets_;
  pid_t self_ = getpid();
};

TEST_F(LoginRecords, ConsoleScan) {
  std::string me = std::to_string(self_);
  const struct {
    const char* name;
    std::vector<Login> logins;
    bool xServer;
    const char* filter;
    std::string answer;
  } cases[] = {
      {"dead-console-then-vt7",
       {{USER_PROCESS, "gone", "console", "", kGone, ""},
        {USER_PROCESS, "ann", "vt/7", "", self_, ":0"}},
       true,
       nullptr,
       "ann/vt/7/" + me},
      {"vt7-other-id", {{USER_PROCESS, "ann", "vt/7", "", self_, ":1"}}, true, nullptr, "none"},
      {"no-x-server", {{USER_PROCESS, "ann", "console", "", self_, ""}}, false, nullptr, "none"},
      {"only-user-processes",
       {{LOGIN_PROCESS, "LOGIN", "console", "", self_, ""},
        {DEAD_PROCESS, "old", "console", "", self_, ""},
        {USER_PROCESS, "bob", "console", "", self_, ""}},
       true,
       nullptr,
       "bob/console/" + me},
      {"pid-zero-not-alive",
       {{USER_PROCESS, "zed", "console", "", 0, ""}, {USER_PROCESS, "neg", "console", "", -1, ""}},
       true,
       nullptr,
       "none"},
      {"console-line-exact",
       {{USER_PROCESS, "ann", "consoles", "", self_, ""}},
       true,
       nullptr,
       "none"},
      {"user-of-32",
       {{USER_PROCESS, std::string(32, 'u'), "console", "", self_, ""}},
       true,
       nullptr,
       std::string(32, 'u') + "/console/" + me},
      // A filter without ";" skips the X server test and still uses the console rules.
      {"filter-without-separator",
       {{USER_PROCESS, "ann", "console", "", self_, ""}},
       false,
       "anything",
       "ann/console/" + me},
      {"filter-prefixes",
       {{USER_PROCESS, "bo", "pts/1", "far", self_, ""},
        {USER_PROCESS, "bobby", "pts/2", "", self_, ""}},
       false,
       ";bob",
       "bobby/pts/2/" + me},
      {"filter-host",
       {{USER_PROCESS, "bob", "pts/1", "near", self_, ""},
        {USER_PROCESS, "bob", "pts/2", "far.example", self_, ""}},
       false,
       "far;bob",
       "bob/pts/2/" + me},
      {"filter-line",
       {{USER_PROCESS, "bob", "pts/1", "h", self_, ""},
        {USER_PROCESS, "bob", "pts/2", "h", self_, ""}},
       false,
       "h;bob;pts/2",
       "bob/pts/2/" + me},
      {"filter-empty-line-part",
       {{USER_PROCESS, "bob", "pts/1", "h", self_, ""}},
       false,
       "h;bob;",
       "bob/pts/1/" + me},
      {"filter-dead", {{USER_PROCESS, "bob", "pts/1", "h", kGone, ""}}, false, "h;bob", "none"},
  };
  for (const auto& c : cases) {
    Write(c.logins);
    std::remove((sockets_ + "/X0").c_str());
    if (c.xServer)
      XServerUp();
    EXPECT_EQ(Console(c.filter), c.answer) << c.name;
  }
}

TEST_F(LoginRecords, SmallBuffersAndNoFile) {
  Write({{USER_PROCESS, "ann", "console", "", self_, ""}});
  XServerUp();
  char user[33], line[32];
  int pid = -5;
  EXPECT_FALSE(GetLocalUserOnConsole(user, 32, nullptr, 0, pid, nullptr));
  EXPECT_FALSE(GetLocalUserOnConsole(user, 33, line, sizeof line, pid, nullptr));
  EXPECT_FALSE(GetLocalUserOnConsole(nullptr, 33, nullptr, 0, pid, nullptr));
  EXPECT_EQ(pid, -5);
  SetLoginRecordFile(dir_.File("missing"));
  EXPECT_EQ(Console(nullptr), "none");
}

// who -r prints the level of the same record in this system's own form.
TEST_F(LoginRecords, RunLevelAgreesWithWho) {
  Write({{BOOT_TIME, "reboot", "~", "", 0, "~~"},
         {RUN_LVL, "runlevel", "~", "", '5' + 256 * 'N', "~~"}});
  RunLevelRecord level = ReadRunLevel();
  EXPECT_EQ(level.value, '5');
  std::string who = CommandOutput("who -r " + ShellQuote(file_));
  EXPECT_NE(who.find("run-level 5"), std::string::npos) << who;
}

TEST_F(LoginRecords, RunLevelForms) {
  auto Level = [&](std::vector<Login> logins, std::int64_t seconds) {
    for (Login& l : logins)
      l.seconds = static_cast<long>(seconds);
    WriteLoginRecords(file_, logins);
    try {
      RunLevelRecord r = ReadRunLevel();
      return std::string(1, r.value == 0 ? '_' : r.value) + "@" + std::to_string(r.time);
    } catch (const NoSuchObject&) {
      return std::string("none");
    }
  };
  EXPECT_EQ(Level({{RUN_LVL, "", "run-level 3", "", 0, ""}}, 0), "3@0");
  EXPECT_EQ(Level({{RUN_LVL, "", "run-level S", "", 0, ""}}, 1700000000), "S@1700000000");
  EXPECT_EQ(Level({{RUN_LVL, "", "run-level ", "", 0, ""}}, -7), "_@-7");
  // The record's seconds field is 32 bits wide in this format: its ends are read whole.
  EXPECT_EQ(Level({{RUN_LVL, "runlevel", "~", "", '3', ""}}, 2147483647), "3@2147483647");
  EXPECT_EQ(Level({{RUN_LVL, "runlevel", "~", "", '3', ""}}, -2147483648LL), "3@-2147483648");
  // Only the first run-level record counts.
  EXPECT_EQ(Level({{RUN_LVL, "", "other", "", 0, ""}, {RUN_LVL, "", "run-level 3", "", 0, ""}}, 0),
            "none");
  EXPECT_EQ(Level({{USER_PROCESS, "ann", "run-level 3", "", 0, ""}}, 0), "none");
  EXPECT_EQ(Level({}, 0), "none");
}

TEST_F(LoginRecords, StoredConsoleUser) {
  char name[256] = "x";
  int pid = 7;
  // Before any update: success with an empty name and -1.
  ASSERT_TRUE(GetLocalUserOnConsoleFromMainThread(name, sizeof name, pid));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(pid, -1);
  EXPECT_TRUE(UnixPlatform::GetLoggedOnSessions().empty());

  Write({{USER_PROCESS, "ann", "console", "", self_, ""}});
  XServerUp();
  UpdateLocalUserOnConsoleFromMainThread(nullptr);
  ASSERT_TRUE(GetLocalUserOnConsoleFromMainThread(name, sizeof name, pid));
  EXPECT_STREQ(name, "ann");
  EXPECT_EQ(pid, self_);
  // A destination of exactly the name's length is too small: nothing is copied.
  char small[3] = {'q', 'q', 'q'};
  pid = 9;
  EXPECT_FALSE(GetLocalUserOnConsoleFromMainThread(small, sizeof small, pid));
  EXPECT_EQ(small[0], 'q');
  EXPECT_EQ(pid, 9);
  EXPECT_FALSE(GetLocalUserOnConsoleFromMainThread(nullptr, 10, pid));

  EXPECT_TRUE(UnixPlatform::DetermineIfConsoleSession(self_));
  EXPECT_FALSE(UnixPlatform::DetermineIfConsoleSession(self_ + 1));
}

TEST_F(LoginRecords, SessionListFollowsTheConsole) {
  unsigned local = 9, remote = 9;
  SessionInfo::GetLoginCounts(local, remote);
  EXPECT_EQ(local, 0u);
  EXPECT_EQ(remote, 0u);
  EXPECT_TRUE(SessionInfo::Initialize());
  EXPECT_FALSE(SessionInfo::RefreshList());

  XServerUp();
  Write({{USER_PROCESS, "ann", "console", "", self_, ""}});
  // Every change of the stored user counts, so that a reader knows its list is stale.
  std::uint64_t changes = ConsoleUserChangeCount();
  UpdateLocalUserOnConsoleFromMainThread(nullptr);
  EXPECT_EQ(ConsoleUserChangeCount(), changes + 1);
  changes = ConsoleUserChangeCount();
  UpdateLocalUserOnConsoleFromMainThread(nullptr);
  EXPECT_EQ(ConsoleUserChangeCount(), changes);  // the same user again: no change
  EXPECT_TRUE(SessionInfo::RefreshList());
  std::vector<SessionInfo> list = SessionInfo::GetList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list[0].GetUIUserName().begin()),
                        list[0].GetUIUserName().SizeInUnits()),
            "ann");
  EXPECT_EQ(list[0].m_sessionId, self_);
  EXPECT_TRUE(list[0].m_isConsole);
  SessionInfo::GetLoginCounts(local, remote);
  EXPECT_EQ(local, 1u);
  EXPECT_EQ(remote, 0u);
  // The same process id still listed: no change, even under another name.
  Write({{USER_PROCESS, "bob", "console", "", self_, ""}});
  UpdateLocalUserOnConsoleFromMainThread(nullptr);
  EXPECT_FALSE(SessionInfo::RefreshList());
  // Another record takes the console.
  pid_t parent = getppid();
  Write({{USER_PROCESS, "bob", "console", "", parent, ""}});
  UpdateLocalUserOnConsoleFromMainThread(nullptr);
  EXPECT_TRUE(SessionInfo::RefreshList());
  EXPECT_EQ(SessionInfo::GetList().at(0).m_sessionId, parent);
  // The console user logs out.
  Write({});
  changes = ConsoleUserChangeCount();
  UpdateLocalUserOnConsoleFromMainThread(nullptr);
  EXPECT_EQ(ConsoleUserChangeCount(), changes + 1);
  EXPECT_TRUE(SessionInfo::RefreshList());
  EXPECT_TRUE(SessionInfo::GetList().empty());
  SessionInfo::Shutdown();
}

// One thread refreshes the console user and the list while another reads both: every read
// sees one whole state, never a name of one with the id of the other.
TEST_F(LoginRecords, ReadersOnAnotherThreadSeeWholeStates) {
  XServerUp();
  const pid_t parent = getppid();
  const std::string annFile = dir_.File("ann"), bobFile = dir_.File("bob");
  WriteLoginRecords(annFile, {{USER_PROCESS, "ann", "console", "", self_}});
  WriteLoginRecords(bobFile, {{USER_PROCESS, "bob", "console", "", parent}});
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      for (const SessionInfo& s : SessionInfo::GetList()) {
        std::string name(reinterpret_cast<const char*>(s.GetUIUserName().begin()),
                         s.GetUIUserName().SizeInUnits());
        if (!((name == "ann" && s.m_sessionId == self_) ||
              (name == "bob" && s.m_sessionId == parent)))
          ++torn;
      }
      char user[256];
      int pid = 0;
      if (GetLocalUserOnConsoleFromMainThread(user, sizeof user, pid) && user[0] != '\0' &&
          !((std::string(user) == "ann" && pid == self_) ||
            (std::string(user) == "bob" && pid == parent)))
        ++torn;
    }
  });
  for (int i = 0; i < 400; ++i) {
    SetLoginRecordFile(i % 2 == 0 ? annFile : bobFile);
    UpdateLocalUserOnConsoleFromMainThread(nullptr);
    EXPECT_TRUE(SessionInfo::RefreshList());
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace

}  // namespace orv::system
