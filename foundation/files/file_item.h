#pragma once

// File items: one file-system entry together with the status read for it once.
//
//   UnixPlatform::UnixFileInfo   the status record: a kind, the status with a final symbolic
//                                link followed (the target status) and the status of the
//                                entry itself (the link status)
//   UnixPlatform::FileItem       the record and the location, with the Unix operations
//   FileItem                     the portable item: made from a location (reading the status
//                                at once) or handed out by a folder loop
//                                (foundation/files/file_loop.h)
//
// Status kinds: 0 an entry that is not a symbolic link (the target status is a copy of the
// link status); 1 a link whose target exists; 2 a dangling link (target status all zero);
// 3 no status (both records zero: examining the entry failed, or it was never read).
//
// Every kind test and time reads the target status, so a link to a folder tests as a
// folder. A dangling link answers false to every kind test; an item without status raises
// FileItemError (error 0) for kind tests and times, and InvalidStats when its modification
// time is set.
//
// Times are Instants (signed microseconds since 1970-01-01 GMT); a time read from the record
// is its whole seconds (nanoseconds dropped), and a time written loses its fraction.
//
// Threads: an item is a value; nothing is shared or locked, and its status is never
// refreshed: an item made before a change on disk keeps reporting the old status.
//
// Example:
//   FileItem item(FileLocation(U8("/etc/hostname")));   // FileNotFoundError if missing
//   if (item.IsFile()) {
//     uint32_t crc = item.Checksum();                    // CRC-32/BZIP2 of the content
//     Instant changed = item.ModificationTime();
//   }

#include <sys/stat.h>

#include <cstdint>

#include "foundation/base/time/instant.h"
#include "foundation/files/file_location.h"

namespace orv::files {

class FileRetryLog;

namespace UnixPlatform {

enum FileStatusKind : int32_t {
  kStatusPresent = 0,
  kStatusThroughLink = 1,
  kStatusBrokenLink = 2,
  kStatusNone = 3,
};

// File times are Instants on this platform: both conversions keep the value.
inline int64_t InstantToFileTime(const base::Instant& t) {
  return t.Microseconds();
}
inline base::Instant FileTimeToInstant(int64_t fileTime) {
  return base::Instant(fileTime);
}

class UnixFileInfo {
 public:
  // Kind 3, both records zero.
  UnixFileInfo();

  // Reads the status of the location's path: lstat, then stat through a link. Returns 0 or
  // the error number of the failing call (a dangling link: stat's, with kind 2).
  int Set(const UnixPlatform::FileLocation& location);

  FileStatusKind Kind() const { return kind_; }
  const struct stat& TargetStatus() const { return target_; }
  const struct stat& LinkStatus() const { return link_; }

  base::Instant ModificationTime() const;
  base::Instant AccessTime() const;
  // Only the record changes: the modification seconds become t / 1,000,000 (toward zero).
  void SetModificationTime(const base::Instant& t);

  // False when either has no status; else kind and both records identical.
  friend bool operator==(const UnixFileInfo& a, const UnixFileInfo& b);
  friend bool operator!=(const UnixFileInfo& a, const UnixFileInfo& b) { return !(a == b); }

 private:
  FileStatusKind kind_;
  struct stat target_;
  struct stat link_;
};

class FileItem {
 public:
  // No status (kind 3) and the empty location.
  FileItem() = default;
  // The location with no status; ReadStatus reads it.
  explicit FileItem(const orv::files::FileLocation& location) : location_(location) {}

  // UnixFileInfo::Set for the item's location; returns the error number.
  int ReadStatus() { return info_.Set(location_); }

  const UnixFileInfo& Info() const { return info_; }
  const orv::files::FileLocation& Location() const { return location_; }

  bool IsFile() const;
  bool IsDirectory() const;
  bool IsDev() const;  // character or block device
  bool IsFifo() const;
  bool IsSocket() const;
  base::Instant ModificationTime() const;

  // False only for a dangling link when dangling links are accepted.
  bool MustReportError(bool acceptDanglingLinks) const;
  // ThrowFileError for the location and error when MustReportError.
  void HandleGetError(int error, bool acceptDanglingLinks) const;
  bool HandleTryToGetError(bool acceptDanglingLinks) const {
    return !MustReportError(acceptDanglingLinks);
  }

  // Stores t in the record and sets the entry's times with utimes: access time its whole
  // recorded second, modification time t's whole second. ENOENT: FileNotFoundError, EACCES:
  // FilePermissionError, others FileIOError for the display path.
  void SetModificationTime(base::Instant t);

  static base::Instant RoundToFileSystem(base::Instant t) {
    return FileTimeToInstant(InstantToFileTime(t));
  }
  static int64_t GetTimeBias() { return 0; }

 protected:
  bool HasFileType(mode_t type) const;

  UnixFileInfo info_;
  orv::files::FileLocation location_;
};

}  // namespace UnixPlatform

class FileItem : public UnixPlatform::FileItem {
 public:
  FileItem() = default;
  // Reads the status at once; any failure, a dangling link included, raises the file error
  // of its error number (FileNotFoundError, DirectoryNotFoundError, ...).
  explicit FileItem(const FileLocation& location);
  // A copy of the record and the location; no status is read.
  FileItem(const UnixPlatform::FileItem& item)  // NOLINT: widening is implicit
      : UnixPlatform::FileItem(item) {}

  FileName Name() const { return Location().Name(); }

  // CRC-32 of the whole content as ChecksumReceiver computes it (foundation/files/read_file.h); the
  // status is not consulted, and reading errors propagate.
  uint32_t Checksum() const;

  // SetModificationTime under RetryFileOperation (foundation/files/retry.h) with kFileTimeRetry: up
  // to 8 attempts with pauses of 16 ms doubling, only failures that can pass retried (a missing
  // file or a refused permission fails at once), reported to the log as "SetModificationTime". A
  // failure leaves the record's modification seconds at t.
  void SetModificationTimeWithRetry(base::Instant t, const FileRetryLog& log);
  void SetModificationTimeWithRetry(base::Instant t);
};

}  // namespace orv::files
