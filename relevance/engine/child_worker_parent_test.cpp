// The parent side against real processes: a child written in python3 from the message
// format alone (testdata/fake_child.py), and the real child side in its own process
// (child_worker_test_child).

#include "relevance/engine/child_worker_parent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "relevance/engine/child_worker_system.h"
#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

namespace ChildWorker {
namespace {

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Sends text in chunks of at most 65536 bytes.
void SendRequest(Manager& m, const std::string& text) {
  std::size_t at = 0;
  do {
    const std::size_t take = std::min<std::size_t>(text.size() - at, kMaxChunkBytes);
    m.sendRequestData(Bytes(text) + at, take, at + take == text.size());
    at += take;
  } while (at < text.size());
}

std::vector<std::string> Response(Manager& m) {
  std::vector<std::string> chunks;
  while (m.fetchResponseData()) {
    const std::vector<unsigned char>& chunk = m.peekResponseData();
    EXPECT_LE(chunk.size(), kMaxChunkBytes);
    chunks.emplace_back(chunk.begin(), chunk.end());
  }
  return chunks;
}

std::string Joined(const std::vector<std::string>& chunks) {
  std::string all;
  for (const std::string& c : chunks)
    all += c;
  return all;
}

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 31 + 7) % 251);
  return s;
}

bool ProcessPresent(int pid) {
  return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

// Waits (bounded) until the process has ended: a zombie or gone.
void WaitUntilEnded(int pid) {
  for (int i = 0; i < 1000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
      return;
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
      return;
    usleep(10000);
  }
  FAIL() << "process " << pid << " did not end";
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const std::string& line : lines)
    n += line.find(part) != std::string::npos;
  return n;
}

class PythonChild : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3");
    python = CheckedOutput("command -v python3");
    python.erase(python.find_last_not_of("\n") + 1);
  }
  void Use(Manager& m, const std::string& mode) {
    m.programPath = python;
    m.programArguments = {std::string(ORV_SOURCE_ROOT) + "/relevance/engine/testdata/fake_child.py",
                          mode, log};
  }
  std::vector<std::string> Log() { return Lines(log); }

  TempFolder dir;
  std::string log = dir.File("log");
  std::string python;
};

TEST_F(PythonChild, RequestInChunksAndEchoedResponse) {
  Manager m;
  Use(m, "normal");
  const std::string request = Pattern(150000);
  SendRequest(m, request);
  EXPECT_EQ(Joined(Response(m)), request);
  const auto log = Log();
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0], "<config wasIdle=\"false\" idleTimeout=\"60000\"/>");
  EXPECT_EQ(Count(log, "<requestMsgChunk size=\"65536\" last=\"false\"/>"), 2);
  EXPECT_EQ(Count(log, "<requestMsgChunk size=\"18928\" last=\"true\"/>"), 1);
  // A 65536-byte request goes in one chunk.
  SendRequest(m, std::string(65536, 'q'));
  EXPECT_EQ(Response(m), std::vector<std::string>{std::string(65536, 'q')});
  EXPECT_EQ(Count(Log(), "size=\"65536\" last=\"true\""), 1);
}

TEST_F(PythonChild, ThreeChunkResponseThenFalse) {
  Manager m;
  Use(m, "normal");
  SendRequest(m, "three");
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m.fetchResponseData()) << i;
    seen.emplace_back(m.peekResponseData().begin(), m.peekResponseData().end());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(m.fetchResponseData());
  EXPECT_EQ(m.GetRequestState(), Manager::Idle);
}

TEST_F(PythonChild, EmptyFinalChunkEndsTheResponseWithoutSendResponseChunk) {
  Manager m;
  Use(m, "normal");
  SendRequest(m, "empty");
  EXPECT_FALSE(m.fetchResponseData());
  const int pid = m.ChildPid();
  SendRequest(m, "again");  // the same child takes the next request at once
  EXPECT_EQ(Response(m), std::vector<std::string>{"again"});
  EXPECT_EQ(m.ChildPid(), pid);
  EXPECT_EQ(Count(Log(), "<sendResponseChunk/>"), 1);  // only for "again"
}

