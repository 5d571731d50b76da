#pragma once
// Tests that compare with an outside tool (python3, grep, awk, openssl ...) start with
//
//   ORV_REQUIRE_PEER_TOOL("python3");
//
// When the tool is not on PATH the test fails under CI (the environment variable CI is
// "true": there the tool must be installed, build-aux/install-deps lists it) and is
// skipped elsewhere, naming the tool. Use it in a test body (or a fixture's SetUp): it
// returns from the function.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/test_support.h"

// Whether the tests run under CI: the variable CI is exactly "true".
inline bool RunningUnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

#define ORV_REQUIRE_PEER_TOOL(tool)                                              \
  do {                                                                           \
    const std::string orv_peer_tool_name = (tool);                               \
    if (!HaveTool(orv_peer_tool_name)) {                                         \
      if (RunningUnderCI())                                                      \
        FAIL() << orv_peer_tool_name << " is not installed (required under CI)"; \
      GTEST_SKIP() << orv_peer_tool_name << " is not installed";                 \
    }                                                                            \
  } while (false)
