#pragma once

// ActionShellCommand: carries out one action's script on the agent. It is the script
// parser (actions/script/action_shell_parser.h) plus what running needs: the evaluation
// context through which every command reaches the agent, the action's identity and folders,
// its download configuration and list, the override settings of program runs, the exit
// code of the last program, and what every command handler shares (dispatch, completion of
// commands that ran on a thread, the echo lines of the client log, paths, conversions and
// the decision of "if" conditions).
//
// The action engine builds one executor per script action and steps it: GetCommand, then
// ProcessBlockControl, then Execute for a line the parser did not consume; when Execute hands
// back a thread, the engine waits until it has completed and calls CleanUp. Execute answers
// whether the line succeeded; no exception leaves it (a handler's exception is reported to
// the context's ActionError as "Execute catch: {argument text}" and fails the line without
// an echo). Commands only the agent on other systems serves fail without an echo.
//
// Echo lines go through the context's log adapter: "{message} {keyword} {argument text}
// (action:{a})"; the argument text only under normal logging, the parenthesis only with a
// content index other than 0xFFFFFFFF.
//
// Paths: a path beginning with "/" names that location; any other path is below the
// working folder (the folder of the action's site).
//
// Threads: Execute, CleanUp and the echoes run on the main thread. A command that goes on on
// a thread hands its inputs to the thread before it starts and reads the results only after
// the thread has completed; one action runs at a time, so nothing here is locked.
//
// Example:
//   ActionShellCommand exec(context, actionId, index, 0, &configuration, &downloads, 0);
//   exec.SetWorkingFolder(siteFolder);
//   AutoUString<UTF8> script = ...;
//   while (exec.GetCommand(script)) {
//     uint32_t delta; bool staticDownload, dynamicItem;
//     if (exec.ProcessBlockControl(script, delta, staticDownload, dynamicItem, false))
//       continue;
//     PortableThread* thread = nullptr; bool pause = false; ...
//     if (!exec.Execute(thread, pause, delay, delayGiven, false, script, delta)) break;
//   }

#include <cstdint>
#include <memory>

#include "actions/commands/evaluation_context.h"
#include "actions/launch/process_wait.h"
#include "actions/script/action_shell_parser.h"
#include "actions/script/action_syntax_error.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::launch {
class ChildExecErrorReporter;
}  // namespace orv::launch
namespace orv::downloads {
class DownloadConfiguration;
}  // namespace orv::downloads
namespace orv::base {
class PortableThread;
}  // namespace orv::base
namespace orv::launch {
class UnixRunAs;
}  // namespace orv::launch

namespace orv::commands {

class DownloadList;
struct ProgramExecuteAttributes;

// What "utility" needs of the action's download list: marks the first download whose name
// equals the name exactly as a utility; false when no download has it. The downloads
// library implements it over its list.
class ActionDownloadMarks {
 public:
  virtual ~ActionDownloadMarks() = default;
  virtual bool MarkUtility(const base::UStringRef<base::UTF8>& name) = 0;
};

// An "if" or "elseif" condition whose relevance could not be substituted.
class SubstitutionError : public script::ActionSyntaxError {
 public:
  explicit SubstitutionError(uint16_t lineNumber,
                             const char* message = "Relevance substitution error.")
      : script::ActionSyntaxError(lineNumber, message) {}
};

class ActionShellCommand : public script::ActionShellParser {
 public:
  static constexpr uint32_t kNoContentIndex = 0xFFFFFFFF;

  // The context, configuration and list are borrowed and must outlive the executor; the
  // configuration and list may be null for an action without downloads (the download
  // commands then fail their line).
  ActionShellCommand(EvaluationContext& context, uint64_t actionId, uint32_t contentIndex,
                     uint64_t secondId, const orv::downloads::DownloadConfiguration* configuration,
                     const DownloadList* downloads, PragleSourceEncoding contentEncoding);
  ~ActionShellCommand() override;

  // Tells the context to reset, clears the execution state and reads the global overrides.
  void ResetShellCommand();

  // Executes the current command; see the overview. thread receives a started thread when
  // the command goes on after the step (null otherwise); pause is set when the same line is
  // to run again at the next step; the three restart values serve "restart" and "shutdown";
  // script is the rest of the script (read and advanced by the commands with bodies);
  // lineDelta the physical lines they consumed.
  bool Execute(base::PortableThread*& thread, bool& pause, uint32_t& restartDelay,
               bool& restartDelayGiven, bool restartSkip, base::AutoUString<base::UTF8>& script,
               uint32_t& lineDelta);
  // Completes a command whose thread has finished; true when it succeeded.
  bool CleanUp();

