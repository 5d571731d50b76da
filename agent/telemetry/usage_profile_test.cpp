#include "agent/telemetry/usage_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/foundation/test_support.h"

using namespace orv::agent_state;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::base;
using namespace orv::files;

namespace orv::telemetry {

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// A profile over a temporary folder and a clock the test moves.
struct ProfileFixture {
  TempFolder folder;
  Instant now{Instant(1700000000LL * 1000000)};
  std::vector<std::string> agentLog;
  std::vector<std::string> storedSettings;
  UsageProfile profile{UsageProfile::Hooks{
      .now = [this] { return now; },
      .agentLog = [this](UStringRef<UTF8> line) { agentLog.push_back(StringOf(line)); },
      .storageFolder = [this] { return LocationAt(folder.Path()); },
      .storeFileSetting =
          [this](const FileLocation& file) { storedSettings.push_back(StringOf(file.PathRef())); },
  }};

  std::string ProfilePath() const { return folder.File("usage.txt"); }
  void Start(std::uint32_t count, std::uint32_t cycle = 0, std::uint32_t maxFiles = 10) {
    UsageProfileSettings s;
    s.trackingCount = count;
    s.cycleSeconds = cycle;
    s.maxFiles = maxFiles;
    s.file = LocationAt(ProfilePath());
    profile.Start(s);
  }
  void Sample(std::int64_t microseconds, const std::string& name) {
    profile.Record(TimeInterval(microseconds), TimedEvaluation{nullptr, U8("T"), TextRef(name), 0});
  }
  std::vector<std::string> Descriptions() const {
    unsigned n = 0;
    const TrackingLogEntry* log = profile.GetLog(n);
    std::vector<std::string> out;
    for (unsigned i = 0; log != nullptr && i < n; ++i)
      out.push_back(StringOf(log[i].description.Ref()));
    return out;
  }
};

TEST(UsageProfile, KeepsTheSlowestAndWritesOnlyWhenTheListChanges) {
  ProfileFixture f;
  f.Start(3);
  struct Step {
    std::int64_t ms;
    const char* name;
    bool written;
    std::vector<std::string> list;
  };
  const Step steps[] = {
      {5, "a", false, {"a:T"}},
      {7, "b", true, {"b:T", "a:T"}},
      {7, "c", true, {"b:T", "c:T", "a:T"}},   // behind the equal one; fills the list
      {6, "d", true, {"b:T", "c:T", "d:T"}},   // replaces the 5 ms entry
      {1, "e", false, {"b:T", "c:T", "d:T"}},  // not slower than the last: dropped
      {6, "f", false, {"b:T", "c:T", "d:T"}},  // equal to the last of a full list: dropped
  };
  for (const Step& step : steps) {
    ::unlink(f.ProfilePath().c_str());
    f.Sample(step.ms * 1000, step.name);
    EXPECT_EQ(Exists(f.ProfilePath()), step.written) << step.name;
    EXPECT_EQ(f.Descriptions(), step.list) << step.name;
  }
  EXPECT_EQ(f.profile.Samples(), 6u);
  EXPECT_EQ(f.profile.TotalElapsed().Microseconds(), 32000);
}

TEST(UsageProfile, SlowestFirstArrivalsWaitForTheListToFill) {
  ProfileFixture f;
  f.Start(10);
  for (int ms : {3, 2, 1})
    f.Sample(ms * 1000, "x");
  EXPECT_FALSE(Exists(f.ProfilePath()));
  f.Sample(2500, "y");  // goes in before the 2 ms entry
  EXPECT_TRUE(Exists(f.ProfilePath()));
  EXPECT_EQ(f.Descriptions(), (std::vector<std::string>{"x:T", "y:T", "x:T", "x:T"}));
}

TEST(UsageProfile, FileForm) {
  ProfileFixture f;
  f.Start(2);
  f.now = f.now + TimeInterval::Hour() * 100 + TimeInterval::Second() * 59;
  f.Sample(2345678, "slow");
  f.Sample(999, "fast");
  const std::string text = ReadFile(f.ProfilePath());
  const std::string start = text.substr(0, text.find('\n'));
  EXPECT_EQ(start.rfind("Start:", 0), 0u) << start;
  EXPECT_NE(start.find(", "), std::string::npos) << start;
  const std::string rest = text.substr(text.find('\n') + 1);
  EXPECT_EQ(rest,
            "Elapsed Time:100:00:59\n"
            "Tracking: Top 2\n"
            "Samples:2\n"
            "Elapsed Evaluation Time:00:00:02\n"
            "\n"
            "0000) 2.345: slow:T\r\n"
            "0001) 0.000: fast:T\r\n");
}

TEST(UsageProfile, ALineBreakInADescriptionForgesNoEntryLine) {
  ProfileFixture f;
  f.Start(1);
  f.Sample(1000, "x\r\n0001) 9.999: forged\n");
  const std::string text = ReadFile(f.ProfilePath());
  EXPECT_EQ(text.substr(text.find("\n\n") + 2), "0000) 0.001: x  0001) 9.999: forged :T\r\n");
  unsigned n = 0;
  EXPECT_EQ(StringOf(f.profile.GetLog(n)[0].description.Ref()), "x\r\n0001) 9.999: forged\n:T");
}

TEST(UsageProfile, CycleFilesGoOnAfterAnEarlierProcessAndOnlyTheNewestStay) {
  ProfileFixture f;
  WriteFile(f.folder.File("usage.txt.0001.log"), "old");
  WriteFile(f.folder.File("usage.txt.0002.log"), "old");
  f.Start(1, 3600, 2);
  f.Sample(1000, "a");  // fills the list: the first cycle's file
  EXPECT_TRUE(Exists(f.folder.File("usage.txt.0003.log")));
  EXPECT_FALSE(Exists(f.folder.File("usage.txt.0001.log")));
  EXPECT_TRUE(Exists(f.folder.File("usage.txt.0002.log")));
  EXPECT_FALSE(Exists(f.ProfilePath()));
  f.now = f.now + TimeInterval::Second() * 3600;
  f.Sample(1000, "b");  // ends the cycle, then starts the next one's file
  EXPECT_TRUE(Exists(f.folder.File("usage.txt.0004.log")));
  EXPECT_FALSE(Exists(f.folder.File("usage.txt.0002.log")));
  EXPECT_TRUE(Exists(f.folder.File("usage.txt.0003.log")));
  EXPECT_EQ(f.profile.Samples(), 1u);
}

TEST(UsageProfile, ScanForCycleFilesStopsAtTheFirstGapAfterARun) {
  struct Case {
    std::vector<std::string> present;
    bool danglingLink;
    std::uint32_t cycle;
  };
  const Case cases[] = {
      {{}, false, 0},
      {{"0002", "0003"}, false, 3},  // a missing first file is passed over
      {{"0001", "0003"}, false, 1},  // the gap at 0002 ends the scan
      {{"0001"}, true, 2},           // a dangling link at 0002 counts as a file
  };
  for (const Case& c : cases) {
    ProfileFixture f;
    for (const std::string& n : c.present)
      WriteFile(f.folder.File("usage.txt." + n + ".log"), "x");
    if (c.danglingLink) {
      ASSERT_EQ(::symlink("/nonexistent/target", f.folder.File("usage.txt.0002.log").c_str()), 0);
    }
    f.Start(5, 60);
    EXPECT_EQ(f.profile.CycleNumber(), c.cycle);
  }
}

TEST(UsageProfile, TrackingOffKeepsNothing) {
  ProfileFixture f;
  f.Start(0);
  f.Sample(1000, "a");
  unsigned count = 77;
  EXPECT_EQ(f.profile.GetLog(count), nullptr);
  EXPECT_EQ(count, 77u);
  EXPECT_FALSE(f.profile.Tracking());
  EXPECT_FALSE(Exists(f.ProfilePath()));
}

TEST(UsageProfile, DefaultSettingsKeepTheListInMemoryOnly) {
  ProfileFixture f;
  f.profile.Start(UsageProfileSettings{});
  for (int i = 0; i < 12; ++i)
    f.Sample(1000 + i, "a");
  unsigned count = 0;
  ASSERT_NE(f.profile.GetLog(count), nullptr);
  EXPECT_EQ(count, 10u);
  EXPECT_TRUE(f.profile.File().IsEmpty());
}

TEST(UsageProfile, RelativePathBecomesTheDefaultOnceAndIsStoredBack) {
  ProfileFixture f;
  UsageProfileSettings s;
  s.trackingCount = 1;
  s.file = LocationAt("relative/usage.txt");
  f.profile.Start(s);
  const std::string expected = f.folder.File("usageprofiler.txt");
  ASSERT_EQ(f.agentLog.size(), 1u);
  EXPECT_NE(f.agentLog[0].find("The default path is set: " + expected), std::string::npos);
  EXPECT_EQ(f.storedSettings, std::vector<std::string>{expected});
  f.Sample(1000, "a");
  EXPECT_TRUE(Exists(expected));
  EXPECT_EQ(f.agentLog.size(), 1u);
}

TEST(UsageProfile, ClockSetBackEndsTheCycleAndWritesNothingBeforeTheStart) {
  ProfileFixture f;
  f.Start(1, 3600);
  f.Sample(1000, "a");
  const std::string first = f.folder.File("usage.txt.0001.log");
  ASSERT_TRUE(Exists(first));
  f.now = f.now - TimeInterval::Second() * 10;
  f.Sample(2000, "b");  // cycle ends at once: the new cycle starts at the earlier clock
  EXPECT_EQ(f.profile.CycleNumber(), 1u);
  EXPECT_EQ(f.profile.Samples(), 1u);
  EXPECT_TRUE(Exists(f.folder.File("usage.txt.0002.log")));
}

TEST(UsageProfile, LinkPlantedAtTheProfileIsNotFollowed) {
  ProfileFixture f;
  const std::string victim = f.folder.File("victim");
  WriteFile(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), f.ProfilePath().c_str()), 0);
  f.Start(1);
  f.Sample(1000, "a");
  EXPECT_EQ(ReadFile(victim), "keep");
}

TEST(DescribeEvaluation, TextFormsAndLimit) {
  EXPECT_EQ(DescribeEvaluation({nullptr, U8("Compliance Designator"), U8("D"), 0}),
            "D:Compliance Designator");
  EXPECT_EQ(DescribeEvaluation({nullptr, U8("Compliance Designator"), U8(""), 0}), "");
  const std::string longText(2000, 'x');
  EXPECT_EQ(DescribeEvaluation({nullptr, U8("T"), TextRef(longText), 0}).size(), 1024u);
}

}  // namespace

}  // namespace orv::telemetry
