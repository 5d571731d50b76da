// The vocabulary of "filesystem" (filesystem.h): one line per registration, in registration
// order.
#include <cstring>

#include <unistd.h>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/files/filesystem.h"
#include "inspectors/files/special_files.h"
#include "inspectors/files/symbolic_link.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/inspector_string.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "relevance/types/reflection_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

using F = filesystem;
using S = inspector_string;
using I = integer;
constexpr FingerprintFunction depends = &DependsOnlyOnParameters;
constexpr FingerprintFunction machine = UnknownDependency;  // reads the machine's state

F filesystem_of_world(const S& path) {
  // A NUL would cut the path short and name another file.
  if (std::memchr(path.Begin(), 0, std::size_t(path.End() - path.Begin())) != nullptr)
    throw NoSuchObject();
  FileLocation location{UStringRef<UTF8>(path.Begin(), path.End())};
  return F(true, location, MountPointEntry::Unknown, UStringRef<UTF8>());
}

F OfPath(bool inspectable, const FileLocation& location) {
  return F(inspectable, location, MountPointEntry::Unknown, UStringRef<UTF8>());
}

// An object that need not exist has no statistics.
F filesystem_of_file(const file& f) {
  return OfPath(f.MustExist(), f.Location());
}
F filesystem_of_folder(const folder& f) {
  return OfPath(f.MustExist(), f.Location());
}
F filesystem_of_device_file(const device_file& f) {
  return OfPath(true, f.Location());
}
F filesystem_of_fifo_file(const fifo_file& f) {
  return OfPath(true, f.Location());
}
F filesystem_of_socket_file(const socket_file& f) {
  return OfPath(true, f.Location());
}
// The filesystem that holds the link, never its target's.
F filesystem_of_symlink(const symbolic_link& l) {
  return OfPath(true, l.Location().Parent());
}

S NonEmpty(const CopiedUString<UTF8>& text) {
  if (text.SizeInUnits() == 0)
    throw NoSuchObject();
  return AsInspectorString(UStringRef<UTF8>(text));
}

S EntryText(const F& f, const std::string MountPointEntry::*field) {
  if (!f.Entry().valid || (f.Entry().*field).empty())
    throw NoSuchObject();
  return AsInspectorString(UStringRef<UTF8>(MountTableText(f.Entry().*field)));
}

const FilesystemStatistics& Stats(const F& f) {
  if (!f.Inspectable())
    throw NoSuchObject();
  return f.Statistics();
}

S name_of_filesystem(const F& f) {
  return NonEmpty(f.Name());
}
I size_of_filesystem(const F& f) {
  return I(Stats(f).Size());
}
I free_of_filesystem(const F& f) {
  return I(Stats(f).Free());
}
I used_of_filesystem(const F& f) {
  return I(Stats(f).Used());
}
I percentfree_of_filesystem(const F& f) {
  return I(Stats(f).PercentFree());
}
I percentused_of_filesystem(const F& f) {
  return I(Stats(f).PercentUsed());
}
I nodes_of_filesystem(const F& f) {
  return I(Stats(f).files);
}
I freenodes_of_filesystem(const F& f) {
  return I(Stats(f).freeFiles);
}
I usednodes_of_filesystem(const F& f) {
  return I(Stats(f).UsedFiles());
}
I block_size_of_filesystem(const F& f) {
  return I(Stats(f).fragmentSize);
}

S type_of_filesystem(const F& f) {
  const char* name = DriveTypeName(f.Type());
  if (name == nullptr)
    throw NoSuchObject();
  return AsInspectorString(
      UStringRef<UTF8>(reinterpret_cast<const std::uint8_t*>(name),
                       reinterpret_cast<const std::uint8_t*>(name) + std::strlen(name)));
}

S device_name_of_filesystem(const F& f) {
  return EntryText(f, &MountPointEntry::device);
}
S fstype_of_filesystem(const F& f) {
  return EntryText(f, &MountPointEntry::fsType);
}
S mount_options_of_filesystem(const F& f) {
  return EntryText(f, &MountPointEntry::options);
}

S uuid_of_filesystem(const F& f) {
  if (::getuid() != 0)
    throw RequiresRootPrivileges();
  if (!f.Entry().valid)
    throw NoSuchObject();
  std::string uuid = f.Entry().UUID();
  if (uuid.empty())
    throw NoSuchObject();
  return AsInspectorString(UStringRef<UTF8>(MountTableText(uuid)));
}

