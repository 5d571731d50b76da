#include "actions/engine/prefetch_plugins.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "actions/script/arg_parser.h"
#include "foundation/base/text/text_ops.h"
#include "trust/crypto/digest_table.h"
#include "trust/crypto/hash_file.h"
#include "trust/crypto/hash_value.h"

using namespace orv::script;

namespace orv::action_engine {

using namespace orv::crypto;
using namespace orv::base;
using namespace orv::files;

namespace {

struct PluginInformation {
  std::string digest;  // hexadecimal; empty when the file could not be hashed
  std::string name;    // last path component
};

std::vector<PluginInformation>& BanList() {
  static std::vector<PluginInformation> list;
  return list;
}

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a program text names: a text with "/" names that path, a bare name is looked
// up on PATH. Empty when nothing executable-looking is found.
std::string ResolveProgram(const std::string& program) {
  if (program.empty())
    return std::string();
  if (program.find('/') != std::string::npos)
    return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat s;
    if (::stat(candidate.c_str(), &s) == 0 && S_ISREG(s.st_mode))
      return candidate;
    if (colon == std::string::npos)
      return std::string();
    start = colon + 1;
  }
}

std::string DigestOf(const std::string& path) {
  if (path.empty())
    return std::string();
  try {
    return HashFile(FileLocation(Ref(path)), DefaultNonSecurityHash(), 0).AsHexString();
  } catch (...) {
    return std::string();
  }
}

// Puts a file's mode back however the launch ends.
class ModeRestorer {
 public:
  ModeRestorer(const std::string& path, mode_t mode) : path_(path), mode_(mode) {}
  ~ModeRestorer() {
    if (active_)
      ::chmod(path_.c_str(), mode_ & 07777);
  }
  void Arm() { active_ = true; }

 private:
  std::string path_;
  mode_t mode_;
  bool active_ = false;
};

// Catches SIGCHLD without reaping, so that the plug-in stays waitable (SIG_IGN would let the
// kernel reap it).
void IgnoreChild(int) {}

// Keeps the agent's child-reaping handler from collecting the plug-in while it runs.
class ChildSignalGuard {
 public:
  ChildSignalGuard() {
    struct sigaction quiet {};
    quiet.sa_handler = IgnoreChild;
    sigemptyset(&quiet.sa_mask);
    active_ = ::sigaction(SIGCHLD, &quiet, &previous_) == 0;
  }
  ~ChildSignalGuard() {
    if (active_)
      ::sigaction(SIGCHLD, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  bool active_ = false;
};

// Ends the plug-in's process group: SIGTERM, a bounded wait, then SIGKILL; reaps the child.
void EndPlugIn(pid_t pid) {
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(prefetch_plugins_internal::kTerminateGraceMilliseconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      ::kill(-pid, SIGKILL);  // what it started may still run
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool LaunchProgramWithTimeOut(uint16_t lineNumber, const UStringRef<UTF8>& commandLine,
                              uint32_t timeoutSeconds, const std::function<bool()>& stopping,
                              PrefetchPlugInRun& run) {
  run.elapsedSeconds = 0;
  run.exitCode = 0;
  std::vector<std::string> args;
  ArgParser parser;
  UStringRef<UTF8> a = parser.GetFirstArg(commandLine, false);
  for (;;) {
    args.push_back(Text(a));
    if (TrimAsciiWhitespace(parser.Rest()).SizeInUnits() == 0)
      break;
    a = parser.GetNextArg(false);
  }
  if (args.empty() || args[0].empty() || args[0].find('\0') != std::string::npos)
    throw ExecutePrefetchPlugInProcessFailed(lineNumber);
  run.programName = MakeUString(Ref(args[0]));
  if (BlackListed(run.programName.Ref()))
    throw ExecutePrefetchPlugInBlackListed(lineNumber);

  const std::string path = ResolveProgram(args[0]);
  struct stat before;
  if (path.empty() || ::stat(path.c_str(), &before) != 0)
    throw ExecutePrefetchPlugInProcessFailed(lineNumber);
  run.program = FileLocation(Ref(path));
  ModeRestorer restore(path, before.st_mode);
  if ((before.st_mode & 0111) != 0111) {
    if (::chmod(path.c_str(), (before.st_mode | 0111) & 07777) != 0)
      throw ExecutePrefetchPlugInProcessFailed(lineNumber);
    restore.Arm();
  }

  // Everything the child needs is made before the fork: it only closes, execs and exits.
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  long maxDescriptor = ::sysconf(_SC_OPEN_MAX);
  if (maxDescriptor < 0 || maxDescriptor > 65536)
    maxDescriptor = 65536;

  ChildSignalGuard quietChildren;
  pid_t pid = ::fork();
  if (pid < 0)
    throw ExecutePrefetchPlugInProcessFailed(lineNumber);
  if (pid == 0) {
    ::setpgid(0, 0);
    for (long fd = 3; fd < maxDescriptor; ++fd)
      ::close(static_cast<int>(fd));
    ::execv(path.c_str(), argv.data());
    ::_exit(1);
  }
  ::setpgid(pid, pid);

  // Once a second counts; within it the child is looked at often, so that a quick plug-in
  // is seen to end at once.
  auto secondEnds = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (run.elapsedSeconds < timeoutSeconds) {
    if (stopping && stopping()) {
      EndPlugIn(pid);
      return false;
    }
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0) {
      if (errno == ECHILD)
        throw ExecutePrefetchPlugInEarlyExit(lineNumber);
      if (errno != EINTR) {
        EndPlugIn(pid);
        throw ExecutePrefetchPlugInWaitFailed(lineNumber);
      }
      continue;
    }
    if (r == pid) {
      if (WIFEXITED(status)) {
        run.exitCode = static_cast<int8_t>(WEXITSTATUS(status));
        return true;
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() >= secondEnds) {
      ++run.elapsedSeconds;
      secondEnds += std::chrono::seconds(1);
    }
  }
  EndPlugIn(pid);
  return false;
}

bool BlackListed(const UStringRef<UTF8>& programText) {
  std::vector<PluginInformation>& list = BanList();
  if (list.empty())
    return false;
  const std::string text = Text(programText);
  const std::string name = LastComponent(text);
  const std::string digest = DigestOf(ResolveProgram(text));
  for (const PluginInformation& entry : list) {
    if (EqualIgnoringCase(Ref(entry.name), Ref(name)))
      return true;
    if (!digest.empty() && !entry.digest.empty() &&
        EqualIgnoringCase(Ref(entry.digest), Ref(digest)))
      return true;
  }
  return false;
}

bool AddToBlackList(const FileLocation& file, const UStringRef<UTF8>& name) {
  PluginInformation entry;
  entry.digest = DigestOf(Text(file.PathRef().Ref()));
  entry.name = Text(name);
  BanList().push_back(entry);
  return !entry.digest.empty();
}

void GetBlackListedPlugins(std::vector<CopiedUString<UTF8>>& out) {
  out.clear();
  for (const PluginInformation& entry : BanList()) {
    std::string text = entry.name;
    if (!entry.digest.empty())
      text += std::string(" ") + DefaultNonSecurityHashName() + ": " + entry.digest;
    out.emplace_back(Ref(text));
  }
}

namespace prefetch_plugins_internal {
void ClearBlackListForTesting() {
  BanList().clear();
}
}  // namespace prefetch_plugins_internal

}  // namespace orv::action_engine
