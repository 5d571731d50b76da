#include "foundation/settings/platform_defaults.h"

#include <cstdlib>
#include <cstring>

#include "foundation/base/threads/checked_locks.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/system_root.h"

namespace orv::settings {

using namespace orv::base;
using namespace orv::files;

namespace {

constexpr char kMastheadVariable[] = "ORVClientActionMastheadPath";
constexpr char kDefaultMasthead[] = "/etc/opt/ORVClient/actionsite.azqm";
constexpr char kBackupSuffix[] = ".bak1024";

CheckedMutex& Lock() {
  static CheckedMutex lock;
  return lock;
}

// The kept locations. Each object lives for the process; built says whether it holds its
// location yet.
struct Kept {
  FileLocation location ORV_GUARDED_BY(Lock());
  bool built ORV_GUARDED_BY(Lock()) = false;
};

Kept& Storage() {
  static Kept kept;
  return kept;
}
Kept& Library() {
  static Kept kept;
  return kept;
}
Kept& Masthead() {
  static Kept kept;
  return kept;
}
Kept& MastheadBackup() {
  static Kept kept;
  return kept;
}

template <class Make>
const FileLocation& KeptLocation(Kept& kept, Make&& make) {
  CheckedHold hold(Lock());
  if (!kept.built) {
    kept.location = make();
    kept.built = true;
  }
  return kept.location;
}

// The masthead's path as the environment gives it now.
FileLocation CurrentMasthead() {
  if (const char* value = std::getenv(kMastheadVariable))
    return FileLocation(value);  // the system's bytes, as any path from outside
  return SettingsSystemRoot::Under(kDefaultMasthead);
}

}  // namespace

namespace UnixPlatform {

void RefreshOptions() {
  SetConfigFileToReparse();
  ReparseConfigFile();
}

const FileLocation& GetDefaultStorageLocation() {
  return KeptLocation(Storage(),
                      [] { return SettingsSystemRoot::Under(StoragePath::kDefaultStorageRoot); });
}

const FileLocation& GetDefaultLibLocation() {
  return KeptLocation(Library(), [] { return SettingsSystemRoot::LibraryRoot(); });
}

const FileLocation& ActionMasthead() {
  return KeptLocation(Masthead(), [] { return CurrentMasthead(); });
}

const FileLocation& ActionMastheadBackup() {
  return KeptLocation(MastheadBackup(), [] {
    FileLocation masthead = CurrentMasthead();
    // An empty path stays empty: ".bak1024" alone would name a file in the working folder.
    if (masthead.IsEmpty())
      return masthead;
    if (masthead.IsBinary()) {
      UStringRef<Binary8Bit> bytes = masthead.BinaryPathRef();
      AutoUString<Binary8Bit> path = MakeUString(bytes);
      path += UStringRef<Binary8Bit>(
          reinterpret_cast<const uint8_t*>(kBackupSuffix),
          reinterpret_cast<const uint8_t*>(kBackupSuffix) + std::strlen(kBackupSuffix));
      return FileLocation(path.Ref());
    }
    AutoUString<UTF8> path = MakeUString(masthead.PathRef().Ref());
    path += U8(kBackupSuffix);
    return FileLocation(path);
  });
}

bool SetActionMasthead(const FileLocation& location) {
  const FileLocation& masthead = ActionMasthead();
  if (location.Compare(masthead) == 0)
    return true;
  try {
    ForceCopyFile(location, masthead);
  } catch (...) {
    return false;
  }
  return true;
}

bool GetUseUrlMoniker() {
  return false;
}

void TransferOldActionLock() {}

void ForgetPlatformDefaults() {
  CheckedHold hold(Lock());
  for (Kept* kept : {&Storage(), &Library(), &Masthead(), &MastheadBackup()}) {
    kept->location = FileLocation();
    kept->built = false;
  }
}

}  // namespace UnixPlatform

}  // namespace orv::settings
