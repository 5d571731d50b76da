/*
 * Reads the mount table into entries, finds the entry whose filesystem holds a path, and looks up
 * a device's uuid through libblkid. Bytes go from read into MountTableReader, which appends an
 * entry for each finished line that names a device and a mount point. FindMountPointEntry then
 * compares device numbers from stat and prefers the deepest mount point above the path. A table
 * that cannot be read gives no entries, while UUID throws when the library or its function cannot
 * be had. The two configurable paths are process-wide and have no lock, so set them before lookups
 * start.
 */
#include "inspectors/files/mount_table.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "foundation/files/file_descriptor.h"

#ifndef ORV_MULTIARCH
// Must be a string literal, because LibraryPath joins it with its neighbours at compile time.
#define ORV_MULTIARCH "x86_64-linux-gnu"
#endif

namespace orv::file_inspectors {

using namespace orv::base;
using namespace orv::files;

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// Built on the first call, so it also works during static initialisation. The setter writes
// through this reference and the getter hands it out, so a caller who wants to restore the old
// value must copy it first.
std::string& LibraryPath() {
  static std::string path = "/usr/lib/" ORV_MULTIARCH "/libblkid.so.1";
  return path;
}

std::string& TablePath() {
  static std::string path = kMountTablePath;
  return path;
}

// The native path, NUL-terminated; false when the location cannot be put in local form.
bool NativePath(const FileLocation& location, std::string& path) {
  try {
    AutoUString<Local8Bit> native = location.LibPath();
    path.assign(reinterpret_cast<const char*>(native.begin()),
                reinterpret_cast<const char*>(native.end()));
  } catch (...) {
    return false;
  }
  // A path with a NUL inside would name another file.
  return !path.empty() && path.find('\0') == std::string::npos;
}

FileLocation MountTableLocation();

}  // namespace

// Members are initialised in the order the struct declares them: type comes before fsType, so the
// name is examined before it is moved away. Declaring fsType ahead of type would classify a
// moved-from string.
MountPointEntry::MountPointEntry(std::string device_, std::string mountPoint_, std::string fsType_,
                                 std::string options_)
    : mountPoint(std::move(mountPoint_)),
      type(DetermineMountPointType(fsType_)),
      valid(true),
      device(std::move(device_)),
      fsType(std::move(fsType_)),
      options(std::move(options_)) {}

MountPointEntry::Type DetermineMountPointType(std::string_view name) {
  if (name == "autofs")
    return MountPointEntry::AutoFs;
  // substr stops at the end of a shorter name, so "nf" or an empty name simply fails the
  // comparison. "nfs4" and "nfsd" both match.
  if (name.substr(0, 3) == "nfs")
    return MountPointEntry::Remote;
  if (name == "hsfs" || name == "cdfs" || name == "cdrfs" || name == "subfs")
    return MountPointEntry::CdRom;
  if (name == "pcfs" || name == "fd" || name == "msdos" || name == "usbfs" || name == "usbdevfs")
    return MountPointEntry::Removable;
  return MountPointEntry::Fixed;
}

// Runs on fields that are already split, so an escaped space stays inside its field instead of
// ending it.
std::string DecodeMountTableField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      // For \040 this is 0 | 4 << 3 | 0 = 32, a space. Values above 255 lose their ninth bit: \777
      // becomes byte 255. Skipping three digits leaves the loop's own increment to pass the
      // backslash.
      out += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

void MountTableReader::Feed(std::string_view bytes) {
  for (char c : bytes) {
    // Must come before any use of fields_[field_], which has no element 4.
    if (field_ == 4) {
      if (IsLineEnd(c))
        EndLine();
      continue;
    }
    if (!IsSeparator(c)) {
      fields_[field_] += c;
      continue;
    }
    ++field_;
    if (IsLineEnd(c))
      EndLine();
  }
}

void MountTableReader::EndLine() {
  // In "\r\n" the second character ends an empty line, which adds nothing. A short line such as
  // "dev /mnt" still counts, with empty type and options and therefore kind Fixed.
  if (!fields_[0].empty() && !fields_[1].empty())
    entries_.emplace_back(DecodeMountTableField(fields_[0]), DecodeMountTableField(fields_[1]),
                          DecodeMountTableField(fields_[2]), DecodeMountTableField(fields_[3]));
  // Also done for a line that gave no entry, so its leftovers cannot run into the next one.
  for (std::string& f : fields_)
    f.clear();
  field_ = 0;
}

