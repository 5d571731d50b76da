// The Unix properties of an object made for a path that need not exist: a missing path
// reads the all-zero status (owner and group 0, no bits, times at 1970-01-01), and a
// regular file's properties are those stat reports.
#include "inspectors/files/object_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/files/file_location.h"
#include "relevance/engine/as_inspector_string.h"
#include "testing/foundation/test_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;

namespace {

std::string Text(const inspector_string& s) {
  return std::string(reinterpret_cast<const char*>(s.Begin()), s.ByteLength());
}

TEST(ObjectStatus, AMissingPathReadsTheZeroStatus) {
  TempFolder dir;
  filesystem_object missing(false, LocationAt(dir.File("missing")));
  EXPECT_EQ(missing.Status().Kind(), files::UnixPlatform::kStatusNone);
  EXPECT_EQ(UID(missing).Value(), 0);
  EXPECT_EQ(GID(missing).Value(), 0);
  EXPECT_EQ(LinkCount(missing).Value(), 0);
  EXPECT_EQ(Mode(missing).Bits(), 0u);
  EXPECT_FALSE(bool(UserRead(missing)));
  EXPECT_FALSE(bool(SetUID(missing)));
  EXPECT_EQ(OtherMask(missing).Value(), 0);
  EXPECT_EQ(ModificationTime(missing).Count().Value(), 0);
  EXPECT_EQ(ChangeTime(missing).Count().Value(), 0);
  EXPECT_FALSE(bool(HasExtendedAcl(missing)));
  // The names of user 0 and group 0, whatever this machine calls them.
  struct stat root {};
  ASSERT_EQ(stat("/", &root), 0);
  if (root.st_uid == 0 && root.st_gid == 0) {
    filesystem_object slash(LocationAt("/"));
    EXPECT_EQ(Text(UserName(missing)), Text(UserName(slash)));
    EXPECT_EQ(Text(GroupName(missing)), Text(GroupName(slash)));
  }
  EXPECT_THROW(missing.FileSize(), NoSuchObject);
  // As a "file" it is not tested; as a "folder" it is.
  EXPECT_NO_THROW(file(filesystem_object(false, LocationAt(dir.File("missing")))));
  EXPECT_THROW(folder(filesystem_object(false, LocationAt(dir.File("missing")))), NoSuchObject);
}

TEST(ObjectStatus, AValueKeepsTheStatusOfItsMoment) {
  TempFolder dir;
  WriteFile(dir.File("f"), "abc");
  file before(filesystem_object(LocationAt(dir.File("f"))));
  WriteFile(dir.File("f"), "abcdef");
  file after(filesystem_object(LocationAt(dir.File("f"))));
  EXPECT_EQ(before.FileSize(), 3u);
  EXPECT_EQ(after.FileSize(), 6u);
}

}  // namespace

}  // namespace orv::file_inspectors
