// The order of the steps that make a rewrite durable: the new file's content reaches the disk
// before the rename puts it in place, and the folder after it, so that a power loss never
// leaves the name on a file whose content is not written. fsync and rename are wrapped in
// this program (-Wl,--wrap) to record each call; the rewrite's code is compiled into it.

#include "foundation/settings/internal/whole_file_rewrite.h"

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

extern "C" int __real_fsync(int fd);

extern "C" int __real_rename(const char* from, const char* to);

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

// Each call: "fsync file <inode>", "fsync folder" or "rename <inode>".
std::vector<std::string> gCalls;
bool gFailFileFsync = false;

ino_t InodeOf(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 ? status.st_ino : 0;
}

}  // namespace

}  // namespace orv::settings

extern "C" int __wrap_fsync(int fd) {
  using namespace orv::settings;
  struct stat status;
  if (::fstat(fd, &status) != 0)
    return __real_fsync(fd);
  if (S_ISDIR(status.st_mode)) {
    gCalls.push_back("fsync folder");
  } else {
    gCalls.push_back("fsync file " + std::to_string(status.st_ino));
    if (gFailFileFsync) {
      errno = EIO;
      return -1;
    }
  }
  return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to) {
  using namespace orv::settings;
  gCalls.push_back("rename " + std::to_string(InodeOf(from)));
  return __real_rename(from, to);
}

namespace orv::settings {

namespace {

FileLocation Location(const std::string& path) {
  const auto* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

// The names in the folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool WriteText(int fd, const std::string& text) {
  return ::write(fd, text.data(), text.size()) == ssize_t(text.size());
}

}  // namespace

TEST(WholeFileRewrite, TheContentIsFlushedBeforeTheRenameAndTheFolderAfter) {
  TempFolder dir;
  std::string path = dir.File("settings.config");
  WriteFile(path, "old\n");
  FileLocation file = Location(path);
  RewriteLock held(file);
  ASSERT_TRUE(held.Held());
  gCalls.clear();
  ASSERT_TRUE(RewriteFileWhole(file, held, 0644, std::nullopt,
                               [](int fd) { return WriteText(fd, "new\n"); }));
  std::string inode = std::to_string(InodeOf(path.c_str()));
  EXPECT_EQ(gCalls,
            (std::vector<std::string>{"fsync file " + inode, "rename " + inode, "fsync folder"}));
  EXPECT_EQ(ReadFile(path), "new\n");
}

TEST(WholeFileRewrite, AFailedFlushRenamesNothing) {
  TempFolder dir;
  std::string path = dir.File("settings.config");
  WriteFile(path, "old\n");
  FileLocation file = Location(path);
  RewriteLock held(file);
  gCalls.clear();
  gFailFileFsync = true;
  bool written = RewriteFileWhole(file, held, 0644, std::nullopt,
                                  [](int fd) { return WriteText(fd, "new\n"); });
  gFailFileFsync = false;
  EXPECT_FALSE(written);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].rfind("fsync file ", 0), 0u);
  EXPECT_EQ(ReadFile(path), "old\n");
  // Nothing but the file and its lock file is left.
  EXPECT_EQ(ListFolder(dir.Path()),
            (std::vector<std::string>{"settings.config", "settings.config.lock"}));
}

// A rewrite needs the lock of its own file.
TEST(WholeFileRewrite, WithoutTheFilesLockNothingIsWritten) {
  TempFolder dir;
  std::string path = dir.File("settings.config");
  WriteFile(path, "old\n");
  RewriteLock other(Location(dir.File("other.config")));
  ASSERT_TRUE(other.Held());
  EXPECT_FALSE(RewriteFileWhole(Location(path), other, 0644, std::nullopt,
                                [](int fd) { return WriteText(fd, "new\n"); }));
  EXPECT_EQ(ReadFile(path), "old\n");
}

}  // namespace orv::settings
