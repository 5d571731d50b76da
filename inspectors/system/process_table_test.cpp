#include "inspectors/system/process_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "foundation/settings/registry_simulator.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/proc_fixtures.h"
#include "testing/foundation/settings_test_support.h"

extern char** environ;

namespace orv::system {

using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

using namespace proc_fixture;

namespace {

constexpr int64_t kSecond = 1000000;

uint32_t U32At(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
int64_t I64At(const std::string& s, size_t at) {
  int64_t v;
  std::memcpy(&v, s.data() + at, 8);
  return v;
}

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++calls; }
  int calls = 0;
};

class ProcessTableTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFixtureTable(proc); }
  void TearDown() override { ResetProcessTableForTesting(); }

  void Setting(const char* key, const std::string& value) {
    ASSERT_TRUE(SetRegString(0, TextRef(std::string(key)), U8("value"), TextRef(value)));
  }
  // Summaries on with the list; path data as told.
  void Summaries(const std::string& list, bool pathData = false) {
    Setting(kEnableAppUsageSummaryKey, "1");
    Setting(kEnableAppUsageSummaryPathKey, pathData ? "1" : "0");
    Setting(kEnableAppUsageSummaryAppsKey, list);
    Table().RefreshConfigurationStatistics(UsageFolder());
  }
  FileLocation UsageFolder() const { return LocationAt(proc.Path("var/UsageData")); }
  std::string StatFile(const std::string& name) const {
    return proc.Path("var/UsageData/" + name + ".stat");
  }
  bool Exists(const std::string& path) const {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
  }
  ino_t Inode(const std::string& path) const {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  }
  ProcessTable& Table() { return ProcessTable::TheProcessTable(); }
  // One pass a minute later than the last.
  bool Pass(int64_t step = 60 * kSecond) {
    g_now += step;
    return Table().BeginLoop();
  }

  TemporarySettingsRoot settings;
  ProcFixture proc;
};

TEST_F(ProcessTableTest, CountsInstancesAndReportsStartsAndEnds) {
  std::string tool = proc.Executable("opt/tool/bin/tool", 321);
  std::string other = proc.Executable("usr/bin/other", 10);
  RecordingLogger logger;
  Table().SetMeasureLogger(&logger);
  CountingBudget budget;
  SetProcessTableCpuBudget(&budget);

  EXPECT_FALSE(Pass());  // nothing runs yet
  proc.Start(100, tool);
  proc.Start(101, tool);
  proc.Start(102, other);
  int64_t started = g_now + 60 * kSecond;
  EXPECT_TRUE(Pass());
  EXPECT_EQ(budget.calls, 3);
  ASSERT_EQ(Table().GetProcessCount(), 2u);
  const ProcessEntry* entry = Table().GetProcessEntryByName(TextRef(tool));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->m_previousCount, 2u);
  EXPECT_EQ(StringOf(entry->m_ident), "tool");
  EXPECT_EQ(entry->m_size, 321u);
  EXPECT_EQ(entry->m_fileStatus, 0u);
  EXPECT_NE(entry->m_modificationTime, Instant());

  std::vector<LoggedEvent> starts = {{ApplicationStart, started, 0, tool},
                                     {ApplicationStart, started, 1, tool}};
  std::vector<LoggedEvent> toolEvents;
  for (const LoggedEvent& e : logger.events)
    if (e.path == tool)
      toolEvents.push_back(e);
  EXPECT_EQ(toolEvents, starts);
  uint32_t changes = Table().ChangeCount();

  // A pass with nothing new changes nothing.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Table().ChangeCount(), changes);

  proc.Stop(100);
  proc.Stop(101);
  int64_t ended = g_now + 60 * kSecond;
  logger.events.clear();
  EXPECT_TRUE(Pass());
  std::vector<LoggedEvent> ends = {{ApplicationEnd, ended, 2, tool},
                                   {ApplicationEnd, ended, 1, tool}};
  EXPECT_EQ(logger.events, ends);
  EXPECT_GT(Table().ChangeCount(), changes);
  EXPECT_EQ(logger.samples.size(), 4u);
  EXPECT_EQ(logger.samples.back(), ended);

  // The ended application keeps its entry and its index.
  unsigned index = 99;
  ASSERT_TRUE(Table().GetProcessIndexByName(TextRef(tool), index));
  EXPECT_FALSE(Table().GetProcessActive(index));
  AutoUString<UTF8> path;
  bool exists = false;
  EXPECT_FALSE(Table().GetProcessActiveByName(U8("tool"), path, exists));
  ASSERT_TRUE(Table().GetProcessByName(U8("tool"), path, exists));
  EXPECT_EQ(StringOf(path), tool);
  EXPECT_TRUE(exists);
  ASSERT_TRUE(Table().GetProcessActiveByName(U8("other"), path, exists));
  EXPECT_EQ(StringOf(path), other);
  EXPECT_EQ(Table().GetProcessEntry(2), nullptr);
  bool isFirst = false;
  ASSERT_TRUE(Table().GetProcessName(index, path, isFirst, exists));
  EXPECT_EQ(StringOf(path), tool);
  EXPECT_TRUE(isFirst);
  EXPECT_FALSE(Table().GetProcessName(2, path, isFirst, exists));
  EXPECT_TRUE(StringOf(Table().HighPriorityProcessActive()).empty());
  EXPECT_TRUE(StringOf(Table().TrickleProcessActive()).empty());
  EXPECT_FALSE(Table().Trickle());
}

