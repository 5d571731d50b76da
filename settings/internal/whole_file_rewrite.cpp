#include "settings/internal/whole_file_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/open_file.h"

namespace {

const char* CStr(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

void FlushFolder(const FileLocation& folder) {
  AutoUString<Local8Bit> path = folder.LibPath();
  int fd = UnixPlatform::RETRY_open(CStr(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1)
    return;
  (void)::fsync(fd);
  UnixPlatform::RETRY_close(fd);
}

}  // namespace

std::optional<FileOwner> OwnerOf(const FileLocation& file) {
  AutoUString<Local8Bit> path = file.LibPath();
  struct stat status;
  if (::stat(CStr(path), &status) != 0)
    return std::nullopt;
  return FileOwner{status.st_uid, status.st_gid};
}

bool RewriteFileWhole(const FileLocation& file, mode_t mode, const std::optional<FileOwner>& owner,
                      const std::function<bool(int descriptor)>& writeContent) {
  AutoUString<Local8Bit> finalPath = file.LibPath();
  CopiedUString<UTF8> temporaryText = file.PathRef();
  temporaryText += U8(".tmp");
  AutoUString<Local8Bit> temporary = FileLocation(temporaryText.Ref()).LibPath();

  if (::unlink(CStr(temporary)) != 0 && errno != ENOENT)
    return false;
  int fd = UnixPlatform::RETRY_open3(CStr(temporary),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd == -1)
    return false;
  bool ok = false;
  try {
    ok = writeContent(fd);
  } catch (...) {
    ok = false;
  }
  if (ok)
    ok = ::fchmod(fd, mode) == 0;
  if (ok && owner)
    (void)::fchown(fd, owner->user, owner->group);
  if (ok)
    ok = ::fsync(fd) == 0;
  if (UnixPlatform::RETRY_close(fd) != 0)
    ok = false;
  if (ok)
    ok = ::rename(CStr(temporary), CStr(finalPath)) == 0;
  if (!ok) {
    (void)::unlink(CStr(temporary));
    return false;
  }
  FlushFolder(file.Parent());
  return true;
}
