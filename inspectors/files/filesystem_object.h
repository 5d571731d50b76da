#pragma once

// The relevance values of objects in the file system.
//
//   filesystem_object         "filesystem object": a location with the file information read
//                             once when the value was made (the status record of
//                             foundation/files/file_item.h, UnixPlatform::UnixFileInfo: the entry's
//                             own status, the status through its links, and which of the two reads
//                             succeeded; a link's text)
//   file, application         "file", "application": a regular file, links followed
//   folder                    "folder": a directory, links followed
//   download_storage_folder   "download storage folder": a folder of the agent's downloads
//
// Kinds are tested on the status through links: a link to a regular file is a "file" under
// the link's own path; a dangling link is neither file nor folder. A value never reads the
// status again; every lookup makes a new value with the status of its own moment.
//
// Names come as a "string" (UTF-8 text) or a "binary_string" (the raw bytes of the path,
// given to the system unconverted). An empty name, or one holding a NUL byte (which the
// system would cut the path at), names nothing: NoSuchObject. One trailing "/" of a text
// path is dropped ("/etc/passwd/" is "/etc/passwd", "/" stays). A name in a folder loses its
// leading and trailing "/"; inner ones reach deeper ("a/b" in "/tmp" is "/tmp/a/b"); a name
// made only of "/" is the folder itself. A text name below a text folder keeps the folder's
// text encoding; a byte name, or any name below a byte folder, gives a byte location.
// A relative name (not starting with "/") is read in the base folder of the current
// evaluation context (relevance/types/file_base_folder_context.h) as a name in that folder
// is; without one it is the process's current folder's.
//
// Failures: NoSuchObject (no such value: empty name, missing path, dangling link, wrong
// kind, "parent folder" of "/"); InvalidFileLocation ("parent folder" of a relative path
// without "/"); UnrepresentableBinaryStringU8 (a text form of a byte path that is not UTF-8).
// Names and paths are given as they are on disk, not normalised, so that a name read from a
// folder names the same entry again.
//
// The listings of a folder are folder_item_iterator.h, the walks tree_walk.h, the Unix
// properties object_status.h.
//
// Threads: values are plain copies; nothing is shared or locked.
//
// Example:
//   file passwd = FileOfWorld(AsInspectorString(U8("/etc/passwd")));
//   Name(passwd);                       // "passwd"
//   Location(passwd);                   // "/etc"
//   passwd.FileSize();                  // st_size of the file
//   FolderOfWorld(AsInspectorString(U8("/etc/passwd")));   // throws NoSuchObject

#include <cstdint>

#include "foundation/files/file_location.h"
#include "foundation/files/filesystem_info.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/types/binary_string.h"

namespace orv::encoding {
class encoding;
}  // namespace orv::encoding

namespace orv::file_inspectors {

class folder;

class filesystem_object {
 public:
  // A name not yet checked for emptiness (the caller has checked it).
  struct Unchecked {};

  explicit filesystem_object(const relevance_engine::inspector_string& name);
  filesystem_object(const relevance_engine::inspector_string& name, Unchecked);
  explicit filesystem_object(const types::binary_string& name);
  filesystem_object(const types::binary_string& name, Unchecked);
  filesystem_object(const folder& parent, const relevance_engine::inspector_string& name);
  filesystem_object(const folder& parent, const types::binary_string& name);
  explicit filesystem_object(const files::FileLocation& location);
  // mustExist false: a missing path still gives a value (status kind "none").
  filesystem_object(bool mustExist, const files::FileLocation& location);

  filesystem_object(const filesystem_object&) = default;
  filesystem_object(filesystem_object&&) = default;
  filesystem_object& operator=(const filesystem_object&) = default;
  filesystem_object& operator=(filesystem_object&&) = default;
  virtual ~filesystem_object() = default;

  // NoSuchObject for an empty name or one holding a NUL byte.
  static void ValidateName(const relevance_engine::inspector_string& name);
  static void ValidateName(const types::binary_string& name);
  // The location of a checked name: a text location, or a byte location for bytes.
  static files::FileLocation FromValidObjName(const relevance_engine::inspector_string& name);
  static files::FileLocation FromValidObjName(const types::binary_string& name);
  static files::FileLocation OfWorld(const relevance_engine::inspector_string& name);
  static files::FileLocation OfWorld(const types::binary_string& name);
  // The child location of the folder; NoSuchObject for an invalid name.
  static files::FileLocation OfFolder(const folder& parent,
                                      const relevance_engine::inspector_string& name);
  static files::FileLocation OfFolder(const folder& parent, const types::binary_string& name);

