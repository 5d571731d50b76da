#pragma once
// The relevance "filesystem" (also "drive"): one mounted filesystem, made for a path or for
// an entry of the mounted filesystem table (mount_table.h).
//
//   FilesystemStatistics   the five statvfs members the properties use, as signed 64-bit
//                          numbers, with the sizes, percents and counts computed from them
//   filesystem             the value: the path it was made for, its drive kind, its mount
//                          point as UTF-8 text, the statistics when it is inspectable, and the
//                          table entry (the empty entry when none was found)
//   filesystem_iterator    the walk of "filesystems": the table read once per walk, in table
//                          order, entries that cannot be made left out
//   DriveInspectable       whether a drive kind is asked for statistics (never a remote,
//                          optical or automounted one: its server or medium may not answer)
//   DriveTypeName          "DRIVE_REMOVABLE" ... "DRIVE_UNKNOWN"; null for another value
//   RequiresRootPrivileges "uuid" asked by a process whose real user is not root
//
// A value is a snapshot: the statistics come from one statvfs call when the value is made,
// the mount data from the table entry then; no property makes a system call ("uuid" aside,
// which asks the block-id library each time).
//
// Making a value for a path: when inspectable, NoSuchObject when nothing is at the path (a
// dangling link is something, but its statvfs fails: NoSuchObject too). Then, unless a name
// was given, the table entry of the path (FindMountPointEntry) gives the entry, the name and
// the kind; a failure there is dropped (no name, the kind given).
//
// Threads: values are immutable; the iterator belongs to one evaluation.
//
// Example:
//   filesystem root(true, FileLocation(U8("/etc")), MountPointEntry::Unknown, UStringRef<UTF8>());
//   root.Name();                             // "/" (the entry that holds /etc)
//   root.Statistics().Size();                // f_frsize * f_blocks

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"
#include "inspectors/files/mount_table.h"

namespace orv::file_inspectors {

class RequiresRootPrivileges : public base::DebuggableException {};

struct FilesystemStatistics {
  std::int64_t fragmentSize = 0;  // f_frsize
  std::int64_t blocks = 0;        // f_blocks
  std::int64_t freeBlocks = 0;    // f_bfree: every free block, the reserved ones included
  std::int64_t files = 0;         // f_files
  std::int64_t freeFiles = 0;     // f_ffree

  // Bytes; 0 where the result would be negative.
  std::int64_t Size() const;
  std::int64_t Free() const;
  std::int64_t Used() const;
  // Integer percents truncated toward zero; 0 for no blocks or a negative result.
  std::int64_t PercentFree() const;
  std::int64_t PercentUsed() const;
  // files - freeFiles, not clamped.
  std::int64_t UsedFiles() const { return files - freeFiles; }
};

bool DriveInspectable(MountPointEntry::Type type);
const char* DriveTypeName(MountPointEntry::Type type);

class filesystem {
 public:
  static const char* TypeName() { return "filesystem"; }

  // A value with the empty entry; an empty name looks the path up in the table.
  filesystem(bool inspectable, const files::FileLocation& location, MountPointEntry::Type type,
             const base::UStringRef<base::UTF8>& name);
  // A value for a table entry, of the entry's kind.
  filesystem(bool inspectable, const files::FileLocation& location, const MountPointEntry& entry,
             const base::UStringRef<base::UTF8>& name);

  // Fills entry, name and kind from the table when the name is empty. Raises nothing.
  void FindMountPointEntry();

  const files::FileLocation& Location() const { return location_; }
  MountPointEntry::Type Type() const { return type_; }
  const base::CopiedUString<base::UTF8>& Name() const { return name_; }
  bool Inspectable() const { return inspectable_; }
  // Meaningful only when Inspectable().
  const FilesystemStatistics& Statistics() const { return stats_; }
  const MountPointEntry& Entry() const { return entry_; }

 private:
  void Inspect();

  files::FileLocation location_;
  MountPointEntry::Type type_;
  base::CopiedUString<base::UTF8> name_;
  FilesystemStatistics stats_;
  bool inspectable_;
  MountPointEntry entry_;
};

// Table bytes (local 8-bit) as UTF-8 text.
base::AutoUString<base::UTF8> MountTableText(const std::string& bytes);

class filesystem_iterator {
 public:
  // The table is read on the first Start only; every Start goes back to the first entry.
  void Start();
  bool Finished() const { return index_ >= entries_.size(); }
  // The value of the next entry that can be made; NoSuchObject past the end.
  filesystem Next();

 private:
  std::vector<MountPointEntry> entries_;
  std::uint32_t index_ = 0;
  bool started_ = false;
};

}  // namespace orv::file_inspectors
