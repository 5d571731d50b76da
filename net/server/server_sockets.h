#pragma once
// The socket layer of the embedded HTTP server: exception-raising wrappers of the socket
// calls, the poll set the single serving thread waits on, the listening sockets and their
// binding, and one accepted connection (plain or TLS).
//
//   SocketSet         descriptors with the events asked for; built afresh every pass
//   ServerSocket      one listening, non-blocking, close-on-exec socket
//   ConnectedSocket   one accepted connection; TLS starts on its first Read
//   TryBind           one listening socket per address of the bind list
//   TryBindWithRetry  TryBind every 30 s until it binds or the stop event is set
//
// Every socket is non-blocking: the server reads or accepts only on a descriptor the set
// reported ready, and a read or write that would block gives 0 bytes. Writes never raise
// SIGPIPE: a peer that has gone shows up as a socket error.
//
// All of it runs on the serving thread; a ConnectedSocket travels inside its request and
// is used by one thread at a time.
//
// Example:
//   std::vector<ServerSocket> sockets;
//   if (TryBindWithRetry(config, stop, sockets)) { SocketSet set; ... }

#include <poll.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/threads/event.h"
#include "foundation/base/time/clock.h"
#include "foundation/base/time/instant.h"
#include "net/http/ip_address.h"
#include "net/server/server_configuration.h"
#include "net/server/server_logger.h"
#include "net/server/server_tls.h"

namespace orv::server {

// The peer has closed the connection.
class SocketClosedError : public base::DebuggableException {};

// The text of an address as the server's log lines and throttle groups write it.
std::string AddressText(const http::IPAddressUnified& address);

class SocketSet {
 public:
  // A time-out of a Select that waits until a descriptor is ready.
  static constexpr base::TimeInterval kNoDeadline = base::TimeInterval::Greatest();

  SocketSet() { entries_.reserve(100); }
  void AddReadSocket(int descriptor) { Set(descriptor, POLLIN); }
  void AddWriteSocket(int descriptor) { Set(descriptor, POLLOUT); }
  // Watched only for its peer's hang-up (HungUp), not for its bytes.
  void AddHangUpSocket(int descriptor) { Set(descriptor, POLLRDHUP); }
  // Watched for its peer's hang-up and for its first bytes (ReadyForRead).
  void AddHangUpOrBytesSocket(int descriptor) { Set(descriptor, POLLRDHUP | POLLIN); }
  void Set(int descriptor, short events);
  bool IsEmpty() const { return entries_.empty(); }
  // Empties the set, keeping its storage for the next pass.
  void Clear();
  // Waits up to the time-out (whole milliseconds, truncated; a negative one is zero, and
  // one of 2^31 ms or more has no deadline); an empty set sleeps that long (with no
  // deadline, not at all).
  // A failing poll raises the socket error (SocketBusyError when interrupted).
  void Select(base::TimeInterval timeout);
  bool ReadyForRead(int descriptor) const { return Returned(descriptor) & POLLIN; }
  bool ReadyForWrite(int descriptor) const { return Returned(descriptor) & POLLOUT; }
  // The peer has stopped sending (shut its side down, closed) or the connection failed.
  bool HungUp(int descriptor) const {
    return Returned(descriptor) & (POLLRDHUP | POLLHUP | POLLERR);
  }
  // The connection is gone both ways (reset, or closed on both sides) or failed: unlike a
  // peer that has only shut its sending side, nobody waits for an answer.
  bool Gone(int descriptor) const { return Returned(descriptor) & (POLLHUP | POLLERR); }

 private:
  short Returned(int descriptor) const;
  // By descriptor: its entry's index plus one, 0 for none. Descriptors are small numbers,
  // and a flat index costs no allocation per descriptor in a set built every pass.
  std::vector<std::uint32_t> index_;
  std::vector<pollfd> entries_;
};

class ConnectedSocket {
 public:
  ConnectedSocket() = default;
  ConnectedSocket(int descriptor, SharedSslContext context, const http::IPAddressUnified& client,
                  const HTTPServerConfiguration& configuration);
  ConnectedSocket(ConnectedSocket&& other) noexcept;
  ConnectedSocket& operator=(ConnectedSocket&& other) noexcept;
  ConnectedSocket(const ConnectedSocket&) = delete;
  ConnectedSocket& operator=(const ConnectedSocket&) = delete;
  ~ConnectedSocket();

