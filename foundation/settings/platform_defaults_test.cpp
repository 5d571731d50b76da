#include "foundation/settings/platform_defaults.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>

#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/test_support.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kVariable[] = "ORVClientActionMastheadPath";

bool HaveFile(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

std::string P(const FileLocation& location) {
  return StringOf(location.PathRef());
}

class PlatformDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kVariable);
    UnixPlatform::ForgetPlatformDefaults();
  }
  void TearDown() override {
    ::unsetenv(kVariable);
    UnixPlatform::ForgetPlatformDefaults();
  }
};

TEST_F(PlatformDefaults, FixedFolders) {
  EXPECT_EQ(P(UnixPlatform::GetDefaultStorageLocation()), "/var/opt/ORVClient");
  EXPECT_EQ(P(UnixPlatform::GetDefaultLibLocation()), "/opt/ORVClient/ORVLib");
  EXPECT_FALSE(UnixPlatform::GetUseUrlMoniker());
  UnixPlatform::TransferOldActionLock();
}

TEST_F(PlatformDefaults, FixedFoldersLieBelowTheSystemRoot) {
  TemporarySettingsRoot root;
  UnixPlatform::ForgetPlatformDefaults();
  EXPECT_EQ(P(UnixPlatform::GetDefaultStorageLocation()), root.Path("var/opt/ORVClient"));
  EXPECT_EQ(P(UnixPlatform::ActionMasthead()), root.Path("etc/opt/ORVClient/actionsite.azqm"));
}

TEST_F(PlatformDefaults, MastheadWithoutTheVariable) {
  EXPECT_EQ(P(UnixPlatform::ActionMasthead()), "/etc/opt/ORVClient/actionsite.azqm");
  EXPECT_EQ(P(UnixPlatform::ActionMastheadBackup()), "/etc/opt/ORVClient/actionsite.azqm.bak1024");
}

TEST_F(PlatformDefaults, MastheadFromTheVariableIsKeptFromTheFirstCall) {
  ::setenv(kVariable, "/tmp/x", 1);
  EXPECT_EQ(P(UnixPlatform::ActionMasthead()), "/tmp/x");
  EXPECT_EQ(P(UnixPlatform::ActionMastheadBackup()), "/tmp/x.bak1024");
  ::setenv(kVariable, "/tmp/y", 1);
  EXPECT_EQ(P(UnixPlatform::ActionMasthead()), "/tmp/x");
  EXPECT_EQ(P(UnixPlatform::ActionMastheadBackup()), "/tmp/x.bak1024");
  ::unsetenv(kVariable);
  EXPECT_EQ(P(UnixPlatform::ActionMasthead()), "/tmp/x");
}

TEST_F(PlatformDefaults, AnEmptyVariableGivesEmptyLocations) {
  ::setenv(kVariable, "", 1);
  EXPECT_TRUE(UnixPlatform::ActionMasthead().IsEmpty());
  // Not ".bak1024", which would name a file in the working folder.
  EXPECT_TRUE(UnixPlatform::ActionMastheadBackup().IsEmpty());
}

TEST_F(PlatformDefaults, SettingTheMasthead) {
  TempFolder dir;
  ::setenv(kVariable, dir.File("actionsite.azqm").c_str(), 1);
  // Its own location: true, and nothing is touched (the file does not even exist).
  EXPECT_TRUE(UnixPlatform::SetActionMasthead(LocationAt(dir.File("actionsite.azqm"))));
  EXPECT_FALSE(HaveFile(dir.File("actionsite.azqm")));

  WriteFile(dir.File("downloaded"), "masthead bytes");
  EXPECT_TRUE(UnixPlatform::SetActionMasthead(LocationAt(dir.File("downloaded"))));
  EXPECT_EQ(ReadFile(dir.File("actionsite.azqm")), "masthead bytes");
  WriteFile(dir.File("newer"), "newer bytes");
  EXPECT_TRUE(UnixPlatform::SetActionMasthead(LocationAt(dir.File("newer"))));
  EXPECT_EQ(ReadFile(dir.File("actionsite.azqm")), "newer bytes");

  EXPECT_FALSE(UnixPlatform::SetActionMasthead(LocationAt(dir.File("missing"))));
}

TEST_F(PlatformDefaults, RefreshOptionsReadsAChangedFileAtOnce) {
  TemporarySettingsRoot root;
  root.Write(kAgentConfig, "[K]\nv = 1\n");
  AutoUString<UTF8> text;
  ASSERT_TRUE(GetRegString(0, U8("K"), U8("v"), text));
  EXPECT_EQ(StringOf(text), "1");
  root.Write(kAgentConfig, "[K]\nv = 2\n");
  timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimes(root.Path(kAgentConfig).c_str(), later), 0);
  ASSERT_TRUE(GetRegString(0, U8("K"), U8("v"), text));
  EXPECT_EQ(StringOf(text), "1");  // not re-read on its own
  UnixPlatform::RefreshOptions();
  ASSERT_TRUE(GetRegString(0, U8("K"), U8("v"), text));
  EXPECT_EQ(StringOf(text), "2");
}

}  // namespace

}  // namespace orv::settings
