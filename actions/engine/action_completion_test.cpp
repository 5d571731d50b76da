#include "actions/engine/action_completion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/engine/active_action.h"
#include "runtime/control/options_manager.h"
#include "foundation/settings/action_history.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/actions/running_action_fixture.h"
#include "testing/actions/process_probes.h"
#include "testing/actions/fake_action_engine_host.h"
#include "testing/foundation/held_database.h"
#include "testing/foundation/test_support.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;
using namespace orv::base;
using namespace orv::settings;

namespace orv::action_engine {

namespace {

// The engine's side, as far as completion reaches it: what it was asked, in order.
class RecordingServices : public ActionCompletionServices {
 public:
  bool FindCompletedAction(std::uint64_t actionId, CompletedAction& action) override {
    calls.push_back("find " + std::to_string(actionId));
    if (!findable)
      return false;
    action.adviceIndex = 3;
    action.logId = {actionId, 0};
    return true;
  }
  void DescribeRunningAction(const ActiveAction& running, CompletedAction& action) override {
    action.actionId = running.ActionId();
    action.adviceIndex = running.AdviceIndex();
    action.logId = {running.ActionId(), 0};
  }
  void ReturnDownloads(const ActiveAction&) override { calls.push_back("downloads"); }
  void BeforeLog(const CompletedAction&, bool failed) override {
    calls.push_back(std::string("before ") + (failed ? "failed" : "ok"));
  }
  void RecordExitCode(const CompletedAction&, std::int32_t code) override {
    calls.push_back("exit " + std::to_string(code));
  }
  void AfterCompletion(const CompletedAction&, bool failed) override {
    calls.push_back(std::string("after ") + (failed ? "failed" : "ok"));
  }
  bool ChangedSitesSaved() override { return saved; }
  std::optional<bool> StartRecorded(const CompletedAction&) override { return recorded; }
  void TakeBackStart(const CompletedAction& action) override {
    calls.push_back("take back " + std::to_string(action.actionId));
  }
  bool TakeRunsFromHistory(const CompletedAction& action) override {
    calls.push_back("runs of " + std::to_string(action.actionId));
    return historyReadable;
  }
  bool historyReadable = true;
  bool RunPeriodEnded(const CompletedAction&) override { return periodEnded; }
  bool periodEnded = false;  // the completion ended the run's relevant period
  std::vector<std::string> calls;
  bool findable = true;
  std::optional<bool> recorded = true;  // the history holds the start
  bool saved = true;                    // the save after the completion committed
};

class ActionCompletionTest : public RunningActionFixture {
 protected:
  std::unique_ptr<ActiveAction> Action(const std::string& script, ActiveContentKind kind) {
    return std::make_unique<ActiveAction>(SpecFor(script, kind), context, &records);
  }
  std::vector<std::string> ActionLines() const {
    std::vector<std::string> lines;
    for (const std::string& text : EntryTexts())
      if (text.rfind("ActionLogMessage:", 0) == 0)
        lines.push_back(text);
    return lines;
  }
  NotationActionRecords records;
  RecordingServices services;
};

TEST_F(ActionCompletionTest, RunningActionsEndWithTheirOutcome) {
  struct Case {
    const char* name;
    const char* script;
    ActiveContentKind kind;
    bool failed;
    std::vector<std::string> calls;
  } cases[] = {
      {"shell exit 3",
       "#!/bin/sh\nexit 3\n",
       ActiveContentKind::ShellScript,
       false,
       {"downloads", "before ok", "exit 3", "after ok"}},
      {"failing line",
       "bogus line\n",
       ActiveContentKind::ActionScript,
       true,
       {"downloads", "before failed", "after failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.calls.clear();
    std::unique_ptr<ActiveAction> running = Action(c.script, c.kind);
    EXPECT_EQ(OptionsManager::The().GetActiveActionId(), 5u);
    RunToEnd(*running);
    CompletionOutcome outcome = CompleteRunningAction(*running, services);
    running.reset();
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(services.calls, c.calls);
    // The record stays, its end saved, until the engine finds the history holding it too.
    EXPECT_EQ(OptionsManager::The().GetActiveActionId(), 5u);
    EXPECT_TRUE(OptionsManager::The().GetActiveActionEnded());
    ASSERT_FALSE(ActionLines().empty());
    EXPECT_EQ(ActionLines().back(), "ActionLogMessage: (action:5) ending action");
  }
}

// An end that no save committed stays in the record of the running action, with its
// outcome: the next start completes the action from it instead of finding it never ran.
TEST_F(ActionCompletionTest, AnEndNoSaveHeldStaysRecordedForTheNextStart) {
  OptionsManager& options = OptionsManager::The();
  std::unique_ptr<ActiveAction> running =
      Action("#!/bin/sh\nexit 3\n", ActiveContentKind::ShellScript);
  RunToEnd(*running);
  services.saved = false;
  EXPECT_TRUE(CompleteRunningAction(*running, services).completed);
  running.reset();
  EXPECT_EQ(options.GetActiveActionId(), 5u);
  EXPECT_TRUE(options.GetActiveActionComplete());
  EXPECT_EQ(options.GetActiveActionLastWaitExitCode(), 3);
  EXPECT_TRUE(options.GetActiveActionLastWaitExitCodeValid());

  services.calls.clear();
  CompletionOutcome outcome = CompleteActionAfterRestart(services);
  EXPECT_TRUE(outcome.completed);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(services.calls,
            (std::vector<std::string>{"find 5", "runs of 5", "before ok", "exit 3", "after ok"}));
  EXPECT_EQ(options.GetActiveActionId(), 5u);  // that save failed too
  EXPECT_FALSE(options.GetActiveActionEnded());
  services.saved = true;
  EXPECT_TRUE(CompleteActionAfterRestart(services).completed);
  EXPECT_TRUE(options.GetActiveActionEnded());
  // A next start finds the end saved: nothing is completed or logged again, the history's end
  // is all that may be owed.
  services.calls.clear();
  const std::size_t lines = ActionLines().size();
  outcome = CompleteActionAfterRestart(services);
  EXPECT_TRUE(outcome.completed);
  EXPECT_TRUE(outcome.endOwed);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(outcome.exitCodeValid);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"find 5"}));
  EXPECT_EQ(ActionLines().size(), lines);
}

// A member whose site was made anew is completed on the runs the history holds of it and of
// its group: while the history cannot be read for them nothing is decided or logged, and the
// record stays.
TEST_F(ActionCompletionTest, AfterRestartNothingIsDecidedWhileTheRunsCannotBeRead) {
  OptionsManager& options = OptionsManager::The();
  options.SetActiveActionId(42, 0);
  options.SetActiveActionComplete(false);
  options.SetActiveActionStartKept(true);
  options.SetActiveActionEnded(false);
  services.historyReadable = false;
  const std::size_t lines = ActionLines().size();
  EXPECT_FALSE(CompleteActionAfterRestart(services).completed);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"find 42", "runs of 42"}));
  EXPECT_EQ(ActionLines().size(), lines);
  EXPECT_EQ(options.GetActiveActionId(), 42u);
  EXPECT_FALSE(options.GetActiveActionEnded());
  services.historyReadable = true;
  EXPECT_TRUE(CompleteActionAfterRestart(services).completed);
  EXPECT_EQ(ActionLines().size(), lines + 1);
}

