#pragma once

// The persistent connection to the relay, for agents the relay's datagrams cannot reach: a
// keep-alive HTTP request that the relay answers and then keeps open, writing the same
// framed notifications into it. Its socket is read by the NotificationListener's passes.
//
//   PersistentSettings    the relay (host, port), this computer's id, the retry interval
//                         and limit, TLS and the proxy
//   PersistentConnection  a state machine (PersistentConnectionStatus) driven by Pass(now):
//                         prepared, it opens about 60 seconds later (never sooner than 60
//                         seconds after the last attempt) and hands its socket to the
//                         listener; after a failed open or a lost connection it is opened
//                         again one retry interval after the last (re)start, at most
//                         retryLimit times counted from the last Prepare, then it stays
//                         closed until the next Prepare
//
// TLS: with `tls` the connection is a TLS session (OpenSSL, net/http/direct_tls.h) checked as
// the agent's other relay connections are: with the client credentials, the relay must
// prove itself against the deployment's store before the agent's certificate is sent.
// Proxy: with a proxy host the connection is a CONNECT tunnel through it (Basic
// Proxy-Authorization when a user is set), TLS inside the tunnel to the relay.
//
// Heartbeats: the relay announces a period in its answer head
// ("x-velkor-persistent-hb-frequency") and renews it with heartbeat notifications (27),
// which the main loop hands here through NotificationThread::ReceivedHeartbeat. While a period is
// set, each period plus 5 seconds without a heartbeat counts as missed; the fourth such check
// closes the connection (a relay that stalls, or a stream that brings only garbage) and it is
// reopened as any lost connection.
//
// The relay can ask for the connection (28, served on the listener's thread: Prepare, the
// retries afresh) and can show that its datagrams reach the agent (25 by UDP, which the main
// loop hands here through NotificationThread::MarkReachabilityPing): an open connection is
// kept while it lasts, but the next open attempt closes it for good (status 5) until the next
// Prepare. A 25 over the connection itself shows nothing about UDP: it is only logged.
//
// Messages of the connection come from the relay: the listener acts on them as on the
// relay's datagrams. Nothing received on it is ever sent on to another address.
//
// The parked UDP socket: a listening socket on the listen port that the listener takes over
// at its next ListenTo instead of opening its own. It is opened at start-up, before the
// listener runs (StartPersistentUDPListener), and, while the connection is enabled, a
// listener restart parks the listener's socket here (ResetPersistentConnection) so that it
// is not closed: datagrams that arrive meanwhile wait in it. The slot owns its descriptor:
// StopUDPListener and the destruction close it.
//
// Threads: the listener's thread only, except the enabled flag and the parked slot
// (SetEnabled, IsEnabled, StartPersistentUDPListener, IsUDPListening, the two moves and
// StopUDPListener), which any thread may use: each is one atomic step, so a descriptor is
// held by exactly one side at every moment.
//
// Example:
//   PersistentConnection relay(listener);
//   relay.Configure({"127.0.0.1", 52311, 1001}, std::chrono::steady_clock::now());
//   for (;;) { relay.Pass(std::chrono::steady_clock::now()); listener.GetPendingMessage(); }

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "exchange/notify/notification_listener.h"
#include "trust/credentials/client_authentication.h"

namespace orv::http {
class DirectTlsSession;
}  // namespace orv::http

namespace orv::notify {

struct PersistentSettings {
  std::string host;
  std::uint16_t port = 0;
  std::uint64_t computerId = 0;
  // Seconds from the last (re)start to the next reopen after a failure (1 at least).
  std::uint32_t retryInterval = 180;
  // Reopens after a failed open or a lost connection, counted from the last Prepare; once
  // they are spent the connection stays closed until the next Prepare (registration, 28).
  std::uint8_t retryLimit = 4;
  bool tls = false;
  bool requireTls12 = false;
  credentials::ClientAuthenticationCredentials credentials;
  std::string proxyHost;  // empty: no proxy
  std::uint16_t proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
};

enum class PersistentConnectionStatus : std::uint8_t {
  Opening = 1,         // opened when the 60 seconds since the last attempt are over
  Open = 2,            // heartbeats supervised
  Broken = 3,          // reopened after the retry interval
  CloseRequested = 4,  // closed at the next pass
  Closed = 5,
};

class PersistentConnection {
 public:
  using Clock = std::chrono::steady_clock;
  // No open sooner than this after the last attempt (or the Prepare).
  static constexpr std::chrono::seconds kOpenDelay{60};

