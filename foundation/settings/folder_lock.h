#pragma once

// Folder locks: one process at a time may write a piece of local data, and a writer can wait
// until no reader uses it. The locks are advisory record locks on two small lock files next
// to the data, its path with ".write" and with ".read" appended:
//
//   LockingDataLocation   names the data (it need not exist) and offers the two tests:
//                         IsDataWriteLocked (another holder of the ".write" lock) and
//                         IsDataReadLocked (any lock on the ".read" file)
//   FileWriteLock         holds the exclusive whole-file lock on the ".write" file; taking
//                         it first wins that lock, then waits until no other holder has a
//                         lock on the ".read" file
//   FileErrors            the system error of a failed open or lock as a file exception
//                         (foundation/files/file_errors.h), after a line on standard error
//
// Uses: the agent's start-up write-locks its "running" marker with no time limit, so a
// second agent that tests the marker first finds it locked; the keeper of local key material
// write-locks that material for each read or update for at most 10 seconds.
//
// Locks. They are open-file-description locks (F_OFD_SETLK): they belong to the descriptor
// that took them, so closing some other descriptor of a lock file (a reader of it, a test of
// it) releases nothing, and two FileWriteLocks exclude each other even inside one process.
// They conflict with classic record locks too, so a peer that uses those is excluded as
// well. A lock ends with its descriptor: a process that dies leaves lock files behind but no
// lock, and lock files are never deleted. Nothing in this system takes a lock on a ".read"
// file; it is only tested for one.
//
// Lock files are created with mode 0600 whatever the file-creation mask (with a mode that
// lets other users open them, any local user could hold the agent's lock and stop it), never
// through a symbolic link; an existing file keeps its mode until EnsureReadWriteForUserOnly.
//
// Waiting. A lock held by another gives no error: Lock tries again, sleeping between tries
// (1 ms at first, doubling up to 50 ms, never past the time limit), until it holds the lock
// or the time-out has passed; the clock going back counts as the time having run out. A
// time-out of TimeInterval::Greatest() waits without limit. The clock and the pause are
// replaceable (folder_lock_internal), so that tests need not wait.
//
// The tests report only locks of others: a process that holds a FileWriteLock sees
// IsDataWriteLocked false for its own lock.
//
// Threads: a FileWriteLock is used by one thread at a time; the tests and separate
// FileWriteLocks may be used on any threads.
//
// The query tools contain this module as the agent does.
//
// Example:
//   LockingDataLocation marker(StoragePath::GetStorageLocation().Child(U8(".ORVClientRunning")));
//   if (marker.IsDataWriteLocked()) return kAlreadyRunning;
//   FileWriteLock running(marker, TimeInterval::Greatest());
//   FileWriteLock keys;
//   keys.Lock(LockingDataLocation(keyFolder), TimeInterval::Seconds(10));  // goes on anyway

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

inline constexpr char cDIRECTORYLOCK[] = "__DirectoryLock";

class LockingDataLocation : public files::FileLocation {
 public:
  LockingDataLocation() = default;
  explicit LockingDataLocation(const files::FileLocation& location) : FileLocation(location) {}

  // The path with ".write" / ".read" appended.
  files::FileLocation WriteLockFile() const;
  files::FileLocation ReadLockFile() const;

  // Each opens (creating when missing) its lock file and asks whether another holder has a
  // lock that conflicts with a shared (write test) or exclusive (read test) lock. The open
  // errors of FileErrors::ThrowOpenError, the lock errors of ThrowLockError.
  bool IsDataWriteLocked() const;
  bool IsDataReadLocked() const;

  // The storage root (StoragePath::GetStorageLocation).
  static LockingDataLocation MakeRoot();
  // The location's folder when it is an existing folder, else its parent, with
  // "__DirectoryLock" appended without a separator: /a/b gives /a/b__DirectoryLock, next to
  // the folder; "/" gives /__DirectoryLock.
  static LockingDataLocation MakeDirectoryLockLocation(const LockingDataLocation& location);
};

class FileWriteLock {
 public:
  // One open descriptor, -1 when none; open exactly while the lock is held.
  class FileDescriptor {
   public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    // Closes an open descriptor (a failing close is not reported) and sets -1.
    void reset();
    int get() const { return descriptor_; }
    // Hands the descriptor over; -1 is left.
    int release();
    void operator=(int descriptor);

   private:
    int descriptor_ = -1;
  };

  // Unlocked, with the empty location.
  FileWriteLock() = default;
  // Stores the location and takes the lock within the time-out; whether it got it is
  // IsLocked().
  FileWriteLock(const LockingDataLocation& location, base::TimeInterval timeout);
  FileWriteLock(const FileWriteLock&) = delete;
  FileWriteLock& operator=(const FileWriteLock&) = delete;
  ~FileWriteLock();

  // True at once when held. Otherwise takes the ".write" lock, then waits for the readers;
  // false when the time ran out (both lock files closed, nothing held). EmptyFileLocationError
  // for the empty location; open and lock errors as FileErrors raises them, with nothing held.
  bool Lock(base::TimeInterval timeout);
  // With a location other than the stored one: Unlock, store it; then Lock.
  bool Lock(const LockingDataLocation& location, base::TimeInterval timeout);
  // Releases a held lock; nothing otherwise.
  void Unlock();
  // While held: both lock files get mode 0600.
  void EnsureReadWriteForUserOnly() const;

  bool IsLocked() const { return descriptor_.get() != -1; }
  const LockingDataLocation& Location() const { return location_; }

 private:
  FileDescriptor descriptor_;
  LockingDataLocation location_;
};

class FileErrors {
 public:
  // Writes "OpenError: " and the system's text for the error number to standard error, then
  // raises by the number: EPERM, EACCES FilePermissionError; ENOENT FileNotFoundError;
  // ENOTDIR, ENAMETOOLONG DirectoryNotFoundError; EAGAIN FileLockError; ENOMEM, ENFILE,
  // EMFILE FileResourceError; any other (0 included) FileIOError. Each carries the location
  // and the number.
  [[noreturn]] static void ThrowOpenError(const files::FileLocation& location, int error);
  // "LockError: " and the text, then FileIOError with the location and the number.
  [[noreturn]] static void ThrowLockError(const files::FileLocation& location, int error);
};

namespace folder_lock_internal {
// The clock of the time-outs (Instant::Now unless replaced) and the pause between tries
// (MilliSecondSleep unless replaced). Each setter returns the previous function; null
// restores the default. Process-wide, for tests.
using Clock = base::Instant (*)();
using Pause = void (*)(unsigned milliseconds);
Clock SetLockWaitClock(Clock clock);
Pause SetLockWaitPause(Pause pause);
// The longest pause between two tries.
inline constexpr unsigned kLongestPauseMilliseconds = 50;
}  // namespace folder_lock_internal

}  // namespace orv::settings
