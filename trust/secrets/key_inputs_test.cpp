#include "trust/secrets/key_inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "foundation/settings/folder_lock.h"
#include "trust/secrets/host_name_history.h"
#include "trust/secrets/key_folder.h"
#include "testing/trust/secrets_test_root.h"

namespace orv::secrets {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

const char* const kSaltFiles[] = {"ORVShared.id", "ORVLib.id", "ORVDeploy.id", "ORVComm.id"};

std::vector<std::string> logged;
void Capture(const UStringRef<UTF8>& line) {
  logged.push_back(StringOf(line));
}

class SaltFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    logged.clear();
    key_inputs_internal::SetLogLine(&Capture);
  }
  void TearDown() override { key_inputs_internal::SetLogLine(nullptr); }

  std::string Path(const char* name) { return root_.Path(root_.Common(name)); }
  // The salt as `stat` reads the four modification seconds.
  std::string SaltByStat() {
    unsigned long long value = 0;
    for (const char* name : kSaltFiles) {
      const std::string seconds = CheckedOutput("stat -c %Y " + ShellQuote(Path(name)));
      value = value * 256 + (std::stoull(seconds) & 0xFF);
    }
    return std::to_string(value);
  }
  std::string Content(const char* name) { return ReadFile(Path(name)); }

  SecretsTestRoot root_;
};

TEST_F(SaltFiles, TheFirstCallMakesTheFilesAndTheSaltIsTheirTimes) {
  ORV_REQUIRE_TOOL("stat");
  EXPECT_FALSE(root_.Exists(root_.Common()));
  const std::string salt = StringOf(UnixPlatform::GetSystemDerivedSalt());
  for (const char* name : kSaltFiles) {
    EXPECT_EQ(root_.Mode(root_.Common(name)), 0400u) << name;
    EXPECT_NE(Content(name).find('\n'), std::string::npos);
  }
  EXPECT_EQ(root_.Mode(root_.Common()), 0500u);
  EXPECT_EQ(salt, SaltByStat());
  EXPECT_LT(std::stoull(salt), 1ULL << 32);
  EXPECT_TRUE(salt == "0" || salt[0] != '0');
  EXPECT_TRUE(logged.empty());
}

TEST_F(SaltFiles, LaterCallsGiveTheSameSaltAndChangeNothing) {
  const std::string salt = StringOf(UnixPlatform::GetSystemDerivedSalt());
  const std::string content = Content("ORVShared.id");
  EXPECT_EQ(StringOf(UnixPlatform::GetSystemDerivedSalt()), salt);
  EXPECT_EQ(Content("ORVShared.id"), content);
}

TEST_F(SaltFiles, EachFileGivesTheLowByteOfItsSecond) {
  UnixPlatform::GetSystemDerivedSalt();
  const long long seconds[] = {1700000203, 1700000001, 1700000000 + 0x7F, 1700000255 - 0x5F};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(RunCommand("touch -m -d @" + std::to_string(seconds[i]) + " " +
                         ShellQuote(Path(kSaltFiles[i]))),
              0);
  }
  const unsigned long long expected = (1700000203ULL & 0xFF) << 24 | (1700000001ULL & 0xFF) << 16 |
                                      ((1700000000ULL + 0x7F) & 0xFF) << 8 |
                                      ((1700000255ULL - 0x5F) & 0xFF);
  EXPECT_EQ(StringOf(UnixPlatform::GetSystemDerivedSalt()), std::to_string(expected));
  EXPECT_EQ(UnixPlatform::GetTimeLSB(LocationAt<FileLocation>(Path("ORVShared.id"))), 203);
}

TEST_F(SaltFiles, RemovingAllFourMakesANewSalt) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  ORV_REQUIRE_TOOL("stat");
  const std::string first = StringOf(UnixPlatform::GetSystemDerivedSalt());
  for (const char* name : kSaltFiles)
    ASSERT_EQ(::unlink(Path(name).c_str()), 0);
  const std::string second = StringOf(UnixPlatform::GetSystemDerivedSalt());
  EXPECT_EQ(second, SaltByStat());
  EXPECT_NE(second, first);  // 2^-32 to be equal by chance
  EXPECT_TRUE(logged.empty());
}

// An incomplete salt would fail every later call for ever; it is made anew instead, and
// the log says so.
TEST_F(SaltFiles, AnIncompleteSaltIsRenewedAndLogged) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  ORV_REQUIRE_TOOL("stat");
  UnixPlatform::GetSystemDerivedSalt();
  const std::string shared = Content("ORVShared.id");
  ASSERT_EQ(::unlink(Path("ORVComm.id").c_str()), 0);
  const std::string salt = StringOf(UnixPlatform::GetSystemDerivedSalt());
  EXPECT_EQ(salt, SaltByStat());
  for (const char* name : kSaltFiles)
    EXPECT_EQ(root_.Mode(root_.Common(name)), 0400u) << name;
  EXPECT_NE(Content("ORVShared.id"), shared);
  EXPECT_EQ(root_.Mode(root_.Common()), 0500u);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("renewed"), std::string::npos);
}

