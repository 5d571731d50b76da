#pragma once
// Small pieces of the agent's main module that other parts of the agent call into.
//
// Lists in one text: DelimitedStringLoop (foundation/base/text/delimited_string_loop.h) is the
// agent's walk over them; it is included here for the callers of this module.
//
// Log adapters. Worker threads never write the logs: the upload worker's adapter puts a
// UILogData record (runtime/control/control_commands.h) on the queue to the main thread,
// which writes "[ThreadTime:{time}] {msg}" to the diagnostic log (debug) or the client log
// when it drains the queue (ReadCommand).
//
//   ClientUploadManagerLog   LogMessage: the text as it is, debug false; LogDebugMessage:
//                            "UploadManager: " + text, debug true. Any thread (the queue
//                            locks). A full queue drops the record (it counts the drop).
//   ClientBlacklistLog       the relevance engine's inspector blacklist adapter: the
//                            client-log entry "Inspector blacklisted: {name}". Main thread.
//
// Entry points of the evaluation contexts (main thread only):
//   SetActionCommand                     fills the action-command slot (one command,
//                                        sequence 0, no source; a second call replaces the
//                                        first); the service loop asks
//                                        IsActionCommandPending and takes it with
//                                        TakeActionCommand (the slot empties) before any
//                                        other pending command
//   ResolveOperatorSites                 with an action site: resolves the operator sites
//                                        of the action-site masthead; without one: nothing
//   RefreshApplicationUsageConfiguration the process table re-reads its usage settings over
//                                        "UsageData" in the global data folder
//   GetInspectorSystemData               fills the action-lock controller; false for null
//
// Example:
//   ClientUploadManagerLog uploadLog(&GetIOManToCtrlManQueue());
//   UploadManager uploads(U8("upload"), uploadLog, true, chunkLocation);
//   if (IsActionCommandPending()) Handle(TakeActionCommand());

#include <cstdint>

#include "runtime/control/control_commands.h"
#include "inspectors/agent/system_record.h"
#include "foundation/base/text/delimited_string_loop.h"
#include "foundation/base/text/ustring.h"
#include "relevance/engine/inspector_blacklist.h"
#include "exchange/reports/upload_manager.h"

namespace orv::service {

class ClientUploadManagerLog : public reports::UploadManagerLog {
 public:
  explicit ClientUploadManagerLog(control::UIDataQueue* queue = &control::GetIOManToCtrlManQueue())
      : queue_(queue) {}

  void LogMessage(const base::UStringRef<base::UTF8>& text) override;
  void LogDebugMessage(const base::UStringRef<base::UTF8>& text) override;

 private:
  void Write(const base::UStringRef<base::UTF8>& text, bool debug);
  control::UIDataQueue* queue_;
};

class ClientBlacklistLog : public relevance_engine::InspectorBlacklistLog {
 public:
  void LogBlacklistedInspector(base::ConstData blacklistName) override;
};

void SetActionCommand(control::ClientCommandID command, std::uint32_t argument1,
                      std::uint32_t argument2);
bool IsActionCommandPending();
control::ControlCommand TakeActionCommand();

void ResolveOperatorSites();
void RefreshApplicationUsageConfiguration();
bool GetInspectorSystemData(agent_inspectors::InspectorSystemData* record);

}  // namespace orv::service
