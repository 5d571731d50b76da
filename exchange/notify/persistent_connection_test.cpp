#include "exchange/notify/persistent_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace orv::control;
using namespace orv::http;

namespace orv::notify {

namespace {

std::string Short(std::uint32_t messageId, std::uint32_t id, std::uint32_t argument = 0) {
  std::string b = "ORV10";
  for (std::uint32_t v : {messageId, id, argument})
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<char>(v >> shift));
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
    if (listener_ != -1)
      ::close(listener_);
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
      if (::poll(&p, 1, 30000) != 1)
        return;
      const int c = ::accept(listener_, nullptr, nullptr);
      std::string head;
      char buffer[1024];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0)
          break;
        head.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        heads_.push_back(head);
      }
      ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      conn_ = c;
      pollfd q{c, POLLIN, 0};
      while (!cut_)
        ::poll(&q, 1, 10);
      conn_ = -1;
      ::close(c);
    });
  }
  void Cut() { cut_ = true; }
  // Writes into the connection held (bounded wait for it); false when none is held.
  bool Write(const std::string& bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (conn_ == -1 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    const int c = conn_;
    return c != -1 && ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(bytes.size());
  }
  void Stop() {
    cut_ = true;
    if (thread_.joinable())
      thread_.join();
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
  for (const Case& c : cases)
    EXPECT_EQ(HeartbeatOf(c.head, c.previous), c.expected) << c.head;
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
      if (std::chrono::steady_clock::now() > until)
        return false;
      Pass();
      std::this_thread::yield();
    }
    return true;
  }
  int Logged(const std::string& line) const {
    int n = 0;
    for (const auto& l : log)
      n += l == line;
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
      {"the default interval, 2 retries",
       180,
       2,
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
      {"no retries",
       180,
       0,
       {{60, kPass, Status::Broken, 1},
        {179, kPass, Status::Broken, 1},
        {180, kPass, Status::Closed, 1},
        {5000, kPass, Status::Closed, 1}}},
      {"an interval shorter than the open delay",
       1,
       4,
       {{60, kPass, Status::Broken, 1},
        {61, kPass, Status::Opening, 1},
        {120, kPass, Status::Opening, 1},
        {121, kPass, Status::Broken, 2}}},
      {"a Prepare postpones the open",
       180,
       4,
       {{30, kPrepare, Status::Opening, 0},
        {60, kPass, Status::Opening, 0},
        {89, kPass, Status::Opening, 0},
        {90, kPass, Status::Broken, 1}}},
      {"UDP reaches the agent: the next open attempt closes",
       180,
       4,
       {{10, kUdp, Status::Closed, 0},
        {500, kPass, Status::Closed, 0},
        {600, kPrepare, Status::Opening, 0},
        {660, kPass, Status::Broken, 1}}},
      {"UDP reaches the agent while it waits to reopen",
       180,
       4,
       {{60, kPass, Status::Broken, 1},
        {100, kUdp, Status::Broken, 1},
        {180, kPass, Status::Opening, 1},
        {181, kPass, Status::Closed, 1}}},
      {"the relay is taken away",
       180,
       4,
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

// Heartbeats over the stream reach the main loop, which hands them back: they keep the
// connection however long it lives; a heartbeat of period 0 ends supervision.
TEST(PersistentConnection, HeartbeatsKeepTheConnection) {
  LoopbackRelay relay;
  Supervised s;
  s.ConfigureAndWait(To(relay.Port()));
  relay.ServeOne(kFastHead);
  ASSERT_TRUE(s.Until([&] { return s.connection.IsOpen(); }));
  // The main loop's part: each heartbeat command goes back to the connection.
  auto heartbeat = [&] {
    if (!s.got.empty() && static_cast<std::uint32_t>(s.got.back().command) == 27) {
      s.connection.ReceivedHeartbeat(s.got.back().argument1, s.now);
      s.got.clear();
    }
  };
  for (std::uint32_t beat = 1; beat <= 8; ++beat) {
    s.now += std::chrono::seconds(6);
    s.Pass();
    EXPECT_EQ(s.connection.MissedHeartbeats(), 1u);
    ASSERT_TRUE(relay.Write(Short(100 + beat, 27, 1)));
    ASSERT_TRUE(s.Until([&] {
      heartbeat();
      return s.connection.MissedHeartbeats() == 0;
    }));
  }
  EXPECT_TRUE(s.connection.IsOpen());
  EXPECT_EQ(s.connection.Opens(), 1u);
  EXPECT_EQ(s.Logged("Persistent heartbeat received."), 8);
  ASSERT_TRUE(relay.Write(Short(200, 27)));  // period 0
  ASSERT_TRUE(s.Until([&] {
    heartbeat();
    return s.connection.HeartbeatInterval() == 0;
  }));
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

// A listener restart: with the setting on, an open connection is closed as broken and
// reopened after the retry interval, and one being opened keeps opening; with it off the
// connection ends until the next Prepare.
TEST(PersistentConnection, AListenerRestartClosesAsTheSettingSays) {
  struct Case {
    const char* title;
    bool enabled;
    bool openFirst;
    Status after;
  } cases[] = {{"on, open", true, true, Status::Broken},
               {"on, opening", true, false, Status::Opening},
               {"off, open", false, true, Status::Closed}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    LoopbackRelay relay;
    Supervised s;
    s.connection.SetEnabled(k.enabled);
    ASSERT_TRUE(s.listener.ListenTo(0));
    PersistentSettings settings = To(relay.Port());
    settings.retryInterval = 30;
    s.connection.Configure(settings, s.now);
    if (k.openFirst) {
      s.now += PersistentConnection::kOpenDelay;
      relay.ServeOne(kHead);
      ASSERT_TRUE(s.Until([&] { return s.connection.IsOpen(); }));
    }
    ASSERT_TRUE(s.listener.ListenTo(s.listener.BoundPort()));
    EXPECT_EQ(s.connection.Status(), k.after);
    if (k.after != Status::Closed) {
      // Opened again once its delay is over; a broken one is first reopened (status 1)
      // when the retry interval is over.
      relay.ServeOne(kHead);
      s.now += PersistentConnection::kOpenDelay + seconds(30);
      s.Pass();
      s.now += PersistentConnection::kOpenDelay;
      ASSERT_TRUE(s.Until([&] { return s.connection.IsOpen(); }));
      EXPECT_EQ(s.connection.Opens(), k.openFirst ? 2u : 1u);
    } else {
      for (int i = 0; i < 5; ++i) {
        s.now += seconds(60);
        s.Pass();
      }
      EXPECT_EQ(s.connection.Status(), Status::Closed);
    }
    relay.Stop();
  }
}

// ---- the parked UDP socket --------------------------------------------------------------

bool IsOpenDescriptor(int fd) {
  return fd != -1 && ::fcntl(fd, F_GETFD) != -1;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return 0;
  return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                 : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// A dual-stack UDP socket on a free port, held by the test: nobody else can bind that port.
struct HeldPort {
  int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  HeldPort() {
    const int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    port = LocalPort(fd);
  }
  ~HeldPort() { Release(); }
  void Release() {
    if (fd != -1)
      ::close(fd);
    fd = -1;
  }
};

// Whether the listener's kind of socket can be bound to port now: false while some socket
// (a leaked one) still holds it.
bool PortIsFree(std::uint16_t port) {
  const int fd = OpenListeningSocket(port);
  if (fd == -1)
    return false;
  ::close(fd);
  return true;
}

void SendDatagram(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(fd, -1);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
      static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr)
      ++n;
    ::closedir(d);
  }
  return n;
}

// A listener from the relay's address (127.0.0.1) with its connection.
struct Parking {
  std::vector<ControlCommand> got;
  std::vector<std::string> log;
  std::vector<std::pair<int, bool>> hook;
  NotificationListener listener{[this](const ControlCommand& c) { got.push_back(c); },
                                [](const std::string& a) { return a == "127.0.0.1"; },
                                [this](const std::string& l) { log.push_back(l); }};
  PersistentConnection connection{listener};
  Parking() {
    listener.SetSocketHook([this](int fd, bool opened) { hook.emplace_back(fd, opened); });
  }
  int Logged(const std::string& line) const {
    int n = 0;
    for (const auto& l : log)
      n += l == line;
    return n;
  }
  // Passes until n commands came, bounded in real time.
  bool Receive(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < n) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      listener.GetPendingMessage();
      std::this_thread::yield();
    }
    return true;
  }
};

constexpr char kReusing[] = "Setup Listener success: reusing existing socket.";

// Each move leaves the descriptor on exactly one side; -1 stays -1 on both.
TEST(PersistentUdpListener, MovesOfDescriptors) {
  NotificationListener listener(nullptr, nullptr, nullptr);
  PersistentConnection c(listener);
  int fd = -1;
  c.CopyListenerToPersistentUDP(fd);
  EXPECT_EQ(fd, -1);
  EXPECT_FALSE(c.IsUDPListening());
  c.CopyPersistentUDPListener(fd);
  EXPECT_EQ(fd, -1);
  EXPECT_FALSE(c.IsUDPListening());

  const int a = OpenListeningSocket(0);
  ASSERT_NE(a, -1);
  fd = a;
  c.CopyListenerToPersistentUDP(fd);
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(c.IsUDPListening());
  c.CopyPersistentUDPListener(fd);
  EXPECT_EQ(fd, a);
  EXPECT_FALSE(c.IsUDPListening());
  int again = 7;
  c.CopyPersistentUDPListener(again);
  EXPECT_EQ(again, -1);
  EXPECT_TRUE(IsOpenDescriptor(a)) << "a move out hands the socket over open";

  // A socket moved over a parked one, or -1 moved in, closes what the slot held.
  c.CopyListenerToPersistentUDP(fd);
  const std::uint16_t aPort = LocalPort(a);
  int b = OpenListeningSocket(0);
  ASSERT_NE(b, -1);
  const int bNumber = b;
  c.CopyListenerToPersistentUDP(b);
  EXPECT_TRUE(PortIsFree(aPort)) << "the replaced socket was closed";
  EXPECT_TRUE(IsOpenDescriptor(bNumber));
  int none = -1;
  c.CopyListenerToPersistentUDP(none);
  EXPECT_EQ(none, -1);
  EXPECT_FALSE(c.IsUDPListening());
  EXPECT_FALSE(IsOpenDescriptor(bNumber));
}

TEST(PersistentUdpListener, StartUpSocketIsClosedByStopAndByDestruction) {
  NotificationListener listener(nullptr, nullptr, nullptr);
  auto c = std::make_unique<PersistentConnection>(listener);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(c->StartPersistentUDPListener(0));
    ASSERT_TRUE(c->IsUDPListening());
    int fd = -1;
    c->CopyPersistentUDPListener(fd);
    const std::uint16_t port = LocalPort(fd);
    ASSERT_NE(port, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    c->CopyListenerToPersistentUDP(fd);
    // A second start replaces the socket; the first one is closed.
    ASSERT_TRUE(c->StartPersistentUDPListener(0));
    EXPECT_TRUE(PortIsFree(port));
    c->CopyPersistentUDPListener(fd);
    const std::uint16_t second = LocalPort(fd);
    c->CopyListenerToPersistentUDP(fd);
    EXPECT_FALSE(PortIsFree(second));
    if (round == 0) {
      c->StopUDPListener();
      EXPECT_FALSE(c->IsUDPListening());
    } else {
      c.reset();
    }
    EXPECT_TRUE(PortIsFree(second)) << "round " << round;
  }
}

TEST(PersistentUdpListener, APortTakenGivesFalseAndAnEmptySlot) {
  NotificationListener listener(nullptr, nullptr, nullptr);
  PersistentConnection c(listener);
  ASSERT_TRUE(c.StartPersistentUDPListener(0));
  HeldPort held;
  ASSERT_NE(held.port, 0);
  EXPECT_FALSE(c.StartPersistentUDPListener(held.port));
  EXPECT_FALSE(c.IsUDPListening()) << "the earlier socket is closed, none replaces it";
}

// The socket opened at start-up is the listener's: a datagram that came before the
// listener ran is read by it.
TEST(PersistentUdpListener, ListenerTakesOverTheStartUpSocket) {
  Parking p;
  ASSERT_TRUE(p.connection.StartPersistentUDPListener(0));
  int fd = -1;
  p.connection.CopyPersistentUDPListener(fd);
  const std::uint16_t port = LocalPort(fd);
  p.connection.CopyListenerToPersistentUDP(fd);
  SendDatagram(port, Short(1, 7));
  ASSERT_TRUE(p.listener.ListenTo(port));
  EXPECT_EQ(p.listener.BoundPort(), port);
  EXPECT_FALSE(p.connection.IsUDPListening());
  EXPECT_EQ(p.Logged(kReusing), 1);
  ASSERT_TRUE(p.Receive(1));
  EXPECT_EQ(p.got[0].command, ClientCommandID::Register);
  ASSERT_EQ(p.hook.size(), 1u);
  EXPECT_TRUE(p.hook[0].second);
}

// A listener restart on the same port keeps the socket and what waits in it: parked in the
// connection while it is enabled, kept by the listener itself while it is not.
TEST(PersistentUdpListener, RestartOnTheSamePortKeepsTheSocket) {
  struct Case {
    bool enabled;
    bool kept;
  } cases[] = {{true, true}, {false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.enabled ? "enabled" : "disabled");
    Parking p;
    p.connection.SetEnabled(k.enabled);
    ASSERT_TRUE(p.listener.ListenTo(0));
    const std::uint16_t port = p.listener.BoundPort();
    SendDatagram(port, Short(10, 7));
    ASSERT_TRUE(p.listener.ListenTo(port));
    EXPECT_EQ(p.listener.BoundPort(), port);
    EXPECT_FALSE(p.connection.IsUDPListening());
    EXPECT_EQ(p.Logged(kReusing), k.kept ? 1 : 0);
    // The datagram is queued in the kept socket at sendto: one pass reads it.
    p.listener.GetPendingMessage();
    EXPECT_EQ(p.got.size(), k.kept ? 1u : 0u);
    // The new socket (kept or not) hears what follows.
    SendDatagram(port, Short(11, 12));
    ASSERT_TRUE(p.Receive(p.got.size() + 1));
    EXPECT_EQ(p.got.back().command, ClientCommandID::ResendReport);
    // The peer cache saw the socket leave and join again.
    ASSERT_EQ(p.hook.size(), 3u);
    EXPECT_EQ(p.hook[1].second, false);
    EXPECT_EQ(p.hook[2].second, true);
    if (k.kept) {
      EXPECT_EQ(p.hook[1].first, p.hook[2].first);
    }
  }
}

// A parked socket of another port is not reused: the agent listens on the port asked for.
TEST(PersistentUdpListener, ParkedSocketOfAnotherPortIsClosed) {
  Parking p;
  p.connection.SetEnabled(true);
  ASSERT_TRUE(p.listener.ListenTo(0));
  const std::uint16_t old = p.listener.BoundPort();
  HeldPort held;
  EXPECT_FALSE(p.listener.ListenTo(held.port)) << "the port asked for is taken";
  EXPECT_EQ(p.Logged(kReusing), 0);
  EXPECT_EQ(p.Logged("ListenerState: BindFailed"), 1);
  EXPECT_FALSE(p.connection.IsUDPListening());
  EXPECT_TRUE(PortIsFree(old)) << "the parked socket was closed";
  held.Release();
  EXPECT_TRUE(p.listener.ListenTo(held.port));
  EXPECT_EQ(p.listener.BoundPort(), held.port);
}

// The listener's thread: a parked socket is closed when the thread ends, none leaks.
TEST(PersistentUdpListener, ThreadLeavesNoDescriptorBehind) {
  const std::size_t before = OpenDescriptors();
  {
    NotificationThread thread(nullptr, nullptr, nullptr);
    thread.SetPersistentEnabled(true);
    ASSERT_TRUE(thread.StartPersistentUDPListener(0));
  }
  {
    NotificationThread thread(nullptr, nullptr, nullptr);
    thread.SetPersistentEnabled(true);
    ASSERT_TRUE(thread.StartPersistentUDPListener(0));
    thread.Stop();
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace

}  // namespace orv::notify
