#include "actions/commands/action_shell_command.h"

#include <string>

#include "actions/commands/relevance_substitution.h"
#include "actions/script/overrides.h"
#include "runtime/control/client_log.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/files/binary8bit.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/option_ids.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::http;

namespace orv::commands {

using namespace orv::registry;

using namespace orv::downloads;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

ActionLoggingState LogState(ActionShellParser::LoggingState state) {
  return static_cast<ActionLoggingState>(state);
}

}  // namespace

ActionShellCommand::ActionShellCommand(EvaluationContext& context, uint64_t actionId,
                                       uint32_t contentIndex, uint64_t secondId,
                                       const DownloadConfiguration* configuration,
                                       const DownloadList* downloads,
                                       PragleSourceEncoding contentEncoding)
    : context_(context),
      actionId_(actionId),
      contentIndex_(contentIndex),
      secondId_(secondId),
      configuration_(configuration),
      downloads_(downloads),
      contentEncoding_(contentEncoding) {
  ResetParser();
  ResetShellCommand();
}

ActionShellCommand::~ActionShellCommand() = default;

void ActionShellCommand::ResetShellCommand() {
  context_.Reset();
  substituting_ = false;
  exitCode_ = 0;
  exitCodeValid_ = false;
  threadFailureCode_ = 0;
  ResetFileContentState();
  SetLoggingState(LOGGING_NORMAL);
  std::string local;
  context_.GetLocalSetName(local);
  try {
    fileEncoding_ = IANANamedTextEncoding(local);
  } catch (...) {
    // A local set name too long to hold is no name: the encoding stays unnamed.
    fileEncoding_ = IANANamedTextEncoding();
  }
  fileEncodingSpecified_ = false;
  fileEncodingNoBom_ = false;
  SetGlobalOverrides();
}

bool ActionShellCommand::SetGlobalOverrides() {
  globalTimeout_ =
      GetOptionValueNumeric(NumericOptionId::ORVClient_ActionManager_OverrideTimeoutSeconds);
  globalTerminate_ = false;
  bool found = false;
  UStringRef<UTF8> disposition =
      GetOptionValueString(StringOptionId::ORVClient_ActionManager_OverrideDisposition, found);
  if (found) {
    Overrides::ValueEnum value = Overrides::VAL_INVALID;
    if (Overrides::GetDispositionValue(disposition, value) != 0 &&
        value == Overrides::VAL_DISPOSITION_TERMINATE)
      globalTerminate_ = true;
  }
  std::string message = "Set global override timeout to: " + std::to_string(globalTimeout_) +
                        " ; global disposition action: ";
  AutoUString<UTF8> line = MakeUString(Ref(message));
  if (found)
    line += disposition;
  context_.DebugMessage(line.Ref());
  currentTerminate_ = globalTerminate_;
  currentTimeout_ = globalTimeout_;
  return !(globalTimeout_ == 0 && globalTerminate_);
}

bool ActionShellCommand::Execute(PortableThread*& thread, bool& pause, uint32_t& restartDelay,
                                 bool& restartDelayGiven, bool restartSkip,
                                 AutoUString<UTF8>& script, uint32_t& lineDelta) {
  thread = nullptr;
  pause = false;
  lineDelta = 0;
  try {
    return Dispatch(thread, pause, restartDelay, restartDelayGiven, restartSkip, script, lineDelta);
  } catch (...) {
    substituting_ = false;
    try {
      AutoUString<UTF8> message = MakeUString(U8("Execute catch: "));
      message += ArgumentText();
      context_.ActionError(message.Ref());
    } catch (...) {
      // The error report itself failed; the command still ends as failed below.
    }
    return false;
  }
}

