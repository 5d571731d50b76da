// The child side in its own process (child_worker_test_child), driven by a parent
// written in python3 from the message format alone (testdata/drive_child.py).

#include <gtest/gtest.h>

#include <string>

#include "testing/foundation/test_support.h"

namespace orv::relevance_engine {

namespace {

// The parameter is the scenario name handed to the script as its last argument.
class ChildWorkerChild : public ::testing::TestWithParam<const char*> {};

TEST_P(ChildWorkerChild, PythonParentScenario) {
  ORV_REQUIRE_TOOL("python3");
  const std::string script =
      std::string(ORV_SOURCE_ROOT) + "/relevance/engine/testdata/drive_child.py";
  // The script and child paths are quoted but the scenario is not, so its name must stay a plain
  // shell word. Error output is merged in and the exit status is appended as a last line, so one
  // string carries the whole result.
  const std::string output = CommandOutput("python3 " + ShellQuote(script) + " " +
                                           ShellQuote(ORV_CHILD_WORKER_TEST_CHILD) + " " +
                                           GetParam() + " 2>&1; echo \"status $?\"");
  // Both signs of success are needed: a script that prints OK but exits with 1 ends in "OK\nstatus
  // 1\n" and fails here.
  EXPECT_TRUE(output.ends_with("OK\nstatus 0\n")) << output;
}

// Every name listed becomes a test of its own, with a fresh run of the script.
INSTANTIATE_TEST_SUITE_P(Scenarios, ChildWorkerChild,
                         ::testing::Values("echo", "chunks", "empty_final", "idle_end", "was_idle",
                                           "set", "die_mid_request", "handler_throws",
                                           "handler_throws_int", "handler_throws_quote",
                                           "bad_setting_value", "bad_setting_name", "missing_last",
                                           "size_too_big", "bad_config", "wrong_name",
                                           "parent_gone", "parent_gone_at_once",
                                           "parent_gone_mid_request", "parent_gone_between_chunks",
                                           "parent_gone_while_answering",
                                           "answers_gone_while_answering"));

}  // namespace

}  // namespace orv::relevance_engine
