/*
 * Checks the path rule on real files, folders and links in a temporary folder. SetUp builds one
 * layout for all tests, owned by the user running them; GiveAway then hands some entries to
 * another owner or group, which needs root. The table test covers these entries and is skipped for
 * other users, while the remaining tests use only entries that need no change of owner. Expected
 * answers are built from the layout's own paths, so they hold wherever the temporary folder is.
 */
#include "foundation/files/trusted_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

namespace orv::files {

namespace {

constexpr uid_t kOtherUser = 65534;

void MakeFile(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
  // The mode is set separately because the process's umask would remove bits such as write for
  // others from the mode given to open.
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void MakeFolder(const std::string& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A layout with one case per entry: `path` is checked, `fault` is the entry the answer
// must name ("" when the path is trusted).
struct Case {
  const char* label;
  const char* path;
  const char* fault;
  const char* says;  // a part of the answer: the owner or the mode
};

class TrustedPath : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.File("t");
    MakeFolder(root_, 0755);
    // The walk starts at the root folder, so an untrusted folder above the layout would make every
    // path in it fail for the wrong reason. Stopping here makes that cause plain.
    ASSERT_EQ(UntrustedPathReason(root_), "") << "the test folder itself must be trusted";
    MakeFile(At("good"), 0755);
    MakeFile(At("world"), 0777);
    MakeFile(At("group"), 0775);
    MakeFile(At("group0"), 0775);
    MakeFile(At("other"), 0755);
    MakeFolder(At("open"), 0777);
    MakeFile(At("open/prog"), 0755);
    MakeFolder(At("sticky"), 01777);
    MakeFile(At("sticky/prog"), 0755);
    MakeFolder(At("theirs"), 0755);
    MakeFile(At("theirs/prog"), 0755);
    // Most targets are relative and so are read from the link's folder; to-other is the absolute
    // one, which sends the walk back to the root.
    ASSERT_EQ(::symlink("good", At("to-good").c_str()), 0);
    ASSERT_EQ(::symlink("world", At("to-world").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/other").c_str(), At("to-other").c_str()), 0);
    ASSERT_EQ(::symlink("open/prog", At("to-open").c_str()), 0);
    ASSERT_EQ(::symlink("to-world", At("to-to-world").c_str()), 0);
    ASSERT_EQ(::symlink("../good", At("open/back").c_str()), 0);
    ASSERT_EQ(::symlink("../good", At("sticky/back").c_str()), 0);
    ASSERT_EQ(::symlink("../good", At("sticky/their-link").c_str()), 0);
    ASSERT_EQ(::symlink("open", At("to-open-folder").c_str()), 0);
    // This link names itself, so following it never ends without the limit on links.
    ASSERT_EQ(::symlink("loop", At("loop").c_str()), 0);
  }
  // The entries of root's groups and of another user; only root may give them away.
  void GiveAway() {
    // The files group and group0 have the same mode, 0775, and differ only in their group, so the
    // group alone decides between them.
    ASSERT_EQ(::chown(At("group").c_str(), 0, 1), 0);
    ASSERT_EQ(::chown(At("group0").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(At("other").c_str(), kOtherUser, 0), 0);
    ASSERT_EQ(::chown(At("theirs").c_str(), kOtherUser, 0), 0);
    // This changes the link itself; chown would follow it and give away the file good, which other
    // cases need to be trusted.
    ASSERT_EQ(::lchown(At("sticky/their-link").c_str(), kOtherUser, 0), 0);
  }
  std::string At(const std::string& name) const { return root_ + "/" + name; }

  TempFolder dir_;
  std::string root_;
};

TEST_F(TrustedPath, EachEntryOnThePathAndBehindEveryLink) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "files of another user are made as root";
  // A fatal assertion leaves only the function it stands in, so without this wrapper the test
  // would go on with a half-changed layout.
  ASSERT_NO_FATAL_FAILURE(GiveAway());
  // When several entries lie on the way, the fault is the first one the walk meets. For open/back
  // that is the folder open, before the link is read; for to-open-folder/prog it is the folder
  // behind the link, not the link.
  const std::vector<Case> cases = {
      {"own file", "good", "", ""},
      {"world-writable file", "world", "world", "mode 0777"},
      {"group-writable file", "group", "group", "mode 0775"},
      {"group-writable by group 0", "group0", "", ""},
      {"another user's file", "other", "other", "uid 65534"},
      {"a folder above writable by others", "open/prog", "open", "mode 0777"},
      {"a sticky folder above", "sticky/prog", "", ""},
      {"a folder above owned by another user", "theirs/prog", "theirs", "uid 65534"},
      {"a link to a good file", "to-good", "", ""},
      {"a link to a world-writable file", "to-world", "world", "mode 0777"},
      {"an absolute link to another user's file", "to-other", "other", "uid 65534"},
      {"a link to a file in an open folder", "to-open", "open", "mode 0777"},
      {"a link to a link to a bad file", "to-to-world", "world", "mode 0777"},
      {"a link in an open folder", "open/back", "open", "mode 0777"},
      {"a link in a sticky folder", "sticky/back", "", ""},
      {"another user's link in a sticky folder", "sticky/their-link", "sticky/their-link",
       "uid 65534"},
      {"a path through a link to an open folder", "to-open-folder/prog", "open", "mode 0777"},
      {"a missing file", "gone", "gone", "No such file"},
      {"a link loop", "loop", "loop", "too many links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string why = UntrustedPathReason(At(c.path));
    if (*c.fault == '\0') {
      EXPECT_EQ(why, "");
      continue;
    }
    // The line starts with the faulty entry and says what is wrong with it.
    EXPECT_EQ(why.rfind(At(c.fault) + " ", 0) == 0 || why.rfind(At(c.fault) + ":", 0) == 0, true)
        << why;
    // For trusted paths the loop has already moved on, so this text is never empty here.
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

TEST_F(TrustedPath, RelativePathsStartAtTheWorkingFolder) {
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  // The working folder belongs to the whole process. Both answers are therefore taken first and
  // compared only after it is restored, so that a failed comparison cannot leave later tests in
  // the wrong folder.
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  const std::string good = UntrustedPathReason("good");
  // The walk skips ".", passes sticky, returns to the layout folder at ".." and then fails at
  // world, so the answer names the absolute path without the detour.
  const std::string world = UntrustedPathReason("./sticky/../world");
  ASSERT_EQ(::chdir(here), 0);
  EXPECT_EQ(good, "");
  EXPECT_EQ(world, At("world") + " is writable by others (mode 0777)");
}

TEST_F(TrustedPath, AMissingEntryIsToldApart) {
  bool missing = false;
  EXPECT_NE(UntrustedPathReason(At("gone"), &missing), "");
  EXPECT_TRUE(missing);
  // The flag is still true from the call before, so this shows that each call resets it, also when
  // the path is untrusted for another reason.
  EXPECT_NE(UntrustedPathReason(At("world"), &missing), "");
  EXPECT_FALSE(missing);
  EXPECT_EQ(UntrustedPathReason(At("good"), &missing), "");
  EXPECT_FALSE(missing);
}

// Both files belong to the user running the test, so the owner test passes and the mode alone
// decides; this works without root.
TEST_F(TrustedPath, OneStatusAlreadyTaken) {
  struct stat status;
  ASSERT_EQ(::stat(At("good").c_str(), &status), 0);
  EXPECT_TRUE(TrustedEntry(status));
  ASSERT_EQ(::stat(At("world").c_str(), &status), 0);
  EXPECT_FALSE(TrustedEntry(status));
  EXPECT_EQ(UntrustedEntryReason("x", status), "x is writable by others (mode 0777)");
}

}  // namespace

}  // namespace orv::files
