#pragma once

// The listener of relay notifications: a UDP socket on the agent's listen port (one
// dual-stack socket, or IPv4 alone where IPv6 is missing) and, while one is open, the
// persistent connection's stream. Each pass reads what waits without blocking, decodes it
// and hands every command to the sink.
//
//   NotificationListener  the sockets and one pass (GetPendingMessage)
//   NotificationThread    a thread that runs the passes about ten times a second and takes
//                         the listen configuration and the persistent connection's
//                         settings from other threads
//
// Only the relay may wake the agent: a datagram is acted on when the sender check accepts
// its address (the relay's); others are dropped with a log line. Messages of the persistent
// connection come from the relay by construction. Peer-cache messages ("ORVXK") carry the
// sender's address and are passed on whatever their source, but only as peer-cache
// commands (29): any other command in a peer's message is dropped; the consumer checks the
// peer.
// A receive error on the UDP socket shuts the listener until the next configuration. A port
// that could not be bound (another process holds it) is tried again in the passes, the wait
// doubling from kFirstBindRetry to kLongestBindRetry, until it binds or the next
// configuration: an agent is never left deaf until its next registration.
// The socket hook (the peer cache's group membership) is called with each UDP socket just
// after it opens (true) and just before it closes (false), on the listener's thread.
//
// Wake-on-LAN forwarding (exchange/notify/wake_on_lan.h), while configured: the relay's lists
// ("ORV12", from the relay only; a list repeating the previous list's id is dropped) fill
// the MAC table, magic packets heard from the subnet ("ORVWol") are counted, and each pass
// broadcasts the packets due to the subnet's broadcast address at the bound port.
//
// The persistent connection's commands: a heartbeat (27) and a reachability ping that came
// by datagram (25) go to the sink, as the main loop hands them to the connection
// (NotificationThread::ReceivedHeartbeat, MarkReachabilityPing); a request to open the
// connection (28) and a ping over the connection's own stream go to the connection handler;
// a forwarding request (26) is sent on only to the configured subnet's broadcast address,
// and a request naming any other address is refused with a log line.
//
// A listener restart while the persistent connection is enabled keeps the UDP socket: it is
// parked in the connection (exchange/notify/persistent_connection.h) and taken back, so the port
// stays bound and datagrams that arrived meanwhile are still read. The socket parked at
// start-up is taken over the same way. A parked socket bound to another port than the one
// asked for is closed and a new one opened.
//
// Threads: NotificationListener on one thread at a time; NotificationThread's Configure,
// ConfigurePersistent, ReceivedHeartbeat, MarkReachabilityPing, Stop and BoundPort on any
// thread.
//
// Example:
//   NotificationThread t(sink, [](const std::string& a) { return a == relay; }, log);
//   t.Configure({true, 6603});
//   ...
//   t.Stop();

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/control_commands.h"
#include "exchange/notify/notification_format.h"
#include "exchange/notify/wake_on_lan.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::notify {

class PersistentConnection;
struct PersistentSettings;

class NotificationListener {
 public:
  using Sink = std::function<void(const control::ControlCommand&)>;
  // The sender's address as text ("127.0.0.1", "::1"; IPv4 senders on the dual-stack
  // socket are given in IPv4 form): whether it is the relay.
  using SenderCheck = std::function<bool(const std::string& address)>;
  using Log = std::function<void(const std::string& line)>;
  using SocketHook = std::function<void(int fd, bool opened)>;

  NotificationListener(Sink sink, SenderCheck fromRelay, Log log);
  NotificationListener(const NotificationListener&) = delete;
  NotificationListener& operator=(const NotificationListener&) = delete;
  ~NotificationListener();

  // Set on the listener's thread; an open socket is handed to the new hook at once.
  void SetSocketHook(SocketHook hook);
  // The open socket handed to the hook again: closing, then opened.
  void RenewSocketHook();

  using Clock = std::chrono::steady_clock;
  using Broadcaster = std::function<void(std::uint16_t port, const BroadcastCommand&)>;

  // (Re)opens the UDP socket on port (0: any free port) and starts, changes or ends
  // wake-on-LAN forwarding. With a persistent connection set, the socket is parked there
  // and reused as described above. False when no socket opened; the port is then tried
  // again by the passes from now + kFirstBindRetry on.
  bool ListenTo(std::uint16_t port, const WOLForwardingParameters& wol, Clock::time_point now);
  bool ListenTo(std::uint16_t port, const WOLForwardingParameters& wol = {}) {
    return ListenTo(port, wol, Clock::now());
  }
  static constexpr std::chrono::seconds kFirstBindRetry{1};
  static constexpr std::chrono::seconds kLongestBindRetry{30};
  void Shutdown();
  bool Listening() const { return udp_ != -1; }
  // The UDP socket's port, 0 when not listening.
  std::uint16_t BoundPort() const { return boundPort_; }

  // Reads at most n bytes of the stream without blocking: the count, 0 at its end, -1 with
  // errno EAGAIN when nothing waits (another errno: broken).
  using StreamRead = std::function<long(unsigned char* into, std::size_t n)>;

  // The persistent connection's socket: its bytes are read as a stream of messages. The
  // listener does not own it; zero bytes or an error detach it and call closed. already:
  // bytes of the stream read before it was handed over. read: how its bytes are read (a TLS
  // session's); plain reads of the descriptor when empty.
  void AttachStream(int fd, std::function<void()> closed, base::ConstData already = {},
                    StreamRead read = nullptr);
  void DetachStream();

