#pragma once

// ActiveAction: the one action the engine is running. The engine creates it once an action
// passed its tests, calls DoWork once per pass and, as soon as Completed() is true, reads
// the results (state, exit code, restart request, aborted flag) and destroys it.
//
// Three kinds of content run here (ActiveContentKindOf):
//   action script   stepped line by line through the executor ActionShellCommand; as many
//                   lines run per call as can until one waits, fails, a stop of the agent is
//                   requested or the script ends
//   shell script    written to a file of the agent's data folder (line ends made LF, mode
//                   0700) and run as one child process, waited for on a thread of its own;
//                   its first line chooses the interpreter
//   anything else   ends Failed with code 226 at once
// The same class makes the failure record of a badly formed action (it runs nothing) and
// the agent's own "client restart" action (nothing is written for it anywhere).
//
// Working folder. The process's current folder is never changed: the executor resolves
// relative paths against the site folder, and the shell-script child changes its own folder
// to it between fork and exec. For the life of a normal action the site folder is also the
// base folder of relative file and folder names in the agent's evaluation context
// (relevance/types/file_base_folder_context.h), so that the action's relevance, "continue
// if" lines and substitutions read its folder as their current one; the previous base
// folder comes back when the action is destroyed.
//
// Children. While an ActiveAction exists, SIGCHLD has an empty handler, so the agent's
// reaping handler does not take the exit status of the action's children. A child that a
// thread waits for (a shell script, a waited program) is collected by that thread. When the
// action is destroyed the saved handler comes back and the programs the action left to run
// on their own that have ended are collected, each by its own process id: a child the
// action did not start (the query co-process, the user interface's children) is never
// waited for here. The child of a shell script sits in a process group of its own.
//
// Client-log lines of this file: "Script ended (exit code = N) (pragle I)", "Script ended
// no valid exit code (pragle I)", "Error executing script {path}: {worker error text}",
// "Error transcoding script {path}".
//
// The notation, the message's flags and the agent's persisted running action are written
// through ActiveActionRecords, which the engine supplies (NotationActionRecords over the
// advice list and the options store); null writes nothing.
//
// Example:
//   NotationActionRecords records;
//   ActiveAction action(ActiveAction::Setup{.actionId = 5, .adviceIndex = 3, .script = text,
//                       .kind = ActiveContentKindOf(type), .siteFolder = folder, ...},
//                       context, &records);
//   while (!action.Completed()) action.DoWork();   // one call per engine pass
//   engine.SetActiveAction(std::make_unique<ActiveAction>(...));   // or the engine steps it
//
// Threads: everything runs on the main thread except the shell-script thread, which shares
// one reference-counted result block with the action: the action reads it only after the
// thread reported itself finished, so a thread that outlives its action still writes to
// live memory.

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "actions/engine/action_manager.h"
#include "foundation/base/errors/debuggable_exception.h"
#include "foundation/base/text/ustring.h"
#include "foundation/files/file_location.h"

namespace orv::files {
class CpuBudget;
}  // namespace orv::files
namespace orv::downloads {
class DownloadConfiguration;
}  // namespace orv::downloads
namespace orv::commands {
class DownloadList;
}  // namespace orv::commands
namespace orv::base {
class PortableThread;
}  // namespace orv::base
namespace orv::registry {
class Site;
}  // namespace orv::registry

