// Application usage summaries through the agent's evaluation context: statistics files
// the table writes for fixture processes and files the test writes itself, read back
// unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "content/evaluation/eval_context.h"
#include "inspectors/files/storage_folders.h"
#include "inspectors/system/process_table.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/proc_fixtures.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::system;
using namespace orv::file_inspectors;

namespace orv::processes {

using namespace orv::evaluation;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using namespace expression_table;  // Evaluate, kNone
using namespace proc_fixture;

constexpr int64_t kSecond = 1000000;

FileLocation& GlobalFolder() {
  static FileLocation global;
  return global;
}
const FileLocation* Global() {
  return &GlobalFolder();
}

StatRecord Record(uint32_t starts, int64_t first, int64_t lastStart, int64_t lastSeen,
                  int64_t runTime, uint64_t size, const std::string& version,
                  const std::string& path) {
  StatRecord r;
  r.starts = starts;
  r.firstSeen = first;
  r.lastStart = lastStart;
  r.lastSeen = lastSeen;
  r.runTime = runTime;
  r.size = size;
  std::memcpy(r.version, version.data(), std::min(version.size(), sizeof r.version));
  r.path = path;
  return r;
}

class UsageSummaries : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFixtureTable(proc);
    UpdateClientProcessTable(true);
    SetEvalContext(context_, false);
    GlobalFolder() = LocationAt(proc.Path("var"));
    SetGlobalDataLocationSource(&Global);
  }
  void TearDown() override {
    SetGlobalDataLocationSource(nullptr);
    ResetProcessTableForTesting();
  }
  void Setting(const char* key, const std::string& value) {
    ASSERT_TRUE(SetRegString(0, TextRef(std::string(key)), U8("value"), TextRef(value)));
  }
  void Summaries(const std::string& list, bool on = true) {
    Setting(kEnableAppUsageSummaryKey, on ? "1" : "0");
    Setting(kEnableAppUsageSummaryPathKey, "1");
    Setting(kEnableAppUsageSummaryAppsKey, list);
    ProcessTable::TheProcessTable().RefreshConfigurationStatistics(
        LocationAt(proc.Path("var/UsageData")));
  }
  std::string StatFile(const std::string& name) const {
    RunCommand("mkdir -p " + ShellQuote(proc.Path("var/UsageData")));
    return proc.Path("var/UsageData/" + name + ".stat");
  }
  void Pass(int64_t step = 60 * kSecond) {
    g_now += step;
    ProcessTable::TheProcessTable().BeginLoop();
  }
  std::string Ask(const std::string& expression) { return Evaluate(expression, {}, &context_); }

  TemporarySettingsRoot settings;
  ProcFixture proc;
  EvalContext context_{nullptr};
};

// Microseconds since 1970 of a time property.
std::string Micros(const std::string& property, const std::string& of) {
  return "((" + property + " of " + of +
         ") - \"01 Jan 1970 00:00:00 +0000\" as time) / microsecond";
}

