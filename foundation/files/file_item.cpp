/*
 * Reads and keeps the status of one Unix file-system entry, answers type and time questions from
 * that record, and writes a modification time back. The record is filled by lstat and, through a
 * link, by stat. Questions then use it without touching the disk, while the checksum and the time
 * change go to the path again. The portable constructor reads at once and raises any failure, and
 * the retrying setter wraps the plain one.
 */
#include "foundation/files/file_item.h"

#include <errno.h>
#include <sys/time.h>

#include <cstring>

#include "foundation/files/file_errors.h"
#include "foundation/files/read_file.h"
#include "foundation/files/retry.h"

namespace orv::files {

using namespace orv::base;

namespace UnixPlatform {

namespace {

const char* CPath(const AutoUString<Local8Bit>& path) {
  return reinterpret_cast<const char*>(path.begin());
}

}  // namespace

UnixFileInfo::UnixFileInfo() : kind_(kStatusNone) {
  std::memset(&target_, 0, sizeof target_);
  std::memset(&link_, 0, sizeof link_);
}

int UnixFileInfo::Set(const UnixPlatform::FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  std::memset(&target_, 0, sizeof target_);
  std::memset(&link_, 0, sizeof link_);
  if (::lstat(CPath(path), &link_) != 0) {
    // Save errno before another call can change it. A failed lstat leaves its buffer unspecified,
    // so the record is zeroed again.
    int error = errno;
    std::memset(&link_, 0, sizeof link_);
    kind_ = kStatusNone;
    return error;
  }
  if (!S_ISLNK(link_.st_mode)) {
    target_ = link_;
    kind_ = kStatusPresent;
    return 0;
  }
  // link_ stays filled when this fails, so a dangling link can still be examined as an entry.
  if (::stat(CPath(path), &target_) != 0) {
    int error = errno;
    std::memset(&target_, 0, sizeof target_);
    kind_ = kStatusBrokenLink;
    return error;
  }
  kind_ = kStatusThroughLink;
  return 0;
}

Instant UnixFileInfo::ModificationTime() const {
  return Instant(int64_t(target_.st_mtim.tv_sec) * 1000000);
}

Instant UnixFileInfo::AccessTime() const {
  return Instant(int64_t(target_.st_atim.tv_sec) * 1000000);
}

void UnixFileInfo::SetModificationTime(const Instant& t) {
  target_.st_mtim.tv_sec = time_t(t.Microseconds() / 1000000);
}

// The records are zeroed before the system fills them, so their padding compares too.
bool operator==(const UnixFileInfo& a, const UnixFileInfo& b) {
  if (a.kind_ == kStatusNone || b.kind_ == kStatusNone)
    return false;
  // Whole stat records are compared, access time included, so a mere read of the file between two
  // calls of Set can make them differ.
  return a.kind_ == b.kind_ && std::memcmp(&a.target_, &b.target_, sizeof a.target_) == 0 &&
         std::memcmp(&a.link_, &b.link_, sizeof a.link_) == 0;
}

bool FileItem::HasFileType(mode_t type) const {
  if (info_.Kind() == kStatusNone)
    throw FileItemError(location_, 0);
  if (info_.Kind() == kStatusBrokenLink)
    return false;
  // File types are values, not flags: S_IFSOCK contains the bits of S_IFREG, so the masked field
  // is compared whole.
  return (info_.TargetStatus().st_mode & S_IFMT) == type;
}

bool FileItem::IsFile() const {
  return HasFileType(S_IFREG);
}
bool FileItem::IsDirectory() const {
  return HasFileType(S_IFDIR);
}
bool FileItem::IsDev() const {
  return HasFileType(S_IFCHR) || HasFileType(S_IFBLK);
}
bool FileItem::IsFifo() const {
  return HasFileType(S_IFIFO);
}
bool FileItem::IsSocket() const {
  return HasFileType(S_IFSOCK);
}

Instant FileItem::ModificationTime() const {
  if (info_.Kind() == kStatusNone)
    throw FileItemError(location_, 0);
  return info_.ModificationTime();
}

bool FileItem::MustReportError(bool acceptDanglingLinks) const {
  return !(info_.Kind() == kStatusBrokenLink && acceptDanglingLinks);
}

void FileItem::HandleGetError(int error, bool acceptDanglingLinks) const {
  if (MustReportError(acceptDanglingLinks))
    ThrowFileError(location_, error);
}

void FileItem::SetModificationTime(Instant t) {
  if (info_.Kind() == kStatusNone)
    throw InvalidStats();
  // The record comes first because both times passed to utimes are taken from it.
  info_.SetModificationTime(t);
  struct timeval times[2] = {};
  // utimes sets both times, so the recorded access second is passed back; left at zero it would
  // move the access time to 1970.
  times[0].tv_sec = info_.TargetStatus().st_atim.tv_sec;
  times[1].tv_sec = info_.TargetStatus().st_mtim.tv_sec;
  AutoUString<Local8Bit> path = location_.LibPath();
  if (::utimes(CPath(path), times) == 0)
    return;
  int error = errno;
  if (error == ENOENT)
    throw FileNotFoundError(location_, error);
  if (error == EACCES)
    throw FilePermissionError(location_, error);
  throw FileIOError(UnixPlatform::FileLocation(location_.GetDisplayPath()), error);
}

}  // namespace UnixPlatform

FileItem::FileItem(const FileLocation& location) : UnixPlatform::FileItem(location) {
  // This runs on success too, so ThrowFileError has to return quietly for error 0.
  HandleGetError(ReadStatus(), false);
}

uint32_t FileItem::Checksum() const {
  ChecksumReceiver checksum;
  ReadFile(Location(), checksum, 0, nullptr);
  return checksum.Checksum();
}

void FileItem::SetModificationTimeWithRetry(Instant t, const FileRetryLog& log) {
  RetryFileOperation(U8("SetModificationTime"), &Location(), nullptr, log, kFileTimeRetry,
                     [&] { SetModificationTime(t); });
}

void FileItem::SetModificationTimeWithRetry(Instant t) {
  SetModificationTimeWithRetry(t, FileRetryLog());
}

}  // namespace orv::files
