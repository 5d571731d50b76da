#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "actions/commands/run_commands.h"
#include "foundation/base/threads/thread.h"
#include "foundation/base/time/time_text.h"
#include "foundation/settings/setting_store.h"
#include "testing/actions/command_script_fixture.h"
#include "testing/actions/no_x_session.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::base;

namespace {

const NoXSession noXSession;

using Strings = std::vector<std::string>;

const char kMay1[] = "Fri, 01 May 2026 10:00:00 +0000";
const char kJune1[] = "Mon, 01 Jun 2026 10:00:00 +0000";

int64_t Seconds(const char* date) {
  return Instant(TextToTime(ScriptText(date))).Microseconds() / 1000000;
}

bool Present(const std::string& path) {
  struct stat s;
  return ::lstat(path.c_str(), &s) == 0;
}

// What the engine keeps of the steps of one script.
struct Steps {
  bool completed = false;
  int failedLine = 0;
  int passes = 0;
  bool delayGiven = false;
  uint32_t delay = 0;
};

// What a test reads of the executor after its run.
struct Outcome {
  bool exitCodeValid = false;
  int32_t exitCode = 0;
  std::string restartCommandLine;
};

class AgentStateCommandsTest : public CommandScriptFixture {
 protected:
  ScriptRun Run(const std::string& script) {
    return CommandScriptFixture::Run(script, nullptr, [&](ActionShellCommand& exec) {
      outcome.exitCodeValid = exec.ExitCodeValid();
      outcome.exitCode = exec.ExitCode();
      outcome.restartCommandLine =
          FakeEvaluationContext::Text(CurrentProgramLaunch().currentCmdLine.Ref());
    });
  }

  // Steps the script as the engine does, a paused line again on the next pass (betweenPasses
  // runs before each repeat), the restart values kept.
  Steps Step(const std::string& text, bool restartSkip = false,
             const std::function<void(int pass)>& betweenPasses = nullptr) {
    Steps steps;
    // The fixture's fresh executor, stepped here once its empty script has run.
    CommandScriptFixture::Run("", nullptr, [&](ActionShellCommand& exec) {
      steps = StepOn(exec, text, restartSkip, betweenPasses);
    });
    return steps;
  }
  static Steps StepOn(ActionShellCommand& exec, const std::string& text, bool restartSkip,
                      const std::function<void(int pass)>& betweenPasses) {
    Steps steps;
    AutoUString<UTF8> script = MakeUString(ScriptText(text));
    while (exec.GetCommand(script)) {
      uint32_t delta = 0;
      bool staticDownload = false, dynamicItem = false;
      if (exec.ProcessBlockControl(script, delta, staticDownload, dynamicItem, false))
        continue;
      bool pause = true;
      bool ok = true;
      while (pause && steps.passes < 50) {
        if (steps.passes > 0 && betweenPasses)
          betweenPasses(steps.passes);
        ++steps.passes;
        PortableThread* thread = nullptr;
        ok = exec.Execute(thread, pause, steps.delay, steps.delayGiven, restartSkip, script, delta);
        if (!ok)
          break;
      }
      if (!ok) {
        steps.failedLine = exec.LineNumber();
        return steps;
      }
    }
    steps.completed = true;
    return steps;
  }
  std::string Setting(const std::string& key) const {
    auto it = context.settings.find(key);
    return it == context.settings.end() ? "<none>"
                                        : (it->second.cleared ? "<cleared>" : it->second.value);
  }