// The action recorded as running stays recorded while it cannot be found, so its outcome is
// not lost; once found it is completed and the record cleared.
TEST_F(ActionCompletionTest, AfterRestartTheRecordStaysUntilTheActionIsFound) {
  OptionsManager& options = OptionsManager::The();
  options.SetActiveActionId(42, 0);
  options.SetActiveActionComplete(true);
  options.SetActiveActionLastWaitExitCode(-1, true);
  services.findable = false;
  EXPECT_FALSE(CompleteActionAfterRestart(services).completed);
  EXPECT_EQ(options.GetActiveActionId(), 42u);
  EXPECT_TRUE(options.GetActiveActionComplete());

  services.findable = true;
  services.calls.clear();
  CompletionOutcome outcome = CompleteActionAfterRestart(services);
  EXPECT_TRUE(outcome.completed);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.exitCode, -1);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"find 42", "runs of 42", "before ok",
                                                      "exit -1", "after ok"}));
  EXPECT_TRUE(options.GetActiveActionEnded());
  EXPECT_EQ(ActionLines().back(), "ActionLogMessage: (action:42) ending action (client restarted)");
  services.calls.clear();
  EXPECT_TRUE(CompleteActionAfterRestart(services).endOwed);  // nothing completed again
  EXPECT_EQ(services.calls, (std::vector<std::string>{"find 42"}));
}

