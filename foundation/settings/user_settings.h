#pragma once

// Settings per user of the machine: a text value for each user name and setting name, in a
// small SQLite database ("UserSettings.db" in the agent's global data folder,
// StoragePath::GetUserSettingsLocation). The user-interface channel opens it when it starts.
//
// The file: table USER_SETTINGS (Username, SettingName, SettingValue, all TEXT NOT NULL),
// unique index ix_pkuser_settings (Username, SettingName), user_version 0; created when
// missing at every opening. One value per user and setting name: a second SetSetting
// replaces the first.
//
// Opening makes no check and no repair: a file that cannot be opened or used raises
// SQLite::Error and stays as it is, rows and all (a failed construction leaves no store). A
// database locked by another process is waited for as long as the SQLite layer allows
// (OpenSQLiteDatabase, foundation/base_services/sqlite.h); longer, the opening fails. The SQL texts
// are constants and the values bound parameters.
//
// Threads: one connection per object, used by one thread at a time; other processes may use
// the file meanwhile, and a writer waits for their lock (as long as the SQLite layer allows).
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   UserSettings settings(StoragePath::GetUserSettingsLocation());
//   settings.SetSetting(U8("alice"), U8("Tab"), U8("Offers"));
//   AutoUString<UTF8> tab = settings.GetSetting(U8("alice"), U8("Tab"));   // "Offers"

#include "foundation/base_services/sqlite.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::settings {

class UserSettings {
 public:
  explicit UserSettings(const files::FileLocation& file);
  UserSettings(const UserSettings&) = delete;
  UserSettings& operator=(const UserSettings&) = delete;

  void SetSetting(const base::UStringRef<base::UTF8>& userName,
                  const base::UStringRef<base::UTF8>& settingName,
                  const base::UStringRef<base::UTF8>& value);
  // The empty text when the pair was never set.
  base::AutoUString<base::UTF8> GetSetting(const base::UStringRef<base::UTF8>& userName,
                                           const base::UStringRef<base::UTF8>& settingName);

 private:
  base_services::SQLite::AutoDatabase db_;
};

}  // namespace orv::settings
