#include "actions/downloads/plugin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base/time/clock.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"

extern char** environ;

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

namespace {

// The longest the agent waits to learn whether the exec succeeded; the child either execs
// or exits at once, so this is only reached when the machine stalls.
constexpr int kExecReportMilliseconds = 10000;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string NativePath(const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

std::string NarrowText(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

// A bare name is looked up along PATH here, before the fork, so that the child needs no
// allocation; a name found nowhere is executed as it is and fails with ENOENT.
std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos || program.empty())
    return program;
  const char* path = ::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos)
      end = list.size();
    std::string folder = list.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return program;
}

void CloseQuietly(int& descriptor) {
  if (descriptor != -1)
    ::close(descriptor);
  descriptor = -1;
}

// Writes without dying of SIGPIPE when the reader is gone: the signal is blocked on this
// thread for the write and a pending one taken away again.
ssize_t WriteNoSigpipe(int descriptor, const char* bytes, size_t count) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  ssize_t written;
  do {
    written = ::write(descriptor, bytes, count);
  } while (written < 0 && errno == EINTR);
  int saved = errno;
  if (written < 0 && saved == EPIPE && !alreadyPending) {
    struct timespec zero = {0, 0};
    ::sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return written;
}

}  // namespace

struct DownloadPluginBaseProcess::Shared {
  int control = -1;    // write end of the control pipe
  int processFd = -1;  // pidfd of the child, -1 when the kernel has none
  bool collected = false;
  int exitStatus = -1;
  FileLocation firstRunFile;
  FileLocation secondRunFile;

  // One waitpid for the child's own id: 1 gone (collected now, before, or by somebody
  // else: ECHILD), 0 still running, -1 the wait was interrupted, -2 it failed otherwise.
  int Collect(pid_t pid, int options) {
    if (collected)
      return 1;
    int state = 0;
    pid_t got = ::waitpid(pid, &state, options);
    if (got == pid) {
      exitStatus = state;
      collected = true;
      return 1;
    }
    if (got < 0 && errno == ECHILD) {
      collected = true;
      return 1;
    }
    if (got < 0)
      return errno == EINTR ? -1 : -2;
    return 0;
  }

  ~Shared() {
    DisposeFDByClose::Dispose(control);
    if (processFd != -1)
      ::close(processFd);
    DisposeByRemovingFile::Dispose(firstRunFile);
    DisposeByRemovingFile::Dispose(secondRunFile);
  }
};

void DisposeFDByClose::Dispose(int descriptor) {
  if (descriptor != 0 && descriptor != -1)
    ::close(descriptor);
}

void DisposeArgvByFree::Dispose(char** argv) {
  if (!argv)
    return;
  for (char** p = argv; *p; ++p)
    std::free(*p);
  std::free(argv);
}

void DownloadPluginBaseProcess::DisposeByRemovingFile::Dispose(const FileLocation& location) {
  if (location.IsEmpty())
    return;
  try {
    if (Exists(location))
      DeleteFile(location);
  } catch (...) {
    // Best-effort removal of a plug-in's file.
  }
}

const char* DownloadPluginBaseProcess::SkipBlank(const char* text) {
  while (IsBlank(*text))
    ++text;
  return text;
}

const char* DownloadPluginBaseProcess::SkipArg(const char* text) {
  bool quoted = false;
  for (; *text; ++text) {
    if (*text == '\\' && text[1] == '"') {
      ++text;
      continue;
    }
    if (*text == '"')
      quoted = !quoted;
    else if (!quoted && IsBlank(*text))
      break;
  }
  return text;
}

void DownloadPluginBaseProcess::CopyStringRemovingMarks(const char* begin, const char* end,
                                                        char* out) {
  for (const char* p = begin; p < end; ++p) {
    if (*p == '\\' && p + 1 < end && p[1] == '"') {
      *out++ = '"';
      ++p;
    } else if (*p != '"') {
      *out++ = *p;
    }
  }
  *out = 0;
}

char** DownloadPluginBaseProcess::ComputeArgv(const char* program, const char* parameters) {
  size_t count = 0;
  for (const char* p = SkipBlank(parameters); *p; p = SkipBlank(SkipArg(p)))
    ++count;
  char** argv = static_cast<char**>(std::calloc(count + 2, sizeof(char*)));
  if (!argv)
    throw ExceptionPL(U8("Out of memory processing argv"));
  argv[0] = ::strdup(program);
  if (!argv[0]) {
    DisposeArgvByFree::Dispose(argv);
    throw ExceptionPL(U8("Out of memory processing argv"));
  }
  size_t next = 1;
  for (const char* p = SkipBlank(parameters); *p; p = SkipBlank(p)) {
    const char* end = SkipArg(p);
    char* arg = static_cast<char*>(std::malloc(static_cast<size_t>(end - p) + 1));
    if (!arg) {
      DisposeArgvByFree::Dispose(argv);
      throw ExceptionPL(U8("Out of memory processing argv"));
    }
    CopyStringRemovingMarks(p, end, arg);
    argv[next++] = arg;
    p = end;
  }
  return argv;
}

