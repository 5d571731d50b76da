// The commands that steer the running action (pause while, continue if, exit), leave a
// restart or shutdown to the action engine, lock the agent against actions, change its
// settings, administrators and sites, and restart the agent itself. Everything they change
// in the agent goes through the evaluation context; "client restart" starts the agent's own
// executable on a waiting thread and reads its exit code when that thread has ended.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/command_numbers.h"
#include "actions/commands/command_text.h"
#include "actions/commands/run_commands.h"
#include "actions/launch/worker_error.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/threads/thread.h"
#include "foundation/base/time/time_text.h"
#include "foundation/files/percent_coding.h"
#include "foundation/files/stored_vocabulary.h"

using namespace orv::launch;
using namespace orv::script;
using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::files;

namespace {

using command_text::Ref;
using command_text::Text;

const UStringRef<UTF8> kClientSection = U8("Client");
const UStringRef<UTF8> kCustomSitesSection = U8("CustomSites");
const UStringRef<UTF8> kAdministrativeRights = U8("__AdministrativeRights");

// The first arguments of a substituted text, unquoted ("" past the last one).
struct Arguments {
  explicit Arguments(const AutoUString<UTF8>& text) {
    ArgParser parser;
    values.push_back(Text(parser.GetFirstArg(text.Ref(), false)));
    for (int i = 1; i < kRead; ++i)
      values.push_back(Text(parser.GetNextArg(false)));
    while (!values.empty() && values.back().empty())
      values.pop_back();
  }
  std::string operator[](size_t i) const { return i < values.size() ? values[i] : std::string(); }
  static constexpr int kRead = 6;  // the most any of these commands reads
  std::vector<std::string> values;
};

// A date as the setting store takes it; throws what TextToTime throws.
Instant DateOf(const std::string& text) {
  return Instant(TextToTime(Ref(text)));
}

// Writes the value (clears the setting without one) as of the date text; false when the
// text is no time or the store refuses.
bool WriteDated(EvaluationContext& context, const UStringRef<UTF8>& section,
                const UStringRef<UTF8>& name, std::optional<UStringRef<UTF8>> value,
                const std::string& date) {
  try {
    Instant effective = DateOf(date);
    return value ? context.WriteDatedSetting(section, name, *value, effective)
                 : context.ClearDatedSetting(section, name, effective);
  } catch (const DebuggableException&) {
    return false;
  }
}

// Fails the line with the message.
bool Fail(ActionShellCommand& exec, const char* message) {
  exec.LogEchoFailure(Ref(message), exec.ArgumentText());
  return false;
}

}  // namespace

bool ParseExitCodeText(const std::string& text, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+'))
    negative = text[i++] == '-';
  if (i == text.size())
    return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    value = value * 10 + (text[i] - '0');
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
      return false;
  }
  if (negative)
    value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return false;
  out = int32_t(value);
  return true;
}

bool ParseDelayText(const std::string& text, uint32_t& out) {
  if (text.empty())
    return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + uint64_t(c - '0');
    if (value > std::numeric_limits<uint32_t>::max())
      return false;
  }
  out = uint32_t(value);
  return true;
}

