// The client log's links to its neighbours in this library: the options manager's getters
// for the log settings and the banner, and the diagnostic log.

#include "agent/control/client_log_text.h"
#include "settings/option_cache.h"
#include "settings/option_ids.h"
#include "settings/setting_value.h"

namespace client_log_internal {

uint32_t SettingLogDays() {
  return GetOptionValueNumeric(NumericOptionId::ORVClient_Log_Days);
}

uint64_t SettingLogMaxSize() {
  return GetOptionValueNumeric(NumericOptionId::ORVClient_Log_MaxSize);
}

void ToDiagnosticLog(const UStringRef<UTF8>& text) {
  (void)text;
}

void SaveShutdownReason(const UStringRef<UTF8>& reason) {
  (void)reason;
}

BannerSettings ReadBannerSettings() {
  BannerSettings settings;
  bool value = false;
  GetSettingValueBoolean(U8("_ORVClient_ClientEncoding_OverrideToUTF8"), value, false);
  settings.overrideToUTF8 = value;
  return settings;
}

}  // namespace client_log_internal