TEST_F(ProcessTableTest, WithoutLoggerCountsStillMove) {
  std::string tool = proc.Executable("bin/tool", 5);
  proc.Start(7, tool);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Table().GetProcessEntry(0)->m_previousCount, 1u);
  EXPECT_EQ(Table().ChangeCount(), 2u);  // one count changed, entries added
  proc.Stop(7);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Table().GetProcessEntry(0)->m_previousCount, 0u);
  EXPECT_EQ(Table().ChangeCount(), 3u);
}

TEST_F(ProcessTableTest, BudgetIsBalancedAfterEveryProcessAndEverySixteenthUpdate) {
  Summaries("+");
  for (unsigned pid = 1; pid <= 17; ++pid)
    proc.Start(pid, proc.Executable("bin/tool" + std::to_string(pid), pid));
  CountingBudget budget;
  SetProcessTableCpuBudget(&budget);
  Pass();
  EXPECT_EQ(budget.calls, 17 + 1);
}

// Process folders are told from other entries by the type the folder listing gives; a link
// is counted as what it names.
TEST_F(ProcessTableTest, OnlyFoldersAndLinksToFoldersAreProcesses) {
  std::string tool = proc.Executable("bin/tool", 5);
  proc.Start(100, tool);
  WriteFile(proc.Root() + "/200", "not a process");
  ASSERT_EQ(::symlink((proc.Root() + "/100").c_str(), (proc.Root() + "/201").c_str()), 0);
  ASSERT_EQ(::symlink((proc.Root() + "/200").c_str(), (proc.Root() + "/202").c_str()), 0);
  CountingBudget budget;
  SetProcessTableCpuBudget(&budget);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(budget.calls, 2);  // 100 and the link 201
  ASSERT_EQ(Table().GetProcessCount(), 1u);
  EXPECT_EQ(Table().GetProcessEntry(0)->m_currentCount, 2u);
}

TEST_F(ProcessTableTest, FirstAttachedLoggerHearsEveryRunningInstance) {
  std::string tool = proc.Executable("bin/tool", 5);
  proc.Start(7, tool);
  Pass();
  RecordingLogger logger;
  Table().SetMeasureLogger(&logger);
  Pass();
  ASSERT_EQ(logger.events.size(), 1u);
  EXPECT_EQ(logger.events[0], (LoggedEvent{ApplicationStart, g_now, 0, tool}));
  // A replacement logger changes nothing in the counts.
  RecordingLogger second;
  Table().SetMeasureLogger(&second);
  Pass();
  EXPECT_TRUE(second.events.empty());
}

TEST_F(ProcessTableTest, ReplacedExecutableGetsNewFactsAtItsNextStart) {
  std::string tool = proc.Executable("bin/tool", 5);
  proc.Start(7, tool);
  Pass();
  proc.Executable("bin/tool", 50);  // replaced while it runs: not noticed
  Pass();
  EXPECT_EQ(Table().GetProcessEntry(0)->m_size, 5u);
  proc.Stop(7);
  Pass();
  proc.Start(8, tool);
  Pass();
  EXPECT_EQ(Table().GetProcessEntry(0)->m_size, 50u);
}

TEST_F(ProcessTableTest, ShortNamesWhenExecutableLinksCannotBeRead) {
  ProcFixture bare(/*linksReadable=*/false);
  SetProcessTableRoot(LocationAt(bare.Root()));
  bare.Start(40, bare.Executable("bin/worker", 3));
  WriteFile(bare.Root() + "/41", "not a folder");
  ::mkdir((bare.Root() + "/42").c_str(), 0755);  // vanished: no stat record
  Pass();
  ASSERT_EQ(Table().GetProcessCount(), 1u);
  const ProcessEntry* entry = Table().GetProcessEntry(0);
  EXPECT_EQ(StringOf(entry->m_path), "worker");
  EXPECT_EQ(StringOf(entry->m_ident), "worker");
  EXPECT_EQ(entry->m_fileStatus, 2u);
  EXPECT_EQ(entry->m_size, 0u);
}

