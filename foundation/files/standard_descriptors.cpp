#include "foundation/files/standard_descriptors.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orv::files {

namespace {

// A path-only descriptor of a socket, or -1. A socket cannot be opened by name, so neither
// can the descriptor's own /proc/self/fd entry (nor /dev/stdin, /dev/stdout and /dev/stderr,
// which lead there): such an open fails with ENXIO, as a closed number's entry cannot be
// opened either. The socket itself is closed; the path-only descriptor keeps its node.
int UnopenableDescriptor() {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0)
    return -1;
  char entry[32];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", socket);
  const int fd = ::open(entry, O_PATH);
  ::close(socket);
  return fd;
}

// A descriptor through which nothing can be read or written, or -1. Without /proc (or
// sockets), one of /dev/null or "/", which a name reaching it opens afresh.
int ClosedLikeDescriptor() {
  int fd = UnopenableDescriptor();
  if (fd < 0)
    fd = ::open("/dev/null", O_PATH);
  if (fd < 0)
    fd = ::open("/", O_PATH | O_DIRECTORY);
  return fd;
}

}  // namespace

void HoldStandardDescriptors(int, char**, char**) {
  const int savedErrno = errno;
  for (int number = 0; number <= 2; ++number) {
    if (::fcntl(number, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free number: this one, since those below it are open by now.
    const int fd = ClosedLikeDescriptor();
    if (fd >= 0 && fd != number) {
      ::dup2(fd, number);
      ::close(fd);
    }
  }
  errno = savedErrno;
}

}  // namespace orv::files
