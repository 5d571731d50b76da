// The persistent connection over TLS (to `openssl s_server` as the relay) and through a
// CONNECT proxy (a small Python proxy), both on loopback.
#include "exchange/notify/persistent_connection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/trust/crypto_fixtures.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::notify {

namespace {

const bool sigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

std::string Short(std::uint32_t messageId, std::uint32_t id, std::uint32_t argument = 0) {
  std::string b = "ORV10";
  for (std::uint32_t v : {messageId, id, argument})
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<char>(v >> shift));
  return b + "DONE";
}

const char kHead[] = "HTTP/1.1 200 OK\r\nx-velkor-persistent-hb-frequency: 30\r\n\r\n";

// A child process whose output goes to a file; stdin is a pipe of ours.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& output) : output_(output) {
    WriteFile(output_, "");
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      for (std::string& a : argv)
        args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(input[0]);
    stdin_ = input[1];
  }
  ~Child() { Kill(); }

  // Bounded wait for "{marker}{port}" in the output.
  int PortAfter(const std::string& marker, char before) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      const std::string text = ReadFile(output_);
      const auto at = text.find(marker);
      const auto end = at == std::string::npos ? at : text.find('\n', at);
      if (end != std::string::npos)
        return std::stoi(text.substr(text.rfind(before, end) + 1));
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("the child ended: " + text);
      }
      std::this_thread::yield();
    }
    throw std::runtime_error("the child reported no port");
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(stdin_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Kill() {
    if (stdin_ != -1)
      close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  std::string Output() const { return ReadFile(output_); }

 private:
  std::string output_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

// The relay: `openssl s_server` for one connection, sending what the test writes to it.
class TlsRelay {
 public:
  explicit TlsRelay(OpensslFolder& dir)
      : child_({"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert",
                dir.File("relay.pem"), "-key", dir.File("relay.key")},
               dir.File("s_server.txt")),
        port_(static_cast<std::uint16_t>(child_.PortAfter("ACCEPT ", ':'))) {}
  std::uint16_t Port() const { return port_; }
  Child& Process() { return child_; }

 private:
  Child child_;
  std::uint16_t port_;
};

// A CONNECT proxy: records each request head in its output, then relays both ways; in
// "refuse" mode it answers 407.
const char kProxy[] = R"(
import socket, sys, threading
mode = sys.argv[1]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print("PORT %d" % listener.getsockname()[1], flush=True)
def pump(a, b):
    try:
        while True:
            data = a.recv(4096)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    for s in (a, b):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
def serve(conn):
    head = b""
    while b"\r\n\r\n" not in head:
        data = conn.recv(1)
        if not data:
            return
        head += data
    print("HEAD " + head.decode("latin-1").replace("\r\n", " | "), flush=True)
    if mode == "refuse":
        conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n")
        conn.close()
        return
    host, port = head.split(b" ")[1].decode().rsplit(":", 1)
    upstream = socket.create_connection((host, int(port)))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    threading.Thread(target=pump, args=(conn, upstream), daemon=True).start()
    pump(upstream, conn)
while True:
    c, _ = listener.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)";

class Proxy {
 public:
  Proxy(OpensslFolder& dir, const std::string& mode)
      : child_({"python3", "-c", kProxy, mode}, dir.File("proxy-" + mode + ".txt")),
        port_(static_cast<std::uint16_t>(child_.PortAfter("PORT ", ' '))) {}
  std::uint16_t Port() const { return port_; }
  std::string Output() const { return child_.Output(); }

 private:
  Child child_;
  std::uint16_t port_;
};

struct Agent {
  std::vector<ControlCommand> got;
  std::vector<std::string> log;
  NotificationListener listener{[this](const ControlCommand& c) { got.push_back(c); },
                                [](const std::string&) { return false; },
                                [this](const std::string& l) { log.push_back(l); }};
  PersistentConnection connection{listener, [this](const std::string& l) { log.push_back(l); }};
  // A test clock: the open is due at once.
  PersistentConnection::Clock::time_point now = PersistentConnection::Clock::now();

  void Configure(const PersistentSettings& settings) {
    connection.Configure(settings, now);
    now += PersistentConnection::kOpenDelay;
  }
  template <typename F>
  bool Until(F condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      connection.Pass(now);
      listener.GetPendingMessage();
      std::this_thread::yield();
    }
    return true;
  }
  bool Logged(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }
};

