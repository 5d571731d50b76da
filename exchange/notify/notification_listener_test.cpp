#include "exchange/notify/notification_listener.h"

#include "exchange/notify/persistent_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::notify {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Short(std::uint32_t messageId, std::uint32_t id, std::uint32_t argument) {
  Bytes b{'O', 'R', 'V', '1', '0'};
  for (std::uint32_t v : {messageId, id, argument})
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<std::uint8_t>(v >> shift));
  for (char c : std::string("DONE"))
    b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

// Sends one datagram to 127.0.0.1:port from the given local address.
void SendFrom(const char* local, std::uint16_t port, const Bytes& b) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(fd, -1);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, local, &from.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << local;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(b.size()));
  ::close(fd);
}

struct Received {
  std::mutex mutex;
  std::vector<ControlCommand> commands;
  std::vector<std::string> log;

  NotificationListener::Sink Sink() {
    return [this](const ControlCommand& c) {
      std::lock_guard<std::mutex> lock(mutex);
      commands.push_back(c);
    };
  }
  // Waits (bounded) for the thread's listener to hold a port.
  static std::uint16_t PortOf(NotificationThread& thread) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (thread.BoundPort() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    return thread.BoundPort();
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return commands.size();
  }
  // Bounded poll for n commands.
  bool WaitFor(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count() < n) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST(NotificationListener, OnlyTheRelaysAddressWakesTheAgent) {
  Received got;
  NotificationThread thread(
      got.Sink(), [](const std::string& sender) { return sender == "127.0.0.1"; },
      [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(got.mutex);
        got.log.push_back(line);
      });
  thread.Configure({true, 0, {}});
  const std::uint16_t port = Received::PortOf(thread);
  ASSERT_NE(port, 0) << "the listener never bound";

  // The foreign datagram goes first: when the relay's (sent after it) has arrived, the
  // foreign one has been read and must have been dropped.
  SendFrom("127.0.0.2", port, Short(1, 7, 0));
  SendFrom("127.0.0.1", port, Bytes{'O', 'R', 'V', '1', '0'});  // malformed: dropped
  SendFrom("127.0.0.1", port, Short(2, 12, 0));
  ASSERT_TRUE(got.WaitFor(1));
  SendFrom("127.0.0.1", port, Short(3, 7, 0));
  ASSERT_TRUE(got.WaitFor(2));
  thread.Stop();

  ASSERT_EQ(got.commands.size(), 2u);
  EXPECT_EQ(got.commands[0].command, ClientCommandID::ResendReport);
  EXPECT_EQ(got.commands[1].command, ClientCommandID::Register);
  bool logged = false;
  for (const auto& line : got.log)
    logged |= line.find("127.0.0.2") != std::string::npos;
  EXPECT_TRUE(logged) << "the ignored sender is logged";
}

TEST(NotificationListener, ReconfiguringMovesToTheNewPort) {
  Received got;
  NotificationThread thread(
      got.Sink(), [](const std::string&) { return true; }, nullptr);
  // A port taken by someone else cannot be bound: the listener stays silent, then a free
  // port works.
  const int holder = ::socket(AF_INET6, SOCK_DGRAM, 0);
  ASSERT_NE(holder, -1);
  int off = 0;
  ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &n);
  NotificationListener direct(nullptr, nullptr, nullptr);
  EXPECT_FALSE(direct.ListenTo(ntohs(a.sin6_port)));
  EXPECT_FALSE(direct.Listening());
  ::close(holder);

  thread.Configure({true, 0, {}});
  ASSERT_NE(Received::PortOf(thread), 0);
  SendFrom("127.0.0.1", thread.BoundPort(), Short(9, 4, 1));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  ASSERT_TRUE(got.WaitFor(1));
  thread.Configure({false, 0, {}});
  while (thread.BoundPort() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the listener never stopped";
    std::this_thread::yield();
  }
}

