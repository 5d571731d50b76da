#pragma once
// Test support of the action commands (test code only): runs a script through an executor
// as the action engine steps it, and reads the echo lines of the client log.
//
//   RunScript           GetCommand, ProcessBlockControl, Execute per line, until the script
//                       ends or a line fails; a syntax error is echoed as the engine echoes
//                       it ("Command failed ({message})") and ends the run; a returned
//                       thread is waited for by a bounded poll, then CleanUp
//
//   ActionLogServices services;             // installed for its lifetime
//   ScriptRun run = RunScript(exec, "delete a\ncopy a b\n");
//   EXPECT_TRUE(run.completed);

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "actions/commands/action_shell_command.h"
#include "testing/actions/action_log_services.h"
#include "runtime/control/client_log.h"
#include "foundation/base/threads/thread.h"

struct ScriptRun {
  bool completed = false;  // every line ran and succeeded
  int failedLine = 0;      // the parser's line number of the line that failed, else 0
  bool syntaxError = false;
};

inline orv::base::UStringRef<orv::base::UTF8> ScriptText(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return orv::base::UStringRef<orv::base::UTF8>(p, p + s.size());
}

inline ScriptRun RunScript(orv::commands::ActionShellCommand& exec, const std::string& text) {
  ScriptRun run;
  orv::base::AutoUString<orv::base::UTF8> script = MakeUString(ScriptText(text));
  try {
    while (exec.GetCommand(script)) {
      uint32_t delta = 0;
      bool staticDownload = false;
      bool dynamicItem = false;
      if (exec.ProcessBlockControl(script, delta, staticDownload, dynamicItem, false)) {
        // As the engine does: every download line counts, taken or not, so the next one's
        // ordinal in the download list is the count plus one.
        if (staticDownload)
          exec.AddStaticDownload();
        continue;
      }
      orv::base::PortableThread* thread = nullptr;
      bool pause = false;
      uint32_t restartDelay = 0;
      bool restartDelayGiven = false;
      bool ok = exec.Execute(thread, pause, restartDelay, restartDelayGiven, false, script, delta);
      if (ok && thread != nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!thread->IsCompleted() && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(thread->IsCompleted()) << "the command's thread did not end";
        thread->Abandon();
        ok = exec.CleanUp();
      }
      if (staticDownload)
        exec.AddStaticDownload();
      if (!ok) {
        run.failedLine = exec.LineNumber();
        return run;
      }
    }
  } catch (const orv::script::ActionSyntaxError& e) {
    exec.LogEchoFailure(e.Message(), exec.ArgumentText());
    run.syntaxError = true;
    run.failedLine = exec.LineNumber();
    return run;
  }
  run.completed = true;
  return run;
}
