/*
 * Starts helper programs as children, learns their port from their standard output and lets a test
 * watch what they do. PeerProcess owns the child and the read end of its output pipe; both peers
 * build their command line in a lambda, start the process, then block in their constructor until
 * the line naming the port arrives. After that the scripted peer is observed through files in its
 * record folder, the TLS peer through further output lines. Time limits are taken from one steady
 * clock, so changes of the wall clock do not stretch or cut a wait.
 */
#include "testing/net/loopback_peers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(double seconds) {
  return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

bool FileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

std::uint16_t PortAfterLastColon(const std::string& line) {
  const std::size_t colon = line.rfind(':');
  const std::string digits =
      line.substr(colon == std::string::npos ? line.find(' ') + 1 : colon + 1);
  const unsigned long port = std::stoul(digits);
  if (port == 0 || port > 65535)
    throw std::runtime_error("peer gave no port: " + line);
  return static_cast<std::uint16_t>(port);
}

}  // namespace

bool PollUntilImpl(bool (*call)(void*), void* context, double seconds) {
  const auto deadline = DeadlineIn(seconds);
  for (;;) {
    if (call(context))
      return true;
    // The condition is asked once more after the deadline, so a change during the last sleep still
    // counts.
    if (Clock::now() >= deadline)
      return call(context);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool WaitForChild(pid_t child, int& status, double seconds) {
  if (PollUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, seconds))
    return true;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

std::string NetTestingFile(const std::string& name) {
  return std::string(ORV_SOURCE_ROOT) + "/testing/net/" + name;
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& folder) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that adddup2 makes
  // as descriptor 1 stays open there. The parent closes its write end after the spawn, since
  // otherwise read would never report the end of output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  if (!folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  // The argument array must end in a null pointer. The other entries point into argv's strings,
  // which outlive the call.
  args.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The destructor does not run when a constructor throws, so the read end is closed here.
  if (rc != 0) {
    ::close(pipeFds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
  out_ = pipeFds[0];
}

PeerProcess::~PeerProcess() {
  Stop();
}

void PeerProcess::Stop() {
  // Resetting pid_ and out_ to -1 makes a second call harmless, as when the destructor follows an
  // explicit Stop.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = DeadlineIn(10);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }
  if (out_ >= 0)
    ::close(out_);
  out_ = -1;
}

std::string PeerProcess::WaitForLine(const std::string& prefix, double seconds) {
  const auto deadline = DeadlineIn(seconds);
  for (;;) {
    // Lines before the match are consumed and lost to later calls. With "a\nPORT 80\nx" pending
    // and the prefix "PORT ", "a" is dropped, "PORT 80" returned and "x" kept until its line break
    // arrives. Buffered lines are searched before the deadline is checked.
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (line.compare(0, prefix.size(), prefix) == 0)
        return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || out_ < 0)
      throw std::runtime_error("the peer wrote no line beginning \"" + prefix + "\"");
    pollfd p{out_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR)
      continue;
    // A timeout goes back to the top, where the deadline check throws.
    if (ready <= 0)
      continue;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0)
      throw std::runtime_error("the peer ended before a line beginning \"" + prefix + "\"");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

ScriptedHttpPeer::ScriptedHttpPeer(const std::string& scriptJson, const std::string& host,
                                   const std::string& tlsCertificate, const std::string& tlsKey)
    : host_(host), process_([&] {
        // folder_ is declared before process_, so it exists when the script is written, and the
        // peer is ended before the folder goes.
        WriteFile(folder_.File("script.json"), scriptJson);
        std::vector<std::string> argv{"python3",
                                      NetTestingFile("scripted_http_peer.py"),
                                      folder_.File("script.json"),
                                      folder_.Path(),
                                      "--host",
                                      host};
        if (!tlsCertificate.empty()) {
          argv.insert(argv.end(), {"--tls", tlsCertificate, tlsKey});
        }
        return argv;
      }()) {
  port_ = PortAfterLastColon(process_.WaitForLine("PORT "));
}

std::string ScriptedHttpPeer::Url(const std::string& path) const {
  const std::string host = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return "http://" + host + ":" + std::to_string(port_) + path;
}

bool ScriptedHttpPeer::HasRequest(int conn, int exchange) const {
  return FileExists(
      folder_.File("c" + std::to_string(conn) + ".e" + std::to_string(exchange) + ".head"));
}

std::string ScriptedHttpPeer::Head(int conn, int exchange, double seconds) const {
  if (!PollUntil([&] { return HasRequest(conn, exchange); }, seconds))
    throw std::runtime_error("the peer read no request " + std::to_string(exchange) +
                             " on connection " + std::to_string(conn));
  return ReadFile(
      folder_.File("c" + std::to_string(conn) + ".e" + std::to_string(exchange) + ".head"));
}

std::string ScriptedHttpPeer::Body(int conn, int exchange, double seconds) const {
  // Called for its wait and its exception; the head text is dropped.
  Head(conn, exchange, seconds);
  return ReadFile(
      folder_.File("c" + std::to_string(conn) + ".e" + std::to_string(exchange) + ".body"));
}

std::vector<std::string> ScriptedHttpPeer::Events() const {
  std::vector<std::string> lines;
  // The file is read afresh on each call; one that does not exist yet gives an empty list.
  std::ifstream in(folder_.File("events"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool ScriptedHttpPeer::WaitForEvent(int conn, const std::string& event, double seconds) const {
  // Whole lines are compared, so "1 accepted" does not match "11 accepted".
  const std::string wanted = std::to_string(conn) + " " + event;
  return PollUntil(
      [&] {
        for (const std::string& line : Events())
          if (line == wanted)
            return true;
        return false;
      },
      seconds);
}

int ScriptedHttpPeer::Accepted() const {
  int count = 0;
  for (const std::string& line : Events())
    if (line.size() > 9 && line.compare(line.size() - 9, 9, " accepted") == 0)
      ++count;
  return count;
}

TlsServerPeer::TlsServerPeer(const std::string& servedFolder, const std::string& certificate,
                             const std::string& key, const std::vector<std::string>& options)
    : process_(
          [&] {
            // Port 0 lets the system pick a free port, which the ACCEPT line then reports.
            std::vector<std::string> argv{"openssl", "s_server",  "-accept", "127.0.0.1:0",
                                          "-cert",   certificate, "-key",    key};
            bool statusPage = false;
            for (const std::string& o : options)
              statusPage = statusPage || o == "-www";
            if (!statusPage)
              argv.push_back("-WWW");
            argv.insert(argv.end(), options.begin(), options.end());
            return argv;
          }(),
          servedFolder) {
  port_ = PortAfterLastColon(process_.WaitForLine("ACCEPT"));
}

bool TlsServerPeer::WaitForOutput(const std::string& text, double seconds) {
  try {
    const auto deadline = DeadlineIn(seconds);
    for (;;) {
      const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
      if (left <= 0)
        return false;
      // The empty prefix matches every line. Lines read here are gone for later calls, and each
      // read gets only the time still left.
      if (process_.WaitForLine("", left).find(text) != std::string::npos)
        return true;
    }
  } catch (const std::runtime_error&) {
    return false;
  }
}

void MakeTlsFixtures(const std::string& folder) {
  CheckedOutput("sh " + ShellQuote(NetTestingFile("make_tls_fixtures.sh")) + " " +
                ShellQuote(folder));
}
