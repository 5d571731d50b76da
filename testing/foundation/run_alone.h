#pragma once

// Scenarios that must each run in a fresh process (process-wide start-up, FIPS state): the
// scenario returns an empty text when it holds, otherwise what failed, which the test shows
// from the child's error output.
//
//   RunAlone([] {
//     ORV_CHILD_REQUIRE(StartsOnce());
//     ORV_CHILD_REQUIRE(Raises<NotStarted>([] { UseIt(); }));
//     return std::string();
//   });

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "testing/foundation/death_tests.h"

template <class Scenario>
void RunAlone(Scenario scenario) {
  ORV_EXPECT_EXIT(
      {
        std::string failure;
        try {
          failure = scenario();
        } catch (const std::exception& e) {
          failure = std::string("unexpected exception: ") + e.what();
        }
        if (!failure.empty()) {
          std::fputs(failure.c_str(), stderr);
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#define ORV_CHILD_REQUIRE(condition)                      \
  do {                                                    \
    if (!(condition))                                     \
      return std::string("failed: ") + #condition + "\n"; \
  } while (0)

// Whether f raises an E (and nothing else).
template <class E, class F>
bool Raises(F f) {
  try {
    f();
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}