bool ActionShellCommand::Dispatch(PortableThread*& thread, bool& pause, uint32_t& restartDelay,
                                  bool& restartDelayGiven, bool restartSkip,
                                  AutoUString<UTF8>& script, uint32_t& lineDelta) {
  unsigned& index = contentIndex_;
  const CommandType type = CurrentCommand();
  const LoggingState state = GetLoggingState();
  bool handled = false;
  bool agentStateResult = DispatchAgentState(type, thread, pause, restartDelay, restartDelayGiven,
                                             restartSkip, script, handled);
  if (handled)
    return agentStateResult;
  switch (type) {
    case CMD_DELETE:
      return Delete();
    case CMD_COPY:
      return Copy();
    case CMD_MOVE:
      return Move();
    case CMD_FOLDER_CREATE:
      return FolderCreate();
    case CMD_FOLDER_DELETE:
      return FolderDelete();
    case CMD_BINARY_NAME_DELETE:
      return DeleteBin();
    case CMD_BINARY_NAME_COPY:
      return CopyBin();
    case CMD_BINARY_NAME_MOVE:
      return MoveBin();
    case CMD_BINARY_NAME_FOLDER_CREATE:
      return FolderCreateBin();
    case CMD_BINARY_NAME_FOLDER_DELETE:
      return FolderDeleteBin();

    // The site schedule: the line succeeds whatever the context answers.
    case CMD_SITE_GATHER_SCHEDULE_PUBLISHER:
      context_.SetScheduleOption(static_cast<ScheduleOption>(0), ArgumentText(), index, type,
                                 state);
      return true;
    case CMD_SITE_GATHER_SCHEDULE_MANUAL:
      context_.SetScheduleOption(static_cast<ScheduleOption>(2), ArgumentText(), index, type,
                                 state);
      return true;
    case CMD_SITE_GATHER_SCHEDULE_DISABLE:
      context_.SetScheduleOption(static_cast<ScheduleOption>(3), ArgumentText(), index, type,
                                 state);
      return true;
    case CMD_SITE_GATHER_SCHEDULE_SECONDS:
      return context_.CustomScheduleCommand(ArgumentText(), index, type, state);
    case CMD_SET_CLOCK:
      return context_.SyncToServerTime(ArgumentText(), index, type, state);
    case CMD_ARCHIVE_NOW:
      return context_.ArchiveCommand(ArgumentText(), index, type, state);

    case CMD_RUN:
      return Win32Command(0, false);
    case CMD_WAIT:
      return Win32CommandW(thread, 0, false);
    case CMD_CREATEFILE_UNTIL:
      return CreateFileCommand(script, lineDelta);
    case CMD_OVERRIDE:
      return OverrideCommand(thread, script, lineDelta);
    case CMD_QUARANTINE:
      return DoQuarantine(pause);
    case CMD_AGENT_INTERFACE:
      return SyncRemediation(pause);
    case CMD_RESET_A2A_AGENT:
      return DoResetEdrAgent();

    case CMD_ACTION_LOG_COMMAND:
      return ActionLoggingChange(LOGGING_COMMAND_ONLY);
    case CMD_ACTION_LOG_ALL:
      return ActionLoggingChange(LOGGING_NORMAL);

    // Prefetch-block lines were served before the action ran.
    case CMD_COMMENT:
    case CMD_BEGIN_PREFETCH_BLOCK:
    case CMD_ADD_NOHASH_PREFETCH_ITEM:
    case CMD_ADD_PREFETCH_ITEM:
    case CMD_END_PREFETCH_BLOCK:
    case CMD_COLLECT_PREFETCH_ITEMS:
    case CMD_EXECUTE_PREFETCH_PLUG_IN:
      return true;

    case CMD_DOWNLOAD:
      return DownloadCommand(thread, 0);
    case CMD_DOWNLOAD_AS:
      return DownloadCommand(thread, 1);
    case CMD_DOWNLOAD_NOW_AS:
      return DownloadCommand(thread, 2);
    case CMD_PREFETCH:
      return PrefetchCommand();

    // Block lines never get here (ProcessBlockControl takes them); the rest are the
    // commands only other systems serve, and values outside the table: no echo.
    default:
      return false;
  }
}

