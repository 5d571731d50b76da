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
using Status = PersistentConnectionStatus;
using std::chrono::seconds;

// The connection under a test clock: each check moves it on by `step`.
struct Supervised {
  std::vector<ControlCommand> got;
  std::vector<std::string> log;
  NotificationListener listener{[this](const ControlCommand& c) { got.push_back(c); },
                                [](const std::string&) { return false; }, nullptr};
  PersistentConnection connection{listener, [this](const std::string& l) { log.push_back(l); }};
  PersistentConnection::Clock::time_point now = PersistentConnection::Clock::now();

  void Pass() {
    connection.Pass(now);
    listener.GetPendingMessage(now);
  }
  // Configures now and moves the clock to the first open.
  void ConfigureAndWait(const PersistentSettings& settings) {
    connection.Configure(settings, now);
    now += PersistentConnection::kOpenDelay;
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
  int Logged(const std::string& line) const {
    int n = 0;
    for (const auto& l : log) n += l == line;
    return n;
  }
};

// A port where nothing listens: every connect is refused at once.
std::uint16_t RefusingPort() {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  EXPECT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(holder);
  return ntohs(a.sin_port);
}

const char kRefusedLine[] =
    "OpenPersistentConnection: open socket failed with error code 1. Http status code is 0";

TEST(PersistentConnection, CarriesNotificationsAndReconnectsAfterARelayRestart) {
  LoopbackRelay relay;
  Supervised s;
  const auto start = s.now;
  s.connection.Configure(To(relay.Port()), s.now);
  EXPECT_TRUE(s.connection.IsOpening());
  // The first frame comes in the same packet as the head; nothing opens before 60 seconds.
  relay.ServeOne(std::string(kHead) + Short(1, 7));
  s.now = start + seconds(59);
  s.Pass();
  EXPECT_TRUE(s.connection.IsOpening());
  EXPECT_TRUE(relay.Heads().empty());
  s.now = start + seconds(60);
  ASSERT_TRUE(s.Until([&] { return !s.got.empty(); }));
  EXPECT_TRUE(s.connection.IsOpen());
  EXPECT_EQ(s.Logged("OpenPersistentConnection: socket opened successfully."), 1);
  EXPECT_EQ(s.got[0].command, ClientCommandID::Register);
  EXPECT_EQ(s.connection.HeartbeatInterval(), 30u);
  const std::string head = relay.Heads().at(0);
  EXPECT_NE(head.find("RequestType=OpenPersistentConnection"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-orv-persistent-header: 1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi-computerid: 1001\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos);

  // The relay goes away after a long-lived connection: its reopen window elapsed long ago,
  // so the reopen is due at once and the open follows 60 seconds later.
  s.now = start + seconds(1000);
  relay.Restart();
  relay.ServeOne(std::string(kHead) + Short(2, 12));
  ASSERT_TRUE(s.Until([&] { return s.connection.ReopenAttempts() == 1; }));
  EXPECT_TRUE(s.connection.IsOpening());
  s.now = start + seconds(1059);
  s.Pass();
  EXPECT_TRUE(s.connection.IsOpening());
  s.now = start + seconds(1060);
  ASSERT_TRUE(s.Until([&] { return s.got.size() == 2; }));
  EXPECT_EQ(s.got[1].command, ClientCommandID::ResendReport);
  EXPECT_EQ(s.connection.Opens(), 2u);
  relay.Stop();
}

// The timing of the state machine over a test clock, against a relay that refuses every
// connection: when the opens happen, when they are retried, when the agent gives up.
TEST(PersistentConnection, OpensRetriesAndGivesUpOnTime) {
  enum Act { kPass, kPrepare, kUdp, kUnconfigure };
  struct Step {
    int at;  // seconds after the Configure
    Act act;
    Status expected;
    int failures;  // failed opens so far
  };
  struct Case {
    const char* name;
    std::uint32_t interval;
    std::uint8_t limit;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"the default interval, 2 retries", 180, 2,
       {{59, kPass, Status::Opening, 0},
        {60, kPass, Status::Broken, 1},
        {179, kPass, Status::Broken, 1},
        {180, kPass, Status::Opening, 1},
        {239, kPass, Status::Opening, 1},
        {240, kPass, Status::Broken, 2},
        {360, kPass, Status::Opening, 2},
        {420, kPass, Status::Broken, 3},
        {539, kPass, Status::Broken, 3},
        {540, kPass, Status::Closed, 3},
        {100000, kPass, Status::Closed, 3},
        // The next Prepare starts afresh.
        {100001, kPrepare, Status::Opening, 3},
        {100061, kPass, Status::Broken, 4}}},
      {"no retries", 180, 0,
       {{60, kPass, Status::Broken, 1}, {179, kPass, Status::Broken, 1},
        {180, kPass, Status::Closed, 1}, {5000, kPass, Status::Closed, 1}}},
      {"an interval shorter than the open delay", 1, 4,
       {{60, kPass, Status::Broken, 1},
        {61, kPass, Status::Opening, 1},
        {120, kPass, Status::Opening, 1},
        {121, kPass, Status::Broken, 2}}},
      {"a Prepare postpones the open", 180, 4,
       {{30, kPrepare, Status::Opening, 0},
        {60, kPass, Status::Opening, 0},
        {89, kPass, Status::Opening, 0},
        {90, kPass, Status::Broken, 1}}},
      {"UDP reaches the agent: the next open attempt closes", 180, 4,
       {{10, kUdp, Status::Closed, 0},
        {500, kPass, Status::Closed, 0},
        {600, kPrepare, Status::Opening, 0},
        {660, kPass, Status::Broken, 1}}},
      {"UDP reaches the agent while it waits to reopen", 180, 4,
       {{60, kPass, Status::Broken, 1},
        {100, kUdp, Status::Broken, 1},
        {180, kPass, Status::Opening, 1},
        {181, kPass, Status::Closed, 1}}},
      {"the relay is taken away", 180, 4,
       {{60, kPass, Status::Broken, 1},
        {61, kUnconfigure, Status::Closed, 1},
        {5000, kPass, Status::Closed, 1}}},
  };
  const std::uint16_t port = RefusingPort();
  for (const Case& c : cases) {
    Supervised s;
    const auto start = s.now;
    PersistentSettings settings = To(port);
    settings.retryInterval = c.interval;
    settings.retryLimit = c.limit;
    s.connection.Configure(settings, start);
    EXPECT_EQ(s.connection.Status(), Status::Opening) << c.name;
    for (const Step& step : c.steps) {
      s.now = start + seconds(step.at);
      switch (step.act) {
        case kPass:
          break;
        case kPrepare:
          s.connection.Prepare(s.now);
          break;
        case kUdp:
          s.connection.UdpReaches();
          break;
        case kUnconfigure:
          s.connection.Configure(PersistentSettings{}, s.now);
          EXPECT_EQ(s.connection.Status(), Status::CloseRequested) << c.name;
          break;
      }
      s.Pass();
      EXPECT_EQ(s.connection.Status(), step.expected) << c.name << " at " << step.at;
      EXPECT_EQ(s.Logged(kRefusedLine), step.failures) << c.name << " at " << step.at;
    }
  }
}

// A relay that stops sending heartbeats (stalled), or sends only garbage, is given up after
// the fourth period of 1 + 5 seconds without one, and the connection is opened again.
TEST(PersistentConnection, ASilentOrGarbledRelayIsRecycled) {
  for (const char* garbage : {"", "GARBAGE without a trailer"}) {
    const std::string noise(garbage);
    LoopbackRelay relay;
    Supervised s;
    const auto start = s.now;
    s.ConfigureAndWait(To(relay.Port()));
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
    EXPECT_EQ(s.connection.Status(), Status::Broken);
    relay.ServeOne(std::string(kFastHead) + Short(1, 7));
    // Reopened one retry interval after the Configure, opened 60 seconds later.
    s.now = start + seconds(180);
    s.Pass();
    EXPECT_TRUE(s.connection.IsOpening());
    s.now += PersistentConnection::kOpenDelay;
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
  s.ConfigureAndWait(To(relay.Port()));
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
// Prepare; a limit of 0 gives up after the first failure.
TEST(PersistentConnection, RetriesAreBoundedUntilTheNextPrepare) {
  const std::uint16_t port = RefusingPort();
  for (std::uint8_t limit : {std::uint8_t{0}, std::uint8_t{2}}) {
    Supervised s;
    PersistentSettings settings = To(port);
    settings.retryLimit = limit;
    s.connection.Configure(settings, s.now);
    int passes = 0;
    for (; passes < 100 && s.connection.Status() != Status::Closed; ++passes) {
      s.now += seconds(60);  // past any delay
      s.connection.Pass(s.now);
    }
    EXPECT_EQ(s.connection.Status(), Status::Closed) << int{limit};
    EXPECT_EQ(s.Logged(kRefusedLine), int{limit} + 1) << int{limit};
    EXPECT_EQ(s.log.back(), "PersistentConnection: given up after " + std::to_string(limit) +
                                " reopen attempts.");
    s.connection.Prepare(s.now);
    EXPECT_TRUE(s.connection.IsOpening()) << "a Prepare starts afresh";
    EXPECT_EQ(s.connection.ReopenAttempts(), 0u);
  }
}


// A reachability ping by UDP: the open connection lasts, but once the relay cuts it the
// agent does not open it again; the relay's request (28) opens it afresh.
TEST(PersistentConnection, UdpReachabilityEndsReopeningAndTheRelayCanAskAgain) {
  LoopbackRelay relay;
  Supervised s;
  s.ConfigureAndWait(To(relay.Port()));
  relay.ServeOne(kHead);
  ASSERT_TRUE(s.Until([&] { return s.connection.IsOpen(); }));
  s.connection.UdpReaches();
  s.now += std::chrono::seconds(1);
  s.Pass();
  EXPECT_TRUE(s.connection.IsOpen());
  relay.Cut();
  ASSERT_TRUE(s.Until([&] { return !s.connection.IsOpen(); }));
  relay.ServeOne(std::string(kHead) + Short(1, 7));
  EXPECT_EQ(s.connection.Status(), Status::Broken);
  for (int i = 0; i < 20; ++i) {
    s.now += seconds(60);
    s.Pass();
  }
  EXPECT_EQ(s.connection.Status(), Status::Closed);
  EXPECT_EQ(s.connection.Opens(), 1u);
  EXPECT_EQ(s.Logged("OpenPersistentConnection: UDP received."), 1);
  // Command 28 over the relay's stream is not possible now; it arrives by datagram.
  s.connection.Prepare(s.now);
  s.now += PersistentConnection::kOpenDelay;
  ASSERT_TRUE(s.Until([&] { return !s.got.empty(); }));
  EXPECT_EQ(s.connection.Opens(), 2u);
  relay.Stop();
}

}  // namespace