TEST_F(PythonChild, BadResponseChunks) {
  {
    Manager m;
    Use(m, "normal");
    SendRequest(m, "empty_middle");
    EXPECT_THROW(m.fetchResponseData(), EmptyNonterminalResponseChunk);
    EXPECT_EQ(m.GetChildState(), Manager::Disconnected);
    EXPECT_THROW(m.fetchResponseData(), ChildDisconnected);
    m.reset();
    SendRequest(m, "fine");
    EXPECT_EQ(Response(m), std::vector<std::string>{"fine"});
  }
  {
    Manager m;
    Use(m, "normal");
    SendRequest(m, "toolong");
    try {
      m.fetchResponseData();
      FAIL();
    } catch (const MsgDataTooLong& e) {
      EXPECT_EQ(e.debugInfo, "length 65537");
    }
  }
}

TEST_F(PythonChild, RequestChunkTooLongChangesNothing) {
  Manager m;
  Use(m, "normal");
  const std::string big(65537, 'x');
  EXPECT_THROW(m.sendRequestData(Bytes(big), big.size(), true), MsgDataTooLong);
  EXPECT_EQ(m.GetChildState(), Manager::NoChild);
  EXPECT_EQ(m.ChildPid(), -1);
}

TEST_F(PythonChild, CallsOutOfOrderAreInvalid) {
  Manager m;
  Use(m, "normal");
  m.sendRequestData(Bytes("ab"), 2, false);
  EXPECT_THROW(m.fetchResponseData(), Invalid);
  EXPECT_EQ(m.GetChildState(), Manager::Disconnected);
  m.reset();
  EXPECT_THROW(m.fetchResponseData(), Invalid);  // nothing was sent
}

TEST_F(PythonChild, IdleEndSeenAsClosedPipeRestartsTransparently) {
  Manager m;
  Use(m, "idle_exit");
  SendRequest(m, "one");
  EXPECT_EQ(Response(m), std::vector<std::string>{"one"});
  const int first = m.ChildPid();
  WaitUntilEnded(first);  // it wrote "<bye/>" and ended
  SendRequest(m, "two");
  EXPECT_EQ(Response(m), std::vector<std::string>{"two"});
  EXPECT_NE(m.ChildPid(), first);
  EXPECT_FALSE(ProcessPresent(first));  // collected, no zombie
  EXPECT_EQ(Count(Log(), "<config wasIdle=\"true\" idleTimeout=\"60000\"/>"), 1);
}

TEST_F(PythonChild, IdleEndSeenAsByeAnswerRestartsTransparently) {
  Manager m;
  Use(m, "idle_answer");
  SendRequest(m, "one");
  EXPECT_EQ(Response(m), std::vector<std::string>{"one"});
  const int first = m.ChildPid();
  SendRequest(m, "two");  // answered "<bye/>" by the old child
  EXPECT_EQ(Response(m), std::vector<std::string>{"two"});
  EXPECT_NE(m.ChildPid(), first);
  EXPECT_EQ(Count(Log(), "<config wasIdle=\"true\""), 1);
}

TEST_F(PythonChild, IdleTimeoutSettingMeetingAnIdleEndGoesToTheNextChild) {
  Manager m;
  Use(m, "idle_exit");
  SendRequest(m, "one");
  Response(m);
  WaitUntilEnded(m.ChildPid());
  m.setChildIdleTimeout(1234);  // no error
  EXPECT_EQ(m.GetChildState(), Manager::NoChild);
  SendRequest(m, "two");
  EXPECT_EQ(Response(m), std::vector<std::string>{"two"});
  EXPECT_EQ(Count(Log(), "<config wasIdle=\"false\" idleTimeout=\"1234\"/>"), 1);
}

TEST_F(PythonChild, IdleTimeoutSettingIsSentOnlyWhenItChanges) {
  Manager m;
  Use(m, "normal");
  m.setChildIdleTimeout(500);  // no child yet: goes into "config"
  SendRequest(m, "x");
  Response(m);
  m.setChildIdleTimeout(500);
  EXPECT_EQ(Count(Log(), "<set "), 0);
  m.setChildIdleTimeout(4294967296ULL + 7);  // only the low 32 bits travel
  const auto log = Log();
  EXPECT_EQ(log.front(), "<config wasIdle=\"false\" idleTimeout=\"500\"/>");
  EXPECT_EQ(Count(log, "<set name=\"idleTimeout\" value=\"7\"/>"), 1);
  m.sendRequestData(Bytes("ab"), 2, false);
  EXPECT_THROW(m.setChildIdleTimeout(9), Invalid);  // a request is in progress
  EXPECT_EQ(m.GetChildState(), Manager::Disconnected);
}

