#include "runtime/control/startup_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/log_messages.h"
#include "foundation/base/errors/current_exception_text.h"
#include "content/evaluation/eval_context.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_loop.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/open_file.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/platform_defaults.h"

using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::control {

namespace {

// Held from IsOnlyInstance until ReleaseSingleInstanceLock; its destructor gives the lock up
// at process exit at the latest.
FileWriteLock ORVClientRunningLock;

// 0 or the error number of stat on the location's path. A path that cannot be expressed
// for the system counts as an error other than a refusal.
int StatusError(const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  struct stat status;
  if (::stat(reinterpret_cast<const char*>(path.begin()), &status) == 0)
    return 0;
  return errno;
}

}  // namespace

void PlatformStoragePathSetup() {
  // Below the settings' system root, which is "/" on a real installation.
  StoragePath::SetStorageLocation(settings::UnixPlatform::GetDefaultStorageLocation());
  StoragePath::SetLibLocation(settings::UnixPlatform::GetDefaultLibLocation());
}

LockingDataLocation MakeORVClientRunningLocation() {
  return LockingDataLocation(
      LockingDataLocation::MakeRoot().Child(U8(cORVCLIENT_RUNNING_LOCK_NAME)));
}

bool IsOnlyInstance() {
  try {
    LockingDataLocation location = MakeORVClientRunningLocation();
    // Tested first, so that a second agent answers at once. The lock itself is tried once,
    // without waiting: two agents started together both pass the test, and the one that
    // loses the lock would otherwise wait for as long as the other one runs.
    if (location.IsDataWriteLocked() || !ORVClientRunningLock.Lock(location, TimeInterval(0))) {
      std::fputs("ORVClient is already running.\n", stderr);
      Log::MakeEntry(U8("ORVClient is already running."));
      return false;
    }
    return true;
  } catch (...) {
    std::fputs("Unable to acquire ORVClientRunning lock.\n", stderr);
    return false;
  }
}

bool ReleaseOnlyInstance() {
  ReleaseSingleInstanceLock();
  return true;
}

void ReleaseSingleInstanceLock() {
  ORVClientRunningLock.Unlock();
}

bool IsPermissionError(int error) {
  return error == EACCES;
}

bool IsFileWritable(const FileLocation& location) {
  if (location.IsEmpty())
    return true;
  int error = 0;
  try {
    error = StatusError(location);
  } catch (...) {
    return true;  // not a refused permission
  }
  if (error == 0) {
    try {
      FileReadingPath reading(location, false);
      reading.Close();
      FileWritingPath writing;
      writing.OpenExisting(location);
      writing.Close();
    } catch (const FilePermissionError&) {
      return false;
    } catch (...) {
      // Any other failure is not a refused permission.
    }
    return true;
  }
  if (IsPermissionError(error))
    return false;
  if (error != ENOENT)
    return true;
  try {
    // O_CREAT|O_EXCL: a name that appeared meanwhile, or a dangling link, is never written
    // through; that failure is not a refusal and leaves the name alone.
    FileWritingPath creating;
    creating.OpenNew(location);
    creating.Close();
    ForceNonexistence(location);
  } catch (const FilePermissionError&) {
    return false;
  } catch (...) {
    // Any other failure is not a refused permission.
  }
  return true;
}

bool HasRequiredPermissions() {
  try {
    const FileLocation& data = StoragePath::GetDataLocation();
    int error = StatusError(data);
    if (error != 0) {
      if (IsPermissionError(error))
        return false;
      if (error != ENOENT)
        return true;
      errno = 0;
      if (!StoragePath::Create(true) && IsPermissionError(errno))
        return false;
    }

    if (!IsFileWritable(LogDate(0).PathLocation()))
      return false;

    for (FileLoop loop(data, U8("*"), false); loop.Unfinished(); ++loop) {
      if (!loop->IsDirectory() || loop->Name().HasPrefix(U8(cRESERVED_MARKER), false))
        continue;
      FileLocation siteData = StoragePath::GetSiteDataFileLocation(loop->Name().NameURef());
      if (!IsFileWritable(siteData)) {
        EMsg::DebugMessage(U8("Directory is not writable: "), siteData);
        return false;
      }
    }
    return true;
  } catch (const FilePermissionError&) {
    return false;
  } catch (...) {
    // Only a refused permission stops the start; any other failure is for later steps.
    EMsg::DebugMessage(U8("Checking the data folders for writing failed:"), CurrentExceptionText());
    return true;
  }
}

bool HasMinimumSystemRequirements() {
  if (!HasRequiredPermissions()) {
    EMsg::DoesntHaveRequiredPermissions();
    return false;
  }
  return true;
}

void AddApplicationToModuleList() {
  InspectorLibraryList::The().Add(0, cHOST_APPLICATION_MODULE_NAME);
}

// One download module on this platform, the agent's own HTTP client: nothing to choose.
void SelectDownloadModule() {}

// No working set to trim on Linux: the kernel pages out unused memory by itself.
void FlushWorkingSet() {}

// The process's stack limit is left as the system set it; 0 records that nothing changed,
// so nothing is put back for the programs the agent starts.
uint64_t AdjustStackLimit(uint64_t) {
  return 0;
}

// The agent runs as root with umask 022: its files are made with the owner and modes they
// keep, and there are no access lists to adjust.
void AdjustFileOwnershipAndSecurity(const FileLocation&) {}

}  // namespace orv::control
