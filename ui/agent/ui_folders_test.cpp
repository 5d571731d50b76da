#include "ui/agent/ui_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testing/foundation/test_support.h"
#include "testing/foundation/utf8_views.h"

namespace orv::agent_ui {

using namespace orv::files;

namespace {

using testing_text::View;

constexpr const char* kOtherUser = "nobody";

uid_t OtherUid() {
  struct passwd* entry = getpwnam(kOtherUser);
  return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
}

struct Shape {
  bool exists = false;
  bool link = false;
  bool folder = false;
  uid_t owner = 0;
  unsigned mode = 0;
};

Shape ShapeOf(const std::string& path) {
  Shape shape;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0)
    return shape;
  shape.exists = true;
  shape.link = S_ISLNK(st.st_mode);
  shape.folder = S_ISDIR(st.st_mode);
  shape.owner = st.st_uid;
  shape.mode = st.st_mode & 07777;
  return shape;
}

bool Exists(const std::string& path) {
  return ShapeOf(path).exists;
}

void Folder(const std::string& path, unsigned mode, uid_t owner = 0) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
  ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

class UIFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_PEER(geteuid() == 0 && OtherUid() != static_cast<uid_t>(-1),
                     "root and the user nobody (folders of another user are made)");
    parent_ = dir_.File("orv");
    login_ = parent_ + "/ClientUI";
    outside_ = dir_.File("outside");
    Folder(outside_, 0755);
    WriteFile(outside_ + "/keep", "precious");
  }
  FileLocation Login() const { return FileLocation(View(login_)); }

  TempFolder dir_;
  std::string parent_, login_, outside_;
};

TEST_F(UIFolders, WhateverIsInThePlaceOfTheLoginFolderMakesWayWithoutBeingFollowed) {
  if (HasFatalFailure() || IsSkipped())
    return;
  struct Case {
    const char* name;
    std::function<void(const std::string& login, const std::string& outside)> make;
  } cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"a folder with files and a link inside",
       [](const std::string& login, const std::string& outside) {
         Folder(login, 0755);
         WriteFile(login + "/left.txt", "old");
         ASSERT_EQ(symlink(outside.c_str(), (login + "/out").c_str()), 0);
       }},
      {"a link to a folder",
       [](const std::string& login, const std::string& outside) {
         ASSERT_EQ(symlink(outside.c_str(), login.c_str()), 0);
       }},
      {"a link to a file",
       [](const std::string& login, const std::string& outside) {
         ASSERT_EQ(symlink((outside + "/keep").c_str(), login.c_str()), 0);
       }},
      {"a dangling link",
       [](const std::string& login, const std::string& outside) {
         ASSERT_EQ(symlink((outside + "/none").c_str(), login.c_str()), 0);
       }},
      {"a file", [](const std::string& login, const std::string&) { WriteFile(login, "x"); }},
      {"a folder of another user",
       [](const std::string& login, const std::string&) {
         Folder(login, 0777, OtherUid());
         WriteFile(login + "/planted.html", "<p>");
       }},
      {"a folder open to everyone",
       [](const std::string& login, const std::string&) { Folder(login, 0777); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCommand("rm -rf " + ShellQuote(parent_));
    Folder(parent_, 0755);
    c.make(login_, outside_);
    ASSERT_NO_THROW(RebuildUILoginFolder(Login()));
    Shape made = ShapeOf(login_);
    EXPECT_TRUE(made.folder);
    EXPECT_FALSE(made.link);
    EXPECT_EQ(made.owner, geteuid());
    EXPECT_EQ(made.mode, kUILoginFolderMode);
    EXPECT_FALSE(Exists(login_ + "/left.txt"));
    EXPECT_FALSE(Exists(login_ + "/planted.html"));
    EXPECT_EQ(ReadFile(outside_ + "/keep"), "precious");
  }
}

