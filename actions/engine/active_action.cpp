#include "actions/engine/active_action.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "actions/commands/run_commands.h"
#include "actions/launch/child_process.h"
#include "actions/launch/worker_error.h"
#include "runtime/control/client_log.h"
#include "runtime/control/diagnostic_log.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/errors/current_exception_text.h"
#include "foundation/base/threads/thread.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/advice_list.h"
#include "content/evaluation/notation_cache.h"
#include "content/evaluation/velkor_context.h"
#include "trust/registry/site.h"
#include "foundation/files/cpu_budget.h"
#include "relevance/types/file_base_folder_context.h"
#include "ui/agent/pelm_offer_manager.h"

using namespace orv::commands;
using namespace orv::launch;
using namespace orv::script;
using namespace orv::agent_ui;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::types;
using namespace orv::base;
using namespace orv::files;

namespace {

std::string Text(const UStringRef<UTF8>& text) {
  return std::string(reinterpret_cast<const char*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> Ref(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string LocationPath(const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

// Catches SIGCHLD without reaping: while an action exists its children must stay waitable,
// and a handler (unlike SIG_IGN) keeps the kernel from reaping them by itself.
extern "C" void HandleSigChld(int) {}

// Only one script thread runs at a time; the counter makes each script file's name new.
std::atomic<unsigned> gScriptFileCounter{0};

struct ScriptThreadBlock {
  std::shared_ptr<ShellScriptOutcome> outcome;
  std::string path;
  std::string folder;
};

void WaitForScriptThreadFunction(void* argument) {
  std::unique_ptr<ScriptThreadBlock> block(static_cast<ScriptThreadBlock*>(argument));
  if (block->path.empty()) {
    block->outcome->workerError = WORKER_COMMAND_EMPTY;
    return;
  }
  WaitAndExecuteArgv({block->path}, block->folder, *block->outcome);
}

}  // namespace

ActiveContentKind ActiveContentKindOf(const UStringRef<UTF8>& mimeType) {
  std::string type = Lower(Text(mimeType));
  if (type == "application/x-pragle-windows-shell")
    return ActiveContentKind::ActionScript;
  if (type == "application/x-sh" || type == "application/octet-stream")
    return ActiveContentKind::ShellScript;
  return ActiveContentKind::Other;
}

std::string ConvertScriptLineEnds(const std::string& text, std::uint16_t& lines) {
  std::string out;
  out.reserve(text.size());
  unsigned count = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      out += '\n';
      ++count;
    } else {
      if (c == '\n')
        ++count;
      out += c;
    }
  }
  lines = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);
  return out;
}

void WaitAndExecuteArgv(const std::vector<std::string>& argv, const std::string& folder,
                        ShellScriptOutcome& outcome) {
  if (argv.empty()) {
    outcome.workerError = WORKER_COMMAND_EMPTY;
    return;
  }
  // Everything the child needs is made before the fork; it calls only async-signal-safe
  // functions afterwards.
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* dir = folder.empty() ? nullptr : folder.c_str();

  ChildExecErrorReporter reporter;
  try {
    reporter.init();
  } catch (const ChildExecErrorReporter::Error&) {
    ChildExecSaveError(reporter, outcome.workerError, outcome.workerErrorNo);
    return;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    outcome.workerError = WORKER_FORK_FAILED;
    outcome.workerErrorNo = errno;
    return;
  }
  if (pid == 0) {
    // Nothing but the standard descriptors and the reporter's pipe may reach the script.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 1024; ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::setpgid(0, 0);
    if (dir != nullptr && ::chdir(dir) != 0) {
      reporter.reportChildExecFailure(errno);
      ::_exit(1);
    }
    ::execv(args[0], args.data());
    reporter.reportChildExecFailure(errno);
    ::_exit(1);
  }
  outcome.processId = pid;
  ChildExecCheckWorkerStatus(reporter, outcome.workerError, outcome.workerErrorNo);
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (r < 0) {
    if (errno != ECHILD && outcome.workerError == 0) {
      outcome.workerError = WORKER_UNEXPECTED_SIGNAL;
      outcome.workerErrorNo = errno;
    }
  } else if (WIFEXITED(status)) {
    outcome.exitCode = SignExtendExitCode(WEXITSTATUS(status));
    outcome.exitCodeValid = true;
  }
  reporter.Close();
}

// ---- SigChldNoReap ------------------------------------------------------------------------

SigChldNoReap::SigChldNoReap() {
  struct sigaction quiet {};
  quiet.sa_handler = HandleSigChld;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  installed_ = ::sigaction(SIGCHLD, &quiet, &saved_) == 0;
}

SigChldNoReap::~SigChldNoReap() {
  if (installed_)
    ::sigaction(SIGCHLD, &saved_, nullptr);
  // By process id only: the exit status of any other child belongs to whoever started it.
  for (pid_t pid : children_) {
    pid_t r;
    while ((r = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
  }
}

void SigChldNoReap::Started(pid_t pid) {
  if (pid <= 0)
    return;
  for (pid_t p : children_)
    if (p == pid)
      return;
  children_.push_back(pid);
}

// ---- NotationActionRecords ----------------------------------------------------------------

namespace {

constexpr std::uint16_t kFailedBit = 0x1;
constexpr std::uint16_t kStartedBit = 0x400;
constexpr std::uint16_t kExitCodeBit = 0x4000;

bool IsGroupLeader(const MessageLocation& m) {
  return m.Has(MessageFlag::multiActionGroup) && !m.Has(MessageFlag::leaf);
}

}  // namespace

void NotationActionRecords::ActionStarted(std::uint64_t actionId, std::uint32_t adviceIndex,
                                          std::uint8_t failureCode, std::uint16_t line) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex < list.Count()) {
    MessageLocation& m = list.At(adviceIndex);
    {
      NotationReference n(m);
      ActionState& s = n.Set()->GetActionState();
      const bool leader = IsGroupLeader(m);
      std::uint16_t current = s.CurrentLine();
      s.actionFlags = static_cast<std::uint16_t>((s.actionFlags & ~kFailedBit) | kStartedBit);
      if (!leader)
        s.actionFlags = static_cast<std::uint16_t>(s.actionFlags & ~kExitCodeBit);
      s.actionCode = 0;
      s.CountStart();
      s.SetStartTime(Instant::Now());
      if (leader) {
        s.SetEndLine(0xFFFF);
        s.SetCurrentLine(current);
      } else {
        s.SetExitCode(0);
        s.SetCurrentLine(line);
      }
    }
    if (!m.Has(MessageFlag::failed))
      m.SetFailed(true);
    if (!m.Has(MessageFlag::failedValid))
      m.SetFailedValid(true);
    if (m.Has(MessageFlag::becameApplicable))
      m.SetBecameApplicable(false);
  }
  OptionsManager& options = OptionsManager::The();
  // The marks of an earlier run go before the record names this one: its start is not in
  // the history yet, and it has not ended.
  options.SetActiveActionStartKept(false);
  options.SetActiveActionEnded(false);
  options.SetActiveActionPeriodEnded(false);
  options.SetActiveActionEndLine(0);
  options.SetActiveActionEndTime(Instant());
  options.SetActiveActionId(actionId, failureCode);
  options.SetActiveActionFailedState(true);
  // What an earlier stop recorded belongs to an earlier run: an agent killed during this
  // one must not find this run marked as ended.
  options.SetActiveActionComplete(false);
  options.SetActiveActionLastWaitExitCode(0, false);
}

void NotationActionRecords::LineChanged(std::uint32_t adviceIndex, std::uint16_t line) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex >= list.Count())
    return;
  NotationReference n(list.At(adviceIndex));
  n.Set()->GetActionState().SetCurrentLine(line);
}

