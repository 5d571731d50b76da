#include "foundation/settings/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/foundation/test_support.h"
#include "testing/foundation/held_database.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;

namespace {

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

std::string Sql(const std::string& file, const std::string& sql) {
  return CheckedOutput("sqlite3 -batch " + ShellQuote(file) + " " + ShellQuote(sql));
}

class UserSettingsTest : public ::testing::Test {
 protected:
  std::string File() const { return dir.File("UserSettings.db"); }

  TempFolder dir;
};

TEST_F(UserSettingsTest, ANewFileGetsTheTableAndIndex) {
  ORV_REQUIRE_TOOL("sqlite3");
  { UserSettings settings(LocationAt(File())); }
  EXPECT_EQ(Sql(File(), "pragma user_version;"), "0\n");
  EXPECT_EQ(Sql(File(), "select type, name from sqlite_master order by type, name;"),
            "index|ix_pkuser_settings\ntable|USER_SETTINGS\n");
  EXPECT_EQ(Sql(File(), "select group_concat(name, ',') from pragma_table_info('USER_SETTINGS');"),
            "Username,SettingName,SettingValue\n");
}

TEST_F(UserSettingsTest, OneValuePerUserAndName) {
  ORV_REQUIRE_TOOL("sqlite3");
  {
    UserSettings settings(LocationAt(File()));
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
  UserSettings again(LocationAt(File()));
  EXPECT_EQ(StringOf(again.GetSetting(U8("alice"), U8("Tab"))), "History");
}

// The store neither checks nor repairs: a file that is not a database fails the opening and
// keeps its bytes; nothing is set aside.
TEST_F(UserSettingsTest, AFileThatIsNotADatabaseIsLeftAlone) {
  WriteFile(File(), std::string(4096, 'x'));
  EXPECT_THROW(UserSettings settings(LocationAt(File())), SQLite::Error);
  EXPECT_EQ(ReadFile(File()), std::string(4096, 'x'));
  struct stat st;
  EXPECT_NE(::stat((File() + ".bak").c_str(), &st), 0);
}

// Another process holds the file longer than the wait: the opening fails, and once the lock
// is gone the rows are all there.
TEST_F(UserSettingsTest, AFileHeldByAnotherProcessKeepsItsRows) {
  {
    // Written as an earlier run left it; this process has not opened the store yet.
    SQLite::AutoDatabase db = OpenSQLiteDatabase(LocationAt(File()));
    SQLite::exec(db,
                 "create table USER_SETTINGS ( Username TEXT NOT NULL, SettingName TEXT NOT NULL,"
                 " SettingValue TEXT NOT NULL )");
    SQLite::exec(db, "insert into USER_SETTINGS values ('alice', 'Tab', 'Offers')");
    db.Dispose();
  }
  ShortBusyWait wait(100);
  HeldDatabase holder(File());
  ASSERT_TRUE(holder.Held());
  EXPECT_THROW(UserSettings settings(LocationAt(File())), SQLite::Error);
  ASSERT_TRUE(holder.Release());
  struct stat st;
  EXPECT_NE(::stat((File() + ".bak").c_str(), &st), 0);
  UserSettings settings(LocationAt(File()));
  EXPECT_EQ(StringOf(settings.GetSetting(U8("alice"), U8("Tab"))), "Offers");
}

TEST_F(UserSettingsTest, ValuesAreBoundNeverSpliced) {
  UserSettings settings(LocationAt(File()));
  const UStringRef<UTF8> odd = U8("x'); drop table USER_SETTINGS; --");
  settings.SetSetting(odd, odd, odd);
  EXPECT_EQ(S(settings.GetSetting(odd, odd).Ref()), "x'); drop table USER_SETTINGS; --");
}

}  // namespace

}  // namespace orv::settings
