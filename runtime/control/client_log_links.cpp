// The client log's links to its neighbours in this library: the options manager's getters
// for the log settings and the banner, and the diagnostic log.

#include "runtime/control/client_log_text.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "foundation/settings/setting_value.h"

namespace orv::control {

using namespace orv::base;
using namespace orv::settings;

namespace client_log_internal {

uint32_t SettingLogDays() {
  return OptionsManager::The().GetLogDays();
}

uint64_t SettingLogMaxSize() {
  return OptionsManager::The().GetLogMaxSize();
}

void ToDiagnosticLog(const UStringRef<UTF8>& text) {
  EMsg::DebugMessage(text);
}

void SaveShutdownReason(const UStringRef<UTF8>& reason) {
  OptionsManager::The().SetShutdownReason(reason);
}

BannerSettings ReadBannerSettings() {
  OptionsManager& options = OptionsManager::The();
  BannerSettings settings;
  settings.useCpuTime = options.GetUseCpuTime();
  settings.entitlement = options.GetEntitlement();
  settings.workIdle = options.GetWorkIdle();
  settings.sleepIdle = options.GetSleepIdle();
  settings.computerId = options.ComputerId();
  bool value = false;
  GetSettingValueBoolean(U8("_ORVClient_ClientEncoding_OverrideToUTF8"), value, false);
  settings.overrideToUTF8 = value;
  settings.diagnosticDetail = EMsg::GetLogDetail();
  if (settings.diagnosticDetail != 0)
    settings.diagnosticFile = client_log_text::String(EMsg::GetLogFilePath());
  return settings;
}

}  // namespace client_log_internal

}  // namespace orv::control
