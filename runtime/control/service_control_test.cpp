#include "runtime/control/service_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::control {

namespace {

constexpr char kClientSection[] = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A process folder under a temporary root: numbered folders with a "comm" file each.
class FakeProcesses {
 public:
  FakeProcesses() { ::mkdir(Root().c_str(), 0755); }
  std::string Root() const { return dir_.File("proc"); }
  void Add(const std::string& name, const std::string& comm) {
    ::mkdir((Root() + "/" + name).c_str(), 0755);
    WriteFile(Root() + "/" + name + "/comm", comm + "\n");
  }
  void AddFile(const std::string& name) { WriteFile(Root() + "/" + name, ""); }
  void Remove(const std::string& name) {
    ::unlink((Root() + "/" + name + "/comm").c_str());
    ::rmdir((Root() + "/" + name).c_str());
  }
  const TempFolder& Dir() const { return dir_; }

 private:
  TempFolder dir_;
};

// A service manager made of three small scripts over a state file.
struct FakeServiceManager {
  explicit FakeServiceManager(const TempFolder& dir, const std::string& state,
                              const std::string& stopBehaviour)
      : stateFile(dir.File("state")), log(dir.File("log")) {
    WriteFile(stateFile, state + "\n");
    Script(dir.File("state.sh"), "cat " + ShellQuote(stateFile));
    Script(dir.File("stop.sh"), "echo stop \"$@\" >> " + ShellQuote(log) + "\n" + stopBehaviour);
    Script(dir.File("start.sh"), "echo start \"$@\" >> " + ShellQuote(log) + "\nexit 7");
    Script(dir.File("script.sh"), "echo script \"$@\" >> " + ShellQuote(log) + "\nexit 8");
  }
  static void Script(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }
  std::string stateFile;
  std::string log;
};

struct Recorded {
  std::vector<std::uint32_t> waits;
  std::vector<std::pair<pid_t, int>> signals;
};

ServiceControlSetup SetupFor(const FakeProcesses& procs, Recorded& recorded) {
  ServiceControlSetup setup;
  setup.procRoot = procs.Root();
  const TempFolder& dir = procs.Dir();
  setup.stateCommand = {dir.File("state.sh")};
  setup.stopCommand = {dir.File("stop.sh"), "ORVClient"};
  setup.startCommand = {dir.File("start.sh"), "ORVClient"};
  setup.startScript = dir.File("script.sh");
  setup.wait = [&recorded](std::uint32_t seconds) { recorded.waits.push_back(seconds); };
  setup.sendSignal = [&recorded](pid_t pid, int signal) {
    recorded.signals.emplace_back(pid, signal);
    return 0;
  };
  return setup;
}

TEST(ServiceControl, FindsOnlyAnotherProcessNamedExactlyORVClient) {
  FakeProcesses procs;
  procs.Add("1", "init");
  procs.Add("200", "ORVClientUI");
  procs.Add("201", "orvclient");
  procs.Add("0", "ORVClient");
  procs.Add("12x", "ORVClient");
  procs.Add("abc", "ORVClient");
  procs.Add(std::to_string(::getpid()), "ORVClient");
  procs.AddFile("300");
  ::mkdir((procs.Root() + "/301").c_str(), 0755);  // no comm: cannot be read
  Recorded recorded;
  ServiceControl control(SetupFor(procs, recorded));
  EXPECT_EQ(control.GetClientPid(), 0);
  bool running = true;
  EXPECT_TRUE(control.ClientIsRunning(running));
  EXPECT_FALSE(running);

  procs.Add("400", "ORVClient");
  EXPECT_EQ(control.GetClientPid(), 400);
  EXPECT_TRUE(control.ClientIsRunning(running));
  EXPECT_TRUE(running);

  ServiceControlSetup missing = SetupFor(procs, recorded);
  missing.procRoot = procs.Dir().File("nothing");
  ServiceControl unreadable(missing);
  EXPECT_EQ(unreadable.GetClientPid(), -1);
  EXPECT_FALSE(unreadable.ClientIsRunning(running));
}

// The real process table holds this test program, never under the agent's name.
TEST(ServiceControl, TheRealProcessTableReads) {
  ServiceControlSetup setup;
  setup.processName = "no such process name";
  ServiceControl control(setup);
  EXPECT_EQ(control.GetClientPid(), 0);
}

TEST(ServiceControl, StopsARunningServiceThroughTheServiceManager) {
  struct Case {
    const char* name;
    std::string stopBehaviour;
    bool result;
    std::size_t waits;
  } const cases[] = {
      {"stops", "echo inactive > \"$STATE\"", true, 1},
      {"ends failed", "echo failed > \"$STATE\"", true, 1},
      {"stop command fails", "exit 1", false, 0},
      {"never stops", "exit 0", false, 60},
  };
  for (const Case& c : cases) {
    FakeProcesses procs;
    procs.Add("400", "ORVClient");
    FakeServiceManager manager(
        procs.Dir(), "active",
        "STATE=" + ShellQuote(procs.Dir().File("state")) + "\n" + c.stopBehaviour);
    Recorded recorded;
    ServiceControl control(SetupFor(procs, recorded));
    EXPECT_EQ(control.StopClient(), c.result) << c.name;
    EXPECT_EQ(recorded.waits.size(), c.waits) << c.name;
    EXPECT_TRUE(recorded.signals.empty()) << c.name;
    EXPECT_EQ(ReadFile(manager.log), "stop ORVClient\n") << c.name;
  }
}

TEST(ServiceControl, StopsAnAgentOutsideTheServiceManagerBySignals) {
  struct Case {
    const char* name;
    const char* state;  // "" : the state command does not run
    bool agent;         // an agent process is there at first
    int endsOn;         // the signal after which it is gone; 0: never
    int sendError;      // errno of a refused signal; 0: sent
    bool result;
    std::vector<int> signals;
    std::size_t waits;
  } const cases[] = {
      {"no agent", "inactive", false, 0, 0, true, {}, 0},
      {"ends on TERM", "inactive", true, SIGTERM, 0, true, {SIGTERM}, 1},
      {"needs KILL", "inactive", true, SIGKILL, 0, true, {SIGTERM, SIGKILL}, 16},
      {"never ends", "inactive", true, 0, 0, false, {SIGTERM, SIGKILL}, 30},
      {"not permitted", "inactive", true, 0, EPERM, false, {SIGTERM}, 0},
      {"other send error ignored", "", true, SIGTERM, ESRCH, true, {SIGTERM}, 1},
  };
  for (const Case& c : cases) {
    FakeProcesses procs;
    if (c.agent)
      procs.Add("400", "ORVClient");
    FakeServiceManager manager(procs.Dir(), c.state, "exit 0");
    Recorded recorded;
    ServiceControlSetup setup = SetupFor(procs, recorded);
    if (*c.state == '\0')
      setup.stateCommand = {procs.Dir().File("missing.sh")};
    setup.sendSignal = [&](pid_t pid, int signal) {
      recorded.signals.emplace_back(pid, signal);
      if (signal == c.endsOn)
        procs.Remove("400");
      if (c.sendError != 0) {
        errno = c.sendError;
        return -1;
      }
      return 0;
    };
    ServiceControl control(setup);
    EXPECT_EQ(control.StopClient(), c.result) << c.name;
    std::vector<int> sent;
    for (const auto& [pid, signal] : recorded.signals) {
      EXPECT_EQ(pid, 400) << c.name;
      sent.push_back(signal);
    }
    EXPECT_EQ(sent, c.signals) << c.name;
    EXPECT_EQ(recorded.waits.size(), c.waits) << c.name;
    for (std::uint32_t seconds : recorded.waits)
      EXPECT_EQ(seconds, 2u) << c.name;
    EXPECT_FALSE(FileExists(manager.log)) << c.name;
  }
}

// StartClient replaces the process, so each case runs it in a child and reads the child's
// exit status: that of whichever start command ran.
TEST(ServiceControl, StartReplacesTheProcessWithTheFirstCommandThatRuns) {
  struct Case {
    const char* name;
    bool startCommand, script;
    int status;
    const char* log;
  } const cases[] = {
      {"service manager", true, true, 7, "start ORVClient\n"},
      {"start script", false, true, 8, "script start\n"},
      {"nothing runs", false, false, 0, ""},
  };
  for (const Case& c : cases) {
    FakeProcesses procs;
    FakeServiceManager manager(procs.Dir(), "inactive", "exit 0");
    Recorded recorded;
    ServiceControlSetup setup = SetupFor(procs, recorded);
    if (!c.startCommand)
      setup.startCommand = {procs.Dir().File("missing-start")};
    if (!c.script)
      setup.startScript = procs.Dir().File("missing-script");
    const std::string waits = procs.Dir().File("waits");
    setup.wait = [&waits](std::uint32_t seconds) { WriteFile(waits, std::to_string(seconds)); };
    ServiceControl control(setup);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
      ::_exit(control.StartClient() ? 1 : 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    EXPECT_EQ(FileExists(manager.log) ? ReadFile(manager.log) : "", c.log) << c.name;
    EXPECT_EQ(FileExists(waits) ? ReadFile(waits) : "", c.status == 0 ? "30" : "") << c.name;
  }
}

TEST(ServiceControl, CommandSettingsSplitIntoWordsAndMustNameAnAbsoluteProgram) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } const cases[] = {
      {"/sbin/service orvclient start", {"/sbin/service", "orvclient", "start"}},
      {"  /bin/x\ta  b ", {"/bin/x", "a", "b"}},
      {"", {}},
      {"   ", {}},
      {"systemctl start", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitCommandSetting(c.text), c.words) << c.text;
}

TEST(ServiceControl, SettingsNameTheCommandsAndBadOnesKeepTheDefaults) {
  TemporarySettingsRoot root;
  root.Write(kAgentConfig, std::string(kClientSection) +
                               "_ORVClient_ServiceControl_StopCommand]\nvalue = /opt/x/ctl halt\n" +
                               kClientSection +
                               "_ORVClient_ServiceControl_StartCommand]\nvalue = ctl go\n");
  const ServiceControlSetup setup = ServiceControlSetup::FromSettings();
  const ServiceControlSetup defaults;
  EXPECT_EQ(setup.stopCommand, (std::vector<std::string>{"/opt/x/ctl", "halt"}));
  EXPECT_EQ(setup.startCommand, defaults.startCommand);
  EXPECT_EQ(setup.stateCommand, defaults.stateCommand);
}

}  // namespace

}  // namespace orv::control
