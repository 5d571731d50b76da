#pragma once
// Test support of the running action (test code only): the command-script fixture's site
// folder as the action's working folder, the agent's data folder for its script files, and
// the engine's stepping of an action until it completes (a bounded poll).
//
//   class MyTest : public RunningActionFixture {};
//   TEST_F(MyTest, X) {
//     ActiveAction action(SpecFor("#!/bin/sh\nexit 3\n", ActiveContentKind::ShellScript),
//                         context, nullptr);
//     RunToEnd(action);
//   }

#include <gtest/gtest.h>

#include <string>

#include "actions/engine/active_action.h"
#include "testing/actions/command_script_fixture.h"
#include "testing/actions/process_probes.h"

class RunningActionFixture : public CommandScriptFixture {
 protected:
  // Action 5 at advice index 3, for content item 77, in the site folder.
  orv::action_engine::ActiveAction::Setup SpecFor(const std::string& script,
                                                  orv::action_engine::ActiveContentKind kind) {
    orv::action_engine::ActiveAction::Setup setup;
    setup.actionId = 5;
    setup.adviceIndex = 3;
    setup.script = script;
    setup.kind = kind;
    setup.siteFolder = LocationAt(site);
    setup.siteNotationFolder = LocationAt(site);
    setup.dataFolder = LocationAt(Data());
    setup.originPragleId = 77;
    return setup;
  }
  // Steps the action as the engine does, one call per pass, until it completes.
  void RunToEnd(orv::action_engine::ActiveAction& action) {
    ASSERT_TRUE(PollUntil(
        [&] {
          action.DoWork();
          return action.Completed();
        },
        std::chrono::seconds(60)))
        << "the action did not complete";
  }
};