OpensslFolder& Fixtures() {
  static OpensslFolder dir;
  static const bool made = [] {
    StartCryptoForTests();
    Openssl("req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj /CN=relay -keyout " +
            ShellQuote(dir.File("relay.key")) + " -out " + ShellQuote(dir.File("relay.pem")) +
            " 2>/dev/null");
    return true;
  }();
  (void)made;
  return dir;
}

PersistentSettings TlsTo(std::uint16_t port) {
  PersistentSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.computerId = 1001;
  s.tls = true;
  return s;
}

// The relay speaks TLS: the request goes inside the session, the notifications come back
// through it, and a relay that is cut off is noticed.
TEST(PersistentTls, CarriesNotificationsOverTlsAndNoticesACut) {
  TlsRelay relay(Fixtures());
  Agent agent;
  agent.Configure(TlsTo(relay.Port()));
  relay.Process().Write(std::string(kHead) + Short(1, 7));
  ASSERT_TRUE(agent.Until([&] { return !agent.got.empty(); }));
  EXPECT_EQ(agent.got[0].command, ClientCommandID::Register);
  EXPECT_EQ(agent.connection.HeartbeatInterval(), 30u);
  relay.Process().Write(Short(2, 12) + Short(3, 27, 45));
  ASSERT_TRUE(agent.Until([&] { return agent.got.size() == 3; }));
  EXPECT_EQ(agent.got[1].command, ClientCommandID::ResendReport);
  // The heartbeat goes to the main loop, which hands its period to the connection.
  ASSERT_EQ(static_cast<std::uint32_t>(agent.got[2].command), 27u);
  agent.connection.ReceivedHeartbeat(agent.got[2].argument1, std::chrono::steady_clock::now());
  EXPECT_TRUE(agent.Logged("heartbeat"));
  EXPECT_EQ(agent.connection.HeartbeatInterval(), 45u);
  // s_server shows what it decrypted: the request came inside the session.
  EXPECT_NE(relay.Process().Output().find("RequestType=OpenPersistentConnection"),
            std::string::npos);
  relay.Process().Kill();
  ASSERT_TRUE(agent.Until([&] { return !agent.connection.IsOpen(); }));
  EXPECT_TRUE(agent.Logged("the relay closed the connection"));
  EXPECT_EQ(agent.connection.Opens(), 1u);
}

// Through a proxy: a CONNECT tunnel with the proxy's credentials, TLS inside it; a proxy
// that refuses the tunnel leaves the connection closed and retried.
TEST(PersistentTls, GoesThroughAConnectProxy) {
  TlsRelay relay(Fixtures());
  Proxy proxy(Fixtures(), "relay");
  Agent agent;
  PersistentSettings s = TlsTo(relay.Port());
  s.proxyHost = "127.0.0.1";
  s.proxyPort = proxy.Port();
  s.proxyUser = "agent";
  s.proxyPassword = "pw";
  agent.Configure(s);
  relay.Process().Write(std::string(kHead) + Short(1, 4));
  ASSERT_TRUE(agent.Until([&] { return !agent.got.empty(); }));
  EXPECT_EQ(agent.got[0].command, ClientCommandID::ForceRefresh);
  const std::string seen = proxy.Output();
  EXPECT_NE(seen.find("HEAD CONNECT 127.0.0.1:" + std::to_string(relay.Port()) + " HTTP/1.1"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("Proxy-Authorization: Basic YWdlbnQ6cHc="), std::string::npos) << seen;
  // Only the tunnel's head passed in clear: the relay's request went inside TLS.
  EXPECT_EQ(seen.find("OpenPersistentConnection"), std::string::npos) << seen;

  Proxy refusing(Fixtures(), "refuse");
  Agent refused;
  s.proxyPort = refusing.Port();
  refused.Configure(s);
  ASSERT_TRUE(refused.Until([&] { return refused.Logged("the proxy refused the tunnel."); }));
  EXPECT_FALSE(refused.connection.IsOpen());
  EXPECT_TRUE(
      refused.Logged("OpenPersistentConnection: open socket failed with error code 2. "
                     "Http status code is "));
}

}  // namespace

}  // namespace orv::notify