// A kernel thread never runs a program: once its status record said so, its folder is not
// read again while it lives (an executable link that appears later is not seen). A process
// without a link that is no kernel thread is read again at every pass, and so is a new
// process under the kernel thread's id.
TEST_F(ProcessTableTest, KernelThreadIsNotReadAgainWhileItLives) {
  std::string tool = proc.Executable("bin/tool", 5);
  proc.StartKernelThread(2, "kthreadd");
  proc.StartKernelThread(9, "helper");
  WriteFile(proc.Root() + "/9/stat", "9 (helper) S 2 0 0 0 -1 4194560 0\n");
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Table().GetProcessCount(), 0u);
  for (unsigned pid : {2u, 9u})
    ASSERT_EQ(::symlink(tool.c_str(), (proc.Root() + "/" + std::to_string(pid) + "/exe").c_str()),
              0);
  EXPECT_TRUE(Pass());
  ASSERT_EQ(Table().GetProcessCount(), 1u);
  EXPECT_EQ(Table().GetProcessEntry(0)->m_currentCount, 1u);  // 9 only

  // Another process under id 2: a folder of its own (made before the old one went).
  std::string next = proc.Root() + "/next";
  ASSERT_EQ(::mkdir(next.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(tool.c_str(), (next + "/exe").c_str()), 0);
  proc.Stop(2);
  ASSERT_EQ(::rename(next.c_str(), (proc.Root() + "/2").c_str()), 0);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Table().GetProcessEntry(0)->m_currentCount, 2u);

  // A kernel thread that ends and whose id comes back is read afresh.
  proc.Stop(2);
  proc.StartKernelThread(2, "kworker/0:1");
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Table().GetProcessEntry(0)->m_currentCount, 1u);
  proc.Stop(2);
  EXPECT_FALSE(Pass());
  proc.Start(2, tool);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Table().GetProcessEntry(0)->m_currentCount, 2u);
}

// A kernel thread whose link is refused rather than missing (as it is to all but the
// administrator; here the link is a plain file) is known as one all the same.
TEST_F(ProcessTableTest, KernelThreadWhoseLinkIsRefusedIsNotReadAgain) {
  std::string tool = proc.Executable("bin/tool", 5);
  proc.StartKernelThread(3, "ksoftirqd/0");
  std::string link = proc.Root() + "/3/exe";
  WriteFile(link, "");
  EXPECT_FALSE(Pass());
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(tool.c_str(), link.c_str()), 0);
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Table().GetProcessCount(), 0u);
}

// A process that executes another program is counted under the new executable at the next
// pass, and under the first one again when it goes back to it.
TEST_F(ProcessTableTest, ProcessThatExecutesIsSeenWithItsNewExecutable) {
  std::string shell = proc.Executable("bin/shell", 5);
  std::string worker = proc.Executable("opt/worker", 7);
  proc.Start(7, shell);
  proc.Start(8, shell);
  RecordingLogger logger;
  Table().SetMeasureLogger(&logger);
  Pass();
  Pass();
  proc.Exec(7, worker);
  logger.events.clear();
  EXPECT_TRUE(Pass());
  ASSERT_EQ(Table().GetProcessCount(), 2u);
  EXPECT_EQ(StringOf(Table().GetProcessEntry(1)->m_path), worker);
  EXPECT_EQ(Table().GetProcessEntry(0)->m_previousCount, 1u);
  EXPECT_EQ(Table().GetProcessEntry(1)->m_previousCount, 1u);
  EXPECT_EQ(logger.events, (std::vector<LoggedEvent>{{ApplicationEnd, g_now, 2, shell},
                                                     {ApplicationStart, g_now, 0, worker}}));
  proc.Exec(7, shell);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Table().GetProcessEntry(0)->m_previousCount, 2u);
  EXPECT_EQ(Table().GetProcessEntry(1)->m_previousCount, 0u);
}

