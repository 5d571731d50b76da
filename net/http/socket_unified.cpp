/*
 * Opens, connects, shuts down and reopens one socket descriptor, and builds such sockets from
 * chained settings. A connect or reopen opens the descriptor when there is none, and a shutdown
 * swaps it for -1 and parks the number in retired_ until the owning thread closes it. The methods
 * that change the descriptor take the recursive lock, so they may call each other. Operations set
 * lastError_ to EBADF first and overwrite it with the outcome, so an early return on a closed
 * socket leaves EBADF behind.
 */
#include "net/http/socket_unified.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/http/socket_capabilities.h"
#include "net/http/socket_helpers.h"

namespace orv::http {

using namespace orv::base;

namespace {

// The address to hand to the system for a node: an IPv4 node reaches its peer through a
// combined descriptor in its IPv4-mapped form.
struct PeerAddress {
  PeerAddress(const SocketIPAddressNode& node, bool combinedDescriptor) {
    if (combinedDescriptor && node.family == AF_INET) {
      const auto& in = *reinterpret_cast<const sockaddr_in*>(&node.socketAddress);
      auto& in6 = *reinterpret_cast<sockaddr_in6*>(&storage);
      in6.sin6_family = AF_INET6;
      in6.sin6_port = in.sin_port;
      in6.sin6_addr.s6_addr[10] = 0xff;
      in6.sin6_addr.s6_addr[11] = 0xff;
      std::memcpy(&in6.sin6_addr.s6_addr[12], &in.sin_addr, 4);
      length = sizeof(sockaddr_in6);
    } else {
      std::memcpy(&storage, &node.socketAddress, sizeof storage);
      length = static_cast<socklen_t>(node.addressLength);
    }
  }
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&storage); }

  sockaddr_storage storage{};
  socklen_t length;
};

}  // namespace

SocketUnified::SocketUnified(std::uint16_t family, TimeInterval timeout, std::uint32_t socketType,
                             std::uint32_t protocol, bool useCombinedStack, bool createNow,
                             SocketCloseBehavior closeBehavior, const SocketIPAddressNode& address)
    : family_(family),
      timeout_(timeout),
      socketType_(socketType),
      protocol_(protocol),
      useCombinedStack_(useCombinedStack),
      address_(address),
      lastError_(EBADF),
      closeBehavior_(closeBehavior) {
  if (createNow)
    CreateSocketInternal();
}

SocketUnified::~SocketUnified() {
  // The shutdown must come first: it moves an open descriptor into retired_, and CloseRetired then
  // closes it. In the other order that descriptor would leak.
  ShutdownSocket(closeBehavior_, false);
  CloseRetired();
}

void SocketUnified::CloseRetired() {
  for (int fd : retired_)
    SocketHelpers::CloseAnySocket(fd);
  retired_.clear();
}

void SocketUnified::ShutdownSocket(SocketCloseBehavior closeBehavior, bool stop) {
  AccessLocker hold(lock_);
  ShutdownSocketNoLock(closeBehavior);
  // A later shutdown with stop false cannot clear an earlier stop.
  if (!stopped_.load())
    stopped_.store(stop);
}

void SocketUnified::ShutdownSocketNoLock(SocketCloseBehavior /*closeBehavior*/) {
  lastError_.store(EBADF);
  bool failed = false;
  // The exchange hands the descriptor to one taker only. A second shutdown finds -1, retires
  // nothing and ends with lastError_ 0.
  const int fd = descriptor_.exchange(-1);
  if (fd != -1) {
    failed = ::shutdown(fd, SHUT_RDWR) != 0;
    retired_.push_back(fd);
  }
  connected_.store(false);
  PickUpErrorCode(failed);
}

void SocketUnified::CreateSocketInternal() {
  AccessLocker hold(lock_);
  ShutdownSocket(closeBehavior_, false);
  // Closing is possible here because the owning thread runs this method and so is not blocked in a
  // call on an old number.
  CloseRetired();
  const bool combined = useCombinedStack_ && SocketHelpers::IsCombinedIPV6AndIPV4Stack();
  const int chosen = combined ? AF_INET6 : family_;
  const int fd = SocketHelpers::createASocketForMe(chosen, timeout_, static_cast<int>(socketType_),
                                                   static_cast<int>(protocol_), combined);
  // family_ takes the family really opened: AF_INET with the combined stack in use becomes
  // AF_INET6. A failed open leaves both fields as they were.
  if (fd != -1) {
    family_ = static_cast<std::uint16_t>(chosen);
    combinedInUse_ = combined;
  }
  descriptor_.store(fd);
  PickUpErrorCode(fd == -1);
}

bool SocketUnified::ReopenSocketWithNewFamily(std::uint16_t family) {
  AccessLocker hold(lock_);
  // Checked under the lock, so a stopping shutdown either is seen here or comes later and takes
  // the new descriptor away.
  if (stopped_.load())
    return descriptor_.load() != -1;
  if (descriptor_.load() != -1) {
    if (family_ == family || combinedInUse_)
      return true;
    ShutdownSocketNoLock(closeBehavior_);
  }
  // Set before the open, which falls back to family_ when the combined stack is not used.
  family_ = family;
  CreateSocketInternal();
  return descriptor_.load() != -1;
}