TEST_F(UIFolders, AnAncestorOthersMayChangeIsRefusedAndNothingIsTouched) {
  if (HasFatalFailure() || IsSkipped())
    return;
  struct Case {
    const char* name;
    std::function<void(const std::string& parent, const std::string& outside)> make;
  } cases[] = {
      {"a parent of another user",
       [](const std::string& parent, const std::string&) { Folder(parent, 0755, OtherUid()); }},
      {"a parent everyone may write, not sticky",
       [](const std::string& parent, const std::string&) { Folder(parent, 0777); }},
      {"a parent that is another user's link",
       [](const std::string& parent, const std::string& outside) {
         ASSERT_EQ(symlink(outside.c_str(), parent.c_str()), 0);
         ASSERT_EQ(lchown(parent.c_str(), OtherUid(), static_cast<gid_t>(-1)), 0);
       }},
      {"another user's folder in a shared sticky parent",
       [](const std::string& parent, const std::string&) {
         Folder(parent, 01777);
         Folder(parent + "/ClientUI", 0755, OtherUid());
         WriteFile(parent + "/ClientUI/theirs", "x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCommand("rm -rf " + ShellQuote(parent_));
    c.make(parent_, outside_);
    Shape before = ShapeOf(login_);
    EXPECT_THROW(RebuildUILoginFolder(Login()), UnsafeUIFolder);
    Shape after = ShapeOf(login_);
    EXPECT_EQ(after.exists, before.exists);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(ReadFile(outside_ + "/keep"), "precious");
    if (before.exists) {
      EXPECT_TRUE(Exists(login_ + "/theirs"));
    }
  }
}

TEST_F(UIFolders, OurFolderInASharedStickyParentIsRebuilt) {
  if (HasFatalFailure() || IsSkipped())
    return;
  Folder(parent_, 01777);
  Folder(login_, 0755);
  WriteFile(login_ + "/old", "x");
  RebuildUILoginFolder(Login());
  EXPECT_TRUE(ShapeOf(login_).folder);
  EXPECT_FALSE(Exists(login_ + "/old"));
}

TEST_F(UIFolders, MissingAncestorsAreTheAgentsWhateverTheCreationMask) {
  if (HasFatalFailure() || IsSkipped())
    return;
  std::string deep = dir_.File("a/b/ClientUI");
  mode_t mask = umask(0);
  EXPECT_NO_THROW(RebuildUILoginFolder(FileLocation(View(deep))));
  umask(mask);
  EXPECT_EQ(ShapeOf(dir_.File("a")).mode, 0755u);
  EXPECT_EQ(ShapeOf(dir_.File("a/b")).mode, 0755u);
  EXPECT_EQ(ShapeOf(deep).mode, kUILoginFolderMode);
}

TEST_F(UIFolders, RelativeAndDottedPathsAreRefused) {
  if (HasFatalFailure() || IsSkipped())
    return;
  for (const char* path : {"relative/ClientUI", "/tmp/../etc/ClientUI", "/tmp/./ClientUI", "/"})
    EXPECT_THROW(RebuildUILoginFolder(FileLocation(View(path))), UnsafeUIFolder) << path;
}

TEST_F(UIFolders, EachUserGetsAFolderOfItsOwnInTheLoginFolder) {
  if (HasFatalFailure() || IsSkipped())
    return;
  Folder(parent_, 0755);
  RebuildUILoginFolder(Login());
  const std::string child = login_ + "/.7_nobody";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool kept;  // the user's own folder stays as it was
  } cases[] = {
      {"nothing", [] {}, false},
      {"a link to a folder", [&] { ASSERT_EQ(symlink(outside_.c_str(), child.c_str()), 0); },
       false},
      {"a file", [&] { WriteFile(child, "x"); }, false},
      {"a folder of another user",
       [&] {
         Folder(child, 0777);
         WriteFile(child + "/planted", "x");
       },
       false},
      {"the user's own folder",
       [&] {
         Folder(child, 0700, OtherUid());
         WriteFile(child + "/mine", "x");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunCommand("rm -rf " + ShellQuote(child));
    c.make();
    ASSERT_NO_THROW(PrepareUserUIFolder(Login(), ".7_nobody", kOtherUser));
    Shape made = ShapeOf(child);
    EXPECT_TRUE(made.folder);
    EXPECT_EQ(made.owner, OtherUid());
    EXPECT_EQ(made.mode, kUserUIFolderMode);
    EXPECT_FALSE(Exists(child + "/planted"));
    EXPECT_EQ(Exists(child + "/mine"), c.kept);
    EXPECT_EQ(ReadFile(outside_ + "/keep"), "precious");
  }
}

TEST_F(UIFolders, AUserFolderIsMadeOnlyInALoginFolderOfTheAgentsOwn) {
  if (HasFatalFailure() || IsSkipped())
    return;
  Folder(parent_, 0755);
  Folder(login_, 0777, OtherUid());
  PrepareUserUIFolder(Login(), ".7_nobody", kOtherUser);
  EXPECT_FALSE(Exists(login_ + "/.7_nobody"));

  RebuildUILoginFolder(Login());
  for (const char* name : {"..", ".", "", "a/b"})
    EXPECT_THROW(PrepareUserUIFolder(Login(), name, kOtherUser), UnsafeUIFolder) << name;
  EXPECT_THROW(PrepareUserUIFolder(Login(), ".7_nosuchuser", "nosuchuser-orv"), UnsafeUIFolder);
}

}  // namespace

}  // namespace orv::agent_ui