namespace orv::action_engine {

enum class ActiveActionState : std::uint8_t {
  Waiting = 0,        // a command thread or the shell-script thread runs
  Running = 1,        // lines remain, or the shell script is to be started
  Completed = 2,      // final; Aborted() tells whether every line succeeded
  Failed = 3,         // final; the action never ran, FailureCode() tells why
  CommandFailed = 4,  // final; a waiting command ended in an error (CommandErrorCode())
};

enum class ActiveContentKind : std::uint8_t { ActionScript, ShellScript, Other };
// "application/x-pragle-windows-shell" is an action script; "application/x-sh" and
// "application/octet-stream" are shell scripts; letter case does not matter.
ActiveContentKind ActiveContentKindOf(const base::UStringRef<base::UTF8>& mimeType);

namespace active_action_codes {
inline constexpr std::uint8_t badlyFormed = 226;    // also: content that cannot run
inline constexpr std::uint8_t commandKilled = 238;  // a waited program killed after time-out
inline constexpr std::uint8_t commandFailed = 239;  // any other failed waiting command
}  // namespace active_action_codes

// A shell script's text has no form in the local encoding.
class ScriptTranscodingError : public base::DebuggableException {};
// A shell script's file cannot be written; the next step tries again.
class ScriptFileError : public base::DebuggableException {};

// What the running action writes about itself outside the executor.
class ActiveActionRecords {
 public:
  virtual ~ActiveActionRecords() = default;
  // A run starts (or a failure record is made): the message's state becomes active, the
  // message counts as failed until it completes, and the running action is persisted with
  // the failure code (0 for a run).
  virtual void ActionStarted(std::uint64_t actionId, std::uint32_t adviceIndex,
                             std::uint8_t failureCode, std::uint16_t line) = 0;
  virtual void LineChanged(std::uint32_t adviceIndex, std::uint16_t line) = 0;
  // The exit code that the running action's state states (the last waited program's) changed:
  // the report's analysis of the action states it anew.
  virtual void ExitCodeChanged(std::uint32_t adviceIndex) = 0;
  // The message is marked failed (content that cannot run).
  virtual void MarkFailed(std::uint32_t adviceIndex) = 0;
  // The run ends (at its completion, else when the object ends): the state becomes inactive,
  // with its end time, and the failed bit and code when failed.
  virtual void ActionEnded(std::uint32_t adviceIndex, bool failed, std::uint8_t code) = 0;
};

// The records over the advice list's notations and the agent's options store.
class NotationActionRecords : public ActiveActionRecords {
 public:
  void ActionStarted(std::uint64_t actionId, std::uint32_t adviceIndex, std::uint8_t failureCode,
                     std::uint16_t line) override;
  void LineChanged(std::uint32_t adviceIndex, std::uint16_t line) override;
  void ExitCodeChanged(std::uint32_t adviceIndex) override;
  void MarkFailed(std::uint32_t adviceIndex) override;
  void ActionEnded(std::uint32_t adviceIndex, bool failed, std::uint8_t code) override;
};

// The shell-script thread's outcome (worker_error.h types: 2 no script file, 4 fork failed,
// 5 waiting failed, 14 exec failed).
struct ShellScriptOutcome {
  int workerError = 0;
  int workerErrorNo = 0;
  int exitCode = 0;
  bool exitCodeValid = false;
  pid_t processId = 0;  // the child, once forked
};

// Runs the program argv[0] (a path) with argv as a child whose current folder is folder
// (unchanged when empty), in a process group of its own, and waits for it; the outcome goes
// to outcome. Blocks the calling thread.
void WaitAndExecuteArgv(const std::vector<std::string>& argv, const std::string& folder,
                        ShellScriptOutcome& outcome);

// The line ends of a shell script made LF (CR LF and a lone CR each become one LF); lines
// counts them plus one.
std::string ConvertScriptLineEnds(const std::string& text, std::uint16_t& lines);

// The saved SIGCHLD action while the empty handler is installed; restores it, then collects
// the children it was given that have ended.
class SigChldNoReap {
 public:
  SigChldNoReap();
  ~SigChldNoReap();
  SigChldNoReap(const SigChldNoReap&) = delete;
  SigChldNoReap& operator=(const SigChldNoReap&) = delete;
  // A child this action started and nobody waits for; collected at destruction once it
  // has ended (one still running is left to the restored handler).
  void Started(pid_t pid);

 private:
  struct sigaction saved_ {};
  bool installed_ = false;
  std::vector<pid_t> children_;
};

class ActiveAction : public RunningAction {
 public:
  struct Setup {
    std::uint64_t actionId = 0;
    std::uint32_t adviceIndex = 0;
    std::string script;  // UTF-8
    ActiveContentKind kind = ActiveContentKind::ActionScript;
    const registry::Site* site = nullptr;    // the issuing site, for the client-log header
    files::FileLocation siteFolder;          // the working folder
    files::FileLocation siteNotationFolder;  // handed to the executor as its download folder
    files::FileLocation dataFolder;          // where a shell script is written
    std::uint64_t originPragleId = 0;
    bool secureParameters = false;  // the action's parameters hold a secure one
    const downloads::DownloadConfiguration* downloadConfiguration = nullptr;
    const commands::DownloadList* downloadList = nullptr;
    script::ActionShellParser::CommandType restartType = script::ActionShellParser::CommandType(0);
    bool restartUseDelay = false;
    std::uint32_t restartDelaySeconds = 0;
    bool restartPreset = false;
  };
  static constexpr std::uint32_t kNoAdviceIndex = 0xFFFFFFFF;

  // A normal action. The context (and budget, may be null) must outlive the action.
  ActiveAction(Setup setup, commands::EvaluationContext& context, ActiveActionRecords* records,
               files::CpuBudget* budget = nullptr);
  // The failure record of a badly formed action (line 0, code 226 from the engine).
  ActiveAction(std::uint64_t actionId, std::uint32_t adviceIndex, std::uint16_t line,
               std::uint8_t failureCode, commands::EvaluationContext& context,
               ActiveActionRecords* records);
  // The agent's own restart action: the script "client restart", nothing recorded.
  static std::unique_ptr<ActiveAction> CreateClientRestartAction(
      commands::EvaluationContext& context, const registry::Site* site);
  ~ActiveAction() override;
  ActiveAction(const ActiveAction&) = delete;
  ActiveAction& operator=(const ActiveAction&) = delete;