// The flags are the ninth field, counted after the name's last ")", which may itself hold
// spaces and parentheses.
TEST(StatRecordIsKernelThread, ReadsTheFlagsAfterTheName) {
  struct Case {
    const char* record;
    bool kernelThread;
  };
  const Case cases[] = {
      {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0", true},
      {"77 (a) b) c) S 1 77 77 0 -1 2129984 0", true},
      {"9 (helper) S 2 0 0 0 -1 4194560 0", false},
      {"1 (init) S 0 1 1 0 -1 4194560 812 0", false},
      {"5 (short) S 1 1 1 0 -1", false},
      {"5 (gap) S 1 1 1 0 -1 ", false},
      {"5 (sign) S 1 1 1 0 -1 -2129984", false},
      {"no parenthesis 2129984", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatRecordIsKernelThread(c.record), c.kernelThread) << c.record;
}

TEST(ProcessEntryIdent, IsThePartAfterTheLastSeparator) {
  struct Case {
    const char* path;
    const char* ident;
  } cases[] = {
      {"/usr/bin/java", "java"},     {"java", "java"}, {"/opt/app/", ""},
      {"C:\\x\\run.exe", "run.exe"}, {"a/b\\c", "c"},  {"/a.out", "a.out"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StringOf(ProcessEntry::ComputeIdent(TextRef(std::string(c.path)))), c.ident)
        << c.path;
}

TEST(TrackingList, ReadsSignsAndColons) {
  struct Case {
    const char* list;
    const char* name;
    bool tracked;
  } cases[] = {
      {"-", "java", true},
      {"+", "java", false},
      {"", "java", false},
      {"java", "java", false},
      {"+:java", "java", false},
      {"+:java:", "java", true},
      {"+:java:", "jav", false},
      {"+:java:", "ava", false},
      {"+:vi:java:", "java", true},
      {"-:sh:", "sh", false},
      {"-:sh:", "bash", true},
      {"+:a:", "a.out", true},
      {"+:a:", "a.out.stat", false},
      {"+:a.out:", "a.out.stat", true},
      {"+:java:", "java.stat", true},
      {"+::", ".profile", true},
      {"+:JAVA:", "java", false},
  };
  ConfigFlag flag;
  for (const Case& c : cases) {
    flag.Set(TextRef(std::string(c.list)));
    EXPECT_EQ(flag.IsFlagged(FileName(TextRef(std::string(c.name)))), c.tracked)
        << "list '" << c.list << "' name '" << c.name << "'";
  }
  EXPECT_FALSE(flag.Set(U8("+:JAVA:")));
  EXPECT_TRUE(flag.Set(U8("+:java:")));
}

TEST_F(ProcessTableTest, RunningTrackedApplicationIsWrittenAtStartEveryTenMinutesAndAtEnd) {
  Summaries("+:java:");
  std::string java = proc.Executable("jdk/bin/java", 4096);
  std::string file = StatFile("java");
  proc.Start(500, java);
  int64_t first = g_now + 60 * kSecond;
  std::vector<int> writes;
  ino_t inode = 0;
  for (int minute = 0; minute <= 25; ++minute) {
    if (minute == 25)
      proc.Stop(500);
    Pass();
    ino_t now = Inode(file);
    if (now != inode)
      writes.push_back(minute);
    inode = now;
  }
  // Start; 660 s of unwritten run time twice (600 s is not yet enough); the end.
  EXPECT_EQ(writes, (std::vector<int>{0, 11, 22, 25}));
  std::string bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 8u + 88 + 4);
  EXPECT_EQ(U32At(bytes, 0), 5u);
  EXPECT_EQ(U32At(bytes, 4), 1u);
  EXPECT_EQ(U32At(bytes, 8), 1u);                          // starts
  EXPECT_EQ(I64At(bytes, 16), first);                      // first seen
  EXPECT_EQ(I64At(bytes, 24), first);                      // last start
  EXPECT_EQ(I64At(bytes, 32), first + 24 * 60 * kSecond);  // last seen
  EXPECT_EQ(I64At(bytes, 40), 24 * 60 * kSecond);          // run time
  EXPECT_EQ(I64At(bytes, 48), 4096);                       // size
  EXPECT_EQ(bytes.substr(56, 40), std::string(40, '\0'));  // version, reserved
  EXPECT_EQ(U32At(bytes, 96), 0u);                         // no path
}

TEST_F(ProcessTableTest, WrittenFileMatchesTheLayoutByteForByte) {
  ORV_REQUIRE_TOOL("python3");
  Summaries("+:tool:", /*pathData=*/true);
  std::string tool = proc.Executable("bin/tool", 77);
  proc.Start(9, tool);
  int64_t seen = g_now + 60 * kSecond;
  Pass();
  std::string expected = CheckedOutput(
      "python3 -c 'import struct,sys; p=sys.argv[1].encode(); "
      "sys.stdout.buffer.write(struct.pack(\"<IIIIqqqqQ32s8xI\", 5, 1, 1, 0, int(sys.argv[2]), "
      "int(sys.argv[2]), int(sys.argv[2]), 0, 77, b\"\", len(p)) + p)' " +
      ShellQuote(tool) + " " + std::to_string(seen));
  EXPECT_EQ(ReadFile(StatFile("tool")), expected);
}

TEST_F(ProcessTableTest, FirstConfigurationConvertsOldFilesAndDeletesBadOnes) {
  ORV_REQUIRE_TOOL("python3");
  std::string folder = proc.Path("var/UsageData");
  ::mkdir(proc.Path("var").c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
  auto pack = [](const std::string& format, const std::string& args) {
    return CheckedOutput("python3 -c 'import struct,sys; sys.stdout.buffer.write(struct.pack(" +
                         format + ", " + args + "))'");
  };
  // Version 3: version, ignored, starts, ignored, three times.
  WriteFile(folder + "/old.stat", pack("\"<IIIIqqq\"", "3, 0, 7, 0, 100, 200, 300"));
  // Version 4: header and two 80-byte records.
  WriteFile(folder + "/four.stat",
            pack("\"<II\" + \"IIqqqqQ32s\" * 2",
                 "4, 0, 2, 0, 10, 20, 30, 40, 50, b\"1.0\", 3, 0, 11, 21, 31, 41, 51, b\"\""));
  std::string current = pack("\"<IIIIqqqqQ32s8xI\"", "5, 1, 1, 0, 1, 2, 3, 4, 5, b\"\", 0");
  WriteFile(folder + "/current.stat", current);
  WriteFile(folder + "/fifty.stat", std::string(50, '\x05'));
  WriteFile(folder + "/nine.stat", pack("\"<II\" + \"x\" * 112", "9, 1"));
  Summaries("-");

  std::string old = ReadFile(folder + "/old.stat");
  EXPECT_EQ(old, pack("\"<IIIIqqqqQ32s8xI\"", "5, 1, 7, 0, 100, 200, 300, 0, 0, b\"\", 0"));
  EXPECT_EQ(old.size(), 100u);
  EXPECT_EQ(
      ReadFile(folder + "/four.stat"),
      pack("\"<II\" + \"IIqqqqQ32s8x\" * 2 + \"II\"",
           "5, 2, 2, 0, 10, 20, 30, 40, 50, b\"1.0\", 3, 0, 11, 21, 31, 41, 51, b\"\", 0, 0"));
  EXPECT_EQ(ReadFile(folder + "/current.stat"), current);
  EXPECT_FALSE(Exists(folder + "/fifty.stat"));
  EXPECT_FALSE(Exists(folder + "/nine.stat"));
}

TEST_F(ProcessTableTest, PathDataSeparatesCopiesAndTurningItOffMergesThem) {
  Summaries("+:tool:", /*pathData=*/true);
  std::string a = proc.Executable("a/tool", 100);
  std::string b = proc.Executable("b/tool", 100);
  std::string c = proc.Executable("c/tool", 200);  // another size: its own record always
  proc.Start(1, a);
  proc.Start(2, b);
  proc.Start(3, c);
  Pass();
  std::string bytes = ReadFile(StatFile("tool"));
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(U32At(bytes, 4), 3u);
  EXPECT_NE(bytes.find(a), std::string::npos);
  EXPECT_NE(bytes.find(b), std::string::npos);

  Summaries("+:tool:", /*pathData=*/false);
  bytes = ReadFile(StatFile("tool"));
  ASSERT_EQ(bytes.size(), 8u + 2 * 88 + 2 * 4);
  EXPECT_EQ(U32At(bytes, 4), 2u);
  // Records follow the order in which the scan met the executables.
  size_t small = I64At(bytes, 8 + 40) == 100 ? 8 : 8 + 88;
  size_t large = small == 8 ? 8 + 88 : 8;
  EXPECT_EQ(I64At(bytes, small + 40), 100);
  EXPECT_EQ(U32At(bytes, small), 2u);  // the two copies' starts together
  EXPECT_EQ(I64At(bytes, large + 40), 200);
  EXPECT_EQ(U32At(bytes, large), 1u);
  EXPECT_EQ(bytes.find(a), std::string::npos);
}

TEST_F(ProcessTableTest, TurningPathDataOnWritesRunningApplicationsAtOnce) {
  Summaries("+:tool:", /*pathData=*/false);
  std::string tool = proc.Executable("bin/tool", 100);
  proc.Start(1, tool);
  Pass();
  Pass();  // seen again since that write
  EXPECT_EQ(ReadFile(StatFile("tool")).find(tool), std::string::npos);
  Summaries("+:tool:", /*pathData=*/true);
  EXPECT_NE(ReadFile(StatFile("tool")).find(tool), std::string::npos);
}

TEST_F(ProcessTableTest, ListChangeTracksRunningApplicationsAndDeletesUntrackedFiles) {
  Summaries("+:a:");
  std::string aout = proc.Executable("build/a.out", 10);
  std::string vi = proc.Executable("bin/vi", 20);
  proc.Start(1, aout);
  proc.Start(2, vi);
  Pass();
  EXPECT_TRUE(Exists(StatFile("a.out")));  // 'a.out' is tested as 'a'
  EXPECT_FALSE(Exists(StatFile("vi")));

  // vi starts being tracked while it runs: written at once, one start at the local clock.
  g_now += 5 * kSecond;
  Summaries("+:a:vi:a.out:");
  std::string bytes = ReadFile(StatFile("vi"));
  ASSERT_EQ(bytes.size(), 100u);
  EXPECT_EQ(U32At(bytes, 8), 1u);
  EXPECT_EQ(I64At(bytes, 16), g_now);
  EXPECT_TRUE(Exists(StatFile("a.out")));  // the file is tested as 'a.out'

  Summaries("+:a:vi:");
  EXPECT_FALSE(Exists(StatFile("a.out")));
  EXPECT_TRUE(Exists(StatFile("vi")));
}

TEST_F(ProcessTableTest, SummariesOffStopsWritesAndTheMergedView) {
  Summaries("+:tool:");
  Setting(kEnableAppUsageSummaryKey, "0");
  Table().RefreshConfigurationStatistics(UsageFolder());
  proc.Start(1, proc.Executable("bin/tool", 10));
  Pass();
  EXPECT_FALSE(Exists(StatFile("tool")));
  ProcessStatImage* image = nullptr;
  unsigned count = 0, running = 0;
  try {
    Table().GetAppUsage(U8("tool"), image, count, running, &malloc);
    ADD_FAILURE() << "no error";
  } catch (const ausInspectorDefinedError& e) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.Message().begin()), e.Message().Length()),
              "application usage summary inspector is disabled");
  }
}

