#include "actions/commands/action_shell_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "actions/commands/relevance_substitution.h"
#include "foundation/base/threads/main_thread.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/script_runner.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/relevance/expression_table.h"

using namespace orv::script;
using namespace orv::control;
using namespace orv::http;

namespace orv::commands {

using namespace orv::downloads;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

using Strings = std::vector<std::string>;

bool IsFolder(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

class ExecutorTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    site = root.Path() + "/site";
    ::mkdir(site.c_str(), 0777);
  }
  ActionShellCommand& Exec(uint32_t index = 1) {
    exec_.reset(new ActionShellCommand(context, 9001, index, 0, nullptr, nullptr, 0));
    exec_->SetWorkingFolder(LocationAt(site));
    return *exec_;
  }
  std::string site;
  ActionLogServices services;
  FakeEvaluationContext context;
  std::unique_ptr<ActionShellCommand> exec_;
};

TEST_F(ExecutorTest, ScriptsEchoTheirLines) {
  struct Case {
    const char* name;
    std::string script;
    bool completed;
    int failedLine;
    Strings echoes;
  };
  const Case cases[] = {
      {"comment", "// anything {not relevance\n", true, 0, {}},
      {"refused without echo",
       "folder create a\nregset x\nfolder create after\n",
       false,
       2,
       {"Command succeeded folder create a (action:4701)"}},
      {"logging states",
       "action log command\nfolder create a\naction log all\nfolder create b\n",
       true,
       0,
       {"Command Only Action Logging. action log command  (action:4701)",
        "Command succeeded folder create (action:4701)",
        "Normal Action Logging. action log all (action:4701)",
        "Command succeeded folder create b (action:4701)"}},
      {"conditions",
       "if true\nfolder create t1\nendif\nif TRUE \nfolder create t2\nendif\n"
       "if 1\nfolder create no\nendif\nif {1 = 1}\nfolder create t3\nendif\n"
       "if {\"a\" = \"b\"}\nfolder create no2\nelse\nfolder create t4\nendif\n",
       true,
       0,
       {"Command succeeded folder create t1 (action:4701)",
        "Command succeeded folder create t2 (action:4701)",
        "Command succeeded folder create t3 (action:4701)",
        "Command succeeded folder create t4 (action:4701)"}},
      {"condition that cannot be evaluated",
       "if {1 +}\nfolder create no\nendif\n",
       false,
       1,
       {"Command failed (Relevance substitution error.) if {1 +} (action:4701)"}},
      {"prefetch lines pass",
       "begin prefetch block\nend prefetch block\nfolder create p\n",
       true,
       0,
       {"Command succeeded folder create p (action:4701)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    ScriptRun run = RunScript(Exec(), c.script);
    EXPECT_EQ(run.completed, c.completed);
    EXPECT_EQ(run.failedLine, c.failedLine);
    EXPECT_EQ(EntryTexts(), c.echoes);
  }
  EXPECT_TRUE(IsFolder(site + "/t1") && IsFolder(site + "/t2") && IsFolder(site + "/t3") &&
              IsFolder(site + "/t4"));
  EXPECT_FALSE(IsFolder(site + "/no") || IsFolder(site + "/no2") || IsFolder(site + "/after"));
}

TEST_F(ExecutorTest, WithoutContentIndexEchoLinesHaveNoActionSuffix) {
  RunScript(Exec(ActionShellCommand::kNoContentIndex), "folder create x\n");
  EXPECT_EQ(EntryTexts(), Strings{"Command succeeded folder create x "});
  client_log_internal::ResetForTesting();
  ::unlink(DayFile("20261215").c_str());
  RunScript(Exec(2), "folder create y\n");
  EXPECT_EQ(EntryTexts(), Strings{"Command succeeded folder create y (group:800,action:4702)"});
}

TEST_F(ExecutorTest, AnExceptionOutOfAHandlerFailsTheLineWithoutEcho) {
  context.throwFromCommands = true;
  ScriptRun run = RunScript(Exec(), "site gather schedule seconds 600 {\"x\"}\n");
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.failedLine, 1);
  EXPECT_EQ(context.actionErrors, Strings{"Execute catch: 600 {\"x\"}"});
  EXPECT_EQ(EntryTexts(), Strings{});
}

TEST_F(ExecutorTest, PausedIsWrittenOnceForConsecutivePauses) {
  ActionShellCommand& exec = Exec();
  AutoUString<UTF8> script = MakeUString(U8("delete x\n"));
  ASSERT_TRUE(exec.GetCommand(script));
  exec.LogEchoPaused(U8("x"));
  exec.LogEchoPaused(U8("x"));
  exec.LogEchoSuccess(U8("x"));
  exec.LogEchoPaused(U8("x"));
  EXPECT_EQ(EntryTexts(),
            (Strings{"Paused delete x (action:4701)", "Command succeeded delete x (action:4701)",
                     "Paused delete x (action:4701)"}));
}

TEST_F(ExecutorTest, PathsForLogging) {
  ActionShellCommand& exec = Exec();
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"", "<no path>"},
      {"a/b", site + "/a/b"},
      {"/tmp/a", "/tmp/a"},
      {"\xC3\xA9t\xC3\xA9 {x}", site + "/\xC3\xA9t\xC3\xA9 {x}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        FakeEvaluationContext::Text(exec.ActionLocationPathForLogging(ScriptText(c.path)).Ref()),
        c.expected);
  EXPECT_EQ(FakeEvaluationContext::Text(
                exec.ActionLocationPathForLogging(UStringRef<Binary8Bit>()).Ref()),
            "<no path>");
  const uint8_t odd[] = {'x', 0xFF};
  const UStringRef<Binary8Bit> bytes(odd, odd + 2);
  EXPECT_EQ(
      FakeEvaluationContext::Text(exec.ActionLocationPathForLogging(bytes).Ref()),
      FakeEvaluationContext::Text(
          FileLocation::CreateBinaryLocation(LocationAt(site), bytes).GetDisplayPath().Ref()));
}