void NotationActionRecords::ExitCodeChanged(std::uint32_t adviceIndex) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex >= list.Count())
    return;
  // A change of the notation: the report is marked pending, and the change date makes the
  // action's analysis due again.
  NotationReference n(list.At(adviceIndex));
  n.Set();
}

void NotationActionRecords::MarkFailed(std::uint32_t adviceIndex) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex < list.Count() && !list.At(adviceIndex).Has(MessageFlag::failed))
    list.At(adviceIndex).SetFailed(true);
}

void NotationActionRecords::ActionEnded(std::uint32_t adviceIndex, bool failed, std::uint8_t code) {
  AdviceList& list = AdviceList::TheAdviceList();
  if (adviceIndex >= list.Count() || IsGroupLeader(list.At(adviceIndex)))
    return;
  NotationReference n(list.At(adviceIndex));
  ActionState& s = n.Set()->GetActionState();
  if (failed)
    s.actionFlags |= kFailedBit;
  else
    s.actionFlags = static_cast<std::uint16_t>(s.actionFlags & ~kFailedBit);
  s.actionCode = failed ? code : 0;
  s.SetEndLine(s.CurrentLine());
  s.SetEndTime(Instant::Now());
  s.SetRunAt(Instant());
}

// ---- ActiveAction -------------------------------------------------------------------------

