#pragma once

// Small operating-system services that several subsystems share.
//
//   InterProcessLock          an exclusive lock on a lock file that one holder at a time can
//                             take (the compliance interface takes one)
//   ProcessIdToName           the short executable name, parent and user ids of a process
//   ProcessIdToPath           the path of a process's executable
//   ProcessIdToPathWorks      whether executable paths can be read on this computer
//   BootSecondsSince1970      when the computer booted
//   AutoFILEOpen              a C FILE opened from a FileLocation, closed by its owner
//
// Process facts come from /proc: the name and the parent from /proc/<pid>/stat (the name is
// the kernel's short command name, at most 15 bytes: what `ps -o comm` shows), the real and
// effective user ids from the "Uid:" line of /proc/<pid>/status, the executable from the
// link /proc/<pid>/exe, the boot time from the "btime" line of /proc/stat (and, where that
// is missing, from the boot record of the login-record database). Numbers are read with
// the base library's own digit readers, never scanf.
//
// The lock. InterProcessLock uses an open-file-description lock (F_OFD_SETLK) on the whole
// file, so:
// - it belongs to this object's open file, not to the process: two InterProcessLock
//   objects on one file exclude each other also inside one process;
// - closing some other descriptor of the file (a reader of the lock file, a log rotation)
//   does not release it, as it would a classic fcntl record lock;
// - it ends with the object's descriptor, and so with the process: a crashed holder never
//   blocks the next one. The descriptor is close-on-exec, so programs started by the holder
//   never inherit the lock.
//
// Failures: InterProcessLockCreateError (outside the system's exception family) when the
// lock file cannot be opened. Nothing else here throws: Lock() answers false, the process
// functions false with -1 outputs, BootSecondsSince1970 0, AutoFILEOpen an empty owner.
//
// Threads: an InterProcessLock is used by one thread at a time. The process functions may
// run on any thread; ProcessIdToPathWorks may compute its answer twice when first called on
// two threads at once, with the same result.
//
// Example:
//   InterProcessLock lock("/var/opt/ORVClient/__ORVData/compliance.lock");
//   if (!lock.Lock()) return;           // another holder
//   char name[256]; int64_t parent, ruid, euid;
//   if (ProcessIdToName(getpid(), name, sizeof name, parent, ruid, euid)) Log(name);
//   AutoFILEOpenResult f = AutoFILEOpen(location, "r");
//   if (f) fgets(line, sizeof line, f.Get());

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/base/numbers/owned.h"
#include "foundation/files/file_location.h"

namespace orv::base_services {

// The lock file cannot be opened. No data; deliberately not a DebuggableException.
class InterProcessLockCreateError {};

class InterProcessLock {
 public:
  // Opens (creating with 0666 less the umask) the file read-write and close-on-exec; does
  // not lock. InterProcessLockCreateError when it cannot be opened.
  explicit InterProcessLock(const char* path);
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;
  // Unlock(), then closes the descriptor.
  ~InterProcessLock();

  // One try, without waiting, for an exclusive lock on the whole file (offset 0 to the end,
  // however far it grows): whether the lock is now held.
  bool Lock();
  // Releases a held lock; the object holds it no longer once the release succeeded.
  void Unlock();
  bool IsLocked() const { return locked; }

 private:
  int32_t descriptor = -1;
  bool locked = false;
};

// The name (NUL-terminated into name, when it fits in size bytes with its NUL) and the
// parent, real user and effective user ids of the process. The ids are -1 when the process
// cannot be read; user ids are read as unsigned 32-bit values, the parent id as signed
// 32-bit. False when there is no name, or it does not fit.
bool ProcessIdToName(pid_t pid, char* name, size_t size, int64_t& parentId, int64_t& realUserId,
                     int64_t& effectiveUserId);
// The executable's path (NUL-terminated into path, when it fits with its NUL); false when
// the link cannot be read or is empty. A deleted executable reads as the kernel gives it
// ("<path> (deleted)").
bool ProcessIdToPath(pid_t pid, char* path, size_t size);
// Whether ProcessIdToPath works for this process itself; asked once, then remembered.
bool ProcessIdToPathWorks();
// Seconds since 1970-01-01 00:00:00 GMT; 0 when the boot time cannot be found.
int64_t BootSecondsSince1970();

struct DisposeByFClose {
  static void Dispose(FILE* file) {
    if (file != nullptr)
      fclose(file);
  }
};
using AutoFILEOpenResult = base::Owned<FILE*, DisposeByFClose>;

// fopen of the location's local 8-bit path with the mode ("e" is added, so the stream's
// descriptor is close-on-exec); empty when it cannot be opened. Never throws.
base_services::AutoFILEOpenResult AutoFILEOpen(const files::FileLocation& location,
                                               const char* mode);

namespace process_info_internal {
// The parsers under the functions above, for fixtures. Each gives false when the text is
// not of the expected form.
// "/proc/<pid>/stat": pid (name) state ppid ...; the name is between the first "(" and the
// last ")".
bool ParseProcStat(const char* text, size_t length, const char*& nameBegin, size_t& nameLength,
                   int64_t& parentId);
// The real and effective ids of the "Uid:" line of "/proc/<pid>/status".
bool ParseProcStatusUids(const char* text, size_t length, int64_t& realUserId,
                         int64_t& effectiveUserId);
// The value of the "btime" line of "/proc/stat"; 0 when there is none.
int64_t ParseBootTime(const char* text, size_t length);
}  // namespace process_info_internal

}  // namespace orv::base_services
