#pragma once

// What the threaded client's worker does with its socket and its resolver, in one place:
// the few socket and resolver operations an exchange uses, and the reads and writes over
// plain TCP or TLS.
//
// Shutdowns: CloseSocket is the forced close of an exchange that is over (the socket may
// be connected again by the next exchange); AbortSocket is the one that aborts a transfer
// (a stop or a hang); the worker's blocked call then fails.
//
// Threads: the worker owns the resolver and the reader-writer; CloseSocket, AbortSocket,
// SocketIsOpen and SocketTimeoutMicroseconds may be called by the caller while the worker
// is blocked in the socket.

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>

#include "foundation/base/text/ustring.h"
#include "net/http/address_ordering.h"
#include "net/http/host_address_resolver.h"
#include "net/http/socket_reader_writer.h"
#include "net/http/socket_unified.h"

namespace orv::http {

// The addresses to try: the first address of each family the resolver offers, in order.
// The first family is looked up by the constructor (the part that cannot be interrupted).
class ThreadedResolution {
 public:
  ThreadedResolution(const base::UStringRef<base::UTF8>& host, std::uint16_t port,
                     ResolveHostAddressesOrderingMode ordering, NameLookup& lookup);
  // The next address, or null when no family is left. Valid until the next call.
  const SocketIPAddressNode* Next();

 private:
  HostAddressResolver resolver_;
  SocketIPAddressList* list_ = nullptr;
  bool firstTaken_ = false;
  int firstFamily_ = 0;
};

bool SocketIsOpen(SocketUnified& socket);
int SocketDescriptor(SocketUnified& socket);
void CloseSocket(SocketUnified& socket);
void AbortSocket(SocketUnified& socket);
std::int64_t SocketTimeoutMicroseconds(SocketUnified& socket);
// Reopens the socket for the address's family and connects; whether it is connected. The
// connection sends every write at once (no Nagle delay): a body written after its head, on
// a connection whose peer delays its acknowledgements (a kept connection, a tunnel), would
// otherwise wait for the peer's delayed acknowledgement of the head.
bool ConnectTo(SocketUnified& socket, const SocketIPAddressNode& address);
// "localhost", "127.0.0.1" or "::1", in any case: never through the proxy.
bool IsLocalHostText(const base::UStringRef<base::UTF8>& host);

class ThreadedSocketIO {
 public:
  explicit ThreadedSocketIO(SocketUnified& socket);
  ~ThreadedSocketIO();
  void UseTls(SSL* connection);
  // One read of at most size bytes (TLS asks for at most size - 1): the count, 0 when the
  // peer closed, negative on failure. With sendBack the arrival report goes back.
  long Read(unsigned char* buffer, std::size_t size, bool sendBack);
  // One write: the count written, negative on failure.
  long Write(const unsigned char* bytes, std::size_t length);

 private:
  SocketUnified& socket_;
  std::unique_ptr<SocketReaderWriter> io_;
  bool tls_ = false;
};

}  // namespace orv::http
