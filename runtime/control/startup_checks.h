#pragma once

// Start-up checks of the agent on this platform: the storage and library roots, the
// single-instance lock that keeps a second agent process from running, the check that the
// agent can write where it must (its data folder, today's client log, every site's data
// file), the module-list entry for the agent's own program, and the platform hooks that do
// nothing here but keep their place in the start-up and loop order.
//
//   PlatformStoragePathSetup       storage root "/var/opt/ORVClient", library root
//                                  "/opt/ORVClient/ORVLib"
//   IsOnlyInstance                 takes the running lock ".ORVClientRunning" in the storage
//                                  root and holds it for the life of the process; false
//                                  (with a line on standard error) when another process
//                                  holds it or it cannot be taken
//   ReleaseOnlyInstance,
//   ReleaseSingleInstanceLock      give the running lock up again
//   IsFileWritable                 whether the agent may write a file (an absent file: may
//                                  create one there); only a refused permission says no
//   HasRequiredPermissions         data folder (made when missing), today's client log,
//                                  every site's data file
//   HasMinimumSystemRequirements   HasRequiredPermissions, with the diagnostic event when
//                                  it fails
//
// Single instance. The lock is a cross-process write lock on the data location
// ".ORVClientRunning" (foundation/settings/folder_lock.h: an open-file-description lock on the file
// ".ORVClientRunning.write", mode 0600, never opened through a symbolic link). A second
// process finds the location write-locked and gets false at once: it prints "ORVClient is
// already running.\n" on standard error, writes the same line to the client log (a
// failure to write it is dropped) and never waits for the lock: the lock is tried once, so
// of two agents started at the same moment the one that loses gets the same answer. A failure to
// take the lock prints "Unable to acquire ORVClientRunning lock.\n". The lock ends with the process
// at the latest, so a crashed agent leaves no lock behind.
//
// Permission checks. Only a refused permission (EACCES, or a FilePermissionError of the
// file layer) makes a check fail; any other error counts as success, so that a strange file
// system never keeps the agent from starting. A missing file is tried by creating it new
// (O_CREAT|O_EXCL: an existing name or a planted link is never written through) and
// removing it again. An existing file is opened for reading and for writing without being
// changed. Folders of the data folder whose names begin with "__" are not sites and are not
// examined.
//
// Failures: none of the calls raise; their results say what went wrong.
//
// Threads: main thread, during start-up and shutdown.
//
// Example:
//   PlatformStoragePathSetup();
//   if (!IsOnlyInstance()) return Stop(kAlreadyRunning);
//   StoragePath::Create(true);
//   if (!HasMinimumSystemRequirements()) return Stop(17);
//   ...
//   ReleaseOnlyInstance();

#include <cstdint>

#include "foundation/files/file_location.h"
#include "foundation/settings/folder_lock.h"

namespace orv::control {

inline constexpr char cORVCLIENT_RUNNING_LOCK_NAME[] = ".ORVClientRunning";
inline constexpr char cHOST_APPLICATION_MODULE_NAME[] = "HostApplication";

// Sets the storage root and the library root of the storage layout
// (foundation/files/storage_path.h) to the installation's folders, below the settings' system root
// (foundation/settings/system_root.h;
// "/" on a real installation, a temporary folder in tests).
void PlatformStoragePathSetup();

// ".ORVClientRunning" in the storage root. UnsetStorageLocation when no root is set.
settings::LockingDataLocation MakeORVClientRunningLocation();

// True when this process now holds the running lock (also when it held it already).
bool IsOnlyInstance();
// ReleaseSingleInstanceLock, then true.
bool ReleaseOnlyInstance();
// Gives the running lock up; nothing when it is not held.
void ReleaseSingleInstanceLock();

// EACCES.
bool IsPermissionError(int error);

// True for the empty location; false only when a permission was refused.
bool IsFileWritable(const files::FileLocation& location);
bool HasRequiredPermissions();
// False after EMsg::DoesntHaveRequiredPermissions when HasRequiredPermissions is false.
bool HasMinimumSystemRequirements();

// Appends the entry for the agent's own program ("HostApplication", no library handle) to
// the inspector library list.
void AddApplicationToModuleList();

// No effect on this platform.
void SelectDownloadModule();
void FlushWorkingSet();
// Returns the previous limit: always 0 here, nothing is changed.
uint64_t AdjustStackLimit(uint64_t requestedBytes);
void AdjustFileOwnershipAndSecurity(const files::FileLocation& location);

}  // namespace orv::control