  // One pass: binds a port that failed when its retry is due, reads every waiting datagram
  // and stream byte, then broadcasts the magic packets due. False when the UDP socket failed
  // (the listener is then shut).
  bool GetPendingMessage(Clock::time_point now);
  bool GetPendingMessage() { return GetPendingMessage(Clock::now()); }

  // Command 28 from the relay, and 25 over the persistent connection: the command id, its
  // first argument, and whether it came as a datagram (not over the persistent connection).
  using ConnectionHandler =
      std::function<void(std::uint32_t command, std::uint32_t argument, bool byDatagram)>;
  void SetConnectionHandler(ConnectionHandler handler) { connection_ = std::move(handler); }
  // The connection that keeps the UDP socket across restarts (nullptr: none); it must
  // outlive the listener or be reset here first.
  void SetPersistentConnection(PersistentConnection* persistent) { persistent_ = persistent; }
  // The forwarding debug log (default: the log).
  void SetDebugLog(Log log) { debugLog_ = std::move(log); }
  // Where magic packets go out (default BroadcastWOLMessage); a test seam.
  void SetBroadcaster(Broadcaster b) { broadcaster_ = std::move(b); }
  const WOLActivity& WakeOnLan() const { return wol_; }

 private:
  void Datagram(const unsigned char* bytes, std::size_t n, const std::string& sender);
  void Deliver(base::ConstData message, const std::string& sender, bool trusted);
  bool WakeOnLanDatagram(base::ConstData message, const std::string& sender, bool trusted);
  void Forward(const control::ControlCommand& c);
  bool ReadStream();
  bool ReadDatagrams();
  void Opened();
  void RetryBind(Clock::time_point now);

  Sink sink_;
  SenderCheck fromRelay_;
  Log log_;
  SocketHook socketHook_;
  int udp_ = -1;
  std::uint16_t boundPort_ = 0;
  int stream_ = -1;
  std::function<void()> streamClosed_;
  StreamRead streamRead_;
  StreamFramer framer_;
  DuplicateWindow seen_;
  ConnectionHandler connection_;
  PersistentConnection* persistent_ = nullptr;
  Log debugLog_;
  Broadcaster broadcaster_;
  WOLActivity wol_;
  WOLActivityLogger wolLog_;
  std::optional<std::uint32_t> lastListId_;
  Clock::time_point now_{};
  // The port of a failed bind, while it is to be tried again at retryAt_.
  std::optional<std::uint16_t> retryPort_;
  Clock::time_point retryAt_{};
  Clock::duration retryWait_{};
};

// A UDP listening socket on port (0: any free port): one dual-stack socket, else IPv4;
// non-blocking and close-on-exec. -1 when none could be bound.
int OpenListeningSocket(std::uint16_t port);

struct ListenConfiguration {
  bool listen = false;
  std::uint16_t port = 0;
  WOLForwardingParameters wol;
};

class NotificationThread {
 public:
  NotificationThread(NotificationListener::Sink sink, NotificationListener::SenderCheck fromRelay,
                     NotificationListener::Log log);
  NotificationThread(const NotificationThread&) = delete;
  NotificationThread& operator=(const NotificationThread&) = delete;
  ~NotificationThread();

  // Applied at the thread's next pass.
  void Configure(const ListenConfiguration& configuration);
  // The persistent connection to the relay (an empty host: none).
  void ConfigurePersistent(const PersistentSettings& settings);
  // A heartbeat notification (27) with the relay's period in seconds, and a reachability
  // ping that came by UDP (25): PersistentConnection::ReceivedHeartbeat and UdpReaches at the
  // thread's next pass, after the configurations posted before them.
  void ReceivedHeartbeat(std::uint32_t interval);
  void MarkReachabilityPing();
  // The persistent connection setting (PersistentConnection::SetEnabled), at once.
  void SetPersistentEnabled(bool enabled);
  // Start-up, before the first Configure: opens the socket the listener then takes over
  // (PersistentConnection::StartPersistentUDPListener). False when it cannot be bound.
  bool StartPersistentUDPListener(std::uint16_t port);
  // The listener's socket hook (the seam "NotificationThread::SocketHook": the program hands
  // the socket to its peer cache), and its renewal (after the peer cache chose another
  // interface); both applied at the thread's next pass.
  void SetSocketHook(NotificationListener::SocketHook hook);
  void RenewSocketHook();
  // Ends the thread (joined); the sockets close.
  void Stop();
  // The port the listener holds, 0 when it does not listen.
  std::uint16_t BoundPort() const;

 private:
  void Run();

  NotificationListener listener_;
  std::unique_ptr<PersistentConnection> persistent_;
  mutable base::CheckedMutex mutex_;
  std::condition_variable wake_;
  std::optional<ListenConfiguration> pending_ ORV_GUARDED_BY(mutex_);
  // Calls on the persistent connection from other threads, in the order they were posted;
  // each takes the time of the pass that applies it.
  std::vector<std::function<void(PersistentConnection&, std::chrono::steady_clock::time_point)>>
      pendingPersistent_ ORV_GUARDED_BY(mutex_);
  std::optional<NotificationListener::SocketHook> pendingHook_ ORV_GUARDED_BY(mutex_);
  bool renewHook_ ORV_GUARDED_BY(mutex_) = false;
  std::uint16_t port_ ORV_GUARDED_BY(mutex_) = 0;
  bool stop_ ORV_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace orv::notify