TEST_F(ExecutorTest, GlobalOverridesFromTheSettings) {
  struct Case {
    const char* timeout;  // null: not set
    const char* disposition;
    bool answer;
    bool terminate;
    uint32_t seconds;
    std::string debug;
  };
  const Case cases[] = {
      {nullptr, nullptr, true, false, 0,
       "Set global override timeout to: 0 ; global disposition action: "},
      {"0", "terminate", false, true, 0,
       "Set global override timeout to: 0 ; global disposition action: terminate"},
      {"30", "Terminate", true, true, 30,
       "Set global override timeout to: 30 ; global disposition action: Terminate"},
      {"30", "abandon", true, false, 30,
       "Set global override timeout to: 30 ; global disposition action: abandon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    if (c.timeout != nullptr)
      SetSetting("_ORVClient_ActionManager_OverrideTimeoutSeconds",
                 static_cast<uint32_t>(std::stoul(c.timeout)));
    if (c.disposition != nullptr)
      SetTextSetting("_ORVClient_ActionManager_OverrideDisposition", c.disposition);
    context.debugMessages.clear();
    ActionShellCommand& exec = Exec();
    EXPECT_EQ(exec.SetGlobalOverrides(), c.answer);
    EXPECT_EQ(exec.GlobalTerminate(), c.terminate);
    EXPECT_EQ(exec.CurrentTerminate(), c.terminate);
    EXPECT_EQ(exec.GlobalTimeout(), c.seconds);
    EXPECT_EQ(context.debugMessages.back(), c.debug);
    EXPECT_TRUE(RunScript(exec, "folder create go\n").completed);
  }
}

TEST_F(ExecutorTest, ResetClearsTheExitCodeAndResetsTheContext) {
  ActionShellCommand& exec = Exec();
  EXPECT_EQ(context.resets, 1);
  EXPECT_FALSE(exec.ExitCodeValid());
  exec.SetValidWaitExitCode(-3);
  EXPECT_TRUE(exec.ExitCodeValid());
  EXPECT_EQ(exec.ExitCode(), -3);
  RunScript(exec, "action log command\n");
  exec.ResetShellCommand();
  EXPECT_EQ(context.resets, 2);
  EXPECT_FALSE(exec.ExitCodeValid());
  EXPECT_EQ(exec.ExitCode(), 0);
  EXPECT_EQ(exec.GetLoggingState(), ActionShellParser::LOGGING_NORMAL);
}

TEST(RelevanceSubstitution, TextsWithBracesQuotesAndNonAscii) {
  struct Case {
    std::string text;
    bool ok;
    std::string result;
  };
  const Case cases[] = {
      {"plain text", true, "plain text"},
      {"a {{b}} c", true, "a {b}} c"},
      {"{\"\xC3\xA9\" & \"}}\"}", true, "\xC3\xA9}"},
      {"say \"{\"h\xC3\xA9\"}\"", true, "say \"h\xC3\xA9\""},
      {"{{ {\"x\"} }}", true, "{ x }}"},
      {"{1 = 1}", true, "True"},
      {"{(\"a\"; \"b\")}", true, "ab"},
      {"n={number of \"abc\" whose (false)}", true, "n=0"},
      {"{unclosed", false, ""},
      {"{1 +}", false, ""},
      {"{}", false, ""},
      {"trailing {{", true, "trailing {"},
  };
  struct Context : InspectorContext {
  } context;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AutoUString<UTF8> out = MakeUString(U8("stale"));
    EXPECT_EQ(RelevanceSubstitution::SubstituteStrings(ScriptText(c.text), out, &context, nullptr,
                                                       nullptr),
              c.ok);
    EXPECT_EQ(FakeEvaluationContext::Text(out.Ref()), c.result);
  }
}

}  // namespace

}  // namespace orv::commands
