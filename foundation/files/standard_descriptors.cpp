#include "foundation/files/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orv::files {

namespace {

// A descriptor through which nothing can be read or written, or -1.
int ClosedLikeDescriptor() {
  int fd = ::open("/dev/null", O_PATH);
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
