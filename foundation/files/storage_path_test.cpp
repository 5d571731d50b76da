#include "foundation/files/storage_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::files {

using namespace orv::base;

namespace {

std::string PathOf(const FileLocation& location) {
  return StringOf(location.PathRef());
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every test has its own roots, released afterwards.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    StoragePath::StoragePathMemManager::Release();
    root_ = dir_.File("var");
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    StoragePath::SetStorageLocation(LocationAt(root_));
    StoragePath::SetLibLocation(LocationAt(dir_.File("lib")));
    StoragePath::SetExecutableLocation(LocationAt(dir_.File("bin/ORVClient")));
  }
  void TearDown() override { StoragePath::StoragePathMemManager::Release(); }
  TempFolder dir_;
  std::string root_;
};

TEST(StorageRoots, UnsetRootsRaise) {
  StoragePath::StoragePathMemManager::Release();
  EXPECT_THROW(StoragePath::GetStorageLocation(), UnsetStorageLocation);
  EXPECT_THROW(StoragePath::GetDataLocation(), UnsetStorageLocation);
  EXPECT_THROW(StoragePath::GetLibLocation(), UnsetLibLocation);
  EXPECT_THROW(StoragePath::GetUIReferenceLocation(), UnsetLibLocation);
  EXPECT_THROW(StoragePath::GetUIAppLocation(), UnsetExecutableLocation);
  EXPECT_STREQ(UnsetStorageLocation().what(), "UnsetStorageLocation");
  // Still unbuilt: a root set now is used.
  StoragePath::SetStorageLocation(LocationAt("/r"));
  EXPECT_EQ(PathOf(StoragePath::GetDataLocation()), "/r/__ORVData");
  StoragePath::StoragePathMemManager::Release();
}

TEST(StorageRoots, DesignDefaults) {
  EXPECT_STREQ(StoragePath::kDefaultStorageRoot, "/var/opt/ORVClient");
  EXPECT_STREQ(StoragePath::kDefaultConfigurationRoot, "/etc/opt/ORVClient");
  EXPECT_STREQ(StoragePath::kDefaultProgramRoot, "/opt/ORVClient");
  EXPECT_STREQ(StoragePath::kDefaultLibRoot, "/opt/ORVClient/ORVLib");
}