// After a restart the record of the running action says what ran. A start the history kept
// may have run lines: it ends "(client restarted)" whatever the history holds now (lost, reset
// or unreadable since). A start never known to be kept is asked of the history: one it does
// not hold is taken back without an end, the record going once a save holds that; while the
// history cannot be read, nothing is decided and the record stays. An end saved before the
// stop is not made again.
TEST_F(ActionCompletionTest, AfterRestartTheRecordAndTheHistoryTellWhatRan) {
  struct Case {
    const char* name;
    bool startKept, ended;
    std::optional<bool> recorded;  // what the history says of the start
    bool saved;
    bool completed, neverBegan, endOwed;
    std::vector<std::string> calls;
    std::uint64_t recordAfter;
    std::size_t linesAdded;
  };
  const std::vector<std::string> ends{"find 42", "runs of 42", "before failed", "after failed"};
  const Case cases[] = {
      {"held", false, false, true, true, true, false, false, ends, 42, 1},
      {"not held", false, false, false, true, true, true, false, {"find 42", "take back 42"}, 0, 0},
      {"not held, its save failed",
       false,
       false,
       false,
       false,
       true,
       true,
       false,
       {"find 42", "take back 42"},
       42,
       0},
      {"the history cannot be read",
       false,
       false,
       std::nullopt,
       true,
       false,
       false,
       false,
       {"find 42"},
       42,
       0},
      {"kept, the history lost since", true, false, false, true, true, false, false, ends, 42, 1},
      {"kept, the history unreadable", true, false, std::nullopt, true, true, false, false, ends,
       42, 1},
      {"kept and held", true, false, true, true, true, false, false, ends, 42, 1},
      {"its end saved", true, true, false, true, true, false, true, {"find 42"}, 42, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsManager& options = OptionsManager::The();
    options.SetActiveActionId(42, 0);
    options.SetActiveActionComplete(false);
    options.SetActiveActionStartKept(c.startKept);
    options.SetActiveActionEnded(c.ended);
    services.calls.clear();
    services.recorded = c.recorded;
    services.saved = c.saved;
    const std::size_t linesBefore = ActionLines().size();
    const CompletionOutcome outcome = CompleteActionAfterRestart(services);
    EXPECT_EQ(outcome.completed, c.completed);
    EXPECT_EQ(outcome.neverBegan, c.neverBegan);
    EXPECT_EQ(outcome.endOwed, c.endOwed);
    EXPECT_EQ(outcome.failed, c.completed && !c.neverBegan);
    EXPECT_EQ(services.calls, c.calls);
    EXPECT_EQ(options.GetActiveActionId(), c.recordAfter);
    ASSERT_EQ(ActionLines().size(), linesBefore + c.linesAdded);
    if (c.linesAdded != 0) {
      EXPECT_EQ(ActionLines().back(),
                "ActionLogMessage: (action:42) ending action (client restarted)");
    }
  }
}

// An end completed and saved before the stop, whose history write was owed, is told to the
// engine as the record holds it: its outcome, the failure code its start met, its exit code
// and whether its relevant period ended (without that, a site made anew would take the run
// for one of the present period and not run the action in its new one), and the line its end
// left (the lines a site made anew takes back).
TEST_F(ActionCompletionTest, AnEndSavedBeforeTheStopIsToldAsTheRecordHoldsIt) {
  struct Case {
    const char* name;
    bool complete, periodEnded;
    std::uint8_t code;
    std::uint16_t line;  // the end's line (0: the record kept none)
  };
  const Case cases[] = {
      {"failed at its start, its period ended", false, true, 213, 0},
      {"ended well, its period goes on", true, false, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionsManager& options = OptionsManager::The();
    options.SetActiveActionId(42, c.code);
    options.SetActiveActionComplete(c.complete);
    options.SetActiveActionStartKept(true);
    options.SetActiveActionEnded(true);
    options.SetActiveActionPeriodEnded(c.periodEnded);
    options.SetActiveActionLastWaitExitCode(9, true);
    options.SetActiveActionEndLine(c.line);
    services.calls.clear();
    const CompletionOutcome outcome = CompleteActionAfterRestart(services);
    EXPECT_TRUE(outcome.completed);
    EXPECT_TRUE(outcome.endOwed);
    EXPECT_EQ(outcome.failed, !c.complete);
    EXPECT_EQ(outcome.periodEnded, c.periodEnded);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.exitCode, 9);
    EXPECT_TRUE(outcome.exitCodeValid);
    EXPECT_EQ(outcome.endLine, c.line);
    EXPECT_EQ(outcome.actionId, 42u);
    EXPECT_EQ(outcome.adviceIndex, 3u);
    EXPECT_EQ(services.calls, std::vector<std::string>{"find 42"});
  }
}

// A relevant period the completion ended (the run's last line made its mark) is in the record
// before its end is marked saved, and a next start tells it whether or not the kill came
// before that mark: a site made anew then writes the period's end, and runs the action in its
// next period.
TEST_F(ActionCompletionTest, APeriodTheCompletionEndedIsRecordedBeforeItsEndIsMarkedSaved) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "the completion's save committed" : "killed before the end was saved");
    OptionsManager& options = OptionsManager::The();
    std::unique_ptr<ActiveAction> running =
        Action("#!/bin/sh\nexit 7\n", ActiveContentKind::ShellScript);
    RunToEnd(*running);
    services.periodEnded = true;
    services.saved = saved;
    EXPECT_TRUE(CompleteRunningAction(*running, services).completed);
    running.reset();
    EXPECT_TRUE(options.GetActiveActionPeriodEnded());
    EXPECT_EQ(options.GetActiveActionEnded(), saved);
    services.periodEnded = false;  // a site made anew knows nothing of the period
    services.saved = true;
    const CompletionOutcome outcome = CompleteActionAfterRestart(services);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.endOwed, saved);
    EXPECT_TRUE(outcome.periodEnded);
  }
}

