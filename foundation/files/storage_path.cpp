#include "foundation/files/storage_path.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <string>

#include "foundation/base/numbers/numeral.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/files/file_errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_types.h"
#include "foundation/files/retry.h"

namespace orv::files {

using namespace orv::base;

namespace {

struct StorageState {
  std::optional<FileLocation> executable, storage, lib;
  std::optional<FileLocation> data, global, uiSupport, uiCache, uiSession, globalOptions,
      temporaryBitmap, log, actionHistory, powerHistory, userSettings, relayChain, uiReference,
      uiApp, uiTriggerApp;
};

// Constant-initialised, so usable from static initialisers of other files; released by
// the manager below, which is destroyed before it.
constinit StorageState gState;
StoragePath::StoragePathMemManager gMemManager;

StorageState& State() {
  return gState;
}

template <class Build>
const FileLocation& Cached(std::optional<FileLocation>& slot, Build build) {
  if (!slot)
    slot.emplace(build());
  return *slot;
}

const FileLocation& ChildOf(std::optional<FileLocation>& slot, const FileLocation& (*base)(),
                            UStringRef<UTF8> name) {
  return Cached(slot, [&] { return base().Child(name); });
}

// Makes a layout folder only when nothing at all (not even a link) is at its path.
const FileLocation& CreateLayoutFolder(const FileLocation& folder) {
  if (!UnixPlatform::Exists(folder))
    ForceDirectoryExistenceWithRetry(folder, FileRetryLog());
  return folder;
}

UStringRef<UTF8> Text(const ConstData& bytes) {
  return EncodingCast<UStringRef<UTF8>>(bytes);
}

// Whether a path has a "." or ".." component.
bool HasDotComponent(const UStringRef<Binary8Bit>& path) {
  const uint8_t* p = path.begin();
  const uint8_t* end = p + path.SizeInUnits();
  while (p < end) {
    const uint8_t* start = p;
    while (p < end && *p != '/')
      ++p;
    size_t length = size_t(p - start);
    if ((length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.'))
      return true;
    if (p < end)
      ++p;
  }
  return false;
}

FileLocation NotationLocation(const FileLocation& folder, const FileLocation& messageFile,
                              UStringRef<UTF8> extension) {
  AutoUString<UTF8> name = messageFile.Name().BaseNameString();
  name += extension;
  return folder.Child(name);
}

}  // namespace

void StoragePath::StoragePathMemManager::Release() {
  State() = StorageState();
}

void StoragePath::SetExecutableLocation(const FileLocation& location) {
  State().executable = location;
}
void StoragePath::SetStorageLocation(const FileLocation& location) {
  State().storage = location;
}
void StoragePath::SetLibLocation(const FileLocation& location) {
  State().lib = location;
}

const FileLocation& StoragePath::GetExecutableLocation() {
  if (!State().executable)
    throw UnsetExecutableLocation();
  return *State().executable;
}

const FileLocation& StoragePath::GetStorageLocation() {
  if (!State().storage)
    throw UnsetStorageLocation();
  return *State().storage;
}

const FileLocation& StoragePath::GetLibLocation() {
  if (!State().lib)
    throw UnsetLibLocation();
  return *State().lib;
}

const FileLocation& StoragePath::GetDataLocation() {
  return ChildOf(State().data, &GetStorageLocation, U8(cRESERVED_DIRECTORY_DATA));
}
const FileLocation& StoragePath::GetGlobalLocation() {
  return ChildOf(State().global, &GetDataLocation, U8(cRESERVED_DIRECTORY_GLOBAL));
}
const FileLocation& StoragePath::GetUISupportLocation() {
  return ChildOf(State().uiSupport, &GetDataLocation, U8(cRESERVED_DIRECTORY_UISUPPORT));
}
const FileLocation& StoragePath::GetUICacheLocation() {
  return ChildOf(State().uiCache, &GetDataLocation, U8(cRESERVED_DIRECTORY_UICACHE));
}
const FileLocation& StoragePath::DeprecatedGetUISessionLocation() {
  return ChildOf(State().uiSession, &GetDataLocation, U8(cRESERVED_DIRECTORY_UISESSION));
}
const FileLocation& StoragePath::GetGlobalOptionsFileLocation() {
  return ChildOf(State().globalOptions, &GetGlobalLocation, U8(cRESERVED_FILENAME_GLOBAL_OPTIONS));
}
const FileLocation& StoragePath::GetTemporaryBitmapFileLocation() {
  return ChildOf(State().temporaryBitmap, &GetGlobalLocation,
                 U8(cRESERVED_FILENAME_TEMPORARY_BITMAP));
}
const FileLocation& StoragePath::GetLogLocation() {
  return ChildOf(State().log, &GetGlobalLocation, U8(cRESERVED_DIRECTORY_LOGGING));
}
const FileLocation& StoragePath::GetActionHistoryLocation() {
  return ChildOf(State().actionHistory, &GetGlobalLocation, U8(cRESERVED_DIRECTORY_ACTIONHISTORY));
}
const FileLocation& StoragePath::GetPowerHistoryLocation() {
  return ChildOf(State().powerHistory, &GetGlobalLocation, U8(cRESERVED_DIRECTORY_POWERHISTORY));
}
const FileLocation& StoragePath::GetUserSettingsLocation() {
  return ChildOf(State().userSettings, &GetGlobalLocation, U8(cRESERVED_DIRECTORY_USERSETTINGS));
}
const FileLocation& StoragePath::GetRelayChainLocation() {
  return ChildOf(State().relayChain, &GetGlobalLocation, U8(cRESERVED_DIRECTORY_RELAYCHAIN));
}
const FileLocation& StoragePath::GetUIReferenceLocation() {
  return ChildOf(State().uiReference, &GetLibLocation, U8(cRESERVED_DIRECTORY_UIREFERENCE));
}
const FileLocation& StoragePath::GetUIAppLocation() {
  return Cached(State().uiApp, [] {
    return GetExecutableLocation().Parent().Child(U8(cRESERVED_FILENAME_UIAPP));
  });
}
const FileLocation& StoragePath::GetUITriggerAppLocation() {
  return Cached(State().uiTriggerApp, [] {
    return GetExecutableLocation().Sibling(FileName(U8(cRESERVED_FILENAME_UITRIGGERAPP)));
  });
}

const FileLocation& StoragePath::GetTemporaryLocation() {
  return GetDataLocation();
}

const FileLocation& StoragePath::CreateDataLocation() {
  return CreateLayoutFolder(GetDataLocation());
}
const FileLocation& StoragePath::CreateGlobalLocation() {
  return CreateLayoutFolder(GetGlobalLocation());
}
const FileLocation& StoragePath::CreateLogLocation() {
  return CreateLayoutFolder(GetLogLocation());
}
const FileLocation& StoragePath::CreateRelayChainLocation() {
  return CreateLayoutFolder(GetRelayChainLocation());
}

bool StoragePath::Create(bool) {
  try {
    CreateDataLocation();
    CreateGlobalLocation();
    CreateLogLocation();
    CreateRelayChainLocation();
    return true;
  } catch (...) {
    return false;
  }
}

void StoragePath::DeleteIfEqualToOrBelowDataLocation(const FileLocation& location) {
  // The test below is textual: data/../.. would pass it while naming a folder above.
  if (HasDotComponent(location.BinaryPathRef()))
    return;
  bool below;
  try {
    below = EqualOrDescendant(GetDataLocation(), location);
  } catch (const InvalidFileLocation&) {
    return;  // a relative path: not below the data folder
  }
  if (below)
    ForceDeleteRecursive(location);
}

RemovalLeftovers StoragePath::DeleteAsFarAsPossibleIfEqualToOrBelowDataLocation(
    const FileLocation& location, const RemovalStop& stop) {
  if (HasDotComponent(location.BinaryPathRef()))
    return RemovalLeftovers();
  bool below;
  try {
    below = EqualOrDescendant(GetDataLocation(), location);
  } catch (const InvalidFileLocation&) {
    return RemovalLeftovers();
  }
  return below ? DeleteRecursiveAsFarAsPossible(location, stop) : RemovalLeftovers();
}

FileLocation StoragePath::SetAsideLocation() {
  return GetDataLocation().Child(U8(cRESERVED_DIRECTORY_REMOVED));
}

bool StoragePath::SetAsideForRemoval(const FileLocation& location) {
  if (HasDotComponent(location.BinaryPathRef()))
    return false;
  try {
    if (!EqualOrDescendant(GetDataLocation(), location) ||
        EqualOrDescendant(location, GetDataLocation()))
      return false;
    const FileLocation folder = SetAsideLocation();
    ForceDirectoryExistence(folder);
    // A name no earlier removal left: the time in nanoseconds and a count.
    static unsigned count = 0;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::string name = std::to_string(now.tv_sec) + "-" + std::to_string(now.tv_nsec) + "-" +
                             std::to_string(++count);
    const FileLocation target =
        folder.Child(UStringRef<UTF8>(reinterpret_cast<const uint8_t*>(name.data()),
                                      reinterpret_cast<const uint8_t*>(name.data()) + name.size()));
    const auto from = location.LibPath();
    const auto to = target.LibPath();
    return ::rename(reinterpret_cast<const char*>(from.begin()),
                    reinterpret_cast<const char*>(to.begin())) == 0;
  } catch (...) {
    return false;
  }
}

RemovalLeftovers StoragePath::RemoveSetAside(const RemovalStop& stop) {
  const FileLocation folder = SetAsideLocation();
  if (!Exists(folder))
    return RemovalLeftovers();
  return DeleteRecursiveAsFarAsPossible(folder, stop);
}

AutoUString<UTF8> StoragePath::GetLogFileBaseName(const DateRecord& date) {
  AutoUString<UTF8> name = MakeUString(Text(MakeAsciiDecimalNumeral(date.year, 4)));
  name += Text(MakeAsciiDecimalNumeral(unsigned(date.month), 2));
  name += Text(MakeAsciiDecimalNumeral(unsigned(date.day), 2));
  return name;
}

FileLocation StoragePath::GetLogFileLocation(const DateRecord& date) {
  AutoUString<UTF8> name = GetLogFileBaseName(date);
  name += U8(cRESERVED_FILE_EXTENSION_SITE_LOG_FILE);
  return GetLogLocation().Child(name);
}

FileLocation StoragePath::GetBackupLogFileLocation(const DateRecord& date) {
  AutoUString<UTF8> name = GetLogFileBaseName(date);
  name += U8(cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE);
  return GetLogLocation().Child(name);
}

bool StoragePath::GetDateFromNameInFileLocation(const FileLocation& location, uint32_t& year,
                                                uint32_t& month, uint32_t& day) {
  AutoUString<UTF8> base = location.Name().BaseNameString();
  unsigned long long value = 0;
  if (TryReadAsciiDecimalNumeral(EncodingCast<ConstData>(base), value) !=
      ReadNumeralResult::Success)
    return false;
  // A year that does not fit its 32 bits would wrap into a plausible date.
  if (value / 10000 > UINT32_MAX)
    return false;
  uint32_t y = uint32_t(value / 10000);
  uint32_t rest = uint32_t(value - uint64_t(y) * 10000);
  year = y;
  month = rest / 100;
  day = rest - month * 100;
  return true;
}

FileLocation StoragePath::GetUIImageLocation(const UStringRef<UTF8>& name) {
  return GetDataLocation().Child(name).Child(U8(cRESERVED_UIIMAGE_FILENAME));
}

bool StoragePath::IsReservedFileLocation(const FileLocation& location) {
  FileName name = location.Name();
  return name.HasPrefix(U8(cRESERVED_MARKER), true) &&
         !name.HasPrefix(U8(cRESERVED_EXCEPTION_PREFIX), true);
}

FileLocation StoragePath::GetNotationFileLocation(const FileLocation& folder,
                                                  const FileLocation& messageFile) {
  return NotationLocation(folder, messageFile, U8(cRESERVED_FILE_EXTENSION_NOTATION));
}

FileLocation StoragePath::GetTempNotationFileLocation(const FileLocation& folder,
                                                      const FileLocation& messageFile) {
  return NotationLocation(folder, messageFile, U8(cRESERVED_FILE_EXTENSION_NOTATION_TEMP));
}

FileLocation StoragePath::TempProfileFileLocation(const FileLocation& folder) {
  return folder.Child(U8(cRESERVED_PROFILE_TEMPNAME));
}

FileLocation StoragePath::MakeTempFileLocation(const FileLocation& folder,
                                               const UStringRef<UTF8>& name) {
  AutoUString<UTF8> text = MakeUString(U8(cRESERVED_MARKER));
  text += name;
  return folder.Child(text);
}

FileLocation StoragePath::StageLocation(const FileLocation& folder, const FileName& name) {
  return folder.Child(name.NameURef());
}

UStringRef<UTF8> StoragePath::ConditionNameComponent(const UStringRef<UTF8>& text) {
  const uint8_t* begin = text.begin();
  const uint8_t* end = begin + text.SizeInUnits();
  if (end > begin && end[-1] == 0)
    --end;
  for (const uint8_t* p = end; p > begin; --p)
    if (p[-1] == '/' || p[-1] == '\\') {
      begin = p;
      break;
    }
  size_t length = size_t(end - begin);
  bool dots =
      (length == 1 && begin[0] == '.') || (length == 2 && begin[0] == '.' && begin[1] == '.');
  if (length == 0 || dots || std::find(begin, end, uint8_t(0)) != end)
    throw IllegalFileName();
  return UStringRef<UTF8>(begin, end);
}

}  // namespace orv::files