  // One step (see the overview); never blocks on a program.
  void DoWork();
  // The engine's step: the slice is not used, pacing comes from the budget.
  bool DoWork(const base::TimeInterval& slice) override;
  // Completed, or an action script running with no command left (then the line is
  // advanced by one).
  bool ActionIsComplete() override;
  // The advice list loses entries [first, end): true when this action's message was among
  // them; a message behind them moves down.
  bool RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) override;
  // The agent stops: a "client restart" command waiting for that stop is done, and the
  // action is running again (ActionIsComplete then looks at the lines after it).
  void PrepareForResume() override;
  // The end as the action's state makes it (failed with its code when the action could not
  // be taken or its waiting command failed), once: the destruction records it when nothing
  // did. A write that raises passes on and leaves the end to the next call.
  void RecordEnd() override;

  // Adds count to the current line and records it (nothing for 0 or the restart action).
  void AdjustActiveActionLine(std::uint16_t count);

  bool Completed() const { return completed_; }
  ActiveActionState State() const { return state_; }
  void SetState(ActiveActionState state) { state_ = state; }
  bool Aborted() const override { return aborted_; }
  int32_t ExitCode() const override { return exitCode_; }
  bool ExitCodeValid() const override { return exitCodeValid_; }
  std::uint8_t FailureCode() const { return failureCode_; }
  std::uint32_t CommandErrorCode() const { return commandErrorCode_; }
  std::uint16_t ActiveLine() const { return activeLine_; }
  std::uint16_t ScriptLineCount() const { return scriptLineCount_; }
  script::ActionShellParser::CommandType RestartType() const override { return restartType_; }
  std::uint32_t RestartDelaySeconds() const override { return restartDelaySeconds_; }
  bool RestartUseDelay() const override { return restartUseDelay_; }
  bool RestartPreset() const override { return restartPreset_; }
  std::uint32_t AdviceIndex() const override { return adviceIndex_; }
  std::uint64_t ActionId() const override { return actionId_; }
  std::uint64_t GetOriginPragleId() const { return originPragleId_; }
  const registry::Site* GetSite() const override { return site_; }
  const files::FileLocation& SiteFolder() const { return siteFolder_; }
  const files::FileLocation& ScriptFile() const { return scriptFile_; }
  bool IsClientRestart() const { return noContent_; }
  commands::ActionShellCommand* Command() { return command_.get(); }
  const commands::ActionShellCommand* Command() const { return command_.get(); }

 private:
  ActiveAction(commands::EvaluationContext& context,
               const registry::Site* site);  // the restart action
  void StepScript();
  void EndScript(bool failed);
  void StartShellScript();
  void EndShellScript();
  void WriteScriptFile();
  void SetLine(std::uint16_t line);
  void SetExitCode(std::int32_t code, bool valid);
  void NoteLaunch();
  void LogLine(const std::string& text) const;
  void SetBaseFolder();
  void RestoreBaseFolder();

  commands::EvaluationContext& context_;
  ActiveActionRecords* records_ = nullptr;
  files::CpuBudget* budget_ = nullptr;
  const registry::Site* site_ = nullptr;
  std::uint64_t originPragleId_ = 0;
  base::AutoUString<base::UTF8> script_;
  std::string scriptText_;  // a shell script's text
  bool completed_ = false;
  files::FileLocation siteNotationFolder_;
  files::FileLocation siteFolder_;
  files::FileLocation dataFolder_;
  std::uint16_t activeLine_ = 0;
  std::uint16_t scriptLineCount_ = 0;
  ActiveContentKind kind_ = ActiveContentKind::ActionScript;
  base::PortableThread* waitThread_ = nullptr;
  bool commandPending_ = false;
  ActiveActionState state_ = ActiveActionState::Running;
  std::uint8_t failureCode_ = 0;
  std::uint32_t adviceIndex_ = kNoAdviceIndex;
  std::uint64_t actionId_ = 0;
  files::FileLocation scriptFile_;
  SigChldNoReap sigChld_;
  std::shared_ptr<ShellScriptOutcome> shellOutcome_;
  pid_t lastLaunch_ = 0;
  std::unique_ptr<commands::ActionShellCommand> command_;
  script::ActionShellParser::CommandType restartType_ = script::ActionShellParser::CommandType(0);
  std::uint32_t restartDelaySeconds_ = 0;
  bool restartUseDelay_ = false;
  bool restartPreset_ = false;
  bool aborted_ = false;
  bool noContent_ = false;
  int32_t exitCode_ = 0;
  bool exitCodeValid_ = false;
  std::uint32_t commandErrorCode_ = 0;
  bool endRecorded_ = false;
  bool baseFolderSet_ = false;
  files::FileLocation previousBaseFolder_;
};

}  // namespace orv::action_engine
