#include "actions/launch/child_process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <utility>

#include "actions/launch/worker_error.h"
#include "foundation/base/seams/seams.h"
#include "foundation/base/threads/checked_locks.h"
#include "inspectors/system/sessions.h"

using namespace orv::script;
using namespace orv::system;
using namespace orv::base;

extern char** environ;

namespace orv::launch {

namespace {

base::CheckedMutex sourcesLock;

std::function<std::string()>& ConsoleUserSource() ORV_REQUIRES(sourcesLock) {
  static std::function<std::string()> source = [] {
    char name[256];
    int pid = -1;
    if (!GetLocalUserOnConsoleFromMainThread(name, sizeof name, pid))
      return std::string();
    return std::string(name);
  };
  return source;
}

std::function<UnixRunAs::XSession(const std::string&)>& XSessionSource() ORV_REQUIRES(sourcesLock) {
  static std::function<UnixRunAs::XSession(const std::string&)> source;
  return source;
}

// getpwnam_r into an owned entry, with the user's groups. 0, -1 (no such user) or errno.
int LookUpUser(const std::string& name, UnixRunAs::Entry& entry) {
  if (name.empty())
    return -1;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  int rc;
  while ((rc = getpwnam_r(name.c_str(), &pw, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (rc != 0)
    return rc;
  if (found == nullptr)
    return -1;
  entry.name = pw.pw_name;
  entry.uid = pw.pw_uid;
  entry.gid = pw.pw_gid;
  entry.home = pw.pw_dir ? pw.pw_dir : "";
  entry.shell = pw.pw_shell ? pw.pw_shell : "";
  int count = 32;
  entry.groups.assign(size_t(count), 0);
  while (getgrouplist(entry.name.c_str(), entry.gid, entry.groups.data(), &count) < 0) {
    entry.groups.assign(size_t(count > int(entry.groups.size()) ? count : 2 * count), 0);
    count = int(entry.groups.size());
  }
  entry.groups.resize(size_t(count));
  return 0;
}

bool StartsWith(const char* entry, const char* name) {
  size_t n = strlen(name);
  return strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// The child's environment: the agent's, with the user's identity variables in place of the
// agent's when it switches user, and the X session values that are known.
std::vector<std::string> ChildEnvironment(const UnixRunAs& runAs) {
  static const char* identity[] = {"HOME", "USER", "LOGNAME", "SHELL"};
  static const char* xsession[] = {"DISPLAY", "XAUTHORITY", "XAUTHLOCALHOSTNAME"};
  const bool switching = runAs.mode() != Overrides::VAL_RUNAS_AGENT && runAs.entry();
  UnixRunAs::XSession x = UnixRunAs::XSessionFor(switching ? runAs.entry()->name : std::string());
  const std::string* xvalues[] = {&x.display, &x.xauthority, &x.xauthLocalHostName};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    bool replaced = false;
    for (const char* name : identity)
      replaced = replaced || (switching && StartsWith(*e, name));
    for (size_t i = 0; i < 3; ++i)
      replaced = replaced || (!xvalues[i]->empty() && StartsWith(*e, xsession[i]));
    if (!replaced)
      env.emplace_back(*e);
  }
  if (switching) {
    const UnixRunAs::Entry& u = *runAs.entry();
    env.push_back("HOME=" + u.home);
    env.push_back("USER=" + u.name);
    env.push_back("LOGNAME=" + u.name);
    env.push_back("SHELL=" + u.shell);
  }
  for (size_t i = 0; i < 3; ++i)
    if (!xvalues[i]->empty())
      env.push_back(std::string(xsession[i]) + "=" + *xvalues[i]);
  return env;
}

// Where execvp would look for the program: itself when it names a path, else each PATH
// folder in turn (an empty element is the current folder).
std::vector<std::string> CandidatePaths(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return {program};
  std::string path;
  if (const char* p = getenv("PATH")) {
    path = p;
  } else {
    size_t n = confstr(_CS_PATH, nullptr, 0);
    std::string fallback(n, '\0');
    confstr(_CS_PATH, fallback.data(), n);
    path = fallback.c_str();
  }
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir =
        path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    out.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  return out;
}

int HighestFileDescriptor() {
  int highest = 2;
  if (DIR* d = opendir("/proc/self/fd")) {
    int own = dirfd(d);
    while (struct dirent* e = readdir(d)) {
      char* end;
      long n = strtol(e->d_name, &end, 10);
      if (*end == '\0' && end != e->d_name && n != own && n > highest)
        highest = int(n);
    }
    closedir(d);
    return highest;
  }
  long max = sysconf(_SC_OPEN_MAX);
  return max > 0 && max < 65536 ? int(max) - 1 : 65535;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// --- UnixRunAs -------------------------------------------------------------------------

void UnixRunAs::SetConsoleUserSource(std::function<std::string()> source) {
  base::CheckedHold hold(sourcesLock);
  ConsoleUserSource() = std::move(source);
}

void UnixRunAs::SetXSessionSource(std::function<XSession(const std::string&)> source) {
  base::CheckedHold hold(sourcesLock);
  seams::MarkInstalled(seams::Seam::XSessionSource, source != nullptr);
  XSessionSource() = std::move(source);
}

UnixRunAs::XSession UnixRunAs::XSessionFor(const std::string& user) {
  std::function<XSession(const std::string&)> source;
  {
    base::CheckedHold hold(sourcesLock);
    source = XSessionSource();
  }
  if (source)
    return source(user);
  seams::UninstalledCall(seams::Seam::XSessionSource);
  return XSession();
}

void UnixRunAs::Seize(UnixRunAs& other) {
  *this = std::move(other);
  other.Reset();
}

void UnixRunAs::Reset() {
  mode_ = Overrides::VAL_RUNAS_AGENT;
  completion_ = Overrides::VAL_COMPLETION_NONE;
  lookupStatus_ = 0;
  entry_.reset();
}

void UnixRunAs::setupAsAgent(Overrides::ValueEnum completion) {
  Reset();
  completion_ = completion;
}

bool UnixRunAs::LookUp(Overrides::ValueEnum mode, Overrides::ValueEnum completion,
                       const std::string& name) {
  Reset();
  mode_ = mode;
  completion_ = completion;
  try {
    Entry entry;
    lookupStatus_ = LookUpUser(name, entry);
    if (lookupStatus_ == 0)
      entry_ = std::move(entry);
  } catch (...) {
    lookupStatus_ = 89;
  }
  return lookupStatus_ == 0;
}

bool UnixRunAs::setupAsLocalUser(Overrides::ValueEnum completion, const std::string& userName) {
  return LookUp(Overrides::VAL_RUNAS_LOCALUSER, completion, userName);
}

bool UnixRunAs::setupAsCurrentUser(Overrides::ValueEnum completion) {
  std::function<std::string()> source;
  {
    base::CheckedHold hold(sourcesLock);
    source = ConsoleUserSource();
  }
  std::string name = source ? source() : std::string();
  return LookUp(Overrides::VAL_RUNAS_CURRENTUSER, completion, name);
}

// --- ChildExecErrorReporter ------------------------------------------------------------

ChildExecErrorReporter::~ChildExecErrorReporter() {
  Close();
}

void ChildExecErrorReporter::Close() noexcept {
  if (readFd_ >= 0)
    close(readFd_);
  if (writeFd_ >= 0)
    close(writeFd_);
  readFd_ = writeFd_ = -1;
}

void ChildExecErrorReporter::Fail(ErrorType type, int number) {
  errorType_ = type;
  errorNumber_ = number;
  throw Error();
}

void ChildExecErrorReporter::init() {
  Close();
  int ends[2];
  // Close-on-exec from the start: a program another thread starts meanwhile must not
  // inherit the ends.
  if (pipe2(ends, O_CLOEXEC) != 0)
    Fail(PIPE_FAILED, errno);
  readFd_ = ends[0];
  writeFd_ = ends[1];
  errorType_ = 0;
  errorNumber_ = 0;
}

void ChildExecErrorReporter::reportChildExecFailure(int errorNumber) noexcept {
  if (readFd_ >= 0)
    close(readFd_);
  readFd_ = -1;
  const char* p = reinterpret_cast<const char*>(&errorNumber);
  size_t left = sizeof errorNumber;
  while (left > 0) {
    ssize_t n = write(writeFd_, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      errorType_ = WRITE_FAILED;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  close(writeFd_);
  writeFd_ = -1;
}

int ChildExecErrorReporter::getChildStatus() {
  if (readFd_ < 0)
    Fail(NOT_INITIALISED, 0);
  if (writeFd_ >= 0)
    close(writeFd_);
  writeFd_ = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      Fail(TIMEOUT, 0);
    struct pollfd p = {readFd_, POLLIN, 0};
    int rc = poll(&p, 1, int(left.count() > 60000 ? 60000 : left.count()));
    if (rc < 0 && errno == EINTR)
      continue;
    if (rc < 0)
      Fail(SELECT_FAILED, errno);
    if (rc > 0)
      break;
  }
  int value = 0;
  char* p = reinterpret_cast<char*>(&value);
  size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = read(readFd_, p + got, sizeof value - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      Fail(READ_FAILED, errno);
    if (n == 0)
      break;
    got += size_t(n);
  }
  errorType_ = 0;
  if (got == 0)
    return 0;
  if (got != sizeof value)
    Fail(SHORT_READ, 0);
  return value;
}

int ChildExecGetError(int reporterErrorType) {
  switch (reporterErrorType) {
    case ChildExecErrorReporter::TIMEOUT:
      return WORKER_PIPE_TIMEOUT;
    case ChildExecErrorReporter::SHORT_READ:
      return WORKER_PIPE_SHORT_READ;
    case ChildExecErrorReporter::PIPE_FAILED:
      return WORKER_PIPE_FAILED;
    case ChildExecErrorReporter::FCNTL_FAILED:
      return WORKER_FCNTL_FAILED;
    case ChildExecErrorReporter::SELECT_FAILED:
      return WORKER_SELECT_FAILED;
    case ChildExecErrorReporter::READ_FAILED:
      return WORKER_PIPE_READ_FAILED;
    case ChildExecErrorReporter::WRITE_FAILED:
      return WORKER_PIPE_WRITE_FAILED;
    default:
      return WORKER_INTERNAL_ERROR;
  }
}

void ChildExecSaveError(const ChildExecErrorReporter& reporter, int& workerError,
                        int& errorNumber) {
  workerError = ChildExecGetError(reporter.errorType());
  int type = reporter.errorType();
  errorNumber =
      type >= ChildExecErrorReporter::PIPE_FAILED && type <= ChildExecErrorReporter::WRITE_FAILED
          ? reporter.errorNumber()
          : 0;
}

void ChildExecCheckWorkerStatus(ChildExecErrorReporter& reporter, int& workerError,
                                int& errorNumber) {
  try {
    int childErrno = reporter.getChildStatus();
    if (childErrno != 0) {
      workerError = WORKER_CHILD_EXEC_FAILED;
      errorNumber = childErrno;
    }
  } catch (const ChildExecErrorReporter::Error&) {
    ChildExecSaveError(reporter, workerError, errorNumber);
  }
}

// --- The launch ------------------------------------------------------------------------

pid_t CreateUnixProcess(std::vector<std::string> argv, const UnixRunAs& runAs, int& workerError,
                        int& errorNumber, ChildExecErrorReporter& reporter) {
  errorNumber = 0;
  if (argv.empty()) {
    workerError = WORKER_NO_ARGUMENTS;
    return 0;
  }
  const bool switching = runAs.mode() != Overrides::VAL_RUNAS_AGENT;
  if (switching && !runAs.entry()) {
    workerError = WORKER_NO_USER_ENTRY;
    return 0;
  }
  const bool newSession = runAs.completion() == Overrides::VAL_COMPLETION_JOB;

  // Everything the child touches is made here, before the fork.
  std::vector<std::string> env = ChildEnvironment(runAs);
  std::vector<std::string> candidates = CandidatePaths(argv[0]);
  std::vector<char*> argp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);
  std::vector<const char*> paths;
  for (const std::string& c : candidates)
    paths.push_back(c.c_str());
  std::vector<gid_t> groups;
  uid_t uid = 0;
  gid_t gid = 0;
  if (switching) {
    groups = runAs.entry()->groups;
    uid = runAs.entry()->uid;
    gid = runAs.entry()->gid;
  }
  const gid_t* groupList = groups.empty() ? nullptr : groups.data();
  const size_t groupCount = groups.size();
  const size_t pathCount = paths.size();
  const char* const* pathList = paths.data();

  try {
    reporter.init();
  } catch (const ChildExecErrorReporter::Error&) {
    ChildExecSaveError(reporter, workerError, errorNumber);
    return 0;
  }
  const int highest = HighestFileDescriptor();

  pid_t pid = fork();
  if (pid < 0) {
    workerError = WORKER_FORK_FAILED;
    errorNumber = errno;
    reporter.Close();
    return 0;
  }
  if (pid == 0) {
    // The child: async-signal-safe calls only, no allocation, no exceptions.
    int failure = 0;
    if (newSession ? setsid() < 0 : setpgid(0, 0) != 0)
      failure = errno;
    if (!failure && switching) {
      if (setgid(gid) != 0 || setgroups(groupCount, groupList) != 0 || setuid(uid) != 0)
        failure = errno;
    }
    if (!failure) {
      for (int fd = 3; fd <= highest; ++fd)
        if (fd != reporter.readEnd() && fd != reporter.writeEnd()) {
          int flags = fcntl(fd, F_GETFD);
          if (flags >= 0)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
      // As execvp: the first candidate that executes wins; a refused one is remembered
      // over a missing one.
      failure = ENOENT;
      bool refused = false;
      for (size_t i = 0; i < pathCount; ++i) {
        execve(pathList[i], argp.data(), envp.data());
        if (errno == EACCES)
          refused = true;
        else if (errno != ENOENT && errno != ENOTDIR)
          failure = errno;
        if (errno != ENOENT && errno != ENOTDIR && errno != EACCES)
          break;
      }
      if (failure == ENOENT && refused)
        failure = EACCES;
    }
    reporter.reportChildExecFailure(failure);
    _exit(1);
  }
  if (!newSession)
    setpgid(pid, pid);  // also here, so the group exists before anyone signals it
  workerError = WORKER_NO_ERROR;
  return pid;
}

bool JobProcessIsRunning(pid_t sessionId, const std::string& procRoot) {
  DIR* d = opendir(procRoot.c_str());
  if (!d)
    return false;
  bool running = false;
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    bool numeric = *name != '\0';
    for (const char* p = name; *p; ++p)
      numeric = numeric && *p >= '0' && *p <= '9';
    if (!numeric)
      continue;
    std::string file = procRoot + "/" + name + "/stat";
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      continue;
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
      continue;
    buffer[n] = '\0';
    // "pid (name) state ppid pgrp session ...": the name may hold blanks and parentheses.
    char* close = strrchr(buffer, ')');
    if (!close)
      continue;
    // After the name: state, parent, process group, session.
    const char* p = close + 1;
    char state = 0;
    long session = -1;
    for (int field = 0; field < 4 && *p; ++field) {
      while (*p == ' ')
        ++p;
      if (field == 0) {
        state = *p++;
        continue;
      }
      long value = 0;
      bool negative = *p == '-';
      if (negative)
        ++p;
      while (*p >= '0' && *p <= '9')
        value = value * 10 + (*p++ - '0');
      if (field == 3)
        session = negative ? -value : value;
    }
    // A zombie has ended; only its parent has yet to collect it.
    if (state != 'Z' && state != 'X' && session == long(sessionId)) {
      running = true;
      break;
    }
  }
  closedir(d);
  return running;
}

}  // namespace orv::launch