  // The folders the engine sets before the first step.
  void SetDownloadFolder(const files::FileLocation& folder) { downloadFolder_ = folder; }
  void SetWorkingFolder(const files::FileLocation& folder) { workingFolder_ = folder; }
  const files::FileLocation& DownloadFolder() const { return downloadFolder_; }
  const files::FileLocation& WorkingFolder() const { return workingFolder_; }

  // The location a command path names (UTF-8 or raw bytes).
  files::FileLocation ActionLocation(const base::UStringRef<base::UTF8>& path) const;
  files::FileLocation ActionLocation(const base::UStringRef<base::Binary8Bit>& path) const;
  // The path as messages show it: "<no path>" for an empty one, else the resolved path
  // (display form for raw bytes); the path as written (raw bytes: in hexadecimal) when it
  // cannot be resolved.
  base::AutoUString<base::UTF8> ActionLocationPathForLogging(
      const base::UStringRef<base::UTF8>& path) const;
  base::AutoUString<base::UTF8> ActionLocationPathForLogging(
      const base::UStringRef<base::Binary8Bit>& path) const;

  // The current command as "{keyword} {argument text}"; empty without keyword.
  base::AutoUString<base::UTF8> Echo() const;

  // The echo lines of the current command (see the overview).
  void LogEcho(const base::UStringRef<base::UTF8>& message,
               const base::UStringRef<base::UTF8>& text);
  void LogEchoStarted(const base::UStringRef<base::UTF8>& text);
  void LogEchoSuccess(const base::UStringRef<base::UTF8>& text);
  void LogEchoSuccess(const base::UStringRef<base::UTF8>& information,
                      const base::UStringRef<base::UTF8>& text);
  void LogEchoPaused(const base::UStringRef<base::UTF8>& text);
  void LogEchoNotPaused(const base::UStringRef<base::UTF8>& text);
  // Records the message as the action's last error, then echoes "Command failed (...)".
  void LogEchoFailure(const base::UStringRef<base::UTF8>& message,
                      const base::UStringRef<base::UTF8>& text);
  // Records "Invalid Relevance Clause", then echoes the substitution failure.
  void LogEchoSubstitutionFailure(const base::UStringRef<base::UTF8>& text);
  // The engine calls it when it destroys an action whose command still waits.
  void LogEchoAbortFailure();
  base::UStringRef<base::UTF8> GetLastErrorMessage() const {
    return context_.GetLastErrorMessage();
  }

  bool UTF8ToLocal(const base::UStringRef<base::UTF8>& text,
                   base::AutoUString<base::Local8Bit>& out, const char* caller);
  bool UTF8ToZqf(const base::UStringRef<base::UTF8>& text,
                 base::AutoUString<base::IANANamedTextEncoding>& out, const char* caller);
  bool ZqfToUTF8(const base::UStringRef<base::IANANamedTextEncoding>& text,
                 base::AutoUString<base::UTF8>& out, const char* caller);
  bool LocalToUTF8(const base::UStringRef<base::Local8Bit>& text,
                   base::AutoUString<base::UTF8>& out, const char* caller);

  // "action log command" (1) and "action log all" (0): echoes the change, then switches.
  bool ActionLoggingChange(LoggingState state);
  // Reads the override timeout and disposition settings into the global and current
  // values; false when they ask to terminate without a timeout.
  bool SetGlobalOverrides();
  void SetValidWaitExitCode(int32_t code) {
    exitCode_ = code;
    exitCodeValid_ = true;
  }
  void SetAdviceIndex(uint32_t index) { contentIndex_ = index; }

  // The file encoding of written files ("__createfile", "__appendfile"): the local encoding
  // after a reset; "action uses file encoding" names another, with or without "NoBOM".
  void SetFileEncoding(const base::IANANamedTextEncoding& encoding, bool specified, bool noBom) {
    fileEncoding_ = encoding;
    fileEncodingSpecified_ = specified;
    fileEncodingNoBom_ = noBom;
  }
  const base::IANANamedTextEncoding& FileEncoding() const { return fileEncoding_; }
  bool FileEncodingSpecified() const { return fileEncodingSpecified_; }
  bool FileEncodingNoBom() const { return fileEncodingNoBom_; }

