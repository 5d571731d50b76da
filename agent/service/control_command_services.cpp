#include "agent/service/control_command_services.h"

#include <string>

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/evaluation_pacing.h"
#include "agent/service/command_polling.h"
#include "agent/service/gather_manager.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/numbers/version.h"
#include "trust/registry/site.h"

using namespace orv::relay;
using namespace orv::control;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;

namespace {

UStringRef<UTF8> View(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Text(UStringRef<UTF8> text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

bool GatherHashWaits(const ControlCommand& command, bool isMV) {
  bool alreadyCurrent = false;
  CopiedUString<UTF8> name;
  CopiedUString<UTF8> version;
  if (GatherManager::The().WouldGatherMatchingSites(alreadyCurrent, name, version,
                                                    command.argument1, isMV, command.argument2))
    return true;
  std::string line = isMV ? "GatherHashMV" : "GatherHash";
  line += " command received. ";
  if (alreadyCurrent)
    line += "Already have site '" + Text(name.Ref()) + "' (version " + Text(version.Ref()) + ")";
  else
    line += "No matching site";
  Log::MakeEntry(View(line));
  return false;
}

}  // namespace

bool ControlCommandWaits(ControlManager&, const ControlCommand& command) {
  NeighbourServices& neighbours = NeighbourServices::The();
  switch (command.command) {
    case ClientCommandID::None:
      return false;
    case ClientCommandID::GatherAction: {
      const Site* site = neighbours.GetActionSite();
      if (site == nullptr)
        return false;
      if (site->CurrentVersion() == command.argument1) {
        Log::MakeEntry(
            U8("GatherAction command received.  Version up to date, gathering skipped."));
        return false;
      }
      return true;
    }
    case ClientCommandID::GatherActionMV: {
      const Site* site = neighbours.GetActionSite();
      if (site == nullptr)
        return false;
      if (ManyVersionChecksum(*site) == command.argument1) {
        Log::MakeEntry(
            U8("GatherActionMV command received.  Version up to date, gathering skipped."));
        return false;
      }
      return true;
    }
    case ClientCommandID::GatherHash:
      return GatherHashWaits(command, false);
    case ClientCommandID::GatherHashMV:
      return GatherHashWaits(command, true);
    case ClientCommandID::DownloadAvailable: {
      const std::uint64_t id =
          (static_cast<std::uint64_t>(command.argument2) << 32) | command.argument1;
      Log::MakeEntry(View("DownloadPing command received (ID=" + std::to_string(id) + ")"));
      Require(neighbours.actions.receivedDownloadPing, id);
      return false;
    }
    case ClientCommandID::DownloadCRC:
      Log::MakeEntry(U8("DownloadCRCPing command received"));
      Require(neighbours.actions.receivedDownloadCRCPing, command.argument1);
      return false;
    case ClientCommandID::WakeFromDeepSleep:
      Log::MakeEntry(U8("WakeFromDeepSleep command received"));
      GetIOManToCtrlManQueue().ClearWakeFromDeepSleepCommand();
      return false;
    default:
      return true;
  }
}

void InstallControlCommandServices(ControlManager& control) {
  ControlCommandHooks& hooks = control.CommandHooks();
  hooks.commandWaits = [&control](const ControlCommand& command) {
    return ControlCommandWaits(control, command);
  };
  hooks.commandNotified = [](const ControlCommand& command) {
    CommandPollingManager::The().NewMessageArrived(command.command, command.sequence,
                                                   command.argument1, command.argument2);
  };
  hooks.setMayAnswerPeers = [](bool mayAnswer) {
    Require(NeighbourServices::The().notifications.setMayAnswerPeers, mayAnswer);
  };
  hooks.configureListener = [](std::unique_ptr<UIListenerConfigurationData> record) {
    Require(NeighbourServices::The().notifications.configureListener, *record);
  };
  hooks.setLastCommandTime = [] { EvaluationManager::The().SetLastCommandTime(); };
}

}  // namespace orv::service