ActiveAction::ActiveAction(Setup setup, EvaluationContext& context, ActiveActionRecords* records,
                           CpuBudget* budget)
    : context_(context),
      records_(records),
      budget_(budget),
      site_(setup.site),
      originPragleId_(setup.originPragleId),
      script_(MakeUString(Ref(setup.script))),
      scriptText_(std::move(setup.script)),
      siteNotationFolder_(setup.siteNotationFolder),
      siteFolder_(setup.siteFolder),
      dataFolder_(setup.dataFolder),
      kind_(setup.kind),
      adviceIndex_(setup.adviceIndex),
      actionId_(setup.actionId),
      restartType_(setup.restartType),
      restartDelaySeconds_(setup.restartDelaySeconds),
      restartUseDelay_(setup.restartUseDelay),
      restartPreset_(setup.restartPreset) {
  // A started action can make an offer's script due.
  PelmOfferManager::The().SetOffersChanged();
  if (records_ != nullptr)
    records_->ActionStarted(actionId_, adviceIndex_, 0, 0);
  SetBaseFolder();
  if (kind_ == ActiveContentKind::ActionScript) {
    command_ =
        std::make_unique<ActionShellCommand>(context_, actionId_, adviceIndex_, originPragleId_,
                                             setup.downloadConfiguration, setup.downloadList, 0);
    command_->SetDownloadFolder(siteNotationFolder_);
    command_->SetWorkingFolder(siteFolder_);
    if (setup.secureParameters)
      command_->SetLoggingState(ActionShellParser::LOGGING_COMMAND_ONLY);
  }
}

ActiveAction::ActiveAction(std::uint64_t actionId, std::uint32_t adviceIndex, std::uint16_t line,
                           std::uint8_t failureCode, EvaluationContext& context,
                           ActiveActionRecords* records)
    : context_(context),
      records_(records),
      activeLine_(line),
      kind_(ActiveContentKind::Other),
      state_(ActiveActionState::Failed),
      failureCode_(failureCode),
      adviceIndex_(adviceIndex),
      actionId_(actionId),
      aborted_(true) {
  PelmOfferManager::The().SetOffersChanged();
  if (records_ != nullptr)
    records_->ActionStarted(actionId_, adviceIndex_, failureCode_, activeLine_);
}

ActiveAction::ActiveAction(EvaluationContext& context, const Site* site)
    : context_(context),
      site_(site),
      script_(MakeUString(U8("client restart"))),
      kind_(ActiveContentKind::ActionScript),
      noContent_(true) {
  PelmOfferManager::The().SetOffersChanged();
  command_ =
      std::make_unique<ActionShellCommand>(context_, 0, kNoAdviceIndex, 0, nullptr, nullptr, 0);
}

std::unique_ptr<ActiveAction> ActiveAction::CreateClientRestartAction(EvaluationContext& context,
                                                                      const Site* site) {
  return std::unique_ptr<ActiveAction>(new ActiveAction(context, site));
}

ActiveAction::~ActiveAction() {
  if (waitThread_ != nullptr) {
    waitThread_->Abandon();
    waitThread_ = nullptr;
    if (!noContent_ && state_ == ActiveActionState::Waiting && command_)
      command_->LogEchoAbortFailure();
  }
  command_.reset();
  try {
    RecordEnd();
  } catch (...) {
    EMsg::DebugMessage(U8("Recording the end of an action failed:"), CurrentExceptionText());
  }
  if (!scriptFile_.IsEmpty())
    ::unlink(LocationPath(scriptFile_).c_str());
  RestoreBaseFolder();
}

