// A "symlink" value is a snapshot of the link; its casts look at the path again.
#include "inspectors/files/symbolic_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/files/special_files.h"
#include "testing/foundation/test_support.h"

namespace orv::file_inspectors {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Text(const inspector_string& s) {
  return std::string(reinterpret_cast<const char*>(s.Begin()), std::size_t(s.End() - s.Begin()));
}

TEST(SymbolicLink, ValueKeepsWhatItReadCastsReadAgain) {
  TempFolder dir;
  WriteFile(dir.File("f"), "hello");
  ASSERT_EQ(::symlink("f", dir.File("l").c_str()), 0);
  symbolic_link link(LocationAt<FileLocation>(dir.File("l")));
  integer uid = UIDOfSymlink(link);

  ASSERT_EQ(::unlink(dir.File("l").c_str()), 0);
  EXPECT_EQ(Text(ValueOfSymlink(link)), "f");
  EXPECT_TRUE(bool(ValueAccessibleOfSymlink(link)));
  EXPECT_EQ(UIDOfSymlink(link).Value(), uid.Value());
  EXPECT_EQ(Text(NameOfSymlink(link)), "l");
  EXPECT_THROW(SymlinkFromSymlink(link), NoSuchObject);
  EXPECT_THROW(FileFromSymbolicLink(link), NoSuchObject);

  // Replaced by a regular file: no link any more, but the cast to "file" finds that file.
  WriteFile(dir.File("l"), "now a file");
  EXPECT_THROW(SymlinkFromSymlink(link), NoSuchObject);
  file now = FileFromSymbolicLink(link);
  EXPECT_EQ(now.FileSize(), 10u);
  EXPECT_THROW(FifoFileFromSymbolicLink(link), NoSuchObject);

  // Replaced by a link to a fifo: the fresh read decides the kind.
  ASSERT_EQ(::unlink(dir.File("l").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("p").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("p", dir.File("l").c_str()), 0);
  EXPECT_EQ(Text(ValueOfSymlink(SymlinkFromSymlink(link))), "p");
  EXPECT_EQ(Text(Name(FifoFileFromSymbolicLink(link))), "l");
}

TEST(SymbolicLink, AncestorsClimbThePathToTheRoot) {
  TempFolder dir;
  ASSERT_EQ(::mkdir(dir.File("a").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/", dir.File("a/l").c_str()), 0);
  symbolic_link link(LocationAt<FileLocation>(dir.File("a/l")));
  symlink_ancestor_iterator walk;
  std::string got = Text(Path(walk.First(link)));
  for (;;) {
    try {
      got += " " + Text(Path(walk.Next(link)));
    } catch (const NoSuchObject&) {
      break;
    }
  }
  std::string expected;
  for (std::string p = dir.File("a");; p = p.substr(0, std::max<std::size_t>(p.rfind('/'), 1))) {
    expected += (expected.empty() ? "" : " ") + p;
    if (p == "/")
      break;
  }
  EXPECT_EQ(got, expected);
}

}  // namespace

}  // namespace orv::file_inspectors
