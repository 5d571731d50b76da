#include "exchange/relay/icmp_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "foundation/base/time/clock.h"
#include "net/http/socket_address.h"
#include "net/http/socket_error.h"
#include "net/http/socket_helpers.h"

using namespace orv::http;
using namespace orv::base;

namespace orv::relay {

FamiliedSocket::FamiliedSocket(int family) : family_(family) {
  try {
    descriptor_ = UnixPlatform::OpenICMPSocket(family);
  } catch (const SocketError& e) {
    errorNumber_ = e.ErrorNumber();
  } catch (const DebuggableException&) {
    // A family the platform does not have.
    errorNumber_ = EAFNOSUPPORT;
  }
}

FamiliedSocket::~FamiliedSocket() {
  UnixPlatform::CloseICMPSocket(descriptor_);
}

AutoICMPSocket::~AutoICMPSocket() {
  UnixPlatform::CloseICMPSocket(descriptor_);
}

struct timeval AsTimeVal(TimeInterval t) {
  const std::int64_t us = t.Microseconds();
  if (us < 0) {
    // INT64_MIN has no positive counterpart; it saturates like the largest value.
    const struct timeval positive = AsTimeVal(TimeInterval(us == INT64_MIN ? INT64_MAX : -us));
    return {-positive.tv_sec, -positive.tv_usec};
  }
  if (us > 2147483647000000LL)
    return {2147483647, 999999};
  return {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

int AsIntMillisecond(TimeInterval t) {
  const std::int64_t us = t.Microseconds();
  if (us < 0)
    return -AsIntMillisecond(TimeInterval(us == INT64_MIN ? INT64_MAX : -us));
  if (us > 2147483647000LL)
    return INT_MAX;
  return static_cast<int>(us / 1000);
}

namespace UnixPlatform {

int OpenICMPSocket(int family) {
  int protocol = 0;
  if (family == AF_INET)
    protocol = IPPROTO_ICMP;
  else if (family == AF_INET6)
    protocol = IPPROTO_ICMPV6;
  else
    ThrowSocketError(EAFNOSUPPORT);
  errno = 0;
  const int fd =
      SocketHelpers::createASocketForMe(family, TimeInterval::Zero(), SOCK_RAW, protocol, false);
  if (fd == -1) {
    // The caller tells a missing privilege (EPERM) from other failures by this number.
    const int error = errno;
    throw SocketError(error != 0 ? error : -1);
  }
  return fd;
}

void CloseICMPSocket(int descriptor) {
  if (descriptor != -1)
    SocketHelpers::CloseAnySocket(descriptor);
}

void SetOutgoingTimeToLive(int descriptor, bool ipv6, std::uint8_t ttl) {
  const int value = ttl;
  const int rc =
      ipv6 ? ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &value, sizeof value)
           : ::setsockopt(descriptor, IPPROTO_IP, IP_TTL, &value, sizeof value);
  ThrowLastSocketError(rc);
}

void Send(int descriptor, const IPAddressUnified& address, ConstData data) {
  const SocketIPAddressNode node(address, 0, false);
  const socklen_t length =
      node.socketAddress.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  const ssize_t sent = ::sendto(descriptor, data.Start(), data.Length(), 0, node.Address(), length);
  ThrowLastSocketError(sent < 0 ? -1 : 0);
}

void GetUsAnAnswer(const std::vector<SharingPtr<FamiliedSocket>>& sockets, Buffer& buffer,
                   TimeInterval timeout, UnifiedSockAddr& sender) {
  int milliseconds = AsIntMillisecond(timeout);
  if (milliseconds < 0)
    milliseconds = 0;
  // poll rather than select: a descriptor number above the select set's size cannot overrun.
  std::vector<pollfd> waits;
  for (const SharingPtr<FamiliedSocket>& s : sockets)
    if (s->Descriptor() != -1)
      waits.push_back({s->Descriptor(), POLLIN, 0});
  // A signal handled meanwhile ends poll early (EINTR): wait on for the time left.
  const TimeMark start = TimeMark::Now();
  int rc = ::poll(waits.data(), waits.size(), milliseconds);
  while (rc == -1 && errno == EINTR) {
    const int left =
        AsIntMillisecond(TimeInterval::Millisecond() * milliseconds - (TimeMark::Now() - start));
    rc = ::poll(waits.data(), waits.size(), left > 0 ? left : 0);
  }
  ThrowLastSocketError(rc);
  if (rc == 0)
    return;
  for (const pollfd& w : waits)
    if ((w.revents & (POLLIN | POLLERR)) != 0) {
      Receive(w.fd, buffer, sender);
      return;
    }
}

void Receive(int descriptor, Buffer& buffer, UnifiedSockAddr& sender) {
  socklen_t length = sizeof sender;
  const ssize_t n = ::recvfrom(descriptor, buffer.Room().Start(), buffer.RoomLength(), MSG_DONTWAIT,
                               &sender.generic, &length);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return;
    throw SocketError(errno);
  }
  buffer.Advance(static_cast<std::uint64_t>(n));
}

std::uint16_t ICMPProcessIdentifier() {
  static const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid() & 0xffff);
  return identifier;
}

}  // namespace UnixPlatform

}  // namespace orv::relay
