#include "foundation/settings/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "foundation/base/threads/checked_locks.h"
#include "foundation/base/time/clock.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

using files::UnixPlatform::RETRY_close;
using files::UnixPlatform::RETRY_fcntl;
using files::UnixPlatform::RETRY_open3;

std::atomic<folder_lock_internal::Clock> waitClock{nullptr};
std::atomic<folder_lock_internal::Pause> waitPause{nullptr};

Instant Now() {
  folder_lock_internal::Clock clock = waitClock.load();
  return clock != nullptr ? clock() : Instant::Now();
}

void Pause(unsigned milliseconds) {
  folder_lock_internal::Pause pause = waitPause.load();
  if (pause != nullptr)
    pause(milliseconds);
  else
    MilliSecondSleep(milliseconds);
}

// The ".write" files this process holds the lock of (device, inode): the tests must not
// report the process's own lock, which open-file-description locks would show.
base::CheckedMutex heldLock;
std::multiset<std::pair<dev_t, ino_t>>& Held() ORV_REQUIRES(heldLock) {
  static std::multiset<std::pair<dev_t, ino_t>> held;
  return held;
}

void ForgetHeld(const std::pair<dev_t, ino_t>& identity) {
  base::CheckedHold hold(heldLock);
  auto found = Held().find(identity);
  if (found != Held().end())
    Held().erase(found);
}

bool Identity(int descriptor, std::pair<dev_t, ino_t>& identity) {
  struct stat status;
  if (fstat(descriptor, &status) != 0)
    return false;
  identity = {status.st_dev, status.st_ino};
  return true;
}

FileLocation WithSuffix(const FileLocation& location, const char* suffix) {
  const auto* s = reinterpret_cast<const uint8_t*>(suffix);
  const std::size_t length = std::strlen(suffix);
  if (location.IsBinary()) {
    AutoUString<Binary8Bit> path = MakeUString(location.BinaryPathRef());
    path += UStringRef<Binary8Bit>(s, s + length);
    return FileLocation(path.Ref());
  }
  AutoUString<UTF8> path = MakeUString(location.PathRef().Ref());
  path += UStringRef<UTF8>(s, s + length);
  return FileLocation(path);
}

const char* CPath(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

// Opens a lock file for reading and writing, creating it with exactly mode 0600 when it is
// missing; never through a symbolic link.
int OpenLockFile(const FileLocation& location) {
  const AutoUString<Local8Bit> path = location.LibPath();
  for (int attempt = 0;; ++attempt) {
    int fd = RETRY_open3(CPath(path), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd != -1) {
      fchmod(fd, 0600);  // the creation mask may have taken bits away
      return fd;
    }
    if (errno != EEXIST)
      FileErrors::ThrowOpenError(location, errno);
    fd = RETRY_open3(CPath(path), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd != -1)
      return fd;
    // Deleted between the two opens: make it again.
    if (errno != ENOENT || attempt >= 8)
      FileErrors::ThrowOpenError(location, errno);
  }
}

struct flock WholeFile(short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;  // required of open-file-description locks
  return lock;
}

// Whether a holder other than this descriptor has a lock that conflicts with one of the
// given type; raises the lock error of the location.
bool Conflicts(int fd, short type, const FileLocation& location) {
  struct flock lock = WholeFile(type);
  if (RETRY_fcntl(fd, F_OFD_GETLK, &lock) != 0)
    FileErrors::ThrowLockError(location, errno);
  return lock.l_type != F_UNLCK;
}

// Waiting: the time has run out when the clock went back or the time-out has passed.
class Deadline {
 public:
  explicit Deadline(TimeInterval timeout)
      : limited_(timeout != TimeInterval::Greatest()), timeout_(timeout) {
    if (limited_)
      start_ = Now();
  }

  bool RunOut() const {
    if (!limited_)
      return false;
    const Instant now = Now();
    return now < start_ || now - start_ > timeout_;
  }

  // Sleeps before the next try: 1 ms first, doubling to the longest pause, never beyond the
  // time-out (at least 1 ms, so that a coarse clock still advances).
  void PauseBeforeNextTry() {
    unsigned pause = next_;
    if (limited_) {
      const int64_t left = (timeout_ - (Now() - start_)).Microseconds() / 1000;
      if (left < int64_t(pause))
        pause = left > 1 ? unsigned(left) : 1;
    }
    Pause(pause);
    next_ = next_ * 2 > folder_lock_internal::kLongestPauseMilliseconds
                ? folder_lock_internal::kLongestPauseMilliseconds
                : next_ * 2;
  }

 private:
  bool limited_;
  TimeInterval timeout_;
  Instant start_;
  unsigned next_ = 1;
};

}  // namespace

// ---------------------------------------------------------------------------------------

FileLocation LockingDataLocation::WriteLockFile() const {
  return WithSuffix(*this, ".write");
}

FileLocation LockingDataLocation::ReadLockFile() const {
  return WithSuffix(*this, ".read");
}

bool LockingDataLocation::IsDataWriteLocked() const {
  const FileLocation file = WriteLockFile();
  FileWriteLock::FileDescriptor fd(OpenLockFile(file));
  std::pair<dev_t, ino_t> identity;
  if (Identity(fd.get(), identity)) {
    base::CheckedHold hold(heldLock);
    if (Held().count(identity) != 0)
      return false;  // this process's own lock; no one else can hold it meanwhile
  }
  return Conflicts(fd.get(), F_RDLCK, file);
}

