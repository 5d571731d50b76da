/*
 * Builds a template from folder and hint, lets the C library fill in its last six characters while
 * creating the entry, and returns the finished path. The public functions pass on to UnixPlatform,
 * where files and folders share CreateUniqueFileOrDirLocation; pipes and names to be left free
 * start from such a file and remove it again. Calls without a folder get one from
 * TemporaryFileDirLocation, whose state is two optionals under one lock. Errors travel as
 * exceptions, except through MakeTemporaryFileLocation, which turns them into false.
 */
#include "foundation/files/unique_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "foundation/base/text/local8bit.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/base/threads/checked_locks.h"

namespace orv::files {

using namespace orv::base;

namespace {

// Counts the closing zero byte, so the template itself may have at most 1023 bytes.
constexpr size_t kTemplateCapacity = 1024;

base::CheckedMutex gTemporaryFolderLock;
// What was asked for and what has been made are kept apart: a value in gTemporaryFolderMade means
// CreateDirectoryTree has succeeded for that folder, so later calls need not make it again.
std::optional<FileLocation> gTemporaryFolderSetting ORV_GUARDED_BY(gTemporaryFolderLock);
std::optional<FileLocation> gTemporaryFolderMade ORV_GUARDED_BY(gTemporaryFolderLock);

// The folder of a unique name near a location: the location when it is a folder (links
// followed), else its parent.
FileLocation FolderNear(const FileLocation& near) {
  if (UnixPlatform::Exists(near) && near.IsDirectory())
    return near;
  return near.Parent();
}

}  // namespace

namespace UnixPlatform {

// The leading :: reaches the C library; without it the name would find this function and call
// itself.
char* mkdtemp(char* templateBuffer) {
  return ::mkdtemp(templateBuffer);
}

FileLocation CreateUniqueFileOrDirLocation(const FileLocation& folder, const UStringRef<UTF8>& hint,
                                           CreateType::Value type) {
  AutoUString<UTF8> text = MakeUString(folder.PathRef().Ref());
  text += U8("/");
  text += hint;
  // mkostemp and mkdtemp demand that the template end in these six characters, so nothing may be
  // added after them.
  text += U8("XXXXXX");
  AutoUString<Local8Bit> local = base::UnixPlatform::MakeLocalString(text.Ref());
  // Equality is refused too, as the zero byte needs the last place: with a folder of 10 bytes, a
  // hint of 1006 makes 1023 and fits, while 1007 does not.
  if (local.SizeInUnits() >= kTemplateCapacity)
    throw CreateUniqueFileLocationFailed(type);
  // The copy brings no zero byte of its own; the zero-filled buffer ends the string.
  char buffer[kTemplateCapacity] = {};
  std::memcpy(buffer, local.begin(), local.SizeInUnits());
  if (type == CreateType::CreateTypeFile) {
    // The descriptor is closed at once, since the file alone holds the name; O_CLOEXEC keeps a
    // process started meanwhile by another thread from inheriting it.
    int fd = ::mkostemp(buffer, O_CLOEXEC);
    if (fd < 0)
      throw CreateUniqueFileLocationFailed(type);
    ::close(fd);
  } else if (UnixPlatform::mkdtemp(buffer) == nullptr) {
    throw CreateUniqueFileLocationFailed(type);
  }
  return FileLocation(static_cast<const char*>(buffer));
}

FileLocation CreateUniqueFileLocation(const FileLocation& folder, const UStringRef<UTF8>& hint) {
  return CreateUniqueFileOrDirLocation(folder, hint, CreateType::CreateTypeFile);
}

FileLocation CreateUniqueDirLocation(const FileLocation& folder, const UStringRef<UTF8>& hint) {
  return CreateUniqueFileOrDirLocation(folder, hint, CreateType::CreateTypeDirectory);
}

FileLocation CreateUniquePipeLocation(const FileLocation& near, const UStringRef<UTF8>& hint) {
  // mkfifo has no unique-name form: take a name with a file, then put the pipe in its place.
  // Should someone take the name in between, mkfifo fails rather than reuse it.
  FileLocation name = CreateUniqueFileLocation(FolderNear(orv::files::FileLocation(near)), hint);
  ForceNonexistence(name);
  CreateFifo(name, FileCreatingInfo(0666));
  return name;
}

FileLocation TemporaryFileDirLocation() {
  base::CheckedHold hold(gTemporaryFolderLock);
  if (!gTemporaryFolderMade) {
    orv::files::FileLocation folder;
    if (gTemporaryFolderSetting) {
      folder = *gTemporaryFolderSetting;
    } else {
      static const char kDefault[] = "/var/tmp/";
      AutoUString<UTF8> text =
          base::UnixPlatform::ToUTF8(EncodingCast<UStringRef<Local8Bit>>(kDefault));
      folder = orv::files::FileLocation(text);
    }
    // Made before it is recorded: if this throws, gTemporaryFolderMade stays empty and the next
    // call tries again.
    CreateDirectoryTree(folder);
    gTemporaryFolderMade = folder;
  }
  return *gTemporaryFolderMade;
}

void SetTemporaryFileDirLocation(const FileLocation& folder) {
  base::CheckedHold hold(gTemporaryFolderLock);
  gTemporaryFolderSetting = orv::files::FileLocation(folder);
  // Forgetting the folder made so far is what lets the new setting count, because
  // TemporaryFileDirLocation looks at the setting only when no made folder is recorded.
  gTemporaryFolderMade.reset();
}

FileLocation UISessionDefaultDirectory(const UStringRef<UTF8>& user) {
  // This call makes the temporary folder itself if need be; ORV/ClientUI below it is only named.
  FileLocation folder = TemporaryFileDirLocation().Child(U8("ORV/ClientUI"));
  if (user.SizeInUnits() == 0)
    return folder;
  AutoUString<UTF8> path = MakeUString(folder.PathRef().Ref());
  path += U8("/.");
  path += user;
  return FileLocation(path);
}

}  // namespace UnixPlatform

FileLocation CreateUniqueFileLocation(const FileLocation& folder, const UStringRef<UTF8>& hint) {
  folder.RequireNonEmpty();
  return UnixPlatform::CreateUniqueFileLocation(folder, hint);
}

FileLocation CreateUniqueDirLocation(const FileLocation& folder, const UStringRef<UTF8>& hint) {
  folder.RequireNonEmpty();
  return UnixPlatform::CreateUniqueDirLocation(folder, hint);
}

FileLocation CreateUniquePipeLocation(const FileLocation& near, const UStringRef<UTF8>& hint) {
  // Checked here because FolderNear would otherwise go on to ask for the parent of an empty
  // location.
  near.RequireNonEmpty();
  return UnixPlatform::CreateUniquePipeLocation(near, hint);
}

FileLocation CreateUniqueFileLocationWithHint(const FileLocation& near,
                                              const UStringRef<UTF8>& hint) {
  return CreateUniqueFileLocation(FolderNear(near), hint);
}

FileLocation CreateUniqueFileLocation(const UStringRef<UTF8>& hint) {
  return CreateUniqueFileLocation(TemporaryFileDirLocation(), hint);
}

FileLocation CreateUniquePipeLocation(const UStringRef<UTF8>& hint) {
  return CreateUniquePipeLocation(TemporaryFileDirLocation(), hint);
}

bool MakeTemporaryFileLocation(FileLocation& out, const UStringRef<UTF8>& hint) {
  try {
    FileLocation made = CreateUniqueFileLocation(hint.SizeInUnits() == 0 ? U8("velkor") : hint);
    out = made;
    return true;
  } catch (...) {
    return false;
  }
}

FileLocation TemporaryFileDirLocation() {
  return UnixPlatform::TemporaryFileDirLocation();
}

FileLocation LocationForTemporaryFile() {
  FileLocation name = CreateUniqueFileLocation(TemporaryFileDirLocation(), U8("temp"));
  ForceNonexistence(name);
  return name;
}

FileLocation LocationForTemporaryFile(const FileLocation& near) {
  near.RequireNonEmpty();
  FileLocation name = CreateUniqueFileLocation(FolderNear(near), U8("temp"));
  ForceNonexistence(name);
  return name;
}

FileLocation UISessionDefaultDirectory(const UStringRef<UTF8>& user) {
  return UnixPlatform::UISessionDefaultDirectory(user);
}

}  // namespace orv::files
