#include "agent/service/main_utilities.h"

#include <memory>
#include <utility>

#include "runtime/control/client_log.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/text/encoding_cast.h"
#include "foundation/files/storage_path.h"
#include "inspectors/system/process_table.h"
#include "foundation/settings/platform_defaults.h"
#include "trust/registry/operator_sites.h"
#include "trust/registry/site.h"

using namespace orv::reports;
using namespace orv::control;
using namespace orv::agent_inspectors;
using namespace orv::system;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

void ClientUploadManagerLog::LogMessage(const UStringRef<UTF8>& text) {
  Write(text, false);
}

void ClientUploadManagerLog::LogDebugMessage(const UStringRef<UTF8>& text) {
  AutoUString<UTF8> prefixed = MakeUString(U8("UploadManager: "));
  prefixed += text;
  Write(prefixed.Ref(), true);
}

void ClientUploadManagerLog::Write(const UStringRef<UTF8>& text, bool debug) {
  if (queue_)
    queue_->WriteMessage(std::make_unique<UILogData>(text, debug));
}

namespace {
// The action-command slot: filled by relevance and action code, emptied by the loop.
ControlCommand g_actionCommand;
bool g_haveActionCommand = false;
}  // namespace

void SetActionCommand(ClientCommandID command, std::uint32_t argument1, std::uint32_t argument2) {
  g_actionCommand = ControlCommand(command, argument1, argument2);
  g_haveActionCommand = command != ClientCommandID::None;
}

bool IsActionCommandPending() {
  return g_haveActionCommand;
}

ControlCommand TakeActionCommand() {
  if (!g_haveActionCommand)
    return ControlCommand();
  g_haveActionCommand = false;
  return std::exchange(g_actionCommand, ControlCommand());
}

void ClientBlacklistLog::LogBlacklistedInspector(ConstData blacklistName) {
  AutoUString<UTF8> entry = MakeUString(U8("Inspector blacklisted: "));
  entry += EncodingCast<UStringRef<UTF8>>(blacklistName);
  Log::MakeEntry(entry.Ref());
}

void ResolveOperatorSites() {
  Site* actionSite = NeighbourServices::The().GetActionSite();
  if (!actionSite)
    return;
  mastheadOperatorSetManager.ResolveOperatorSites(settings::UnixPlatform::ActionMasthead(),
                                                  actionSite->SiteLocator());
}

void RefreshApplicationUsageConfiguration() {
  ProcessTable::TheProcessTable().RefreshConfigurationStatistics(
      StoragePath::GetGlobalLocation().Child(U8(cRESERVED_USAGE_DIRECTORY_STATISTICS)));
}

bool GetInspectorSystemData(InspectorSystemData* record) {
  if (!record)
    return false;
  record->actionLockController = OptionsManager::The().GetActionLockController();
  return true;
}

}  // namespace orv::service
