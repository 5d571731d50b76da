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
// sender's address and are passed on whatever their source; their consumer checks the peer.
// A receive error on the UDP socket shuts the listener until the next configuration.
// The socket hook (the peer cache's group membership) is called with each UDP socket just
// after it opens (true) and just before it closes (false), on the listener's thread.
//
// Threads: NotificationListener on one thread at a time; NotificationThread's Configure,
// Stop and BoundPort on any thread.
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
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agent/control/control_commands.h"
#include "net/notify/notification_format.h"

class PersistentConnection;
struct PersistentSettings;

class NotificationListener {
 public:
  using Sink = std::function<void(const ControlCommand&)>;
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

  // (Re)opens the UDP socket on port (0: any free port). False when none opened.
  bool ListenTo(std::uint16_t port);
  void Shutdown();
  bool Listening() const { return udp_ != -1; }
  // The UDP socket's port, 0 when not listening.
  std::uint16_t BoundPort() const { return boundPort_; }

  // The persistent connection's socket: its bytes are read as a stream of messages. The
  // listener does not own it; zero bytes or an error detach it and call closed. already:
  // bytes of the stream read before it was handed over.
  void AttachStream(int fd, std::function<void()> closed, ConstData already = {});
  void DetachStream();

  // One pass: reads every waiting datagram and stream byte. False when the UDP socket failed
  // (the listener is then shut).
  bool GetPendingMessage();

 private:
  void Datagram(const unsigned char* bytes, std::size_t n, const std::string& sender);
  void Deliver(ConstData message, const std::string& sender, bool trusted);
  bool ReadStream();

  Sink sink_;
  SenderCheck fromRelay_;
  Log log_;
  SocketHook socketHook_;
  int udp_ = -1;
  std::uint16_t boundPort_ = 0;
  int stream_ = -1;
  std::function<void()> streamClosed_;
  StreamFramer framer_;
  DuplicateWindow seen_;
};

struct ListenConfiguration {
  bool listen = false;
  std::uint16_t port = 0;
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
  // The listener's socket hook, and its renewal (after the peer cache chose another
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
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<ListenConfiguration> pending_;
  std::unique_ptr<PersistentSettings> pendingPersistent_;
  std::optional<NotificationListener::SocketHook> pendingHook_;
  bool renewHook_ = false;
  std::uint16_t port_ = 0;
  bool stop_ = false;
  std::thread thread_;
};
