// Walks over an identity's application events: the counts replayed around the events of
// an in-memory measurement log, with the table's own running instances from fixture
// process folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspectors/system/process_table.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/proc_fixtures.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::system {

using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

using namespace proc_fixture;

namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kStart = 1700000000LL * kSecond;

ProcessTable& Table() {
  return ProcessTable::TheProcessTable();
}

class MeasureCounts : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFixtureTable(proc, kStart);
    UsageLog(true);
  }
  void TearDown() override { ResetProcessTableForTesting(); }
  void UsageLog(bool on) {
    ASSERT_TRUE(SetRegString(0, TextRef(std::string(kEnableAppUsageKey)), U8("value"),
                             TextRef(std::string(on ? "1" : "0"))));
    Table().RefreshConfigurationStatistics(LocationAt(proc.Path("var/UsageData")));
  }
  void Pass() {
    g_now += 60 * kSecond;
    Table().BeginLoop();
  }
  // Every event of one walk: "kind@seconds-after-start:path".
  std::vector<std::string> Walk(const std::string& ident) {
    MeasureLoggerStream stream;
    std::vector<std::string> events;
    for (int guard = 0; guard < 100 && Table().FindAppEvent(TextRef(ident), stream); ++guard)
      events.push_back(std::to_string(stream.m_event.m_type) + "@" +
                       std::to_string((stream.m_event.m_time.Microseconds() - kStart) / kSecond) +
                       ":" + stream.m_event.m_path);
    // The walk stays over.
    EXPECT_FALSE(Table().FindAppEvent(TextRef(ident), stream));
    return events;
  }

  TemporarySettingsRoot settings;
  ProcFixture proc;
  ReplayLogger logger;
};

TEST_F(MeasureCounts, RunningInstancesAreReplayedAroundTheLog) {
  std::string tool = proc.Executable("bin/tool", 10);
  proc.Start(1, tool);
  proc.Start(2, tool);
  Table().SetMeasureLogger(&logger);
  Pass();  // +60: the table's first pass, two instances of one executable
  logger.log = {{ReplayLogger::Start, kStart + 70 * kSecond, "tool", "/x/tool", 5},
                {ReplayLogger::Sample, kStart + 80 * kSecond, "", ""},
                {ReplayLogger::Start, kStart + 90 * kSecond, "other", "/x/other", 5},
                // A replaced executable (another time) is a node of its own.
                {ReplayLogger::End, kStart + 95 * kSecond, "tool", "/x/tool", 6},
                {ReplayLogger::End, kStart + 100 * kSecond, "tool", "/x/tool", 5}};
  logger.initialFirst = kStart - 30 * kSecond;  // before the logger's start: raised to it
  Pass();                                       // +120
  EXPECT_EQ(Walk("tool"), (std::vector<std::string>{"0@60:", "1@60:" + tool, "1@60:" + tool,
                                                    "1@70:/x/tool", "2@100:/x/tool",
                                                    "2@120:" + tool, "2@120:" + tool, "3@120:"}));
  EXPECT_EQ(logger.initialScans, 1);
  // A name never seen: the markers alone.
  EXPECT_EQ(Walk("none"), (std::vector<std::string>{"0@60:", "3@120:"}));
}

// A sampling marker in the log ends the open instances there; the next period starts with
// a new scan.
TEST_F(MeasureCounts, MarkerFlushesAndStartsAgain) {
  Table().SetMeasureLogger(&logger);
  Pass();
  logger.log = {{ReplayLogger::Start, kStart + 70 * kSecond, "tool", "/x/tool", 5},
                {ReplayLogger::Sample, kStart + 75 * kSecond, "", ""},
                {ReplayLogger::Marker, 0, "", ""},
                {ReplayLogger::End, kStart + 90 * kSecond, "tool", "/x/tool", 5}};
  logger.initialFirst = kStart + 60 * kSecond;
  EXPECT_EQ(Walk("tool"),
            (std::vector<std::string>{"0@60:", "1@70:/x/tool", "2@75:/x/tool", "3@75:", "3@60:"}));
}

// A scan that fails but found the end of a period: the empty period's markers, then the
// log from that end.
TEST_F(MeasureCounts, FailedScanSkipsAnEmptyPeriod) {
  Table().SetMeasureLogger(&logger);
  Pass();
  logger.log = {{ReplayLogger::Start, kStart + 61 * kSecond, "tool", "/x/skipped", 5},
                {ReplayLogger::Start, kStart + 70 * kSecond, "tool", "/x/tool", 5}};
  logger.initialResult = false;
  logger.initialEnd = 1;
  logger.initialFirst = kStart + 60 * kSecond;
  logger.initialLast = kStart + 65 * kSecond;
  std::vector<std::string> events = Walk("tool");
  EXPECT_EQ(events, (std::vector<std::string>{"0@60:", "3@65:", "0@65:", "1@70:/x/tool",
                                              "2@60:/x/tool", "3@60:"}));
}

TEST_F(MeasureCounts, LogOffOrNoLogger) {
  MeasureLoggerStream stream;
  EXPECT_THROW(Table().FindAppEvent(U8("tool"), stream), NoInspectorContext);
  UsageLog(false);
  Table().SetMeasureLogger(&logger);
  try {
    Table().FindAppEvent(U8("tool"), stream);
    ADD_FAILURE() << "no error";
  } catch (const auInspectorDefinedError& e) {
    EXPECT_EQ(std::string(e.Message().begin(), e.Message().end()),
              "application usage inspector is disabled");
  }
}

TEST(ProcessCountsTest, UpdatesAndIdentities) {
  ProcessCounts counts;
  EXPECT_EQ(counts.UpdateCounts(ApplicationEnd, U8("/a"), U8(""), Instant(1)), nullptr);
  EXPECT_TRUE(counts.m_nodes.empty());
  CountNode* a = counts.UpdateCounts(ApplicationStart, U8("/a"), U8("v"), Instant(1));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count, 1u);
  // Path and version compare ignoring case; the time exactly.
  EXPECT_EQ(counts.UpdateCounts(ApplicationStart, U8("/A"), U8("V"), Instant(1))->count, 2u);
  counts.AddIdentify(U8("/a"), U8("v"), Instant(1), 9);
  EXPECT_EQ(counts.m_nodes.size(), 1u);
  counts.AddIdentify(U8("/a"), U8("v"), Instant(2), 3);
  ASSERT_EQ(counts.m_nodes.size(), 2u);
  EXPECT_EQ(counts.m_nodes.front().count, 3u);
  EXPECT_EQ(counts.UpdateCounts(ApplicationEnd, U8("/a"), U8("v"), Instant(1))->count, 1u);
  EXPECT_EQ(counts.UpdateCounts(ApplicationEnd, U8("/a"), U8("v"), Instant(1))->count, 0u);
  // Never below 0.
  EXPECT_EQ(counts.UpdateCounts(ApplicationEnd, U8("/a"), U8("v"), Instant(1)), nullptr);
}

}  // namespace

}  // namespace orv::system