TEST_F(SaltFiles, ASaltFileIsNeverMadeOverAFileOrThroughALink) {
  ::mkdir(root_.Path(root_.Common()).c_str(), 0700);
  const std::string target = root_.Path("elsewhere");
  WriteFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), Path("ORVLib.id").c_str()), 0);
  WriteFile(Path("ORVShared.id"), "old");
  EXPECT_THROW(UnixPlatform::CreateSaltFile(LocationAt<FileLocation>(Path("ORVLib.id"))),
               FileFoundError);
  EXPECT_THROW(UnixPlatform::CreateSaltFile(LocationAt<FileLocation>(Path("ORVShared.id"))),
               FileFoundError);
  EXPECT_EQ(ReadFile(target), "keep");
  EXPECT_EQ(Content("ORVShared.id"), "old");
  // Made with its mode in the open call, whatever the file-creation mask.
  const mode_t mask = ::umask(0);
  UnixPlatform::CreateSaltFile(LocationAt<FileLocation>(Path("ORVDeploy.id")));
  ::umask(mask);
  EXPECT_EQ(root_.Mode(root_.Common("ORVDeploy.id")), 0400u);
}

TEST_F(SaltFiles, AMissingSaltFileFailsTheTimeRead) {
  ::mkdir(root_.Path(root_.Common()).c_str(), 0700);
  EXPECT_THROW(UnixPlatform::GetTimeLSB(LocationAt<FileLocation>(Path("ORVLib.id"))), FileIOError);
}

TEST_F(SaltFiles, ALockNotObtainedInTimeFailsTheSalt) {
  ::mkdir(root_.Path(root_.Common()).c_str(), 0700);
  FileWriteLock held(LockingDataLocation(CommonKeyFolder::Child(U8(cSaltLockName))),
                     TimeInterval::Second());
  ASSERT_TRUE(held.IsLocked());
  static int64_t now = 0;
  auto clock = folder_lock_internal::SetLockWaitClock([] {
    now += 11LL * 1000000;
    return Instant(now);
  });
  auto pause = folder_lock_internal::SetLockWaitPause([](unsigned) {});
  EXPECT_THROW(UnixPlatform::GetSystemDerivedSalt(), CommonKeyFolderBusy);
  EXPECT_THROW(UnixPlatform::FixPermissionOfSaltFiles(), CommonKeyFolderBusy);
  folder_lock_internal::SetLockWaitClock(clock);
  folder_lock_internal::SetLockWaitPause(pause);
  EXPECT_FALSE(root_.Exists(root_.Common("ORVComm.id")));
}

TEST_F(SaltFiles, PermissionRepairSetsFilesFolderAndLock) {
  UnixPlatform::GetSystemDerivedSalt();
  for (const char* name : kSaltFiles)
    ::chmod(Path(name).c_str(), 0644);
  ::chmod(root_.Path(root_.Common()).c_str(), 0755);
  ::chmod(Path(".IDAccess.write").c_str(), 0666);
  FixPermissionOfSaltFiles();
  for (const char* name : kSaltFiles)
    EXPECT_EQ(root_.Mode(root_.Common(name)), 0400u) << name;
  EXPECT_EQ(root_.Mode(root_.Common()), 0500u);
  EXPECT_EQ(root_.Mode(root_.Common(".IDAccess.write")), 0600u);
}

TEST_F(SaltFiles, PermissionRepairWithoutTheFolderDoesNothing) {
  FixPermissionOfSaltFiles();
  EXPECT_FALSE(root_.Exists(root_.Common()));
}

TEST(KeyBase, IsAFixedTextOf36Characters) {
  const std::string base = StringOf(UnixPlatform::GetSystemDerivedKeyBase());
  EXPECT_EQ(base.size(), 36u);
  EXPECT_EQ(StringOf(UnixPlatform::Generator()), base);
  EXPECT_EQ(StringOf(UnixPlatform::GetCommonKeyBase()), base);
}

TEST_F(SaltFiles, TheVectorBaseIsTheHostNameAndIsRecorded) {
  root_.SetHostName("host-b");
  EXPECT_EQ(StringOf(UnixPlatform::GetSystemDerivedIVBase()), "host-b");
  root_.SetHostName("");
  EXPECT_EQ(StringOf(UnixPlatform::GetSystemDerivedIVBase()), "");
  std::vector<IVHistory> history = GetIVHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(StringOf(history[0].hostName), "host-b");
  EXPECT_EQ(StringOf(history[1].hostName), "");
  EXPECT_EQ(StringOf(history[1].components[0]), "Client");
  EXPECT_EQ(StringOf(UnixPlatform::GetSystemDerivedComponentName()), "Client");
}

}  // namespace

}  // namespace orv::secrets
