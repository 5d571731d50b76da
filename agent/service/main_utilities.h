#pragma once
// Small pieces of the agent's main module that other parts of the agent call into.
//
// Lists in one text: DelimitedStringLoop (base/text/delimited_string_loop.h) is the agent's
// walk over them; it is included here for the callers of this module.
//
// Log records of worker threads. Worker threads never write the logs: their log adapters
// hand a UILogData record (the local time it was made, the text, the debug flag) to a
// writer the start-up sequence gives them (the queue towards the main thread). The main
// thread, when it drains that queue, passes each record to WriteWorkerLogRecord:
//   "[ThreadTime:{HH:MM:SS}] {text}" to the diagnostic log (debug) or the client log.
//
//   ClientUploadManagerLog   the upload worker's adapter: LogMessage hands the text as it
//                            is (debug false), LogDebugMessage "UploadManager: " + text
//                            (debug true). Any thread; the writer must be thread-safe.
//   ClientBlacklistLog       the relevance engine's inspector blacklist adapter: the
//                            client-log entry "Inspector blacklisted: {name}". Main thread.
//
// Entry points of the evaluation contexts (main thread only):
//   SetActionCommand                     fills the action-command slot (one command; a
//                                        second call replaces the first); the service loop
//                                        takes it with TakeActionCommand before any other
//   ResolveOperatorSites                 with an action site: resolves the operator sites
//                                        of the action-site masthead; without one: nothing
//   RefreshApplicationUsageConfiguration the process table re-reads its usage settings over
//                                        "UsageData" in the global data folder
//   GetInspectorSystemData               fills the action-lock controller; false for null
//
// Example:
//   ClientUploadManagerLog log([&](UILogData r) { queue.Push(std::move(r)); });
//   ...
//   while (auto r = queue.Pop()) WriteWorkerLogRecord(*r);   // main thread

#include <cstdint>
#include <functional>

#include "agent/control/inspector_system_data.h"
#include "base/text/delimited_string_loop.h"
#include "base/text/ustring.h"
#include "base/time/instant.h"
#include "relevance/engine/inspector_blacklist.h"
#include "reports/upload_manager.h"

// One log record of a worker thread (UI record kind 22).
struct UILogData {
  static constexpr std::uint32_t kKind = 22;
  TimeObject created;  // local time
  CopiedUString<UTF8> text;
  bool debug = false;
};

// The line a record becomes: "[ThreadTime:{HH:MM:SS}] {text}".
AutoUString<UTF8> WorkerLogLine(const UILogData& record);
// Writes the record's line to the diagnostic log (debug) or the client log. Main thread.
void WriteWorkerLogRecord(const UILogData& record);

class ClientUploadManagerLog : public UploadManagerLog {
 public:
  using Writer = std::function<void(UILogData record)>;
  explicit ClientUploadManagerLog(Writer writer) : writer_(std::move(writer)) {}

  void LogMessage(const UStringRef<UTF8>& text) override;
  void LogDebugMessage(const UStringRef<UTF8>& text) override;

 private:
  void Write(const UStringRef<UTF8>& text, bool debug);
  Writer writer_;
};

class ClientBlacklistLog : public InspectorBlacklistLog {
 public:
  void LogBlacklistedInspector(ConstData blacklistName) override;
};

void ResolveOperatorSites();
void RefreshApplicationUsageConfiguration();
bool GetInspectorSystemData(InspectorSystemData* record);
