#pragma once
// HTTPServer: a single-threaded, poll-driven HTTP/1.1 server, plain or over TLS, serving the
// files of a document root (or handing chosen paths to plug-ins).
//
// One pass of Run: accept on the listening sockets, pump the writing connections, read the
// requests' heads, answer every complete request, and hand every kept-alive connection
// whose answer is done back to a new reader, with the bytes that came after its request.
// The loop sleeps in poll until a descriptor is ready, with a descriptor of its own that
// the stop event makes readable, so Run returns as soon as the stop event is set. It wakes
// on its own at least every 10 ms while it holds proven connections, connections let
// through from parking, answers or plug-in workers, at the paces below while it holds
// unproven connections alone, and never while it holds nothing.
//
// Connections and the limit: a connection proves itself by a TLS handshake whose peer
// AdmitPeer admits (on a server without TLS, by a complete request head). MaxConnections
// counts proven connections alone, while read or answered. Connections not (yet) proven are
// accepted whenever one is pending, into a pool of at most UnprovenConnectionLimit (a
// quarter of the descriptor limit, at most kMaxUnprovenConnections), and read at paces of
// their own however fast their bytes trickle in; one peer (one address, one client
// certificate) holds at most PlacesPerPeer places, its further connections parked, unread.
// Which connection is read, waits or is let on, and when: ConnectionAdmission
// (net/server/connection_admission.h). However many clients there are and however they
// trickle, a peer that proves itself is served at once and the pool costs the serving
// thread a bounded share of its time. A connection that waits unread and whose peer has
// left gives its place back within kUnprovenPace.
//
// Time-out of a reading connection: the TLS handshake and the request head must be done
// within ReadTimeOut of the accept (for a later request of a kept-alive connection, of its
// hand-back to reading; for a connection the owner refused, still of the accept; for one let
// through from parking or given a place after a wait, of that moment), however slowly the
// bytes trickle in; an unproven connection's is checked at its pace. A parked connection
// waits at most ParkedWait (kParkedWait) from its parking instead.
//
// Against slow proven clients, which hold places, the head deadline (the server's own,
// beside the configuration's settings): a proven connection's head must be whole within
// HeadDeadline (kHeadDeadline) of its beginning: for a new connection its accept (the TLS
// handshake counts too), for one let through from parking the moment it was (its
// handshake, checked from then on, counts too), for one that waited for a place the moment
// it got one, for the next request of a kept-alive connection its first byte (the idle
// wait before it stays ReadTimeOut's). And while it holds a place that another connection
// waits for, its head must have come at HeadMinRate (kHeadMinRate bytes a second) at least,
// counted from when it took the place (for a kept-alive one, from the next head's first
// byte), after half a second's grace (ReadingHTTPConnection::kRateGrace): a peer of the
// subnet sends its head at once, so a place held by a client that trickles comes free
// within a second for whoever waits, while one nobody waits for costs no new handshake. A
// connection past either is closed and logged, as one past ReadTimeOut is.
//
// Memory: when the connections held fall to none after at least kReleaseAfterConnections
// were accepted since the last time, the allocator gives what they took back to the system
// (malloc_trim; under AddressSanitizer its quarantine is purged first).
//
// Admission (AllowRequest, overridden by the owner, e.g. a client-certificate check):
//   0 plain connection where TLS is wanted: redirect to https at the configured HostName
//     (403 for requesters older than 10.0.7.0)
//   1 forbidden (403);  2 allowed;  anything else: no answer
//
// Construction binds the listening sockets (retrying a busy port every 30 s until the stop
// event; a stop during the binding raises HTTPServerInitalizationError) unless sockets are
// handed in, and makes the TLS context the configuration asks for; SetSSLContext installs
// one instead. Construct, Run and destroy on one thread; the destructor sets the stop event
// and joins every plug-in worker before it frees anything.
//
// Example:
//   HTTPPlugInRegistry registry;
//   EventMaster stop;
//   HTTPServer server(config, registry, stop);
//   server.SetSSLContext(MakeSharedSslContext(cert, key, config.CipherList, true, true));
//   server.Run();              // until UnixPlatform::SetEvent(stop) from another thread

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/event.h"
#include "net/server/connection_admission.h"
#include "net/server/plugin_registry.h"
#include "net/server/request_reader.h"
#include "net/server/server_configuration.h"
#include "net/server/server_logger.h"
#include "net/server/server_sockets.h"
#include "net/server/thread_group.h"
#include "net/server/writing_pool.h"

namespace orv::server {

class HTTPServerInitalizationError : public base::DebuggableException {};

class HTTPServer {
 public:
  HTTPServer(const HTTPServerConfiguration& configuration, HTTPPlugInRegistry& registry,
             base::EventMaster& stop, std::vector<ServerSocket>* sockets = nullptr);
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;
  virtual ~HTTPServer();

  static constexpr std::uint32_t kMaxUnprovenConnections = 256;
  // New unproven connections are read once per kUnprovenPace at most, however fast they
  // trickle (a peer's handshake takes a few such steps); those held longer than the grace,
  // or refused, at the slower kStalePace: what they send can only end in a refusal or a
  // time-out.
  static constexpr base::TimeInterval kUnprovenPace = ConnectionAdmission::kUnprovenPace;
  static constexpr base::TimeInterval kUnprovenGrace = ConnectionAdmission::kUnprovenGrace;
  static constexpr base::TimeInterval kStalePace = ConnectionAdmission::kStalePace;
  // A peer of the subnet sends its handshake and head in milliseconds; ten seconds leave a
  // slow or busy one ample room (the unproven pool reads a stale one twice a second) and
  // bound how long a dripping peer holds a place to a sixth of ReadTimeOut's default.
  static constexpr base::TimeInterval kHeadDeadline = base::TimeInterval(10000000);  // 10 s
  // Bytes a second: a header line every few seconds holds no place.
  static constexpr std::uint32_t kHeadMinRate = 128;
  // A peer's connection parked behind its own others (or behind other agents of its address)
  // waits for one of them to end: a transfer of the peer cache on the subnet ends within
  // minutes, and ten of them still bound how long a client that never gets a place holds a
  // descriptor.
  static constexpr base::TimeInterval kParkedWait = base::TimeInterval(600000000);  // 10 min
  // A flood, or a day's share of peers: this many connections accepted.
  static constexpr std::uint32_t kReleaseAfterConnections = 64;