// The walk in the engine's never-raising form: the end is no exception.
class filesystems_walk : public filesystem_iterator {
 public:
  bool First(InspectorResult<F> result) {
    Start();
    return Give(result);
  }
  bool Next(InspectorResult<F> result) { return Give(result); }

 private:
  bool Give(InspectorResult<F>& result) {
    if (Finished())
      return false;
    try {
      F value = filesystem_iterator::Next();
      result.Set(std::move(value));
      return true;
    } catch (const NoSuchObject&) {
      return false;  // every entry left was left out
    }
  }
};

using W = filesystems_walk;

Type<F, FingerprintingChoice::None> filesystemType;
NamedGlobalProperty<F, S> filesystemOfWorld("filesystem", "filesystems", &filesystem_of_world,
                                            machine);
NamedGlobalProperty<F, S> driveOfWorld("drive", "drives", &filesystem_of_world, machine);
Property<file, F> ofFile("filesystem", "filesystems", &filesystem_of_file, machine);
Property<file, F> driveOfFile("drive", "drives", &filesystem_of_file, machine);
Property<folder, F> ofFolder("filesystem", "filesystems", &filesystem_of_folder, machine);
Property<folder, F> driveOfFolder("drive", "drives", &filesystem_of_folder, machine);
Property<device_file, F> ofDevice("filesystem", "filesystems", &filesystem_of_device_file, machine);
Property<device_file, F> driveOfDevice("drive", "drives", &filesystem_of_device_file, machine);
Property<fifo_file, F> ofFifo("filesystem", "filesystems", &filesystem_of_fifo_file, machine);
Property<fifo_file, F> driveOfFifo("drive", "drives", &filesystem_of_fifo_file, machine);
Property<socket_file, F> ofSocket("filesystem", "filesystems", &filesystem_of_socket_file, machine);
Property<socket_file, F> driveOfSocket("drive", "drives", &filesystem_of_socket_file, machine);
Property<symbolic_link, F> ofSymlink("filesystem", "filesystems", &filesystem_of_symlink, machine);
Property<symbolic_link, F> driveOfSymlink("drive", "drives", &filesystem_of_symlink, machine);
Property<F, S> name("name", "names", &name_of_filesystem, depends);
Property<F, S> volume("volume", "volumes", &name_of_filesystem, depends);
Property<F, I> size("size", "sizes", &size_of_filesystem, depends);
Property<F, I> totalSpace("total space", "total spaces", &size_of_filesystem, depends);
Property<F, I> freeSpace("free space", "free spaces", &free_of_filesystem, depends);
Property<F, I> usedSpace("used space", "used spaces", &used_of_filesystem, depends);
Property<F, I> freePercent("free percent", "free percents", &percentfree_of_filesystem, depends);
Property<F, I> usedPercent("used percent", "used percents", &percentused_of_filesystem, depends);
Property<F, I> fileCount("file count", "file counts", &nodes_of_filesystem, depends);
Property<F, I> freeFileCount("free file count", "free file counts", &freenodes_of_filesystem,
                             depends);
Property<F, I> usedFileCount("used file count", "used file counts", &usednodes_of_filesystem,
                             depends);
Property<F, S> type("type", "types", &type_of_filesystem, depends);
IteratedPropertyOfWorld<W, F> filesystems("filesystem", "filesystems", &W::First, &W::Next,
                                          machine);
IteratedPropertyOfWorld<W, F> drives("drive", "drives", &W::First, &W::Next, machine);
Property<F, S> mountPoint("mount point", "mount points", &name_of_filesystem, depends);
Property<F, S> deviceName("device name", "device names", &device_name_of_filesystem, depends);
Property<F, S> fstype("fstype", "fstypes", &fstype_of_filesystem, depends);
Property<F, S> filesystemType_("filesystem type", "filesystem types", &fstype_of_filesystem,
                               depends);
Property<F, S> mountOption("mount option", "mount options", &mount_options_of_filesystem, depends);
Property<F, I> blockSize("block size", "block sizes", &block_size_of_filesystem, depends);
Property<F, S> uuid("uuid", "uuids", &uuid_of_filesystem, depends);

}  // namespace

}  // namespace orv::file_inspectors
