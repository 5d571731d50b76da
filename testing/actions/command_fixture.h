#pragma once
// Test support of the action commands (test code only): a client-log fixture with a site
// folder "site" below its root, the C.UTF-8 character type (names in the tests are UTF-8),
// the command table's view for the log and a fake evaluation context. NewExec builds a
// fresh executor on the site folder after emptying the day's client log, so EntryTexts()
// shows only what that executor echoed.
//
//   class MyCommandsTest : public ActionCommandFixture {};
//   TEST_F(MyCommandsTest, X) {
//     ScriptRun run = RunScript(NewExec(), "relay select\n");
//     EXPECT_EQ(EntryTexts(), Strings{"Command succeeded relay select  (action:4701)"});
//   }

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <memory>
#include <string>

#include "actions/commands/action_shell_command.h"
#include "base/threads/main_thread.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/fake_evaluation_context.h"
#include "testing/actions/script_runner.h"
#include "testing/agent/client_log_fixture.h"

class ActionCommandFixture : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    RequireMainThread();
    previousLocale_ = ::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    site = root.Path() + "/site";
    ::mkdir(site.c_str(), 0777);
  }
  void TearDown() override {
    exec_.reset();
    ::setlocale(LC_CTYPE, previousLocale_.c_str());
    ClientLogFixture::TearDown();
  }
  // Action index 1 (content id 4701), second id 77, no downloads.
  ActionShellCommand& NewExec() {
    client_log_internal::ResetForTesting();
    ::unlink(DayFile("20261215").c_str());
    exec_ = std::make_unique<ActionShellCommand>(context, 9001, 1, 77, nullptr, nullptr, 0);
    exec_->SetWorkingFolder(LocationAt(site));
    return *exec_;
  }
  // The executor NewExec built last (a new one when there is none).
  ActionShellCommand& CurrentExec() { return exec_ ? *exec_ : NewExec(); }

  std::string site;
  ActionLogServices services;
  FakeEvaluationContext context;

 private:
  std::unique_ptr<ActionShellCommand> exec_;
  std::string previousLocale_;
};