void ActiveAction::RecordEnd() {
  if (endRecorded_ || noContent_ || records_ == nullptr)
    return;
  // Marked once written: an end whose write raised is written by the next call (the
  // completion's again, or the destruction's).
  switch (state_) {
    case ActiveActionState::Failed:
      records_->ActionEnded(adviceIndex_, true, failureCode_);
      break;
    case ActiveActionState::CommandFailed:
      records_->ActionEnded(adviceIndex_, true,
                            commandErrorCode_ == 1 ? active_action_codes::commandKilled
                                                   : active_action_codes::commandFailed);
      break;
    default:
      records_->ActionEnded(adviceIndex_, false, 0);
      break;
  }
  endRecorded_ = true;
}

void ActiveAction::SetBaseFolder() {
  auto* area = dynamic_cast<FileBaseFolderContext*>(context_.GetInspectorContext());
  if (area == nullptr || siteFolder_.IsEmpty())
    return;
  previousBaseFolder_ = area->BaseFolder();
  area->SetBaseFolder(siteFolder_);
  baseFolderSet_ = true;
}

void ActiveAction::RestoreBaseFolder() {
  if (!baseFolderSet_)
    return;
  baseFolderSet_ = false;
  // Asked again: the agent's context may have gone first at shutdown.
  if (auto* area = dynamic_cast<FileBaseFolderContext*>(context_.GetInspectorContext()))
    area->SetBaseFolder(previousBaseFolder_);
}

void ActiveAction::LogLine(const std::string& text) const {
  if (site_ != nullptr)
    Log::MakeEntry(*site_, Ref(text));
  else
    Log::MakeEntry(Ref(text));
}

void ActiveAction::SetLine(std::uint16_t line) {
  activeLine_ = line;
  if (!noContent_ && records_ != nullptr)
    records_->LineChanged(adviceIndex_, activeLine_);
}

void ActiveAction::SetExitCode(std::int32_t code, bool valid) {
  if (code == exitCode_ && valid == exitCodeValid_)
    return;
  exitCode_ = code;
  exitCodeValid_ = valid;
  // The action's state carries it: a report already posted while the program ran did not.
  if (!noContent_ && records_ != nullptr)
    records_->ExitCodeChanged(adviceIndex_);
}

void ActiveAction::AdjustActiveActionLine(std::uint16_t count) {
  if (count == 0 || noContent_)
    return;
  SetLine(static_cast<std::uint16_t>(activeLine_ + count));
}

void ActiveAction::NoteLaunch() {
  pid_t pid = CurrentProgramLaunch().processId;
  if (pid > 0 && pid != lastLaunch_) {
    lastLaunch_ = pid;
    sigChld_.Started(pid);
  }
}

void ActiveAction::DoWork() {
  if (budget_ != nullptr)
    budget_->Balance();
  if (state_ == ActiveActionState::Waiting) {
    if (waitThread_ != nullptr) {
      if (!waitThread_->IsCompleted())
        return;
      waitThread_->Abandon();
      waitThread_ = nullptr;
    }
    if (command_) {
      bool ok = false;
      try {
        ok = command_->CleanUp();
      } catch (...) {
        // A clean-up that raises ends the action; its thread is already gone.
        ok = false;
      }
      if (!ok) {
        std::uint32_t code = command_->ThreadFailureCode();
        if (code == 0) {
          state_ = ActiveActionState::Completed;
        } else {
          commandErrorCode_ = code;
          state_ = ActiveActionState::CommandFailed;
        }
        completed_ = true;
        aborted_ = true;
        return;
      }
      SetExitCode(command_->ExitCode(), command_->ExitCodeValid());
    }
    if (kind_ == ActiveContentKind::ActionScript) {
      state_ = ActiveActionState::Running;
      return;
    }
    if (kind_ == ActiveContentKind::ShellScript) {
      EndShellScript();
      return;
    }
  }
  if (state_ == ActiveActionState::Waiting || state_ == ActiveActionState::Running) {
    switch (kind_) {
      case ActiveContentKind::ActionScript:
        StepScript();
        return;
      case ActiveContentKind::ShellScript:
        StartShellScript();
        return;
      case ActiveContentKind::Other:
        state_ = ActiveActionState::Failed;
        aborted_ = true;
        failureCode_ = active_action_codes::badlyFormed;
        if (!noContent_ && records_ != nullptr)
          records_->MarkFailed(adviceIndex_);
        return;
    }
  }
  if (state_ == ActiveActionState::Completed || state_ == ActiveActionState::Failed)
    completed_ = true;
}

