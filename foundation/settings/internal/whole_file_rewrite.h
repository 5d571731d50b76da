#pragma once

// Rewriting a settings file or side file whole, so that a crash at any moment (a kill, a
// power loss) leaves either the old file or the new one, never a mix or nothing, and so
// that two processes rewriting one file never spoil each other's rewrite:
//
//   0. the rewriter holds the file's RewriteLock: an open-file-description lock
//      (F_OFD_SETLKW) on a lock file next to it, its name with ".lock" appended (made with
//      mode 0600, never through a link, never deleted). It excludes every other rewriter of
//      the file, in this process (another descriptor) and in others, and ends with its
//      descriptor, so a writer that dies leaves no lock behind;
//   1. the content is written to a temporary file of this rewrite alone, the file's name
//      with "." six random characters and ".tmp" appended, made with O_CREAT|O_EXCL and
//      mode 0600, so no other name and no link can be written through, and no other writer
//      can remove or replace it. Temporary files that a killed writer left (and the older
//      fixed name, the file's name with ".tmp") are removed under the lock first;
//   2. the file gets its final mode with fchmod, whatever the process's file-mode mask, and,
//      when asked, the owner and group of the file it replaces (fchown; a refusal is
//      ignored, as an unprivileged process cannot give files away);
//   3. it is flushed to disk (fsync), closed, renamed over the file, and the folder is
//      flushed so the rename itself is durable.
//
// Readers take no lock: the rename replaces the file in one step, so a reader opens the old
// file or the new one, always whole. Any failure before the rename removes the temporary
// file and reports false; the old file is untouched.
//
// Threads: a RewriteLock belongs to one thread. Two RewriteLocks of one file exclude each
// other even within one process, so a thread never takes a second one of a file whose lock
// it holds (it would wait for ever); the callers take it under their module's lock.
//
// Example:
//   RewriteLock held(file);
//   if (!held.Held()) return false;
//   // ... load the file again if another process rewrote it, make the change ...
//   return RewriteFileWhole(file, held, 0644, std::nullopt, [&](int fd) { return Dump(fd); });

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "foundation/files/file_location.h"

namespace orv::settings {

struct FileOwner {
  uid_t user;
  gid_t group;
};

// The owner and group of the file at the location, when one is there.
std::optional<FileOwner> OwnerOf(const files::FileLocation& file);

// Waits for the rewrite lock of the file; Held() is false when the lock file could not be
// opened or locked (a folder that cannot be written, which no rewrite could use either).
class RewriteLock {
 public:
  explicit RewriteLock(const files::FileLocation& file);
  RewriteLock(const RewriteLock&) = delete;
  RewriteLock& operator=(const RewriteLock&) = delete;
  ~RewriteLock();

  bool Held() const { return descriptor_ != -1; }
  // Whether this is the lock of that file.
  bool Guards(const files::FileLocation& file) const;

 private:
  std::string path_;  // local 8-bit path of the file
  int descriptor_ = -1;
};

// writeContent writes the whole content to the descriptor and reports success (a failure of
// the system leaves its errno). False, and nothing touched, when held is not a held lock of
// this file. With error given, a failure stores the errno of the step that failed there (0
// when none gave one), so that callers can tell a full disk from other failures.
bool RewriteFileWhole(const files::FileLocation& file, const RewriteLock& held, mode_t mode,
                      const std::optional<FileOwner>& owner,
                      const std::function<bool(int descriptor)>& writeContent,
                      int* error = nullptr);

// Writes all size bytes to the descriptor, again after an interrupted or short write; false
// on a failed write (its errno left), for the writeContent of a rewrite.
bool WriteAllBytes(int descriptor, const void* bytes, std::size_t size);

}  // namespace orv::settings