TEST_F(ProcessTableTest, MergedViewJoinsTheFileWithRunningEntries) {
  Summaries("+:tool:", /*pathData=*/true);
  std::string tool = proc.Executable("bin/tool", 10);
  proc.Start(1, tool);
  proc.Start(2, tool);
  Pass();  // written: starts 1
  Pass();  // 60 s more, not yet written
  ProcessStatImage* image = nullptr;
  unsigned count = 0, running = 0;
  ASSERT_TRUE(Table().GetAppUsage(U8("tool"), image, count, running, &malloc));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(running, 2u);
  EXPECT_EQ(image->m_formatVersion, 5u);
  ProcessEntryImage& record = image->Entries()[0];
  EXPECT_EQ(record.m_starts, 1u);
  EXPECT_EQ(record.m_runTime, 60 * kSecond);
  EXPECT_EQ(record.m_lastSeen, g_now);
  EXPECT_EQ(record.m_size, 10u);
  ASSERT_NE(record.m_path, nullptr);
  EXPECT_EQ(std::string(record.m_path), tool);
  free(record.m_path);
  free(image);

  struct Case {
    const char* name;
  } bad[] = {{"../x"}, {"a/b"}, {"a\\b"}};
  Summaries("-");
  for (const Case& c : bad)
    EXPECT_FALSE(Table().GetAppUsage(TextRef(std::string(c.name)), image, count, running, &malloc))
        << c.name;
  EXPECT_FALSE(Table().GetAppUsage(U8("nothing"), image, count, running, &malloc));
  EXPECT_FALSE(Table().GetAppUsage(U8("tool"), image, count, running, nullptr));

  Summaries("+:other:");
  try {
    Table().GetAppUsage(U8("tool"), image, count, running, &malloc);
    ADD_FAILURE() << "no error";
  } catch (const ausNameInspectorDefinedError& e) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.Message().begin()), e.Message().Length()),
              "application usage summary <name> not configured for tracking");
  }
}