  explicit PersistentConnection(NotificationListener& listener,
                                NotificationListener::Log log = nullptr);
  PersistentConnection(const PersistentConnection&) = delete;
  PersistentConnection& operator=(const PersistentConnection&) = delete;
  ~PersistentConnection();

  // With a relay host: Prepare (the connection opens about 60 seconds later); without one
  // the connection is closed at the next pass.
  void Configure(const PersistentSettings& settings, Clock::time_point now);
  // Closes the socket now: status 5.
  void Close();
  void Pass(Clock::time_point now);

  PersistentConnectionStatus Status() const { return status_; }
  bool IsOpen() const { return status_ == PersistentConnectionStatus::Open; }
  bool IsOpening() const { return status_ == PersistentConnectionStatus::Opening; }
  // A heartbeat notification with the relay's period in seconds (0 ends supervision),
  // taken at now.
  void ReceivedHeartbeat(std::uint32_t interval, Clock::time_point now);
  // A reachability ping that came by UDP: the connection is not needed.
  void UdpReaches();
  // The relay asks for the connection: status 1, opened about 60 seconds after now, the
  // reopen attempts afresh. Nothing without a relay host.
  void Prepare(Clock::time_point now);
  // Reopens since the last Prepare.
  std::uint32_t ReopenAttempts() const { return reopens_; }
  // The relay's heartbeat period in seconds (0: none announced).
  std::uint32_t HeartbeatInterval() const { return heartbeat_; }
  std::uint32_t MissedHeartbeats() const { return missed_; }
  // Successful opens so far.
  std::uint32_t Opens() const { return opens_; }

  // The persistent connection setting: while it is on, a listener restart keeps the UDP
  // socket (ResetPersistentConnection).
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }

  // Start-up, before the listener listens: the parked slot's socket is replaced by a new
  // UDP listening socket on port (0: any free port), as the listener opens its own. False,
  // with the slot empty, when none could be bound.
  bool StartPersistentUDPListener(std::uint16_t port);
  // Whether the slot holds a socket.
  bool IsUDPListening() const { return parked_.load() != -1; }
  // Moves fd into the slot (fd becomes -1); a socket the slot held is closed. Moving -1
  // empties the slot.
  void CopyListenerToPersistentUDP(int& fd);
  // Moves the slot's socket into fd (the slot becomes -1; fd is -1 when it was empty). The
  // caller owns what fd held before: it is overwritten, not closed.
  void CopyPersistentUDPListener(int& fd);
  // Closes the slot's socket.
  void StopUDPListener();
  // At a listener restart, with the listener's UDP socket: while enabled, an open
  // connection is closed as broken (reopened after the retry interval) and one being opened
  // keeps opening; otherwise the connection is closed (status 5). While enabled, the socket is
  // handed to hook as closing and moves into the slot (udp becomes -1, true), and the
  // listener's shutdown leaves it open.
  bool ResetPersistentConnection(int& udp, const NotificationListener::SocketHook& hook);

 private:
  // 0 on success, otherwise an error code; httpStatus is the relay's answer status (0 when
  // none was read).
  int Open(int& httpStatus);
  int OpenOn(int fd, int& httpStatus);
  void OpenWhenDue(Clock::time_point now);
  void Reopen(Clock::time_point now);
  void CloseWith(PersistentConnectionStatus status);
  void CheckHeartbeat(Clock::time_point now);

  NotificationListener& listener_;
  NotificationListener::Log log_;
  PersistentSettings settings_;
  PersistentConnectionStatus status_ = PersistentConnectionStatus::Closed;
  int fd_ = -1;
  std::unique_ptr<http::DirectTlsSession> tls_;
  std::uint32_t heartbeat_ = 0;
  std::uint32_t missed_ = 0;
  Clock::time_point lastHeartbeat_{};
  Clock::time_point lastPass_{};
  std::uint32_t opens_ = 0;
  Clock::time_point lastOpenAttempt_{};
  // Start of the current reopen window; unset (epoch) until the first Prepare.
  Clock::time_point windowStart_{};
  bool lost_ = false;
  std::uint32_t reopens_ = 0;
  bool udpReceived_ = false;
  std::atomic<bool> enabled_{false};
  std::atomic<int> parked_{-1};
};

// The heartbeat period of a relay's answer head: the value of
// "x-velkor-persistent-hb-frequency:" (exact case, at a line start), 0 without it; a value
// that is not a numeral leaves previous unchanged.
std::uint32_t HeartbeatOf(const std::string& head, std::uint32_t previous);

}  // namespace orv::notify
