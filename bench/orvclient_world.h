#pragma once
// ORVClient as a whole process for the benchmarks: a data folder made by
// testing/agent/orvclient_world.py ("serve"), which keeps the test relay up on loopback until
// this program ends, and the agent spawned over it.
//
//   orvbench::ReadyFolder folder(1000);          // registered, gathered, reported once
//   orvbench::ReadyFolder fresh(50000, true);    // a new data folder: nothing done yet
//   pid_t pid = folder.Start();
//   folder.WaitFor("Entering Service Loop.", before + 1);   // bounded poll of the log
//   folder.Gather(1);                            // a new site version, every item changed
//   orvbench::ReadyFolder::Stop(pid);
//
// ORVCLIENT_PATH, ORV_SOURCE_ROOT and ORV_DEPLOYMENT_BASE come from the build.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvbench {

namespace fs = std::filesystem;

class ReadyFolder {
 public:
  // items: items beyond the example site's; fresh: the folder has not run the agent yet;
  // words: more of orvclient_world.py serve's words ("separate", settings NAME=VALUE);
  // build: another build tree whose agent and deployment the folder is made for (its
  // programs/agent/ORVClient trusts only its own trust/example_deployment).
  explicit ReadyFolder(int items = 0, bool fresh = false, const std::string& words = "",
                       const std::string& build = "")
      : items_(items), words_(words) {
    const std::string agent = build.empty() ? ORVCLIENT_PATH : build + "/programs/agent/ORVClient";
    const std::string deployment =
        build.empty() ? ORV_DEPLOYMENT_BASE : build + "/trust/example_deployment";
    const char* base = std::getenv("TMPDIR");
    folder = fs::path(base != nullptr ? base : "/tmp") /
             ("orvclient-bench-" + std::to_string(getpid()) + "-" + std::to_string(items) +
              (fresh ? "-fresh" : "") + (build.empty() ? "" : "-other"));
    const std::string command =
        std::string("python3 ") + ORV_SOURCE_ROOT + "/testing/agent/orvclient_world.py serve " +
        agent + " " + deployment + " " + ORV_SOURCE_ROOT + " " + folder.string() + " " +
        std::to_string(items) + (fresh ? " fresh" : "") + (words.empty() ? "" : " ") + words;
    // The world's standard input is a pipe held here: it ends (and the relay stops) when
    // this object goes, whatever this program's own standard input is.
    int keep[2];
    if (pipe2(keep, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    fcntl(keep[0], F_SETFD, 0);
    server = popen((command + " <&" + std::to_string(keep[0])).c_str(), "r");
    close(keep[0]);
    holder = keep[1];
    if (server == nullptr)
      throw std::runtime_error("cannot start the world");
    char line[4096];
    while (std::fgets(line, sizeof line, server) != nullptr) {
      std::string text(line);
      if (text.rfind("READY ", 0) == 0) {
        root = text.substr(6, text.size() - 7);
        return;
      }
    }
    throw std::runtime_error("the world did not get ready");
  }
  ReadyFolder(const ReadyFolder&) = delete;
  ReadyFolder& operator=(const ReadyFolder&) = delete;
  ~ReadyFolder() {
    close(holder);
    if (server != nullptr)
      pclose(server);
    // Never a throw from here: a process of the world still ending may remove its own files
    // while the folder goes, and the walk then meets a file already gone; it starts again.
    std::error_code ec;
    for (int tries = 0; tries < 5 && fs::exists(folder, ec); ++tries)
      fs::remove_all(folder, ec);
  }

  std::string LogText() const {
    std::string all;
    std::error_code ec;
    for (const auto& f :
         fs::directory_iterator(fs::path(root) / "var/opt/ORVClient/__ORVData/__Global/Logs", ec)) {
      std::ifstream in(f.path());
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }
  // Appends a client setting to the agent's settings file, for the agent's next start.
  void AddSetting(const std::string& name, const std::string& value) const {
    std::ofstream settings(fs::path(root) / "var/opt/ORVClient/orvclient.config", std::ios::app);
    settings << "\n[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\" << name
             << "]\nvalue                          = " << value << "\n";
  }
  // The world's folder, as orvclient_world.py's commands take it.
  std::string Folder() const { return folder.string(); }
  // A file in the agent's data folder (var/opt/ORVClient).
  std::string DataFile(const std::string& name) const {
    return (fs::path(root) / "var/opt/ORVClient" / name).string();
  }
  int Count(const std::string& text) const { return Occurrences(LogText(), text); }
  static int Occurrences(const std::string& log, const std::string& text) {
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++n;
    return n;
  }
  // The idle pace the agent runs at, in percent of a core: the work over work and sleep that
  // its day banner states ("WorkIdle: 10 SleepIdle: 480" is 2.04), the last one in the log;
  // -1 when no banner states it.
  double IdlePacePct() const {
    const std::string log = LogText();
    const std::size_t at = log.rfind(" WorkIdle: ");
    double work = 0, sleep = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at, " WorkIdle: %lf SleepIdle: %lf", &work, &sleep) != 2 ||
        work + sleep <= 0)
      return -1;
    return 100.0 * work / (work + sleep);
  }
  // Starts the agent (this build's, or `agent`) over the folder.
  pid_t Start(const std::string& agent = ORVCLIENT_PATH) const {
    const std::string variable = "ORVClientSystemRoot=" + root;
    std::string program = agent;
    std::string word = "-noservice";
    char* argv[] = {program.data(), word.data(), nullptr};
    std::string home = "PATH=/usr/bin:/bin";
    char* env[] = {const_cast<char*>(variable.c_str()), home.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // Polls the client log until text shows count times, at most `limit`.
  bool WaitFor(const std::string& text, int count,
               std::chrono::seconds limit = std::chrono::seconds(120)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Count(text) >= count)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Starts the agent and, once it has entered its service loop, lets start-up's own work
  // (the first passes of the loop) settle; -1 (the agent stopped) when it never got there.
  pid_t StartSettled(std::chrono::seconds settle = std::chrono::seconds(15)) const {
    const int before = Count("Entering Service Loop.");
    const pid_t pid = Start();
    if (!WaitFor("Entering Service Loop.", before + 1)) {
      Stop(pid);
      return -1;
    }
    std::this_thread::sleep_for(settle);
    return pid;
  }
  // Asks the running agent the expressions in a real-time query evaluated in its own context
  // (orvclient_world.py query); the answers' lines "ANSWER N VALUE", empty when none came.
  std::string Ask(int queryId, const std::vector<std::string>& expressions) const {
    std::string command = std::string("python3 ") + ORV_SOURCE_ROOT +
                          "/testing/agent/orvclient_world.py query '" + folder.string() + "' " +
                          std::to_string(queryId);
    for (const std::string& e : expressions) {
      std::string quoted = "'";
      for (char c : e)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      command += " " + quoted + "'";
    }
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
      return std::string();
    std::string text;
    char line[4096];
    while (std::fgets(line, sizeof line, out) != nullptr)
      text += line;
    pclose(out);
    return text;
  }
  // Makes the next version of the site, in which every one of the folder's bulk items has
  // changed (round: orvclient_world.py gather), notifies the running agent of it and waits
  // (bounded) until the agent has synchronized that version; the version, or -1.
  int Gather(int round) const {
    const std::string command = std::string("python3 ") + ORV_SOURCE_ROOT +
                                "/testing/agent/orvclient_world.py gather '" + folder.string() +
                                "' " + std::to_string(items_) + " " + std::to_string(round) +
                                (words_.find("separate") != std::string::npos ? " separate" : "");
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
      return -1;
    int version = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, out) != nullptr)
      std::sscanf(line, "GATHERED %d", &version);
    return pclose(out) == 0 ? version : -1;
  }
  static void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }

 private:
  int items_;
  std::string words_;
  fs::path folder;
  std::string root;
  FILE* server = nullptr;
  int holder = -1;
};

// User plus system time of a running process so far, in ms (/proc/PID/stat).
inline double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');  // the name may hold spaces
  if (close == std::string::npos)
    return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field)
    fields >> skip;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A "Vm...:" value of /proc/PID/status in MB (kB / 1024), or -1.
inline double ProcessStatusMb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0)
      return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return -1;
}

// The Pss of /proc/PID/smaps_rollup in MB, or -1.
inline double ProcessPssMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pss:", 0) == 0)
      return std::stod(line.substr(4)) / 1024.0;
  return -1;
}

// A program started with these words (looked up on PATH), sharing this one's output: its
// pid, or -1.
inline pid_t SpawnWords(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  return pid;
}

// A process started by SpawnWords killed and waited for.
inline void EndProcess(pid_t pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace orvbench