TEST(NotificationListener, PersistentStreamCarriesMessagesAndReportsItsEnd) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::vector<ControlCommand> got;
  // No sender is the relay: stream messages are acted on all the same.
  NotificationListener listener([&](const ControlCommand& c) { got.push_back(c); },
                                [](const std::string&) { return false; }, nullptr);
  bool closed = false;
  listener.AttachStream(pair[0], [&] { closed = true; });
  Bytes a = Short(1, 7, 0);
  Bytes b = Short(2, 8, 5);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  ASSERT_EQ(::write(pair[1], both.data(), 30), 30);
  listener.GetPendingMessage();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(::write(pair[1], both.data() + 30, both.size() - 30),
            static_cast<ssize_t>(both.size() - 30));
  listener.GetPendingMessage();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].command, ClientCommandID::DownloadAvailable);
  EXPECT_EQ(got[1].argument1, 5u);
  EXPECT_FALSE(closed);
  ::close(pair[1]);
  listener.GetPendingMessage();
  EXPECT_TRUE(closed);
  ::close(pair[0]);
}

Bytes Variable(const char* tag, std::uint32_t messageId, std::uint32_t id, const std::string& text,
               const Bytes& payload) {
  Bytes b(tag, tag + 5);
  for (std::uint32_t v : {messageId, id, static_cast<std::uint32_t>(text.size()),
                          static_cast<std::uint32_t>(payload.size())})
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<std::uint8_t>(v >> shift));
  b.insert(b.end(), text.begin(), text.end());
  b.insert(b.end(), payload.begin(), payload.end());
  for (char c : std::string("DONE"))
    b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

Bytes WolList(std::uint32_t listId, std::array<std::uint8_t, 4> subnet, std::uint8_t prefix,
              std::uint64_t mac) {
  Bytes b{'O', 'R', 'V', '1', '2'};
  for (std::uint32_t v : {listId, 20u})
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<std::uint8_t>(v >> shift));
  b.insert(b.end(), subnet.begin(), subnet.end());
  b.push_back(prefix);
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(1u >> shift));
  for (int shift = 40; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(mac >> shift));
  b.resize(142);
  for (char c : std::string("DONE"))
    b.push_back(static_cast<std::uint8_t>(c));
  return b;
}

WOLForwardingParameters LoopbackForwarder() {
  WOLForwardingParameters p;
  p.enabled = true;
  p.debugLogging = true;
  p.ownAddress = TryTextToIPAddress(ConstData("127.0.0.1"));
  p.subnetAddress = TryTextToIPAddress(ConstData("127.0.0.0"));
  p.subnetMask = p.subnetAddress.createSubnetMask(8);
  p.rate = 10;
  return p;
}

struct DirectListener {
  std::vector<ControlCommand> commands;
  std::vector<std::string> log;
  NotificationListener listener{[this](const ControlCommand& c) { commands.push_back(c); },
                                [](const std::string& a) { return a == "127.0.0.1"; },
                                [this](const std::string& l) { log.push_back(l); }};
  bool Logged(const std::string& part) const {
    for (const auto& l : log)
      if (l.find(part) != std::string::npos)
        return true;
    return false;
  }
  // Passes with a clock that moves 200 ms a pass, until the condition holds (bounded).
  template <typename F>
  bool PassUntil(std::chrono::steady_clock::time_point& now, F condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until)
        return false;
      now += std::chrono::milliseconds(200);
      listener.GetPendingMessage(now);
    }
    return true;
  }
};

// A dual-stack UDP socket on a free port, held by the test: the listener cannot bind that
// port until it is released.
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
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin6_port);
  }
  ~HeldPort() { Release(); }
  void Release() {
    if (fd != -1)
      ::close(fd);
    fd = -1;
  }
};

