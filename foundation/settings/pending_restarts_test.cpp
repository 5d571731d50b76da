#include "foundation/settings/pending_restarts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <stdexcept>
#include <string>

#include "foundation/files/storage_path.h"
#include "testing/foundation/test_support.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

// The options front end's "BootTime", in memory.
class FakeBootTime : public BootTimeRecord {
 public:
  AutoUString<UTF8> GetBootTime() override { return MakeUString(TextRef(text)); }
  void SetBootTime(const UStringRef<UTF8>& value) override {
    text = StringOf(value);
    ++writes;
  }
  std::string text;
  int writes = 0;
};

int64_t bootSeconds = 1700000000;
int64_t FakeBootSeconds() {
  return bootSeconds;
}

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

class PendingRestarts : public ::testing::Test {
 protected:
  void SetUp() override {
    bootSeconds = 1700000000;
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(dir.Path()));
    StoragePath::CreateDataLocation();
    StoragePath::CreateGlobalLocation();
    BootTimeRecord::Install(&record);
    pending_restarts_internal::SetBootSecondsFunction(&FakeBootSeconds);
    pending_restarts_internal::Forget();
  }
  void TearDown() override {
    pending_restarts_internal::Forget();
    pending_restarts_internal::SetBootSecondsFunction(nullptr);
    BootTimeRecord::Install(nullptr);
    StoragePath::StoragePathMemManager::Release();
  }

  // A new agent process: the memory is gone, the files and settings stay.
  void RestartAgent() { pending_restarts_internal::Forget(); }
  std::string NamesFile() const { return dir.File("__ORVData/__Global/__PendingRestartList"); }
  void XmlLintAccepts() const {
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(NamesFile())), 0) << ReadFile(NamesFile());
  }

  TempFolder dir;
  FakeBootTime record;
};

