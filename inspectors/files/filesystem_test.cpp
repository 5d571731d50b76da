// The sizes, percents and counts of a filesystem from its statvfs numbers, and the drive
// kinds' names and inspection, on their own.
#include "inspectors/files/filesystem.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::file_inspectors {

namespace {

TEST(FilesystemStatistics, SizesPercentsAndCounts) {
  const struct {
    const char* id;
    FilesystemStatistics in;
    std::int64_t size, free, used, percentFree, percentUsed, usedFiles;
  } cases[] = {
      {"plain", {4096, 1000, 250, 100, 40}, 4096000, 1024000, 3072000, 25, 75, 60},
      {"no-blocks", {4096, 0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
      {"thirds", {1, 3, 1, 0, 0}, 3, 1, 2, 33, 66, 0},
      {"free-beyond-total", {512, 10, 12, 5, 9}, 5120, 6144, 0, 120, 0, -4},
      {"negative-product", {-1, 10, 5, 0, 0}, 0, 0, 0, 50, 50, 0},
      {"large",
       {4096, std::int64_t(1) << 40, std::int64_t(1) << 39, 0, 0},
       std::int64_t(1) << 52,
       std::int64_t(1) << 51,
       std::int64_t(1) << 51,
       50,
       50,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.in.Size(), c.size);
    EXPECT_EQ(c.in.Free(), c.free);
    EXPECT_EQ(c.in.Used(), c.used);
    EXPECT_EQ(c.in.PercentFree(), c.percentFree);
    EXPECT_EQ(c.in.PercentUsed(), c.percentUsed);
    EXPECT_EQ(c.in.UsedFiles(), c.usedFiles);
  }
}

TEST(FilesystemStatistics, DriveKinds) {
  const struct {
    MountPointEntry::Type type;
    const char* name;
    bool inspectable;
  } kinds[] = {
      {MountPointEntry::Removable, "DRIVE_REMOVABLE", true},
      {MountPointEntry::Fixed, "DRIVE_FIXED", true},
      {MountPointEntry::Remote, "DRIVE_REMOTE", false},
      {MountPointEntry::CdRom, "DRIVE_CDROM", false},
      {MountPointEntry::AutoFs, "DRIVE_AUTOFS", false},
      {MountPointEntry::Unknown, "DRIVE_UNKNOWN", true},
  };
  for (const auto& k : kinds) {
    EXPECT_EQ(std::string(DriveTypeName(k.type)), k.name);
    EXPECT_EQ(DriveInspectable(k.type), k.inspectable) << k.name;
  }
  EXPECT_EQ(DriveTypeName(MountPointEntry::Type(6)), nullptr);
  EXPECT_EQ(DriveTypeName(MountPointEntry::Type(-1)), nullptr);
}

}  // namespace

}  // namespace orv::file_inspectors
