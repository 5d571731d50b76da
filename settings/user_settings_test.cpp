#include "settings/user_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/base/test_support.h"

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

class Recorder : public ActionHistoryLogger {
 public:
  void Log(const UStringRef<UTF8>& text) override { lines.push_back(S(text)); }
  std::vector<std::string> lines;
};

std::string Sql(const std::string& file, const std::string& sql) {
  return CheckedOutput("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql));
}

class UserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { user_settings_internal::ForgetCheck(); }
  void TearDown() override { user_settings_internal::ForgetCheck(); }
  std::string File() const { return dir.File("UserSettings.db"); }

  TempFolder dir;
  Recorder log;
};

TEST_F(UserSettingsTest, ANewFileGetsTheTableAndIndex) {
  ORV_REQUIRE_TOOL("sqlite3");
  { UserSettings settings(LocationAt(File()), log); }
  EXPECT_EQ(Sql(File(), "pragma user_version;"), "0\n");
  EXPECT_EQ(Sql(File(), "select type, name from sqlite_master order by type, name;"),
            "index|ix_pkuser_settings\ntable|USER_SETTINGS\n");
  EXPECT_EQ(Sql(File(), "select group_concat(name, ',') from pragma_table_info('USER_SETTINGS');"),
            "Username,SettingName,SettingValue\n");
}

TEST_F(UserSettingsTest, OneValuePerUserAndName) {
  ORV_REQUIRE_TOOL("sqlite3");
  {
    UserSettings settings(LocationAt(File()), log);
    settings.SetSetting(U8("alice"), U8("Tab"), U8("Offers"));
    settings.SetSetting(U8("alice"), U8("Tab"), U8("History"));
    settings.SetSetting(U8("bob"), U8("Tab"), U8("Offers"));
    settings.SetSetting(U8("bob"), U8("Empty"), U8(""));
    EXPECT_EQ(StringOf(settings.GetSetting(U8("alice"), U8("Tab"))), "History");
    EXPECT_EQ(StringOf(settings.GetSetting(U8("bob"), U8("Tab"))), "Offers");
    EXPECT_EQ(StringOf(settings.GetSetting(U8("carol"), U8("Tab"))), "");
    EXPECT_EQ(StringOf(settings.GetSetting(U8("bob"), U8("Empty"))), "");
  }
  EXPECT_EQ(Sql(File(), "select * from USER_SETTINGS order by Username, SettingName;"),
            "alice|Tab|History\nbob|Empty|\nbob|Tab|Offers\n");
  // Opening again keeps the rows.
  UserSettings again(LocationAt(File()), log);
  EXPECT_EQ(StringOf(again.GetSetting(U8("alice"), U8("Tab"))), "History");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(UserSettingsTest, ADamagedFileIsSetAsideAndReplaced) {
  ORV_REQUIRE_TOOL("sqlite3");
  WriteFile(File(), std::string(4096, 'x'));
  UserSettings settings(LocationAt(File()), log);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("User settings are corrupted, backing up and resetting user "
                               "settings: ", 0),
            0u);
  EXPECT_EQ(ReadFile(File() + ".bak"), std::string(4096, 'x'));
  settings.SetSetting(U8("a"), U8("b"), U8("c"));
  EXPECT_EQ(Sql(File(), "select * from USER_SETTINGS;"), "a|b|c\n");
}

TEST_F(UserSettingsTest, ValuesAreBoundNeverSpliced) {
  UserSettings settings(LocationAt(File()), log);
  const UStringRef<UTF8> odd = U8("x'); drop table USER_SETTINGS; --");
  settings.SetSetting(odd, odd, odd);
  EXPECT_EQ(S(settings.GetSetting(odd, odd).Ref()), "x'); drop table USER_SETTINGS; --");
}

}  // namespace