bool SocketUnified::ConnectSocket(const SocketIPAddressNode& node) {
  InitErrorCode();
  if (descriptor_.load() == -1 && !ReopenSocketWithNewFamily(node.family))
    return false;
  address_ = node;
  // The number is kept locally because another thread's shutdown may set descriptor_ to -1 during
  // the connect; the comparisons below need the original.
  const int fd = descriptor_.load();
  const PeerAddress peer(node, combinedInUse_);
  int rc = ::connect(fd, peer.Address(), peer.length);
  if (rc != 0 && errno == EINTR) {
    // The connection goes on in the background: wait for its outcome.
    struct pollfd p {
      fd, POLLOUT, 0
    };
    // A time-out of 30 seconds gives 30000; zero or less gives -1, which poll takes as no limit.
    const long long ms = timeout_.Microseconds() > 0 ? timeout_.Microseconds() / 1000 : -1;
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(ms));
    } while (ready == -1 && errno == EINTR);
    // Stays ETIMEDOUT unless poll reports the descriptor ready; SO_ERROR then replaces it with 0
    // for a made connection or with the reason it failed.
    int error = ETIMEDOUT;
    socklen_t size = sizeof error;
    if (ready == 1)
      (void)::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    rc = error == 0 ? 0 : -1;
    errno = error;
  }
  // Saved at once, since the lock and the close below may change errno; it is put back before
  // PickUpErrorCode.
  int error = errno;
  // Held to the end, so that no shutdown can fall between the descriptor check and the store to
  // connected_.
  AccessLocker hold(lock_);
  if (rc == 0 && descriptor_.load() != fd) {
    // A shutdown from another thread took the descriptor before the connection was made
    // (a socket not yet connected cannot be shut down): the connection is aborted all the
    // same.
    rc = -1;
    error = ECONNABORTED;
  }
  const bool failed = rc != 0;
  connected_.store(!failed);
  if (failed) {
    int expected = fd;
    // Closes the descriptor only if it is still in place. If a shutdown took it, it is already in
    // retired_, and closing it here too would close the number twice.
    if (descriptor_.compare_exchange_strong(expected, -1))
      SocketHelpers::CloseAnySocket(fd);
  }
  errno = error;
  PickUpErrorCode(failed);
  return connected_.load();
}

long SocketUnified::DoSendTo(const void* bytes, std::size_t length, int flags,
                             const SocketIPAddressNode& node) {
  InitErrorCode();
  const int fd = descriptor_.load();
  if (fd == -1)
    return -1;
  const PeerAddress peer(node, combinedInUse_);
  const ssize_t n = ::sendto(fd, bytes, length, flags | MSG_NOSIGNAL, peer.Address(), peer.length);
  PickUpErrorCode(n == -1);
  return static_cast<long>(n);
}

void SocketUnified::SetSocketIPAddress(const SocketIPAddressNode& node) {
  address_ = node;
}

bool SocketUnified::SetBroadcast(bool on) {
  InitErrorCode();
  const int fd = descriptor_.load();
  if (fd == -1)
    return false;
  const int value = on ? 1 : 0;
  const bool failed = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0;
  PickUpErrorCode(failed);
  // broadcast_ follows the option only when the system accepted it.
  if (!failed)
    broadcast_ = on;
  return !failed;
}

// Call it directly after the system call it reports on, before anything else can change the
// system's error number.
void SocketUnified::PickUpErrorCode(bool failed) {
  lastError_.store(failed ? SocketHelpers::LastSocketError() : 0);
}

void SocketUnified::InitErrorCode() {
  lastError_.store(EBADF);
}

SocketBuilder::SocketBuilder() : address_(IPAddressUnified(0, 0, 0, 0), 0, false) {}

SocketBuilder& SocketBuilder::IPv4() {
  family_ = AF_INET;
  return *this;
}
SocketBuilder& SocketBuilder::IPv6() {
  family_ = AF_INET6;
  return *this;
}
SocketBuilder& SocketBuilder::Timeout(TimeInterval timeout) {
  timeout_ = timeout;
  return *this;
}
SocketBuilder& SocketBuilder::Stream() {
  socketType_ = SOCK_STREAM;
  protocol_ = IPPROTO_TCP;
  return *this;
}
// Type and protocol change together; protocol 0 lets the system pick the default for datagrams.
SocketBuilder& SocketBuilder::Datagram() {
  socketType_ = SOCK_DGRAM;
  protocol_ = 0;
  return *this;
}
SocketBuilder& SocketBuilder::UseCombinedStack(bool allow) {
  useCombinedStack_ = allow;
  return *this;
}
// Needed for a socket that only sends datagrams: ConnectSocket opens a descriptor by itself, but
// DoSendTo and SetBroadcast just fail without one.
SocketBuilder& SocketBuilder::Create() {
  createNow_ = true;
  return *this;
}
SocketBuilder& SocketBuilder::CloseBehavior(SocketUnified::SocketCloseBehavior behavior) {
  closeBehavior_ = behavior;
  return *this;
}
// The builder is left unchanged, so each call makes a separate socket with the same settings. A
// failed immediate open still returns an object, with Descriptor() at -1.
std::unique_ptr<SocketUnified> SocketBuilder::Finish() const {
  return std::make_unique<SocketUnified>(family_, timeout_, socketType_, protocol_,
                                         useCombinedStack_, createNow_, closeBehavior_, address_);
}

}  // namespace orv::http
