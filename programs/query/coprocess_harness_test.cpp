// `vantel -qc` driven by a peer that speaks the co-process channel from its description
// (testing/programs/coprocess_harness.py, python3): answers, chunked requests, 64 KiB answers,
// the time limit, a stop byte on the request pipe and the end of the channel; its one thread
// while a question runs; and the time limit in long operator chains.

#include <gtest/gtest.h>

#include <string>

#include "testing/foundation/test_support.h"

namespace orv::vantel {

TEST(QueryCoprocess, ServesTheAgentsChannel) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("root/var/opt/ORVClient"))), 0);
  const std::string command = "python3 " + ShellQuote(COPROCESS_HARNESS) + " " +
                              ShellQuote(VANTEL_PATH) + " " + ShellQuote(dir.File("root")) + " > " +
                              ShellQuote(dir.File("report")) + " 2>&1";
  EXPECT_EQ(RunCommand(command), 0) << ReadFile(dir.File("report"));
}

// While a long question runs, one ended by a stop byte and one by its time limit, the child
// runs on its one thread: its checks read the clock and look at the channel themselves.
TEST(QueryCoprocess, AnswersALongQuestionOnItsOneThread) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("root/var/opt/ORVClient"))), 0);
  const std::string command = "python3 " + ShellQuote(COPROCESS_HARNESS) + " " +
                              ShellQuote(VANTEL_PATH) + " " + ShellQuote(dir.File("root")) +
                              " threads > " + ShellQuote(dir.File("report")) + " 2>&1";
  EXPECT_EQ(RunCommand(command), 0) << ReadFile(dir.File("report"));
}

// Long operator chains under a query time limit (testing/programs/coprocess_long_chains.py,
// beside the harness): a long chain of "&" answers; chains of "&", "or" and "|" whose
// operands are slow end with the time-limit answer, all well within twice the limit; text
// nested 40,000 deep is answered or refused, and the child answers on.
TEST(QueryCoprocess, TheTimeLimitHoldsInLongOperatorChains) {
  ORV_REQUIRE_TOOL("python3");
  TempFolder dir;
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("root/var/opt/ORVClient"))), 0);
  const std::string command = "python3 " + ShellQuote(COPROCESS_LONG_CHAINS) + " " +
                              ShellQuote(VANTEL_PATH) + " " + ShellQuote(dir.File("root")) + " > " +
                              ShellQuote(dir.File("report")) + " 2>&1";
  EXPECT_EQ(RunCommand(command), 0) << ReadFile(dir.File("report"));
}

}  // namespace orv::vantel
