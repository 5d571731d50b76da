#pragma once
// The relevance "symlink": a symbolic link itself, not what it points to.
//
//   symbolic_link               the link's own location and the file information read when
//                               the value was made: its status (the link's own, lstat, and
//                               its final target's, stat) and the text stored in the link
//   symlink_ancestor_iterator   the walk of "ancestors" of a link: its parent folder, that
//                               folder's parent, ... up to "/", by the path's text
//
// A value exists only for a path whose last component is a symbolic link, live or broken,
// with a non-empty link text: any other path, or one that cannot be examined, gives
// NoSuchObject. Links before the last component are followed by the system. A text path
// drops one trailing "/" (/tmp/l/ names the link /tmp/l); a byte path keeps it, and then
// names what the link points to, which is no link.
//
// A value is a snapshot: its text, times, owner, group and link count are those of the
// moment it was made (of the link itself, never of its target); "parent folder",
// "location" and every cast examine the file system again. The kind casts ("file",
// "folder", "device file", "fifo file", "socket file") read the status afresh through the
// whole chain of links and keep the link's own path, so the value is named as the link is.
//
// Threads: values are plain copies; nothing is shared or locked.
//
// Example:
//   symbolic_link l(FileLocation(U8("/etc/localtime")));
//   ValueOfSymlink(l);              // "/usr/share/zoneinfo/Etc/UTC", as written in the link
//   ValueAccessibleOfSymlink(l);    // true while the target exists
//   file target = FileFromSymbolicLink(l);   // named "localtime", sized as the zone file

#include "foundation/files/file_location.h"
#include "foundation/files/filesystem_info.h"
#include "inspectors/files/filesystem_object.h"
#include "inspectors/values/moment.h"
#include "relevance/engine/boolean.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/types/binary_string.h"

namespace orv::file_inspectors {

class device_file;
class fifo_file;
class socket_file;

class symbolic_link {
 public:
  static const char* TypeName() { return "symlink"; }

  // Reads the status and the link text; NoSuchObject unless the path is a symbolic link.
  explicit symbolic_link(const files::FileLocation& location);

  const files::FileLocation& Location() const {
    return static_cast<const files::FileLocation&>(info_.Location());
  }
  const files::UnixPlatform::FilesystemInfo& Info() const { return info_; }
  // The lstat of the link itself.
  const struct stat& Own() const { return info_.Status().LinkStatus(); }

 private:
  files::UnixPlatform::FilesystemInfo info_;
};

// Lookups. An empty name names nothing (NoSuchObject); the encoding lookups take the name
// unchecked (an empty one is the empty path, which is no link).
symbolic_link SymlinkOfWorld(const relevance_engine::inspector_string& name);
symbolic_link SymlinkOfWorldBinary(const types::binary_string& name);
symbolic_link SymlinkOfFolder(const relevance_engine::inspector_string& name, const folder& parent);
symbolic_link SymlinkOfFolderBinary(const types::binary_string& name, const folder& parent);
symbolic_link SymlinkOfEncoding(const relevance_engine::inspector_string& name,
                                const encoding::encoding& e);
symbolic_link SymlinkOfEncodingBinary(const types::binary_string& name,
                                      const encoding::encoding& e);
symbolic_link SymlinkFromFilesystemObj(const filesystem_object& object);
symbolic_link SymlinkFromSymlink(const symbolic_link& link);

// Names, read from the path only; UnrepresentableBinaryStringU8 for a byte path that is not
// UTF-8.
relevance_engine::inspector_string NameOfSymlink(const symbolic_link& link);
relevance_engine::inspector_string PathOfSymlink(const symbolic_link& link);
types::binary_string BinaryPathOfSymlink(const symbolic_link& link);
// The folder above the link's path, read afresh; NoSuchObject at "/" or when it is no folder,
// InvalidFileLocation for a path without "/".
folder ParentFolderOfSymlink(const symbolic_link& link);
relevance_engine::inspector_string LocationOfSymlink(const symbolic_link& link);

// The text stored in the link, neither resolved nor normalised.
relevance_engine::inspector_string ValueOfSymlink(const symbolic_link& link);
// Whether the link's final target could be examined when the value was made.
relevance_engine::boolean ValueAccessibleOfSymlink(const symbolic_link& link);

// Attributes of the link itself (lstat). The names: NoSuchObject when the user or group
// database has no entry.
values::moment ModificationTimeOfSymlink(const symbolic_link& link);
values::moment AccessedTimeOfSymlink(const symbolic_link& link);
values::moment ChangeTimeOfSymlink(const symbolic_link& link);
relevance_engine::inspector_string UserNameOfSymlink(const symbolic_link& link);
relevance_engine::inspector_string GroupNameOfSymlink(const symbolic_link& link);
relevance_engine::integer UIDOfSymlink(const symbolic_link& link);
relevance_engine::integer GIDOfSymlink(const symbolic_link& link);
relevance_engine::integer LinkCountOfSymlink(const symbolic_link& link);

// The kind casts: the link's path with a fresh status through the whole chain; NoSuchObject
// for a broken link or a target of another kind.
file FileFromSymbolicLink(const symbolic_link& link);
folder FolderFromSymbolicLink(const symbolic_link& link);
device_file DeviceFileFromSymbolicLink(const symbolic_link& link);
fifo_file FifoFileFromSymbolicLink(const symbolic_link& link);
socket_file SocketFileFromSymbolicLink(const symbolic_link& link);

class symlink_ancestor_iterator {
 public:
  // The link's parent folder; NoSuchObject when there is none.
  folder First(const symbolic_link& link);
  // The parent of the folder given last; NoSuchObject above "/" or when it is no folder.
  folder Next(const symbolic_link& link);

 private:
  files::UnixPlatform::FileLocation current_;
};

}  // namespace orv::file_inspectors