// A port another process holds as the listener is set up is tried again by the passes, on
// their clock: once it is free the listener binds it at the next retry and hears what comes
// there, however long it was held (the wait between tries has a bound); a shutdown or a new
// configuration ends the retries.
TEST(NotificationListener, APortHeldAtSetUpIsBoundAtTheRetryAfterItIsFreed) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    seconds held;  // how long (on the passes' clock) the port stays held
    enum { kNone, kShutdown, kOtherPort } after = kNone;
  };
  const Case cases[] = {
      {"freed before the first retry", seconds(0)},
      {"held for ten minutes", seconds(600)},
      {"shut down meanwhile", seconds(0), Case::kShutdown},
      {"configured anew on any port", seconds(0), Case::kOtherPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectListener d;
    HeldPort held;
    auto now = std::chrono::steady_clock::now();
    const auto start = now;
    ASSERT_FALSE(d.listener.ListenTo(held.port, {}, now));
    EXPECT_TRUE(d.Logged("ListenerState: BindFailed"));
    EXPECT_FALSE(d.listener.Listening());
    while (now - start < c.held) {
      now += milliseconds(100);
      d.listener.GetPendingMessage(now);
      ASSERT_FALSE(d.listener.Listening()) << "bound a port another socket holds";
    }
    std::uint16_t other = 0;
    if (c.after == Case::kShutdown) {
      d.listener.Shutdown();
    } else if (c.after == Case::kOtherPort) {
      ASSERT_TRUE(d.listener.ListenTo(0, {}, now));
      other = d.listener.BoundPort();
      ASSERT_NE(other, held.port);
    }
    held.Release();
    const auto freed = now;
    if (c.held == seconds(0)) {
      // Not before the first retry is due: a pass a moment before it binds nothing.
      now = start + NotificationListener::kFirstBindRetry - milliseconds(1);
      d.listener.GetPendingMessage(now);
      EXPECT_EQ(d.listener.BoundPort(), other);
    }
    while (now - freed <= NotificationListener::kLongestBindRetry + seconds(1) &&
           d.listener.BoundPort() != held.port) {
      now += milliseconds(100);
      d.listener.GetPendingMessage(now);
    }
    if (c.after != Case::kNone) {
      EXPECT_EQ(d.listener.BoundPort(), other) << "the retry outlived the listener's set-up";
      continue;
    }
    ASSERT_EQ(d.listener.BoundPort(), held.port)
        << "not bound within the longest retry wait after the port was freed";
    if (c.held == seconds(0)) {
      EXPECT_LE(now - start, NotificationListener::kFirstBindRetry + milliseconds(100));
    }
    EXPECT_TRUE(d.Logged("SetupListener success: port " + std::to_string(held.port)));
    SendFrom("127.0.0.1", held.port, Short(6, 12, 0));
    ASSERT_TRUE(d.PassUntil(now, [&] { return !d.commands.empty(); }));
    EXPECT_EQ(d.commands[0].command, ClientCommandID::ResendReport);
  }
}

// Registration sets the listener up again on the port it has, or on any port again: a
// notification that arrived just before is still read, and the socket is not closed and
// bound again.
TEST(NotificationListener, ListeningAgainOnTheSamePortKeepsWhatArrived) {
  for (bool anyPortAgain : {false, true}) {
    SCOPED_TRACE(anyPortAgain ? "any port again" : "the bound port again");
    DirectListener d;
    ASSERT_TRUE(d.listener.ListenTo(0));
    const std::uint16_t port = d.listener.BoundPort();
    SendFrom("127.0.0.1", port, Short(5, 12, 0));
    ASSERT_TRUE(d.listener.ListenTo(anyPortAgain ? 0 : port));
    EXPECT_EQ(d.listener.BoundPort(), port);
    EXPECT_TRUE(d.Logged("Setup Listener success: reusing existing socket."));
    EXPECT_FALSE(d.Logged("ShutdownListener"));
    auto now = std::chrono::steady_clock::now();
    ASSERT_TRUE(d.PassUntil(now, [&] { return !d.commands.empty(); }));
    EXPECT_EQ(d.commands[0].command, ClientCommandID::ResendReport);
  }
}

