#include "foundation/settings/user_settings.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::base_services;
using namespace orv::files;

UserSettings::UserSettings(const FileLocation& file) : db_(OpenSQLiteDatabase(file)) {
  SQLite::exec(db_,
               "create table if not exists USER_SETTINGS (     Username      TEXT    NOT NULL,"
               "     SettingName   TEXT    NOT NULL,     SettingValue  TEXT    NOT NULL  )");
  SQLite::exec(db_,
               "create unique index if not exists ix_pkuser_settings on USER_SETTINGS "
               "( Username, SettingName )");
  SQLite::exec(db_, "pragma user_version = 0");
}

void UserSettings::SetSetting(const UStringRef<UTF8>& userName, const UStringRef<UTF8>& settingName,
                              const UStringRef<UTF8>& value) {
  SQLite::AutoStmt stmt =
      SQLite::prepare(db_,
                      "replace into USER_SETTINGS ( Username, SettingName, SettingValue ) values"
                      "                     (        ?,           ?,            ? ) ");
  SQLite::bind(stmt, 1, userName);
  SQLite::bind(stmt, 2, settingName);
  SQLite::bind(stmt, 3, value);
  SQLite::Stepper step(stmt);
}

AutoUString<UTF8> UserSettings::GetSetting(const UStringRef<UTF8>& userName,
                                           const UStringRef<UTF8>& settingName) {
  SQLite::AutoStmt stmt = SQLite::prepare(
      db_, "select SettingValue from USER_SETTINGS where Username = ? and SettingName = ? ");
  SQLite::bind(stmt, 1, userName);
  SQLite::bind(stmt, 2, settingName);
  SQLite::Stepper step(stmt);
  AutoUString<UTF8> value;
  if (step.HasRow())
    value = MakeUString(SQLite::column<UStringRef<UTF8>>(stmt, 0));
  return value;
}

}  // namespace orv::settings
