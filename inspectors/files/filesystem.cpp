#include "inspectors/files/filesystem.h"

#include <sys/statvfs.h>

#include <cstring>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_item.h"

namespace orv::file_inspectors {

using namespace orv::base;
using namespace orv::files;

std::int64_t FilesystemStatistics::Size() const {
  std::int64_t v = fragmentSize * blocks;
  return v < 0 ? 0 : v;
}

std::int64_t FilesystemStatistics::Free() const {
  std::int64_t v = fragmentSize * freeBlocks;
  return v < 0 ? 0 : v;
}

std::int64_t FilesystemStatistics::Used() const {
  std::int64_t v = (blocks - freeBlocks) * fragmentSize;
  return v < 0 ? 0 : v;
}

std::int64_t FilesystemStatistics::PercentFree() const {
  if (blocks == 0)
    return 0;
  std::int64_t v = freeBlocks * 100 / blocks;
  return v < 0 ? 0 : v;
}

std::int64_t FilesystemStatistics::PercentUsed() const {
  if (blocks == 0)
    return 0;
  std::int64_t v = (blocks - freeBlocks) * 100 / blocks;
  return v < 0 ? 0 : v;
}

bool DriveInspectable(MountPointEntry::Type type) {
  return type == MountPointEntry::Removable || type == MountPointEntry::Fixed ||
         type == MountPointEntry::Unknown;
}

const char* DriveTypeName(MountPointEntry::Type type) {
  static const char* const kNames[] = {"DRIVE_REMOVABLE", "DRIVE_FIXED",  "DRIVE_REMOTE",
                                       "DRIVE_CDROM",     "DRIVE_AUTOFS", "DRIVE_UNKNOWN"};
  static_assert(sizeof kNames / sizeof kNames[0] == MountPointEntry::Unknown + 1);
  if (type < 0 || type > MountPointEntry::Unknown)
    return nullptr;
  return kNames[type];
}

AutoUString<UTF8> MountTableText(const std::string& bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return base::UnixPlatform::ToUTF8(UStringRef<Local8Bit>(p, p + bytes.size()));
}

filesystem::filesystem(bool inspectable, const FileLocation& location, MountPointEntry::Type type,
                       const UStringRef<UTF8>& name)
    : location_(location), type_(type), name_(name), inspectable_(inspectable) {
  Inspect();
  FindMountPointEntry();
}

filesystem::filesystem(bool inspectable, const FileLocation& location, const MountPointEntry& entry,
                       const UStringRef<UTF8>& name)
    : location_(location),
      type_(entry.type),
      name_(name),
      inspectable_(inspectable),
      entry_(entry) {
  Inspect();
  FindMountPointEntry();
}

void filesystem::Inspect() {
  if (!inspectable_)
    return;
  files::UnixPlatform::UnixFileInfo status;
  status.Set(location_);
  if (status.Kind() == files::UnixPlatform::kStatusNone)
    throw NoSuchObject();
  AutoUString<Local8Bit> path = location_.LibPath();
  // A NUL inside the path would name another file.
  if (std::memchr(path.begin(), 0, path.SizeInUnits()) != nullptr)
    throw NoSuchObject();
  struct statvfs s;
  if (::statvfs(reinterpret_cast<const char*>(path.begin()), &s) == -1)
    throw NoSuchObject();
  stats_.fragmentSize = std::int64_t(s.f_frsize);
  stats_.blocks = std::int64_t(s.f_blocks);
  stats_.freeBlocks = std::int64_t(s.f_bfree);
  stats_.files = std::int64_t(s.f_files);
  stats_.freeFiles = std::int64_t(s.f_ffree);
}

void filesystem::FindMountPointEntry() {
  if (name_.SizeInUnits() != 0)
    return;
  try {
    MountPointEntry found = file_inspectors::FindMountPointEntry(location_);
    if (found.valid) {
      CopiedUString<UTF8> name = MountTableText(found.mountPoint);
      entry_ = std::move(found);
      name_ = std::move(name);
      type_ = entry_.type;
    }
  } catch (...) {
    // A table entry whose text cannot be read leaves the value without a name.
  }
}

void filesystem_iterator::Start() {
  if (!started_) {
    started_ = true;
    BuildMountPoints(entries_);
  }
  index_ = 0;
}

filesystem filesystem_iterator::Next() {
  for (;;) {
    if (index_ >= entries_.size())
      throw NoSuchObject();
    const MountPointEntry& entry = entries_[index_++];
    try {
      AutoUString<UTF8> name = MountTableText(entry.mountPoint);
      FileLocation location{UStringRef<UTF8>(name)};
      return filesystem(DriveInspectable(entry.type), location, entry, name);
    } catch (...) {
      // An entry whose mount point is gone or cannot be examined is left out.
    }
  }
}

}  // namespace orv::file_inspectors