// The relay's list fills the table; the magic packet goes to the subnet's broadcast
// address and comes back to this forwarder's own socket, which knows it as its own.
TEST(NotificationListener, RelaysWakeOnLanListIsBroadcastOnTheSubnet) {
  DirectListener d;
  ASSERT_TRUE(d.listener.ListenTo(0, LoopbackForwarder()));
  const std::uint16_t port = d.listener.BoundPort();
  SendFrom("127.0.0.2", port, WolList(1, {127, 0, 0, 0}, 8, 0x0a0b0c0d0e0fULL));
  SendFrom("127.0.0.1", port, WolList(2, {127, 0, 0, 0}, 8, 0x001a2b3c4d5eULL));
  SendFrom("127.0.0.1", port, WolList(2, {127, 0, 0, 0}, 8, 0x0a0b0c0d0e0fULL));  // same id
  auto now = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.PassUntil(now, [&] { return d.Logged("Recv magic packet(ignore self)."); }));
  EXPECT_TRUE(d.Logged("Recv wolf packet(add) 00-1a-2b-3c-4d-5e, pending."));
  EXPECT_TRUE(d.Logged("Send magic packet 00-1a-2b-3c-4d-5e, sent."));
  EXPECT_TRUE(d.Logged("Notification from 127.0.0.2 ignored: not the relay."));
  EXPECT_FALSE(d.Logged("0a-0b-0c-0d-0e-0f")) << "the foreign list and the repeated id are dropped";
  EXPECT_EQ(d.listener.WakeOnLan().Used(), 1u);
  EXPECT_TRUE(d.commands.empty());
}

// A magic packet from another forwarder of the subnet is taken from any sender there.
TEST(NotificationListener, HeardMagicPacketStopsThePendingSend) {
  DirectListener d;
  std::vector<BroadcastCommand> sent;
  d.listener.SetBroadcaster([&](std::uint16_t, const BroadcastCommand& c) { sent.push_back(c); });
  ASSERT_TRUE(d.listener.ListenTo(0, LoopbackForwarder()));
  const std::uint16_t port = d.listener.BoundPort();
  std::array<std::uint8_t, 8> none{};
  const std::vector<std::uint8_t> magic = MagicDatagram(0x001a2b3c4d5eULL, none);
  // Loopback datagrams are queued when sendto returns: the first pass reads both.
  SendFrom("127.0.0.1", port, WolList(7, {127, 0, 0, 0}, 8, 0x001a2b3c4d5eULL));
  SendFrom("127.0.0.5", port, Bytes(magic.begin(), magic.end()));
  auto now = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.PassUntil(now, [&] {
    return d.listener.WakeOnLan().Used() == 1 && d.listener.WakeOnLan().PendingCount() == 0;
  }));
  for (int i = 0; i < 5; ++i)
    d.listener.GetPendingMessage(now += std::chrono::milliseconds(200));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(d.Logged("Recv magic packet(became not pending) 00-1a-2b-3c-4d-5e."));
}