TEST_F(PythonChild, StartFailures) {
  struct Case {
    const char* mode;
    const char* expected;  // class name
    const char* text;      // debug text prefix
  } cases[] = {
      {"garbage", "ProtocolError", "hello"},
      {"silent", "ChildUnresponsive", ""},
      {"mute", "ChildUnresponsive", ""},
      {"start_error", "ProtocolError",
       "(type: execError file: start.cpp line: 12 debugInfo: No such file)"},
  };
  for (const Case& c : cases) {
    Manager m;
    // Only the mute child needs the time limit; a loaded machine starts python slowly.
    if (std::string(c.mode) == "mute")
      m.responseTimeout = 300;
    Use(m, c.mode);
    try {
      m.sendRequestData(Bytes("x"), 1, true);
      ADD_FAILURE() << c.mode;
    } catch (const ErrorWithDebugInfo& e) {
      EXPECT_EQ(e.type, c.expected) << c.mode << ": " << e.toString();
      EXPECT_EQ(e.debugInfo.rfind(c.text, 0), 0u) << c.mode << ": " << e.toString();
      EXPECT_TRUE(e.fromParent);
    }
    EXPECT_EQ(m.GetChildState(), Manager::Disconnected) << c.mode;
    m.reset();
    m.responseTimeout = 120000;
    Use(m, "normal");  // after a failed start and reset, the next request starts afresh
    SendRequest(m, "ok");
    EXPECT_EQ(Response(m), std::vector<std::string>{"ok"}) << c.mode;
  }
}

TEST_F(PythonChild, ChildErrorIsRebuiltWithItsClassAndText) {
  Manager m;
  Use(m, "request_error");
  try {
    m.sendRequestData(Bytes("x"), 1, true);
    FAIL();
  } catch (const RequestHandlerThrew& e) {
    EXPECT_EQ(e.toString(),
              "from: CHILD type: RequestHandlerThrew file: handler.cpp line: 77 debugInfo: say "
              "\"hi\" > x");
  }
  Manager wrong;
  Use(wrong, "wrong_answer");
  try {
    wrong.sendRequestData(Bytes("x"), 1, true);
    FAIL();
  } catch (const ProtocolError& e) {
    EXPECT_EQ(e.debugInfo, "expected: waitingForLastChunk actual: gotConfig");
  }
}

TEST_F(PythonChild, TerminateAndReaping) {
  std::vector<int> pids;
  {
    Manager m;
    Use(m, "normal");
    SendRequest(m, "a");
    Response(m);
    pids.push_back(m.ChildPid());
    m.terminateChild();
    EXPECT_EQ(m.GetChildState(), Manager::NoChild);
    EXPECT_EQ(Log().back(), "<die/>");
    SendRequest(m, "b");  // a new child
    Response(m);
    pids.push_back(m.ChildPid());
    EXPECT_NE(pids[0], pids[1]);
  }  // the destructor ends the second with "<die/>"
  for (int pid : pids)
    EXPECT_FALSE(ProcessPresent(pid)) << pid;
  EXPECT_EQ(Count(Log(), "<die/>"), 2);

  Manager bad;
  Use(bad, "bad_bye");
  SendRequest(bad, "a");
  Response(bad);
  EXPECT_THROW(bad.terminateChild(), ProtocolError);
  Manager quiet;
  Use(quiet, "bad_bye");
  SendRequest(quiet, "a");
  Response(quiet);
  // quiet's destructor meets the same answer and raises nothing.
}

// The destructor is the orderly end of its child: "<die/>" answered by "<bye/>", which it
// waits for (a child slow to answer too) though a stop asked for earlier is still in force.
TEST_F(PythonChild, TheDestructorWaitsForTheGoodbyeThoughAStopWasAsked) {
  int pid = -1;
  {
    Manager m;
    Use(m, "slow_bye");
    SendRequest(m, "a");
    Response(m);
    pid = m.ChildPid();
    m.RequestStop();
  }
  WaitUntilEnded(pid);
  EXPECT_EQ(Count(Log(), "<die/>"), 1);
  EXPECT_EQ(Count(Log(), "BYE WRITTEN"), 1);
  EXPECT_EQ(Count(Log(), "BYE LOST"), 0);
}

// --- the real child side in its own process -----------------------------------------

