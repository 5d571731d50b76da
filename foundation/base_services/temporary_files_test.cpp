#include "foundation/base_services/temporary_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/base/threads/main_thread.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "foundation/files/unique_names.h"
#include "testing/foundation/test_support.h"

namespace orv::base_services {

using namespace orv::base;
using namespace orv::files;

namespace {

std::string Path(const FileLocation& location) {
  CopiedUString<UTF8> text = location.PathRef();
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

bool Exists(const FileLocation& location) {
  struct stat info;
  return lstat(Path(location).c_str(), &info) == 0;
}

UStringRef<UTF8> Ref(const std::string& text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

class TemporaryFiles : public testing::Test {
 protected:
  void SetUp() override {
    RequireMainThread();
    base_ = FileLocation(dir_.Path().c_str());
  }
  TempFolder dir_;
  FileLocation base_;
};

TEST_F(TemporaryFiles, UniqueFileInTheTemporaryFolder) {
  files::UnixPlatform::SetTemporaryFileDirLocation(base_.Child(U8("tmp")));  // made on first use
  FileLocation where;
  {
    TemporaryFileLocation temp;
    where = temp;
    EXPECT_TRUE(Exists(where));
    EXPECT_EQ(Path(where.Parent()), dir_.File("tmp"));
    EXPECT_EQ(Path(where).rfind(dir_.File("tmp/velkor"), 0), 0u) << Path(where);
    TemporaryFileLocation other;
    EXPECT_NE(Path(other), Path(temp));
  }
  EXPECT_FALSE(Exists(where));
}

TEST_F(TemporaryFiles, LastCopyDeletesTheFile) {
  auto* first = new TemporaryFileLocation(base_);
  FileLocation where = *first;
  EXPECT_EQ(Path(where.Parent()), dir_.Path());
  TemporaryFileLocation copy(*first);
  delete first;
  EXPECT_TRUE(Exists(where));
  {
    TemporaryFileLocation third = copy;
    third = copy;  // the same file: nothing happens
    EXPECT_TRUE(Exists(where));
  }
  EXPECT_TRUE(Exists(where));
  copy.~TemporaryFileLocation();
  new (&copy) TemporaryFileLocation(base_);  // keep the object valid for its destructor
  EXPECT_FALSE(Exists(where));
}

TEST_F(TemporaryFiles, AssignmentDeletesTheTargetsOwnFile) {
  TemporaryFileLocation a(base_);
  TemporaryFileLocation b(base_);
  FileLocation former = a;
  a = b;
  EXPECT_FALSE(Exists(former));
  EXPECT_EQ(Path(a), Path(b));
  EXPECT_TRUE(Exists(b));

  // A target file with another holder survives the assignment.
  TemporaryFileLocation c(base_);
  TemporaryFileLocation keeper(c);
  FileLocation shared = c;
  c = b;
  EXPECT_TRUE(Exists(shared));
}

TEST_F(TemporaryFiles, DeleteAndFailures) {
  TemporaryFileLocation a(base_);
  a.Delete();
  EXPECT_FALSE(Exists(a));
  a.Delete();  // nothing there: no error
  EXPECT_ANY_THROW(TemporaryFileLocation(base_.Child(U8("no/such"))));
}

TEST_F(TemporaryFiles, ClientDataNamesAreNumberedAndCleared) {
  StoragePath::StoragePathMemManager::Release();
  StoragePath::SetStorageLocation(base_);
  ASSERT_EQ(mkdir(dir_.File("__ORVData").c_str(), 0700), 0);
  // A leftover of an earlier run under the first name is removed.
  WriteFile(dir_.File("__ORVData/__itc0"), "old");
  FileLocation first = TemporaryClientDataFileLocation(U8("itc"));
  EXPECT_EQ(Path(first), dir_.File("__ORVData/__itc0"));
  EXPECT_FALSE(Exists(first));
  FileLocation second = TemporaryClientDataFileLocation(U8("itc"));
  EXPECT_EQ(Path(second), dir_.File("__ORVData/__itc1"));
  FileLocation third = TemporaryClientDataFileLocation(U8("reg"));
  EXPECT_EQ(Path(third), dir_.File("__ORVData/__reg2"));
  StoragePath::StoragePathMemManager::Release();
}

void NoPause(unsigned) {}

TEST_F(TemporaryFiles, FileRemoverDeletesAndNeverThrows) {
  FileRetryPauseFunction previous = SetFileRetryPause(&NoPause);
  WriteFile(dir_.File("f"), "x");
  ASSERT_EQ(mkdir(dir_.File("d").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir_.File("full").c_str(), 0700), 0);
  WriteFile(dir_.File("full/inner"), "y");
  {
    FileRemover file(base_.Child(U8("f")));
    FileRemover folder(base_.Child(U8("d")));
    FileRemover nothing(base_.Child(U8("missing")));  // no error
    // The file layer removes no non-empty folder: the failure is dropped.
    FileRemover refused(base_.Child(U8("full")));
  }
  EXPECT_FALSE(Exists(base_.Child(U8("f"))));
  EXPECT_FALSE(Exists(base_.Child(U8("d"))));
  EXPECT_TRUE(Exists(base_.Child(U8("full/inner"))));
  SetFileRetryPause(previous);
}

TEST_F(TemporaryFiles, SafeSubLocationResolvesTheText) {
  struct Case {
    std::string path, expected;
  } cases[] = {
      {"a/b/../c", "/a/c"},
      {"../../etc/passwd", "/etc/passwd"},
      {"/x//y/./", "/x/y"},
      {"a\\b", "/a/b"},
      {"..", ""},
      {"", ""},
      {"/", ""},
      {"a/../../b", "/b"},
      {"..\\..\\windows", "/windows"},
      {std::string("a\0b", 3), "/a"},
      {"a/./b/", "/a/b"},
      {"...", "/..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Path(MakeSafeSubLocation(base_, Ref(c.path))), dir_.Path() + c.expected) << c.path;
}

TEST_F(TemporaryFiles, SafeSubLocationRefusesLinksLeadingOut) {
  TempFolder outside;
  WriteFile(outside.File("secret"), "s");
  ASSERT_EQ(mkdir(dir_.File("inner").c_str(), 0700), 0);
  WriteFile(dir_.File("inner/file"), "f");
  ASSERT_EQ(symlink(outside.Path().c_str(), dir_.File("out").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("secret").c_str(), dir_.File("inner/leak").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/place", dir_.File("dangling").c_str()), 0);
  ASSERT_EQ(symlink("../inner", dir_.File("inner/self").c_str()), 0);
  ASSERT_EQ(symlink("file", dir_.File("inner/alias").c_str()), 0);
  ASSERT_EQ(symlink("..", dir_.File("inner/up").c_str()), 0);
  ASSERT_EQ(symlink("../..", dir_.File("inner/upup").c_str()), 0);

  for (const char* refused : {"out", "out/secret", "x/../out/secret", "inner/leak", "dangling",
                              "inner/self/leak", "inner/upup/etc", "inner\\upup"}) {
    EXPECT_THROW(MakeSafeSubLocation(base_, Ref(refused)), SubLocationEscapesBase) << refused;
  }
  // Links that stay inside are fine, and so are names that do not exist yet.
  EXPECT_EQ(Path(MakeSafeSubLocation(base_, Ref("inner/self/file"))), dir_.File("inner/self/file"));
  EXPECT_EQ(Path(MakeSafeSubLocation(base_, Ref("inner/alias"))), dir_.File("inner/alias"));
  EXPECT_EQ(Path(MakeSafeSubLocation(base_, Ref("inner/up/inner"))), dir_.File("inner/up/inner"));
  EXPECT_EQ(Path(MakeSafeSubLocation(base_, Ref("new/deeper/name"))), dir_.File("new/deeper/name"));
}

TEST_F(TemporaryFiles, SafeSubLocationUnderALinkedBase) {
  // The base itself may be reached through a link; only links below it are judged.
  ASSERT_EQ(mkdir(dir_.File("real").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir_.File("real/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir_.File("real").c_str(), dir_.File("base").c_str()), 0);
  ASSERT_EQ(symlink("sub", dir_.File("real/s").c_str()), 0);
  ASSERT_EQ(symlink("..", dir_.File("real/sub/up").c_str()), 0);
  FileLocation linked(dir_.File("base").c_str());
  EXPECT_EQ(Path(MakeSafeSubLocation(linked, Ref("s/x"))), dir_.File("base/s/x"));
  EXPECT_EQ(Path(MakeSafeSubLocation(linked, Ref("sub/up/sub"))), dir_.File("base/sub/up/sub"));
  ASSERT_EQ(symlink("../..", dir_.File("real/sub/upup").c_str()), 0);
  EXPECT_THROW(MakeSafeSubLocation(linked, Ref("sub/upup")), SubLocationEscapesBase);
}

}  // namespace

}  // namespace orv::base_services