  bool MustExist() const { return mustExist_; }
  const files::FileLocation& Location() const {
    return static_cast<const files::FileLocation&>(info_.Location());
  }
  const files::UnixPlatform::FilesystemInfo& Info() const { return info_; }
  const files::UnixPlatform::UnixFileInfo& Status() const { return info_.Status(); }

  // The kind tests, on the status through links; false for a dangling link.
  bool IsFile() const;
  bool IsFolder() const;
  // st_size through links of a regular file; NoSuchObject for anything else.
  uint64_t FileSize() const;

  static const char* TypeName() { return "filesystem object"; }

 private:
  void Read();

  bool mustExist_ = true;
  files::UnixPlatform::FilesystemInfo info_;
};

class file : public filesystem_object {
 public:
  // NoSuchObject when the object must exist and is no regular file.
  explicit file(filesystem_object&& object);
  static const char* TypeName() { return "file"; }
};

class application : public file {
 public:
  explicit application(filesystem_object&& object) : file(std::move(object)) {}
  static const char* TypeName() { return "application"; }
};

class folder : public filesystem_object {
 public:
  // NoSuchObject when the object is no directory, whatever mustExist holds.
  explicit folder(filesystem_object&& object);
  static const char* TypeName() { return "folder"; }
};

class download_storage_folder : public folder {
 public:
  explicit download_storage_folder(filesystem_object&& object) : folder(std::move(object)) {}
  static const char* TypeName() { return "download storage folder"; }
};

// The fingerprint of a file: its path's bytes, the size and modification second through
// links and of the entry itself, and the status kind.
relevance_engine::Fingerprinter& operator<<(relevance_engine::Fingerprinter& fingerprinter,
                                            const file& value);

// Lookups of the world, of a folder and of an encoding.
file FileOfWorld(const relevance_engine::inspector_string& name);
file FileOfWorldBinaryName(const types::binary_string& name);
folder FolderOfWorld(const relevance_engine::inspector_string& name);
folder FolderOfWorldBinaryName(const types::binary_string& name);
application ApplicationOfWorld(const relevance_engine::inspector_string& name);
application ApplicationOfWorldBinaryName(const types::binary_string& name);

file FileOfFolder(const relevance_engine::inspector_string& name, const folder& parent);
file FileOfFolderBinaryName(const types::binary_string& name, const folder& parent);
folder FolderOfFolder(const relevance_engine::inspector_string& name, const folder& parent);
folder FolderOfFolderBinaryName(const types::binary_string& name, const folder& parent);
application ApplicationOfFolder(const relevance_engine::inspector_string& name,
                                const folder& parent);
application ApplicationOfFolderBinaryName(const types::binary_string& name, const folder& parent);

// The name is not checked: an empty one gives the empty path, which does not exist.
file FileOfEncoding(const relevance_engine::inspector_string& name, const encoding::encoding& e);
file FileOfEncodingBinaryName(const types::binary_string& name, const encoding::encoding& e);
folder FolderOfEncoding(const relevance_engine::inspector_string& name,
                        const encoding::encoding& e);
folder FolderOfEncodingBinaryName(const types::binary_string& name, const encoding::encoding& e);

// The naming properties; none reads the file system.
relevance_engine::inspector_string Name(const filesystem_object& object);
relevance_engine::inspector_string Path(const filesystem_object& object);
relevance_engine::inspector_string Location(const filesystem_object& object);
types::binary_string BinaryName(const filesystem_object& object);
types::binary_string BinaryPath(const filesystem_object& object);
types::binary_string BinaryLocation(const filesystem_object& object);
// The folder above, read afresh; NoSuchObject for "/" or when it is no folder.
folder ParentFolder(const filesystem_object& object);
// The "pathname".
relevance_engine::inspector_string AsString(const filesystem_object& object);

// A UTF-8 text as a string value, exactly as given (not normalised).
relevance_engine::inspector_string ExactInspectorString(const base::UStringRef<base::UTF8>& text);

}  // namespace orv::file_inspectors