  void SetSSLContext(SharedSslContext context) { context_ = std::move(context); }
  void Run();
  // Every connection held: read, waiting for a place, parked, or answered.
  std::uint32_t TotalConnectionCount() const { return admission_.Total(); }
  // Proven connections read or answered: what MaxConnections bounds.
  std::uint32_t AdmittedConnectionCount() const { return admission_.Admitted(); }
  // Connections not proven, read, parked or answered: what UnprovenConnectionLimit bounds.
  std::uint32_t UnprovenConnectionCount() const { return admission_.Unproven(); }
  std::uint32_t UnprovenConnectionLimit() const { return unprovenLimit_; }
  // Unproven connections read at kStalePace.
  std::uint32_t StaleConnectionCount() const {
    return static_cast<std::uint32_t>(admission_.Of(Stage::kStale).size());
  }
  // Connections waiting, unread, for their peer's share of places (part of the pool): for
  // their address's before their handshakes, for their certificate's after them.
  std::uint32_t ParkedConnectionCount() const { return admission_.Parked(); }
  // How often the allocator was asked to give memory back after a flood (any thread).
  std::uint32_t MemoryReleaseCount() const { return memoryReleases_.load(); }
  void CloseWritingConnections() { pool_.CloseAll(); }
  void LogTLSCiphers();
  // The port of the first listening socket (the system's pick when Port is 0).
  std::uint16_t ListeningPort() const;
  bool Stopping() const { return stopping_; }

 protected:
  // Once per pass over the sockets, for a server that watches its connections; the base
  // server watches none.
  virtual void OnPumpingSockets() {}
  virtual std::uint32_t AllowRequest(HTTPRequestParameters& request, HTTPPlugIn* plugIn);
  // Whether the peer of a TLS connection whose handshake has just finished is one this
  // server serves (asked once per connection); the base server admits every peer.
  virtual bool AdmitPeer(ConnectedSocket&) { return true; }
  // The head deadline of proven connections (see above).
  virtual base::TimeInterval HeadDeadline() const { return kHeadDeadline; }
  // The minimum rate of a placed connection's head, bytes a second (see above); 0: none.
  virtual std::uint32_t HeadMinRate() const { return kHeadMinRate; }
  // How long a parked connection waits for its peer's share (see above).
  virtual base::TimeInterval ParkedWait() const { return kParkedWait; }
  // The most places one peer (one address, one client certificate) may hold; 0: no cap.
  virtual std::uint32_t PlacesPerPeer() const { return 0; }
  // Writes the owner's request log line; a failure is logged and the request still answered.
  virtual void LogRequest(const HTTPRequestParameters&) {}
  virtual bool ProcessExternalRequest(const std::shared_ptr<HTTPRequestParameters>&,
                                      const std::atomic<bool>& /*stopping*/,
                                      const HTTPServerConfiguration&) {
    return false;
  }

 private:
  using Stage = ConnectionAdmission::Stage;
  // Which unproven stages a pass reads: new ones, stale ones.
  struct PassKinds {
    bool fresh = false, stale = false;
  };
  // How long a pass may wait in poll.
  base::TimeInterval PassWait(PassKinds kinds, base::TimeInterval sinceFresh,
                              base::TimeInterval sinceStale) const;
  void AddSocketsForSelect(SocketSet& set, PassKinds kinds);
  void PumpSockets(SocketSet& set, PassKinds kinds);
  void PumpReadingConnections(Stage stage, SocketSet& set, base::TimeMark passTime);
  // Whether an unproven connection has now proven itself (judged after each read).
  bool Prove(ConnectedSocket& socket, bool headComplete);
  // After a flood (see above), once nothing is held.
  void ReleaseMemoryAfterFlood();
  void Accept(const ServerSocket& socket, base::TimeMark passTime);
  void ProcessRequest(const std::shared_ptr<HTTPRequestParameters>& request);
  void ProcessFileRequest(const std::shared_ptr<HTTPRequestParameters>& request);
  std::string RedirectAuthority() const;

  const HTTPServerConfiguration& configuration_;
  HTTPServerLogger& logger_;
  HTTPPlugInRegistry& registry_;
  base::EventMaster& stop_;
  std::atomic<bool> stopping_{false};
  SharedSslContext context_;
  // Every connection read, waiting, parked or answered.
  ConnectionAdmission admission_;
  std::uint32_t unprovenLimit_ = kMaxUnprovenConnections;
  WritingHTTPConnectionPool pool_;
  std::vector<ServerSocket> ownSockets_;
  std::vector<ServerSocket>* sockets_;
  ThreadGroup threads_;
  // The poll set, made anew every pass in place.
  SocketSet set_;
  // Connections accepted since the memory was last given back.
  std::uint64_t acceptedSinceRelease_ = 0;
  std::atomic<std::uint32_t> memoryReleases_{0};
};

}  // namespace orv::server
