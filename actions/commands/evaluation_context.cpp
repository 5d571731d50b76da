#include "actions/commands/evaluation_context.h"

#include "runtime/control/client_log.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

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

}  // namespace orv::commands