bool ActionShellCommand::DispatchAgentState(CommandType type, PortableThread*& thread, bool& pause,
                                            uint32_t& restartDelay, bool& restartDelayGiven,
                                            bool restartSkip, const AutoUString<UTF8>& script,
                                            bool& handled) {
  handled = true;
  unsigned& index = contentIndex_;
  const LoggingState state = GetLoggingState();
  const UStringRef<UTF8> line = ArgumentText();
  switch (type) {
    case CMD_PAUSE_WHILE:
      return PauseCommand(pause);
    case CMD_CONTINUE_IF:
      return ContinueIfCommand();
    case CMD_EXIT:
      return ExitCommand(script);
    case CMD_RESTART:
    case CMD_SHUTDOWN:
      return RestartShutdown(restartDelay, restartDelayGiven, restartSkip);
    case CMD_ACTION_LOCK_UNTIL:
    case CMD_ACTION_LOCK_INDEFINITE:
    case CMD_ACTION_UNLOCK:
      return ActionLockCommand(type);
    case CMD_ACTION_MAY_REQUIRE_RESTART:
      if (!context_.IsAnyRestartPending()) {
        LogEchoSuccess(U8("No pending restart"), line);
        return true;
      }
      [[fallthrough]];
    case CMD_ACTION_REQUIRES_RESTART:
      return context_.ActionRequiresRestartCommand(line, index, secondId_, ArgParser(line), type,
                                                   state);
    case CMD_ACTION_REQUIRES_LOGIN:
    case CMD_ACTION_PARAMETER_QUERY:
      LogEchoSuccess(line);
      return true;
    case CMD_SETTING:
      return context_.SettingCommand(line, ArgParser(line), cActionLockSettingName,
                                     cActionLockIndefiniteValue, cActionLockUnlockedValue, index,
                                     type, state, contentEncoding_);
    case CMD_SETTING_DELETE:
      return context_.SettingDeleteCommand(line, ArgParser(line), cActionLockSettingName,
                                           cActionLockIndefiniteValue, cActionLockUnlockedValue,
                                           index, type, state, contentEncoding_);
    case CMD_ADMINISTRATOR_ADD:
      return context_.AdministratorAdd(line, ArgParser(line), index, type, state, contentEncoding_);
    case CMD_ADMINISTRATOR_DELETE:
      return context_.AdministratorDelete(line, ArgParser(line), index, type, state,
                                          contentEncoding_);
    case CMD_ADMINISTRATIVE_RIGHTS_ENABLE:
      return AdministrativeRightsCommand(U8("enabled"));
    case CMD_ADMINISTRATIVE_RIGHTS_DISABLE:
      return AdministrativeRightsCommand(U8("disabled"));
    case CMD_SUBSCRIBE:
      return context_.SubscribeCommand(line, index, secondId_, type, state);
    case CMD_UNSUBSCRIBE:
      return context_.UnsubscribeCommand(line, index, type, state);
    case CMD_CUSTOM_SITE_SUBSCRIBE:
      return CustomSiteCommand(true);
    case CMD_CUSTOM_SITE_UNSUBSCRIBE:
      return CustomSiteCommand(false);
    case CMD_NOTIFY_CLIENT:
      return context_.NotifyClientCommand(line, index, secondId_, type, state);
    case CMD_PARAMETER:
      return context_.ParameterCommand(line, index, type, state);
    case CMD_SITE_FORCE_EVALUATION:
      if (!context_.ReevaluateCommand()) {
        LogEchoFailure(U8("Site not found"), line);
        return false;
      }
      LogEchoSuccess(line);
      return true;
    case CMD_RELAY_SELECT:
      context_.ForceRelaySelectCommand();
      LogEchoSuccess(line);
      return true;
    case CMD_ENABLE_GATHERING:
      context_.SetGatherManualOnly(false);
      context_.SetGatherAllPending(true);
      LogEchoSuccess(line);
      return true;
    case CMD_CLIENT_CERTIFICATE_REFRESH: {
      AutoUString<UTF8> error;
      if (!context_.ClientRefreshCertificate(error)) {
        LogEchoFailure(error.Ref(), line);
        return false;
      }
      LogEchoSuccess(line);
      return true;
    }
    case CMD_CLIENT_RESTART:
      return ClientRestartCommand(thread);
    case CMD_PLUGIN_STORE:
      LogEchoFailure(U8("Command not supported on this platform"), line);
      return false;
    case CMD_APPENDFILE:
      return AppendfileCommand();
    case CMD_ACTION_USES_FILE_ENCODING:
      return ActionUsesFileEncodingCommand();
    case CMD_EXTRACT:
      return ExtractCommand();
    case CMD_UTILITY:
      return UtilityCommand();
    default:
      handled = false;
      return false;
  }
}

bool ActionShellCommand::PauseCommand(bool& pause) {
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  UStringRef<UTF8> value = TrimAsciiWhitespace(substituted.Ref());
  if (EqualIgnoringCase(value, U8("true"))) {
    pause = true;
    LogEchoPaused(ArgumentText());
    return true;
  }
  if (EqualIgnoringCase(value, U8("false"))) {
    pause = false;
    LogEchoNotPaused(ArgumentText());
    return true;
  }
  return false;
}

