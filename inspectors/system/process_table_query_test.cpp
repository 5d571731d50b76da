// The query tools' build of the process table: it converts and cleans the statistics files
// as the agent does, but its own observations never reach a file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "inspectors/system/build_variant.h"
#include "inspectors/system/process_table.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/proc_fixtures.h"
#include "testing/foundation/settings_test_support.h"

namespace orv::system {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

using namespace proc_fixture;

namespace {

constexpr int64_t kSecond = 1000000;

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++calls; }
  int calls = 0;
};

struct FileFacts {
  std::string bytes;
  int64_t modifiedNs = -1;
  ino_t inode = 0;
  bool operator==(const FileFacts&) const = default;
};

FileFacts FactsOf(const std::string& path) {
  FileFacts facts;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    return facts;
  facts.bytes = ReadFile(path);
  facts.modifiedNs = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  facts.inode = status.st_ino;
  return facts;
}

std::string Section(const char* key) {
  return StringOf(SectionNameOfKey(TextRef(std::string(key))));
}

TEST(ProcessTableQueryTools, OwnObservationsNeverReachAFile) {
  ASSERT_TRUE(ProcessTableForQueryTools());
  ResetProcessTableForTesting();
  TemporarySettingsRoot settings;
  // The tools write no settings: the agent's file is written here as the agent would.
  settings.Write(kAgentConfig, "[" + Section(kEnableAppUsageSummaryKey) + "]\nvalue = 1\n[" +
                                   Section(kEnableAppUsageSummaryAppsKey) + "]\nvalue = +:java:\n");
  AutoUString<UTF8> list;
  ASSERT_TRUE(
      GetRegString(0, TextRef(std::string(kEnableAppUsageSummaryAppsKey)), U8("value"), list));
  ASSERT_EQ(StringOf(list), "+:java:");

  ProcFixture proc;
  g_now = 1700000000LL * kSecond;
  SetProcessTableClock(&Clock);
  SetProcessTableRoot(LocationAt(proc.Root()));
  CountingBudget budget;
  SetProcessTableCpuBudget(&budget);  // the tools never throttle

  std::string folder = proc.Path("UsageData");
  ::mkdir(folder.c_str(), 0755);
  // One record: starts 4, run time 10 s, size 64, no path.
  StatRecords stored;
  stored.records.resize(1);
  stored.records[0].starts = 4;
  stored.records[0].firstSeen = 1000;
  stored.records[0].lastStart = 2000;
  stored.records[0].lastSeen = 3000;
  stored.records[0].runTime = 10 * kSecond;
  stored.records[0].size = 64;
  WriteFile(folder + "/java.stat", SerializeStatFile(stored, false));
  std::string file = folder + "/java.stat";

  ProcessTable& table = ProcessTable::TheProcessTable();
  table.RefreshConfigurationStatistics(LocationAt(folder));
  FileFacts before = FactsOf(file);
  ASSERT_EQ(before.bytes.size(), 100u);

  std::string java = proc.Executable("jdk/bin/java", 64);
  proc.Start(10, java);
  for (int minute = 0; minute <= 25; ++minute) {
    if (minute == 25)
      proc.Stop(10);
    g_now += 60 * kSecond;
    table.BeginLoop();
    ASSERT_EQ(FactsOf(file), before) << "minute " << minute;
  }
  EXPECT_EQ(budget.calls, 0);
  EXPECT_FALSE(FactsOf(file + "tmp").modifiedNs >= 0);

  // Start java again: the merged view adds its run time but none of its starts.
  proc.Start(11, java);
  g_now += 60 * kSecond;
  table.BeginLoop();
  g_now += 60 * kSecond;
  table.BeginLoop();
  ProcessStatImage* image = nullptr;
  unsigned count = 0, running = 0;
  ASSERT_TRUE(table.GetAppUsage(U8("java"), image, count, running, &malloc));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(running, 1u);
  EXPECT_EQ(image->Entries()[0].m_starts, 4u);
  EXPECT_EQ(image->Entries()[0].m_lastStart, 2000);
  EXPECT_GT(image->Entries()[0].m_runTime, 10 * kSecond);
  EXPECT_EQ(image->Entries()[0].m_lastSeen, g_now);
  free(image);
  EXPECT_EQ(FactsOf(file), before);
  ResetProcessTableForTesting();
}

}  // namespace

}  // namespace orv::system