bool LockingDataLocation::IsDataReadLocked() const {
  const FileLocation file = ReadLockFile();
  FileWriteLock::FileDescriptor fd(OpenLockFile(file));
  return Conflicts(fd.get(), F_WRLCK, file);
}

LockingDataLocation LockingDataLocation::MakeRoot() {
  return LockingDataLocation(StoragePath::GetStorageLocation());
}

LockingDataLocation LockingDataLocation::MakeDirectoryLockLocation(
    const LockingDataLocation& location) {
  bool folder = false;
  try {
    folder = location.IsDirectory();
  } catch (const FileIOError&) {
    folder = false;  // nothing there
  }
  const FileLocation base = folder ? FileLocation(location) : location.Parent();
  if (base.IsRoot())
    return LockingDataLocation(base.Child(U8(cDIRECTORYLOCK)));
  return LockingDataLocation(WithSuffix(base, cDIRECTORYLOCK));
}

// ---------------------------------------------------------------------------------------

void FileWriteLock::FileDescriptor::reset() {
  if (descriptor_ != -1)
    RETRY_close(descriptor_);
  descriptor_ = -1;
}

int FileWriteLock::FileDescriptor::release() {
  int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

void FileWriteLock::FileDescriptor::operator=(int descriptor) {
  reset();
  descriptor_ = descriptor;
}

FileWriteLock::FileWriteLock(const LockingDataLocation& location, TimeInterval timeout)
    : location_(location) {
  Lock(timeout);
}

FileWriteLock::~FileWriteLock() {
  try {
    Unlock();
  } catch (...) {
    // The descriptor goes below in any case, and with it the lock.
  }
  descriptor_.reset();
}

bool FileWriteLock::Lock(TimeInterval timeout) {
  if (IsLocked())
    return true;
  if (location_.IsEmpty())
    throw EmptyFileLocationError();
  const FileLocation writeFile = location_.WriteLockFile();
  const FileLocation readFile = location_.ReadLockFile();
  FileDescriptor writer(OpenLockFile(writeFile));
  FileDescriptor reader(OpenLockFile(readFile));
  Deadline deadline(timeout);

  // Writer phase: the exclusive lock on ".write".
  for (;;) {
    struct flock lock = WholeFile(F_WRLCK);
    if (RETRY_fcntl(writer.get(), F_OFD_SETLK, &lock) == 0)
      break;
    const int error = errno;
    if (error != EAGAIN && error != EACCES)
      FileErrors::ThrowLockError(writeFile, error);
    if (deadline.RunOut())
      return false;  // both descriptors close, which drops nothing held
    deadline.PauseBeforeNextTry();
  }

  // Reader phase: wait, holding ".write", until nobody holds a lock on ".read".
  for (;;) {
    struct flock lock = WholeFile(F_WRLCK);
    if (RETRY_fcntl(reader.get(), F_OFD_GETLK, &lock) != 0) {
      const int error = errno;
      if (error != EAGAIN && error != EACCES)
        FileErrors::ThrowLockError(readFile, error);
    } else if (lock.l_type == F_UNLCK) {
      break;
    }
    if (deadline.RunOut())
      return false;  // closing the writer's descriptor drops its lock
    deadline.PauseBeforeNextTry();
  }

  std::pair<dev_t, ino_t> identity;
  if (Identity(writer.get(), identity)) {
    base::CheckedHold hold(heldLock);
    Held().insert(identity);
  }
  descriptor_ = writer.release();
  return true;
}

bool FileWriteLock::Lock(const LockingDataLocation& location, TimeInterval timeout) {
  if (location.Compare(location_) != 0) {
    Unlock();
    location_ = location;
  }
  return Lock(timeout);
}

void FileWriteLock::Unlock() {
  if (!IsLocked())
    return;
  FileDescriptor held(descriptor_.release());
  std::pair<dev_t, ino_t> identity;
  const bool known = Identity(held.get(), identity);
  for (int attempt = 0;; ++attempt) {
    struct flock lock = WholeFile(F_UNLCK);
    if (RETRY_fcntl(held.get(), F_OFD_SETLK, &lock) == 0)
      break;
    const int error = errno;
    if ((error != EAGAIN && error != EACCES) || attempt >= 100) {
      if (known)
        ForgetHeld(identity);
      FileErrors::ThrowLockError(location_.WriteLockFile(), error);  // held closes on the way
    }
  }
  if (known)
    ForgetHeld(identity);
}

void FileWriteLock::EnsureReadWriteForUserOnly() const {
  if (!IsLocked())
    return;
  files::UnixPlatform::Chmod(location_.WriteLockFile(), 0600);
  files::UnixPlatform::Chmod(location_.ReadLockFile(), 0600);
}

// ---------------------------------------------------------------------------------------

void FileErrors::ThrowOpenError(const FileLocation& location, int error) {
  errno = error;
  std::perror("OpenError");
  ThrowFileError(location, error);  // the table of the file layer; returns only for 0
  throw FileIOError(location, error);
}

void FileErrors::ThrowLockError(const FileLocation& location, int error) {
  errno = error;
  std::perror("LockError");
  throw FileIOError(location, error);
}

namespace folder_lock_internal {

Clock SetLockWaitClock(Clock clock) {
  return waitClock.exchange(clock);
}

Pause SetLockWaitPause(Pause pause) {
  return waitPause.exchange(pause);
}

}  // namespace folder_lock_internal

}  // namespace orv::settings
