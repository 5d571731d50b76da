#pragma once

// SocketHelpers: socket creation and the small checks that other code uses directly (the
// sockets of net/http/socket_unified.h, the ICMP prober, the UDP listener, the HTTPS file
// server). The capability queries (which families the system has, the combined stack) are
// in net/http/socket_capabilities.h.
//
//   createASocketForMe     a new descriptor, or -1 (below)
//   CloseAnySocket         closes a descriptor, ignoring errors
//   LastSocketError        the calling thread's errno
//   addToFDSet             adds a descriptor to a select set and raises the count to pass
//   CheckFDSetSize         keeps the soft descriptor limit within a select set's size
//   LocalHostName          "localhost"
//   IsLocalAddress         "localhost", "127.0.0.1" or "::1" in any case (proxy bypass)
//   isLocalHostName        "localhost", or with the flag also this machine's host name
//
// createASocketForMe (family, time-out, type, protocol, combined):
//   -1 when the family is not available; the domain is AF_INET6 when combined is asked and
//   the system has the combined stack (IPV6_V6ONLY is then switched off, so IPv4 peers
//   arrive as IPv4-mapped addresses), else the family; a time-out above 0 becomes the send
//   and receive time-outs in whole milliseconds (best effort). Every descriptor is made
//   close-on-exec atomically, so a child started by another thread meanwhile never
//   inherits it.
//
// All of these may be called on any thread.
//
// Example:
//   int fd = SocketHelpers::createASocketForMe(AF_INET, TimeInterval::Second() * 5,
//                                              SOCK_STREAM, IPPROTO_TCP, true);
//   if (fd != -1) ... SocketHelpers::CloseAnySocket(fd);

#include <sys/select.h>

#include "foundation/base/text/ustring.h"
#include "foundation/base/time/instant.h"

namespace orv::http {

namespace SocketHelpers {

int createASocketForMe(int family, base::TimeInterval timeout, int socketType, int protocol,
                       bool useCombinedStack);
void CloseAnySocket(int descriptor);
int LastSocketError();
void addToFDSet(int descriptor, fd_set& set, int& highestCount);
void CheckFDSetSize();
base::UStringRef<base::UTF8> LocalHostName();
bool IsLocalAddress(const base::UStringRef<base::UTF8>& host);
bool isLocalHostName(const base::UStringRef<base::UTF8>& name, bool alsoMachineName);

// The send and receive time-out option of a time-out: whole milliseconds, truncated.
struct timeval TimeoutOption(base::TimeInterval timeout);

}  // namespace SocketHelpers

}  // namespace orv::http