  // Into [data, data + capacity): the count read; 0 when nothing can be read now (or the
  // capacity is 0, which does not even start TLS). SocketClosedError when the peer closed.
  std::size_t Read(unsigned char* data, std::size_t capacity);
  // As much of [data, data + size) as the connection takes now.
  std::size_t Write(const unsigned char* data, std::size_t size);
  bool IsSSLPending() const;
  bool IsOpen() const { return descriptor_ != -1; }
  bool IsTLS() const { return ssl_ != nullptr; }
  // Not read yet, and its first read will start a TLS handshake (no plain request can come
  // before it).
  bool HandshakeAhead() const { return !initialised_ && context_ && !recognisePlain_; }
  // Not read yet, and what its peer has sent so far lets the first read go as far as a
  // client's first flight takes it: with a handshake ahead, a whole first record (its client
  // hello; or a first byte that is no handshake record, which fails the handshake at once);
  // else any byte. False once read.
  bool FirstFlightCome() const;
  // Shuts down (one close notification, no wait for the peer's) and closes. Harmless twice.
  void Reset();
  // Closes at once with a reset, sending nothing else (a connection refused before any
  // exchange). Harmless twice.
  void Abort();
  int Descriptor() const { return descriptor_; }
  const http::IPAddressUnified& GetClientIPAddress() const { return client_; }
  // The peer's certificate (an owned reference; free it) or null; the chain (not owned).
  X509* GetClientCertificate() const;
  STACK_OF(X509) * GetClientCertificateChain() const;
  // The SHA-256 digest of the peer's certificate (DER), 32 bytes; empty when there is none.
  std::string ClientCertificateDigest() const;
  SSL* Connection() const { return ssl_.get(); }
  // The TLS handshake has finished (false for a plain connection).
  bool HandshakeDone() const;
  // The owner's admission verdict for this connection: 0 unchecked, 1 valid, 2 invalid.
  std::uint32_t certificateVerdict = 0;
  // The connection has proven itself (a TLS peer the owner admitted when its handshake
  // finished; on a server without TLS, a complete request head): only such connections
  // count against MaxConnections. peerJudged: the finished handshake was judged.
  bool proven = false;
  bool peerJudged = false;
  // The digest of the certificate of a TLS peer proven by it (ClientCertificateDigest),
  // which the server's cap of places per peer counts by; empty otherwise.
  std::string peerCertificate;
  // The connection waited, unread, for its address's share of places before it was read.
  bool unparked = false;
  // While it was parked, its peer's first flight was seen whole, waiting (FirstFlightCome:
  // a client that talks, and whose handshake can be judged at once).
  bool sentWhileParked = false;
  // The pass time it was last parked (by its address, or by its certificate after its
  // handshake): its wait counts from here.
  base::TimeMark parkedAt;
  // The pass time of the accept: a connection refused by its owner (verdict 2) reads every
  // further request head against the time-out from here, so it cannot be kept by repeating
  // refused requests.
  base::TimeMark acceptedAt;
  // Its place in the order of the admission's accepts (1 the first): of a certificate's
  // connections waiting for its share, the one that came first goes first, in whatever
  // order their handshakes ended.
  std::uint64_t arrival = 0;

 private:
  void Initialize();

  int descriptor_ = -1;
  AutoSSL ssl_;
  SharedSslContext context_;
  http::IPAddressUnified client_;
  bool initialised_ = false;
  bool recognisePlain_ = false;
};

class ServerSocket {
 public:
  ServerSocket(const http::IPAddressUnified& address, const HTTPServerConfiguration& configuration);
  ServerSocket(ServerSocket&& other) noexcept;
  ServerSocket& operator=(ServerSocket&& other) = delete;
  ServerSocket(const ServerSocket&) = delete;
  ~ServerSocket();

  // Connections the system holds for the server until it accepts them (the listening
  // queue): room for a few floods' bursts of reconnects, past which the newest are dropped
  // and try again only a second later.
  static constexpr int kListenQueue = 512;

  // Accepts one pending connection; no TLS work happens here.
  ConnectedSocket Accept(const SharedSslContext& context) const;
  int Descriptor() const { return descriptor_; }
  // The port the socket listens on (the configured one, or the system's pick for 0).
  std::uint16_t LocalPort() const;

 private:
  int descriptor_ = -1;
  const HTTPServerConfiguration* configuration_;
};

// The addresses to listen on: the unspecified address for an empty list, else the
// ";"-separated entries, trimmed; entries that are no address, link-local IPv6 without a
// zone, and repeats are logged and left out.
std::vector<http::IPAddressUnified> GetIPAddressListForBind(HTTPServerLogger& logger,
                                                            const std::string& text);
bool TryBind(HTTPServerLogger& logger, const HTTPServerConfiguration& configuration,
             std::vector<ServerSocket>& sockets);
// False when the stop event was set before any address could be bound.
bool TryBindWithRetry(const HTTPServerConfiguration& configuration, base::EventMaster& stop,
                      std::vector<ServerSocket>& sockets,
                      base::TimeInterval pause = base::TimeInterval::Second() * 30);

}  // namespace orv::server