class RealChild : public ::testing::Test {
 protected:
  void Use(Manager& m) { m.programPath = ORV_CHILD_WORKER_TEST_CHILD; }
  // A copy of the child program that any user can run.
  void UseCopyAnyoneCanRun(Manager& m) {
    m.programPath = CopyForAnotherUser(dir, ORV_CHILD_WORKER_TEST_CHILD);
  }
  TempFolder dir;
};

std::set<std::string> DescriptorTargets(int pid, bool aboveTwoOnly) {
  std::set<std::string> targets;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  const std::string listing = CheckedOutput("ls " + ShellQuote(folder));
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at);
    const std::string name = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    if (name.empty() || (aboveTwoOnly && std::stoi(name) <= 2))
      continue;
    char target[512];
    const ssize_t n = readlink((folder + "/" + name).c_str(), target, sizeof target);
    if (n > 0)
      targets.insert(std::string(target, n));
  }
  return targets;
}

TEST_F(RealChild, InheritsOnlyStandardDescriptors) {
  ORV_REQUIRE_TOOL("ls");
  // A descriptor without close-on-exec, as another part of the process might leave.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  Manager m;
  Use(m);
  SendRequest(m, "stderr");
  EXPECT_EQ(Response(m), std::vector<std::string>{"ok"});
  const int pid = m.ChildPid();
  char own[512], childs[512];
  const ssize_t a = readlink("/proc/self/fd/2", own, sizeof own);
  const ssize_t b =
      readlink(("/proc/" + std::to_string(pid) + "/fd/2").c_str(), childs, sizeof childs);
  EXPECT_EQ(std::string(own, a > 0 ? a : 0), std::string(childs, b > 0 ? b : 0));  // our stderr
  // Above 2 the child holds only what it opened itself (its own stop-notifier pipe).
  const std::set<std::string> mine = DescriptorTargets(getpid(), false);
  ASSERT_FALSE(mine.empty());
  for (const std::string& target : DescriptorTargets(pid, true))
    EXPECT_EQ(mine.count(target), 0u) << "inherited " << target;
  // Its 0 and 1 are the manager's pipes.
  const std::set<std::string> standard = DescriptorTargets(pid, false);
  EXPECT_EQ(standard.count("/dev/null"), 0u);
  close(leaked);
}

TEST_F(RealChild, ChunksDieAndBye) {
  Manager m;
  Use(m);
  SendRequest(m, "big:200000");
  const std::vector<std::string> chunks = Response(m);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].size(), 65536u);
  EXPECT_EQ(Joined(chunks), Pattern(200000));
  SendRequest(m, "empty");
  EXPECT_FALSE(m.fetchResponseData());
  SendRequest(m, "echo:" + std::string(100000, 'e'));
  EXPECT_EQ(Joined(Response(m)), std::string(100000, 'e'));
  const int pid = m.ChildPid();
  m.terminateChild();  // "<die/>" answered by "<bye/>"
  EXPECT_EQ(m.GetChildState(), Manager::NoChild);
  WaitUntilEnded(pid);
}

TEST_F(RealChild, IdleChildEndsAndIsReplaced) {
  Manager m;
  Use(m);
  m.setChildIdleTimeout(100);
  SendRequest(m, "echo:1");
  EXPECT_EQ(Response(m), std::vector<std::string>{"1"});
  const int first = m.ChildPid();
  WaitUntilEnded(first);
  SendRequest(m, "echo:2");
  EXPECT_EQ(Response(m), std::vector<std::string>{"2"});
  EXPECT_NE(m.ChildPid(), first);
  EXPECT_FALSE(ProcessPresent(first));
}

TEST_F(RealChild, HandlerFailureArrivesAsItsClass) {
  Manager m;
  Use(m);
  try {
    SendRequest(m, "throwquote");
    FAIL();
  } catch (const RequestHandlerThrew& e) {
    EXPECT_FALSE(e.fromParent);
    EXPECT_EQ(e.debugInfo, "say \"hi\" > there");
  }
  m.reset();
  SendRequest(m, "echo:back");
  EXPECT_EQ(Response(m), std::vector<std::string>{"back"});
}

TEST_F(RealChild, StopRequestBreaksAWaitUntilTheNextStart) {
  Manager m;
  Use(m);
  SendRequest(m, "sleep:500");
  std::thread stopper([&] {
    usleep(100000);
    m.RequestStop();
  });
  EXPECT_THROW(m.fetchResponseData(), SelectSyscallFailed);
  stopper.join();
  m.reset();
  SendRequest(m, "echo:x");
  EXPECT_EQ(Response(m), std::vector<std::string>{"x"});
}

