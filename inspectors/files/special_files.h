#pragma once
// The special files: "device file" (character or block device), "fifo file" (named pipe)
// and "socket file" (Unix-domain socket), each a "filesystem object" known to be of its kind.
//
// The kind is tested on the status through links, so a link to a device is a "device file"
// under the link's own name; a broken link is of no kind. A value is made from a fresh
// status read (the object must exist) and NoSuchObject when the kind test fails; nothing
// here opens the special file itself.
//
// The device number is split as the C library splits it (major(), minor()): the whole
// major and minor numbers, however large.
//
// Threads: values are plain copies.
//
// Example:
//   device_file null = DeviceFileOfWorld(AsInspectorString(U8("/dev/null")));
//   DeviceType(null);            // "char"
//   Major(null);                 // 1, as `stat -c %Hr /dev/null` says

#include <sys/stat.h>

#include "inspectors/files/filesystem_object.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"

namespace orv::file_inspectors {

// Whether the status passes the kind test: not a broken link, and the file-type bits of the
// status through links are typeBits (or alsoBits, when not zero).
bool HasFileType(const files::UnixPlatform::UnixFileInfo& status, mode_t typeBits,
                 mode_t alsoBits = 0);
bool IsDeviceStatus(const files::UnixPlatform::UnixFileInfo& status);
bool IsFifoStatus(const files::UnixPlatform::UnixFileInfo& status);
bool IsSocketStatus(const files::UnixPlatform::UnixFileInfo& status);

class device_file : public filesystem_object {
 public:
  // NoSuchObject when the object is no character or block device.
  explicit device_file(filesystem_object&& object);
  static const char* TypeName() { return "device file"; }
};

class fifo_file : public filesystem_object {
 public:
  explicit fifo_file(filesystem_object&& object);
  static const char* TypeName() { return "fifo file"; }
};

class socket_file : public filesystem_object {
 public:
  explicit socket_file(filesystem_object&& object);
  static const char* TypeName() { return "socket file"; }
};

// "char" for a character device, else "block".
relevance_engine::inspector_string DeviceType(const device_file& device);
// The device number's parts; NoSuchObject for a broken link.
relevance_engine::integer Major(const device_file& device);
relevance_engine::integer Minor(const device_file& device);

// The lookups: by path, by name in a folder, and from a filesystem object (read again).
device_file DeviceFileOfWorld(const relevance_engine::inspector_string& name);
device_file DeviceFileOfFolder(const relevance_engine::inspector_string& name,
                               const folder& parent);
device_file DeviceFileFromFilesystemObj(const filesystem_object& object);
fifo_file FifoFileOfWorld(const relevance_engine::inspector_string& name);
fifo_file FifoFileOfFolder(const relevance_engine::inspector_string& name, const folder& parent);
fifo_file FifoFileFromFilesystemObj(const filesystem_object& object);
socket_file SocketFileOfWorld(const relevance_engine::inspector_string& name);
socket_file SocketFileOfFolder(const relevance_engine::inspector_string& name,
                               const folder& parent);
socket_file SocketFileFromFilesystemObj(const filesystem_object& object);

}  // namespace orv::file_inspectors
