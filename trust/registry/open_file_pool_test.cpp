#include "trust/registry/open_file_pool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "trust/registry/site_services.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/fake_site_services.h"

namespace orv::registry {

using namespace orv::base;
using namespace orv::files;

namespace {

// How many descriptors of this process are open on the path (from /proc/self/fd), so the
// tests see the system's view and not only the pool's bookkeeping.
int DescriptorsOn(const std::string& path) {
  int found = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir)
    return -1;
  while (dirent* entry = ::readdir(dir)) {
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[PATH_MAX];
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
      ++found;
  }
  ::closedir(dir);
  return found;
}

class OpenFilePoolTest : public ::testing::Test {
 protected:
  void SetUp() override { SiteServices::Install(&log); }
  void TearDown() override { SiteServices::Install(nullptr); }

  std::string Path(int i) const { return folder.Path() + "/m" + std::to_string(i); }
  std::vector<std::unique_ptr<OpenFileCache>> MessageFiles(int n) {
    std::vector<std::unique_ptr<OpenFileCache>> files;
    for (int i = 0; i < n; ++i) {
      WriteFile(Path(i), "content " + std::to_string(i));
      files.push_back(std::make_unique<OpenFileCache>(LocationAt(Path(i))));
    }
    return files;
  }

  TempFolder folder;
  FakeSiteServices log;
};

TEST_F(OpenFilePoolTest, TheNinthFileClosesTheOneReleasedLongestAgo) {
  auto files = MessageFiles(9);
  // Released in the order 3, 0, 1, 2, 4..7: file 3 went idle first.
  for (int i : {3, 0, 1, 2, 4, 5, 6, 7}) {
    files[i]->Open();
    files[i]->Close();
  }
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
  EXPECT_EQ(OpenFileCache::NextToClose(), files[3].get());
  files[8]->Open();
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
  EXPECT_FALSE(files[3]->IsOpen());
  EXPECT_EQ(DescriptorsOn(Path(3)), 0);
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8}) {
    EXPECT_TRUE(files[i]->IsOpen()) << i;
    EXPECT_EQ(DescriptorsOn(Path(i)), 1) << i;
  }
  files[8]->Close();
  files.clear();
  EXPECT_EQ(OpenFileCache::OpenCount(), 0u);
  EXPECT_EQ(OpenFileCache::NextToClose(), nullptr);
}

TEST_F(OpenFilePoolTest, ReusingAnOpenFileKeepsItsDescriptor) {
  auto files = MessageFiles(2);
  files[0]->Open();
  int descriptor = files[0]->ReadingPath().Descriptor();
  files[0]->Open();
  files[0]->Close();
  // One user left: not idle, so never chosen to be closed.
  EXPECT_FALSE(files[0]->InIdleList());
  files[1]->Open();
  files[1]->Close();
  EXPECT_EQ(OpenFileCache::NextToClose(), files[1].get());
  files[0]->Close();
  EXPECT_TRUE(files[0]->InIdleList());
  // The second close put it at the head: file 1 is still the older idle one.
  EXPECT_EQ(OpenFileCache::NextToClose(), files[1].get());
  files[0]->Open();
  EXPECT_EQ(files[0]->ReadingPath().Descriptor(), descriptor);
  EXPECT_EQ(DescriptorsOn(Path(0)), 1);
  files[0]->Close();
}

TEST_F(OpenFilePoolTest, APoolWhoseFilesAreAllInUseGrowsAndShrinksBack) {
  auto files = MessageFiles(11);
  for (auto& f : files)
    f->Open();
  EXPECT_EQ(OpenFileCache::OpenCount(), 11u);
  for (int i = 0; i < 11; ++i)
    EXPECT_TRUE(files[i]->IsOpen()) << i;
  for (auto& f : files)
    f->Close();
  // Back at the limit; the three released first are the ones closed.
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(files[i]->IsOpen(), i >= 3) << i;
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(DescriptorsOn(Path(i)), i >= 3 ? 1 : 0) << i;
}

TEST_F(OpenFilePoolTest, AFailedOpenLeavesTheMemberClosedAndTheVictimClosed) {
  auto files = MessageFiles(8);
  for (auto& f : files) {
    f->Open();
    f->Close();
  }
  OpenFileCache missing(LocationAt(folder.Path() + "/gone"));
  EXPECT_THROW(missing.Open(), FileIOError);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_TRUE(missing.CanClose());
  EXPECT_FALSE(files[0]->IsOpen());
  EXPECT_EQ(OpenFileCache::OpenCount(), 7u);
}

