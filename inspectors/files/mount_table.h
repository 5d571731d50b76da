#pragma once
// The mounted filesystem table: what is mounted where, from which device, with which type
// name and options.
//
//   MountPointEntry              one mounted filesystem: device, mount point, type name and
//                                options as the table holds them (bytes in the local 8-bit
//                                encoding; users transcode them), with its drive kind
//   DetermineMountPointType      the drive kind of a type name
//   MountTableReader             the table's tokenizer, fed any pieces of the table's bytes
//   MountedFilesystems           the entries of the table file at a location
//   BuildMountPoints             the entries of the system's table, kMountTablePath
//   FindMountPointEntry          the entry of the filesystem that holds a path
//   MountPointEntry::UUID        the uuid of the entry's device, through the block-id library
//
// The table. The system's table is "/proc/self/mounts", one line per mount: device, mount
// point, type name, options, then further fields that are ignored. A field is ended by each
// single space, tab, carriage return or line feed (two separators in a row leave an empty
// field); a carriage return or line feed also ends the line. A line gives an entry when its
// device and mount point are both non-empty; a last line without a line end is dropped. In
// each field "\" followed by three octal digits stands for the byte of that value (the
// kernel writes space, tab, line feed and "\" so), any other "\" is kept as it is.
//
// Drive kinds, the first test that holds (exact, case-sensitive): "autofs" AutoFs; a name
// beginning "nfs" Remote; "hsfs", "cdfs", "cdrfs", "subfs" CdRom; "pcfs" (FAT), "fd",
// "msdos", "usbfs", "usbdevfs" Removable; anything else Fixed. Unknown is never made from the
// table: the filesystem inspectors use it for a path that was matched to no entry.
//
// Nothing is cached: each call reads the table again, and each uuid lookup opens and closes
// the library again. Reading the table never raises: a table that cannot be opened or read
// gives the empty list (entries read before a failing read are dropped).
//
// Threads: no shared state; any thread may call anything here.
//
// Example:
//   std::vector<MountPointEntry> table;
//   BuildMountPoints(table);                          // "/" first on most machines
//   MountPointEntry root = FindMountPointEntry(FileLocation(U8("/etc/passwd")));
//   root.valid;                                       // true
//   DetermineMountPointType("nfs4");                  // MountPointEntry::Remote

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/files/file_location.h"

namespace orv::file_inspectors {

struct MountPointEntry {
  enum Type : std::int32_t {
    Removable = 0,
    Fixed = 1,
    Remote = 2,
    CdRom = 3,
    AutoFs = 4,
    Unknown = 5,
  };

  // The empty entry: no entry at all.
  MountPointEntry() = default;
  // An entry of the table, in the order of the line; the kind from the type name.
  MountPointEntry(std::string device, std::string mountPoint, std::string fsType,
                  std::string options);

  // The uuid of the device, or empty text when the library knows none. FailedLoadLibblkid
  // when the library cannot be loaded, BlkIdDlsymFailure when it lacks the lookup function
  // (the library is closed again first).
  std::string UUID() const;

  std::string mountPoint;
  Type type = Unknown;
  bool valid = false;
  std::string device;
  std::string fsType;
  std::string options;
};

class FailedLoadLibblkid : public base::DebuggableException {};
class BlkIdDlsymFailure : public base::DebuggableException {};

MountPointEntry::Type DetermineMountPointType(std::string_view fsType);

// The tokenizer of the table, a state that carries over from one piece to the next.
//
//   MountTableReader reader(entries);
//   reader.Feed(piece);  ...  reader.Feed(lastPiece);   // entries holds the ended lines
class MountTableReader {
 public:
  explicit MountTableReader(std::vector<MountPointEntry>& entries) : entries_(entries) {}
  void Feed(std::string_view bytes);

 private:
  void EndLine();

  std::vector<MountPointEntry>& entries_;
  unsigned field_ = 0;  // 0 to 3: the field being read; 4: skipping to the line's end
  std::string fields_[4];
};

// The bytes of one field with the kernel's octal escapes decoded.
std::string DecodeMountTableField(std::string_view field);

// The path of the system's table.
inline constexpr char kMountTablePath[] = "/proc/self/mounts";

// Empties entries, then fills it from the table file at the location. Raises nothing.
void MountedFilesystems(const files::FileLocation& table, std::vector<MountPointEntry>& entries);
// MountedFilesystems of MountTablePath().
void BuildMountPoints(std::vector<MountPointEntry>& entries);

// The table BuildMountPoints and the one-argument FindMountPointEntry read: kMountTablePath
// unless a test named a fixture of its own. Not for use while lookups run.
void SetMountTablePath(std::string path);
const std::string& MountTablePath();

// The last listed Fixed (or Unknown) entry, or Remote entry whose mount point is the path
// or a folder above it, whose mount point is on the device of the path (stat, links
// followed); the empty entry when none is, or when the path cannot be examined (the table is
// then not read). Removable, CdRom and AutoFs mount points are never examined. The first
// form reads MountTablePath(), the second the table at the given location.
MountPointEntry FindMountPointEntry(const files::FileLocation& location);
MountPointEntry FindMountPointEntry(const files::FileLocation& location,
                                    const files::FileLocation& table);

// The block-id library's full path (a library found through the search path could be
// anyone's); tests point it at a missing file. Not for use while lookups run.
void SetBlockIdLibraryPath(std::string path);
const std::string& BlockIdLibraryPath();

}  // namespace orv::file_inspectors
