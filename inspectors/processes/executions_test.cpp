// "executions" through the agent's evaluation context over an in-memory measurement log
// and fixture process folders; refused inside a content item's relevance.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "content/evaluation/eval_context.h"
#include "inspectors/agent/pragle_context.h"
#include "inspectors/system/process_table.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/proc_fixtures.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::agent_inspectors;
using namespace orv::system;

namespace orv::processes {

using namespace orv::evaluation;
using namespace orv::base;
using namespace orv::settings;

namespace {

using namespace expression_table;  // Evaluate
using namespace proc_fixture;

constexpr int64_t kSecond = 1000000;
constexpr int64_t kStart = 1700000000LL * kSecond;

bool g_inRelevance = false;
bool InRelevance() {
  return g_inRelevance;
}

struct Context : EvalContext, InspectorPragleContext {
  Context() : EvalContext(nullptr) {}
};

class Executions : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFixtureTable(proc, kStart);
    g_inRelevance = false;
    UpdateClientProcessTable(true);
    SetEvalContext(context_, false);
    context_.evaluatingRelevance = &InRelevance;
    UsageLog(true);
  }
  void TearDown() override { ResetProcessTableForTesting(); }
  void UsageLog(bool on) {
    ASSERT_TRUE(SetRegString(0, TextRef(std::string(kEnableAppUsageKey)), U8("value"),
                             TextRef(std::string(on ? "1" : "0"))));
    ProcessTable::TheProcessTable().RefreshConfigurationStatistics(
        LocationAt(proc.Path("var/UsageData")));
  }
  void Pass() {
    g_now += 60 * kSecond;
    ProcessTable::TheProcessTable().BeginLoop();
  }
  std::string Ask(const std::string& expression) { return Evaluate(expression, {}, &context_); }

  TemporarySettingsRoot settings;
  ProcFixture proc;
  ReplayLogger logger;
  Context context_;
};

constexpr const char* kSeconds = "((time of it - \"01 Jan 1970 00:00:00 +0000\" as time) / second)";

TEST_F(Executions, EventsInWalkOrder) {
  std::string tool = proc.Executable("bin/tool", 10);
  proc.Start(1, tool);
  ProcessTable::TheProcessTable().SetMeasureLogger(&logger);
  Pass();
  logger.log = {{ReplayLogger::Start, kStart + 70 * kSecond, "tool", "/x/tool", 5 * kSecond},
                {ReplayLogger::End, kStart + 80 * kSecond, "tool", "/x/tool", 5 * kSecond},
                {ReplayLogger::End, kStart + 85 * kSecond, "tool", "/x/never-started", 0}};
  logger.initialFirst = kStart + 60 * kSecond;
  const std::string s = std::to_string(kStart / kSecond);
  auto At = [&](int offset) { return std::to_string(kStart / kSecond + offset); };
  EXPECT_EQ(Ask(std::string("(type of it, ") + kSeconds + ", path of it) of executions \"tool\""),
            "plural ( string, integer, string ): Start Sampling, " + At(60) +
                ",  | Application Start, " + At(60) + ", " + tool + " | Application Start, " +
                At(70) + ", /x/tool | Application End, " + At(80) + ", /x/tool | " +
                "Application End, " + At(60) + ", " + tool + " | End Sampling, " + At(60) + ", ");
  // The plural of "identity" is registered as "identites".
  EXPECT_EQ(Ask("unique values of identites of executions \"tool\""),
            "plural string with multiplicity: tool");
  EXPECT_EQ(Ask("(modification time of it - \"01 Jan 1970 00:00:00 +0000\" as time) of "
                "executions \"tool\" whose (path of it = \"/x/tool\")"),
            "plural time interval: 00:00:05 | 00:00:05");
  EXPECT_EQ(Ask("unique values of version infos of executions \"tool\""),
            "plural string with multiplicity: ");
  // Every evaluation walks afresh.
  EXPECT_EQ(Ask("number of executions \"tool\""), "integer: 6");
  EXPECT_EQ(Ask("number of executions \"tool\""), "integer: 6");
}

TEST_F(Executions, Refusals) {
  EXPECT_EQ(Ask("number of executions \"tool\"").rfind("error:", 0), 0u);  // no logger
  ProcessTable::TheProcessTable().SetMeasureLogger(&logger);
  Pass();
  EXPECT_EQ(Ask("number of executions \"tool\""), "integer: 2");
  g_inRelevance = true;
  EXPECT_EQ(Ask("number of executions \"tool\"").rfind("error:", 0), 0u);
  g_inRelevance = false;
  UsageLog(false);
  EXPECT_EQ(Ask("number of executions \"tool\""), "error: application usage inspector is disabled");
  // A context without the content-item area.
  UsageLog(true);
  EvalContext plain(nullptr);
  SetEvalContext(plain, false);
  EXPECT_EQ(Evaluate("number of executions \"tool\"", {}, &plain).rfind("error:", 0), 0u);
}

// Intervals between events with the instances running in each; events at one time merge.
TEST_F(Executions, ApplicationUsageIntervals) {
  std::string tool = proc.Executable("bin/tool", 10);
  proc.Start(1, tool);
  ProcessTable::TheProcessTable().SetMeasureLogger(&logger);
  Pass();  // +60
  logger.log = {{ReplayLogger::Start, kStart + 70 * kSecond, "tool", "/x/a", 1},
                {ReplayLogger::Start, kStart + 80 * kSecond, "tool", "/x/b", 1},
                // An end and a start at one time: no interval between them.
                {ReplayLogger::End, kStart + 90 * kSecond, "tool", "/x/a", 1},
                {ReplayLogger::Start, kStart + 90 * kSecond, "tool", "/x/c", 1},
                {ReplayLogger::End, kStart + 100 * kSecond, "tool", "/x/b", 1}};
  logger.initialFirst = kStart + 60 * kSecond;
  for (int i = 0; i < 3; ++i)
    Pass();  // +240: the flush time
  const char* q =
      "((start of it - \"01 Jan 1970 00:00:00 +0000\" as time) / second - %s, (end of it - "
      "\"01 Jan 1970 00:00:00 +0000\" as time) / second - %s) of items 0 of application "
      "usages \"tool\"";
  std::string base = std::to_string(kStart / kSecond);
  char text[512];
  std::snprintf(text, sizeof text, q, base.c_str(), base.c_str());
  // The table's instance starts at 60 with the walk; the rest follow the log; at 240 every
  // instance still counted ends, then the end marker.
  EXPECT_EQ(Ask(text),
            "plural ( integer, integer ): 60, 70 | 70, 80 | 80, 90 | 90, 100 | "
            "100, 240");
  EXPECT_EQ(Ask("items 1 of application usages \"tool\""), "plural integer: 1 | 2 | 3 | 3 | 2");
  // A name never seen: one interval of 0 between the markers.
  EXPECT_EQ(Ask("items 1 of application usages \"none\""), "plural integer: 0");
  // Allowed without the content-item area, refused inside relevance.
  EvalContext plain(nullptr);
  SetEvalContext(plain, false);
  EXPECT_EQ(Evaluate("number of application usages \"tool\"", {}, &plain), "integer: 5");
  g_inRelevance = true;
  EXPECT_EQ(Ask("number of application usages \"tool\"").rfind("error:", 0), 0u);
}

}  // namespace

}  // namespace orv::processes
