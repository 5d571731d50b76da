/*
 * Creates and closes sockets, prepares descriptor sets for select, and recognises names of the
 * local machine. Creation asks the capability queries first and then sets options on the new
 * descriptor, which the caller must close. These functions keep no state of their own.
 */
#include "net/http/socket_helpers.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/base/text/local8bit.h"
#include "foundation/base/text/text_ops.h"
#include "net/http/socket_capabilities.h"

namespace orv::http {

using namespace orv::base;

namespace SocketHelpers {

// The remainder has to go back to microseconds for tv_usec: 1,500,700 microseconds give 1500 ms,
// hence 1 second and 500,000 microseconds.
struct timeval TimeoutOption(TimeInterval timeout) {
  const long long ms = timeout.Microseconds() / 1000;
  struct timeval tv {};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

int createASocketForMe(int family, TimeInterval timeout, int socketType, int protocol,
                       bool useCombinedStack) {
  if (!IsProtocolFamilyAvailable(family, socketType, protocol))
    return -1;
  const bool combined = useCombinedStack && IsCombinedIPV6AndIPV4Stack();
  const int domain = combined ? AF_INET6 : family;
  // In the combined case an AF_INET request also opens an AF_INET6 socket, so the caller must use
  // addresses in mapped form with it.
  const int fd = ::socket(domain, socketType | SOCK_CLOEXEC, protocol);
  if (fd == -1)
    return -1;
  if (timeout.Microseconds() > 0) {
    const struct timeval tv = TimeoutOption(timeout);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  if (combined) {
    // Set explicitly because the system-wide default for IPV6_V6ONLY can be on, which would shut
    // out IPv4 peers.
    const int off = 0;
    (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  return fd;
}

void CloseAnySocket(int descriptor) {
  if (descriptor >= 0)
    (void)::close(descriptor);
}

int LastSocketError() {
  return errno;
}

// select wants the highest descriptor plus one, so adding 5 and then 3 leaves highestCount at 6.
void addToFDSet(int descriptor, fd_set& set, int& highestCount) {
  FD_SET(descriptor, &set);
  if (highestCount < descriptor + 1)
    highestCount = descriptor + 1;
}

void CheckFDSetSize() {
  constexpr rlim_t kSelectSetSize = 65536;
  struct rlimit limit {};
  // Only a higher soft limit is lowered; a smaller one and the hard limit stay as they are.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > kSelectSetSize) {
    limit.rlim_cur = kSelectSetSize;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

UStringRef<UTF8> LocalHostName() {
  return U8("localhost");
}

bool IsLocalAddress(const UStringRef<UTF8>& host) {
  return EqualIgnoringCase(host, U8("localhost")) || EqualIgnoringCase(host, U8("127.0.0.1")) ||
         EqualIgnoringCase(host, U8("::1"));
}

bool isLocalHostName(const UStringRef<UTF8>& name, bool alsoMachineName) {
  if (EqualIgnoringCase(name, LocalHostName()))
    return true;
  if (!alsoMachineName)
    return false;
  char machine[512];
  if (::gethostname(machine, sizeof machine) != 0)
    return false;
  // gethostname need not terminate a name it had to cut, and strlen below relies on the
  // terminator.
  machine[sizeof machine - 1] = '\0';
  const auto* begin = reinterpret_cast<const uint8_t*>(machine);
  // A machine name that cannot be converted to UTF-8 counts as no match instead of raising to the
  // caller.
  try {
    AutoUString<UTF8> text =
        base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(begin, begin + std::strlen(machine)));
    return EqualIgnoringCase(name, text.Ref());
  } catch (const DebuggableException&) {
    return false;
  }
}

}  // namespace SocketHelpers

}  // namespace orv::http