  // The process-wide progress of a "quarantine" line over the engine's passes: 0 first pass
  // to send, 1 waiting for its answer, 2 second pass to send, 3 waiting for its answer.
  enum QuarantineLoopState {
    kQuarantineSend = 0,
    kQuarantineWait = 1,
    kQuarantineSendSecond = 2,
    kQuarantineWaitSecond = 3
  };
  static QuarantineLoopState CurrentQuarantineLoopState();
  // True while an "agent interface" line waits for its answer.
  static bool WaitingForPassthroughResponse();

  // The state the engine reads after a step.
  int32_t ExitCode() const { return exitCode_; }
  bool ExitCodeValid() const { return exitCodeValid_; }
  uint32_t ThreadFailureCode() const { return threadFailureCode_; }
  // True while a here-document or appendfile line is being substituted.
  bool SubstitutionFlag() const { return substituting_; }
  uint32_t CurrentTimeout() const { return currentTimeout_; }
  bool CurrentTerminate() const { return currentTerminate_; }
  uint32_t GlobalTimeout() const { return globalTimeout_; }
  bool GlobalTerminate() const { return globalTerminate_; }
  uint32_t ContentIndex() const { return contentIndex_; }
  uint64_t ActionId() const { return actionId_; }
  uint64_t SecondId() const { return secondId_; }
  const orv::downloads::DownloadConfiguration* Configuration() const { return configuration_; }
  const DownloadList* Downloads() const { return downloads_; }
  PragleSourceEncoding ContentEncoding() const { return contentEncoding_; }
  EvaluationContext& Context() const { return context_; }

  // The argument text substituted (false, with the substitution failure echoed, when it
  // cannot be).
  bool SubstituteArguments(base::AutoUString<base::UTF8>& substituted);

  // ---- agent state and file content (agent_state_commands.cpp, file_content_commands.cpp)
  // The download marks "utility" uses (borrowed; null: every "utility" line fails).
  void SetDownloadMarks(ActionDownloadMarks* marks) { downloadMarks_ = marks; }
  // What "extract" may unpack from one archive at most, in bytes.
  static constexpr uint64_t kDefaultExtractSizeLimit = uint64_t(2) << 30;
  void SetExtractSizeLimit(uint64_t bytes) { extractSizeLimit_ = bytes; }

 protected:
  bool EvaluateCondition(const base::UStringRef<base::UTF8>& condition) override;

 private:
  bool Dispatch(base::PortableThread*& thread, bool& pause, uint32_t& restartDelay,
                bool& restartDelayGiven, bool restartSkip, base::AutoUString<base::UTF8>& script,
                uint32_t& lineDelta);
  // A command this agent does not carry out yet: fails with its echo.

  // The agent-state, control and file content commands; handled false for any other type.
  bool DispatchAgentState(CommandType type, base::PortableThread*& thread, bool& pause,
                          uint32_t& restartDelay, bool& restartDelayGiven, bool restartSkip,
                          const base::AutoUString<base::UTF8>& script, bool& handled);
  bool PauseCommand(bool& pause);
  bool ContinueIfCommand();
  bool ExitCommand(const base::AutoUString<base::UTF8>& script);
  bool RestartShutdown(uint32_t& restartDelay, bool& restartDelayGiven, bool restartSkip);
  bool ActionLockCommand(CommandType type);
  bool AdministrativeRightsCommand(const base::UStringRef<base::UTF8>& value);
  // "custom site subscribe" (true) and "custom site unsubscribe".
  bool CustomSiteCommand(bool subscribe);
  bool ClientRestartCommand(base::PortableThread*& thread);
  bool ClientRestartCommandCleanup();
  void ResetFileContentState();
  bool AppendfileCommand();
  bool ActionUsesFileEncodingCommand();
  bool ExtractCommand();
  bool UtilityCommand();

  // The file and folder commands (file_commands.cpp).
  bool Delete();
  bool Copy();
  bool Move();
  bool FolderCreate();
  bool FolderDelete();
  bool DeleteBin();
  bool CopyBin();
  bool MoveBin();
  bool FolderCreateBin();
  bool FolderDeleteBin();
  bool ValidateHexArg(const base::UStringRef<base::UTF8>& argument, const char* label,
                      const base::UStringRef<base::UTF8>& substituted);

