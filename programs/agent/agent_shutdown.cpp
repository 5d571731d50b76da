#include "programs/agent/agent_shutdown.h"

#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/startup_checks.h"
#include "programs/agent/agent_startup.h"
#include "programs/agent/engine_startup.h"
#include "programs/agent/program_text.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/site_initialization.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/reports/upload_manager.h"
#include "foundation/settings/platform_defaults.h"

using namespace orv::action_engine;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::system;
using namespace orv::http;
using namespace orv::base;

namespace orv::orvclient {

using program_text::Ref;
using program_text::Text;

namespace {

std::int32_t CurrentReason(ControlManager& control) {
  return static_cast<std::int32_t>(control.GetStopReason());
}

// The end every path shares: the values kept in memory are written while the log still
// takes the line that says whether the file holds them; the log is closed before the lock
// goes, so a next agent that takes the lock finds a closed log.
std::int32_t CloseAndRelease(ControlManager& control, AutoUString<UTF8>& description,
                             UStringRef<UTF8> text) {
  try {
    OptionsManager::The().WriteKeptSettingsAtStop();
  } catch (...) {
    // The stop goes on; what stays in memory is lost with the process.
  }
  StopNotificationListener();
  description = MakeUString(text);
  Log::Close();
  ReleaseOnlyInstance();
  return CurrentReason(control);
}

std::int32_t StopWith(ControlManager& control, AutoUString<UTF8>& description, StopReason reason,
                      bool uninitialize, bool logged) {
  control.SetStopRequest(reason);
  if (uninitialize)
    Uninitialize();
  const UStringRef<UTF8> text = Ref(control.GetStopReasonDescription());
  if (logged)
    Log::ClientShutdown(text);
  return CloseAndRelease(control, description, text);
}

}  // namespace

std::int32_t ShortShutdownTail(AutoUString<UTF8>& description) {
  ControlManager& control = ControlManager::The();
  const UStringRef<UTF8> text = Ref(control.GetStopReasonDescription());
  Log::ClientShutdown(text);
  Require(NeighbourServices::The().ui.terminate);
  return CloseAndRelease(control, description, text);
}

std::int32_t ShutdownFromClockShift(AutoUString<UTF8>& description) {
  RegistrationManager::SaveLastKnownClockShift(RegistrationManager::GetApparentServerDate());
  StoreClientRevocations();
  EMsg::DebugMessage(U8("Flushing PowerHistory Events"));
  NeighbourServices& services = NeighbourServices::The();
  try {
    Require(services.telemetry.powerHistoryStopTriggered);
  } catch (...) {
    // A failed stop event only loses that event; the flush below still runs.
  }
  Require(services.telemetry.powerHistoryProcessEventsAndMonitors);
  Uninitialize();
  return ShortShutdownTail(description);
}

std::int32_t ShutdownAgent(AgentRun& run, AutoUString<UTF8>& description) {
  NeighbourServices& services = NeighbourServices::The();
  // The agent-to-agent thread ends on its own; nothing waits for it.
  Require(services.peer.signalStop);
  run.handler.reset();
  Require(services.fileServer.destroy);
  // The listener hands query notifications to the query manager: it ends first.
  StopNotificationListener();
  Require(services.realtime.destroy);
  // The upload worker's destructor waits at most 30 s for its thread; the inspector sees no
  // worker from the moment the reset begins.
  run.uploadWorker.reset();
  run.measureLogger.reset();
  return ShutdownFromClockShift(description);
}

std::int32_t StopNoActionSite(ControlManager& control, AutoUString<UTF8>& description) {
  return StopWith(control, description, StopReason::NoInitialActionSite, true, true);
}
std::int32_t StopInitialRegFailure(ControlManager& control, AutoUString<UTF8>& description) {
  return StopWith(control, description, StopReason::InitialRegistrationFailure, true, true);
}
std::int32_t StopInitialResetFailure(ControlManager& control, AutoUString<UTF8>& description) {
  return StopWith(control, description, StopReason::InitialResetFailure, true, true);
}
std::int32_t StopStorageCreationError(ControlManager& control, AutoUString<UTF8>& description) {
  return StopWith(control, description, StopReason::StorageCreationError, false, false);
}
std::int32_t StopDuplicateInstance(ControlManager& control, AutoUString<UTF8>& description) {
  // The lock is the other agent's: closing our (unopened) log and releasing nothing.
  control.SetStopRequest(StopReason::DuplicateInstance);
  description = MakeUString(Ref(control.GetStopReasonDescription()));
  Log::Close();
  ReleaseOnlyInstance();
  return CurrentReason(control);
}
std::int32_t StopFipsFailure(ControlManager& control, AutoUString<UTF8>& description) {
  return StopWith(control, description, StopReason::FipsSetupFailure, false, true);
}
std::int32_t StopMissingMasthead(ControlManager& control, AutoUString<UTF8>& description) {
  control.SetStopRequest(StopReason::MissingActionSiteMasthead);
  const std::string text = std::string(control.GetStopReasonDescription()) + " '" +
                           Text(settings::UnixPlatform::ActionMasthead().PathRef().Ref()) + "'";
  Log::ClientShutdown(Ref(text));
  return CloseAndRelease(control, description, Ref(text));
}
std::int32_t StopCryptoLibraryError(ControlManager& control, AutoUString<UTF8>& description,
                                    UStringRef<UTF8> error) {
  control.SetStopRequest(StopReason::CryptoLibraryLoadFailure);
  const std::string text = std::string(control.GetStopReasonDescription()) + ": " + Text(error);
  Log::ClientShutdown(Ref(text));
  return CloseAndRelease(control, description, Ref(text));
}
std::int32_t StopUEMOtaFailure(ControlManager& control, AutoUString<UTF8>& description) {
  return StopWith(control, description, StopReason::AuthenticatingRelayRegistrationFailure, true,
                  true);
}
std::int32_t StopUnableToUpdateExpiredClientCertificate(ControlManager& control,
                                                        AutoUString<UTF8>& description) {
  return StopWith(control, description, StopReason::ExpiredClientCertificate, true, true);
}

}  // namespace orv::orvclient
