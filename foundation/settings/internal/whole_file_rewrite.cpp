/*
 * Replaces a file's content as a whole, so that a reader opening it finds the old content or the
 * new, never a mixture. The caller first takes a RewriteLock for the file and passes it to
 * RewriteFileWhole, which clears left temporaries, has the callback fill a new one, and renames
 * that over the file. The lock is on a separate ".lock" file, because the rename puts another
 * inode under the file's own name.
 */
#include "foundation/settings/internal/whole_file_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/files/open_file.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kTemporaryTail[] = ".tmp";
constexpr std::size_t kRandomPart = 6;  // mkostemps' XXXXXX

std::string LocalPath(const FileLocation& file) {
  AutoUString<Local8Bit> path = file.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

void FlushFolder(const std::string& folder) {
  int fd = files::UnixPlatform::RETRY_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1)
    return;
  (void)::fsync(fd);
  files::UnixPlatform::RETRY_close(fd);
}

// Whether a folder entry is a temporary file of a rewrite of the file named base: base
// ".tmp" (the fixed name of earlier versions) or base "." six characters ".tmp".
bool IsTemporaryOf(const std::string& base, const char* entry) {
  std::size_t length = std::strlen(entry);
  std::size_t tail = sizeof kTemporaryTail - 1;
  // The length test comes first: it keeps the comparisons inside entry and the subtraction below
  // from wrapping.
  if (length < base.size() + tail || std::memcmp(entry, base.data(), base.size()) != 0 ||
      std::strcmp(entry + length - tail, kTemporaryTail) != 0)
    return false;
  std::size_t middle = length - base.size() - tail;
  // For base "a.config", the entry "a.config.Ab12Cd.tmp" has 19 - 8 - 4 = 7 middle characters: the
  // dot and six more.
  return middle == 0 || (middle == kRandomPart + 1 && entry[base.size()] == '.');
}

// Only called under the lock: no other rewriter of the file is between its open and rename.
void RemoveLeftTemporaries(const std::string& folder, const std::string& base) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr)
    return;
  while (const dirent* entry = ::readdir(d)) {
    if (IsTemporaryOf(base, entry->d_name))
      (void)::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

// Steps 1 to 3 under the lock; on a failure, failure holds the errno of the failing step.
bool WriteAndRename(const std::string& finalPath, const std::string& folder, mode_t mode,
                    const std::optional<FileOwner>& owner,
                    const std::function<bool(int descriptor)>& writeContent, int& failure) {
  // Lies in the file's own folder, since rename cannot cross file systems. mkostemps writes the
  // chosen name into this string.
  std::string temporary = finalPath + "." + std::string(kRandomPart, 'X') + kTemporaryTail;
  int fd = ::mkostemps(temporary.data(), sizeof kTemporaryTail - 1, O_CLOEXEC);
  if (fd == -1) {
    failure = errno;
    return false;
  }
  bool ok = false;
  // A callback that fails without setting errno then reports 0, not a stale number.
  errno = 0;
  try {
    ok = writeContent(fd);
  } catch (...) {
    // An exception counts as a failed write, so the temporary is still closed and removed.
    ok = false;
  }
  if (!ok)
    failure = errno;
  // Keeps the first failure: later steps cannot overwrite its errno.
  auto step = [&](bool done) {
    if (ok && !done) {
      failure = errno;
      ok = false;
    }
  };
  // mkostemps creates the file as 0600; fchmod sets the wanted mode regardless of the umask.
  if (ok)
    step(::fchmod(fd, mode) == 0);
  if (ok && owner)
    (void)::fchown(fd, owner->user, owner->group);
  // The content must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (ok)
    step(::fsync(fd) == 0);
  // Some file systems report a full disk or a quota only when the file is closed.
  step(files::UnixPlatform::RETRY_close(fd) == 0);
  if (ok)
    step(::rename(temporary.c_str(), finalPath.c_str()) == 0);
  if (!ok) {
    (void)::unlink(temporary.c_str());
    return false;
  }
  // Makes the rename itself durable; a failure here is ignored, as the new content is already in
  // place.
  FlushFolder(folder);
  return true;
}

}  // namespace

std::optional<FileOwner> OwnerOf(const FileLocation& file) {
  std::string path = LocalPath(file);
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    return std::nullopt;
  return FileOwner{status.st_uid, status.st_gid};
}

// Waits without a time limit. If opening or locking fails, descriptor_ keeps its initial value and
// RewriteFileWhole has to refuse the lock.
RewriteLock::RewriteLock(const FileLocation& file) : path_(LocalPath(file)) {
  std::string lockPath = path_ + ".lock";
  int fd = files::UnixPlatform::RETRY_open3(lockPath.c_str(),
                                            O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd == -1)
    return;
  // The zeroed start and length cover the whole file, and l_pid must be 0 for this kind of lock.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLKW, &whole);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    files::UnixPlatform::RETRY_close(fd);
    return;
  }
  descriptor_ = fd;
}

// Closing drops the lock. The lock file stays: removing it could let two processes lock different
// files of the same name.
RewriteLock::~RewriteLock() {
  if (descriptor_ != -1)
    files::UnixPlatform::RETRY_close(descriptor_);
}

bool RewriteLock::Guards(const FileLocation& file) const {
  return Held() && LocalPath(file) == path_;
}

// One write may take only part: of 10 bytes perhaps 4, then the other 6. Size 0 succeeds without a
// call.
bool WriteAllBytes(int descriptor, const void* bytes, std::size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size != 0) {
    const ssize_t n = ::write(descriptor, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// A lock that does not guard this file gives false with error 0, and nothing is touched. On
// success error is left unchanged.
bool RewriteFileWhole(const FileLocation& file, const RewriteLock& held, mode_t mode,
                      const std::optional<FileOwner>& owner,
                      const std::function<bool(int descriptor)>& writeContent, int* error) {
  int failure = 0;
  bool written = false;
  if (held.Guards(file)) {
    std::string finalPath = LocalPath(file);
    std::size_t slash = finalPath.rfind('/');
    // "/etc/a" gives "/etc", "/a" gives "/", and "a" gives ".".
    std::string folder = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : finalPath.substr(0, slash);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    RemoveLeftTemporaries(folder, base);
    written = WriteAndRename(finalPath, folder, mode, owner, writeContent, failure);
  }
  if (!written && error != nullptr)
    *error = failure;
  return written;
}

}  // namespace orv::settings