// Forwarding: the relay's payload goes only to this subnet's broadcast address, never to an
// address the message names; a peer may speak only to the peer cache.
TEST(NotificationListener, ForwardingGoesOnlyToTheSubnetBroadcast) {
  DirectListener d;
  std::vector<std::uint32_t> calls;  // id, argument, by datagram
  d.listener.SetConnectionHandler([&](std::uint32_t id, std::uint32_t s, bool datagram) {
    calls.insert(calls.end(), {id, s, datagram ? 1u : 0u});
  });
  ASSERT_TRUE(d.listener.ListenTo(0, LoopbackForwarder()));
  const std::uint16_t port = d.listener.BoundPort();
  Bytes inner = Short(500, 12, 0);
  inner.resize(inner.size() - 4);  // the forwarder adds the trailer
  SendFrom("127.0.0.1", port, Variable("ORV13", 40, 26, "10.9.9.9", inner));
  SendFrom("127.0.0.1", port, Variable("ORV13", 41, 26, "127.255.255.255", inner));
  SendFrom("127.0.0.1", port, Short(42, 27, 60));
  SendFrom("127.0.0.1", port, Short(45, 25, 0));
  SendFrom("127.0.0.1", port, Short(46, 28, 0));
  SendFrom("127.0.0.2", port, Variable("ORVXK", 43, 23, "0", Bytes{1, 2}));
  SendFrom("127.0.0.2", port, Variable("ORVXK", 44, 29, "0", Bytes{1, 2}));
  auto now = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.PassUntil(now, [&] { return d.commands.size() >= 4; }));
  EXPECT_TRUE(d.Logged("Forwarding to 10.9.9.9 refused"));
  ASSERT_EQ(d.commands.size(), 4u);
  // The heartbeat and the ping go to the main loop, which hands them to the connection.
  EXPECT_EQ(static_cast<std::uint32_t>(d.commands[0].command), 27u);
  EXPECT_EQ(d.commands[0].argument1, 60u);
  EXPECT_EQ(static_cast<std::uint32_t>(d.commands[1].command), 25u);
  EXPECT_EQ(static_cast<std::uint32_t>(d.commands[2].command), 29u);
  // The forwarded message came back through the broadcast as the relay's own notification.
  EXPECT_EQ(d.commands[3].command, ClientCommandID::ResendReport);
  EXPECT_EQ(d.commands[3].sequence, 500u);
  EXPECT_EQ(calls, (std::vector<std::uint32_t>{28, 0, 1}));
}

// Over the persistent connection a heartbeat goes to the main loop as by datagram, but a
// reachability ping shows nothing about datagrams: it goes to the connection as such, and
// a request to open the connection goes there however it came.
TEST(NotificationListener, TheConnectionsCommandsOverItsStream) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::vector<ControlCommand> got;
  std::vector<std::uint32_t> calls;  // id, argument, by datagram
  NotificationListener listener([&](const ControlCommand& c) { got.push_back(c); },
                                [](const std::string&) { return false; }, nullptr);
  listener.SetConnectionHandler([&](std::uint32_t id, std::uint32_t a, bool datagram) {
    calls.insert(calls.end(), {id, a, datagram ? 1u : 0u});
  });
  listener.AttachStream(pair[0], nullptr);
  Bytes stream;
  for (const Bytes& m : {Short(1, 27, 45), Short(2, 25, 0), Short(3, 28, 0)})
    stream.insert(stream.end(), m.begin(), m.end());
  ASSERT_EQ(::write(pair[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  listener.GetPendingMessage();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(got[0].command), 27u);
  EXPECT_EQ(got[0].argument1, 45u);
  EXPECT_EQ(calls, (std::vector<std::uint32_t>{25, 0, 0, 28, 0, 0}));
  listener.DetachStream();
  ::close(pair[1]);
  ::close(pair[0]);
}

// The main loop's heartbeats and reachability pings reach the connection on the listener's
// thread, in the order they were posted with the connection's configuration: a ping after
// the relay is configured ends the open attempt at once; one posted before the
// configuration is forgotten by it.
TEST(NotificationListener, TheMainLoopsHeartbeatsAndPingsReachTheConnectionInOrder) {
  for (const bool pingFirst : {false, true}) {
    Received got;
    NotificationThread thread(
        got.Sink(), [](const std::string&) { return true; },
        [&](const std::string& line) {
          std::lock_guard<std::mutex> lock(got.mutex);
          got.log.push_back(line);
        });
    auto logged = [&](const std::string& line) {
      std::lock_guard<std::mutex> lock(got.mutex);
      return static_cast<int>(std::count(got.log.begin(), got.log.end(), line));
    };
    auto waitLogged = [&](const std::string& line, int n) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (logged(line) < n) {
        if (std::chrono::steady_clock::now() > until)
          return false;
        std::this_thread::yield();
      }
      return true;
    };
    PersistentSettings relay;
    relay.host = "127.0.0.1";
    relay.port = 9;  // never reached: the first open is 60 seconds away
    // Posted from other threads, as the main loop does.
    std::thread main([&] {
      if (pingFirst)
        thread.MarkReachabilityPing();
      thread.ConfigurePersistent(relay);
      if (!pingFirst)
        thread.MarkReachabilityPing();
      thread.ReceivedHeartbeat(30);
    });
    main.join();
    ASSERT_TRUE(waitLogged("Persistent heartbeat received.", 1)) << pingFirst;
    // A second heartbeat is applied in a later pass than everything posted before it.
    thread.ReceivedHeartbeat(0);
    ASSERT_TRUE(waitLogged("Persistent heartbeat received.", 2)) << pingFirst;
    thread.Stop();
    EXPECT_EQ(logged("OpenPersistentConnection: UDP received."), pingFirst ? 0 : 1) << pingFirst;
    EXPECT_EQ(logged("IsReachable ping received."), 0) << "the main loop logs it";
    EXPECT_EQ(got.Count(), 0u);
  }
}