bool ActionShellCommand::CleanUp() {
  if (CurrentCommand() == CMD_DOWNLOAD || CurrentCommand() == CMD_DOWNLOAD_AS ||
      CurrentCommand() == CMD_DOWNLOAD_NOW_AS)
    return DownloadCommandCleanup();
  // A "wait" completes with its program's outcome, also after an override block; an
  // overridden "run" that waited has nothing to take over.
  if (CurrentCommand() == CMD_WAIT)
    return Win32CommandWCleanup();
  if (CurrentCommand() == CMD_CLIENT_RESTART)
    return ClientRestartCommandCleanup();
  if (CurrentCommand() == CMD_QUARANTINE) {
    context_.SetA2aQuarantinePending(false);
    context_.DebugMessage(
        U8("Resuming relay select, registration, reporting, and gather after quarantine."));
  }
  return true;
}

bool ActionShellCommand::EvaluateCondition(const UStringRef<UTF8>& condition) {
  AutoUString<UTF8> substituted;
  bool ok = RelevanceSubstitution::SubstituteStrings(
      condition, substituted, context_.GetInspectorContext(), context_.GetSetupTimerFunction(),
      context_.GetUpdateProcessTableFlagFunction());
  if (!ok)
    throw SubstitutionError(LineNumber());
  return EqualIgnoringCase(TrimAsciiWhitespace(substituted.Ref()), U8("true"));
}

bool ActionShellCommand::SubstituteArguments(AutoUString<UTF8>& substituted) {
  if (RelevanceSubstitution::SubstituteStrings(
          ArgumentText(), substituted, context_.GetInspectorContext(),
          context_.GetSetupTimerFunction(), context_.GetUpdateProcessTableFlagFunction()))
    return true;
  LogEchoSubstitutionFailure(ArgumentText());
  return false;
}

// ---- paths ------------------------------------------------------------------------------

FileLocation ActionShellCommand::ActionLocation(const UStringRef<UTF8>& path) const {
  if (path.SizeInUnits() != 0 && *path.begin() == '/')
    return FileLocation(path);
  return workingFolder_.Child(path);
}

FileLocation ActionShellCommand::ActionLocation(const UStringRef<Binary8Bit>& path) const {
  if (path.SizeInUnits() != 0 && *path.begin() == '/')
    return FileLocation(path);
  // One byte path, not a child named by the bytes: a name with "/" inside has its own
  // parents then, which "binary name folder create" makes.
  workingFolder_.RequireNonEmpty();
  AutoUString<Binary8Bit> full = MakeUString(workingFolder_.BinaryPathRef());
  if (path.SizeInUnits() != 0) {
    const uint8_t slash[] = {'/'};
    if (full.SizeInUnits() == 0 || full.begin()[full.SizeInUnits() - 1] != '/')
      full += UStringRef<Binary8Bit>(slash, slash + 1);
    full += path;
  }
  return FileLocation(full.Ref());
}

AutoUString<UTF8> ActionShellCommand::ActionLocationPathForLogging(
    const UStringRef<UTF8>& path) const {
  if (path.SizeInUnits() == 0)
    return MakeUString(U8("<no path>"));
  try {
    return MakeUString(ActionLocation(path).PathRef().Ref());
  } catch (...) {
    return MakeUString(path);
  }
}

AutoUString<UTF8> ActionShellCommand::ActionLocationPathForLogging(
    const UStringRef<Binary8Bit>& path) const {
  if (path.SizeInUnits() == 0)
    return MakeUString(U8("<no path>"));
  try {
    return ActionLocation(path).GetDisplayPath();
  } catch (...) {
    return MakeHexFromBinary8Bit(path);
  }
}

// ---- echo lines ---------------------------------------------------------------------------

