#include "actions/downloads/internal/plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orv::downloads {

using namespace orv::base;
using namespace orv::files;

namespace download_files {

std::string Native(const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

bool ReadOpened(int descriptor, size_t limit, std::string& out) {
  out.clear();
  struct stat st;
  if (::fstat(descriptor, &st) != 0)
    return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(descriptor, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return n == 0;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > limit) {
      errno = EFBIG;
      return false;
    }
  }
}

bool ReadRegularFile(const FileLocation& location, size_t limit, std::string& out) {
  // Non-blocking, so that a pipe put in the file's place cannot hold the open.
  int fd = ::open(Native(location).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return false;
  bool ok = ReadOpened(fd, limit, out);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool WriteWholeFile(const FileLocation& location, const std::string& text, bool create,
                    bool flush) {
  int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = ::open(Native(location).c_str(), flags, 0644);
  if (fd < 0)
    return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += static_cast<size_t>(n);
  }
  if (ok && flush)
    ok = ::fsync(fd) == 0;
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok)
    errno = saved;
  return ok;
}

}  // namespace download_files

}  // namespace orv::downloads