bool ActiveAction::DoWork(const TimeInterval&) {
  DoWork();
  return completed_;
}

void ActiveAction::StepScript() {
  ActionShellCommand& exec = *command_;
  for (;;) {
    if (script_.SizeInUnits() == 0 && !commandPending_) {
      EndScript(false);
      return;
    }
    // Relevance in the line is evaluated for the content item whose action this is, with its
    // site and item current: between lines the background evaluation moves both elsewhere.
    OriginPragleID origin(originPragleId_);
    NewEvaluationContext scope(site_ != nullptr ? site_->GetSiteMap() : nullptr, adviceIndex_,
                               false);
    try {
      if (!commandPending_) {
        SetLine(static_cast<std::uint16_t>(activeLine_ + 1));
        if (!exec.GetCommand(script_)) {
          // Only blank lines were left.
          SetLine(static_cast<std::uint16_t>(activeLine_ - 1));
          EndScript(false);
          return;
        }
      }
      commandPending_ = false;
      uint32_t delta = 0;
      bool countFlag = false;
      bool dynamicItem = false;
      if (exec.ProcessBlockControl(script_, delta, countFlag, dynamicItem, false)) {
        AdjustActiveActionLine(static_cast<std::uint16_t>(delta));
        if (countFlag)
          exec.AddStaticDownload();
      } else {
        uint32_t restartDelay = restartDelaySeconds_;
        bool restartDelayGiven = restartUseDelay_;
        bool ok = exec.Execute(waitThread_, commandPending_, restartDelay, restartDelayGiven,
                               restartPreset_, script_, delta);
        restartDelaySeconds_ = restartDelay;
        restartUseDelay_ = restartDelayGiven;
        // A program left to run on its own is this action's to collect; one a thread waits
        // for is collected by that thread.
        if (waitThread_ == nullptr)
          NoteLaunch();
        ActionShellParser::CommandType type = exec.CurrentCommand();
        if (type == ActionShellParser::CMD_EXIT || type == ActionShellParser::CMD_QUARANTINE ||
            type == ActionShellParser::CMD_AGENT_INTERFACE ||
            type == ActionShellParser::CMD_RESET_A2A_AGENT) {
          if (exec.ExitCodeValid()) {
            SetExitCode(exec.ExitCode(), true);
          }
        }
        AdjustActiveActionLine(static_cast<std::uint16_t>(delta));
        if (!ok) {
          EndScript(true);
          return;
        }
        if (countFlag)
          exec.AddStaticDownload();
        if (type == ActionShellParser::CMD_RESTART || type == ActionShellParser::CMD_SHUTDOWN)
          restartType_ = type;
        if (waitThread_ != nullptr) {
          state_ = ActiveActionState::Waiting;
          return;
        }
        if (commandPending_)
          return;
      }
    } catch (const ActionSyntaxError& e) {
      if (!noContent_)
        exec.LogEchoFailure(e.Message(), exec.ArgumentText());
      EndScript(true);
      return;
    } catch (...) {
      EMsg::DebugMessage(U8("An action command failed:"), CurrentExceptionText());
      EndScript(true);
      return;
    }
    if (context_.GetStopRequest())
      return;
    if (budget_ != nullptr)
      budget_->Balance();
  }
}

void ActiveAction::EndScript(bool failed) {
  if (failed || noContent_) {
    aborted_ = true;
  } else {
    EMsg::DebugMessage(U8("bumping active action line"));
    SetLine(static_cast<std::uint16_t>(activeLine_ + 1));
    if (script_.SizeInUnits() == 0 && command_ && !command_->Blocks().empty())
      EMsg::DebugMessage(
          U8("Warning: The action is complete but contains an if-else block not properly closed"));
  }
  state_ = ActiveActionState::Completed;
  completed_ = true;
}

