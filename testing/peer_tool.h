#pragma once
// Reference tools as test peers: a test that compares with an outside tool (openssl,
// sha256sum, python3...) needs it. Under CI (CI=true in the environment) a missing tool is a
// failure, so a machine without it cannot pass by skipping; elsewhere the test is skipped,
// naming the tool.
//
//   TEST(Digest, MatchesTheCommandLine) {
//     ORV_REQUIRE_TOOL("sha256sum");
//     ...
//   }
//
// The macro returns from the enclosing function, so use it in a test body or SetUp.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "testing/test_support.h"

inline bool RunningUnderCI() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

#define ORV_REQUIRE_TOOL(tool)                                              \
  do {                                                                      \
    if (!HaveTool(tool)) {                                                  \
      if (RunningUnderCI())                                                 \
        FAIL() << (tool) << " is required under CI but is not installed";  \
      else                                                                  \
        GTEST_SKIP() << (tool) << " is not installed";                      \
    }                                                                       \
  } while (0)
