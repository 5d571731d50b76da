#include "foundation/files/file_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/bytes/data.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_item.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/open_file.h"
#include "foundation/files/retry.h"
#include "foundation/files/unique_names.h"

namespace orv::files {

using namespace orv::base;

namespace {

using Native = AutoUString<Local8Bit>;

const char* CStr(const Native& path) {
  return reinterpret_cast<const char*>(path.begin());
}

// lstat; 0 or the error number.
int LinkStatus(const char* path, struct stat& st) {
  return ::lstat(path, &st) == 0 ? 0 : errno;
}

// Whether the path leads to a folder, following links; false for a broken link.
bool FollowsToDirectory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FollowsToRegularFile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The location of an entry met during a descriptor walk, for its error message: the
// native path read as the native-bytes constructor reads it (text when it decodes, else
// raw bytes).
UnixPlatform::FileLocation EntryLocation(const std::string& folder, const char* name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/')
    path += '/';
  path += name;
  return UnixPlatform::FileLocation(path.c_str());
}

[[noreturn]] void ThrowEntryError(const std::string& folder, const char* name, int error) {
  ThrowFileError(EntryLocation(folder, name), error);
  throw FileIOError(EntryLocation(folder, name), error);  // error was not 0
}

// Reads the names of an open folder (not "." and ".."), bytewise sorted so that the order
// does not depend on how the file system stores them. The descriptor stays open.
std::vector<std::string> ReadNames(int folderDescriptor, const std::string& folder) {
  int copy = ::fcntl(folderDescriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0)
    ThrowFileError(UnixPlatform::FileLocation(folder.c_str()), errno);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    int error = errno;
    ::close(copy);
    ThrowFileError(UnixPlatform::FileLocation(folder.c_str()), error);
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  if (error != 0)
    ThrowFileError(UnixPlatform::FileLocation(folder.c_str()), error);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes everything inside the open folder, depth first. Every entry is examined and
// removed relative to the folder's descriptor and never followed: a real folder is opened
// with O_NOFOLLOW, so one swapped for a link after the examination is unlinked instead of
// entered. Entries that vanish meanwhile are skipped. The first failure ends the walk.
void DeleteContentsAt(int folderDescriptor, const std::string& folder) {
  for (const std::string& name : ReadNames(folderDescriptor, folder)) {
    const char* n = name.c_str();
    struct stat st;
    if (::fstatat(folderDescriptor, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT)
        continue;
      ThrowEntryError(folder, n, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      int child = ::openat(folderDescriptor, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        std::string childPath = folder;
        if (childPath.empty() || childPath.back() != '/')
          childPath += '/';
        childPath += name;
        try {
          DeleteContentsAt(child, childPath);
        } catch (...) {
          ::close(child);
          throw;
        }
        ::close(child);
        if (::unlinkat(folderDescriptor, n, AT_REMOVEDIR) != 0 && errno != ENOENT)
          ThrowEntryError(folder, n, errno);
        continue;
      }
      if (errno == ENOENT)
        continue;
      if (errno != ELOOP && errno != ENOTDIR)
        ThrowEntryError(folder, n, errno);
      // Replaced by a link or a file since it was examined: unlink it below.
    }
    if (::unlinkat(folderDescriptor, n, 0) != 0 && errno != ENOENT)
      ThrowEntryError(folder, n, errno);
  }
}

// As DeleteContentsAt, except that a refusal is counted in left and the walk goes on with the
// next entry, and that a stop asked before an entry ends the walk (left.stopped). Whether the
// folder was emptied.
bool DeleteContentsAsFarAsPossibleAt(int folderDescriptor, const std::string& folder,
                                     RemovalLeftovers& left, const RemovalStop& stop) {
  std::vector<std::string> names;
  try {
    names = ReadNames(folderDescriptor, folder);
  } catch (const FileIOError& error) {
    left.Refused(folder, error.GetCode());
    return false;
  }
  bool emptied = true;
  for (const std::string& name : names) {
    if (stop && stop()) {
      left.stopped = true;
      return false;
    }
    const char* n = name.c_str();
    std::string path = folder;
    if (path.empty() || path.back() != '/')
      path += '/';
    path += name;
    struct stat st;
    if (::fstatat(folderDescriptor, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        left.Refused(path, errno);
        emptied = false;
      }
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int child = ::openat(folderDescriptor, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        bool childEmptied = false;
        try {
          childEmptied = DeleteContentsAsFarAsPossibleAt(child, path, left, stop);
        } catch (...) {
          ::close(child);
          throw;
        }
        ::close(child);
        if (left.stopped)
          return false;
        if (!childEmptied) {
          left.Refused(path, ENOTEMPTY);
          emptied = false;
        } else if (::unlinkat(folderDescriptor, n, AT_REMOVEDIR) != 0 && errno != ENOENT) {
          left.Refused(path, errno);
          emptied = false;
        }
        continue;
      }
      if (errno == ENOENT)
        continue;
      if (errno != ELOOP && errno != ENOTDIR) {
        left.Refused(path, errno);
        emptied = false;
        continue;
      }
      // Replaced by a link or a file since it was examined: unlink it below.
    }
    if (::unlinkat(folderDescriptor, n, 0) != 0 && errno != ENOENT) {
      left.Refused(path, errno);
      emptied = false;
    }
  }
  return emptied;
}

enum class ContentsWalk { kDone, kIsLink };

// The checks of DeleteContents and DeleteRecursive, then the walk.
ContentsWalk DeleteContentsOf(const UnixPlatform::FileLocation& folder) {
  if (folder.IsEmpty())
    throw EmptyFileLocationError();
  Native path = folder.LibPath();
  struct stat st;
  if (LinkStatus(CStr(path), st) != 0 || !FollowsToDirectory(CStr(path)))
    throw DirectoryNotFoundError(folder, 0);
  if (S_ISLNK(st.st_mode))
    return ContentsWalk::kIsLink;  // the contents of a folder reached through a link stay
  int descriptor = ::open(CStr(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ELOOP)
      return ContentsWalk::kIsLink;  // became a link since the status was read
    if (errno == ENOENT)
      throw InvalidStats();
    ThrowFileError(folder, errno);
  }
  try {
    DeleteContentsAt(descriptor, std::string(CStr(path)));
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  ::close(descriptor);
  return ContentsWalk::kDone;
}

// Copies the content of from into the new file to, for CopyFile and ForceCopyFile:
// the target is made exclusively, so a name taken meanwhile (a link included) fails with
// FileExistsError instead of being written through.
void CopyFileInternal(const FileLocation& from, const FileLocation& to) {
  FileWritingPath target(to, OpenNewFile);
  FileReadingPath source(from, false);
  std::vector<uint8_t> buffer(65536);
  FileWriter writer(target, 0);
  for (FileReadingLoop loop(Data(buffer.data(), buffer.data() + buffer.size()), source, 0);
       !loop.Done(); ++loop)
    writer << loop.Chunk();
  source.Close();
  target.Close();

  // The source's modification second; the copy's own access time cut to its second.
  Native fromPath = from.LibPath();
  Native toPath = to.LibPath();
  struct stat sourceStatus, targetStatus;
  if (::stat(CStr(fromPath), &sourceStatus) != 0)
    ThrowFileError(from, errno);
  if (::lstat(CStr(toPath), &targetStatus) != 0)
    ThrowFileError(to, errno);
  struct timespec times[2] = {{targetStatus.st_atim.tv_sec, 0}, {sourceStatus.st_mtim.tv_sec, 0}};
  if (::utimensat(AT_FDCWD, CStr(toPath), times, AT_SYMLINK_NOFOLLOW) != 0)
    ThrowFileError(to, errno);
}

// Replaces to by a copy of from so that to is at every moment the whole old file or the whole
// new one: the copy is made under a free name in to's folder, flushed to disk, renamed over
// to (a link there is replaced, never followed), and the folder flushed so that the rename
// itself survives a crash. A failure before the rename leaves to as it was and removes the
// copy.
void ReplaceWithCopy(const FileLocation& from, const FileLocation& to) {
  FileLocation copy = LocationForTemporaryFile(to);
  Native copyPath = copy.LibPath();
  Native toPath = to.LibPath();
  try {
    CopyFileInternal(from, copy);
    FileWritingPath(copy).Flush();
    if (::rename(CStr(copyPath), CStr(toPath)) != 0)
      ThrowFileError(to, errno);
  } catch (...) {
    ::unlink(CStr(copyPath));
    throw;
  }
  Native folderPath = to.Parent().LibPath();
  int folder = ::open(CStr(folderPath), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    ThrowFileError(to, errno);
  int syncError = ::fsync(folder) == 0 ? 0 : errno;
  ::close(folder);
  // Some file systems cannot flush a folder; the rename is done then all the same.
  if (syncError != 0 && syncError != EINVAL)
    ThrowFileError(to, syncError);
}

// The permission bits after granting or clearing bits.
void ChangePermissionBits(const UnixPlatform::FileLocation& location, mode_t bits, bool grant) {
  if (location.IsEmpty())
    return;
  Native path = location.LibPath();
  struct stat st;
  if (::stat(CStr(path), &st) != 0)
    ThrowFileError(location, errno);
  mode_t mode = st.st_mode & 07777;
  if (grant)
    mode = (mode | bits) & ~UnixPlatform::CurrentFileCreationMask();
  else
    mode &= ~bits;
  if (::chmod(CStr(path), mode) != 0)
    ThrowFileError(location, errno);
}

}  // namespace

namespace UnixPlatform {

bool Exists(const FileLocation& location) {
  if (location.IsEmpty())
    return false;
  Native path = location.LibPath();
  struct stat st;
  return LinkStatus(CStr(path), st) == 0;
}

mode_t CurrentFileCreationMask() {
  // Setting the mask to read it would leave other threads creating files with mask 0 for a
  // moment; Linux shows the mask in the process status instead.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    std::fclose(status);
    if (found)
      return mode_t(mask);
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void CreateFile(const FileLocation& location, const FileCreatingInfo& info) {
  if (location.IsEmpty())
    throw FileCreateFailed(location, 0);
  Native path = location.LibPath();
  bool exact = info.mode != 0666;
  int fd =
      ::open(CStr(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exact ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EEXIST)
      throw FileFoundError(location, 0);
    ThrowFileError(location, errno);
  }
  int error = 0;
  if (exact && ::fchmod(fd, mode_t(info.mode)) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  ThrowFileError(location, error);
}

void CreateFifo(const FileLocation& location, const FileCreatingInfo& info) {
  if (location.IsEmpty())
    throw FileCreateFailed(location, 0);
  Native path = location.LibPath();
  if (::mkfifo(CStr(path), mode_t(info.mode)) != 0) {
    if (errno == EEXIST)
      throw FileFoundError(location, 0);
    ThrowFileError(location, errno);
  }
}

void CreateDirectory(const FileLocation& location, const DirectoryCreatingInfo& info) {
  if (location.IsEmpty())
    throw DirectoryCreateFailed(location, 0);
  Native path = location.LibPath();
  if (::mkdir(CStr(path), mode_t(info.mode)) != 0) {
    if (errno == EEXIST)
      throw DirectoryFoundError(location, 0);
    ThrowFileError(location, errno);
  }
}

void ForceDirectoryExistence(const FileLocation& location, const DirectoryCreatingInfo& info) {
  if (location.IsEmpty())
    throw EmptyFileLocationError();
  Native path = location.LibPath();
  struct stat st;
  if (LinkStatus(CStr(path), st) != 0) {
    if (::mkdir(CStr(path), mode_t(info.mode)) == 0)
      return;
    int error = errno;
    if (error != EEXIST)
      ThrowFileError(location, error);
    // Made by someone else since the status was read: what counts is what is there now.
  }
  if (!FollowsToDirectory(CStr(path)))
    throw FileFoundError(location, 0);
}

void DeleteFile(const FileLocation& location) {
  if (location.IsEmpty())
    throw FileNotFoundError(location, 0);
  Native path = location.LibPath();
  if (::unlink(CStr(path)) != 0)
    ThrowFileError(location, errno);
}

void DeleteDirectory(const FileLocation& location) {
  Native path = location.LibPath();
  struct stat st;
  if (location.IsEmpty() || LinkStatus(CStr(path), st) != 0 || !FollowsToDirectory(CStr(path)))
    throw DirectoryNotFoundError(location, 0);
  // A link to a folder is unlinked: the folder it points to stays.
  int result = S_ISLNK(st.st_mode) ? ::unlink(CStr(path)) : ::rmdir(CStr(path));
  if (result != 0)
    ThrowFileError(location, errno);
}

void ForceNonexistence(const FileLocation& location) {
  Native path = location.LibPath();
  struct stat st;
  int error = location.IsEmpty() ? ENOENT : LinkStatus(CStr(path), st);
  if (error == ENOENT || error == ENOTDIR)
    return;
  if (error != 0)
    ThrowFileError(location, error);  // cannot tell: never report a removal that did not happen
  if (FollowsToDirectory(CStr(path)))
    DeleteDirectory(location);
  else
    DeleteFile(location);
}

void DeleteContents(const FileLocation& folder) {
  DeleteContentsOf(folder);
}

void DeleteRecursive(const FileLocation& folder) {
  DeleteContentsOf(folder);
  DeleteDirectory(folder);
}

void MoveFile(const FileLocation& from, const FileLocation& to) {
  Native fromPath = from.LibPath();
  struct stat st;
  if (LinkStatus(CStr(fromPath), st) != 0)
    throw FileNotFoundError(from, 0);
  if (from.IsEmpty() || to.IsEmpty())
    throw EmptyFileLocationError();
  Native toPath = to.LibPath();
  struct stat targetStatus;
  // RENAME_NOREPLACE makes "the target must not exist" part of the rename itself.
  if (::renameat2(AT_FDCWD, CStr(fromPath), AT_FDCWD, CStr(toPath), RENAME_NOREPLACE) == 0)
    return;
  int error = errno;
  if (error == EEXIST)
    throw FileFoundError(to, 0);
  if (error == EINVAL || error == ENOSYS) {
    // A file system without RENAME_NOREPLACE (or a folder moved into itself): test, then
    // rename.
    if (LinkStatus(CStr(toPath), targetStatus) == 0)
      throw FileFoundError(to, 0);
    if (::rename(CStr(fromPath), CStr(toPath)) == 0)
      return;
    error = errno;
  }
  if (error != EXDEV)
    throw FileMoveError(from, to, error);

  if (LinkStatus(CStr(toPath), targetStatus) == 0)
    throw FileFoundError(to, 0);
  if (FollowsToRegularFile(CStr(fromPath))) {
    CopyFile(from, to);
    DeleteFile(from);
  } else if (FollowsToDirectory(CStr(fromPath))) {
    orv::files::CopyDirectoryContents(orv::files::FileLocation(from), orv::files::FileLocation(to));
    DeleteRecursive(from);
  } else {
    // A pipe, device, socket or broken link cannot be carried to another file system by
    // copying; saying so beats reporting a move that did not happen.
    throw FileMoveError(from, to, EXDEV);
  }
}

void ForceMoveFile(const FileLocation& from, const FileLocation& to) {
  Native fromPath = from.LibPath();
  struct stat st;
  if (LinkStatus(CStr(fromPath), st) != 0)
    throw FileNotFoundError(from, 0);
  Native toPath = to.LibPath();
  if (!to.IsEmpty() && LinkStatus(CStr(toPath), st) == 0) {
    bool fromIsFile = FollowsToRegularFile(CStr(fromPath));
    bool toIsFile = FollowsToRegularFile(CStr(toPath));
    if (fromIsFile != toIsFile)
      throw DirectoryFoundError(FollowsToDirectory(CStr(fromPath)) ? from : to, 0);
    if (toIsFile) {
      // rename() replaces the old file in one step: a crash or a reader never meets a
      // moment without the target.
      if (::rename(CStr(fromPath), CStr(toPath)) == 0)
        return;
      int error = errno;
      if (error != EXDEV)
        throw FileMoveError(from, to, error);
      // Across file systems the copy is made beside the target and renamed over it.
      ForceCopyFile(from, to);
      ForceNonexistence(from);
      return;
    }
    ForceNonexistence(to);
  }
  MoveFile(from, to);
}

void CopyFile(const FileLocation& from, const FileLocation& to) {
  Native fromPath = from.LibPath();
  if (from.IsEmpty() || !FollowsToRegularFile(CStr(fromPath)))
    throw FileNotFoundError(from, 0);
  if (Exists(to))
    throw FileExistsError(to, 0);
  CopyFileInternal(orv::files::FileLocation(from), orv::files::FileLocation(to));
}

void ForceCopyFile(const FileLocation& from, const FileLocation& to) {
  Native fromPath = from.LibPath();
  if (from.IsEmpty() || !FollowsToRegularFile(CStr(fromPath)))
    throw FileNotFoundError(from, 0);
  Native toPath = to.LibPath();
  struct stat st;
  // A file cannot be renamed over a folder: a folder there goes first, as it always did.
  if (!to.IsEmpty() && LinkStatus(CStr(toPath), st) == 0 && S_ISDIR(st.st_mode))
    ForceNonexistence(to);
  ReplaceWithCopy(orv::files::FileLocation(from), orv::files::FileLocation(to));
}

void SetFileReadOnly(const FileLocation& location, bool readOnly) {
  ChangePermissionBits(location, 0222, !readOnly);
}

void SetFileExecutable(const FileLocation& location, bool executable) {
  ChangePermissionBits(location, 0111, executable);
}

void Chmod(const FileLocation& location, unsigned mode) {
  Native path = location.LibPath();
  if (::chmod(CStr(path), mode_t(mode)) != 0)
    ThrowFileError(location, errno);
}

void Chown(const FileLocation& location, unsigned user, unsigned group) {
  Native path = location.LibPath();
  if (::chown(CStr(path), uid_t(user), gid_t(group)) != 0)
    ThrowFileError(location, errno);
}

}  // namespace UnixPlatform

void CreateFile(const FileLocation& location, const FileCreatingInfo& info) {
  location.RequireNonEmpty();
  UnixPlatform::CreateFile(location, info);
}

void CreateDirectory(const FileLocation& location, const DirectoryCreatingInfo& info) {
  location.RequireNonEmpty();
  UnixPlatform::CreateDirectory(location, info);
}

void CreateDirectoryForUserAppAccess(const FileLocation& location) {
  CreateDirectory(location, DirectoryCreatingInfo(0777));
}

void CreateDirectoryTree(const FileLocation& location) {
  if (UnixPlatform::Exists(location)) {
    Native path = location.LibPath();
    if (FollowsToDirectory(CStr(path)))
      return;
    throw FileFoundError(location, 0);
  }
  if (!location.IsRoot())
    CreateDirectoryTree(location.Parent());
  ForceDirectoryExistence(location, DirectoryCreatingInfo(0777));
}

void ForceDirectoryExistence(const FileLocation& location, const DirectoryCreatingInfo& info) {
  location.RequireNonEmpty();
  UnixPlatform::ForceDirectoryExistence(location, info);
}

void DeleteFile(const FileLocation& location) {
  location.RequireNonEmpty();
  UnixPlatform::DeleteFile(location);
}

void DeleteDirectory(const FileLocation& location) {
  location.RequireNonEmpty();
  UnixPlatform::DeleteDirectory(location);
}

void DeleteContents(const FileLocation& folder) {
  folder.RequireNonEmpty();
  UnixPlatform::DeleteContents(folder);
}

void DeleteRecursive(const FileLocation& folder) {
  folder.RequireNonEmpty();
  UnixPlatform::DeleteRecursive(folder);
}

void ForceNonexistence(const FileLocation& location) {
  location.RequireNonEmpty();
  UnixPlatform::ForceNonexistence(location);
}

void ForceDeleteContents(const FileLocation& folder) {
  folder.RequireNonEmpty();
  if (UnixPlatform::Exists(folder))
    UnixPlatform::DeleteContents(folder);
}

void ForceDeleteRecursive(const FileLocation& folder) {
  folder.RequireNonEmpty();
  if (UnixPlatform::Exists(folder))
    UnixPlatform::DeleteRecursive(folder);
}

void RemovalLeftovers::Refused(const std::string& path, int error) {
  if (entries++ == 0) {
    firstError = error;
    firstPath = path;
  }
}

AutoUString<UTF8> RemovalLeftovers::LogLine(const FileLocation& folder) const {
  AutoUString<UTF8> line = MakeUString(U8("Removal of \""));
  line += folder.GetDisplayPath().Ref();
  const std::string count = "\" left " + std::to_string(entries) +
                            (entries == 1 ? " entry" : " entries") + " in place; the first: \"";
  line += EncodingCast<UStringRef<UTF8>>(
      ConstData(reinterpret_cast<const unsigned char*>(count.data()), count.size()));
  line += UnixPlatform::FileLocation(firstPath.c_str()).GetDisplayPath().Ref();
  const std::string reason = "\" (" + std::string(std::strerror(firstError)) + ")";
  line += EncodingCast<UStringRef<UTF8>>(
      ConstData(reinterpret_cast<const unsigned char*>(reason.data()), reason.size()));
  return line;
}

RemovalLeftovers DeleteRecursiveAsFarAsPossible(const FileLocation& folder,
                                                const RemovalStop& stop) {
  folder.RequireNonEmpty();
  RemovalLeftovers left;
  Native native = folder.LibPath();
  const std::string path(CStr(native));
  struct stat st;
  const int error = LinkStatus(path.c_str(), st);
  if (error == ENOENT || error == ENOTDIR)
    return left;
  if (error != 0) {
    left.Refused(path, error);
    return left;
  }
  const int descriptor = S_ISDIR(st.st_mode)
                             ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                             : -1;
  if (descriptor < 0) {
    if (S_ISDIR(st.st_mode) && errno != ELOOP && errno != ENOTDIR) {
      if (errno != ENOENT)
        left.Refused(path, errno);
      return left;
    }
    // A link (to a folder or not) or another kind of entry: unlinked, never followed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      left.Refused(path, errno);
    return left;
  }
  bool emptied = false;
  try {
    emptied = DeleteContentsAsFarAsPossibleAt(descriptor, path, left, stop);
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  ::close(descriptor);
  if (left.stopped)
    return left;
  if (!emptied)
    left.Refused(path, ENOTEMPTY);
  else if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
    left.Refused(path, errno);
  return left;
}

void ForceRemoveInvalidFiles(const FileLocation&, unsigned) {}

void MoveFile(const FileLocation& from, const FileLocation& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  UnixPlatform::MoveFile(from, to);
}

void ForceMoveFile(const FileLocation& from, const FileLocation& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  UnixPlatform::ForceMoveFile(from, to);
}

void CopyFile(const FileLocation& from, const FileLocation& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  UnixPlatform::CopyFile(from, to);
}

void ForceCopyFile(const FileLocation& from, const FileLocation& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  UnixPlatform::ForceCopyFile(from, to);
}

void CopyDirectoryContents(const FileLocation& from, const FileLocation& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  {
    Native path = from.LibPath();
    if (!FollowsToDirectory(CStr(path)))
      throw DirectoryNotFoundError(from, 0);
  }
  CreateDirectoryTree(to);
  // Names that do not decode are kept as raw bytes: a copy that silently left them out
  // would lose them when a move across file systems then deletes the source.
  UnixPlatform::FileLoop loop;
  loop.Start(from, U8(""), true, true, false);
  for (; loop.HasCurrent(); ++loop) {
    FileItem entry(loop.CurrentItem());
    FileLocation source = entry.Location();
    // A name kept as raw bytes stays raw bytes in the copy.
    FileName name = entry.Name();
    FileLocation target = name.Unix().IsBinary()
                              ? FileLocation(UnixPlatform::FileLocation::CreateBinaryLocation(
                                    to, name.NameBinaryRef()))
                              : to.Child(name.NameURef());
    if (!entry.IsDirectory()) {
      CopyFileWithRetry(source, target, FileRetryLog());
      continue;
    }
    Native path = source.LibPath();
    struct stat st;
    if (LinkStatus(CStr(path), st) != 0)
      throw FileItemError(source, 0);
    if (S_ISLNK(st.st_mode))
      continue;  // a folder reached through a link is not copied
    CopyDirectoryContents(source, target);
  }
}

void SetFileReadOnly(const FileLocation& location, bool readOnly) {
  location.RequireNonEmpty();
  UnixPlatform::SetFileReadOnly(location, readOnly);
}

void SetFileExecutable(const FileLocation& location, bool executable) {
  location.RequireNonEmpty();
  UnixPlatform::SetFileExecutable(location, executable);
}

uint64_t CalculateFreeSpace(const FileLocation& location) {
  Native path = location.LibPath();
  struct statvfs info;
  if (::statvfs(CStr(path), &info) != 0) {
    int error = errno;
    ThrowFileError(location, error);
    throw FileIOError(location, error);
  }
  uint64_t bytes;
  if (__builtin_mul_overflow(uint64_t(info.f_frsize), uint64_t(info.f_bfree), &bytes) ||
      bytes > uint64_t(INT64_MAX))
    return UINT64_MAX;
  return bytes;
}

int64_t Seek64(int descriptor, uint64_t offset, unsigned whence) {
  return int64_t(::lseek(descriptor, off_t(offset), int(whence)));
}

}  // namespace orv::files