AutoUString<UTF8> ActionShellCommand::Echo() const {
  UStringRef<UTF8> keyword = KeywordOf(CurrentCommand());
  if (keyword.SizeInUnits() == 0)
    return AutoUString<UTF8>();
  AutoUString<UTF8> text = MakeUString(keyword);
  text += U8(" ");
  text += ArgumentText();
  return text;
}

void ActionShellCommand::LogEcho(const UStringRef<UTF8>& message, const UStringRef<UTF8>& text) {
  if (Log* log = context_.GetLog())
    log->BaseLogEcho(message, text, contentIndex_, CurrentCommand(), LogState(GetLoggingState()));
}

void ActionShellCommand::LogEchoStarted(const UStringRef<UTF8>& text) {
  if (Log* log = context_.GetLog())
    log->BaseLogEchoStarted(text, contentIndex_, CurrentCommand(), LogState(GetLoggingState()));
}

void ActionShellCommand::LogEchoSuccess(const UStringRef<UTF8>& text) {
  if (Log* log = context_.GetLog())
    log->BaseLogEchoSuccess(text, contentIndex_, CurrentCommand(), LogState(GetLoggingState()));
}

void ActionShellCommand::LogEchoSuccess(const UStringRef<UTF8>& information,
                                        const UStringRef<UTF8>& text) {
  if (Log* log = context_.GetLog())
    log->BaseLogEchoSuccess(information, text, contentIndex_, CurrentCommand(),
                            LogState(GetLoggingState()));
}

void ActionShellCommand::LogEchoPaused(const UStringRef<UTF8>& text) {
  if (Log* log = context_.GetLog())
    log->BaseLogEchoPaused(text, contentIndex_, CurrentCommand(), LogState(GetLoggingState()));
}

void ActionShellCommand::LogEchoNotPaused(const UStringRef<UTF8>& text) {
  if (Log* log = context_.GetLog())
    log->BaseLogEchoNotPaused(text, contentIndex_, CurrentCommand(), LogState(GetLoggingState()));
}

void ActionShellCommand::LogEchoFailure(const UStringRef<UTF8>& message,
                                        const UStringRef<UTF8>& text) {
  context_.LogEchoFailure(message, text, contentIndex_, CurrentCommand(), GetLoggingState());
}

void ActionShellCommand::LogEchoSubstitutionFailure(const UStringRef<UTF8>& text) {
  context_.LogEchoSubstitutionFailure(text, contentIndex_, CurrentCommand(), GetLoggingState());
}

void ActionShellCommand::LogEchoAbortFailure() {
  LogEchoFailure(U8("Action ended while waiting for another process to complete"), ArgumentText());
}

bool ActionShellCommand::ActionLoggingChange(LoggingState state) {
  LogEcho(state == LOGGING_COMMAND_ONLY ? U8("Command Only Action Logging.")
                                        : U8("Normal Action Logging."),
          ArgumentText());
  SetLoggingState(state);
  return true;
}

// ---- conversions --------------------------------------------------------------------------

bool ActionShellCommand::UTF8ToLocal(const UStringRef<UTF8>& text, AutoUString<Local8Bit>& out,
                                     const char* caller) {
  return context_.UTF8ToLocal(text, out, caller);
}

bool ActionShellCommand::UTF8ToZqf(const UStringRef<UTF8>& text,
                                   AutoUString<IANANamedTextEncoding>& out, const char* caller) {
  return context_.UTF8ToZqf(text, out, caller);
}

bool ActionShellCommand::ZqfToUTF8(const UStringRef<IANANamedTextEncoding>& text,
                                   AutoUString<UTF8>& out, const char* caller) {
  return context_.ZqfToUTF8(text, out, caller);
}

bool ActionShellCommand::LocalToUTF8(const UStringRef<Local8Bit>& text, AutoUString<UTF8>& out,
                                     const char* caller) {
  return context_.LocalToUTF8(text, out, caller);
}

}  // namespace orv::commands