// Without forwarding the wake-on-LAN kinds are unknown, and forwarding is refused.
TEST(NotificationListener, WithoutForwardingNothingIsBroadcast) {
  DirectListener d;
  std::vector<BroadcastCommand> sent;
  d.listener.SetBroadcaster([&](std::uint16_t, const BroadcastCommand& c) { sent.push_back(c); });
  ASSERT_TRUE(d.listener.ListenTo(0));
  const std::uint16_t port = d.listener.BoundPort();
  SendFrom("127.0.0.1", port, WolList(1, {127, 0, 0, 0}, 8, 0x001a2b3c4d5eULL));
  Bytes inner = Short(600, 12, 0);
  inner.resize(inner.size() - 4);
  SendFrom("127.0.0.1", port, Variable("ORV13", 61, 26, "127.255.255.255", inner));
  auto now = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.PassUntil(now, [&] { return d.Logged("Forwarding to 127.255.255.255 refused"); }));
  for (int i = 0; i < 5; ++i)
    d.listener.GetPendingMessage(now += std::chrono::milliseconds(200));
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(d.commands.empty());
}

// The peer cache's group membership follows the UDP socket: each socket is handed over once
// it is open, again on a renewal, and taken back before it closes, on the listener's thread.
TEST(NotificationListener, SocketHookSeesEverySocketOpenAndClose) {
  struct Event {
    int fd;
    bool opened;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Event> events;
  auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return events.size();
  };
  auto waitFor = [&](std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count() < n && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    return count() >= n;
  };
  Received got;
  {
    NotificationThread thread(
        got.Sink(), [](const std::string&) { return true; }, nullptr);
    thread.Configure({true, 0, {}});
    ASSERT_NE(Received::PortOf(thread), 0);
    // A hook set while a socket is open is handed that socket at once.
    thread.SetSocketHook([&](int fd, bool opened) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back({fd, opened, std::this_thread::get_id()});
    });
    ASSERT_TRUE(waitFor(1));
    thread.RenewSocketHook();
    ASSERT_TRUE(waitFor(3));
    thread.Configure({true, 0, {}});  // a new socket: the old one closes first
    ASSERT_TRUE(waitFor(5));
  }  // the thread's end closes the last socket
  ASSERT_EQ(events.size(), 6u);
  const bool expected[] = {true, false, true, false, true, false};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].opened, expected[i]) << i;
    EXPECT_NE(events[i].fd, -1) << i;
    EXPECT_NE(events[i].thread, std::this_thread::get_id()) << i;
  }
  EXPECT_EQ(events[0].fd, events[3].fd);  // the renewal kept the socket
  EXPECT_EQ(events[4].fd, events[5].fd);
}

}  // namespace

}  // namespace orv::notify
