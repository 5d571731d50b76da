#pragma once

// The persistent connection to the relay, for agents the relay's datagrams cannot reach: a
// keep-alive HTTP request that the relay answers and then keeps open, writing the same
// framed notifications into it. Its socket is read by the NotificationListener's passes.
//
//   PersistentSettings    the relay (host, port), this computer's id, the back-off, TLS and
//                         the proxy
//   PersistentConnection  opens the connection when due, hands its socket to the listener,
//                         and after a failed open or a lost connection (the relay restarted,
//                         the network broke) opens it again after a back-off that doubles
//                         from the first retry up to the longest, and restarts after a
//                         successful open
//
// TLS: with `tls` the connection is a TLS session (OpenSSL, net/http/direct_tls.h) checked as
// the agent's other relay connections are: with the client credentials, the relay must
// prove itself against the deployment's store before the agent's certificate is sent.
// Proxy: with a proxy host the connection is a CONNECT tunnel through it (Basic
// Proxy-Authorization when a user is set), TLS inside the tunnel to the relay.
//
// Heartbeats: the relay announces a period in its answer head
// ("x-velkor-persistent-hb-frequency") and renews it with heartbeat notifications (27),
// which the listener hands here. While a period is set, each period plus 5 seconds without
// a heartbeat counts as missed; the fourth such check closes the connection (a relay that
// stalls, or a stream that brings only garbage) and it is reopened with the back-off.
//
// The relay can ask for the connection (28: opened at the next pass, the retries afresh)
// and can show that its datagrams reach the agent (25 by UDP): an open connection is kept
// while it lasts, but once it is closed it is not opened again until the next request or
// configuration.
//
// Messages of the connection come from the relay: the listener acts on them as on the
// relay's datagrams. Nothing received on it is ever sent on to another address.
//
// Threads: the listener's thread only.
//
// Example:
//   PersistentConnection relay(listener);
//   relay.Configure({"127.0.0.1", 52311, 1001});
//   for (;;) { relay.Pass(std::chrono::steady_clock::now()); listener.GetPendingMessage(); }

#include <chrono>
#include <cstdint>
#include <string>

#include <memory>

#include "net/notify/notification_listener.h"
#include "trust/credentials/client_authentication.h"

class DirectTlsSession;

struct PersistentSettings {
  std::string host;
  std::uint16_t port = 0;
  std::uint64_t computerId = 0;
  std::chrono::milliseconds firstRetry{1000};
  std::chrono::milliseconds longestRetry{60000};
  // Reopens after a failed open or a lost connection, counted from Configure; once they
  // are spent the connection stays closed until the next Configure (registration).
  std::uint32_t retryLimit = 4;
  bool tls = false;
  bool requireTls12 = false;
  ClientAuthenticationCredentials credentials;
  std::string proxyHost;  // empty: no proxy
  std::uint16_t proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
};

class PersistentConnection {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PersistentConnection(NotificationListener& listener,
                                NotificationListener::Log log = nullptr);
  PersistentConnection(const PersistentConnection&) = delete;
  PersistentConnection& operator=(const PersistentConnection&) = delete;
  ~PersistentConnection();

  // Opens at the next pass (an open connection is closed first).
  void Configure(const PersistentSettings& settings);
  void Close();
  void Pass(Clock::time_point now);

  bool IsOpen() const { return fd_ != -1; }
  // The retries were spent: closed until the next Configure.
  bool GaveUp() const { return gaveUp_; }
  // A heartbeat notification with the relay's period in seconds (0 ends supervision); taken
  // at the time of the last pass.
  void ReceivedHeartbeat(std::uint32_t interval);
  // A reachability ping that came by UDP: the connection is not needed.
  void UdpReaches();
  // The relay asks for the connection: opened at the next pass.
  void Prepare();
  // The relay's heartbeat period in seconds (0: none announced).
  std::uint32_t HeartbeatInterval() const { return heartbeat_; }
  std::uint32_t MissedHeartbeats() const { return missed_; }
  // Successful opens so far.
  std::uint32_t Opens() const { return opens_; }

 private:
  bool Open();
  bool OpenOn(int fd);
  void Lost(Clock::time_point now);
  void CheckHeartbeat(Clock::time_point now);

  NotificationListener& listener_;
  NotificationListener::Log log_;
  PersistentSettings settings_;
  bool configured_ = false;
  int fd_ = -1;
  std::unique_ptr<DirectTlsSession> tls_;
  std::uint32_t heartbeat_ = 0;
  std::uint32_t missed_ = 0;
  Clock::time_point lastHeartbeat_{};
  Clock::time_point lastPass_{};
  std::uint32_t opens_ = 0;
  std::chrono::milliseconds backoff_{0};
  Clock::time_point due_{};
  bool lost_ = false;
  std::uint32_t reopens_ = 0;
  bool udpReceived_ = false;
  bool gaveUp_ = false;
};

// The heartbeat period of a relay's answer head: the value of
// "x-velkor-persistent-hb-frequency:" (exact case, at a line start), 0 without it; a value
// that is not a numeral leaves previous unchanged.
std::uint32_t HeartbeatOf(const std::string& head, std::uint32_t previous);