TEST_F(ProcessTableTest, BadFileMetDuringARefreshReachesTheCaller) {
  Summaries("+:tool:");
  ::mkdir(proc.Path("var").c_str(), 0755);
  ::mkdir(proc.Path("var/UsageData").c_str(), 0755);
  WriteFile(StatFile("tool"), std::string(60, '\x07'));  // after the one-time conversion
  proc.Start(1, proc.Executable("bin/tool", 10));
  EXPECT_THROW(Pass(), InvalidStatFile);
  ProcessStatImage* image = nullptr;
  unsigned count = 0, running = 0;
  EXPECT_THROW(Table().GetAppUsage(U8("tool"), image, count, running, &malloc), InvalidStatFile);
}

TEST_F(ProcessTableTest, UnwritableFolderKeepsStatisticsForTheNextWrite) {
  std::string tool = proc.Executable("bin/tool", 10);
  WriteFile(proc.Path("var"), "a file where the folder should be");
  Summaries("+:tool:");
  proc.Start(1, tool);
  Pass();
  EXPECT_EQ(Table().GetProcessEntry(0)->m_statistics.m_starts, 1u);
  ::unlink(proc.Path("var").c_str());
  proc.Stop(1);
  Pass();  // the end writes the start kept in memory
  std::string bytes = ReadFile(StatFile("tool"));
  ASSERT_EQ(bytes.size(), 100u);
  EXPECT_EQ(U32At(bytes, 8), 1u);
}

TEST_F(ProcessTableTest, TheStartFlagGatesRefreshes) {
  proc.Start(1, proc.Executable("bin/tool", 10));
  UpdateClientProcessTable(false);
  UpdateClientProcessTableFlag();
  EXPECT_EQ(Table().GetProcessCount(), 0u);
  EXPECT_FALSE(Table().RefreshRequested());
  UpdateClientProcessTable(true);
  UpdateClientProcessTableFlag();
  EXPECT_TRUE(Table().RefreshRequested());
  UpdateClientProcessTable(false);
  EXPECT_EQ(Table().GetProcessCount(), 1u);
  EXPECT_FALSE(Table().RefreshRequested());
}

