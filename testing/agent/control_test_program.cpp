// A small program over the agent's process entry, for the entry's tests. It installs an
// AgentProgram whose run is chosen by the environment variable CONTROL_TEST_MODE:
//   sleep     reports "sleeping <pid>", then sleeps in interruptible slices until a stop
//             is requested
//   fail      a fatal start-up stop: stop reason 20 (storage creation error)
//   throw     the run throws; the entry turns it into stop reason 27
//   reap      starts a child that ends at once, reports "reaped" once the entry's signal
//             handling has collected it, and returns
//   fsize     writes past a file-size limit of 16 bytes into CONTROL_TEST_FILE and reports
//             "write failed <errno name>" (the process would end on SIGXFSZ otherwise)
// After the entry returns it reports "stop reason <stored reason>", "lc_all <value>" (or
// "lc_all unset"), "umask <octal>" and "exit <status>".
// Reports go to the file CONTROL_TEST_REPORT when set (a FIFO in the tests of the detached
// run, since a detached process has no standard output), else to standard output.
// The word "-testverb" is a command-line verb with exit code 42.
// CONTROL_TEST_LOCK names a lock file: before detaching the program refuses to start
// ("ORVClient is already running." on standard error) when another process holds it, and
// the run holds it while it lasts.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "runtime/control/control_manager.h"
#include "runtime/control/process_entry.h"
#include "foundation/base_services/process_info.h"

using namespace orv::telemetry;
using namespace orv::control;
using namespace orv::http;
using namespace orv::base;
using namespace orv::base_services;

namespace {

int g_report = -1;

void OpenReport() {
  if (g_report >= 0)
    return;
  const char* path = std::getenv("CONTROL_TEST_REPORT");
  g_report = path != nullptr ? ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC) : 1;
}

void Report(const std::string& line) {
  OpenReport();
  const std::string text = line + "\n";
  if (::write(g_report, text.data(), text.size()) < 0) {
  }
}

std::string Mode() {
  const char* mode = std::getenv("CONTROL_TEST_MODE");
  return mode != nullptr ? mode : "sleep";
}

// Spins until the child is no longer waitable: only the entry's reaping can make it so. A
// stop request ends the spin too.
std::int32_t Reap() {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) == 0 &&
         !ControlManager::The().GetStopRequest())
    sched_yield();
  Report(errno == ECHILD ? "reaped" : "waitid failed");
  return 0;
}

std::int32_t WritePastTheLimit() {
  const struct rlimit limit = {16, 16};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const int fd = ::open(std::getenv("CONTROL_TEST_FILE"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const char bytes[64] = {};
  ssize_t n = 0;
  while ((n = ::write(fd, bytes, sizeof bytes)) > 0) {
  }
  Report(n < 0 && errno == EFBIG ? "write failed EFBIG" : "write did not fail");
  ::close(fd);
  return 0;
}

class TestProgram : public AgentProgram {
 public:
  bool ProcessClientCommands(int argc, char** argv, int& exitCode) override {
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "-testverb") == 0) {
        exitCode = 42;
        return true;
      }
    return false;
  }

  bool MayStart() override {
    const char* path = std::getenv("CONTROL_TEST_LOCK");
    if (path == nullptr)
      return true;
    InterProcessLock probe(path);
    if (!probe.Lock()) {
      std::fputs("ORVClient is already running.\n", stderr);
      return false;
    }
    return true;  // released with the probe; the run takes it again
  }
  // The test's runs keep no power history.
  PowerHistory* CreatePowerHistory() override { return nullptr; }
  void DestroyPowerHistory(PowerHistory*) override {}

  std::int32_t ClientMainHelper2(void*, AutoUString<UTF8>& description, PowerHistory*) override {
    ControlManager& control = ControlManager::The();
    std::unique_ptr<InterProcessLock> held;
    if (const char* path = std::getenv("CONTROL_TEST_LOCK")) {
      held = std::make_unique<InterProcessLock>(path);
      if (!held->Lock()) {
        control.SetStopRequest(StopReason::DuplicateInstance);
        return static_cast<std::int32_t>(control.GetStopReason());
      }
    }
    const std::string mode = Mode();
    if (mode == "fail") {
      control.SetStopRequest(StopReason::StorageCreationError);
      const char* text = control.GetStopReasonDescription();
      const auto* p = reinterpret_cast<const std::uint8_t*>(text);
      description = MakeUString(UStringRef<UTF8>(p, p + std::strlen(text)));
      return static_cast<std::int32_t>(control.GetStopReason());
    }
    if (mode == "throw")
      throw std::runtime_error("escaping");
    if (mode == "reap")
      return Reap();
    if (mode == "fsize")
      return WritePastTheLimit();
    Report("sleeping " + std::to_string(::getpid()));
    while (control.ServiceMessageLoop())
      control.Sleep(3600000, 250, true);
    return static_cast<std::int32_t>(control.GetStopReason());
  }
};

}  // namespace

int main(int argc, char** argv) {
  static TestProgram program;
  const int status = AgentMain(program, argc, argv);
  Report("stop reason " +
         std::to_string(static_cast<int>(ControlManager::The().GetStoredStopReason())));
  const char* lcAll = std::getenv("LC_ALL");
  Report(std::string("lc_all ") + (lcAll != nullptr ? lcAll : "unset"));
  const mode_t mask = ::umask(0);
  char octal[8];
  std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mask));
  Report(std::string("umask ") + octal);
  Report("exit " + std::to_string(status));
  return status;
}
