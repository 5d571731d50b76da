#include "ui/agent/ui_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/base_services/client_file_retry_log.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"

namespace orv::agent_ui {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

namespace {

std::string PathOf(const FileLocation& location) {
  CopiedUString<UTF8> path = location.PathRef();
  return std::string(reinterpret_cast<const char*>(path.Ref().begin()), path.Ref().SizeInUnits());
}

FileLocation LocationOf(const std::string& path) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(begin, begin + path.size()));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool OwnedByUs(const struct stat& st) {
  return st.st_uid == 0 || st.st_uid == geteuid();
}

bool OthersMayChangeEntries(const struct stat& st) {
  return (st.st_mode & 022) != 0;
}

bool TrustedFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && OwnedByUs(st) &&
         (!OthersMayChangeEntries(st) || (st.st_mode & S_ISVTX) != 0);
}

// "/a/b/c" gives "/", "/a", "/a/b", "/a/b/c".
std::vector<std::string> Prefixes(const std::string& path) {
  std::vector<std::string> out{"/"};
  for (std::size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') {
      if (path[i - 1] != '/')
        out.push_back(path.substr(0, i));
    }
  return out;
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Name(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

void RequireAbsoluteFolderPath(const std::string& path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/')
    throw UnsafeUIFolder("not an absolute folder path: " + path);
  for (const std::string& part : {std::string("/./"), std::string("/../")})
    if ((path + "/").find(part) != std::string::npos)
      throw UnsafeUIFolder("a path with \".\" or \"..\": " + path);
}

// Makes the missing ancestors of the path, as the agent's folders of mode 0755.
void MakeAncestors(const std::string& path) {
  std::vector<std::string> prefixes = Prefixes(Parent(path));
  for (const std::string& prefix : prefixes) {
    struct stat st {};
    if (lstat(prefix.c_str(), &st) == 0)
      continue;
    if (errno != ENOENT)
      throw FileIOError(errno);
    if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
      throw FileIOError(errno);
    // Whoever made it, the trust test that follows decides.
    Descriptor fd(open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid())
      fchmod(fd.get(), 0755);
  }
}

// Made exclusively in the parent, then given its mode through its descriptor, so that
// neither the file-creation mask nor a link put in its place changes what is made.
int MakeFolderAt(int parent, const std::string& name, unsigned mode) {
  if (mkdirat(parent, name.c_str(), 0700) != 0) {
    if (errno == EEXIST)
      throw UnsafeUIFolder("taken while it was made again: " + name);
    throw FileIOError(errno);
  }
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    throw UnsafeUIFolder("replaced while it was made: " + name);
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || fchmod(fd, mode) != 0) {
    int error = errno;
    close(fd);
    throw FileIOError(error);
  }
  return fd;
}

// Removes what is at parent/name without following it: a link or file is unlinked, a
// folder removed by the file layer's walk, which never descends through a link.
void RemoveEntry(int parent, const std::string& parentPath, const std::string& name,
                 const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) {
    if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
      throw FileIOError(errno);
    return;
  }
  FileLocation folder = LocationOf(parentPath + "/" + name);
  ForceDeleteContents(folder, ClientFileRetryLog::The());
  ForceNonexistenceWithRetry(folder, ClientFileRetryLog::The());
}

}  // namespace

void CheckTrustedAncestors(const std::string& path) {
  RequireAbsoluteFolderPath(path);
  for (const std::string& prefix : Prefixes(Parent(path))) {
    struct stat st {};
    if (lstat(prefix.c_str(), &st) != 0) {
      if (errno == ENOENT)
        return;  // the rest is made by the agent
      throw FileIOError(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (!OwnedByUs(st))
        throw UnsafeUIFolder("a link of another user: " + prefix);
      if (stat(prefix.c_str(), &st) != 0)
        throw FileIOError(errno);
    }
    if (!TrustedFolder(st))
      throw UnsafeUIFolder("a folder that other users may change: " + prefix);
  }
}

void RebuildUILoginFolder(const FileLocation& folder) {
  std::string path = PathOf(folder);
  CheckTrustedAncestors(path);
  MakeAncestors(path);
  CheckTrustedAncestors(path);  // again: what was made meanwhile by others is refused
  std::string parentPath = Parent(path);
  std::string name = Name(path);
  Descriptor parent(open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0)
    throw FileIOError(errno);
  struct stat parentStat {};
  if (fstat(parent.get(), &parentStat) != 0)
    throw FileIOError(errno);
  struct stat st {};
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // In a shared sticky folder the owner of a folder may swap it while it is emptied.
    if (S_ISDIR(st.st_mode) && !OwnedByUs(st) && OthersMayChangeEntries(parentStat))
      throw UnsafeUIFolder("a folder of another user in a shared folder: " + path);
    RemoveEntry(parent.get(), parentPath, name, st);
  } else if (errno != ENOENT) {
    throw FileIOError(errno);
  }
  Descriptor made(MakeFolderAt(parent.get(), name, kUILoginFolderMode));
}

void PrepareUserUIFolder(const FileLocation& loginFolder, const std::string& childName,
                         const std::string& userName) {
  if (childName.empty() || childName == "." || childName == ".." ||
      childName.find('/') != std::string::npos || childName.find('\0') != std::string::npos)
    throw UnsafeUIFolder("not a folder name: " + childName);
  std::string parentPath = PathOf(loginFolder);
  Descriptor parent(open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat parentStat {};
  // A folder the agent did not make is the UI's own business.
  if (parent.get() < 0 || fstat(parent.get(), &parentStat) != 0 || parentStat.st_uid != geteuid())
    return;

  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error = getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || found == nullptr)
    throw UnsafeUIFolder("no such user: " + userName);
  uid_t uid = found->pw_uid;
  gid_t gid = found->pw_gid;

  struct stat st {};
  if (fstatat(parent.get(), childName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode) && st.st_uid == uid)
      return;  // the UI empties it itself
    RemoveEntry(parent.get(), parentPath, childName, st);
  } else if (errno != ENOENT) {
    throw FileIOError(errno);
  }
  Descriptor made(MakeFolderAt(parent.get(), childName, kUserUIFolderMode));
  if (fchown(made.get(), uid, gid) != 0)
    throw FileIOError(errno);
}

}  // namespace orv::agent_ui