TEST_F(PendingRestarts, NamesSurviveAnAgentRestartWithinOneBoot) {
  ORV_REQUIRE_TOOL("xmllint");
  EXPECT_FALSE(IsAnyRestartPending());
  SetRestartPending(U8("KernelUpdate"));
  SetRestartPending(U8("Firmware"));
  EXPECT_TRUE(IsAnyRestartPending());
  EXPECT_EQ(ReadFile(NamesFile()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PendingRestartList>\n"
            "\t<Name>KernelUpdate</Name>\n\t<Name>Firmware</Name>\n</PendingRestartList>");
  XmlLintAccepts();

  RestartAgent();
  EXPECT_TRUE(IsRestartPending(U8("kernelupdate")));
  EXPECT_TRUE(IsRestartPending(U8("FIRMWARE")));
  EXPECT_FALSE(IsRestartPending(U8("Other")));
  EXPECT_EQ(StringOf(GetPendingRestartName(0)), "KernelUpdate");
  EXPECT_EQ(StringOf(GetPendingRestartName(1)), "Firmware");
  EXPECT_THROW(GetPendingRestartName(2), std::out_of_range);
}

TEST_F(PendingRestarts, ARebootClearsEverything) {
  SetRestartPending(U8("KernelUpdate"));
  ASSERT_TRUE(Exists(NamesFile()));
  bootSeconds += 3600;  // the machine booted again
  RestartAgent();
  EXPECT_FALSE(GetGlobalRestartPending());
  EXPECT_TRUE(Exists(NamesFile()));  // GetGlobalRestartPending does not initialise
  EXPECT_FALSE(IsAnyRestartPending());
  EXPECT_FALSE(Exists(NamesFile()));
  EXPECT_FALSE(IsRestartPending(U8("KernelUpdate")));
  EXPECT_THROW(GetPendingRestartName(0), std::out_of_range);
}

TEST_F(PendingRestarts, ANameIsListedOnceAndWrittenOnce) {
  SetRestartPending(U8("Update"));
  EXPECT_EQ(record.writes, 1);
  ASSERT_EQ(::unlink(NamesFile().c_str()), 0);
  SetRestartPending(U8("UPDATE"));
  EXPECT_FALSE(Exists(NamesFile()));  // nothing written for a listed name
  EXPECT_EQ(record.writes, 1);
  EXPECT_EQ(StringOf(GetPendingRestartName(0)), "Update");
  EXPECT_THROW(GetPendingRestartName(1), std::out_of_range);
}

TEST_F(PendingRestarts, OnlyNameChildrenOfTheRootAreRead) {
  SetGlobalRestartPending();
  WriteFile(NamesFile(),
            "<?xml version=\"1.0\"?><Anything><Name>a</Name><Other>b</Other><name>c</name>"
            "<Name>d<Name>nested</Name></Name></Anything>");
  RestartAgent();
  EXPECT_EQ(StringOf(GetPendingRestartName(0)), "a");
  EXPECT_EQ(StringOf(GetPendingRestartName(1)), "d");
  EXPECT_THROW(GetPendingRestartName(2), std::out_of_range);
}

TEST_F(PendingRestarts, AnUnreadableNamesFileGivesAnEmptyList) {
  SetGlobalRestartPending();
  for (const char* text : {"no markup at all", "", "<"}) {
    WriteFile(NamesFile(), text);
    RestartAgent();
    EXPECT_TRUE(IsAnyRestartPending()) << text;
    EXPECT_THROW(GetPendingRestartName(0), std::out_of_range) << text;
  }
}

TEST_F(PendingRestarts, AnEmptyRecordMeansNothingIsPending) {
  SetRestartPending(U8("Update"));
  record.text.clear();
  RestartAgent();
  EXPECT_FALSE(IsAnyRestartPending());
  EXPECT_FALSE(IsRestartPending(U8("Update")));
  EXPECT_FALSE(Exists(NamesFile()));
}

TEST_F(PendingRestarts, WithoutABootTimeNothingIsEverPending) {
  bootSeconds = 0;
  record.text = "something";
  SetGlobalRestartPending();
  EXPECT_EQ(record.text, "");
  EXPECT_EQ(record.writes, 1);
  EXPECT_FALSE(IsAnyRestartPending());
}

TEST_F(PendingRestarts, AwkwardNamesRoundTripThroughTheFile) {
  ORV_REQUIRE_TOOL("xmllint");
  SetRestartPending(U8("a<b&c>\"d'"));
  SetRestartPending(U8("\xC3\xA9t\xC3\xA9 \xE2\x98\x83"));
  SetRestartPending(U8("  spaced\ttab  "));
  SetRestartPending(TextRef(std::string("ctl\x01", 4)));
  XmlLintAccepts();
  RestartAgent();
  EXPECT_EQ(StringOf(GetPendingRestartName(0)), "a<b&c>\"d'");
  EXPECT_EQ(StringOf(GetPendingRestartName(1)), "\xC3\xA9t\xC3\xA9 \xE2\x98\x83");
  EXPECT_EQ(StringOf(GetPendingRestartName(2)), "  spaced\ttab  ");
  EXPECT_EQ(StringOf(GetPendingRestartName(3)), "ctl\xEF\xBF\xBD");  // XML cannot hold it
}

TEST_F(PendingRestarts, TheRecordIsCtimeCutTo24Characters) {
  const char* zone = ::getenv("TZ");
  const std::string saved = zone ? zone : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(StringOf(pending_restarts_internal::BootTimeText(86400)), "Fri Jan  2 00:00:00 1970");
  EXPECT_EQ(StringOf(pending_restarts_internal::BootTimeText(0)), "");
  bootSeconds = 1700000000;
  SetGlobalRestartPending();
  EXPECT_EQ(record.text, "Tue Nov 14 22:13:20 2023");
  if (zone)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_F(PendingRestarts, WithoutARecordItIsAStartUpFault) {
  BootTimeRecord::Install(nullptr);
  EXPECT_THROW(IsAnyRestartPending(), NoBootTimeRecord);
  BootTimeRecord::Install(&record);
  SetRestartPending(U8("later"));  // initialises once the record is there
  EXPECT_TRUE(IsRestartPending(U8("later")));
}

}  // namespace

}  // namespace orv::settings