// A start leaves no mark of an earlier run: its start is not kept until the engine says so,
// and it has not ended.
TEST_F(ActionCompletionTest, AStartClearsTheMarksOfTheRunBefore) {
  OptionsManager& options = OptionsManager::The();
  options.SetActiveActionStartKept(true);
  options.SetActiveActionEnded(true);
  std::unique_ptr<ActiveAction> running =
      Action("#!/bin/sh\nexit 0\n", ActiveContentKind::ShellScript);
  EXPECT_EQ(options.GetActiveActionId(), 5u);
  EXPECT_FALSE(options.GetActiveActionStartKept());
  EXPECT_FALSE(options.GetActiveActionEnded());
  RunToEnd(*running);
}

// An agent killed while its action runs: the next start finds the action unfinished, even
// when an earlier stop had recorded the action before it as run to its end.
TEST_F(ActionCompletionTest, AgentKilledDuringAnActionFindsItFailedAfterRestart) {
  OptionsManager::The().SetActiveActionId(41, 0);
  OptionsManager::The().SetActiveActionComplete(true);
  const std::string pidFile = site + "/pid";
  pid_t agent = ::fork();
  ASSERT_GE(agent, 0);
  if (agent == 0) {
    std::unique_ptr<ActiveAction> running =
        Action("#!/bin/sh\necho $$ > " + pidFile + ".tmp\nmv " + pidFile + ".tmp " + pidFile +
                   "\nexec sleep 60\n",
               ActiveContentKind::ShellScript);
    for (;;) {
      running->DoWork();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_TRUE(PollUntil([&] { return !ReadIfThere(pidFile).empty(); }));
  ASSERT_EQ(::kill(agent, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(agent, &status, 0), agent);
  const pid_t script = std::stoi(ReadIfThere(pidFile));
  ::kill(script, SIGKILL);

  ResetRegistrySimulator();  // the next start reads what the killed agent left
  EXPECT_EQ(OptionsManager::The().GetActiveActionId(), 5u);
  CompletionOutcome outcome = CompleteActionAfterRestart(services);
  EXPECT_TRUE(outcome.completed);
  EXPECT_TRUE(outcome.failed);
  EXPECT_FALSE(outcome.exitCodeValid);
  EXPECT_TRUE(OptionsManager::The().GetActiveActionEnded());
}

TEST_F(ActionCompletionTest, PendingRestartMarksAtStartUp) {
  struct Case {
    const char* name;
    bool pending, attempted, global;
    // flags and code of the action's state after, and whether the attempted mark was cleared
    std::uint16_t flags;
    std::uint8_t code;
    bool attemptedAfter;
  } cases[] = {
      {"no restart pending", false, false, false, 0x0, 0, false},
      {"attempted and still pending", true, true, false, 0x3, 220, false},
      {"pending, no global", true, false, false, 0x3, 220, false},
      {"pending, global, not attempted", true, false, true, 0x3003, 220, false},
      {"attempted, global", true, true, true, 0x3, 220, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeActionEngineHost host;
    FakeActionEngineHost::Row row = FakeActionEngineHost::Action(9);
    row.state.actionFlags = 0x3003;  // failed, restart required, restart pending (restart)
    row.state.actionCode = 220;
    host.Add(row);
    host.restartPending = c.pending;
    OptionsManager::The().SetRestartAttempted(c.attempted);
    InitPendingRestart(host, c.global);
    EXPECT_EQ(host.entries[0].state.actionFlags, c.flags);
    EXPECT_EQ(host.entries[0].state.actionCode, c.code);
    if (!(c.pending && !c.attempted && c.global)) {
      EXPECT_FALSE(OptionsManager::The().GetRestartAttempted());
    }
  }
}

class RecordingBookkeeping : public ActionStateBookkeeping {
 public:
  bool MessageFailed(std::uint32_t) override { return failedMark; }
  void SetMessageFailed(std::uint32_t index, bool failed) override {
    calls.push_back("failed " + std::to_string(index) + (failed ? " on" : " off"));
  }
  void ResampleAnalysis(std::uint32_t index) override {
    calls.push_back("resample " + std::to_string(index));
  }
  void SendCompletionMessage(std::uint64_t id) override {
    calls.push_back("message " + std::to_string(id));
  }
  bool ReadGroupHeaders(std::uint32_t, ActionGroupHeaderSet& headers) override {
    if (messageRetryLimit < 0)
      return false;
    headers.retryLimit = static_cast<unsigned>(messageRetryLimit);
    headers.retryLimitValid = true;
    return true;
  }
  bool failedMark = false;
  int messageRetryLimit = -1;  // the group's message: -1 cannot be read
  std::vector<std::string> calls;
};

// Group 800 (or single action 800 when member is false) with action 801 as its running
// member, tried tries times, the group's retry limit 2 in the headers its item holds (none
// without parsedAhead).
struct GroupOf800 {
  GroupOf800(bool member, std::uint16_t tries, bool parsedAhead = true) {
    FakeActionEngineHost::Row leader = FakeActionEngineHost::Action(800);
    leader.groupLeader = member;
    leader.state.actionFlags = 0x400;
    leader.state.SetCurrentLine(1);
    leader.state.SetEndLine(0xFFFF);
    host.Add(leader);
    FakeActionEngineHost::Row run = FakeActionEngineHost::Action(801);
    if (member)
      run.leader = 0;
    run.state.SetTryCount(tries);
    host.Add(run);
    engine.emplace(host);
    engine->AddRelevantAction(0, 800, false);
    if (!parsedAhead)
      return;
    auto headers = std::make_unique<ActionGroupHeaderSet>();
    headers->retryLimit = 2;
    engine->FindRelevantActionInSet(0, 800).groupHeaders = std::move(headers);
  }

  // The leader's state after the update, the bookkeeping calls and the group's last line of
  // the action log (null: none, the group goes on).
  void ExpectLeader(std::uint16_t line, std::uint16_t flags, std::uint8_t code,
                    const std::vector<std::string>& calls, const std::vector<std::string>& made,
                    const std::vector<std::string>& logged, const char* lastLine) {
    EXPECT_EQ(host.entries[0].state.CurrentLine(), line);
    EXPECT_EQ(host.entries[0].state.actionFlags, flags);
    EXPECT_EQ(host.entries[0].state.actionCode, code);
    EXPECT_EQ(made, calls);
    if (lastLine != nullptr) {
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged.back(), lastLine);
      EXPECT_EQ(host.entries[0].state.EndLine(), 0);  // the group no longer runs
    } else {
      EXPECT_TRUE(logged.empty());
    }
  }

  FakeActionEngineHost host;
  std::optional<ActionManager> engine;
};

TEST_F(ActionCompletionTest, AFailedGroupMemberEndsItsGroupAsTheRetryLimitSays) {
  struct Case {
    const char* name;
    bool failed, advance;
    std::uint16_t tries;
    std::uint16_t leaderLine;  // after
    std::uint16_t leaderFlags;
    std::uint8_t leaderCode;
    std::vector<std::string> calls;
    const char* line;  // the group's last log line, or null
    // Without headers parsed ahead, the group's message gives the limit (-1: unreadable).
    bool parsedAhead = true;
    int messageRetryLimit = -1;
  } cases[] = {
      {"succeeded", false, false, 3, 2, 0x400, 0, {}, nullptr},
      {"failed, advance", true, true, 3, 2, 0x400, 0, {}, nullptr},
      {"failed, retriable",
       true,
       false,
       2,
       1,
       0x400,
       0,
       {},
       "ActionLogMessage: (action:800) ending group action (retriable)"},
      {"failed, out of retries",
       true,
       false,
       3,
       1,
       0x401,
       228,
       {"message 800"},
       "ActionLogMessage: (action:800) ending group action (aborted)"},
      {"failed, retriable by the group's message",
       true,
       false,
       1,
       1,
       0x400,
       0,
       {},
       "ActionLogMessage: (action:800) ending group action (retriable)",
       false,
       1},
      {"failed, out of the retries of the group's message",
       true,
       false,
       2,
       1,
       0x401,
       228,
       {"message 800"},
       "ActionLogMessage: (action:800) ending group action (aborted)",
       false,
       1},
      {"failed, the group's message unreadable",
       true,
       false,
       1,
       1,
       0x401,
       228,
       {"message 800"},
       "ActionLogMessage: (action:800) ending group action (aborted)",
       false,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    GroupOf800 g(true, c.tries, c.parsedAhead);
    RecordingBookkeeping book;
    book.messageRetryLimit = c.messageRetryLimit;
    UpdateActionState(*g.engine, g.host, book, 1, c.failed, c.advance, false, false, false);
    g.ExpectLeader(c.leaderLine, c.leaderFlags, c.leaderCode, c.calls, book.calls, ActionLines(),
                   c.line);
  }
}

// A member cut off by a kill is completed at the restart on the runs its site had: on a site
// made anew (its notation and its group's counting no run) it takes both from the history
// first, once the group's file was evaluated, so that a group with no retry limit is aborted (228)
// as on the site kept, and the restart's end closes the group's run in the history as failed.
TEST_F(ActionCompletionTest, AMemberCutOffOnASiteMadeAnewEndsItsGroupAsOnTheSiteKept) {
  for (const bool anew : {false, true}) {
    SCOPED_TRACE(anew ? "the site made anew" : "the site kept");
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    TempFolder dir;
    const files::FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    GroupOf800 g(true, 1, false);
    ActionState& leader = g.host.entries[0].state;
    ActionState& member = g.host.entries[1].state;
    const Instant start = g.host.now - TimeInterval::Minute();
    {
      ActionHistoryIO seed(file, g.host.historyLog);
      ActionRun run;
      run.runCount = run.tryCount = 1;
      run.start = start;
      seed.RecordRun(800, run, start, 1, U8("Running"));
      seed.RecordRun(801, run, start, 1, U8("Running"));
    }
    if (anew) {
      leader = ActionState();
      member = ActionState();
    } else {
      leader.SetRunCount(1);
      leader.SetTryCount(1);
      leader.SetStartTime(start);
      member.SetRunCount(1);
      member.SetStartTime(start);
    }
    g.engine->InitializeActionHistory(file);
    if (anew) {
      // Until the group's file was evaluated nothing is taken, and nothing decided.
      g.host.entries[0].info.flags &= ~MessageFlag::beenReceived;
      EXPECT_FALSE(g.engine->TakeRestartRunsFromHistory(1));
      EXPECT_EQ(member.TryCount(), 0);
      g.host.entries[0].info.flags |= MessageFlag::beenReceived;
    }
    ASSERT_TRUE(g.engine->TakeRestartRunsFromHistory(1));
    EXPECT_EQ(member.TryCount(), 1);
    RecordingBookkeeping book;
    book.messageRetryLimit = 0;  // the group's message holds no retry header
    UpdateCompletedActionState(*g.engine, g.host, book, 1, true, CompletionEvaluation());
    g.ExpectLeader(1, 0x401, 228, {"message 800", "failed 1 on"}, book.calls, ActionLines(),
                   "ActionLogMessage: (action:800) ending group action (aborted)");
    ActionManager::RecordedEnd recorded;  // cut off: failed, no end owed
    g.engine->RecordRestartEnd(801, 1, recorded);
    ActionBusyState busy;
    g.engine->DoWork(0, TimeInterval::Second(), busy);
    ActionHistoryIO reader(file, g.host.historyLog);
    const NullOr<ActionRun> group = reader.ReadLastRecordedRun(800);
    ASSERT_FALSE(group.IsNull());
    EXPECT_TRUE(group->ended);
    EXPECT_TRUE(group->failed);
    EXPECT_EQ(group->code, 228);
    const NullOr<ActionRun> cut = reader.ReadLastRecordedRun(801);
    ASSERT_FALSE(cut.IsNull());
    EXPECT_TRUE(cut->ended);
    EXPECT_TRUE(cut->failed);
  }
}

// A run cut off by a kill on the site kept stands, at the restart, at the line a report last
// stated of it (its row in the history), as a site made anew takes it: the site's last save
// came before its lines moved on. A row of another run, or a line not further, leaves it.
TEST_F(ActionCompletionTest, ARunCutOffOnTheSiteKeptStandsAtTheLineLastReported) {
  struct Case {
    const char* name;
    bool member;
    std::uint16_t saved;     // the notation's line, as the site's last save left it
    std::uint16_t rowRun;    // the run count of the history's row
    std::uint16_t reported;  // the row's line
    std::uint16_t line;      // after
  };
  const Case cases[] = {
      {"a member, reported further", true, 0, 1, 2, 2},
      {"a single action, reported further", false, 0, 1, 2, 2},
      {"a member, saved as far", true, 2, 1, 1, 2},
      {"a member, the row of an earlier run", true, 0, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const files::FileLocation file = LocationAt(dir.File("ActionHistory.db"));
    GroupOf800 g(c.member, 1, false);
    ActionState& cut = g.host.entries[1].state;
    const Instant start = g.host.now - TimeInterval::Minute();
    cut.SetRunCount(1);
    cut.SetStartTime(start);
    cut.SetCurrentLine(c.saved);
    {
      ActionHistoryIO seed(file, g.host.historyLog);
      ActionRun run;
      run.runCount = c.rowRun;
      run.tryCount = 1;
      run.start = start;
      seed.RecordRun(801, run, start, c.reported, U8("Running"));
    }
    g.engine->InitializeActionHistory(file);
    ASSERT_TRUE(g.engine->TakeRestartRunsFromHistory(1));
    EXPECT_EQ(cut.CurrentLine(), c.line);
    EXPECT_EQ(cut.RunCount(), 1);
  }
}

// A member cut off on a site made anew whose own run the history answers (it holds none) while
// its group's run cannot be read (another process holds the file locked) is not completed: its
// group's outcome would be decided on no run of the group. It is once the group's run reads.
TEST_F(ActionCompletionTest, ACutMemberWaitsForItsGroupsRunTheHistoryCannotGive) {
  TempFolder dir;
  const std::string path = dir.File("ActionHistory.db");
  const files::FileLocation file = LocationAt(path);
  GroupOf800 g(true, 0, false);
  ActionState& leader = g.host.entries[0].state;
  ActionState& member = g.host.entries[1].state;
  leader = ActionState();
  member = ActionState();
  const Instant start = g.host.now - TimeInterval::Minute();
  {
    ActionHistoryIO seed(file, g.host.historyLog);
    ActionRun run;
    run.runCount = run.tryCount = 1;
    run.start = start;
    seed.RecordRun(800, run, start, 1, U8("Running"));
  }
  g.engine->InitializeActionHistory(file);
  // The file's index of the actions it holds runs of is read before the lock: the member's
  // question then needs no read of the file.
  bool readable = false;
  EXPECT_FALSE(g.engine->RecordedRunForReport(801, readable).has_value());
  ASSERT_TRUE(readable);
  {
    ShortBusyWait quick(50);
    HeldDatabase holder(path);
    ASSERT_TRUE(holder.Held());
    EXPECT_FALSE(g.engine->TakeRestartRunsFromHistory(1)) << "went on without its group's run";
    EXPECT_EQ(leader.TryCount(), 0);
    ASSERT_TRUE(holder.Release());
  }
  g.host.now += TimeInterval::Second() * 6;
  ASSERT_TRUE(g.engine->TakeRestartRunsFromHistory(1));
  EXPECT_EQ(leader.RunCount(), 1);
  EXPECT_EQ(leader.TryCount(), 1);
}

// A completed run's outcome for its message and its group: the run's failure counts, not the
// failed mark every start sets; a member that ran well and mended what it was for takes that
// mark back.
TEST_F(ActionCompletionTest, ACompletedRunMovesItsGroupOnOrEndsIt) {
  struct Case {
    const char* name;
    bool member;  // a member of group 800, else a single action
    bool runFailed;
    bool markBefore;  // the message's failed mark after its success test
    bool runToCompletion;
    std::uint16_t tries;
    std::uint16_t leaderLine;  // after
    std::uint16_t leaderFlags;
    std::uint8_t leaderCode;
    std::vector<std::string> calls;
    const char* line;           // the group's last log line, or null
    bool stillRelevant = true;  // the message after it was evaluated again
  } cases[] = {
      {"single succeeds, still marked by its start",
       false,
       false,
       true,
       false,
       1,
       1,
       0x400,
       0,
       {},
       nullptr},
      {"single succeeds, its success test passed",
       false,
       false,
       false,
       false,
       1,
       1,
       0x400,
       0,
       {},
       nullptr},
      {"single fails though its success test passed",
       false,
       true,
       false,
       false,
       1,
       1,
       0x400,
       0,
       {"failed 1 on"},
       nullptr},
      {"single fails", false, true, true, false, 1, 1, 0x400, 0, {}, nullptr},
      {"member succeeds and stays relevant: it still counts as failed",
       true,
       false,
       true,
       false,
       3,
       2,
       0x400,
       0,
       {},
       nullptr},
      {"member succeeds and mended what it was for: the mark its start set is taken back",
       true,
       false,
       true,
       false,
       3,
       2,
       0x400,
       0,
       {"failed 1 off"},
       nullptr,
       false},
      {"member succeeds, its success test passed",
       true,
       false,
       false,
       false,
       3,
       2,
       0x400,
       0,
       {},
       nullptr,
       false},
      {"member fails and mended what it was for",
       true,
       true,
       true,
       false,
       3,
       1,
       0x401,
       228,
       {"message 800"},
       "ActionLogMessage: (action:800) ending group action (aborted)",
       false},
      {"member fails, group retriable",
       true,
       true,
       true,
       false,
       2,
       1,
       0x400,
       0,
       {},
       "ActionLogMessage: (action:800) ending group action (retriable)"},
      {"member fails, out of retries",
       true,
       true,
       false,
       false,
       3,
       1,
       0x401,
       228,
       {"message 800", "failed 1 on"},
       "ActionLogMessage: (action:800) ending group action (aborted)"},
      {"member fails, group runs to completion",
       true,
       true,
       true,
       true,
       3,
       2,
       0x400,
       0,
       {},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    GroupOf800 g(c.member, c.tries);
    RecordingBookkeeping book;
    book.failedMark = c.markBefore;
    if (!c.stillRelevant)
      g.host.entries[1].info.flags &= ~MessageFlag::relevant;
    CompletionEvaluation evaluation;
    evaluation.runToCompletion = c.runToCompletion;
    UpdateCompletedActionState(*g.engine, g.host, book, 1, c.runFailed, evaluation);
    g.ExpectLeader(c.leaderLine, c.leaderFlags, c.leaderCode, c.calls, book.calls, ActionLines(),
                   c.line);
    if (c.line == nullptr) {
      EXPECT_EQ(g.host.entries[0].state.EndLine(), 0xFFFF);
    }
  }
}

TEST_F(ActionCompletionTest, TheFailedMarkAndAnalysesFollowTheOutcome) {
  FakeActionEngineHost host;
  host.Add(FakeActionEngineHost::Action(5));
  ActionManager engine(host);
  RecordingBookkeeping book;
  book.failedMark = true;
  UpdateActionState(engine, host, book, 0, true, false, true, true, false);  // already failed
  UpdateActionState(engine, host, book, 0, false, false, true, true, false);
  EXPECT_EQ(book.calls, (std::vector<std::string>{"resample 0", "failed 0 off", "resample 0"}));
}

TEST(RestartRequests, LinesGiveTypeAndDelay) {
  struct Case {
    const char* line;
    int type;
    std::uint32_t delay;
    bool given;
  } cases[] = {
      {"restart 4294967295", 28, 2147483647u, true},
      {"restart 30", 28, 30, true},
      {"restart", 28, 7, false},
      {"shutdown 90", 29, 90, true},
      {"folder create x", 0, 7, false},
      {"no such command", 0, 7, false},
      {"", 0, 7, false},
  };
  for (const Case& c : cases) {
    ActionShellParser::CommandType type = ActionShellParser::CommandType(0);
    std::uint32_t delay = 7;
    bool given = false;
    std::string line = c.line;
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(line.data());
    GetRestartTypeAndDelay(UStringRef<UTF8>(p, p + line.size()), type, delay, given);
    EXPECT_EQ(int(type), c.type) << c.line;
    EXPECT_EQ(delay, c.delay) << c.line;
    EXPECT_EQ(given, c.given) << c.line;
  }
}

TEST(RestartRequests, IncludedCommandOfThePostActionText) {
  struct Case {
    int type;
    const char* text;
    int result;
    std::uint32_t delay;
    bool given;
  } cases[] = {
      {0, "shutdown 60", 29, 0, false},
      {0, "", 0, 0, false},
      {28, "restart 45", 0, 45, true},
      {28, "", 0, 12, false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(text.data());
    bool given = false;
    std::uint32_t out = 0;
    int result = int(IncludedRestartCommand(ActionShellParser::CommandType(c.type),
                                            UStringRef<UTF8>(p, p + text.size()), 12, given, out));
    EXPECT_EQ(result, c.result) << c.text;
    EXPECT_EQ(out, c.delay) << c.text;
    EXPECT_EQ(given, c.given) << c.text;
  }
}

}  // namespace

}  // namespace orv::action_engine