  Outcome outcome;
};

// ---- steering the action ------------------------------------------------------------------

struct ScriptCase {
  const char* name;
  std::string script;
  bool completed;
  int failedLine;
  Strings echoes;
  std::function<void(const std::string& site, const Outcome& outcome)> check;
};

void NoCheck(const std::string&, const Outcome&) {}

TEST_F(AgentStateCommandsTest, ScriptsThatSteerTheAction) {
  const ScriptCase cases[] = {
      {"continue if true goes on",
       "continue if {1 = 1}\nfolder create after\n",
       true,
       0,
       {"Command succeeded (evaluated true) continue if {1 = 1} (action:4701)",
        "Command succeeded folder create after (action:4701)"},
       [](const std::string& s, const Outcome&) { EXPECT_TRUE(Present(s + "/after")); }},
      {"continue if false ends the action there",
       "continue if {1 = 2}\nfolder create after\n",
       false,
       1,
       {"Command succeeded (evaluated false) continue if {1 = 2} (action:4701)"},
       [](const std::string& s, const Outcome&) { EXPECT_FALSE(Present(s + "/after")); }},
      {"continue if of a text that is not true",
       "continue if {\"yes\"}\n",
       false,
       1,
       {"Command succeeded (evaluated false) continue if {\"yes\"} (action:4701)"},
       NoCheck},
      {"continue if that cannot be substituted",
       "continue if {1 +}\n",
       false,
       1,
       {"Command failed (Relevance substitution failed) continue if {1 +} (action:4701)"},
       NoCheck},
      {"exit followed only by comments",
       "exit 3\n// done\n//\n",
       true,
       0,
       {"Command succeeded (3) exit 3 (action:4701)"},
       [](const std::string&, const Outcome& e) {
         EXPECT_TRUE(e.exitCodeValid);
         EXPECT_EQ(e.exitCode, 3);
       }},
      {"exit followed by a command stops before it",
       "exit {1 + 2}\nfolder create after\n",
       false,
       1,
       {"Command succeeded (3) exit {1 + 2} (action:4701)"},
       [](const std::string& s, const Outcome& e) {
         EXPECT_EQ(e.exitCode, 3);
         EXPECT_TRUE(e.exitCodeValid);
         EXPECT_FALSE(Present(s + "/after"));
       }},
      {"exit with the smallest code",
       "exit -2147483648\n",
       true,
       0,
       {"Command succeeded (-2147483648) exit -2147483648 (action:4701)"},
       [](const std::string&, const Outcome& e) { EXPECT_EQ(e.exitCode, -2147483647 - 1); }},
      {"exit with a code beyond 32 bits",
       "exit 2147483648\n",
       false,
       1,
       {"Command failed (Exit code is not a number) exit 2147483648 (action:4701)"},
       [](const std::string&, const Outcome& e) { EXPECT_FALSE(e.exitCodeValid); }},
      {"exit with a word",
       "exit three\n",
       false,
       1,
       {"Command failed (Exit code is not a number) exit three (action:4701)"},
       NoCheck},
      {"exit without a code",
       "exit\n",
       false,
       1,
       {"Command failed (Exit code is not a number) exit  (action:4701)"},
       NoCheck},
      {"pause while of a text that is neither true nor false",
       "pause while {\"maybe\"}\n",
       false,
       1,
       {},
       NoCheck},
      {"pause while false goes on",
       "pause while {1 = 2}\nfolder create after\n",
       true,
       0,
       {"Not paused pause while {1 = 2} (action:4701)",
        "Command succeeded folder create after (action:4701)"},
       NoCheck},
      {"plugin store",
       "plugin store\n",
       false,
       1,
       {"Command failed (Command not supported on this platform) plugin store  (action:4701)"},
       NoCheck},
      {"action requires login",
       "action requires login\n",
       true,
       0,
       {"Command succeeded action requires login  (action:4701)"},
       NoCheck},
      {"action parameter query",
       "action parameter query \"x\"\n",
       true,
       0,
       {"Command succeeded action parameter query \"x\" (action:4701)"},
       NoCheck},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    ::rmdir((site + "/after").c_str());
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(run.failedLine, c.failedLine);
    EXPECT_EQ(EntryTexts(), c.echoes);
    c.check(site, outcome);
  }
}

TEST_F(AgentStateCommandsTest, PauseWhileHoldsTheLineUntilItsExpressionTurnsFalse) {
  const std::string flag = root.Path() + "/hold";
  WriteFile(flag, "x");
  Steps steps = Step("pause while {exists file \"" + flag + "\"}\nfolder create after\n", false,
                     [&](int pass) {
                       EXPECT_FALSE(Present(site + "/after"));
                       if (pass == 3)
                         ::unlink(flag.c_str());
                     });
  EXPECT_TRUE(steps.completed);
  // Three paused passes, the one that found the flag gone, then the next line.
  EXPECT_EQ(steps.passes, 5);
  EXPECT_TRUE(Present(site + "/after"));
  const std::string line = "pause while {exists file \"" + flag + "\"}";
  EXPECT_EQ(EntryTexts(),
            (Strings{"Paused " + line + " (action:4701)", "Not paused " + line + " (action:4701)",
                     "Command succeeded folder create after (action:4701)"}));
}

TEST_F(AgentStateCommandsTest, RestartAndShutdownLeaveTheirDelayToTheEngine) {
  struct Case {
    std::string script;
    bool skip;
    bool completed;
    bool given;
    uint32_t delay;
    Strings echoes;
  };
  const Case cases[] = {
      {"restart\n", false, true, false, 0, {}},
      {"restart 4294967295\n", false, true, true, 4294967295u, {}},
      {"shutdown {60 * 2}\n", false, true, true, 120, {}},
      {"restart 4294967296\n",
       false,
       false,
       false,
       0,
       {"Command failed (Invalid Delay) restart 4294967296 (action:4701)"}},
      {"shutdown -5\n",
       false,
       false,
       false,
       0,
       {"Command failed (Invalid Delay) shutdown -5 (action:4701)"}},
      {"restart 5x\n",
       false,
       false,
       false,
       0,
       {"Command failed (Invalid Delay) restart 5x (action:4701)"}},
      // The engine asks for no parsing: even a bad delay passes.
      {"restart 4294967296\n", true, true, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + (c.skip ? " skipped" : ""));
    int saved = context.changedSitesSaved;
    Steps steps = Step(c.script, c.skip);
    EXPECT_EQ(steps.completed, c.completed);
    EXPECT_EQ(steps.delayGiven, c.given);
    EXPECT_EQ(steps.delay, c.delay);
    EXPECT_EQ(EntryTexts(), c.echoes);
    EXPECT_EQ(context.changedSitesSaved, saved + 1);
  }
}

// ---- locks, rights and sites --------------------------------------------------------------

struct SettingCase {
  const char* name;
  std::function<void(FakeEvaluationContext&)> prepare;
  std::string script;
  bool completed;
  Strings echoes;
  std::vector<std::pair<std::string, std::string>> settings;  // key, value after the run
};

void Console(FakeEvaluationContext& c) {
  c.lockController = InspectorSystemData::Console;
}

TEST_F(AgentStateCommandsTest, LocksRightsAndSitesWriteDatedSettings) {
  const std::string may = kMay1, june = kJune1;
  const SettingCase cases[] = {
      {"lock until, the console in control",
       Console,
       "action lock until \"" + june + "\" \"" + may + "\"\n",
       true,
       {"Command succeeded action lock until \"" + june + "\" \"" + may + "\" (action:4701)"},
       {{"Client/__LockState", june}}},
      {"lock until without its effective date",
       Console,
       "action lock until \"" + june + "\"\n",
       false,
       {"Command failed (Missing expiration or effective dates) action lock until \"" + june +
        "\" (action:4701)"},
       {{"Client/__LockState", "<none>"}}},
      {"lock until with an expiration that is no time",
       Console,
       "action lock until soon \"" + may + "\"\n",
       false,
       {"Command failed (Error parsing or writing to registry) action lock until soon \"" + may +
        "\" (action:4701)"},
       {{"Client/__LockState", "<none>"}}},
      {"lock while another controls it",
       [](FakeEvaluationContext&) {},
       "action lock indefinite \"" + may + "\"\n",
       false,
       {"Command failed (Lock controller is not console) action lock indefinite \"" + may +
        "\" (action:4701)"},
       {{"Client/__LockState", "<none>"}}},
      {"lock indefinite",
       Console,
       "action lock indefinite \"" + may + "\"\n",
       true,
       {"Command succeeded action lock indefinite \"" + may + "\" (action:4701)"},
       {{"Client/__LockState", "true"}}},
      {"unlock",
       Console,
       "action unlock \"" + may + "\"\n",
       true,
       {"Command succeeded action unlock \"" + may + "\" (action:4701)"},
       {{"Client/__LockState", "false"}}},
      {"unlock without a date",
       Console,
       "action unlock\n",
       false,
       {"Command failed (Failed setting action lock) action unlock  (action:4701)"},
       {}},
      {"unlock the store refuses",
       [](FakeEvaluationContext& c) {
         Console(c);
         c.settingWritesFail = true;
       },
       "action unlock \"" + may + "\"\n",
       false,
       {"Command failed (Failed setting action lock) action unlock \"" + may + "\" (action:4701)"},
       {}},
      {"rights enable",
       [](FakeEvaluationContext&) {},
       "administrative rights enable on \"" + may + "\"\n",
       true,
       {"Command succeeded administrative rights enable on \"" + may + "\" (action:4701)"},
       {{"Client/__AdministrativeRights", "enabled"}}},
      {"rights disable without on",
       [](FakeEvaluationContext&) {},
       "administrative rights disable at \"" + may + "\"\n",
       false,
       {"Command failed (Missing 'on' keyword) administrative rights disable at \"" + may +
        "\" (action:4701)"},
       {{"Client/__AdministrativeRights", "<none>"}}},
      {"rights disable without a date",
       [](FakeEvaluationContext&) {},
       "administrative rights disable on\n",
       false,
       {"Command failed (Missing effective date) administrative rights disable on (action:4701)"},
       {}},
      {"rights enable with a date that is no date",
       [](FakeEvaluationContext&) {},
       "administrative rights enable on tomorrow\n",
       false,
       {"Command failed (Error writing setting to settings store) administrative rights enable "
        "on tomorrow (action:4701)"},
       {}},
      {"a write older than the stored value counts as done",
       [&](FakeEvaluationContext& c) {
         c.settings["Client/__AdministrativeRights"] = {"disabled",
                                                        Instant(TextToTime(ScriptText(june)))};
       },
       "administrative rights enable on \"" + may + "\"\n",
       true,
       {"Command succeeded administrative rights enable on \"" + may + "\" (action:4701)"},
       {{"Client/__AdministrativeRights", "disabled"}}},
      {"custom site subscribe, the name percent-decoded",
       [](FakeEvaluationContext&) {},
       "custom site subscribe lab as \"Caf%C3%A9 {{x}\" on \"" + may + "\"\n",
       true,
       {"Command succeeded custom site subscribe lab as \"Caf%C3%A9 {x}\" on \"" + may +
        "\" (action:4701)"},
       {{"CustomSites/lab", "Caf\xC3\xA9 {x}"}}},
      {"custom site subscribe with is for as",
       [](FakeEvaluationContext&) {},
       "custom site subscribe lab is Lab on \"" + may + "\"\n",
       false,
       {"Command failed (Missing 'as' keyword) custom site subscribe lab is Lab on \"" + may +
        "\" (action:4701)"},
       {{"CustomSites/lab", "<none>"}}},
      {"custom site subscribe of a tag the agent refuses",
       [](FakeEvaluationContext&) {},
       "custom site subscribe bad as Lab on \"" + may + "\"\n",
       false,
       {"Command failed (Invalid sitetag) custom site subscribe bad as Lab on \"" + may +
        "\" (action:4701)"},
       {}},
      {"custom site subscribe without a name",
       [](FakeEvaluationContext&) {},
       "custom site subscribe lab as\n",
       false,
       {"Command failed (Missing sitename) custom site subscribe lab as (action:4701)"},
       {}},
      {"custom site subscribe without on",
       [](FakeEvaluationContext&) {},
       "custom site subscribe lab as Lab at\n",
       false,
       {"Command failed (Missing 'on' keyword) custom site subscribe lab as Lab at "
        "(action:4701)"},
       {}},
      {"custom site subscribe without a date",
       [](FakeEvaluationContext&) {},
       "custom site subscribe lab as Lab on\n",
       false,
       {"Command failed (Missing effective date) custom site subscribe lab as Lab on "
        "(action:4701)"},
       {}},
      {"custom site subscribe with no arguments",
       [](FakeEvaluationContext&) {},
       "custom site subscribe\n",
       false,
       {},
       {}},
      {"custom site unsubscribe",
       [&](FakeEvaluationContext& c) {
         c.settings["CustomSites/lab"] = {"Lab", Instant(TextToTime(ScriptText(may)))};
       },
       "custom site unsubscribe lab on \"" + june + "\"\n",
       true,
       {"Command succeeded custom site unsubscribe lab on \"" + june + "\" (action:4701)"},
       {{"CustomSites/lab", "<cleared>"}}},
      {"custom site unsubscribe without on",
       [](FakeEvaluationContext&) {},
       "custom site unsubscribe lab\n",
       false,
       {"Command failed (Missing 'on' keyword) custom site unsubscribe lab (action:4701)"},
       {}},
      {"custom site unsubscribe the store refuses",
       [](FakeEvaluationContext& c) { c.settingWritesFail = true; },
       "custom site unsubscribe lab on \"" + may + "\"\n",
       false,
       {"Command failed (Error writing custom site setting to registry) custom site "
        "unsubscribe lab on \"" +
        may + "\" (action:4701)"},
       {}},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.name);
    context.settings.clear();
    context.settingWritesFail = false;
    context.lockController = InspectorSystemData::Client;
    context.validSiteTags = {"lab"};
    c.prepare(context);
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(EntryTexts(), c.echoes);
    for (const auto& [key, value] : c.settings)
      EXPECT_EQ(Setting(key), value) << key;
  }
}

