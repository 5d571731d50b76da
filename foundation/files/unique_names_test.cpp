/*
 * Runs the unique-name functions against the real file system and inspects what they leave there.
 * The helpers turn paths into locations and back into std::string, so that results can be compared
 * as text and examined with lstat. The fixture redirects the temporary folder, which is state of
 * the whole process, before each test.
 */
#include "foundation/files/unique_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/files/binary8bit.h"
#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

FileLocation At(const std::string& path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
  return FileLocation(UStringRef<UTF8>(p, p + path.size()));
}

std::string PathOf(const FileLocation& location) {
  CopiedUString<UTF8> text = location.PathRef();
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

std::string NameOf(const FileLocation& location) {
  // Held in a local so that it outlives the reference taken from it.
  FileName kept = location.Name();
  UStringRef<UTF8> name = kept.NameURef();
  return std::string(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits());
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so the type seen is that of the entry itself.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// The temporary folder of every test is a fresh folder, never /var/tmp.
class UniqueNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path is only set, not made, so that a test can see the first use create it; setting it
    // anew also clears the folder recorded by the test before.
    temp_ = dir_.File("tmp");
    UnixPlatform::SetTemporaryFileDirLocation(At(temp_));
  }
  TempFolder dir_;
  std::string temp_;
};

TEST_F(UniqueNames, FileIsNewEmptyAndPrivate) {
  FileLocation a = CreateUniqueFileLocation(At(dir_.Path()), U8("x"));
  FileLocation b = CreateUniqueFileLocation(At(dir_.Path()), U8("x"));
  EXPECT_NE(a.Compare(b), 0);
  EXPECT_EQ(PathOf(a.Parent()), dir_.Path());
  std::string name = NameOf(a);
  EXPECT_EQ(name.size(), 7u);
  EXPECT_EQ(name[0], 'x');
  EXPECT_TRUE(S_ISREG(ModeOf(PathOf(a))));
  // 07777 masks off the file type and leaves the permission bits.
  EXPECT_EQ(ModeOf(PathOf(a)) & 07777, 0600u);
  EXPECT_EQ(ReadFile(PathOf(a)), "");
}

TEST_F(UniqueNames, FolderIsPrivate) {
  FileLocation d = CreateUniqueDirLocation(At(dir_.Path()), U8("dir"));
  EXPECT_TRUE(S_ISDIR(ModeOf(PathOf(d))));
  EXPECT_EQ(ModeOf(PathOf(d)) & 07777, 0700u);
  EXPECT_EQ(NameOf(d).substr(0, 3), "dir");
}

TEST_F(UniqueNames, TooLongATemplateCreatesNothing) {
  ORV_REQUIRE_TOOL("ls");
  // For a folder path of 20 bytes the hint has 997: 20 + 1 + 997 + 6 = 1024, the shortest template
  // that is refused.
  std::string hint(1024 - dir_.Path().size() - 1 - 6, 'h');  // exactly 1024 bytes in all
  const uint8_t* p = reinterpret_cast<const uint8_t*>(hint.data());
  // The kinds are the values of CreateType, which the error carries as its code.
  for (int kind : {0, 1}) {
    try {
      if (kind == 0)
        CreateUniqueFileLocation(At(dir_.Path()), UStringRef<UTF8>(p, p + hint.size()));
      else
        CreateUniqueDirLocation(At(dir_.Path()), UStringRef<UTF8>(p, p + hint.size()));
      FAIL() << "no error";
    } catch (const CreateUniqueFileLocationFailed& e) {
      EXPECT_EQ(e.GetCode(), kind);
    }
  }
  // ls -A also shows names that begin with a dot, so empty output means nothing was left behind.
  EXPECT_EQ(CheckedOutput("ls -A " + ShellQuote(dir_.Path())), "");
}