TEST_F(Storage, Layout) {
  struct {
    const FileLocation& (*getter)();
    std::string path;
  } cases[] = {
      {&StoragePath::GetDataLocation, "var/__ORVData"},
      {&StoragePath::GetTemporaryLocation, "var/__ORVData"},
      {&StoragePath::GetGlobalLocation, "var/__ORVData/__Global"},
      {&StoragePath::GetUISupportLocation, "var/__ORVData/__UISupport"},
      {&StoragePath::GetUICacheLocation, "var/__ORVData/__UICache"},
      {&StoragePath::DeprecatedGetUISessionLocation, "var/__ORVData/__UISession"},
      {&StoragePath::GetGlobalOptionsFileLocation, "var/__ORVData/__Global/Options"},
      {&StoragePath::GetTemporaryBitmapFileLocation, "var/__ORVData/__Global/addsite.bmp"},
      {&StoragePath::GetLogLocation, "var/__ORVData/__Global/Logs"},
      {&StoragePath::GetActionHistoryLocation, "var/__ORVData/__Global/ActionHistory.db"},
      {&StoragePath::GetPowerHistoryLocation, "var/__ORVData/__Global/PowerHistory.db"},
      {&StoragePath::GetUserSettingsLocation, "var/__ORVData/__Global/UserSettings.db"},
      {&StoragePath::GetRelayChainLocation, "var/__ORVData/__Global/RelayChain"},
      {&StoragePath::GetUIReferenceLocation, "lib/Reference"},
      {&StoragePath::GetUIAppLocation, "bin/XORVClientUI"},
      {&StoragePath::GetUITriggerAppLocation, "bin/TriggerClientUI"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PathOf(c.getter()), dir_.File(c.path));
  EXPECT_EQ(PathOf(StoragePath::GetExecutableLocation()), dir_.File("bin/ORVClient"));
}

TEST_F(Storage, CachedLocationsStayWhenARootMoves) {
  std::string before = PathOf(StoragePath::GetDataLocation());
  StoragePath::SetStorageLocation(LocationAt(dir_.File("elsewhere")));
  EXPECT_EQ(PathOf(StoragePath::GetDataLocation()), before);
  EXPECT_EQ(PathOf(StoragePath::GetStorageLocation()), dir_.File("elsewhere"));
}

TEST_F(Storage, CreateMakesTheFourFolders) {
  EXPECT_TRUE(StoragePath::Create(true));
  for (const char* p : {"var/__ORVData", "var/__ORVData/__Global", "var/__ORVData/__Global/Logs",
                        "var/__ORVData/__Global/RelayChain"})
    EXPECT_TRUE(IsDir(dir_.File(p))) << p;
  EXPECT_TRUE(StoragePath::Create(true));  // again: nothing to do
}

TEST_F(Storage, CreateLeavesSomethingElseAloneAndReportsFalse) {
  ASSERT_EQ(::symlink("nowhere", dir_.File("var/__ORVData").c_str()), 0);
  EXPECT_NO_THROW(StoragePath::CreateDataLocation());
  EXPECT_FALSE(StoragePath::Create(true));  // the global folder cannot be made in a link
  char target[64] = {};
  ASSERT_GT(::readlink(dir_.File("var/__ORVData").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "nowhere");
}

TEST_F(Storage, DeleteOnlyAtOrBelowTheDataFolder) {
  ASSERT_TRUE(StoragePath::Create(true));
  WriteFile(dir_.File("var/keep"), "k");
  WriteFile(dir_.File("var/__ORVData/__Global/Logs/x.log"), "x");
  StoragePath::DeleteIfEqualToOrBelowDataLocation(LocationAt(root_));
  StoragePath::DeleteIfEqualToOrBelowDataLocation(LocationAt(dir_.File("var/keep")));
  StoragePath::DeleteIfEqualToOrBelowDataLocation(LocationAt("relative/path"));
  // Textually below the data folder, really above it.
  StoragePath::DeleteIfEqualToOrBelowDataLocation(LocationAt(dir_.File("var/__ORVData/..")));
  StoragePath::DeleteIfEqualToOrBelowDataLocation(LocationAt(dir_.File("var/__ORVData/./../keep")));
  EXPECT_EQ(ReadFile(dir_.File("var/keep")), "k");
  EXPECT_TRUE(IsDir(dir_.File("var/__ORVData/__Global/Logs")));

  StoragePath::DeleteIfEqualToOrBelowDataLocation(
      LocationAt(dir_.File("var/__ORVData/__Global/Logs")));
  EXPECT_FALSE(IsDir(dir_.File("var/__ORVData/__Global/Logs")));
  StoragePath::DeleteIfEqualToOrBelowDataLocation(StoragePath::GetDataLocation());
  EXPECT_FALSE(IsDir(dir_.File("var/__ORVData")));
  EXPECT_EQ(ReadFile(dir_.File("var/keep")), "k");
}

TEST_F(Storage, LogFileNamesAndDates) {
  struct {
    uint32_t year;
    unsigned month, day;
    std::string base;
  } cases[] = {{2024, 1, 31, "20240131"}, {999, 12, 5, "09991205"}, {12345, 10, 10, "123451010"}};
  for (const auto& c : cases) {
    DateRecord date;
    date.year = c.year;
    date.month = Month(c.month);
    date.day = uint8_t(c.day);
    EXPECT_EQ(StringOf(StoragePath::GetLogFileBaseName(date)), c.base);
    FileLocation log = StoragePath::GetLogFileLocation(date);
    FileLocation backup = StoragePath::GetBackupLogFileLocation(date);
    EXPECT_EQ(PathOf(log), dir_.File("var/__ORVData/__Global/Logs/" + c.base + ".log"));
    EXPECT_EQ(PathOf(backup), dir_.File("var/__ORVData/__Global/Logs/" + c.base + ".bkg"));
    for (const FileLocation* l : {&log, &backup}) {
      uint32_t y = 0, m = 0, d = 0;
      ASSERT_TRUE(StoragePath::GetDateFromNameInFileLocation(*l, y, m, d));
      EXPECT_EQ(y, c.year);
      EXPECT_EQ(m, c.month);
      EXPECT_EQ(d, c.day);
    }
  }
  uint32_t y = 7, m = 7, d = 7;
  for (const char* name : {"/l/2024-01-31.log", "/l/.log", "/l/abc", "/l/+2024.log",
                           "/l/99999999999999999999.log", "/l/429496749861204.log"})
    EXPECT_FALSE(StoragePath::GetDateFromNameInFileLocation(LocationAt(name), y, m, d)) << name;
  EXPECT_EQ(y + m + d, 21u);
  ASSERT_TRUE(StoragePath::GetDateFromNameInFileLocation(LocationAt("/l/20241399.log"), y, m, d));
  EXPECT_EQ(m, 13u);  // no range check
  EXPECT_EQ(d, 99u);
}

TEST_F(Storage, ReservedNames) {
  struct {
    const char* name;
    bool reserved;
  } cases[] = {{"__report", true},  {"__Download", true}, {"__", true},       {"__ok", false},
               {"__OKfile", false}, {"__oKx", false},     {"_single", false}, {"plain", false}};
  for (const auto& c : cases)
    EXPECT_EQ(StoragePath::IsReservedFileLocation(LocationAt(std::string("/site/") + c.name)),
              c.reserved)
        << c.name;
}

TEST_F(Storage, NotationAndTemporaryNames) {
  FileLocation folder = LocationAt("/site/Tmp");
  EXPECT_EQ(PathOf(StoragePath::GetNotationFileLocation(folder, LocationAt("/x/msg.zqf"))),
            "/site/Tmp/msg.dat");
  EXPECT_EQ(PathOf(StoragePath::GetNotationFileLocation(folder, LocationAt("/x/msg"))),
            "/site/Tmp/msg.dat");
  EXPECT_EQ(PathOf(StoragePath::GetTempNotationFileLocation(folder, LocationAt("/x/a.b.zqf"))),
            "/site/Tmp/a.b.tmp");
  EXPECT_EQ(PathOf(StoragePath::TempProfileFileLocation(folder)), "/site/Tmp/__ofile.htm");
  EXPECT_EQ(PathOf(StoragePath::MakeTempFileLocation(folder, U8("x"))), "/site/Tmp/__x");
  EXPECT_EQ(PathOf(StoragePath::StageLocation(folder, FileName(U8("f.zqf")))), "/site/Tmp/f.zqf");
  EXPECT_EQ(PathOf(StoragePath::GetUIImageLocation(U8("Acme"))),
            dir_.File("var/__ORVData/Acme/_clientui.ico"));
}

TEST(ConditionNameComponent, OneSafeComponent) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {std::string("name\0", 5), "name"},
      {"a/b/c", "c"},
      {"dir\\file", "file"},
      {"x/../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"/abs", "abs"},
      {"...", "..."},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringOf(StoragePath::ConditionNameComponent(TextRef(c.in))), c.out) << c.in;
  for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/.."),
                          std::string("a/"), std::string("a\\.", 3), std::string("x\0y", 3),
                          std::string("../\0", 4), std::string("..\0", 3)})
    EXPECT_THROW(StoragePath::ConditionNameComponent(TextRef(bad)), IllegalFileName) << bad;
}

TEST(ConditionNameComponent, StaysInTheFolder) {
  TempFolder dir;
  ASSERT_EQ(::mkdir(dir.File("site").c_str(), 0755), 0);
  FileLocation site = LocationAt(dir.File("site"));
  FileLocation target = site.Child(StoragePath::ConditionNameComponent(U8("x/../../etc/passwd")));
  EXPECT_EQ(target.Parent().Compare(site), 0);
  EXPECT_EQ(PathOf(target), dir.File("site/passwd"));
}

}  // namespace

}  // namespace orv::files
