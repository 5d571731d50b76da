#include "actions/commands/run_commands.h"

#include <string>
#include <utility>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/relevance_substitution.h"
#include "actions/launch/child_process.h"
#include "actions/launch/worker_error.h"
#include "foundation/base/text/text_ops.h"
#include "foundation/base/threads/thread.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/option_ids.h"

using namespace orv::launch;
using namespace orv::script;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::settings;

namespace orv::commands {

namespace {

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Plain(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

}  // namespace

ProcessLaunchResult& CurrentProgramLaunch() {
  // Never destroyed: a waiting thread may still write to it while the process ends.
  static ProcessLaunchResult* const launch = new ProcessLaunchResult;
  return *launch;
}

// The launch results reset and the line substituted into the current command line; false
// (the substitution failure echoed) when it cannot be.
static bool NewCommandLine(ActionShellCommand& exec) {
  ProcessLaunchResult& launch = CurrentProgramLaunch();
  launch.Reset();
  launch.currentCmdLine = UStringRef<UTF8>();
  AutoUString<UTF8> line;
  if (!exec.SubstituteArguments(line))
    return false;
  launch.currentCmdLine = line.Ref();
  return true;
}

// The current command line as program arguments; false ("Empty argv." echoed) without any.
static bool SplitCommandLine(ActionShellCommand& exec, std::vector<std::string>& argv,
                             const UStringRef<UTF8>& loggingCommandLine) {
  argv = RelevanceSubstitution::CommandLineArguments(CurrentProgramLaunch().currentCmdLine.Ref());
  if (!argv.empty())
    return true;
  exec.LogEchoFailure(U8("Empty argv."), loggingCommandLine);
  return false;
}

bool ActionShellCommand::Win32Command(unsigned /*flags*/, bool /*hidden*/) {
  if (!NewCommandLine(*this))
    return false;
  UnixRunAs runAs;
  runAs.setupAsAgent(Overrides::VAL_COMPLETION_NONE);
  return LaunchWithoutWaiting(runAs, CurrentProgramLaunch().currentCmdLine.Ref());
}

bool ActionShellCommand::Win32CommandW(PortableThread*& thread, unsigned /*flags*/,
                                       bool /*hidden*/) {
  if (!NewCommandLine(*this))
    return false;
  UnixRunAs runAs;
  runAs.setupAsAgent(Overrides::VAL_COMPLETION_PROCESS);
  return StartWaitingThread(thread, runAs, CurrentProgramLaunch().currentCmdLine.Ref());
}

bool ActionShellCommand::LaunchWithoutWaiting(const UnixRunAs& runAs,
                                              const UStringRef<UTF8>& loggingCommandLine) {
  ProcessLaunchResult& launch = CurrentProgramLaunch();
  std::vector<std::string> argv;
  if (!SplitCommandLine(*this, argv, loggingCommandLine))
    return false;
  try {
    ChildExecErrorReporter reporter;
    int workerError = WORKER_NO_ERROR, errorNumber = 0;
    pid_t pid = CreateUnixProcess(std::move(argv), runAs, workerError, errorNumber, reporter);
    if (pid == 0) {
      launch.workerError = workerError;
      launch.workerErrorNo = errorNumber;
      LogEchoFailure(WorkerErrorText(workerError, errorNumber).Ref(), loggingCommandLine);
      return false;
    }
    launch.processId = pid;
    if (!checkWin32CommandChildExecStatus(reporter, loggingCommandLine))
      return false;
  } catch (...) {
    LogEchoFailure(U8("Process creation failed"), loggingCommandLine);
    return false;
  }
  LogEchoSuccess(loggingCommandLine);
  return true;
}

bool ActionShellCommand::checkWin32CommandChildExecStatus(ChildExecErrorReporter& reporter,
                                                          const UStringRef<UTF8>& commandLine) {
  ProcessLaunchResult& launch = CurrentProgramLaunch();
  ChildExecCheckWorkerStatus(reporter, launch.workerError, launch.workerErrorNo);
  if (launch.workerError == WORKER_NO_ERROR)
    return true;
  LogEchoFailure(WorkerErrorText(launch.workerError, launch.workerErrorNo).Ref(), commandLine);
  return false;
}

bool ActionShellCommand::StartWaitingThread(PortableThread*& thread, UnixRunAs& runAs,
                                            const UStringRef<UTF8>& loggingCommandLine) {
  ProcessLaunchResult& launch = CurrentProgramLaunch();
  std::vector<std::string> argv;
  if (!SplitCommandLine(*this, argv, loggingCommandLine))
    return false;
  auto* block = new WaitForProcessParameters;
  block->runAs.Seize(runAs);
  block->argv = std::move(argv);
  block->timeoutSeconds = currentTimeout_;
  block->terminateOnTimeout = currentTerminate_;
  block->result = &launch;
  thread = PortableThread::CreatePortableThread(WaitForProcessThreadFunction, block);
  if (thread == nullptr) {
    delete block;
    LogEchoFailure(U8("Thread creation failed"), loggingCommandLine);
    return false;
  }
  LogEchoStarted(loggingCommandLine);
  WaitForRpm(thread, loggingCommandLine);
  return true;
}

void ActionShellCommand::WaitForRpm(PortableThread* thread, const UStringRef<UTF8>& commandLine) {
  if (!StartsWith(commandLine, U8("rpm ")) ||
      !GetOptionValueBoolean(BooleanOptionId::ORVClient_ActionManager_RPMConflictExists))
    return;
  LogEcho(U8("Waiting for rpm completion."), ArgumentText());
  while (!context_.GetStopRequest() && !thread->IsCompleted())
    context_.Sleep(1000);
}

bool ActionShellCommand::Win32CommandWCleanup() {
  ProcessLaunchResult& launch = CurrentProgramLaunch();
  if (launch.workerError != WORKER_NO_ERROR) {
    if (launch.workerError == WORKER_PROCESS_KILLED_AFTER_TIMEOUT)
      threadFailureCode_ = 1;
    else if (launch.workerError == WORKER_PROCESS_ABANDONED_AFTER_TIMEOUT)
      threadFailureCode_ = 2;
    LogEchoFailure(launch.FailureText().Ref(), launch.currentCmdLine.Ref());
    return false;
  }
  exitCode_ = launch.exitCode;
  exitCodeValid_ = launch.exitCodeValid;
  if (launch.exitCodeValid)
    LogEchoSuccess(Ref("Exit Code=" + std::to_string(launch.exitCode)),
                   launch.currentCmdLine.Ref());
  else
    LogEchoSuccess(launch.currentCmdLine.Ref());
  return true;
}

bool ActionShellCommand::CheckAttributes(const ProgramExecuteAttributes& /*attributes*/,
                                         const UStringRef<UTF8>& /*loggingCommandLine*/) {
  // Priority, window and administrator attributes mean nothing here; every set is taken.
  return true;
}

bool ActionShellCommand::ProgramExecute(PortableThread*& thread,
                                        const ProgramExecuteAttributes& attributes,
                                        const UStringRef<UTF8>& loggingCommandLine) {
  thread = nullptr;
  ProcessLaunchResult& launch = CurrentProgramLaunch();
  launch.Reset();
  launch.currentCmdLine = attributes.commandLine.Ref();
  if (!CheckAttributes(attributes, loggingCommandLine))
    return false;

  UnixRunAs runAs;
  switch (attributes.runas) {
    case Overrides::VAL_RUNAS_AGENT:
      runAs.setupAsAgent(attributes.completion);
      break;
    case Overrides::VAL_RUNAS_CURRENTUSER:
      if (!runAs.setupAsCurrentUser(attributes.completion)) {
        LogEchoFailure(U8("RunAsCurrentUser: No current user session"), loggingCommandLine);
        return false;
      }
      break;
    case Overrides::VAL_RUNAS_LOCALUSER:
      if (attributes.user != Overrides::VAL_USER_GIVEN || attributes.userName.SizeInUnits() == 0) {
        LogEchoFailure(U8("RunAsLocalUser: No user name specified "), loggingCommandLine);
        return false;
      }
      if (!runAs.setupAsLocalUser(attributes.completion, Plain(attributes.userName.Ref()))) {
        AutoUString<UTF8> message =
            MakeUString(U8("RunAsLocalUser: No local credentials found for user '"));
        message += attributes.userName.Ref();
        message += U8("'");
        LogEchoFailure(message.Ref(), loggingCommandLine);
        return false;
      }
      break;
    default:
      LogEchoFailure(U8("ProgramExecute: Invalid attributes for RunAs command"),
                     loggingCommandLine);
      return false;
  }

  if (attributes.completion == Overrides::VAL_COMPLETION_PROCESS ||
      attributes.completion == Overrides::VAL_COMPLETION_JOB)
    return StartWaitingThread(thread, runAs, loggingCommandLine);
  return LaunchWithoutWaiting(runAs, loggingCommandLine);
}

}  // namespace orv::commands
