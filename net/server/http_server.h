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
// counts proven connections alone, while read or answered; one proven while all are taken
// waits, unread, until one ends. Connections not (yet) proven are accepted whenever one is
// pending, into a pool of at most UnprovenConnectionLimit (a quarter of the descriptor
// limit, at most kMaxUnprovenConnections): when it is full, the oldest unproven connection
// being read is closed for the newcomer. They are read and answered (refusals, redirects)
// as any other, but in lists of their own, each pumped at a pace however fast its bytes
// trickle in: a new connection once per kUnprovenPace; one still unproven kUnprovenGrace
// after its accept, or whose TLS peer was refused, once per kStalePace, taking every byte
// come since; one let through from parking (below), of which there are few, at every pass
// until its peer is judged. However many there are and however they trickle, a peer that
// proves itself is served at once and the pool costs the serving thread a bounded share of
// its time.
//
// Time-out of a reading connection: the TLS handshake and the request head must be done
// within ReadTimeOut of the accept (for a later request of a kept-alive connection, of its
// hand-back to reading; for a connection the owner refused, still of the accept), however
// slowly the bytes trickle in; an unproven connection's is checked at its pace.
//
// Against slow proven clients, which hold places, two more bounds (the server's own, beside
// the configuration's settings):
//   head deadline    a proven connection's head must be whole within HeadDeadline
//                    (kHeadDeadline) of its beginning: for a new connection its accept (the
//                    TLS handshake counts too), for one let through from parking the moment
//                    it was (its handshake, checked from then on, counts too), for one that
//                    waited for a place the moment it got one, for the next request of a
//                    kept-alive connection its first byte (the idle wait before it stays
//                    ReadTimeOut's). A connection past it is closed and logged, as one past
//                    ReadTimeOut is.
//   places per peer  one peer may hold at most PlacesPerPeer places (read, waiting or
//                    answered), counted by client certificate (0, the base server's: no cap
//                    beyond MaxConnections), so that the other places stay free for other
//                    peers. An address (one host, or many behind one shared address) that
//                    holds that many places, with the connections let through for them, has
//                    its further connections parked: each waits in the pool, unread, before
//                    any TLS work, and the oldest parked one of the address is let through,
//                    to be read from then on, once the address has room again or, while it
//                    has none, once no other of its connections is in its handshake: one at
//                    a time, each under the head deadline from then on, and only while the
//                    pool has room and has given up none of its connections for a newcomer
//                    within kUnprovenGrace (a handshake is worth its cost only while the
//                    pool keeps what it holds). Once the handshake is done the certificate
//                    decides, whatever the address holds: one with places left takes a
//                    place (or waits for one); one that holds its share is parked again,
//                    unread, and the oldest such connection of the certificate takes the
//                    next place it leaves. A parked connection waits at most ParkedWait
//                    (kParkedWait) from its parking, far longer than a peer's transfer
//                    lasts. When the pool needs room, the oldest parked connection not yet
//                    in its handshake gives way before any other, one parked after its
//                    handshake as the oldest unproven ones do. Each closing of a parked
//                    connection is logged, one line a second at most, as are the parkings
//                    after the handshake.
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
  // New unproven connections are read once per this time at most, however fast they
  // trickle; a peer's handshake takes a few such steps.
  static constexpr base::TimeInterval kUnprovenPace = base::TimeInterval(50000);  // 50 ms
  // Unproven connections held longer than the grace, or refused, are read at the slower
  // pace: what they send can only end in a refusal or a time-out.
  static constexpr base::TimeInterval kUnprovenGrace = base::TimeInterval(1000000);  // 1 s
  static constexpr base::TimeInterval kStalePace = base::TimeInterval(500000);       // 500 ms
  // A peer of the subnet sends its handshake and head in milliseconds; ten seconds leave a
  // slow or busy one ample room (the unproven pool reads a stale one twice a second) and
  // bound how long a dripping peer holds a place to a sixth of ReadTimeOut's default.
  static constexpr base::TimeInterval kHeadDeadline = base::TimeInterval(10000000);  // 10 s
  // A peer's connection parked behind its own others (or behind other agents of its address)
  // waits for one of them to end: a transfer of the peer cache on the subnet ends within
  // minutes, and ten of them still bound how long a client that never gets a place holds a
  // descriptor.
  static constexpr base::TimeInterval kParkedWait = base::TimeInterval(600000000);  // 10 min
  // A flood, or a day's share of peers: this many connections accepted.
  static constexpr std::uint32_t kReleaseAfterConnections = 64;

  void SetSSLContext(SharedSslContext context) { context_ = std::move(context); }
  void Run();
  // Every connection held: read, waiting for a place, or answered.
  std::uint32_t TotalConnectionCount() const;
  // Proven connections read or answered: what MaxConnections bounds.
  std::uint32_t AdmittedConnectionCount() const;
  // Connections not proven, read or answered: what UnprovenConnectionLimit bounds.
  std::uint32_t UnprovenConnectionCount() const;
  std::uint32_t UnprovenConnectionLimit() const { return unprovenLimit_; }
  // Unproven connections read at kStalePace.
  std::uint32_t StaleConnectionCount() const { return static_cast<std::uint32_t>(stale_.size()); }
  // Connections waiting, unread, for their peer's share of places (part of the pool): for
  // their address's before their handshakes, for their certificate's after them.
  std::uint32_t ParkedConnectionCount() const {
    return static_cast<std::uint32_t>(parked_.size() + certificateParked_.size());
  }
  // Proven connections read, waiting or answered of one address, and of one certificate
  // digest (ConnectedSocket::peerCertificate; none counted for an empty one).
  std::uint32_t PlacesOfAddress(const http::IPAddressUnified& address) const;
  std::uint32_t PlacesOfCertificate(const std::string& digest) const;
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
  using Readers = std::list<std::unique_ptr<ReadingHTTPConnection>>;
  // Which unproven lists a pass reads: new ones, stale ones.
  struct PassKinds {
    bool fresh = false, stale = false;
  };
  // How long a pass may wait in poll.
  base::TimeInterval PassWait(PassKinds kinds, base::TimeInterval sinceFresh,
                              base::TimeInterval sinceStale) const;
  void AddSocketsForSelect(SocketSet& set, PassKinds kinds);
  void PumpSockets(SocketSet& set, PassKinds kinds);
  // A new unproven connection that can now wait at the slower pace.
  bool IsStale(const ConnectedSocket& socket, base::TimeMark passTime) const;
  void PumpReadingConnections(Readers& list, SocketSet& set, base::TimeMark passTime);
  // Whether an unproven connection has now proven itself (judged after each read).
  bool Prove(ConnectedSocket& socket, bool headComplete);
  void AdmitWaiting(base::TimeMark passTime);
  // Whether a connection that has just proven itself may take (or wait for) a place: its
  // certificate holds fewer than PlacesPerPeer.
  bool CertificateHasRoom(const ConnectedSocket& socket) const;
  // Places of an address with the connections let through for them and still unproven.
  std::uint32_t ShareOfAddress(const http::IPAddressUnified& address) const;
  bool HasParked(const http::IPAddressUnified& address) const;
  // Lets parked connections through, oldest first: those before their handshakes to them,
  // those after them to the places their certificates have left; closes those past their
  // ParkedWait.
  void PumpParked(base::TimeMark passTime, bool checkTimeOuts);
  // After a flood (see above), once nothing is held.
  void ReleaseMemoryAfterFlood();
  // A connection refused for its peer's share: one line a second at most, which counts the
  // refusals left out since the last one (a flood of them would flood the log).
  void LogRefusal(const std::string& text, base::TimeMark passTime);
  bool CloseOldestUnproven();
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
  // Proven connections being read, each with its place under MaxConnections.
  Readers readers_;
  // Connections not proven, being read: the pool, new ones and stale ones, and those let
  // through from parking, read at every pass until their peers are judged (an address's
  // share of them at most, or one while it has no room).
  Readers unproven_;
  Readers stale_;
  Readers unparked_;
  // Proven connections waiting, unread, for a place under MaxConnections, oldest first.
  Readers waiting_;
  // New connections waiting, unread, for their address's share of places, oldest first.
  Readers parked_;
  // Proven connections whose certificates held their shares when they proved themselves,
  // waiting, unread, for one of those places, oldest first.
  Readers certificateParked_;
  std::uint32_t unprovenLimit_ = kMaxUnprovenConnections;
  WritingHTTPConnectionPool pool_;
  std::list<std::shared_ptr<HTTPRequestParameters>> inProgress_;
  std::vector<ServerSocket> ownSockets_;
  std::vector<ServerSocket>* sockets_;
  ThreadGroup threads_;
  // The poll set, made anew every pass in place.
  SocketSet set_;
  // Connections accepted since the memory was last given back.
  std::uint64_t acceptedSinceRelease_ = 0;
  std::atomic<std::uint32_t> memoryReleases_{0};
  base::TimeMark lastRefusalLine_;
  // When the pool last gave a connection up for a newcomer.
  base::TimeMark lastGiveWay_;
  bool gaveWay_ = false;
  std::uint64_t refusalsLeftOut_ = 0;
  bool refusalLogged_ = false;
};

}  // namespace orv::server
