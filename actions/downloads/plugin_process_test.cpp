#include "actions/downloads/plugin_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/file_location.h"
#include "testing/foundation/test_support.h"

namespace orv::downloads {

using namespace orv::base;

namespace {

std::vector<std::string> Argv(const char* program, const char* parameters) {
  char** argv = DownloadPluginBaseProcess::ComputeArgv(program, parameters);
  std::vector<std::string> out;
  for (char** p = argv; *p; ++p)
    out.push_back(*p);
  DisposeArgvByFree::Dispose(argv);
  return out;
}

class RecordingHandler : public UnixDownloadPluginBaseProcessFailureHandler {
 public:
  void operator()(const UStringRef<UTF8>& text) const override {
    calls++;
    last = StringOf(text);
  }
  mutable int calls = 0;
  mutable std::string last;
};

// A script file in the folder, executable, with a shell first line.
std::string Script(const TempFolder& dir, const std::string& name, const std::string& body) {
  std::string path = dir.File(name);
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Polls until the file exists with some content, at most about ten seconds.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A child that sleeps until it is stopped.
void StartSleeper(const TempFolder& dir, DownloadPluginBaseProcess& process) {
  static RecordingHandler handler;
  process.StartProcess(LocationAt(Script(dir, "p", "exec sleep 60")), TextRef(""), handler, false);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PluginArgv, SplitsAtBlanksOutsideQuotes) {
  struct Case {
    const char* id;
    const char* program;
    const char* parameters;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"empty", "/p", "", {"/p"}},
      {"blanks-only", "/p", " \t  ", {"/p"}},
      {"quoted-blank", "/p", "a \"b c\" d", {"/p", "a", "b c", "d"}},
      {"escaped-quote", "/p", "x\\\"y", {"/p", "x\"y"}},
      {"lone-backslash", "/p", "a\\b", {"/p", "a\\b"}},
      {"program-with-blank", "/opt/my tool", "-v", {"/opt/my tool", "-v"}},
      {"download-arg", "/p", " --download=\"/j/velkor ab\"", {"/p", "--download=/j/velkor ab"}},
      {"tabs-between", "/p", "a\t\tb", {"/p", "a", "b"}},
      {"quote-in-middle", "/p", "ab\"c d\"e f", {"/p", "abc de", "f"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Argv(c.program, c.parameters), c.expected) << c.id;
}

TEST(PluginProcess, ExitedChildIsSeenAtOnceWithItsStatus) {
  TempFolder dir;
  std::string out = dir.File("out");
  std::string script = Script(dir, "p", "printf '%s|' \"$@\" > " + ShellQuote(out) + "\nexit 7");
  RecordingHandler handler;
  DownloadPluginBaseProcess process;
  process.StartProcess(LocationAt(script), TextRef("one \"two three\""), handler, false);
  ASSERT_NE(process.ProcessId(), 0);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  ASSERT_TRUE(WaitForFile(out));
  auto start = std::chrono::steady_clock::now();
  // Exited before the check, or within the polls that follow.
  EXPECT_TRUE(process.Wait(status, 20));
  EXPECT_LT(SecondsSince(start), 15.0);
  ASSERT_TRUE(WIFEXITED(process.ExitStatus()));
  EXPECT_EQ(WEXITSTATUS(process.ExitStatus()), 7);
  EXPECT_EQ(ReadFile(out), "one|two three|");
  EXPECT_EQ(handler.calls, 0);
  EXPECT_FALSE(process.Running());
}

TEST(PluginProcess, WaitGivesUpAfterItsLimit) {
  TempFolder dir;
  DownloadPluginBaseProcess process;
  StartSleeper(dir, process);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(process.Wait(status, 0));  // two checks, one second apart
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_TRUE(process.Running());
  process.Kill();
  EXPECT_FALSE(process.Running());
}

TEST(PluginProcess, StatusChangeEndsTheWait) {
  for (int value : {1, 2}) {
    TempFolder dir;
    DownloadPluginBaseProcess process;
    StartSleeper(dir, process);
    std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      status = value;
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(process.Wait(status, 60)) << value;
    EXPECT_LT(SecondsSince(start), 30.0) << value;
    setter.join();
    process.Kill();
  }
}

TEST(PluginProcess, ControlLinesReachStandardInput) {
  TempFolder dir;
  std::string out = dir.File("out");
  std::string script = Script(dir, "p", "read line; printf '%s' \"$line\" > " + ShellQuote(out));
  RecordingHandler handler;
  DownloadPluginBaseProcess process;
  process.StartProcess(LocationAt(script), TextRef(""), handler, true);
  ASSERT_TRUE(process.Notify(TextRef("CancelAndExit")));
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  ASSERT_TRUE(process.Wait(status, 30));
  EXPECT_EQ(ReadFile(out), "CancelAndExit");
  // The reader is gone: a short write, not a SIGPIPE that ends the agent.
  EXPECT_FALSE(process.Notify(TextRef("PauseAndExit")));
  DownloadPluginBaseProcess noPipe;
  EXPECT_FALSE(noPipe.Notify(TextRef("PauseAndExit")));
}

TEST(PluginProcess, ChildGetsOnlyTheStandardDescriptors) {
  TempFolder dir;
  int leaked = ::open(dir.Path().c_str(), O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(leaked, 3);
  std::string script = Script(dir, "p",
                              "for f in 3 4 5 6 7 8 9 " + std::to_string(leaked) +
                                  "; do [ -e /proc/$$/fd/$f ] && exit 3; done; exit 0");
  RecordingHandler handler;
  DownloadPluginBaseProcess process;
  process.StartProcess(LocationAt(script), TextRef(""), handler, true);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  ASSERT_TRUE(process.Wait(status, 30));
  ::close(leaked);
  ASSERT_TRUE(WIFEXITED(process.ExitStatus()));
  EXPECT_EQ(WEXITSTATUS(process.ExitStatus()), 0);
}

TEST(PluginProcess, NoShellReadsTheParameters) {
  TempFolder dir;
  std::string marker = dir.File("marker");
  std::string out = dir.File("out");
  std::string script = Script(dir, "p", "printf '%s|' \"$@\" > " + ShellQuote(out));
  RecordingHandler handler;
  DownloadPluginBaseProcess process;
  std::string parameters = "; touch " + marker + " $(touch " + marker + ")";
  process.StartProcess(LocationAt(script), TextRef(parameters), handler, false);
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  ASSERT_TRUE(process.Wait(status, 30));
  EXPECT_EQ(ReadFile(out), ";|touch|" + marker + "|$(touch|" + marker + ")|");
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST(PluginProcess, ExecFailureReachesTheHandler) {
  TempFolder dir;
  RecordingHandler handler;
  DownloadPluginBaseProcess process;
  process.StartProcess(LocationAt(dir.File("missing")), TextRef("a"), handler, true);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_FALSE(handler.last.empty());
  std::atomic<DownloadPluginBaseProcess::ClientDownloadPluginStatus> status{0};
  ASSERT_TRUE(process.Wait(status, 30));
  ASSERT_TRUE(WIFEXITED(process.ExitStatus()));
  EXPECT_EQ(WEXITSTATUS(process.ExitStatus()), 1);
}

TEST(PluginProcess, KillEndsAChildThatIgnoresTerminateAndReapsIt) {
  TempFolder dir;
  std::string ready = dir.File("ready");
  std::string script = Script(
      dir, "p", "trap '' TERM; echo x > " + ShellQuote(ready) + "; while :; do sleep 1; done");
  RecordingHandler handler;
  DownloadPluginBaseProcess process;
  process.StartProcess(LocationAt(script), TextRef(""), handler, true);
  pid_t pid = process.ProcessId();
  ASSERT_TRUE(WaitForFile(ready));
  auto start = std::chrono::steady_clock::now();
  process.Kill();
  EXPECT_LT(SecondsSince(start), 30.0);
  EXPECT_EQ(process.ProcessId(), 0);
  ASSERT_TRUE(WIFSIGNALED(process.ExitStatus()));
  EXPECT_EQ(WTERMSIG(process.ExitStatus()), SIGKILL);
  // Collected: no zombie of ours is left behind.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  process.Kill();  // the second call does nothing
  EXPECT_EQ(process.ProcessId(), 0);
}

TEST(PluginProcess, LastCopyRemovesTheRunFiles) {
  TempFolder dir;
  std::string a = dir.File("a"), b = dir.File("b");
  WriteFile(a, "1");
  WriteFile(b, "2");
  {
    DownloadPluginBaseProcess process;
    process.SetRunFiles(LocationAt(a), LocationAt(b));
    DownloadPluginBaseProcess copy = process;
    { DownloadPluginBaseProcess gone = std::move(process); }
    EXPECT_EQ(::access(a.c_str(), F_OK), 0);
  }
  EXPECT_NE(::access(a.c_str(), F_OK), 0);
  EXPECT_NE(::access(b.c_str(), F_OK), 0);
}

}  // namespace

}  // namespace orv::downloads
