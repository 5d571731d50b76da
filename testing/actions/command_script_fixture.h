#pragma once
// Test support of the action commands (test code only): a client-log fixture with a site
// folder, the echo lines of the fixed day, and a script run by a fresh executor on that
// folder as the action engine steps it. A test may prepare the executor before the run and
// look at it after.
//
//   class MyTest : public CommandScriptFixture {};
//   TEST_F(MyTest, Runs) {
//     ScriptRun run = Run("wait /bin/true\n");
//     EXPECT_EQ(EntryTexts(), ...);
//   }

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "foundation/base/threads/main_thread.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/script_runner.h"
#include "testing/agent/client_log_fixture.h"

class CommandScriptFixture : public ClientLogFixture {
 protected:
  using ExecutorStep = std::function<void(orv::commands::ActionShellCommand&)>;

  void SetUp() override {
    ClientLogFixture::SetUp();
    orv::base::RequireMainThread();
    previousLocale_ = ::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    site = root.Path() + "/site";
    ::mkdir(site.c_str(), 0777);
  }
  void TearDown() override {
    ::setlocale(LC_CTYPE, previousLocale_.c_str());
    ClientLogFixture::TearDown();
  }

  // Runs the script on the site folder with a fresh executor and a fresh day file.
  ScriptRun Run(const std::string& script, const ExecutorStep& before = nullptr,
                const ExecutorStep& after = nullptr) {
    orv::control::client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    orv::commands::ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
    exec.SetWorkingFolder(LocationAt(site));
    if (before)
      before(exec);
    ScriptRun run = RunScript(exec, script);
    if (after)
      after(exec);
    return run;
  }

  std::string LastError() const {
    return FakeEvaluationContext::Text(context.GetLastErrorMessage());
  }

  std::string site;
  ActionLogServices services;
  FakeEvaluationContext context;

 private:
  std::string previousLocale_;
};