void MountedFilesystems(const FileLocation& table, std::vector<MountPointEntry>& entries) {
  entries.clear();
  std::string path;
  if (!NativePath(table, path))
    return;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0)
    return;
  // One reader serves the whole file, since a line may begin in one block and end in the next. It
  // copies the characters it needs, so the block can be overwritten.
  MountTableReader reader(entries);
  char block[1024];
  for (;;) {
    ssize_t n = ::read(file.get(), block, sizeof block);
    if (n == 0)
      return;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // A partial table could name the wrong filesystem for a path, so what was gathered is
      // discarded.
      entries.clear();
      return;
    }
    reader.Feed(std::string_view(block, std::size_t(n)));
  }
}

void SetMountTablePath(std::string path) {
  TablePath() = std::move(path);
}

const std::string& MountTablePath() {
  return TablePath();
}

namespace {

FileLocation MountTableLocation() {
  const std::string& path = TablePath();
  const auto* p = reinterpret_cast<const std::uint8_t*>(path.data());
  return FileLocation(UStringRef<Binary8Bit>(p, p + path.size()));
}

}  // namespace

void BuildMountPoints(std::vector<MountPointEntry>& entries) {
  MountedFilesystems(MountTableLocation(), entries);
}

MountPointEntry FindMountPointEntry(const FileLocation& location) {
  return FindMountPointEntry(location, MountTableLocation());
}

MountPointEntry FindMountPointEntry(const FileLocation& location, const FileLocation& table) {
  MountPointEntry result;
  std::string path;
  struct stat target;
  if (!NativePath(location, path) || ::stat(path.c_str(), &target) != 0)
    return result;
  // The mount that holds the path is the one of its device with the longest mount point
  // above it: a filesystem mounted again elsewhere (a bind mount) has the same device.
  std::string resolved = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
  // The next character must be "/": "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab". The root is
  // tested apart because it already ends in the slash.
  auto holds = [&resolved](const std::string& mountPoint) {
    return mountPoint == "/" || resolved == mountPoint ||
           (resolved.size() > mountPoint.size() &&
            resolved.compare(0, mountPoint.size(), mountPoint) == 0 &&
            resolved[mountPoint.size()] == '/');
  };
  MountPointEntry holder;
  std::vector<MountPointEntry> entries;
  MountedFilesystems(table, entries);
  for (const MountPointEntry& entry : entries) {
    switch (entry.type) {
      case MountPointEntry::Fixed:
      case MountPointEntry::Unknown:
        break;
      case MountPointEntry::Remote:
        // Only a remote mount that holds the path: asking any other could hang on its server.
        if (path != entry.mountPoint &&
            !(path.size() > entry.mountPoint.size() &&
              path.compare(0, entry.mountPoint.size(), entry.mountPoint) == 0 &&
              path[entry.mountPoint.size()] == '/'))
          continue;
        break;
      default:
        continue;
    }
    struct stat mount;
    if (entry.mountPoint.find('\0') == std::string::npos &&
        ::stat(entry.mountPoint.c_str(), &mount) == 0 && mount.st_dev == target.st_dev) {
      // Fallback for when no mount point on the device lies above the path: the last one listed is
      // returned.
      result = entry;
      // With equal lengths the later entry wins, because a filesystem mounted over the same folder
      // is listed after the one it covers.
      if (holds(entry.mountPoint) &&
          (!holder.valid || entry.mountPoint.size() >= holder.mountPoint.size()))
        holder = entry;
    }
  }
  return holder.valid ? holder : result;
}

void SetBlockIdLibraryPath(std::string path) {
  LibraryPath() = std::move(path);
}

const std::string& BlockIdLibraryPath() {
  return LibraryPath();
}

// Loaded locally: its symbols stay out of the resolution of libraries loaded later.
std::string MountPointEntry::UUID() const {
  void* library = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    throw FailedLoadLibblkid();
  using Lookup = char* (*)(void* cache, const char* tag, const char* device);
  ::dlerror();
  // The dlerror call before this clears any older message, so a message found afterwards belongs
  // to this dlsym.
  auto lookup = reinterpret_cast<Lookup>(::dlsym(library, "blkid_get_tag_value"));
  if (lookup == nullptr || ::dlerror() != nullptr) {
    ::dlclose(library);
    throw BlkIdDlsymFailure();
  }
  std::string text;
  // c_str() would end at an embedded NUL and name another device, so such an entry gets empty text
  // without a lookup.
  if (device.find('\0') == std::string::npos) {
    // The library hands back text it allocated: copy it, then free it.
    char* value = lookup(nullptr, "UUID", device.c_str());
    if (value != nullptr) {
      text = value;
      std::free(value);
    }
  }
  ::dlclose(library);
  return text;
}

}  // namespace orv::file_inspectors
