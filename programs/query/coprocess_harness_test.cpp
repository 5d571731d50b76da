// `vantel -qc` driven by a peer that speaks the co-process channel from its description
// (testing/programs/coprocess_harness.py, python3): answers, chunked requests, 64 KiB answers,
// the time limit, a stop byte on the request pipe and the end of the channel.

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

}  // namespace orv::vantel
