#pragma once
// The raw ICMP and ICMPv6 sockets of the host selector: opening them, their outgoing TTL or
// hop limit, sending one datagram and waiting for one on several sockets at once.
//
//   FamiliedSocket    owns one raw socket of a family (AF_INET or AF_INET6); a socket that
//                     could not be opened keeps the error number and descriptor -1
//   AutoICMPSocket    owns a bare descriptor
//
// Raw sockets need the privilege CAP_NET_RAW; without it opening fails with EPERM, which the
// socket keeps like any other error number.
//
// Failing close, setsockopt, sendto and poll calls raise through ThrowSocketError (which
// picks SocketBusyError, SocketAddrInUse, SocketFileLimit or SocketError); a failing
// recvfrom raises SocketError. Nothing is locked: the cached echo identifier is set on the
// first call of ICMPProcessIdentifier; the host selector uses all of this on one thread.
//
//   std::vector<SharingPtr<FamiliedSocket>> sockets{SharingPtr<FamiliedSocket>(
//       new FamiliedSocket(AF_INET))};
//   UnixPlatform::SetOutgoingTimeToLive(sockets[0]->Descriptor(), false, 3);
//   UnixPlatform::Send(sockets[0]->Descriptor(), target, message);
//   BufferOfSize<1000> in;
//   UnifiedSockAddr from;
//   UnixPlatform::GetUsAnAnswer(sockets, in, TimeInterval::Millisecond() * 30, from);

#include <sys/time.h>

#include <cstdint>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/threads/sharing.h"
#include "foundation/base/time/instant.h"
#include "net/http/ip_address.h"

namespace orv::relay {

class FamiliedSocket {
 public:
  explicit FamiliedSocket(int family);
  // Takes over an open descriptor of any kind (a stand-in for a simulated network).
  FamiliedSocket(int family, int descriptor) : family_(family), descriptor_(descriptor) {}
  ~FamiliedSocket();
  FamiliedSocket(const FamiliedSocket&) = delete;
  FamiliedSocket& operator=(const FamiliedSocket&) = delete;

  int Family() const { return family_; }
  int Descriptor() const { return descriptor_; }
  // The error number of the failed opening, or -1.
  int ErrorNumber() const { return errorNumber_; }

 private:
  int family_;
  int errorNumber_ = -1;
  int descriptor_ = -1;
};

class AutoICMPSocket {
 public:
  explicit AutoICMPSocket(int descriptor) : descriptor_(descriptor) {}
  ~AutoICMPSocket();
  AutoICMPSocket(const AutoICMPSocket&) = delete;
  AutoICMPSocket& operator=(const AutoICMPSocket&) = delete;
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
};

// Whole seconds and microseconds; saturates at 2147483647 s 999999 µs, negative mirrored.
struct timeval AsTimeVal(base::TimeInterval t);
// Whole milliseconds, truncated towards 0; saturates at ±2147483647.
int AsIntMillisecond(base::TimeInterval t);

namespace UnixPlatform {

// A raw socket of AF_INET (protocol ICMP) or AF_INET6 (ICMPv6). Another family raises
// through ThrowSocketError; a failed creation raises SocketError with the error number of
// the failure (-1 when the system gave none).
int OpenICMPSocket(int family);
void CloseICMPSocket(int descriptor);
// IP_TTL for IPv4, IPV6_UNICAST_HOPS for IPv6.
void SetOutgoingTimeToLive(int descriptor, bool ipv6, std::uint8_t ttl);
// One datagram to the address (port 0).
void Send(int descriptor, const http::IPAddressUnified& address, base::ConstData data);
// Waits up to the time-out (whole milliseconds; below 1 ms it polls) for a datagram on any
// open socket, and reads it from the first ready one in vector order into the buffer's free
// room, moving its cursor. Nothing ready: the buffer stays as it was. Signals handled during
// the wait do not end it early.
void GetUsAnAnswer(const std::vector<base::SharingPtr<FamiliedSocket>>& sockets,
                   base::Buffer& buffer, base::TimeInterval timeout, http::UnifiedSockAddr& sender);
// Reads one datagram; "try again" reads nothing.
void Receive(int descriptor, base::Buffer& buffer, http::UnifiedSockAddr& sender);
// The low 16 bits of the process id, taken on the first call.
std::uint16_t ICMPProcessIdentifier();

}  // namespace UnixPlatform

}  // namespace orv::relay
