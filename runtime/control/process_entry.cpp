#include "runtime/control/process_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/control/control_manager.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/threads/thread.h"
#include "foundation/files/storage_path.h"
#include "foundation/base/seams/seams.h"

namespace orv::control {

using namespace orv::telemetry;
using namespace orv::base;
using namespace orv::files;

namespace {

// What the handlers record. Lock-free atomics are safe to touch in a handler.
std::atomic<int> g_signalPipeWrite{-1};
std::atomic<bool> g_stopSignalled{false};
std::atomic<bool> g_childSignalled{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void WakeSignalReader() {
  const int saved = errno;
  const int fd = g_signalPipeWrite.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = 1;
    // A full pipe already holds a wake-up; the flags carry what happened.
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

extern "C" void handle_sigterm(int) {
  g_stopSignalled.store(true, std::memory_order_relaxed);
  WakeSignalReader();
}

extern "C" void handle_sigchld(int) {
  g_childSignalled.store(true, std::memory_order_relaxed);
  WakeSignalReader();
}

// Caught only so that a blocking call they interrupt fails with EINTR instead of the signal
// ending the process (see the header).
extern "C" void handle_sigpipe(int) {}
extern "C" void handle_sigalrm(int) {}  // as handle_sigpipe

constexpr int kHandledSignals[] = {SIGTERM, SIGINT, SIGPIPE, SIGALRM, SIGCHLD, SIGXFSZ};
constexpr int kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

void Install(int signal, void (*handler)(int), struct sigaction& previous) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, &previous);
}

}  // namespace

// ---- the signal thread ----------------------------------------------------------------

class SignalHandling::Reader : public Callable {
 public:
  Reader() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw SignalSetupError();
    readFd_ = fds[0];
    writeFd_ = fds[1];
    ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);
    g_stopSignalled.store(false);
    g_childSignalled.store(false);
    g_signalPipeWrite.store(writeFd_);
    try {
      thread_ = base::UnixPlatform::CreateThread(*this);
    } catch (...) {
      g_signalPipeWrite.store(-1);
      ::close(readFd_);
      ::close(writeFd_);
      throw SignalSetupError();
    }
    Install(SIGTERM, handle_sigterm, previous_[0]);
    Install(SIGINT, handle_sigterm, previous_[1]);
    Install(SIGPIPE, handle_sigpipe, previous_[2]);
    Install(SIGALRM, handle_sigalrm, previous_[3]);
    Install(SIGCHLD, handle_sigchld, previous_[4]);
    Install(SIGXFSZ, SIG_IGN, previous_[5]);
  }

  ~Reader() override {
    for (int i = 0; i < kHandledCount; ++i)
      ::sigaction(kHandledSignals[i], &previous_[i], nullptr);
    quit_.store(true);
    const unsigned char byte = 0;
    ssize_t ignored = ::write(writeFd_, &byte, 1);
    (void)ignored;
    try {
      base::UnixPlatform::JoinThread(thread_);
    } catch (...) {
      // Shutting down: a thread that cannot be joined ends with the process.
    }
    // No handler refers to the pipe any more: the descriptors may be reused safely.
    g_signalPipeWrite.store(-1);
    ::close(readFd_);
    ::close(writeFd_);
  }

  void operator()() override {
    // Handlers run on the other threads; this one only reads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    unsigned char buffer[64];
    for (;;) {
      const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0 || quit_.load())
        return;
      if (g_stopSignalled.exchange(false))
        ControlManager::The().SetStopRequest(StopReason::ServiceManagerStopRequest);
      if (g_childSignalled.exchange(false))
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
  }

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  std::atomic<bool> quit_{false};
  base::UnixPlatform::Thread thread_;
  struct sigaction previous_[kHandledCount];
};

SignalHandling::SignalHandling() : reader_(new Reader()) {}

SignalHandling::~SignalHandling() {
  delete reader_;
}

// ---- the program ----------------------------------------------------------------------

AgentProgram::~AgentProgram() = default;

// ---- the entry ------------------------------------------------------------------------

bool HasNoServiceWord(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] != nullptr && ::strcasecmp(argv[i], "-noservice") == 0)
      return true;
  return false;
}

void RemovePosixLcAll() {
  const char* value = ::getenv("LC_ALL");
  if (value != nullptr && std::strcmp(value, "POSIX") == 0)
    ::unsetenv("LC_ALL");
}

int ForegroundExitStatus(std::int32_t storedStopReason) {
  switch (static_cast<StopReason>(storedStopReason)) {
    case StopReason::None:
    case StopReason::ServiceManagerStopRequest:
    case StopReason::ServiceManagerShutdownRequest:
      return 0;
    default:
      return 1;
  }
}

int AgentMain(AgentProgram& program, int argc, char** argv) {
  ::umask(022);
  RemovePosixLcAll();
  StoragePath::SetExecutableLocation(FileLocation(kClientInstallationPath));
  int exitCode = 0;
  if (program.ProcessClientCommands(argc, argv, exitCode))
    return exitCode;
  const bool foreground = HasNoServiceWord(argc, argv);
  if (!program.MayStart())
    return 1;
  if (!foreground)
    Daemon();
  return InternalMain(program, foreground);
}

void Daemon() {
  // Nothing buffered may be written twice by the processes the forks make.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid > 0)
    ::_exit(0);
  ::setsid();
  pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid > 0)
    ::_exit(0);
  const long limit = ::sysconf(_SC_OPEN_MAX);
  if (::close_range(0, ~0U, 0) != 0)
    for (long fd = 0; fd < limit; ++fd)
      ::close(static_cast<int>(fd));
  // Results ignored: a daemon without these descriptors still runs.
  if (::open("/dev/null", O_RDWR) < 0) {
  }
  if (::dup(0) < 0) {
  }
  if (::dup(0) < 0) {
  }
}

int InternalMain(AgentProgram& program, bool foreground) {
  RequireMainThread();
  {
    SignalHandling* signals = nullptr;
    try {
      signals = new SignalHandling();
    } catch (const SignalSetupError&) {
      // Without the handlers a SIGTERM still ends the process, only not in order.
      std::fputs("Unable to set up signal handling.\n", stderr);
    }
    PowerHistory* history = program.CreatePowerHistory();
    AutoUString<UTF8> description;
    ClientMain(program, nullptr, description, history);
    program.DestroyPowerHistory(history);
    delete signals;
  }
  if (!foreground)
    return 0;
  return ForegroundExitStatus(
      static_cast<std::int32_t>(ControlManager::The().GetStoredStopReason()));
}

std::int32_t ClientMain(AgentProgram& program, void* context, AutoUString<UTF8>& description,
                        PowerHistory* history) {
  try {
    return program.ClientMainHelper2(context, description, history);
  } catch (...) {
    ControlManager& control = ControlManager::The();
    control.SetStopRequest(StopReason::UnexpectedErrorAtTopLevel);
    const char* text = control.GetStopReasonDescription();
    const auto* p = reinterpret_cast<const std::uint8_t*>(text);
    description = MakeUString(UStringRef<UTF8>(p, p + std::strlen(text)));
    return static_cast<std::int32_t>(StopReason::UnexpectedErrorAtTopLevel);
  }
}

}  // namespace orv::control