bool ActionShellCommand::ContinueIfCommand() {
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  if (EqualIgnoringCase(TrimAsciiWhitespace(substituted.Ref()), U8("true"))) {
    LogEchoSuccess(U8("evaluated true"), ArgumentText());
    return true;
  }
  LogEchoSuccess(U8("evaluated false"), ArgumentText());
  return false;
}

bool ActionShellCommand::ExitCommand(const AutoUString<UTF8>& script) {
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  UStringRef<UTF8> trimmed = TrimAsciiWhitespace(substituted.Ref());
  int32_t code = 0;
  if (!ParseExitCodeText(Text(trimmed), code))
    return Fail(*this, "Exit code is not a number");
  SetValidWaitExitCode(code);
  LogEchoSuccess(trimmed, ArgumentText());
  // The rest of the script, read by a parser of its own so this one stays where it is: a
  // further command ends the action here; only comments let it end by itself.
  ActionShellParser rest;
  rest.ResetParser();
  UStringRef<UTF8> text = script.Ref();
  try {
    while (rest.GetCommand(text))
      if (rest.CurrentCommand() != CMD_COMMENT)
        return false;
  } catch (const ActionSyntaxError&) {
    return false;  // what follows is a line, if not a well-formed one
  }
  return true;
}

bool ActionShellCommand::RestartShutdown(uint32_t& restartDelay, bool& restartDelayGiven,
                                         bool restartSkip) {
  context_.SaveChangedSites();
  if (restartSkip)
    return true;
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  restartDelayGiven = false;
  Arguments args(substituted);
  if (args.values.empty())
    return true;
  uint32_t delay = 0;
  if (!ParseDelayText(args[0], delay))
    return Fail(*this, "Invalid Delay");
  restartDelay = delay;
  restartDelayGiven = true;
  return true;
}

bool ActionShellCommand::ActionLockCommand(CommandType type) {
  if (context_.GetActionLockController() != InspectorSystemData::Console)
    return Fail(*this, "Lock controller is not console");
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  Arguments args(substituted);
  if (type == CMD_ACTION_LOCK_UNTIL) {
    if (args[0].empty() || args[1].empty())
      return Fail(*this, "Missing expiration or effective dates");
    bool written = false;
    try {
      DateOf(args[0]);  // the expiration must be a time, though it is stored as written
      written = WriteDated(context_, kClientSection, cActionLockSettingName, Ref(args[0]), args[1]);
    } catch (const DebuggableException&) {
    }
    context_.SettingChanged(cActionLockSettingName);
    if (!written)
      return Fail(*this, "Error parsing or writing to registry");
  } else {
    UStringRef<UTF8> value =
        type == CMD_ACTION_LOCK_INDEFINITE ? cActionLockIndefiniteValue : cActionLockUnlockedValue;
    bool written = !args[0].empty() &&
                   WriteDated(context_, kClientSection, cActionLockSettingName, value, args[0]);
    context_.SettingChanged(cActionLockSettingName);
    if (!written)
      return Fail(*this, "Failed setting action lock");
  }
  LogEchoSuccess(substituted.Ref());
  return true;
}

bool ActionShellCommand::AdministrativeRightsCommand(const UStringRef<UTF8>& value) {
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  Arguments args(substituted);
  if (args[0] != "on")
    return Fail(*this, "Missing 'on' keyword");
  if (args[1].empty())
    return Fail(*this, "Missing effective date");
  if (!WriteDated(context_, kClientSection, kAdministrativeRights, value, args[1]))
    return Fail(*this, "Error writing setting to settings store");
  context_.EvalResolveOperatorSites();
  LogEchoSuccess(substituted.Ref());
  return true;
}

