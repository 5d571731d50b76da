#include "net/notify/persistent_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Short(std::uint32_t messageId, std::uint32_t id, std::uint32_t argument = 0) {
  std::string b = "ORV10";
  for (std::uint32_t v : {messageId, id, argument})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>(v >> shift));
  return b + "DONE";
}

// A relay on loopback: each connection is answered with the head and the frames of its
// turn, then held open until the test cuts it. Restart closes the listening socket and
// opens a new one on the same port.
class LoopbackRelay {
 public:
  LoopbackRelay() { Listen(0); }
  ~LoopbackRelay() {
    Stop();
    if (listener_ != -1) ::close(listener_);
  }

  void Listen(std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(listener_, 4);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }

  // Serves one connection on a thread: the answer, then held until Cut.
  void ServeOne(std::string answer) {
    Stop();
    cut_ = false;
    thread_ = std::thread([this, answer] {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 30000) != 1) return;
      const int c = ::accept(listener_, nullptr, nullptr);
      std::string head;
      char buffer[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        heads_.push_back(head);
      }
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      conn_ = c;
      pollfd q{c, POLLIN, 0};
      while (!cut_) ::poll(&q, 1, 10);
      conn_ = -1;
      ::close(c);
    });
  }
  void Cut() { cut_ = true; }
  // Writes into the connection held (bounded wait for it); false when none is held.
  bool Write(const std::string& bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (conn_ == -1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    const int c = conn_;
    return c != -1 &&
           ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void Stop() {
    cut_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Restart() {
    Stop();
    ::close(listener_);
    Listen(port_);
  }
  std::uint16_t Port() const { return port_; }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> cut_{false};
  std::atomic<int> conn_{-1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
};

PersistentSettings To(std::uint16_t port) {
  PersistentSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.computerId = 1001;
  return s;
}

const char kHead[] = "HTTP/1.1 200 OK\r\nx-velkor-persistent-hb-frequency: 30\r\n\r\n";

TEST(PersistentConnection, CarriesNotificationsAndReconnectsAfterARelayRestart) {
  LoopbackRelay relay;
  std::vector<ControlCommand> got;
  // No datagram sender is the relay; the connection's messages count as the relay's.
  NotificationListener listener([&](const ControlCommand& c) { got.push_back(c); },
                                [](const std::string&) { return false; }, nullptr);
  PersistentConnection connection(listener);
  PersistentSettings settings = To(relay.Port());
  settings.firstRetry = std::chrono::milliseconds(20);
  connection.Configure(settings);

  auto drive = [&](std::size_t commands) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < commands && std::chrono::steady_clock::now() < until) {
      connection.Pass(std::chrono::steady_clock::now());
      listener.GetPendingMessage();
      std::this_thread::yield();
    }
    return got.size() >= commands;
  };

  // The first frame comes in the same packet as the head.
  relay.ServeOne(std::string(kHead) + Short(1, 7));
  ASSERT_TRUE(drive(1));
  EXPECT_EQ(got[0].command, ClientCommandID::Register);
  EXPECT_EQ(connection.HeartbeatInterval(), 30u);
  const std::string head = relay.Heads().at(0);
  EXPECT_NE(head.find("RequestType=OpenPersistentConnection"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-orv-persistent-header: 1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi-computerid: 1001\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos);

  // The relay goes away: while it is down the opens fail and back off; once it is back the
  // connection opens again and carries the next notification.
  relay.Restart();
  relay.ServeOne(std::string(kHead) + Short(2, 12));
  ASSERT_TRUE(drive(2));
  EXPECT_EQ(got[1].command, ClientCommandID::ResendReport);
  EXPECT_EQ(connection.Opens(), 2u);
  relay.Stop();
}

TEST(PersistentConnection, HeartbeatHeader) {
  struct Case {
    const char* head;
    std::uint32_t previous;
    std::uint32_t expected;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nx-velkor-persistent-hb-frequency: 60\r\n\r\n", 0, 60},
      {"HTTP/1.1 200 OK\r\nx-velkor-persistent-hb-frequency:\t7\r\n\r\n", 0, 7},
      {"HTTP/1.1 200 OK\r\nX-Velkor-Persistent-Hb-Frequency: 60\r\n\r\n", 5, 0},
      {"HTTP/1.1 200 OK\r\nx-note: x-velkor-persistent-hb-frequency: 60\r\n\r\n", 5, 0},
      {"HTTP/1.1 200 OK\r\nx-velkor-persistent-hb-frequency: soon\r\n\r\n", 5, 5},
      {"HTTP/1.1 200 OK\r\nx-velkor-persistent-hb-frequency: 4294967296\r\n\r\n", 5, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(HeartbeatOf(c.head, c.previous), c.expected) << c.head;
}


const char kFastHead[] = "HTTP/1.1 200 OK\r\nx-velkor-persistent-hb-frequency: 1\r\n\r\n";

// The connection under a test clock: each check moves it on by `step`.
struct Supervised {
  std::vector<ControlCommand> got;
  NotificationListener listener{[this](const ControlCommand& c) { got.push_back(c); },
                                [](const std::string&) { return false; }, nullptr};
  PersistentConnection connection{listener};
  PersistentConnection::Clock::time_point now = PersistentConnection::Clock::now();

  void Pass() {
    connection.Pass(now);
    listener.GetPendingMessage(now);
  }
  // Passes (the test clock still) until the condition holds, bounded in real time.
  template <typename F>
  bool Until(F condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Pass();
      std::this_thread::yield();
    }
    return true;
  }
};

// A relay that stops sending heartbeats (stalled), or sends only garbage, is given up after
// the fourth period of 1 + 5 seconds without one, and the connection is opened again.
TEST(PersistentConnection, ASilentOrGarbledRelayIsRecycled) {
  for (const char* garbage : {"", "GARBAGE without a trailer"}) {
    const std::string noise(garbage);
    LoopbackRelay relay;
    Supervised s;
    PersistentSettings settings = To(relay.Port());
    settings.firstRetry = std::chrono::milliseconds(20);
    s.connection.Configure(settings);
    relay.ServeOne(std::string(kFastHead) + noise);
    ASSERT_TRUE(s.Until([&] { return s.connection.IsOpen(); }));
    EXPECT_EQ(s.connection.HeartbeatInterval(), 1u);
    for (std::uint32_t missed = 1; missed <= 3; ++missed) {
      s.now += std::chrono::seconds(6);
      if (!noise.empty()) {
        ASSERT_TRUE(relay.Write(noise));
      }
      s.Pass();
      EXPECT_EQ(s.connection.MissedHeartbeats(), missed);
      EXPECT_TRUE(s.connection.IsOpen());
    }
    s.now += std::chrono::seconds(6);
    s.Pass();
    EXPECT_FALSE(s.connection.IsOpen()) << "recycled at the fourth check";
    relay.ServeOne(std::string(kFastHead) + Short(1, 7));
    s.now += std::chrono::milliseconds(25);  // past the first back-off
    ASSERT_TRUE(s.Until([&] { return !s.got.empty(); }));
    EXPECT_EQ(s.connection.Opens(), 2u);
    EXPECT_EQ(s.got[0].command, ClientCommandID::Register);
    relay.Stop();
  }
}

// Heartbeats over the stream keep the connection however long it lives; a heartbeat of
// period 0 ends supervision.
TEST(PersistentConnection, HeartbeatsKeepTheConnection) {
  LoopbackRelay relay;
  Supervised s;
  s.connection.Configure(To(relay.Port()));
  relay.ServeOne(kFastHead);
  ASSERT_TRUE(s.Until([&] { return s.connection.IsOpen(); }));
  for (std::uint32_t beat = 1; beat <= 8; ++beat) {
    s.now += std::chrono::seconds(6);
    s.Pass();
    EXPECT_EQ(s.connection.MissedHeartbeats(), 1u);
    ASSERT_TRUE(relay.Write(Short(100 + beat, 27, 1)));
    ASSERT_TRUE(s.Until([&] { return s.connection.MissedHeartbeats() == 0; }));
  }
  EXPECT_TRUE(s.connection.IsOpen());
  EXPECT_EQ(s.connection.Opens(), 1u);
  EXPECT_TRUE(s.got.empty()) << "heartbeats are not commands of the main loop";
  ASSERT_TRUE(relay.Write(Short(200, 27)));  // period 0
  ASSERT_TRUE(s.Until([&] { return s.connection.HeartbeatInterval() == 0; }));
  s.now += std::chrono::hours(1);
  s.Pass();
  EXPECT_EQ(s.connection.MissedHeartbeats(), 0u);
  EXPECT_TRUE(s.connection.IsOpen());
  relay.Stop();
}


// A relay that cannot be reached is retried retryLimit times, then given up until the next
// configuration; a limit of 0 gives up at the first failure.
TEST(PersistentConnection, RetriesAreBoundedUntilTheNextConfiguration) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(holder);  // nothing listens there: every connect is refused
  for (std::uint32_t limit : {0u, 2u}) {
    Supervised s;
    std::vector<std::string> log;
    PersistentConnection connection(s.listener, [&](const std::string& l) { log.push_back(l); });
    PersistentSettings settings = To(ntohs(a.sin_port));
    settings.retryLimit = limit;
    settings.firstRetry = std::chrono::milliseconds(1);
    connection.Configure(settings);
    int passes = 0;
    for (; passes < 100 && !connection.GaveUp(); ++passes) {
      s.now += std::chrono::seconds(1);  // past any back-off
      connection.Pass(s.now);
    }
    EXPECT_TRUE(connection.GaveUp()) << limit;
    int failures = 0;
    for (const auto& l : log) failures += l == "OpenPersistentConnection: open socket failed.";
    EXPECT_EQ(failures, static_cast<int>(limit) + 1) << limit;
    EXPECT_EQ(log.back(), "PersistentConnection: given up after " + std::to_string(limit) +
                              " reopen attempts.");
    connection.Configure(settings);
    EXPECT_FALSE(connection.GaveUp()) << "a configuration starts afresh";
  }
}


// A reachability ping by UDP: the open connection lasts, but once the relay cuts it the
// agent does not open it again; the relay's request (28) opens it afresh.
TEST(PersistentConnection, UdpReachabilityEndsReopeningAndTheRelayCanAskAgain) {
  LoopbackRelay relay;
  Supervised s;
  PersistentSettings settings = To(relay.Port());
  settings.firstRetry = std::chrono::milliseconds(1);
  s.connection.Configure(settings);
  relay.ServeOne(kHead);
  ASSERT_TRUE(s.Until([&] { return s.connection.IsOpen(); }));
  s.connection.UdpReaches();
  s.now += std::chrono::seconds(1);
  s.Pass();
  EXPECT_TRUE(s.connection.IsOpen());
  relay.Cut();
  ASSERT_TRUE(s.Until([&] { return !s.connection.IsOpen(); }));
  relay.ServeOne(std::string(kHead) + Short(1, 7));
  for (int i = 0; i < 20; ++i) {
    s.now += std::chrono::seconds(1);
    s.Pass();
  }
  EXPECT_FALSE(s.connection.IsOpen());
  EXPECT_EQ(s.connection.Opens(), 1u);
  // Command 28 over the relay's stream is not possible now; it arrives by datagram.
  s.connection.Prepare();
  ASSERT_TRUE(s.Until([&] { return !s.got.empty(); }));
  EXPECT_EQ(s.connection.Opens(), 2u);
  relay.Stop();
}

}  // namespace