TEST_F(UniqueNames, FailuresOfTheFolder) {
  EXPECT_THROW(CreateUniqueFileLocation(FileLocation(), U8("x")), EmptyFileLocationError);
  EXPECT_THROW(CreateUniqueFileLocation(At(dir_.File("missing")), U8("x")),
               CreateUniqueFileLocationFailed);
  // The byte 0xff does not occur in UTF-8, so the path has to go in as Binary8Bit, and the call
  // fails when the template text is put together.
  std::string raw = dir_.File("\xff");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
  EXPECT_THROW(
      CreateUniqueFileLocation(FileLocation(UStringRef<Binary8Bit>(p, p + raw.size())), U8("x")),
      UnrepresentableBinaryStringU8);
}

TEST_F(UniqueNames, PipeNextToAFile) {
  WriteFile(dir_.File("f"), "");
  // A file as near puts the pipe beside it; a folder, as below, puts it inside.
  FileLocation pipe = CreateUniquePipeLocation(At(dir_.File("f")), U8("p"));
  EXPECT_EQ(PathOf(pipe.Parent()), dir_.Path());
  EXPECT_TRUE(S_ISFIFO(ModeOf(PathOf(pipe))));
  FileLocation inside = CreateUniquePipeLocation(At(dir_.Path()), U8("q"));
  EXPECT_EQ(PathOf(inside.Parent()), dir_.Path());
}

TEST_F(UniqueNames, TemporaryFolderIsMadeOnFirstUse) {
  EXPECT_EQ(PathOf(TemporaryFileDirLocation()), temp_);
  EXPECT_TRUE(S_ISDIR(ModeOf(temp_)));
  FileLocation f = CreateUniqueFileLocation(U8("velkor"));
  EXPECT_EQ(PathOf(f.Parent()), temp_);
  FileLocation p = CreateUniquePipeLocation(U8("pipe"));
  EXPECT_TRUE(S_ISFIFO(ModeOf(PathOf(p))));
}

TEST_F(UniqueNames, LocationForTemporaryFileIsFree) {
  FileLocation name = LocationForTemporaryFile();
  EXPECT_EQ(PathOf(name.Parent()), temp_);
  EXPECT_EQ(NameOf(name).substr(0, 4), "temp");
  struct stat st;
  // Failure of lstat shows that not even a dangling link holds the name.
  EXPECT_NE(::lstat(PathOf(name).c_str(), &st), 0);
  WriteFile(dir_.File("f"), "");
  FileLocation near = LocationForTemporaryFile(At(dir_.File("f")));
  EXPECT_EQ(PathOf(near.Parent()), dir_.Path());
  EXPECT_THROW(LocationForTemporaryFile(FileLocation()), EmptyFileLocationError);
}

TEST_F(UniqueNames, MakeTemporaryFileLocation) {
  FileLocation out;
  ASSERT_TRUE(MakeTemporaryFileLocation(out, U8("")));
  EXPECT_EQ(NameOf(out).substr(0, 6), "velkor");
  // A temporary folder that cannot be made: false, out unchanged.
  WriteFile(dir_.File("file"), "");
  // A regular file stands where a parent folder is needed, so making the temporary folder throws
  // inside the function's try block.
  UnixPlatform::SetTemporaryFileDirLocation(At(dir_.File("file/tmp")));
  FileLocation kept = At("/kept");
  EXPECT_FALSE(MakeTemporaryFileLocation(kept, U8("x")));
  EXPECT_EQ(PathOf(kept), "/kept");
}

TEST_F(UniqueNames, UISessionDefaultDirectory) {
  EXPECT_EQ(PathOf(UISessionDefaultDirectory(U8(""))), temp_ + "/ORV/ClientUI");
  EXPECT_EQ(PathOf(UISessionDefaultDirectory(U8("alice"))), temp_ + "/ORV/ClientUI/.alice");
  struct stat st;
  // The temporary folder exists by now, but nothing below it has been made.
  EXPECT_NE(::lstat((temp_ + "/ORV").c_str(), &st), 0);
}

}  // namespace

}  // namespace orv::files