// The tools' refresh point scans nothing by itself; the first lookup after it takes the one
// pass, which sees the processes as they are then, and later lookups reuse that pass.
TEST_F(ProcessTableTest, APassPutOffRunsOnceAtTheFirstLookup) {
  CountingBudget budget;
  SetProcessTableCpuBudget(&budget);
  std::string tool = proc.Executable("bin/tool", 10);
  proc.Start(1, tool);
  Table().BeginLoopOnFirstUse();
  EXPECT_TRUE(Table().RefreshPending());
  EXPECT_EQ(budget.calls, 0);
  proc.Start(2, proc.Executable("bin/late", 10));  // started after the refresh point
  g_now += 60 * kSecond;
  AutoUString<UTF8> path;
  bool exists = false;
  ASSERT_TRUE(Table().GetProcessActiveByName(U8("late"), path, exists));
  EXPECT_EQ(Table().Now(), Instant(g_now));
  EXPECT_EQ(budget.calls, 2);
  EXPECT_FALSE(Table().RefreshPending());

  proc.Stop(2);
  EXPECT_TRUE(Table().GetProcessActiveByName(U8("late"), path, exists));  // same pass
  EXPECT_EQ(Table().GetProcessCount(), 2u);
  EXPECT_EQ(budget.calls, 2);

  Table().BeginLoopOnFirstUse();
  EXPECT_FALSE(Table().GetProcessActiveByName(U8("late"), path, exists));
  EXPECT_TRUE(Table().GetProcessActiveByName(U8("tool"), path, exists));
  EXPECT_EQ(budget.calls, 3);

  // A direct pass takes the place of a pending one.
  Table().BeginLoopOnFirstUse();
  Pass();
  EXPECT_EQ(budget.calls, 4);
  EXPECT_EQ(Table().GetProcessCount(), 2u);
  EXPECT_EQ(budget.calls, 4);
}

TEST(ProcessTableOnThisMachine, SeesThisTestWithItsOwnExecutable) {
  ORV_REQUIRE_TOOL("readlink");
  ResetProcessTableForTesting();
  std::string self = CheckedOutput("readlink /proc/" + std::to_string(getpid()) + "/exe");
  while (!self.empty() && self.back() == '\n')
    self.pop_back();
  ProcessTable::TheProcessTable().BeginLoop();
  unsigned index = 0;
  ASSERT_TRUE(ProcessTable::TheProcessTable().GetProcessIndexByName(TextRef(self), index)) << self;
  EXPECT_TRUE(ProcessTable::TheProcessTable().GetProcessActive(index));
  EXPECT_EQ(ProcessTable::TheProcessTable().GetProcessEntry(index)->m_fileStatus, 0u);
  ResetProcessTableForTesting();
}

