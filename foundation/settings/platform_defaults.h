#pragma once

// The facts about the agent's files that differ by platform: where the agent keeps its data
// and its libraries when no setting says otherwise, where the masthead of the action site
// (the signed descriptor of the agent's main content site) and its backup lie, and how the
// settings files are re-read. The options front end and the start-up code ask them.
//
//   RefreshOptions            SetConfigFileToReparse, then ReparseConfigFile at once
//                             (foundation/settings/registry_simulator.h)
//   GetDefaultStorageLocation "/var/opt/ORVClient"
//   GetDefaultLibLocation     "/opt/ORVClient/ORVLib"
//   ActionMasthead            the value of the environment variable
//                             "ORVClientActionMastheadPath" when it is set (any value, the
//                             empty one included), else "/etc/opt/ORVClient/actionsite.azqm"
//   ActionMastheadBackup      the same path with ".bak1024" appended (the variable is read
//                             again for it); the empty location when that path is empty
//   SetActionMasthead         copies a masthead file over the action masthead
//   GetUseUrlMoniker          false; TransferOldActionLock does nothing
//
// The fixed paths lie below SettingsSystemRoot (foundation/settings/system_root.h); a path from the
// environment variable is taken as it is. Each location is built on its first call and kept
// for the rest of the process, so later changes of the environment or of the system root
// are not seen (ForgetPlatformDefaults drops them, for tests that set a new root).
//
// Threads: the locations are built under a lock; any thread may call. A returned reference
// stays valid for the process.
//
// This module exists only in the agent (library orv_settings).
//
// Example:
//   FileLocation root = UnixPlatform::ORVGlobalOptionStore().GetFileLocationWithDefault(
//       U8("StoragePath"), UnixPlatform::GetDefaultStorageLocation(), true);
//   if (!UnixPlatform::SetActionMasthead(downloaded)) Log(...);

#include "foundation/files/file_location.h"

namespace orv::settings {

namespace UnixPlatform {

void RefreshOptions();
const files::FileLocation& GetDefaultStorageLocation();
const files::FileLocation& GetDefaultLibLocation();
const files::FileLocation& ActionMasthead();
const files::FileLocation& ActionMastheadBackup();
// True when the location is the action masthead itself (nothing is copied) or when it was
// copied over the action masthead (ForceCopyFile); false when the copy failed.
bool SetActionMasthead(const files::FileLocation& location);
bool GetUseUrlMoniker();
void TransferOldActionLock();

// Drops the four kept locations: the next calls build them anew.
void ForgetPlatformDefaults();

}  // namespace UnixPlatform

}  // namespace orv::settings