TEST_F(OpenFilePoolTest, AFailedRealCloseIsLoggedAndTheNewFileStillOpens) {
  auto files = MessageFiles(9);
  for (int i = 0; i < 8; ++i) {
    files[i]->Open();
    files[i]->Close();
  }
  // The victim's descriptor vanishes behind the pool's back, so its close fails.
  ASSERT_EQ(::close(files[0]->ReadingPath().Descriptor()), 0);
  files[8]->Open();
  EXPECT_TRUE(files[8]->IsOpen());
  EXPECT_FALSE(files[0]->IsOpen());
  EXPECT_EQ(OpenFileCache::OpenCount(), 8u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("OpenFileCache:: Open - Close() failed (", 0), 0u) << log.lines[0];
  files[8]->Close();
}

TEST_F(OpenFilePoolTest, ReOpenReadsAFileReplacedOnDisk) {
  WriteFile(Path(0), "old");
  OpenFileCache file(LocationAt(Path(0)));
  auto Content = [&file] {
    PoolUse<OpenFileCache> use(file);
    unsigned char bytes[3] = {};
    FileReader reader(file.ReadingPath(), 0);
    reader >> Data(bytes, 3);
    return std::string(reinterpret_cast<char*>(bytes), 3);
  };
  EXPECT_EQ(Content(), "old");
  WriteFile(Path(0) + ".new", "new");
  ASSERT_EQ(::rename((Path(0) + ".new").c_str(), Path(0).c_str()), 0);
  // The idle descriptor still reads the replaced file.
  EXPECT_EQ(Content(), "old");
  file.ReOpen();
  file.Close();
  EXPECT_EQ(Content(), "new");
}

TEST_F(OpenFilePoolTest, NotationFilesAreMadeWhenMissingAndWritableWhenReadOnly) {
  std::string made = folder.Path() + "/made.dat";
  std::string locked = folder.Path() + "/locked.dat";
  WriteFile(locked, "");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  OpenReadWriteFileCache first(LocationAt(made));
  OpenReadWriteFileCache second(LocationAt(locked));
  first.Open();
  second.Open();
  EXPECT_TRUE(first.IsOpen());
  EXPECT_TRUE(second.IsOpen());
  struct stat s;
  ASSERT_EQ(::stat(made.c_str(), &s), 0);
  ASSERT_EQ(::stat(locked.c_str(), &s), 0);
  // Root writes a read-only file anyway, so only other users see the mode change.
  if (::geteuid() != 0) {
    EXPECT_NE(s.st_mode & 0200, 0u);
  }
  FileWriter(second.WritingPath(), 0) << ConstData("abc", 3);
  first.Close();
  second.Close();
  EXPECT_EQ(ReadFile(locked), "abc");
  // The two pools count apart.
  EXPECT_EQ(OpenReadWriteFileCache::OpenCount(), 2u);
  EXPECT_EQ(OpenFileCache::OpenCount(), 0u);
  second.RealClose();
  EXPECT_EQ(OpenReadWriteFileCache::OpenCount(), 1u);
  EXPECT_EQ(DescriptorsOn(locked), 0);
}

// A member's path holds its copy of the location from the start, closed, and every open,
// real close and reopen after keeps that copy: the pools allocate nothing for their files
// after making them.
TEST_F(OpenFilePoolTest, AMemberMakesItsCopyOfTheLocationOnceWhenItIsMade) {
  // A name long enough that the path's text is not kept inside the location itself.
  const std::string path = folder.Path() + "/" + std::string(70, 'n');
  WriteFile(path, "content");
  OpenFileCache message(LocationAt(path));
  OpenReadWriteFileCache notations(LocationAt(path + ".dat"));
  auto StoredText = [](const files::UnixPlatform::FileReadingPath& p) {
    return p.Location().BinaryPathRef().begin();
  };
  const struct {
    const char* name;
    open_file_pool_detail::Member& member;
    const files::UnixPlatform::FileReadingPath& path;
  } cases[] = {{"message file", message, message.ReadingPath()},
               {"notation file", notations, notations.WritingPath()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.path.IsOpen());
    EXPECT_EQ(c.path.Location().Compare(c.member.PoolLocation()), 0);
    const uint8_t* made = StoredText(c.path);
    c.member.Open();
    EXPECT_TRUE(c.path.IsOpen());
    EXPECT_EQ(StoredText(c.path), made);
    c.member.Close();
    c.member.RealClose();
    c.member.ReOpen();
    EXPECT_EQ(StoredText(c.path), made);
    c.member.Close();
    EXPECT_EQ(c.path.Location().Compare(c.member.PoolLocation()), 0);
  }
}

TEST_F(OpenFilePoolTest, DestroyingAnOpenMemberGivesBackItsPlace) {
  auto files = MessageFiles(3);
  for (auto& f : files) {
    f->Open();
    f->Close();
  }
  files[1].reset();
  EXPECT_EQ(OpenFileCache::OpenCount(), 2u);
  EXPECT_EQ(DescriptorsOn(Path(1)), 0);
  EXPECT_EQ(OpenFileCache::NextToClose(), files[0].get());
  files[0].reset();
  EXPECT_EQ(OpenFileCache::NextToClose(), files[2].get());
}

}  // namespace

}  // namespace orv::registry