TEST_F(RealChild, StartFailuresOfTheForkedProcess) {
  {
    Manager m;
    m.programPath = dir.File("missing");
    try {
      SendRequest(m, "x");
      FAIL();
    } catch (const ProtocolError& e) {
      EXPECT_EQ(e.debugInfo.rfind("(type: execError", 0), 0u) << e.debugInfo;
      EXPECT_NE(e.debugInfo.find(strerror(ENOENT)), std::string::npos) << e.debugInfo;
    }
    EXPECT_EQ(m.GetChildState(), Manager::Disconnected);
  }
  {
    Manager m;
    Use(m);
    m.userName = "no_such_user_orv_test";
    try {
      SendRequest(m, "x");
      FAIL();
    } catch (const ProtocolError& e) {
      EXPECT_EQ(e.debugInfo.rfind("(type: userNotFound", 0), 0u) << e.debugInfo;
    }
  }
}

TEST_F(RealChild, AProgramOthersCanChangeIsNeverStarted) {
  const std::string copy = dir.File("child");
  ASSERT_EQ(RunCommand("cp " + ShellQuote(ORV_CHILD_WORKER_TEST_CHILD) + " " + ShellQuote(copy)),
            0);
  const std::string link = dir.File("link");
  ASSERT_EQ(::symlink(copy.c_str(), link.c_str()), 0);
  for (const std::string& path : {copy, link}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(::chmod(copy.c_str(), 0777), 0);
    Manager m;
    m.programPath = path;
    try {
      SendRequest(m, "x");
      FAIL();
    } catch (const UntrustedProgram& e) {
      EXPECT_EQ(e.debugInfo, copy + " is writable by others (mode 0777)");
    }
    EXPECT_EQ(m.ChildPid(), -1);
    // The same program, once only its owner may change it, runs.
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    m.reset();
    SendRequest(m, "x");
    EXPECT_GT(m.ChildPid(), 0);
  }
}

TEST_F(RealChild, SwitchesToTheUserWithItsGroups) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  unsigned uid = 0, gid = 0;
  if (UNIXPasswdDB::lookupUID("nobody", uid, gid) != 0)
    GTEST_SKIP() << "no user nobody";
  Manager m;
  UseCopyAnyoneCanRun(m);
  m.userName = "nobody";
  SendRequest(m, "ids");
  const std::string ids = Joined(Response(m));
  EXPECT_EQ(ids.rfind("uid " + std::to_string(uid) + " gid " + std::to_string(gid) + " groups ", 0),
            0u)
      << ids;
  EXPECT_EQ((ids + ",").find(",0,"), std::string::npos) << ids;
  EXPECT_EQ(ids.find("groups 0,"), std::string::npos) << ids;
}

TEST_F(RealChild, WithoutPrivilegeTheChildRefusesToRunAsAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to become an unprivileged user for the test";
  unsigned uid = 0, gid = 0;
  if (UNIXPasswdDB::lookupUID("nobody", uid, gid) != 0)
    GTEST_SKIP() << "no user nobody";
  // The tester runs as nobody, who may not reach the build tree (a repository in a home
  // folder of mode 0700): it starts a copy it can reach.
  const std::string program = CopyForAnotherUser(dir, ORV_CHILD_WORKER_TEST_CHILD);
  const pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    int code = 10;
    if (setgid(gid) == 0 && setuid(uid) == 0) {
      Manager m;
      m.programPath = program;
      m.userName = "root";
      try {
        m.sendRequestData(Bytes("ids"), 3, true);
        code = 11;  // it ran as the current user
      } catch (const ProtocolError& e) {
        code = e.debugInfo.rfind("(type: setuidFailed", 0) == 0 ? 0 : 12;
        if (code != 0)
          fprintf(stderr, "tester: %s\n", e.debugInfo.c_str());
      } catch (const ErrorWithDebugInfo& e) {
        fprintf(stderr, "tester: %s\n", e.toString().c_str());
        code = 13;
      } catch (const std::exception& e) {
        fprintf(stderr, "tester: %s: %s\n", typeid(e).name(), e.what());
        code = 13;
      } catch (...) {
        code = 13;
      }
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ChildWorker

}  // namespace orv::relevance_engine
