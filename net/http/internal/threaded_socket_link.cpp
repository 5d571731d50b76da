/*
 * Wraps the resolver, the socket and the reader-writer so that a worker can look up a host,
 * connect and move bytes over plain TCP or TLS. A ThreadedResolution yields one address at a time
 * for ConnectTo to try; a ThreadedSocketIO on the same socket then does the transfer. Exceptions
 * from the resolver end here as a null address.
 */
#include "net/http/internal/threaded_socket_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "net/http/socket_helpers.h"

namespace orv::http {

using namespace orv::base;

ThreadedResolution::ThreadedResolution(const UStringRef<UTF8>& host, std::uint16_t port,
                                       ResolveHostAddressesOrderingMode ordering,
                                       NameLookup& lookup)
    : resolver_(host, port, ordering, true, 0, IPPROTO_TCP, SOCK_STREAM, lookup) {
  // A lookup that throws leaves family 0, which the first Next turns into null.
  try {
    firstFamily_ = resolver_.GetAddressesForIPAddressFamily(list_, true);
  } catch (const std::exception&) {
    firstFamily_ = 0;
  }
}

const SocketIPAddressNode* ThreadedResolution::Next() {
  try {
    // The first call hands out what the constructor found. Later calls ask the resolver again
    // through the same list_, which is why an earlier address must not be kept.
    if (!firstTaken_) {
      firstTaken_ = true;
      if (firstFamily_ != 0 && list_)
        return list_->First();
      return nullptr;
    }
    if (resolver_.GetAddressesForIPAddressFamily(list_, true) == 0 || !list_)
      return nullptr;
    return list_->First();
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool SocketIsOpen(SocketUnified& socket) {
  return socket.Descriptor() != -1;
}

int SocketDescriptor(SocketUnified& socket) {
  return socket.Descriptor();
}

void CloseSocket(SocketUnified& socket) {
  socket.ShutdownSocket(SocketUnified::kCloseDefault, false);
}

void AbortSocket(SocketUnified& socket) {
  socket.ShutdownSocket(SocketUnified::kCloseAbort, true);
}

std::int64_t SocketTimeoutMicroseconds(SocketUnified& socket) {
  return socket.Timeout().Microseconds();
}

bool ConnectTo(SocketUnified& socket, const SocketIPAddressNode& address) {
  if (!socket.ReopenSocketWithNewFamily(address.family))
    return false;
  if (!socket.ConnectSocket(address))
    return false;
  // A failure to set the option is ignored, as the connection works without it.
  const int on = 1;
  (void)::setsockopt(socket.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

bool IsLocalHostText(const UStringRef<UTF8>& host) {
  return SocketHelpers::IsLocalAddress(host);
}

ThreadedSocketIO::ThreadedSocketIO(SocketUnified& socket)
    : socket_(socket), io_(std::make_unique<SocketReaderWriter>()) {}

ThreadedSocketIO::~ThreadedSocketIO() = default;

// Null switches back to plain TCP, because tls_ follows the pointer.
void ThreadedSocketIO::UseTls(SSL* connection) {
  io_->tlsConnection = connection;
  tls_ = connection != nullptr;
}

long ThreadedSocketIO::Read(unsigned char* buffer, std::size_t size, bool sendBack) {
  // Fetched anew for each call, so a socket closed since the last one gives -1 here.
  const int descriptor = socket_.Descriptor();
  if (descriptor < 0)
    return -1;
  return io_->Read(tls_, descriptor, buffer, size, sendBack);
}

long ThreadedSocketIO::Write(const unsigned char* bytes, std::size_t length) {
  const int descriptor = socket_.Descriptor();
  if (descriptor < 0)
    return -1;
  return io_->Write(tls_, descriptor, bytes, length);
}

}  // namespace orv::http
