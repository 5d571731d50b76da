#pragma once

// Filesystem information and file utilities.
//
//   UnixPlatform::FilesystemInfo  what the file and folder inspectors know of one entry: its
//                                 location, its status as a link and as a target, and a
//                                 symbolic link's text; its name as text or bytes, and its
//                                 contribution to an evaluation's fingerprint
//   DiskUsage                     total size of the files directly inside a folder
//   DiskUsageRecursive            total size of the files anywhere below a folder
//   SameFileContent               whether two files hold the same bytes
//   RenameFileWithRetry           ForceMoveFile tried a bounded number of times, reporting
//                                 through out-parameters instead of raising
//
// Fingerprint. FeedFingerprint hands the entry's contribution, as raw bytes in host order,
// to a byte-range sink (the inspectors pass one that calls Fingerprint_Byte_Range): the
// UTF-8 path, then the target status's size and modification second (8 bytes each), the
// link status's size and modification second, and the status kind (4 bytes). So a cached
// result is recomputed when the entry's size or modification second changes, not when only
// permissions, owners or sub-second times do.
//
// Failures: NoSuchObject (an inspector has no value to give) from init and LinkValue;
// UnrepresentableBinaryStringU8 from Name and the fingerprint for a name or path held as
// bytes that are not UTF-8; the file errors (foundation/files/file_errors.h) from the utilities,
// except RenameFileWithRetry, which raises nothing.
//
// Threads: a FilesystemInfo is a value used by one thread at a time; the utilities keep no
// state.
//
// Example:
//   UnixPlatform::FilesystemInfo info(FileLocation(U8("/etc/localtime")));
//   info.init(true, false);                    // NoSuchObject for a missing or dangling entry
//   if (info.Status().Kind() == UnixPlatform::kStatusThroughLink)
//     Show(info.LinkValue());                  // "/usr/share/zoneinfo/Etc/UTC"
//   uint64_t used = DiskUsageRecursive(StoragePath::GetDataLocation());

#include <cstdint>
#include <cstring>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_location.h"

namespace orv::files {

namespace UnixPlatform {

class FilesystemInfo {
 public:
  FilesystemInfo() = default;
  explicit FilesystemInfo(const FileLocation& location) : location_(location) {}

  // Reads the status (lstat, and stat through a link) and a link's text. NoSuchObject when
  // nothing is there and mustExist, when the entry is a dangling link and not
  // acceptDangling, or when a link's text cannot be read.
  void init(bool mustExist, bool acceptDangling);

  const FileLocation& Location() const { return location_; }
  const UnixFileInfo& Status() const { return status_; }

  // The entry's name as UTF-8 text; UnrepresentableBinaryStringU8 for a byte name that is
  // not UTF-8.
  base::AutoUString<base::UTF8> Name() const;
  // The name's bytes (the UTF-8 text's bytes for a text name).
  base::AutoUString<base::Binary8Bit> BinaryName() const;
  // The text of a symbolic link (live or dangling); NoSuchObject for any other entry, and
  // MultiByteToWideConvertError for a link whose text is no text in the local encoding (the
  // entry itself is read all the same). A view into this object.
  base::UStringRef<base::UTF8> LinkValue() const;

  // Hands the fingerprint contribution to sink(const void* begin, const void* end), in the
  // order of the overview.
  template <class Sink>
  void FeedFingerprint(Sink&& sink) const {
    base::CopiedUString<base::UTF8> path = location_.PathRef();
    sink(static_cast<const void*>(path.begin()), static_cast<const void*>(path.end()));
    const struct stat& target = status_.TargetStatus();
    const struct stat& link = status_.LinkStatus();
    const int64_t values[4] = {int64_t(target.st_size), int64_t(target.st_mtim.tv_sec),
                               int64_t(link.st_size), int64_t(link.st_mtim.tv_sec)};
    for (const int64_t& v : values)
      sink(static_cast<const void*>(&v), static_cast<const void*>(&v + 1));
    const int32_t kind = int32_t(status_.Kind());
    sink(static_cast<const void*>(&kind), static_cast<const void*>(&kind + 1));
  }

 private:
  base::CopiedUString<base::UTF8> linkValue_;
  bool linkTextUnreadable_ = false;
  FileLocation location_;
  UnixFileInfo status_;
};

}  // namespace UnixPlatform

// Sum of the target sizes of the files (regular files, or links to them) directly inside
// the folder; 0 when nothing is there. Folders, dangling links and special files add
// nothing.
uint64_t DiskUsage(const FileLocation& folder);
// Sum over the whole tree, following links to folders; 0 for the empty location. A folder
// met again below itself (a cycle of links) raises FileIOError with ELOOP; an entry whose
// status cannot be read raises FileItemError.
uint64_t DiskUsageRecursive(const FileLocation& folder);
// Both missing: true; one missing: false; else the same size and the same bytes.
bool SameFileContent(const FileLocation& a, const FileLocation& b);

// Up to maxAttempts ForceMoveFile calls. After each failure: errorCode and errorText take the
// file error's number and class name (0 and "Unknown error" for other exceptions); a failure
// that no later attempt can change (foundation/files/retry.h, IsRetryableFileFailure) ends the
// tries; otherwise wait(waitArgument) when a wait function is given. attempts counts the failed
// attempts. A success after failures leaves the last failure's code and text.
void RenameFileWithRetry(const FileLocation& from, const FileLocation& to, unsigned maxAttempts,
                         unsigned waitArgument, void (*wait)(unsigned), unsigned& attempts,
                         unsigned& errorCode, base::CopiedUString<base::UTF8>& errorText);

}  // namespace orv::files