void DownloadPluginBaseProcess::SetRunFiles(const FileLocation& first, const FileLocation& second) {
  if (!shared_)
    shared_ = std::make_shared<Shared>();
  shared_->firstRunFile = first;
  shared_->secondRunFile = second;
}

FileLocation DownloadPluginBaseProcess::FirstRunFile() const {
  return shared_ ? shared_->firstRunFile : FileLocation();
}

FileLocation DownloadPluginBaseProcess::SecondRunFile() const {
  return shared_ ? shared_->secondRunFile : FileLocation();
}

int DownloadPluginBaseProcess::ExitStatus() const {
  return shared_ && shared_->collected ? shared_->exitStatus : -1;
}

void DownloadPluginBaseProcess::StartProcess(
    const FileLocation& program, const UStringRef<UTF8>& parameters,
    const UnixDownloadPluginBaseProcessFailureHandler& onFailure, bool controlPipe) {
  if (!shared_)
    shared_ = std::make_shared<Shared>();
  std::string path = ResolveProgram(NativePath(program));
  std::string parameterText = NarrowText(parameters);
  if (parameterText.find('\0') != std::string::npos)
    parameterText.resize(parameterText.find('\0'));
  char** argv = ComputeArgv(NativePath(program).c_str(), parameterText.c_str());

  int control[2] = {-1, -1};
  if (controlPipe && ::pipe2(control, O_CLOEXEC) != 0) {
    DisposeArgvByFree::Dispose(argv);
    throw ExceptionPL(U8("Failed to create pipe"));
  }
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    CloseQuietly(control[0]);
    CloseQuietly(control[1]);
    DisposeArgvByFree::Dispose(argv);
    throw ExceptionPL(U8("Failed to create pipe"));
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    CloseQuietly(control[0]);
    CloseQuietly(control[1]);
    CloseQuietly(report[0]);
    CloseQuietly(report[1]);
    DisposeArgvByFree::Dispose(argv);
    throw ExceptionPL(U8("Failed to create plugin process"));
  }
  if (pid == 0) {
    // The child: system calls only.
    if (controlPipe) {
      if (control[0] != 0)
        ::dup2(control[0], 0);  // the copy on 0 is not close-on-exec
      else
        ::fcntl(0, F_SETFD, 0);
    }
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
    ::execve(path.c_str(), argv, environ);
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    ::_exit(1);
  }

  pid_ = pid;
  shared_->collected = false;
  shared_->exitStatus = -1;
  shared_->processFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  DisposeArgvByFree::Dispose(argv);
  CloseQuietly(control[0]);
  if (controlPipe) {
    ::fcntl(control[1], F_SETFL, ::fcntl(control[1], F_GETFL) | O_NONBLOCK);
    shared_->control = control[1];
  }
  CloseQuietly(report[1]);

  // End of file means the exec went through (the close-on-exec pipe closed with it).
  int error = 0;
  size_t got = 0;
  struct pollfd waitFor = {report[0], POLLIN, 0};
  while (got < sizeof error) {
    int ready = ::poll(&waitFor, 1, kExecReportMilliseconds);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    ssize_t n = ::read(report[0], reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  CloseQuietly(report[0]);
  if (got == sizeof error)
    onFailure(MakeErrorString(static_cast<unsigned>(error)));
}

bool DownloadPluginBaseProcess::Wait(std::atomic<ClientDownloadPluginStatus>& status,
                                     unsigned timeoutSeconds) const {
  if (pid_ == 0)
    return false;
  unsigned remaining = timeoutSeconds;
  for (;;) {
    int state = shared_->Collect(pid_, WNOHANG);
    if (state == 1)
      return true;
    if (state == -2)
      return false;
    MilliSecondSleep(1000);
    if (status != 0)
      return false;
    if (remaining-- == 0)
      return false;
  }
}

bool DownloadPluginBaseProcess::Notify(const UStringRef<UTF8>& text) const {
  if (!shared_ || shared_->control == -1)
    return false;
  std::string line = NarrowText(text) + "\n";
  ssize_t written = WriteNoSigpipe(shared_->control, line.data(), line.size());
  return written == static_cast<ssize_t>(line.size());
}

bool DownloadPluginBaseProcess::Running() const {
  if (pid_ == 0 || !shared_)
    return false;
  return shared_->Collect(pid_, WNOHANG) == 0;
}

void DownloadPluginBaseProcess::Kill() {
  if (pid_ == 0)
    return;
  pid_t pid = pid_;
  pid_ = 0;
  if (shared_->collected)
    return;
  auto signal = [&](int number) {
    if (shared_->processFd != -1)
      ::syscall(SYS_pidfd_send_signal, shared_->processFd, number, nullptr, 0);
    else
      ::kill(pid, number);
  };
  auto collect = [&](int options) {
    int state;
    while ((state = shared_->Collect(pid, options)) == -1) {
    }
    return state != 0;
  };
  signal(SIGTERM);
  for (unsigned waited = 0; waited < KillGraceMilliseconds; waited += 20) {
    if (collect(WNOHANG))
      return;
    MilliSecondSleep(20);
  }
  signal(SIGKILL);
  collect(0);  // a killed process ends at once; this wait is for its own id only
}

}  // namespace orv::downloads
