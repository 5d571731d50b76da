#include "actions/engine/active_action.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/commands/run_commands.h"
#include "actions/engine/client_evaluation_context.h"
#include "foundation/settings/action_history.h"
#include "testing/foundation/held_database.h"
#include "testing/actions/running_action_fixture.h"
#include "testing/actions/process_probes.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/actions/no_x_session.h"

using namespace orv::commands;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::action_engine {

namespace {

const NoXSession noXSession;

// What the action wrote about itself, call by call.
class RecordingRecords : public ActiveActionRecords {
 public:
  void ActionStarted(std::uint64_t actionId, std::uint32_t index, std::uint8_t code,
                     std::uint16_t line) override {
    calls.push_back("started " + std::to_string(actionId) + " " + std::to_string(index) + " " +
                    std::to_string(code) + " " + std::to_string(line));
  }
  void LineChanged(std::uint32_t, std::uint16_t line) override { lastLine = line; }
  void ExitCodeChanged(std::uint32_t) override { ++exitCodes; }
  void MarkFailed(std::uint32_t index) override {
    calls.push_back("failed " + std::to_string(index));
  }
  void ActionEnded(std::uint32_t index, bool failed, std::uint8_t code) override {
    calls.push_back("ended " + std::to_string(index) + " " + (failed ? "1 " : "0 ") +
                    std::to_string(code));
  }
  std::vector<std::string> calls;
  int lastLine = -1;
  int exitCodes = 0;
};

// Each end written as a row of a real action history; a write the file refuses raises.
class HistoryEnds : public ActiveActionRecords, public ActionHistoryLogger {
 public:
  explicit HistoryEnds(const std::string& path)
      : history(LocationAt(path), *this, TimeInterval::Millisecond() * 50) {}
  void Log(const UStringRef<UTF8>&) override {}
  void ActionStarted(std::uint64_t actionId, std::uint32_t, std::uint8_t, std::uint16_t) override {
    id = actionId;
  }
  void LineChanged(std::uint32_t, std::uint16_t) override {}
  void ExitCodeChanged(std::uint32_t) override {}
  void MarkFailed(std::uint32_t) override {}
  void ActionEnded(std::uint32_t, bool failed, std::uint8_t code) override {
    ActionRun run;
    run.runCount = 1;
    run.tryCount = 1;
    run.start = Instant::Now();
    run.end = run.start;
    run.ended = true;
    run.failed = failed;
    run.code = code;
    history.RecordRun(id, run, run.end, 2, failed ? U8("Failed") : U8("Completed"));
    ++written;
  }
  ActionHistoryIO history;
  std::uint64_t id = 0;
  int written = 0;
};

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

std::string PathOf(const FileLocation& location) {
  AutoUString<Local8Bit> path = location.LibPath();
  return std::string(reinterpret_cast<const char*>(path.begin()), path.SizeInUnits());
}

bool IsZombie(pid_t pid) {
  std::string stat = ReadIfThere("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

class ActiveActionTest : public RunningActionFixture {
 protected:
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::stat((site + "/" + name).c_str(), &st) == 0;
  }
  RecordingRecords records;
};

struct ScriptCase {
  const char* name;
  const char* script;
  bool aborted;
  int line;
  const char* made;     // a folder the script makes, or null
  const char* notMade;  // a folder a line after the failure would make, or null
};

TEST_F(ActiveActionTest, ActionScriptsEndAsTheirLinesSay) {
  const ScriptCase cases[] = {
      {"comments only", "// a\n\n\n\n// b\n", false, 3, nullptr, nullptr},
      {"relative folder", "folder create made\n", false, 2, "made", nullptr},
      {"unknown command", "// a\nbogus line here\nfolder create after\n", true, 2, nullptr,
       "after"},
      {"failing line", "copy /nonexistent-engd-folder/x y\nfolder create after\n", true, 1, nullptr,
       "after"},
      {"unclosed if", "folder create one\nif true\nfolder create two\n", false, 4, "two", nullptr},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = CurrentFolder();
    {
      ActiveAction action(SpecFor(c.script, ActiveContentKind::ActionScript), context, &records);
      EXPECT_EQ(CurrentFolder(), before);
      action.DoWork();
      EXPECT_TRUE(action.Completed());
      EXPECT_EQ(action.State(), ActiveActionState::Completed);
      EXPECT_EQ(action.Aborted(), c.aborted) << ::testing::PrintToString(EntryTexts());
      EXPECT_EQ(action.ActiveLine(), c.line);
    }
    EXPECT_EQ(CurrentFolder(), before);
    if (c.made != nullptr) {
      EXPECT_TRUE(Exists(c.made));
    }
    if (c.notMade != nullptr) {
      EXPECT_FALSE(Exists(c.notMade));
    }
  }
}

TEST_F(ActiveActionTest, ActionScriptWaitsForItsProgramAcrossCalls) {
  ActiveAction action(
      SpecFor("wait /bin/sh -c \"exit 4\"\nfolder create after\n", ActiveContentKind::ActionScript),
      context, &records);
  action.DoWork();
  EXPECT_FALSE(action.Completed());
  RunToEnd(action);
  EXPECT_FALSE(action.Aborted());
  EXPECT_TRUE(action.ExitCodeValid());
  EXPECT_EQ(action.ExitCode(), 4);
  EXPECT_TRUE(Exists("after"));
}

// A waited program's exit code is part of the action's state: it is recorded in the step that
// collects the program, before the next line runs, so that a report posted while the program
// ran is followed by one that states it. The same code again changes nothing.
TEST_F(ActiveActionTest, AWaitedProgramsExitCodeIsRecordedInTheStepThatCollectsIt) {
  ActiveAction action(SpecFor("wait /bin/sh -c \"exit 4\"\nwait /bin/sh -c \"exit 4\"\n"
                              "wait /bin/sh -c \"exit 0\"\n",
                              ActiveContentKind::ActionScript),
                      context, &records);
  std::vector<std::string> recorded;  // the action after each step whose records heard of it
  ASSERT_TRUE(PollUntil(
      [&] {
        const int before = records.exitCodes;
        action.DoWork();
        if (records.exitCodes != before)
          recorded.push_back(std::to_string(action.ExitCode()) + " at line " +
                             std::to_string(action.ActiveLine()) +
                             (action.State() == ActiveActionState::Running ? " running" : ""));
        return action.Completed();
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(recorded, (std::vector<std::string>{"4 at line 1 running", "0 at line 3 running"}));
}

struct ShellCase {
  const char* name;
  const char* script;
  bool valid;
  int exitCode;
  const char* line;
};

TEST_F(ActiveActionTest, ShellScriptsReportTheirExit) {
  const ShellCase cases[] = {
      {"exit 3", "#!/bin/sh\nexit 3\n", true, 3, "Script ended (exit code = 3) (pragle 5)"},
      {"exit 255", "#!/bin/sh\nexit 255\n", true, -1, "Script ended (exit code = -1) (pragle 5)"},
      {"crlf", "#!/bin/sh\r\nexit 0\r\n", true, 0, "Script ended (exit code = 0) (pragle 5)"},
      {"killed", "#!/bin/sh\nkill -9 $$\n", false, 0, "Script ended no valid exit code (pragle 5)"},
  };
  for (const ShellCase& c : cases) {
    SCOPED_TRACE(c.name);
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    std::string scriptFile;
    {
      ActiveAction action(SpecFor(c.script, ActiveContentKind::ShellScript), context, &records);
      RunToEnd(action);
      EXPECT_EQ(action.State(), ActiveActionState::Completed);
      EXPECT_FALSE(action.Aborted());
      EXPECT_EQ(action.ExitCodeValid(), c.valid);
      if (c.valid) {
        EXPECT_EQ(action.ExitCode(), c.exitCode);
      }
      EXPECT_EQ(action.ActiveLine(), 4);  // three lines (the last empty), then one past
      scriptFile = PathOf(action.ScriptFile());
      struct stat st;
      ASSERT_EQ(::stat(scriptFile.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(ReadIfThere(scriptFile).find('\r'), std::string::npos);
    }
    EXPECT_NE(::access(scriptFile.c_str(), F_OK), 0) << "the script file stays";
    std::vector<std::string> texts = EntryTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), c.line);
  }
}

TEST_F(ActiveActionTest, ShellScriptRunsInTheSiteFolderWithoutMovingTheAgent) {
  const std::string before = CurrentFolder();
  {
    ActiveAction action(SpecFor("#!/bin/sh\npwd > where\n", ActiveContentKind::ShellScript),
                        context, &records);
    EXPECT_EQ(CurrentFolder(), before);
    RunToEnd(action);
    EXPECT_EQ(CurrentFolder(), before);
  }
  char real[PATH_MAX];
  ASSERT_NE(::realpath(site.c_str(), real), nullptr);
  EXPECT_EQ(ReadIfThere(site + "/where"), std::string(real) + "\n");
}

TEST_F(ActiveActionTest, ShellScriptThatCannotStartIsAborted) {
  // No interpreter line: exec refuses the file.
  ActiveAction action(SpecFor("exit 3\n", ActiveContentKind::ShellScript), context, &records);
  RunToEnd(action);
  EXPECT_TRUE(action.Aborted());
  std::vector<std::string> texts = EntryTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind("Error executing script ", 0), 0u) << texts.back();
}

// A child the action did not start (the query co-process, a user-interface child) keeps its
// exit status for its owner, however the action ends.
TEST_F(ActiveActionTest, ChildrenOfOthersAreNotCollected) {
  pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0)
    ::_exit(7);
  ASSERT_TRUE(PollUntil([&] { return IsZombie(other); }));
  {
    ActiveAction action(SpecFor("#!/bin/sh\nexit 1\n", ActiveContentKind::ShellScript), context,
                        &records);
    RunToEnd(action);
  }
  {
    ActiveAction action(SpecFor("run /bin/true\n", ActiveContentKind::ActionScript), context,
                        &records);
    RunToEnd(action);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, WNOHANG), other);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(ActiveActionTest, TheActionsOwnRunChildIsCollected) {
  pid_t launched = 0;
  {
    ActiveAction action(SpecFor("run /bin/true\n", ActiveContentKind::ActionScript), context,
                        &records);
    RunToEnd(action);
    launched = CurrentProgramLaunch().processId;
    ASSERT_GT(launched, 0);
    ASSERT_TRUE(PollUntil([&] { return IsZombie(launched); }));
  }
  errno = 0;
  EXPECT_EQ(::waitpid(launched, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ActiveActionTest, SigChldIsQuietWhileAnActionExists) {
  struct sigaction before {};
  ::sigaction(SIGCHLD, nullptr, &before);
  {
    ActiveAction action(SpecFor("// x\n", ActiveContentKind::ActionScript), context, &records);
    struct sigaction during {};
    ::sigaction(SIGCHLD, nullptr, &during);
    EXPECT_NE(during.sa_handler, before.sa_handler);
    EXPECT_NE(during.sa_handler, SIG_IGN);
  }
  struct sigaction after {};
  ::sigaction(SIGCHLD, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(ActiveActionTest, DestroyingARunningShellScriptLeavesItsThreadToCollectIt) {
  const std::string pidFile = site + "/pid";
  pid_t child = 0;
  {
    ActiveAction action(SpecFor("#!/bin/sh\necho $$ > " + pidFile + "\nexec sleep 60\n",
                                ActiveContentKind::ShellScript),
                        context, &records);
    action.DoWork();
    ASSERT_TRUE(PollUntil([&] { return ReadIfThere(pidFile).find('\n') != std::string::npos; }));
    child = std::stoi(ReadIfThere(pidFile));
    EXPECT_FALSE(action.Completed());
  }
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // The abandoned thread takes the status; the process disappears.
  EXPECT_TRUE(PollUntil([&] { return ::kill(child, 0) != 0; }));
}

TEST_F(ActiveActionTest, DestroyingAScriptWhileItsCommandWaitsLogsTheAbort) {
  const std::string pidFile = site + "/pid";
  pid_t waited = 0;
  {
    ActiveAction action(SpecFor("wait /bin/sh -c \"echo $$ > " + pidFile + ".tmp; mv " + pidFile +
                                    ".tmp " + pidFile + "; exec sleep 60\"\n",
                                ActiveContentKind::ActionScript),
                        context, &records);
    action.DoWork();
    ASSERT_EQ(action.State(), ActiveActionState::Waiting);
    ASSERT_TRUE(PollUntil([&] { return !ReadIfThere(pidFile).empty(); }));
    waited = std::stoi(ReadIfThere(pidFile));
  }
  std::vector<std::string> texts = EntryTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("Action ended while waiting for another process to complete"),
            std::string::npos)
      << texts.back();
  EXPECT_EQ(records.calls.back(), "ended 3 0 0");
  ::kill(waited, SIGKILL);
  EXPECT_TRUE(PollUntil([&] { return ::kill(waited, 0) != 0; }));  // its thread collects it
}

TEST_F(ActiveActionTest, ContentThatCannotRunFailsWith226) {
  {
    ActiveAction action(SpecFor("hello", ActiveContentKind::Other), context, &records);
    action.DoWork();
    EXPECT_EQ(action.State(), ActiveActionState::Failed);
    EXPECT_FALSE(action.Completed());
    action.DoWork();
    EXPECT_TRUE(action.Completed());
  }
  EXPECT_EQ(records.calls,
            (std::vector<std::string>{"started 5 3 0 0", "failed 3", "ended 3 1 226"}));
}

TEST_F(ActiveActionTest, FailureRecordAndRestartActionRecords) {
  {
    ActiveAction record(9, 4, 0, 226, context, &records);
    EXPECT_TRUE(record.Aborted());
    record.DoWork();
    EXPECT_TRUE(record.Completed());
    // The completion records the end before its save, once; the destruction adds nothing.
    record.RecordEnd();
    EXPECT_EQ(records.calls, (std::vector<std::string>{"started 9 4 226 0", "ended 4 1 226"}));
    record.RecordEnd();
  }
  EXPECT_EQ(records.calls, (std::vector<std::string>{"started 9 4 226 0", "ended 4 1 226"}));
  records.calls.clear();
  auto restart = ActiveAction::CreateClientRestartAction(context, nullptr);
  EXPECT_TRUE(restart->IsClientRestart());
  EXPECT_EQ(restart->AdviceIndex(), ActiveAction::kNoAdviceIndex);
  restart.reset();
  EXPECT_TRUE(records.calls.empty());
}

// The agent stops while a command of the action waits for its program: a "client restart"
// is done (the stop is the restart it asked for), so the action is running again and complete
// when the restart was its last line; any other command stays waiting.
TEST_F(ActiveActionTest, AStopDuringClientRestartLeavesTheActionDoneWithIt) {
  // The program of both commands: waits until the test releases it (at most 30 s).
  const std::string release = root.Path() + "/release";
  const std::string held = root.Path() + "/ORVClient";
  // The program marks its start: the action's thread reads the environment until it has
  // started it, and must not still be doing so when the next test changes the environment.
  const std::string started = root.Path() + "/started";
  WriteFile(held, "#!/bin/sh\n: > '" + started + "'\nfor i in $(seq 300); do [ -e '" + release +
                      "' ] && exit 0; sleep 0.1; done\n");
  ASSERT_EQ(::chmod(held.c_str(), 0755), 0);
  context.executable = LocationAt(held);
  struct Case {
    std::string script;
    ActiveActionState after;
    bool complete;
  };
  const Case cases[] = {
      {"client restart\n", ActiveActionState::Running, true},
      {"client restart\nfolder create x\n", ActiveActionState::Running, false},
      {"wait \"" + held + "\"\n", ActiveActionState::Waiting, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ::unlink(release.c_str());
    ::unlink(started.c_str());
    {
      ActiveAction action(SpecFor(c.script, ActiveContentKind::ActionScript), context, &records);
      action.DoWork();
      ASSERT_EQ(action.State(), ActiveActionState::Waiting);
      EXPECT_FALSE(action.ActionIsComplete());
      action.PrepareForResume();
      EXPECT_EQ(action.State(), c.after);
      EXPECT_EQ(action.ActionIsComplete(), c.complete);
    }
    EXPECT_TRUE(PollUntil([&] { return ::access(started.c_str(), F_OK) == 0; }));
    WriteFile(release, "");
  }
}

TEST_F(ActiveActionTest, RemoveAdviceIndicesMovesOrEndsTheAction) {
  struct Case {
    std::uint32_t index;
    bool ends;
    std::uint32_t after;
  } cases[] = {{10, false, 7}, {6, true, 6}, {4, false, 4}};
  for (const Case& c : cases) {
    ActiveAction::Setup setup = SpecFor("// x\n", ActiveContentKind::ActionScript);
    setup.adviceIndex = c.index;
    ActiveAction action(setup, context, nullptr);
    EXPECT_EQ(action.RemoveAdviceIndices(5, 8), c.ends) << c.index;
    EXPECT_EQ(action.AdviceIndex(), c.after) << c.index;
  }
}

// The engine steps the running action in its passes and records its completion once.
TEST_F(ActiveActionTest, TheEngineStepsItToCompletion) {
  FakeActionEngineHost host;
  for (int i = 0; i < 4; ++i)
    host.Add(FakeActionEngineHost::Action(100 + i));
  ActionManager engine(host);
  ActionBusyState busy;
  ActiveAction* action = new ActiveAction(
      SpecFor("#!/bin/sh\nexit 2\n", ActiveContentKind::ShellScript), context, &records);
  engine.SetActiveAction(std::unique_ptr<RunningAction>(action));
  ASSERT_TRUE(PollUntil([&] {
    engine.DoWork(0, TimeInterval::Second(), busy);
    return !engine.IsActiveAction();
  }));
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "completed 5 at 3"), 1);
  EXPECT_EQ(records.calls.back(), "ended 3 0 0");
}

// The agent's own evaluation context serves the running action's commands.
TEST_F(ActiveActionTest, RunsThroughTheAgentsEvaluationContext) {
  class Log log;
  ClientEvaluationContext agent(log);
  {
    ActiveAction action(SpecFor("folder create made\nwait /bin/sh -c \"exit 6\"\n",
                                ActiveContentKind::ActionScript),
                        agent, &records);
    RunToEnd(action);
    EXPECT_FALSE(action.Aborted());
    EXPECT_EQ(action.ExitCode(), 6);
  }
  EXPECT_TRUE(Exists("made"));
}

// The end's first write raises (another process holds the history locked): the end is not
// taken as recorded, so the next call writes it, the completion's own or the destruction's,
// and only once.
TEST_F(ActiveActionTest, AnEndWhoseWriteRaisedIsWrittenByTheNextCall) {
  for (const bool completionAgain : {true, false}) {
    SCOPED_TRACE(completionAgain ? "the completion's next call" : "the destruction");
    TempFolder dir;
    const std::string path = dir.File("ActionHistory.db");
    HistoryEnds ends(path);
    {
      ActiveAction action(SpecFor("folder create made\n", ActiveContentKind::ActionScript), context,
                          &ends);
      action.DoWork();
      ASSERT_TRUE(action.Completed());
      {
        HeldDatabase holder(path);
        ASSERT_TRUE(holder.Held());
        EXPECT_ANY_THROW(action.RecordEnd());
        ASSERT_TRUE(holder.Release());
      }
      EXPECT_TRUE(ends.history.ReadLastRecordedRun(5).IsNull());
      if (completionAgain) {
        action.RecordEnd();
        EXPECT_EQ(ends.written, 1);
        action.RecordEnd();
      }
    }
    EXPECT_EQ(ends.written, 1);
    const NullOr<ActionRun> run = ends.history.ReadLastRecordedRun(5);
    ASSERT_FALSE(run.IsNull()) << "the end was never written";
    EXPECT_TRUE(run->ended);
    EXPECT_FALSE(run->failed);
  }
}

TEST(ScriptLineEnds, AreMadeLineFeeds) {
  struct Case {
    std::string in, out;
    int lines;
  } cases[] = {
      {"a", "a", 1}, {"a\r\nb\r\n", "a\nb\n", 3}, {"a\rb", "a\nb", 2}, {"a\n\rb", "a\n\nb", 3},
      {"", "", 1},
  };
  for (const Case& c : cases) {
    std::uint16_t lines = 0;
    EXPECT_EQ(ConvertScriptLineEnds(c.in, lines), c.out);
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace

}  // namespace orv::action_engine