void ActiveAction::PrepareForResume() {
  if (state_ == ActiveActionState::Waiting && command_ &&
      command_->CurrentCommand() == ActionShellParser::CMD_CLIENT_RESTART)
    state_ = ActiveActionState::Running;
}

bool ActiveAction::ActionIsComplete() {
  if (state_ == ActiveActionState::Completed)
    return true;
  if (kind_ == ActiveContentKind::ActionScript && state_ == ActiveActionState::Running &&
      command_) {
    ActionShellParser fresh;
    fresh.ResetParser();
    AutoUString<UTF8> rest = MakeUString(UStringRef<UTF8>(script_));
    bool more = false;
    try {
      more = fresh.GetCommand(rest);
    } catch (...) {
      // A rest that does not parse is still script: running it reports the error.
      more = true;
    }
    if (!more) {
      AdjustActiveActionLine(1);
      return true;
    }
  }
  return false;
}

bool ActiveAction::RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) {
  if (adviceIndex_ == kNoAdviceIndex || adviceIndex_ < first)
    return false;
  if (adviceIndex_ < end)
    return true;
  adviceIndex_ -= end - first;
  if (command_)
    command_->SetAdviceIndex(adviceIndex_);
  return false;
}

void ActiveAction::WriteScriptFile() {
  std::uint16_t lines = 0;
  std::string converted = ConvertScriptLineEnds(scriptText_, lines);
  scriptLineCount_ = lines;
  AutoUString<Local8Bit> local;
  if (!context_.UTF8ToLocal(Ref(converted), local, "ActiveAction::ConvertAndWriteScriptToTempFile"))
    throw ScriptTranscodingError();
  std::string folder = LocationPath(dataFolder_);
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
    path = folder + "/__orv" + std::to_string(gScriptFileCounter.fetch_add(1));
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0)
    throw ScriptFileError();
  scriptFile_ = FileLocation(path.c_str());
  const char* p = reinterpret_cast<const char*>(local.begin());
  std::size_t left = local.SizeInUnits();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ::close(fd);
      throw ScriptFileError();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0700);
  if (::close(fd) != 0)
    throw ScriptFileError();
}

void ActiveAction::StartShellScript() {
  SetLine(1);
  try {
    if (scriptFile_.IsEmpty())
      WriteScriptFile();
  } catch (const ScriptTranscodingError&) {
    state_ = ActiveActionState::Completed;
    completed_ = true;
    aborted_ = true;
    LogLine("Error transcoding script " + LocationPath(scriptFile_));
    return;
  }
  shellOutcome_ = std::make_shared<ShellScriptOutcome>();
  auto* block =
      new ScriptThreadBlock{shellOutcome_, LocationPath(scriptFile_), LocationPath(siteFolder_)};
  waitThread_ = PortableThread::CreatePortableThread(WaitForScriptThreadFunction, block);
  if (waitThread_ == nullptr) {
    delete block;
    return;  // stays Running: the next call starts over
  }
  state_ = ActiveActionState::Waiting;
}

void ActiveAction::EndShellScript() {
  // The thread has collected its child already.
  ShellScriptOutcome& outcome = *shellOutcome_;
  if (outcome.workerError != 0) {
    state_ = ActiveActionState::Completed;
    completed_ = true;
    aborted_ = true;
    LogLine("Error executing script " + LocationPath(scriptFile_) + ": " +
            Text(WorkerErrorText(outcome.workerError, outcome.workerErrorNo)));
    return;
  }
  SetExitCode(outcome.exitCode, outcome.exitCodeValid);
  SetLine(static_cast<std::uint16_t>(scriptLineCount_ + 1));
  state_ = ActiveActionState::Completed;
  completed_ = true;
  std::string exit = exitCodeValid_ ? "(exit code = " + std::to_string(exitCode_) + ")"
                                    : std::string("no valid exit code");
  LogLine("Script ended " + exit + " (pragle " + std::to_string(actionId_) + ")");
}

}  // namespace orv::action_engine