// The target of a process's executable link, empty when it cannot be read.
std::string LinkOf(pid_t pid) {
  char buffer[1024];
  ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// Bounded poll until the kernel shows the process running program.
bool WaitForLink(pid_t pid, const std::string& program) {
  for (int i = 0; i < 2000; ++i) {
    if (LinkOf(pid) == program)
      return true;
    ::usleep(5000);
  }
  return false;
}

// How many instances of program the last pass counted (0 when it has no entry).
unsigned CountedInstances(const std::string& program) {
  const ProcessEntry* entry =
      ProcessTable::TheProcessTable().GetProcessEntryByName(TextRef(program));
  return entry != nullptr ? entry->m_previousCount : 0;
}

// A copy of sleep under a name of this test's own, so that no other process of the machine
// counts for it.
std::string CopyOfSleep(const TempFolder& dir, const std::string& name) {
  std::string program = dir.File(name + "-" + std::to_string(getpid()));
  if (RunCommand("cp \"$(command -v sleep)\" '" + program + "'") != 0)
    return std::string();
  return program;
}

// Both ways of knowing that links changed: the kernel's execution notices (where this test
// may listen) and reading every link at each pass.
const bool kListenCases[] = {true, false};

// A child that executes another program once the table knows it is counted under the new
// executable at the next pass.
TEST(ProcessTableOnThisMachine, ChildThatExecutesIsSeenWithItsNewProgram) {
  ORV_REQUIRE_TOOL("sleep", "sh", "cp");
  for (bool listen : kListenCases) {
    SCOPED_TRACE(listen ? "with execution notices" : "reading every link");
    ResetProcessTableForTesting();
    SetProcessTableExecNoticesForTesting(listen);
    TempFolder dir;
    std::string program = CopyOfSleep(dir, "exec-target");
    ASSERT_FALSE(program.empty());
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    char shell[] = "/bin/sh", dash[] = "-c", script[] = "read line; exec \"$0\" 60";
    char* argv[] = {shell, dash, script, program.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, shell, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ProcessTable& table = ProcessTable::TheProcessTable();
    std::string firstLink = LinkOf(child);  // the shell's: spawning waits for its start
    table.BeginLoop();
    table.BeginLoop();  // the watch, where there is one, vouches from this pass on
    unsigned before = CountedInstances(program);

    ASSERT_EQ(::write(input[1], "go\n", 3), 3);
    ::close(input[1]);
    bool executed = WaitForLink(child, program);
    table.BeginLoop();
    unsigned after = CountedInstances(program);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(firstLink.empty());
    ASSERT_NE(firstLink, program);
    ASSERT_TRUE(executed);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 1u) << program;
  }
  ResetProcessTableForTesting();
}

// Once the kernel's notices vouch for what the table knows, a pass over the machine yields
// to the budget after each process it read and after every 16 it only counted, so far less
// often than once a process (the machine's own new processes are read, hence the margin).
TEST(ProcessTableOnThisMachine, KnownProcessesYieldToTheBudgetInBatches) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "listening to execution notices takes the administrator";
  if (!InTheMachinesNamespaces())
    GTEST_SKIP() << "the kernel tells execution notices only in its own process-id namespace, "
                    "and this is a container's";
  // Processes of its own, so that a machine with few does not leave the batches untested.
  std::vector<pid_t> sleepers;
  for (int i = 0; i < 48; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    sleepers.push_back(child);
  }
  ResetProcessTableForTesting();
  CountingBudget budget;
  SetProcessTableCpuBudget(&budget);
  ProcessTable& table = ProcessTable::TheProcessTable();
  table.BeginLoop();
  table.BeginLoop();
  budget.calls = 0;
  table.BeginLoop();
  unsigned counted = 0;
  for (unsigned i = 0; i < table.GetProcessCount(); ++i)
    counted += table.GetProcessEntry(i)->m_previousCount;
  ResetProcessTableForTesting();
  for (const pid_t child : sleepers) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ASSERT_GT(counted, 32u);
  EXPECT_LT(unsigned(budget.calls) * 2, counted) << budget.calls << " yields for " << counted;
}

// Makes a child under the process id wanted, a copy of this program that executes nothing
// and ends when pipe's writing end closes; -1 when the id is taken or may not be chosen.
pid_t ChildUnderId(pid_t wanted, const int (&pipe)[2]) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  auto id = uint64_t(wanted);  // NOLINT: the kernel's own type
  args.set_tid = reinterpret_cast<uintptr_t>(&id);
  args.set_tid_size = 1;
  long pid = ::syscall(SYS_clone3, &args, sizeof args);
  if (pid == 0) {  // only system calls in the copy
    ::close(pipe[1]);
    char byte;
    while (::read(pipe[0], &byte, 1) < 0) {
    }
    ::_exit(0);
  }
  return pid_t(pid);
}

// A process that ends and whose id a new process takes, one that executed no program (the
// kernel tells nothing), is counted under the new process's executable: the table knows a
// process by more than its id.
TEST(ProcessTableOnThisMachine, NewProcessUnderAReusedIdIsSeenWithItsOwnExecutable) {
  ORV_REQUIRE_TOOL("sleep", "cp");
  if (::geteuid() != 0)
    GTEST_SKIP() << "choosing a child's process id takes the administrator";
  for (bool listen : kListenCases) {
    SCOPED_TRACE(listen ? "with execution notices" : "reading every link");
    ResetProcessTableForTesting();
    SetProcessTableExecNoticesForTesting(listen);
    TempFolder dir;
    std::string program = CopyOfSleep(dir, "reuse-target");
    ASSERT_FALSE(program.empty());
    char seconds[] = "60";
    char* argv[] = {program.data(), seconds, nullptr};
    pid_t first = -1;
    ASSERT_EQ(posix_spawn(&first, program.c_str(), nullptr, nullptr, argv, environ), 0);
    bool started = WaitForLink(first, program);
    ProcessTable& table = ProcessTable::TheProcessTable();
    table.BeginLoop();
    table.BeginLoop();
    unsigned before = CountedInstances(program);
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);

    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    pid_t second = ChildUnderId(first, hold);
    int error = errno;
    ::close(hold[0]);
    if (second < 0) {
      ::close(hold[1]);
      ResetProcessTableForTesting();
      GTEST_SKIP() << "the id " << first << " could not be taken again: " << std::strerror(error);
    }
    table.BeginLoop();
    unsigned after = CountedInstances(program);
    ::close(hold[1]);
    ::waitpid(second, nullptr, 0);
    ASSERT_TRUE(started);
    ASSERT_EQ(second, first);
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 0u) << "the id's earlier program is still counted";
  }
  ResetProcessTableForTesting();
}

}  // namespace

}  // namespace orv::system
