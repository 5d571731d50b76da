#pragma once
// Tests that compare with an outside tool (python3, date, sqlite3, ...) as the reference
// peer. Under CI=true a missing tool fails the test, so a CI image without the tool cannot
// pass by skipping; elsewhere the test is skipped and names the tool.
//
//   TEST(Coding, AgreesWithPython) {
//     ORV_REQUIRE_PEER_TOOL("python3");
//     ...
//   }

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "testing/test_support.h"

// Whether the tests run in CI (the environment variable CI is "true").
inline bool RunningInCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

#define ORV_REQUIRE_PEER_TOOL(tool)                                   \
  do {                                                                \
    if (!HaveTool(tool)) {                                            \
      if (RunningInCI())                                              \
        FAIL() << (tool) << " is not installed (required under CI)";  \
      else                                                            \
        GTEST_SKIP() << (tool) << " is not installed";                \
    }                                                                 \
  } while (0)
