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
// Opening checks the file once per process (settings/local_database.h): a file that is not a
// database or fails "pragma quick_check" is logged through the given logger as "User
// settings are corrupted, backing up and resetting user settings: " and the error, moved to
// "UserSettings.db.bak" and replaced by a new empty one. Every other SQLite failure raises
// SQLite::Error (a failed construction leaves no store). The SQL texts are constants and the
// values bound parameters.
//
// Threads: one connection per object, used by one thread at a time; other processes may use
// the file meanwhile, and a writer waits for their lock (as long as the SQLite layer allows).
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   UserSettings settings(StoragePath::GetUserSettingsLocation(), log);
//   settings.SetSetting(U8("alice"), U8("Tab"), U8("Offers"));
//   AutoUString<UTF8> tab = settings.GetSetting(U8("alice"), U8("Tab"));   // "Offers"

#include "base_services/sqlite.h"
#include "base/text/ustring.h"
#include "files/file_location.h"
#include "settings/local_database.h"

class UserSettings {
 public:
  // The logger is used during construction only.
  UserSettings(const FileLocation& file, ActionHistoryLogger& log);
  UserSettings(const UserSettings&) = delete;
  UserSettings& operator=(const UserSettings&) = delete;

  void SetSetting(const UStringRef<UTF8>& userName, const UStringRef<UTF8>& settingName,
                  const UStringRef<UTF8>& value);
  // The empty text when the pair was never set.
  AutoUString<UTF8> GetSetting(const UStringRef<UTF8>& userName,
                               const UStringRef<UTF8>& settingName);

 private:
  SQLite::AutoDatabase db_;
};

namespace user_settings_internal {
// Forgets that the check passed in this process. For tests.
void ForgetCheck();
}  // namespace user_settings_internal
