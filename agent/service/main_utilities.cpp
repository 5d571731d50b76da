#include "agent/service/main_utilities.h"

#include <utility>

#include "agent/control/client_log.h"
#include "agent/control/diagnostic_log.h"
#include "agent/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "base/text/encoding_cast.h"
#include "files/storage_path.h"
#include "inspectors/system/process_table.h"
#include "settings/platform_defaults.h"
#include "sites/registry/operator_sites.h"
#include "sites/registry/site.h"

AutoUString<UTF8> WorkerLogLine(const UILogData& record) {
  AutoUString<UTF8> line = MakeUString(U8("[ThreadTime:"));
  USAsciiStringOfCapacity<8> time = TimeOfDayToText(record.created.time);
  line += EncodingCast<UStringRef<UTF8>>(ConstData(time));
  line += U8("] ");
  line += record.text.Ref();
  return line;
}

void WriteWorkerLogRecord(const UILogData& record) {
  AutoUString<UTF8> line = WorkerLogLine(record);
  if (record.debug)
    EMsg::DebugMessage(line.Ref());
  else
    Log::MakeEntry(line.Ref());
}

void ClientUploadManagerLog::LogMessage(const UStringRef<UTF8>& text) { Write(text, false); }

void ClientUploadManagerLog::LogDebugMessage(const UStringRef<UTF8>& text) {
  AutoUString<UTF8> prefixed = MakeUString(U8("UploadManager: "));
  prefixed += text;
  Write(prefixed.Ref(), true);
}

void ClientUploadManagerLog::Write(const UStringRef<UTF8>& text, bool debug) {
  if (!writer_)
    return;
  UILogData record;
  record.created = NowLocalTime();
  record.text = text;
  record.debug = debug;
  writer_(std::move(record));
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
  mastheadOperatorSetManager.ResolveOperatorSites(UnixPlatform::ActionMasthead(),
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