TEST_F(UsageSummaries, TotalsOverRecordsAndTheirInstances) {
  // A name is tracked by its part before the last ".".
  Summaries("+:two:tool:");
  StatRecords two;
  two.version = 5;
  two.records = {Record(4294967295u, 100, 500, 900, 70 * kSecond, 5000000000ull, "", "/opt/a"),
                 Record(2, 50, 600, 800, 5 * kSecond, 20, std::string(32, '7'), ""),
                 Record(0, 70, 0, 0, 0, 0x8000000000000000ull, "", "")};
  std::string bytes = SerializeStatFile(two, true);
  WriteFile(StatFile("two.part"), bytes);
  const std::string s = "application usage summary \"two.part\"";
  const struct {
    const char* id;
    std::string expression;
    std::string answer;
  } rows[] = {
      {"name", ("name of " + s), "string: two.part"},
      // The start counts wrap as 32-bit numbers.
      {"wraps", ("total run count of " + s), "integer: 1"},
      {"duration", ("total duration of " + s), "time interval: 00:01:15"},
      {"not-running", ("running of " + s), "boolean: False"},
      {"instances", ("number of instances of " + s), "integer: 3"},
      {"instance-counts", ("total run counts of instances of " + s),
       "plural integer: 4294967295 | 2 | 0"},
      // A size beyond the largest integer has no value.
      {"sizes", ("sizes of instances of " + s), "plural integer: 5000000000 | 20"},
      {"versions", ("string versions of instances of " + s),
       "plural string:  | 77777777777777777777777777777777 | "},
      {"version-values", "versions of instances of " + s,
       "plural version:  | 77777777777777777777777777777777 | "},
      {"paths", ("image paths of instances of " + s), "plural string: /opt/a"},
      {"instance-names", ("names of instances of " + s),
       "plural string: two.part | two.part | two.part"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(Ask(row.expression), row.answer) << row.id;
  EXPECT_EQ(Ask(Micros("first start time", s)), "integer: 50");
  EXPECT_EQ(Ask(Micros("last start time", s)), "integer: 600");
  EXPECT_EQ(Ask(Micros("last time seen", s)), "integer: 900");
  EXPECT_EQ(Ask("((it - \"01 Jan 1970 00:00:00 +0000\" as time) / microsecond) of first start "
                "times of instances of " +
                s),
            "plural integer: 100 | 50 | 70");
  // Reading never changes the file.
  EXPECT_EQ(ReadFile(StatFile("two.part")), bytes);
}

TEST_F(UsageSummaries, RunningApplicationWrittenByTheTable) {
  Summaries("+:tool:");
  std::string tool = proc.Executable("bin/tool", 10);
  proc.Start(1, tool);
  Pass();
  Pass();
  const std::string s = "application usage summary \"tool\"";
  EXPECT_EQ(Ask("(running of it, total run count of it, image paths of instances of it) of " + s),
            "plural ( boolean, integer, string ): True, 1, " + tool);
  EXPECT_EQ(Ask("total duration of " + s), "time interval: 00:01:00");
  proc.Stop(1);
  Pass();
  EXPECT_EQ(Ask("running of " + s), "boolean: False");
  EXPECT_EQ(Ask("names of application usage summaries"), "plural string: tool");
}

// The plural lists the files in name order and passes over those whose summary cannot be
// made; the singular reports why.
TEST_F(UsageSummaries, ListAndFailures) {
  Summaries("+:b:a:");
  StatRecords one;
  one.version = 5;
  one.records = {Record(1, 10, 10, 20, kSecond, 3, "1.2", "")};
  std::string bytes = SerializeStatFile(one, true);
  for (const char* name : {"b", "a.b", "untracked"})
    WriteFile(StatFile(name), bytes);
  WriteFile(StatFile("bad"), "short");
  EXPECT_EQ(Ask("names of application usage summaries"), "plural string: a.b | b");
  EXPECT_EQ(Ask("version of instance of application usage summary \"b\" as string"), "string: 1.2");
  EXPECT_EQ(Ask("exists application usage summary \"\""), "boolean: False");
  EXPECT_EQ(Ask("exists application usage summary \"untracked\""),
            "error: application usage summary <name> not configured for tracking");
  // Summaries off: the singular says so, the plural has no value.
  Summaries("+:b:a:", /*on=*/false);
  EXPECT_EQ(Ask("exists application usage summary \"b\""),
            "error: application usage summary inspector is disabled");
  EXPECT_EQ(Ask("number of application usage summaries"), "integer: 0");
  for (const char* name : {"b", "a.b", "untracked"})
    EXPECT_EQ(ReadFile(StatFile(name)), bytes) << name;
}

// The refresh runs at every pass's end and keeps what it read while the settings stay the same:
// a setting changed between two passes is still seen at the next.
TEST_F(UsageSummaries, RefreshSeesASettingChangedSinceTheLast) {
  ProcessTable& table = ProcessTable::TheProcessTable();
  const FileLocation folder = LocationAt(proc.Path("var/UsageData"));
  Setting(kEnableAppUsageSummaryKey, "0");
  for (const char* on : {"1", "0", "1"}) {
    Setting(kEnableAppUsageKey, on);
    table.RefreshConfigurationStatistics(folder);
    table.RefreshConfigurationStatistics(folder);
    EXPECT_EQ(table.ServerStatisticsEnabled(), on[0] == '1') << on;
  }
  EXPECT_EQ(Ask("exists application usage summary \"b\""),
            "error: application usage summary inspector is disabled");
  Summaries("+:b:");
  EXPECT_EQ(Ask("exists application usage summary \"b\""), "boolean: False");
  EXPECT_TRUE(table.ServerStatisticsEnabled());
}

TEST_F(UsageSummaries, NoFolderOrNoContext) {
  Summaries("+:b:");
  ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(proc.Path("var/UsageData"))), 0);
  EXPECT_EQ(Ask("number of application usage summaries"), "integer: 0");
  SetGlobalDataLocationSource(nullptr);
  EXPECT_EQ(Ask("number of application usage summaries").rfind("error:", 0), 0u);
  EXPECT_EQ(Evaluate("exists application usage summary \"b\"", {}).rfind("error:", 0), 0u);
}

}  // namespace

}  // namespace orv::processes
