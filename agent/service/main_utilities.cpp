#include "agent/service/main_utilities.h"

AutoUString<UTF8> WorkerLogLine(const UILogData& record) { return MakeUString(record.message.Ref()); }
void WriteWorkerLogRecord(const UILogData&) {}
void ClientUploadManagerLog::LogMessage(const UStringRef<UTF8>& text) { Write(text, false); }
void ClientUploadManagerLog::LogDebugMessage(const UStringRef<UTF8>& text) { Write(text, true); }
void ClientUploadManagerLog::Write(const UStringRef<UTF8>&, bool) {}
void ClientBlacklistLog::LogBlacklistedInspector(ConstData) {}
void ResolveOperatorSites() {}
void RefreshApplicationUsageConfiguration() {}
bool GetInspectorSystemData(InspectorSystemData* record) { return record != nullptr; }
