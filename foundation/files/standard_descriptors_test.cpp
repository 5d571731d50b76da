#include "foundation/files/standard_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace orv::files {

namespace {

const char* const kStandardNames[] = {"stdin", "stdout", "stderr"};

// In a child process: closes the numbers given, holds the standard descriptors, and checks
// that a pipe made then lands above 2, that a held number reads, writes and polls as a
// closed one does and cannot be opened again by its names (ENXIO), and that an open one is
// left as it was. The child's status: 0 when all holds, else the number of the first check
// that failed.
int HoldInAChild(const std::vector<int>& closed) {
  const pid_t pid = ::fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    struct stat before[3];
    for (int n = 0; n <= 2; ++n)
      ::fstat(n, &before[n]);
    for (int n : closed)
      ::close(n);
    HoldStandardDescriptors();
    int ends[2];
    if (::pipe(ends) != 0 || ends[0] <= 2 || ends[1] <= 2)
      ::_exit(1);
    for (int n = 0; n <= 2; ++n) {
      if (::fcntl(n, F_GETFD) == -1)
        ::_exit(2);
      bool wasClosed = false;
      for (int c : closed)
        wasClosed = wasClosed || c == n;
      if (wasClosed) {
        char byte = 0;
        if (::read(n, &byte, 1) != -1 || errno != EBADF)
          ::_exit(3);
        if (::write(n, &byte, 1) != -1 || errno != EBADF)
          ::_exit(4);
        pollfd p{n, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 0) != 1 || p.revents != POLLNVAL)
          ::_exit(5);
        // Opened again by its names, it fails as well: nothing is read from or written to
        // what the holder stands on.
        const std::string names[] = {"/proc/self/fd/" + std::to_string(n),
                                     std::string("/dev/") + kStandardNames[n]};
        for (const std::string& name : names) {
          for (int flags : {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_APPEND}) {
            const int reopened = ::open(name.c_str(), flags | O_CLOEXEC, 0600);
            if (reopened >= 0 || errno != ENXIO)
              ::_exit(7);
          }
        }
      } else {
        struct stat now;
        if (::fstat(n, &now) != 0 || now.st_ino != before[n].st_ino ||
            now.st_dev != before[n].st_dev)
          ::_exit(6);
      }
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(HoldStandardDescriptors, AClosedNumberIsHeldAndReadsAndWritesAsClosed) {
  const std::vector<std::vector<int>> cases = {{},     {0},    {1},    {2},
                                               {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    std::string name;
    for (int n : closed)
      name += std::to_string(n) + " ";
    EXPECT_EQ(HoldInAChild(closed), 0) << "closed: " << name;
  }
}

}  // namespace orv::files
