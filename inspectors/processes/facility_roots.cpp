#include "inspectors/processes/facility_roots.h"

#include <optional>
#include <string>

#include "inspectors/system/smf_api.h"
#include "inspectors/system/zone_index.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/subsection_store.h"

using namespace orv::system;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace orv::processes {

namespace {

// The setting's text, or nothing when it is absent, deleted or cannot be read.
std::optional<std::string> ClientSetting(UStringRef<UTF8> name) {
  try {
    const InspectorSettingsContext& settings = CurrentContextArea<InspectorSettingsContext>();
    UnixSettingIterator it =
        settings.GetInspectorSettingStore().IteratorForSingleItem(U8("Client"), name);
    if (it.AtEnd() || !it.Current().Exists() || it.Current().Deleted())
      return std::nullopt;
    UStringRef<UTF8> value = it.Current().Value();
    return std::string(value.begin(), value.end());
  } catch (...) {
    return std::nullopt;
  }
}

// Applies the setting when it changed since the last use; `applied` remembers it.
template <class Setter>
void Apply(UStringRef<UTF8> name, std::optional<std::string>& applied, Setter set) {
  std::optional<std::string> value = ClientSetting(name);
  if (value == applied)
    return;
  if (value) {
    set(*value);
  } else {
    set(std::string());  // the default again
  }
  applied = std::move(value);
}

}  // namespace

void ApplyZoneFilesFolderSetting() {
  static std::optional<std::string> applied;
  Apply(U8("_ORVClient_Inspector_ZoneFilesFolder"), applied,
        [](const std::string& folder) { SetZoneFilesFolder(folder); });
}

void ApplySmfRepositorySetting() {
  static std::optional<std::string> applied;
  Apply(U8("_ORVClient_Inspector_SMFRepository"), applied,
        [](const std::string& root) { SetSmfRepositoryRoot(root); });
}

}  // namespace orv::processes
