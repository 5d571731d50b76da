#include "programs/agent/internal/settings_file_apply.h"

#include <functional>
#include <vector>

#include "programs/agent/internal/byte_text.h"
#include "foundation/base/time/instant.h"
#include "foundation/files/json_value.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"

namespace orv::orvclient {

using namespace orv::base;
using namespace orv::settings;
using namespace orv::files;

namespace {

constexpr char kClientSection[] = "Client";

using verbs_internal::Std;

// What one client setting was before the run touched it.
struct ClientBefore {
  CopiedUString<UTF8> name;
  bool exists = false;
  bool deleted = false;
  CopiedUString<UTF8> value;
  Instant date;
};

ClientBefore SnapshotClient(const UStringRef<UTF8>& name) {
  ClientBefore before;
  before.name = name;
  auto& store = settings::UnixPlatform::ORVSettingStore();
  UnixSettingIterator it = store.IteratorForSingleItem(U8(kClientSection), name);
  if (!it.AtEnd() && it.Current().Exists()) {
    before.exists = true;
    before.deleted = it.Current().Deleted();
    before.date = it.Current().Date();
    // A protected setting reads as its stored empty value through the iterator; the typed
    // reader gives the secret itself.
    AutoUString<UTF8> text;
    bool found = false;
    if (!before.deleted && GetSettingValueString(name, text, found) && found)
      before.value = text;
    else
      before.value = it.Current().Value();
  }
  return before;
}

void RestoreClient(const ClientBefore& before) {
  auto& store = settings::UnixPlatform::ORVSettingStore();
  store.RemoveSetting(U8(kClientSection), before.name.Ref());
  if (before.exists) {
    const bool dated = before.date != Instant::First();
    if (before.deleted)
      store.Clear(U8(kClientSection), before.name.Ref(), before.date, nullptr);
    else if (dated)
      store.Set(U8(kClientSection), before.name.Ref(), before.value.Ref(), before.date, nullptr);
    else
      store.SetValueOnly(U8(kClientSection), before.name.Ref(), before.value.Ref());
  }
  SetOptionChanged(before.name.Ref());
}

struct GlobalBefore {
  CopiedUString<UTF8> name;
  bool found = false;
  CopiedUString<UTF8> value;
};

void RestoreGlobal(const GlobalBefore& before) {
  SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
  if (before.found) {
    store.SetString(before.name.Ref(), before.value.Ref());
    return;
  }
  if (auto* fixed = dynamic_cast<settings::UnixPlatform::UnixORVSubsectionStore*>(&store))
    DeleteRegString(0, fixed->KeyPath(), before.name.Ref());
}

bool Valid(const ClientSettingDataEntry& entry) {
  if (entry.value.IsNull())
    return true;
  bool isOption = false;
  return IsValidOptionValue(entry.key.Ref(), (*entry.value).Ref(), isOption);
}

}  // namespace

SettingsApplyResult ApplySettingsFile(const ClientSettingDataEntries& entries) {
  SettingsApplyResult result;
  if (entries.clientSettings.empty() && entries.globalSettings.empty()) {
    result.message = "Nothing to set.\n";
    return result;
  }
  std::vector<ClientBefore> clients;
  std::vector<GlobalBefore> globals;
  auto fail = [&](int code, std::string message) {
    // Newest first, so a setting listed twice ends as it was before the first write.
    for (auto it = globals.rbegin(); it != globals.rend(); ++it)
      RestoreGlobal(*it);
    for (auto it = clients.rbegin(); it != clients.rend(); ++it)
      RestoreClient(*it);
    result.exitCode = code;
    result.message = std::move(message);
    return result;
  };

  auto& store = settings::UnixPlatform::ORVSettingStore();
  for (const ClientSettingDataEntry& entry : entries.clientSettings) {
    const std::string name = Std(entry.key.Ref());
    if (!Valid(entry))
      return fail(-7,
                  "Failed to update the Client Setting \"" + name + "\". Invalid setting value.\n");
    clients.push_back(SnapshotClient(entry.key.Ref()));
    const bool written =
        entry.value.IsNull()
            ? store.Clear(U8(kClientSection), entry.key.Ref(), Instant::Now(), nullptr)
            : SetSettingValueString(entry.key.Ref(), (*entry.value).Ref());
    if (!written)
      return fail(-5, "Failed to update the Client Setting \"" + name + "\".\n");
  }
  SubsectionStore& global = settings::UnixPlatform::ORVGlobalOptionStore();
  for (const ClientSettingDataEntry& entry : entries.globalSettings) {
    const std::string name = Std(entry.key.Ref());
    if (!Valid(entry))
      return fail(-7,
                  "Failed to update the Global Setting \"" + name + "\". Invalid setting value.\n");
    GlobalBefore before;
    before.name = entry.key.Ref();
    bool found = false;
    AutoUString<UTF8> old = global.GetString(entry.key.Ref(), found, nullptr);
    before.found = found;
    if (found)
      before.value = old;
    globals.push_back(before);
    const UStringRef<UTF8> value = entry.value.IsNull() ? UStringRef<UTF8>() : (*entry.value).Ref();
    if (!global.SetString(entry.key.Ref(), value))
      return fail(-6, "Failed to update the Global Setting \"" + name + "\".\n");
  }
  return result;
}

void ParseSettingsText(const UStringRef<UTF8>& text, ClientSettingDataEntries& entries) {
  JSONSerialize(ParseJSONToTree(text), entries);
}

}  // namespace orv::orvclient
