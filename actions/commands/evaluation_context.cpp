#include "actions/commands/evaluation_context.h"

#include "runtime/control/client_log.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_store.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::commands {

EvaluationContext::~EvaluationContext() = default;

void EvaluationContext::LogEchoFailure(const UStringRef<UTF8>& message,
                                       const UStringRef<UTF8>& command, unsigned& adviceIndex,
                                       CommandType type, LoggingState state) {
  // The message may be a view of the text it replaces: the log is given the new copy.
  lastFailure_ = CopiedUString<UTF8>(message);
  if (Log* log = GetLog())
    log->BaseLogEchoFailure(lastFailure_.Ref(), command, adviceIndex, type,
                            static_cast<ActionLoggingState>(state));
}

void EvaluationContext::LogEchoSubstitutionFailure(const UStringRef<UTF8>& command,
                                                   unsigned& adviceIndex, CommandType type,
                                                   LoggingState state) {
  lastFailure_ = CopiedUString<UTF8>(U8("Invalid Relevance Clause"));
  if (Log* log = GetLog())
    log->BaseLogEchoSubstitutionFailure(command, adviceIndex, type,
                                        static_cast<ActionLoggingState>(state));
}

const FileRetryLog& EvaluationContext::GetFileRetryLog() {
  static const FileRetryLog* const silent = new FileRetryLog();  // shared, never destroyed
  return *silent;
}

bool EvaluationContext::WriteDatedSetting(const UStringRef<UTF8>& section,
                                          const UStringRef<UTF8>& name,
                                          const UStringRef<UTF8>& value, Instant effective) {
  bool older = false;
  return settings::UnixPlatform::ORVSettingStore().Set(section, name, value, effective, &older) ||
         older;
}

bool EvaluationContext::ClearDatedSetting(const UStringRef<UTF8>& section,
                                          const UStringRef<UTF8>& name, Instant effective) {
  bool older = false;
  return settings::UnixPlatform::ORVSettingStore().Clear(section, name, effective, &older) || older;
}

void EvaluationContext::SettingChanged(const UStringRef<UTF8>& name) {
  SetOptionChanged(name);
}

FileLocation EvaluationContext::AgentExecutableLocation() {
  return StoragePath::GetExecutableLocation();
}

}  // namespace orv::commands