TEST_F(AgentStateCommandsTest, WritesAreDatedAndTellTheAgent) {
  context.lockController = InspectorSystemData::Console;
  context.validSiteTags = {"lab"};
  ScriptRun run = Run(std::string("action lock until \"") + kJune1 + "\" \"" + kMay1 +
                      "\"\nadministrative rights enable on \"" + kJune1 +
                      "\"\ncustom site subscribe lab as Lab on \"" + kMay1 + "\"\n");
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(context.settings["Client/__LockState"].effective.Microseconds() / 1000000,
            Seconds(kMay1));
  EXPECT_EQ(context.settings["Client/__AdministrativeRights"].effective.Microseconds() / 1000000,
            Seconds(kJune1));
  EXPECT_EQ(context.changedSettings, Strings{"__LockState"});
  EXPECT_EQ(context.operatorSitesResolved, 1);
  EXPECT_EQ(context.customSitesResolved, 1);
  EXPECT_EQ(context.forceColumnUpdates, 1);
}

// ---- commands the agent carries out itself ------------------------------------------------

TEST_F(AgentStateCommandsTest, DelegatedCommandsReachTheContextWithTheLineUnsubstituted) {
  struct Case {
    std::string script;
    bool answer;
    bool restartPending;
    Strings delegations;
    Strings echoes;
  };
  const Case cases[] = {
      {"setting \"x\"=\"{1}\" on \"now\" for client\n",
       true,
       false,
       {"SettingCommand|\"x\"=\"{1}\" on \"now\" for client lock:__LockState=true/false "
        "encoding:0"},
       {}},
      {"setting delete \"x\" on \"now\" for client\n",
       false,
       false,
       {"SettingDeleteCommand|\"x\" on \"now\" for client lock:__LockState=true/false "
        "encoding:0"},
       {}},
      {"administrator add \"ann\"\n", true, false, {"AdministratorAdd|\"ann\" encoding:0"}, {}},
      {"administrator delete \"ann\"\n",
       true,
       false,
       {"AdministratorDelete|\"ann\" encoding:0"},
       {}},
      {"subscribe \"site\"\n", true, false, {"SubscribeCommand|\"site\" second:0"}, {}},
      {"unsubscribe \"site\"\n", true, false, {"UnsubscribeCommand|\"site\""}, {}},
      {"notify client forceRefresh\n",
       true,
       false,
       {"NotifyClientCommand|forceRefresh second:0"},
       {}},
      {"parameter \"a\"=\"b\"\n", true, false, {"ParameterCommand|\"a\"=\"b\""}, {}},
      {"action requires restart \"x\"\n",
       true,
       false,
       {"ActionRequiresRestartCommand|\"x\" second:0"},
       {}},
      {"action may require restart\n",
       true,
       false,
       {},
       {"Command succeeded (No pending restart) action may require restart  (action:4701)"}},
      {"action may require restart\n", true, true, {"ActionRequiresRestartCommand| second:0"}, {}},
      {"site force evaluation\n",
       true,
       false,
       {"ReevaluateCommand|"},
       {"Command succeeded site force evaluation  (action:4701)"}},
      {"site force evaluation\n",
       false,
       false,
       {"ReevaluateCommand|"},
       {"Command failed (Site not found) site force evaluation  (action:4701)"}},
      {"client certificate refresh\n",
       true,
       false,
       {"ClientRefreshCertificate|"},
       {"Command succeeded client certificate refresh  (action:4701)"}},
      {"client certificate refresh\n",
       false,
       false,
       {"ClientRefreshCertificate|"},
       {"Command failed (refresh refused) client certificate refresh  (action:4701)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    context.commandAnswer = c.answer;
    context.restartPending = c.restartPending;
    context.delegations.clear();
    ScriptRun run = Run(c.script);
    EXPECT_EQ(run.completed, c.answer);
    EXPECT_EQ(context.delegations, c.delegations);
    EXPECT_EQ(EntryTexts(), c.echoes);
  }
  EXPECT_EQ(context.unexpected, 0);
}

TEST_F(AgentStateCommandsTest, RelaySelectAndGatheringAskTheAgent) {
  ScriptRun run = Run("relay select\nenable gathering\n");
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(context.relaySelects, 1);
  ASSERT_TRUE(context.gatherManualOnly.has_value());
  EXPECT_FALSE(*context.gatherManualOnly);
  EXPECT_TRUE(context.gatherAllPending);
  EXPECT_EQ(EntryTexts(), (Strings{"Command succeeded relay select  (action:4701)",
                                   "Command succeeded enable gathering  (action:4701)"}));
}

// ---- client restart: a stand-in for the agent's executable ---------------------------------

TEST_F(AgentStateCommandsTest, ClientRestartStartsTheAgentAndReportsItsExitCode) {
  // A folder with a blank in its name: the path reaches the program whole.
  const std::string folder = root.Path() + "/agent bin";
  ::mkdir(folder.c_str(), 0777);
  const std::string agent = folder + "/ORVClient";
  const std::string argsFile = root.Path() + "/args";
  struct Case {
    std::string body;
    Strings echoes;
    bool exitCodeValid;
    int exitCode;
  };
  const std::string started = "Command started - client restart  (action:4701)";
  const Case cases[] = {
      {"exit 255",
       {started,
        "Command failed (Exit Code=-1 (No client process found)) client "
        "restart  (action:4701)"},
       true,
       -1},
      {"exit 254",
       {started,
        "Command failed (Exit Code=-2 (Cannot stop client)) client restart "
        " (action:4701)"},
       true,
       -2},
      {"exit 253",
       {started,
        "Command failed (Exit Code=-3 (Cannot start client)) client "
        "restart  (action:4701)"},
       true,
       -3},
      {"exit 252",
       {started,
        "Command failed (Exit Code=-4 (Cannot restart client)) client "
        "restart  (action:4701)"},
       true,
       -4},
      {"exit 0",
       {started,
        "Command failed (Exit Code=0 (Unknown failure)) client restart  "
        "(action:4701)"},
       true,
       0},
      {"exit 9",
       {started,
        "Command failed (Exit Code=9 (Unknown failure)) client restart  "
        "(action:4701)"},
       true,
       9},
      {"kill -KILL $$",
       {started,
        "Command failed (child exited with unexpected signal SIGKILL) "
        "client restart  (action:4701)"},
       false,
       0},
  };
  context.executable = LocationAt(agent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ::unlink(argsFile.c_str());
    WriteFile(agent, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argsFile + "'\n" + c.body + "\n");
    ASSERT_EQ(::chmod(agent.c_str(), 0755), 0);
    ScriptRun run = Run("client restart\n");
    EXPECT_FALSE(run.completed);
    EXPECT_EQ(EntryTexts(), c.echoes);
    EXPECT_EQ(ReadFile(argsFile), "-restart\n");
    EXPECT_EQ(outcome.exitCodeValid, c.exitCodeValid);
    if (c.exitCodeValid) {
      EXPECT_EQ(outcome.exitCode, c.exitCode);
    }
    EXPECT_EQ(outcome.restartCommandLine, "\"" + agent + "\" -restart");
  }
}

TEST_F(AgentStateCommandsTest, ClientRestartThatOutlivesTheOverrideTimeoutIsEnded) {
  SetSetting("_ORVClient_ActionManager_OverrideTimeoutSeconds", 1);
  SetTextSetting("_ORVClient_ActionManager_OverrideDisposition", "terminate");
  const std::string agent = root.Path() + "/ORVClient-standin";
  const std::string pidFile = root.Path() + "/pid";
  // Waits far beyond the time-out; exec keeps the process the launcher waits for.
  WriteFile(agent, "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n");
  ASSERT_EQ(::chmod(agent.c_str(), 0755), 0);
  context.executable = LocationAt(agent);
  const auto begun = std::chrono::steady_clock::now();
  ScriptRun run = Run("client restart\n");
  EXPECT_FALSE(run.completed);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
  EXPECT_EQ(EntryTexts(), (Strings{"Command started - client restart  (action:4701)",
                                   "Command failed (process killed after timeout) client restart  "
                                   "(action:4701)"}));
  const pid_t pid = pid_t(std::stol(ReadFile(pidFile)));
  EXPECT_NE(::kill(pid, 0), 0) << "the stand-in still runs";
}

TEST_F(AgentStateCommandsTest, AClientRestartThatOutlivesItsActionWritesNoFreedMemory) {
  const std::string agent = root.Path() + "/ORVClient-standin";
  const std::string go = root.Path() + "/go";
  // Ends only once the test lets it (or after 60 s).
  WriteFile(agent, "#!/bin/sh\ni=0\nwhile [ ! -e '" + go +
                       "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\nexit 255\n");
  ASSERT_EQ(::chmod(agent.c_str(), 0755), 0);
  context.executable = LocationAt(agent);
  auto exec = std::make_unique<ActionShellCommand>(context, 9001, 1, 0, nullptr, nullptr, 0);
  exec->SetWorkingFolder(LocationAt(site));
  AutoUString<UTF8> script = MakeUString(ScriptText("client restart\n"));
  ASSERT_TRUE(exec->GetCommand(script));
  PortableThread* thread = nullptr;
  bool pause = false, given = false;
  uint32_t delay = 0, delta = 0;
  ASSERT_TRUE(exec->Execute(thread, pause, delay, given, false, script, delta));
  ASSERT_NE(thread, nullptr);
  // The engine gives the action up while its program still runs.
  exec->LogEchoAbortFailure();
  exec.reset();
  WriteFile(go, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!thread->IsCompleted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(thread->IsCompleted());
  thread->Abandon();
  EXPECT_TRUE(CurrentProgramLaunch().exitCodeValid);
  EXPECT_EQ(CurrentProgramLaunch().exitCode, -1);
}

TEST_F(AgentStateCommandsTest, ClientRestartWithoutAKnownExecutableStartsNothing) {
  ScriptRun run = Run("client restart\n");
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(EntryTexts(), Strings{"Command failed (Empty argv.) client restart  (action:4701)"});
  EXPECT_EQ(context.actionErrors, Strings{});
}

TEST_F(AgentStateCommandsTest, ClientRestartOfAMissingExecutableFailsWithTheLaunchError) {
  context.executable = LocationAt(root.Path() + "/no such agent");
  ScriptRun run = Run("client restart\n");
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(EntryTexts(),
            (Strings{"Command started - client restart  (action:4701)",
                     "Command failed (child exec() failed (errno is 2: No such file or "
                     "directory)) client restart  (action:4701)"}));
  EXPECT_FALSE(outcome.exitCodeValid);
}

}  // namespace

}  // namespace orv::commands
