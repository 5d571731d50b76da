// The process entry as a real program: the test program over the entry (testing/
// control_test_program.cpp) is started, signalled and read. Its reports are lines on its
// standard output, or on a FIFO when it detaches.

#include "runtime/control/process_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

extern char** environ;

namespace orv::control {

namespace {

// A started test program: its standard output and standard error, and its process.
class Program {
 public:
  struct Options {
    std::vector<std::string> arguments;    // after argv[0]
    std::vector<std::string> environment;  // "NAME=value" added to the test's own
    std::string argv0 = CONTROL_TEST_PROGRAM;
    mode_t mask = 022;
  };

  explicit Program(const Options& options) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    std::vector<std::string> words{options.argv0};
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "CONTROL_TEST_", 13) != 0 && std::strncmp(*e, "LC_ALL=", 7) != 0)
        env.emplace_back(*e);
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> argv, envp;
    for (std::string& w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
      throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::umask(options.mask);
      ::execve(CONTROL_TEST_PROGRAM, argv.data(), envp.data());
      ::_exit(126);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = ::fdopen(out[0], "r");
    // Unbuffered, so that what a poll of the pipe finds is the next line's.
    std::setvbuf(out_, nullptr, _IONBF, 0);
    errFd_ = err[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr)
      std::fclose(out_);
    ::close(errFd_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t Pid() const { return pid_; }
  // The next line of standard output without its line break; "" at the end.
  // A program that never writes its line fails the test rather than hanging it.
  std::string Line() {
    pollfd ready{::fileno(out_), POLLIN, 0};
    if (::poll(&ready, 1, 60000) == 0) {
      ::kill(pid_, SIGKILL);
      return "(no line within 60 s)";
    }
    return ReadLine(out_);
  }
  // Whether a line (or the end) can be read within ms milliseconds.
  bool Readable(int ms) {
    pollfd ready{::fileno(out_), POLLIN, 0};
    return ::poll(&ready, 1, ms) > 0;
  }
  // Everything still to come on standard output.
  std::vector<std::string> Rest() {
    std::vector<std::string> lines;
    for (std::string line = Line(); !line.empty(); line = Line())
      lines.push_back(line);
    return lines;
  }
  std::string Errors() {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(errFd_, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  // The exit status; 1000 + the signal when a signal ended it.
  int Wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_)
      return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  static std::string ReadLine(FILE* stream) {
    char* line = nullptr;
    std::size_t size = 0;
    const ssize_t n = ::getline(&line, &size, stream);
    std::string text = n > 0 ? std::string(line, static_cast<std::size_t>(n)) : "";
    std::free(line);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    return text;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int errFd_ = -1;
};

// Ends a detached run that a failing test left behind.
struct KillOnExit {
  pid_t pid = -1;
  ~KillOnExit() {
    if (pid > 0)
      ::kill(pid, SIGKILL);
  }
};

pid_t SleepingPid(const std::string& line) {
  if (line.rfind("sleeping ", 0) != 0)
    return -1;
  return static_cast<pid_t>(std::atol(line.c_str() + 9));
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

// A real SIGTERM or SIGINT ends the foreground run's sleep with stop reason 15 and exit 0;
// SIGPIPE and SIGALRM before it end nothing.
//
// ThreadSanitizer runs a program's handlers itself, an asynchronous signal at the thread's
// next call into the runtime, and now and then runs none for a signal it took from the
// kernel: the program is found with the signal neither pending nor blocked, its handler
// installed, the main thread in its sleep slice and the signal thread waiting on a pipe that
// the handler never wrote. Under it the stopping signal is sent again each second until the
// program answers; the signals before it are sent once, so they still must end nothing.
TEST(ProcessEntry, TermAndIntStopTheRunWithReason15) {
  struct Case {
    const char* name;
    std::vector<int> signals;
  } const cases[] = {
      {"TERM", {SIGTERM}},
      {"INT", {SIGINT}},
      {"PIPE and ALRM first", {SIGPIPE, SIGALRM, SIGTERM}},
  };
  for (const Case& c : cases) {
    Program program({{"-noservice"}, {"CONTROL_TEST_MODE=sleep"}});
    ASSERT_EQ(SleepingPid(program.Line()), program.Pid()) << c.name;
    for (int signal : c.signals)
      ASSERT_EQ(::kill(program.Pid(), signal), 0);
    for (int again = 0; kThreadSanitizer && again < 60 && !program.Readable(1000); ++again)
      ASSERT_EQ(::kill(program.Pid(), c.signals.back()), 0);
    EXPECT_EQ(program.Line(), "stop reason 15") << c.name;
    EXPECT_EQ(program.Wait(), 0) << c.name;
  }
}

TEST(ProcessEntry, ForegroundExitStatusTellsAFailedRunFromARequestedStop) {
  struct Case {
    const char* mode;
    const char* reason;
    int status;
  } const cases[] = {
      {"fail", "stop reason 20", 1},
      {"throw", "stop reason 27", 1},
  };
  for (const Case& c : cases) {
    Program program({{"-noservice"}, {std::string("CONTROL_TEST_MODE=") + c.mode}});
    EXPECT_EQ(program.Line(), c.reason) << c.mode;
    EXPECT_EQ(program.Wait(), c.status) << c.mode;
  }
  EXPECT_EQ(ForegroundExitStatus(0), 0);
  EXPECT_EQ(ForegroundExitStatus(16), 0);
  EXPECT_EQ(ForegroundExitStatus(26), 1);
}

// SIGCHLD has every finished child collected; SIGXFSZ is ignored, so a write past the
// file-size limit fails instead of ending the process.
TEST(ProcessEntry, FinishedChildrenAreCollectedAndFileSizeSignalsIgnored) {
  TempFolder dir;
  struct Case {
    const char* mode;
    const char* report;
  } const cases[] = {
      {"reap", "reaped"},
      {"fsize", "write failed EFBIG"},
  };
  for (const Case& c : cases) {
    Program program(
        {{"-noservice"},
         {std::string("CONTROL_TEST_MODE=") + c.mode, "CONTROL_TEST_FILE=" + dir.File("limited")}});
    EXPECT_EQ(program.Line(), c.report) << c.mode;
    EXPECT_EQ(program.Line(), "stop reason 0") << c.mode;
    EXPECT_EQ(program.Wait(), 0) << c.mode;
  }
}

// A verb returns its own code and nothing of the run happens: no sleep, no detaching.
TEST(ProcessEntry, AVerbEndsTheProcessWithItsExitCode) {
  Program program({{"-testverb"}, {"CONTROL_TEST_MODE=sleep"}});
  const std::vector<std::string> lines = program.Rest();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "stop reason 0");
  EXPECT_EQ(lines.back(), "exit 42");
  EXPECT_EQ(program.Wait(), 42);
}

// Each of these stays in the foreground: its reports reach this test's pipe, and the
// status is the run's own (a detached start would end the first process with 0 at once).
TEST(ProcessEntry, NoServiceInAnyLetterCaseAnywhereKeepsTheForeground) {
  struct Case {
    const char* argv0;
    std::vector<std::string> arguments;
  } const cases[] = {
      {CONTROL_TEST_PROGRAM, {"-NoService"}},
      {CONTROL_TEST_PROGRAM, {"x", "-NOSERVICE"}},
      {"-noSERVICE", {}},
  };
  for (const Case& c : cases) {
    Program::Options options{c.arguments, {"CONTROL_TEST_MODE=fail"}};
    options.argv0 = c.argv0;
    Program program(options);
    EXPECT_EQ(program.Line(), "stop reason 20") << c.argv0;
    EXPECT_EQ(program.Wait(), 1) << c.argv0;
  }
}

TEST(ProcessEntry, PosixLcAllIsRemovedAndTheMaskIs022) {
  struct Case {
    const char* lcAll;
    const char* seen;
  } const cases[] = {
      {"POSIX", "lc_all unset"},
      {"posix", "lc_all posix"},
      {"POSIX.UTF-8", "lc_all POSIX.UTF-8"},
  };
  for (const Case& c : cases) {
    Program::Options options{{"-noservice"},
                             {"CONTROL_TEST_MODE=fail", std::string("LC_ALL=") + c.lcAll}};
    options.mask = 077;
    Program program(options);
    const std::vector<std::string> lines = program.Rest();
    ASSERT_EQ(lines.size(), 4u) << c.lcAll;
    EXPECT_EQ(lines[1], c.seen);
    EXPECT_EQ(lines[2], "umask 022");
    EXPECT_EQ(program.Wait(), 1);
  }
}

// Detached: the first process ends with 0 at once; the run goes on in a process of another
// session with its standard descriptors on /dev/null, stops on SIGTERM and exits with 0
// whatever the reason.
TEST(ProcessEntry, DetachedRunLeavesTheTerminalAndAlwaysExitsWith0) {
  struct Case {
    const char* mode;
    const char* reason;
  } const cases[] = {
      {"sleep", "stop reason 15"},
      {"fail", "stop reason 20"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string fifo = dir.File("report");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Program program(
        {{}, {std::string("CONTROL_TEST_MODE=") + c.mode, "CONTROL_TEST_REPORT=" + fifo}});
    EXPECT_EQ(program.Wait(), 0) << c.mode;
    FILE* report = std::fopen(fifo.c_str(), "r");
    ASSERT_NE(report, nullptr);
    std::string line = Program::ReadLine(report);
    KillOnExit guard;
    if (std::string(c.mode) == "sleep") {
      const pid_t daemon = SleepingPid(line);
      ASSERT_GT(daemon, 0) << line;
      guard.pid = daemon;
      EXPECT_NE(::getsid(daemon), ::getsid(0));
      for (const char* fd : {"0", "1", "2"}) {
        char target[256] = {};
        const std::string link = "/proc/" + std::to_string(daemon) + "/fd/" + fd;
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0) << link;
        EXPECT_STREQ(target, "/dev/null") << link;
      }
      ASSERT_EQ(::kill(daemon, SIGTERM), 0);
      line = Program::ReadLine(report);
    }
    EXPECT_EQ(line, c.reason) << c.mode;
    std::string last;
    for (line = Program::ReadLine(report); !line.empty(); line = Program::ReadLine(report))
      last = line;
    EXPECT_EQ(last, "exit 0") << c.mode;
    std::fclose(report);
  }
}

// Two real processes: while the first holds the single-instance lock, a second one is
// refused at once on its terminal, before it would detach, and ends with 1.
TEST(ProcessEntry, ASecondInstanceIsRefusedWhileTheFirstHoldsTheLock) {
  TempFolder dir;
  const std::string lock = "CONTROL_TEST_LOCK=" + dir.File("running.lock");
  Program first({{"-noservice"}, {"CONTROL_TEST_MODE=sleep", lock}});
  ASSERT_EQ(SleepingPid(first.Line()), first.Pid());
  for (bool foreground : {true, false}) {
    Program second(
        {foreground ? std::vector<std::string>{"-noservice"} : std::vector<std::string>{},
         {"CONTROL_TEST_MODE=sleep", lock}});
    EXPECT_EQ(second.Wait(), 1) << foreground;
    EXPECT_EQ(second.Errors(), "ORVClient is already running.\n") << foreground;
    const std::vector<std::string> lines = second.Rest();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "stop reason 0") << foreground;
  }
  ASSERT_EQ(::kill(first.Pid(), SIGTERM), 0);
  EXPECT_EQ(first.Line(), "stop reason 15");
  EXPECT_EQ(first.Wait(), 0);
}

}  // namespace

}  // namespace orv::control