bool ActionShellCommand::CustomSiteCommand(bool subscribe) {
  AutoUString<UTF8> substituted;
  if (!SubstituteArguments(substituted))
    return false;
  Arguments args(substituted);
  if (args[0].empty())
    return false;
  // "{tag} as {name} on {date}" subscribes, "{tag} on {date}" unsubscribes.
  if (subscribe && args[1] != "as")
    return Fail(*this, "Missing 'as' keyword");
  if (!context_.ValidSiteTag(Ref(args[0])))
    return Fail(*this, "Invalid sitetag");
  if (subscribe && args[2].empty())
    return Fail(*this, "Missing sitename");
  const size_t on = subscribe ? 3 : 1;
  if (args[on] != "on")
    return Fail(*this, "Missing 'on' keyword");
  if (args[on + 1].empty())
    return Fail(*this, "Missing effective date");
  bool written = false;
  if (subscribe) {
    try {
      // The name is escaped in the encoding of the site's content.
      std::string encodingName;
      context_.GetZQFSetName(encodingName);
      AutoUString<UTF8> siteName = PercentDecodeToUTF8WithEncoding(
          Ref(args[2]), IANANamedTextEncoding(encodingName), CharacterSet::StopOnInvalidCharacter);
      written = WriteDated(context_, kCustomSitesSection, Ref(args[0]), siteName.Ref(), args[4]);
    } catch (const DebuggableException&) {
    }
  } else {
    written = WriteDated(context_, kCustomSitesSection, Ref(args[0]), std::nullopt, args[2]);
  }
  if (!written)
    return Fail(*this, subscribe ? "Error writing custom site designator to registry"
                                 : "Error writing custom site setting to registry");
  context_.SetForceColumnUpdate();
  context_.EvalResolveCustomSites();
  LogEchoSuccess(substituted.Ref());
  return true;
}

bool ActionShellCommand::ClientRestartCommand(PortableThread*& thread) {
  // The process-wide outcome: the waiting thread may outlive this executor.
  ProcessLaunchResult& launch = CurrentProgramLaunch();
  launch.Reset();
  std::string executable = Text(context_.AgentExecutableLocation().PathRef().Ref());
  launch.currentCmdLine = CopiedUString<UTF8>(Ref("\"" + executable + "\" -restart"));
  if (executable.empty()) {
    LogEchoFailure(U8("Empty argv."), ArgumentText());
    return false;
  }
  // The argument vector is built here, not split from the command line, so a path with
  // blanks or quotes reaches the program whole.
  auto* block = new WaitForProcessParameters;
  block->argv = {executable, "-restart"};
  block->runAs.setupAsAgent(Overrides::VAL_COMPLETION_PROCESS);
  block->timeoutSeconds = currentTimeout_;
  block->terminateOnTimeout = currentTerminate_;
  block->result = &launch;
  PortableThread* started =
      PortableThread::CreatePortableThread(WaitForProcessThreadFunction, block);
  if (started == nullptr) {
    delete block;
    LogEchoFailure(U8("Thread creation failed"), ArgumentText());
    return false;
  }
  LogEchoStarted(ArgumentText());
  thread = started;
  return true;
}

bool ActionShellCommand::ClientRestartCommandCleanup() {
  const ProcessLaunchResult& launch = CurrentProgramLaunch();
  // Reached only when the agent outlived its own restart command: always a failure.
  if (launch.workerError != WORKER_NO_ERROR) {
    LogEchoFailure(launch.FailureText().Ref(), ArgumentText());
    return false;
  }
  if (!launch.exitCodeValid) {
    LogEchoFailure(U8("Unknown failure. Could not get exit code"), ArgumentText());
    return false;
  }
  const int code = launch.exitCode;
  SetValidWaitExitCode(code);
  const char* reason = " (Unknown failure)";
  switch (code) {
    case -4:
      reason = " (Cannot restart client)";
      break;
    case -3:
      reason = " (Cannot start client)";
      break;
    case -2:
      reason = " (Cannot stop client)";
      break;
    case -1:
      reason = " (No client process found)";
      break;
    default:
      break;
  }
  LogEchoFailure(Ref("Exit Code=" + std::to_string(code) + reason), ArgumentText());
  return false;
}

}  // namespace orv::commands