  // The agent-to-agent commands (peer_commands.cpp): "quarantine", "agent interface" and
  // "reset a2a agent". The first two set pause while the other agent has not answered.
  bool DoQuarantine(bool& pause);
  bool SyncRemediation(bool& pause);
  bool DoResetEdrAgent();
  bool SendQuarantineRequest(bool& pause, const base::UStringRef<base::UTF8>& line,
                             script::ArgParser args, base::UStringRef<base::UTF8> afterProduct);
  bool CollectQuarantineResponse(bool& pause, const base::UStringRef<base::UTF8>& line);
  bool ShouldAdvanceOrLogFailure(bool& pause, const base::UStringRef<base::UTF8>& line,
                                 const base::UStringRef<base::UTF8>& message, int32_t code);
  bool QuarantineFailure(const base::UStringRef<base::UTF8>& message,
                         const base::UStringRef<base::UTF8>& line, int32_t code);
  void ResetAllDoQuarantineStates();

  // The download commands (download_commands.cpp). type: 0 "download", 1 "download as",
  // 2 "download now as". A download now starts a thread (returned in thread) whose end
  // DownloadCommandCleanup completes.
  bool DownloadCommand(base::PortableThread*& thread, int type);
  bool DownloadCommandCleanup();
  bool PrefetchCommand();

  // The program commands (run_commands.cpp). The two unused arguments of run and wait keep
  // the handlers' shape; they change nothing here.
  bool Win32Command(unsigned flags, bool hidden);
  bool Win32CommandW(base::PortableThread*& thread, unsigned flags, bool hidden);
  bool ProgramExecute(base::PortableThread*& thread, const ProgramExecuteAttributes& attributes,
                      const base::UStringRef<base::UTF8>& loggingCommandLine);
  bool CheckAttributes(const ProgramExecuteAttributes& attributes,
                       const base::UStringRef<base::UTF8>& loggingCommandLine);
  bool checkWin32CommandChildExecStatus(launch::ChildExecErrorReporter& reporter,
                                        const base::UStringRef<base::UTF8>& commandLine);
  bool Win32CommandWCleanup();
  // Launches the current program at once and checks that it executed.
  bool LaunchWithoutWaiting(const launch::UnixRunAs& runAs,
                            const base::UStringRef<base::UTF8>& loggingCommandLine);
  // Starts the waiting thread for the current launch; false (echoed) when it cannot.
  bool StartWaitingThread(base::PortableThread*& thread, launch::UnixRunAs& runAs,
                          const base::UStringRef<base::UTF8>& loggingCommandLine);
  // With the rpm conflict setting on, a "rpm " command line is waited for here.
  void WaitForRpm(base::PortableThread* thread, const base::UStringRef<base::UTF8>& commandLine);

  // The commands with bodies (script_blocks.cpp).
  bool CreateFileCommand(base::AutoUString<base::UTF8>& script, uint32_t& lineDelta);
  bool OverrideCommand(base::PortableThread*& thread, base::AutoUString<base::UTF8>& script,
                       uint32_t& lineDelta);

  EvaluationContext& context_;
  uint64_t actionId_;
  uint32_t contentIndex_;
  uint64_t secondId_;
  const orv::downloads::DownloadConfiguration* configuration_;
  const DownloadList* downloads_;
  PragleSourceEncoding contentEncoding_;

  files::FileLocation downloadFolder_;
  files::FileLocation workingFolder_;

  uint32_t currentTimeout_ = 0;
  bool currentTerminate_ = false;
  uint32_t globalTimeout_ = 0;
  bool globalTerminate_ = false;
  int32_t exitCode_ = 0;
  bool exitCodeValid_ = false;
  uint32_t threadFailureCode_ = 0;
  bool substituting_ = false;
  // The download-now transfer of the current line, shared with its thread.
  std::shared_ptr<struct DownloadNowState> downloadNow_;

  base::IANANamedTextEncoding fileEncoding_;
  bool fileEncodingSpecified_ = false;
  bool fileEncodingNoBom_ = false;

  ActionDownloadMarks* downloadMarks_ = nullptr;
  uint64_t extractSizeLimit_ = kDefaultExtractSizeLimit;
  bool appendfileStarted_ = false;
  files::FileLocation appendfileLocation_;
};

}  // namespace orv::commands
