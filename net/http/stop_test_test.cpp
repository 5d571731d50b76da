/*
 * Checks what both stop tests answer when asked through a base reference, as waiting code would
 * ask them. Ask puts the three questions, and the tests compare the answers.
 */
#include "net/http/stop_test.h"

#include <gtest/gtest.h>

namespace orv::http {

namespace {

bool AlwaysStop() {
  return true;
}
bool NeverStop() {
  return false;
}

struct Answers {
  bool getStop;
  bool call;
  bool processMessages;
};

Answers Ask(GetStopFunctor& stop) {
  // Braces evaluate from left to right, so the questions are asked in the order of the fields.
  return {stop.GetStop(), stop(), stop.GetProcessMessages()};
}

TEST(GetStopFunctor, PlainTestNeverStops) {
  GetStopFunctor plain;
  Answers a = Ask(plain);
  EXPECT_FALSE(a.getStop);
  EXPECT_FALSE(a.call);
  EXPECT_FALSE(a.processMessages);
}

TEST(GetStopAdapter, AnswersFromItsFunctionThroughCallOnly) {
  struct Case {
    const char* name;
    GetStopAdapter::StopFunction function;
    Answers expected;
  };
  // A function that answers false still turns processMessages on; only null leaves it off. The
  // getStop column is false throughout because the adapter does not override GetStop.
  const Case cases[] = {
      {"null", nullptr, {false, false, false}},
      {"true", &AlwaysStop, {false, true, true}},
      {"false", &NeverStop, {false, false, true}},
  };
  for (const Case& c : cases) {
    GetStopAdapter adapter(c.function);
    GetStopFunctor& asBase = adapter;  // callers hold the base
    Answers a = Ask(asBase);
    EXPECT_EQ(a.getStop, c.expected.getStop) << c.name;
    EXPECT_EQ(a.call, c.expected.call) << c.name;
    EXPECT_EQ(a.processMessages, c.expected.processMessages) << c.name;
  }
}

// A derived test that overrides only GetStop is heard through operator() too.
TEST(GetStopFunctor, CallFollowsAnOverriddenGetStop) {
  struct Stopping : GetStopFunctor {
    bool GetStop() override { return true; }
  } stopping;
  GetStopFunctor& asBase = stopping;
  // The inherited operator() calls GetStop virtually and so reaches the override.
  EXPECT_TRUE(asBase());
}

}  // namespace

}  // namespace orv::http
