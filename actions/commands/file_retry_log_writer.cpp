#include "actions/commands/file_retry_log_writer.h"

#include "runtime/control/client_log.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base_services/client_file_retry_log.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::base_services;

namespace orv::commands {

namespace {

void WriteToClientLog(const UStringRef<UTF8>& line) {
  if (IsMainThread())
    Log::MakeEntry(line);
}

}  // namespace

void ConnectFileRetryLogToClientLog() {
  ClientFileRetryLog::SetLineWriter(WriteToClientLog);
}

void DisconnectFileRetryLogFromClientLog() {
  ClientFileRetryLog::SetLineWriter(nullptr);
}

}  // namespace orv::commands
