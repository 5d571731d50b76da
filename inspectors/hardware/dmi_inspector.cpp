/*
 * Answers the dmi object from a snapshot of the machine's firmware tables, along with the string
 * and device lookups that need more than reading a fixed field. A request first passes the disable
 * setting; then, unless an earlier capture has finished, a folder is chosen, the snapshot is
 * written there and the reader loads it. What comes back is a pointer into the reader's loaded
 * data, so it should not be kept across a reset. The finished flag and the folder source sit in
 * one shared state, which the two functions at the end change.
 */
#include "inspectors/hardware/dmi_inspector.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_operations.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/hardware/dmi_snapshot.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/base/seams/seams.h"

using namespace orv::file_inspectors;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::hardware {

namespace {

struct CaptureState {
  bool accessed = false;  // a capture wrote a snapshot (or gave up for good)
  DmiSnapshotFolderSource ownFolder = nullptr;
};

CaptureState& State() {
  static CaptureState state;
  return state;
}

inspector_string AsString(const SharedUString<UTF8>& text) {
  return inspector_string(text, 0, UINT64_MAX);
}

// The folder of the running program; empty when it cannot be told.
FileLocation ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is held back for the '\0' added
  // below.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    return FileLocation();
  path[n] = '\0';
  return FileLocation(path).Parent();
}

bool UsableFolder(const FileLocation& folder) {
  // An exception while asking about the folder counts as "not usable", so the search moves on to
  // the next candidate.
  try {
    return !folder.IsEmpty() && folder.IsDirectory();
  } catch (const std::exception&) {
    return false;
  }
}

// Raises NoInspectorContext when no folder can be found and the caller gave none.
FileLocation SnapshotFolder(const FileLocation& location) {
  CaptureState& state = State();
  if (state.ownFolder != nullptr) {
    FileLocation own = state.ownFolder();
    if (!own.IsEmpty())
      return own;
  }
  FileLocation global;
  try {
    global = GlobalDataLocationOfEvaluation();
  } catch (const NoInspectorContext&) {
    if (location.IsEmpty())
      throw;
    return location;
  }
  if (UsableFolder(global))
    return global;
  FileLocation program = ProgramFolder();
  if (UsableFolder(program))
    return program;
  return location;
}

void CaptureAndLoad(const FileLocation& location) {
  CaptureState& state = State();
  FileLocation folder = SnapshotFolder(location);
  FileLocation snapshot = folder.Child(U8(cDMI_INFO_FILE));
  try {
    UnixPlatform::CreateDmiInfo(snapshot);
    LoadDmiInfo(snapshot);
  } catch (const DmiInspectorFailedError&) {
    throw;  // tried again at the next call
  } catch (const std::exception&) {
    throw DmiInspectorFailedError("unclassified error", nullptr);
  }
  // Set only after both calls return: a throw above leaves it false and the next request captures
  // again. A load that merely finds no valid snapshot does not throw, so the flag is set and later
  // requests answer NoSuchObject.
  state.accessed = true;
}

}  // namespace

ConstData DmiInspectorDefinedError::Message() const {
  return "dmi inspector is disabled";
}

bool dmi_inspector_enabled() {
  try {
    const InspectorSettingsContext& settings = CurrentContextArea<InspectorSettingsContext>();
    UnixSettingIterator it = settings.GetInspectorSettingStore().IteratorForSingleItem(
        U8("Client"), U8("_ORVClient_Inspector_DisableDMI"));
    if (it.AtEnd() || !it.Current().Exists() || it.Current().Deleted())
      return true;
    UStringRef<UTF8> value = it.Current().Value();
    // Compared as text, so "01" or " 1" leaves inspection on.
    return std::string(value.begin(), value.end()) != "1";
  } catch (...) {
    return true;
  }
}

const dmi_info& DmiInfo_of_world(const FileLocation& location) {
  // Checked ahead of the flag, so switching inspection off also takes effect once a snapshot is
  // loaded.
  if (!dmi_inspector_enabled())
    throw DmiInspectorDefinedError();
  if (!State().accessed)
    CaptureAndLoad(location);
  const dmi_info* info = GetLoadedDmiInfo();
  if (info == nullptr)
    throw NoSuchObject();
  return *info;
}

dmi Dmi_of_world() {
  dmi d;
  d.info = &DmiInfo_of_world(FileLocation());
  return d;
}

inspector_string dmi_oem_string_of(unsigned long long n, const dmi&) {
  // The dmi argument is not read; the search runs over the loaded snapshot.
  return AsString(GetStringBlockStringFromPosAndType(n, 11));
}

inspector_string dmi_system_configuration_option_of(unsigned long long n, const dmi&) {
  return AsString(GetStringBlockStringFromPosAndType(n, 12));
}

namespace {

// The offset of the n-th device's two bytes; NoSuchObject when the structure lists no such
// device. A damaged snapshot may hold fewer bytes than the formatted length says.
uint32_t DeviceOffset(unsigned long long n, const dmi_on_board_devices_information& s) {
  if (n == 0 || s.bytes == nullptr || s.length < 2)
    throw NoSuchObject();
  const uint32_t formatted = std::min<uint32_t>(s.bytes[1], s.length);
  // Length 8 gives (8 - 4) / 2 = 2 devices and length 5 gives 0. Below 4 the unsigned subtraction
  // would wrap to a huge count.
  const uint64_t count = formatted < 4 ? 0 : (formatted - 4) / 2;
  if (n > count)
    throw NoSuchObject();
  return uint32_t(4 + 2 * (n - 1));
}

}  // namespace

integer func_device_type_of(unsigned long long n, const dmi_on_board_devices_information& s) {
  return integer(int64_t(s.bytes[DeviceOffset(n, s)]));
}

inspector_string func_device_description_of(unsigned long long n,
                                            const dmi_on_board_devices_information& s) {
  // The description number follows the type byte: device 2 has its type at 6 and its number at 7.
  const uint32_t at = DeviceOffset(n, s) + 1;
  return AsString(GetStringBlockString(s.bytes, s.length, s.bytes[at]));
}

void SetDmiSnapshotFolderSource(DmiSnapshotFolderSource source) {
  base::seams::MarkInstalled(base::seams::Seam::DmiSnapshotFolderSource, source != nullptr);
  State().ownFolder = source;
}

void ForgetDmiSnapshot() {
  UnloadDmiInfo();
  State().accessed = false;
}

}  // namespace orv::hardware
