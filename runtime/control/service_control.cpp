#include "runtime/control/service_control.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/base/time/clock.h"
#include "foundation/settings/setting_value.h"

namespace orv::control {

using namespace orv::base;
using namespace orv::settings;

namespace {

bool AllDigits(const char* name) {
  if (*name == '\0')
    return false;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

// The process's short name from "<folder>/comm", without its line break.
bool ReadComm(const std::string& folder, std::string& name) {
  const int fd = ::open((folder + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0)
    return false;
  name.assign(buffer, static_cast<std::size_t>(n));
  if (!name.empty() && name.back() == '\n')
    name.pop_back();
  return true;
}

std::vector<char*> ArgvOf(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs the command without a shell, standard input on /dev/null; its standard output goes to
// *output when given. The exit status, or -1 when it did not run or exit normally.
int RunCommandWords(const std::vector<std::string>& words, std::string* output) {
  if (words.empty())
    return -1;
  std::vector<char*> argv = ArgvOf(words);
  int fds[2] = {-1, -1};
  if (output != nullptr && ::pipe2(fds, O_CLOEXEC) != 0)
    return -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    if (output != nullptr) {
      ::close(fds[0]);
      ::close(fds[1]);
    }
    return -1;
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0)
      ::dup2(null, 0);
    if (output != nullptr)
      ::dup2(fds[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (output != nullptr) {
    ::close(fds[1]);
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      output->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

bool IsStoppedState(const std::string& state) {
  return state == "inactive" || state == "failed";
}

}  // namespace

std::vector<std::string> SplitCommandSetting(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty())
        words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(std::move(word));
  if (words.empty() || words.front().front() != '/')
    return {};
  return words;
}

ServiceControlSetup ServiceControlSetup::FromSettings() {
  ServiceControlSetup setup;
  struct Named {
    UStringRef<UTF8> name;
    std::vector<std::string>* command;
  } const named[] = {
      {U8("_ORVClient_ServiceControl_StateCommand"), &setup.stateCommand},
      {U8("_ORVClient_ServiceControl_StopCommand"), &setup.stopCommand},
      {U8("_ORVClient_ServiceControl_StartCommand"), &setup.startCommand},
  };
  for (const Named& entry : named) {
    try {
      AutoUString<UTF8> text;
      bool found = false;
      if (!GetSettingValueString(entry.name, text, found) || !found)
        continue;
      std::vector<std::string> words = SplitCommandSetting(
          std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits()));
      if (!words.empty())
        *entry.command = std::move(words);
    } catch (...) {
      // Unreadable settings keep the default command.
    }
  }
  return setup;
}

ServiceControl& ServiceControl::The() {
  static ServiceControl control(ServiceControlSetup::FromSettings());
  return control;
}

ServiceControl::ServiceControl(ServiceControlSetup setup) : setup_(std::move(setup)) {
  if (!setup_.wait)
    setup_.wait = [](std::uint32_t seconds) { MilliSecondSleep(seconds * 1000); };
  if (!setup_.sendSignal)
    setup_.sendSignal = [](pid_t pid, int signal) { return ::kill(pid, signal); };
}

void ServiceControl::Wait(std::uint32_t seconds) const {
  setup_.wait(seconds);
}

std::int32_t ServiceControl::GetClientPid() const {
  DIR* folder = ::opendir(setup_.procRoot.c_str());
  if (folder == nullptr)
    return -1;
  const pid_t self = ::getpid();
  std::int32_t found = 0;
  while (const dirent* entry = ::readdir(folder)) {
    // Only whole decimal names: a name that merely starts with digits names no process.
    if (!AllDigits(entry->d_name) || std::atol(entry->d_name) == 0)
      continue;
    const std::string path = setup_.procRoot + "/" + entry->d_name;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      continue;
    const long pid = std::strtol(entry->d_name, nullptr, 10);
    if (pid <= 0 || pid > 0x7FFFFFFF || pid == self)
      continue;
    std::string name;
    if (!ReadComm(path, name))
      continue;
    if (name == setup_.processName) {
      found = static_cast<std::int32_t>(pid);
      break;
    }
  }
  ::closedir(folder);
  return found;
}

bool ServiceControl::ClientIsRunning(bool& running) const {
  const std::int32_t pid = GetClientPid();
  running = pid > 0;
  return pid >= 0;
}

bool ServiceControl::ReadServiceState(std::string& state) const {
  std::string output;
  const int status = RunCommandWords(setup_.stateCommand, &output);
  if (status < 0 || status == 127)
    return false;
  const std::size_t end = output.find_first_of("\r\n");
  state = output.substr(0, end);
  while (!state.empty() && (state.back() == ' ' || state.back() == '\t'))
    state.pop_back();
  return !state.empty();
}

bool ServiceControl::RunStopCommand() const {
  return RunCommandWords(setup_.stopCommand, nullptr) == 0;
}

bool ServiceControl::StopClient() const {
  std::string state;
  if (ReadServiceState(state) && state == "active") {
    if (!RunStopCommand())
      return false;
    for (std::uint32_t poll = 0; poll < setup_.stopStatePolls; ++poll) {
      Wait(setup_.pollSeconds);
      if (ReadServiceState(state) && IsStoppedState(state))
        return true;
    }
    return false;
  }
  for (int signal : {SIGTERM, SIGKILL}) {
    const std::int32_t pid = GetClientPid();
    if (pid == 0)
      return true;
    if (pid < 0)
      return false;
    if (setup_.sendSignal(pid, signal) != 0 && errno == EPERM)
      return false;
    for (std::uint32_t poll = 0; poll < setup_.stopSignalPolls; ++poll) {
      Wait(setup_.pollSeconds);
      if (GetClientPid() == 0)
        return true;
    }
  }
  return false;
}

bool ServiceControl::StartClient() const {
  std::fflush(nullptr);
  if (!setup_.startCommand.empty()) {
    std::vector<char*> argv = ArgvOf(setup_.startCommand);
    ::execv(argv[0], argv.data());
  }
  const char* script = setup_.startScript.c_str();
  ::execl(script, script, "start", static_cast<char*>(nullptr));
  Wait(setup_.scriptRetrySeconds);
  ::execl(script, script, "start", static_cast<char*>(nullptr));
  return false;
}

std::int32_t GetClientPid() {
  return ServiceControl::The().GetClientPid();
}

bool ClientIsRunning(bool& running) {
  return ServiceControl::The().ClientIsRunning(running);
}

bool StopClient() {
  return ServiceControl::The().StopClient();
}

bool StartClient() {
  return ServiceControl::The().StartClient();
}

}  // namespace orv::control
