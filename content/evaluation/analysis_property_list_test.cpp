#include "content/evaluation/analysis_property_list.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/files/file_location.h"
#include "foundation/files/storage_path.h"
#include "testing/content/fake_analysis_property_services.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/site_fixture.h"

namespace orv::evaluation {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kHour = 3600 * kSecond;
const URL kSiteA(U8("http://sites.example/a"));
const URL kSiteB(U8("http://sites.example/b"));

Instant At(std::int64_t microseconds) {
  return Instant(microseconds);
}

class PropertyListTest : public ::testing::Test {
 protected:
  PropertyListTest() { SetAnalysisPropertyServices(&services); }
  ~PropertyListTest() override { SetAnalysisPropertyServices(nullptr); }

  FileLocation File(const std::string& name = "__PropertyList") const {
    return LocationAt(folder.File(name));
  }

  FakeAnalysisPropertyServices services;
  TempFolder folder;
};

AnalysisPropertyList TemplateList() {
  AnalysisPropertyList list;
  list.actionSiteList = false;
  list.siteURL = kSiteA;
  list.templateId = 9;
  return list;
}

// ---- Due test and report times ------------------------------------------------------------

TEST(AnalysisProperty, IsDueOncePerIntervalCountedFromTheOrigin) {
  const std::int64_t origin = 10 * kHour;
  struct Case {
    const char* id;
    std::int64_t interval;
    std::int64_t lastReport;
    std::int64_t now;
    bool due;
  };
  const Case cases[] = {
      {"next-period", kHour, origin + 59 * 60 * kSecond, 11 * kHour, true},
      {"same-period", kHour, origin + 59 * 60 * kSecond, 11 * kHour - kSecond, false},
      {"no-interval", 0, 11 * kHour, 11 * kHour, true},
      // Truncation toward zero: the period before the origin and the first one after it
      // count as one.
      {"around-origin", kHour, origin - 30 * 60 * kSecond, origin + 30 * 60 * kSecond, false},
      {"negative-interval", -kHour, origin, origin + kHour, true},
      {"extremes", 1, INT64_MIN, INT64_MAX, true},
      {"extremes-same", INT64_MAX, INT64_MIN + 2, INT64_MIN + 3, false},
  };
  for (const Case& c : cases) {
    AnalysisProperty p(1, 0, 2, 1, false, true);
    p.evaluationInterval = TimeInterval(c.interval);
    p.lastReportTime = At(c.lastReport);
    EXPECT_EQ(p.TimeToEvaluate(At(c.now), At(c.interval == INT64_MAX ? 0 : origin)), c.due) << c.id;
  }
}

TEST(AnalysisProperty, NextDueIsTheFirstTimeTheDueTestHoldsAfterTheLastReport) {
  const std::int64_t origin = 10 * kHour;
  struct Case {
    const char* id;
    std::int64_t interval;
    std::int64_t lastReport;
  };
  const Case cases[] = {
      {"after-origin", kHour, origin + 59 * 60 * kSecond},
      {"on-a-start", kHour, origin + 2 * kHour},
      {"period-zero-before-origin", kHour, origin - 30 * 60 * kSecond},
      {"periods-before-origin", kHour, origin - 150 * 60 * kSecond},
      {"on-a-start-before-origin", kHour, origin - 2 * kHour},
      {"short", kSecond, origin + 1},
  };
  for (const Case& c : cases) {
    AnalysisProperty p(1, 0, 2, 1, false, true);
    p.evaluationInterval = TimeInterval(c.interval);
    p.lastReportTime = At(c.lastReport);
    const Instant next = p.NextDue(At(origin));
    ASSERT_GT(next, At(c.lastReport)) << c.id;
    EXPECT_FALSE(p.TimeToEvaluate(next - TimeInterval(1), At(origin))) << c.id;
    EXPECT_TRUE(p.TimeToEvaluate(next, At(origin))) << c.id;
    for (std::int64_t t = c.lastReport; t < next.Microseconds(); t += c.interval / 7 + 1)
      EXPECT_FALSE(p.TimeToEvaluate(At(t), At(origin))) << c.id << " at " << t;
  }
  AnalysisProperty p(1, 0, 2, 1, false, true);
  EXPECT_EQ(p.NextDue(At(origin)), Instant::First()) << "never reported: due now";
  p.lastReportTime = At(origin);
  EXPECT_EQ(p.NextDue(At(origin)), Instant(INT64_MAX)) << "no interval: never due by time";
  p.evaluationInterval = TimeInterval(-kHour);
  EXPECT_EQ(p.NextDue(At(origin)), Instant::First()) << "a backward interval: always";
}

TEST(AnalysisProperty, ReportTimeIsTheStartOfThePeriodThatHoldsNow) {
  const std::int64_t origin = 10 * kHour;
  struct Case {
    const char* id;
    std::int64_t interval;
    std::int64_t now;
    std::int64_t stored;
  };
  const Case cases[] = {
      {"hour", kHour, 11 * kHour + 30 * 60 * kSecond, 11 * kHour},
      {"no-interval", 0, 11 * kHour + 7, 11 * kHour + 7},
      {"before-origin-truncates-up", kHour, origin - 30 * 60 * kSecond, origin},
      {"far-beyond-int64-clamps", 1, INT64_MAX, INT64_MAX},
  };
  for (const Case& c : cases) {
    AnalysisProperty p(1, 0, 2, 1, false, true);
    p.evaluationInterval = TimeInterval(c.interval);
    p.CalculateAndSetlastReportTime(At(c.now), At(origin));
    EXPECT_EQ(p.lastReportTime.Microseconds(), c.stored) << c.id;
  }
}

TEST(AnalysisProperty, SortsByResultIdWhenBothHaveOneElseByAnalysisAndProperty) {
  struct Case {
    AnalysisProperty a;
    AnalysisProperty b;
    bool less;
  };
  const Case cases[] = {
      {{5, 0, 9, 9, false, false}, {6, 0, 1, 1, false, false}, true},
      {{6, 0, 1, 1, false, false}, {5, 0, 9, 9, false, false}, false},
      {{0, 0, 1, 9, false, false}, {5, 0, 2, 1, false, false}, true},
      {{0, 0, 2, 1, false, false}, {0, 0, 2, 3, false, false}, true},
      {{0, 0, 2, 3, false, false}, {0, 0, 2, 3, false, false}, false},
      {{0, 0, UINT64_MAX, 1, false, false}, {0, 0, 1, 1, false, false}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.a < c.b, c.less) << c.a.resultId << "/" << c.a.analysisId << "/" << c.a.propertyId;
}

TEST_F(PropertyListTest, NeedToEvaluateSkipsInactiveAndKeylessAndYieldsEveryEighth) {
  AnalysisPropertyList list;
  const Instant origin = At(10 * kHour);
  const Instant now = At(11 * kHour);
  // 17 reported properties without interval: none is due.
  for (std::uint64_t id = 1; id <= 17; ++id) {
    list.AddAnalysisProperty(id, kSiteA, 100, 1, false, true);
    list.Properties().back().active = true;
    list.Properties().back().lastReportTime = At(10 * kHour);
  }
  EXPECT_FALSE(list.NeedToEvaluate(now, origin));
  EXPECT_EQ(services.balances, 2);  // before the 8th and the 16th

  // Never reported, but inactive or without a key: still not due.
  list.AddAnalysisProperty(18, kSiteA, 100, 1, false, true);
  list.AddAnalysisProperty(0, kSiteA, 100, 1, false, true);
  list.Properties().back().active = true;
  EXPECT_FALSE(list.NeedToEvaluate(now, origin));
  // Active and never reported: due.
  list.Properties()[17].active = true;
  EXPECT_TRUE(list.NeedToEvaluate(now, origin));
  // Reported, then due again only through an interval.
  list.Properties()[17].lastReportTime = At(10 * kHour + 1);
  EXPECT_FALSE(list.NeedToEvaluate(now, origin));
  list.Properties()[17].evaluationInterval = TimeInterval(kHour);
  EXPECT_TRUE(list.NeedToEvaluate(now, origin));
  // The list's next due time is its earliest property's, the inactive and keyless left out.
  EXPECT_EQ(list.NextDue(origin), At(11 * kHour));
  list.Properties()[17].lastReportTime = At(11 * kHour);
  EXPECT_EQ(list.NextDue(origin), At(12 * kHour));
  EXPECT_FALSE(list.NeedToEvaluate(At(12 * kHour) - TimeInterval(1), origin));
  EXPECT_TRUE(list.NeedToEvaluate(At(12 * kHour), origin));
}

// ---- Lists --------------------------------------------------------------------------------

TEST_F(PropertyListTest, SitesAreFoundByTheirTextByteForByte) {
  AnalysisPropertyList list;
  EXPECT_EQ(list.FindSiteIndexFromURL(kSiteA, true), 0u);
  EXPECT_EQ(list.FindSiteIndexFromURL(kSiteB, true), 1u);
  EXPECT_EQ(list.FindSiteIndexFromURL(kSiteA, false), 0u);
  EXPECT_EQ(list.FindSiteIndexFromURL(URL(U8("HTTP://sites.example/a")), true), 2u);
  EXPECT_THROW(list.FindSiteIndexFromURL(URL(U8("http://sites.example/c")), false), NoSuchSite);
  EXPECT_EQ(list.SiteTable().size(), 3u);
  list.Reset();
  EXPECT_TRUE(list.SiteTable().empty());
  EXPECT_TRUE(list.actionSiteList);
}

TEST_F(PropertyListTest, LookupsByIdKeyAndResultId) {
  AnalysisPropertyList list;
  list.AddAnalysisProperty(0, kSiteA, 50, 7, true, false);  // matched by property id 7
  list.AddAnalysisProperty(7, kSiteA, 51, 1, false, true);  // result id 7, not statistical
  list.AddAnalysisProperty(8, kSiteA, 52, 1, false, true);
  list.Properties()[2].sawTimedValue = true;
  EXPECT_TRUE(list.IsStatisticalProperty(7));  // the first match decides
  EXPECT_FALSE(list.IsStatisticalProperty(9));
  EXPECT_TRUE(list.IsTimedValue(8));
  EXPECT_FALSE(list.IsTimedValue(7));

  list.Invalidate();
  EXPECT_TRUE(list.ExistsProperty(8, true));
  EXPECT_TRUE(list.Properties()[2].valid);
  EXPECT_FALSE(list.Properties()[1].valid);
  EXPECT_FALSE(list.ExistsProperty(50, true));

  list.SetReportSequence(8, 41);
  EXPECT_EQ(list.GetReportSequence(8), 41u);
  EXPECT_EQ(list.GetReportSequence(99), 0u);
  list.SetReportSequence(3);
  for (const AnalysisProperty& p : list.Properties())
    EXPECT_EQ(p.reportSequence, 3u);
  list.SetSawTimedValue(7);
  EXPECT_TRUE(list.Properties()[1].sawTimedValue);
}

TEST_F(PropertyListTest, SetLastReportedKeepsATimeOnlyForTheSameAnalysis) {
  AnalysisPropertyList list;
  list.AddAnalysisProperty(7, kSiteA, 51, 1, false, true);
  list.Properties()[0].analysisTime = At(100 * kSecond);
  list.SetLastReported(7, At(500 * kSecond), At(100 * kSecond), 4);
  EXPECT_EQ(list.Properties()[0].lastReportTime, At(500 * kSecond));
  EXPECT_EQ(list.Properties()[0].reportSequence, 4u);
  list.SetLastReported(7, At(600 * kSecond), At(200 * kSecond), 5);
  EXPECT_TRUE(list.Properties()[0].NeverReported());
  EXPECT_EQ(list.Properties()[0].analysisTime, At(200 * kSecond));
  list.SetLastReported(99, At(1), At(1), 1);  // no such key: nothing
  EXPECT_EQ(list.Properties().size(), 1u);
}

TEST_F(PropertyListTest, MatchingTemplatePartsUpdateOrAppend) {
  const Range<unsigned> range{10, 20};
  const TimeInterval interval(kHour);
  const Instant t1 = At(1000 * kSecond);
  const Instant t2 = At(2000 * kSecond);

  // Built from scratch: every call appends, also a duplicate.
  AnalysisPropertyList list = TemplateList();
  list.SetMatchingPropertyItems(true, kSiteA, 60, 1, false, interval, range, t1);
  list.SetMatchingPropertyItems(true, kSiteA, 60, 1, false, interval, range, t1);
  ASSERT_EQ(list.Properties().size(), 2u);
  EXPECT_TRUE(list.Properties()[0].active);
  EXPECT_EQ(list.Properties()[0].resultId, 0u);

  // Re-marked: the first matching entry is updated in place.
  list.Properties()[0].lastReportTime = At(1500 * kSecond);
  list.Properties()[0].valid = false;
  list.SetMatchingPropertyItems(false, kSiteA, 60, 1, true, TimeInterval(2 * kHour),
                                Range<unsigned>{30, 40}, t1);
  ASSERT_EQ(list.Properties().size(), 2u);
  EXPECT_TRUE(list.Properties()[0].keepStatistics);
  EXPECT_EQ(list.Properties()[0].bodyRange, (Range<unsigned>{30, 40}));
  EXPECT_EQ(list.Properties()[0].lastReportTime, At(1500 * kSecond));  // same analysis time
  EXPECT_TRUE(list.Properties()[0].valid);
  // The analysis changed: it is reported again.
  list.SetMatchingPropertyItems(false, kSiteA, 60, 1, true, interval, range, t2);
  EXPECT_TRUE(list.Properties()[0].NeverReported());
  EXPECT_EQ(list.Properties()[0].analysisTime, t2);

  // A new property of a known analysis is appended; one of an unknown analysis is not.
  list.SetMatchingPropertyItems(false, kSiteA, 60, 2, false, interval, range, t2);
  EXPECT_EQ(list.Properties().size(), 3u);
  EXPECT_EQ(list.Properties()[2].propertyId, 2u);
  list.SetMatchingPropertyItems(false, kSiteA, 61, 1, false, interval, range, t2);
  EXPECT_EQ(list.Properties().size(), 3u);
  // A site not in the table.
  EXPECT_THROW(list.SetMatchingPropertyItems(false, kSiteB, 60, 1, false, interval, range, t2),
               NoSuchSite);

  // The action-site list never gains template properties.
  AnalysisPropertyList actionSite;
  actionSite.SetMatchingPropertyItems(true, kSiteA, 60, 1, false, interval, range, t1);
  actionSite.AddAnalysisProperty(77, kSiteA, 60, 1, false, false);
  actionSite.SetMatchingPropertyItems(false, kSiteA, 60, 2, false, interval, range, t1);
  EXPECT_EQ(actionSite.Properties().size(), 1u);
  actionSite.SetMatchingPropertyItems(false, kSiteA, 60, 1, false, interval, range, t1);
  EXPECT_TRUE(actionSite.Properties()[0].active);
}

// ---- The file -----------------------------------------------------------------------------

// The file's fields as python3's struct reads them, one line per field.
std::string DecodeWithPython(const std::string& path) {
  return CheckedOutput(
      "python3 -c " +
      ShellQuote("import struct, sys\n"
                 "b = open(sys.argv[1], 'rb').read(); i = 0\n"
                 "def text():\n"
                 "    global i\n"
                 "    assert b[i:i+1] == b'['; (n,) = struct.unpack_from('<I', b, i+1)\n"
                 "    assert b[i+5:i+6] == b']' and b[i+5+n:i+6+n] == b'\\0'\n"
                 "    t = b[i+6:i+5+n].decode(); i += 6 + n; return t\n"
                 "def u32():\n"
                 "    global i\n"
                 "    (v,) = struct.unpack_from('<I', b, i); i += 4; return v\n"
                 "print(text(), u32())\n"
                 "while True:\n"
                 "    k = text()\n"
                 "    if k == 'PropertyListEnd': print(k); break\n"
                 "    print(k, u32(), u32(), u32())\n"
                 "assert i == len(b), (i, len(b))\n") +
      " " + ShellQuote(path));
}

TEST_F(PropertyListTest, AnEmptyListIs52Bytes) {
  SavePropertyListFile(AnalysisPropertyList(), At(1234 * kSecond + 999999), File());
  const std::string bytes = ReadFile(folder.File("__PropertyList"));
  EXPECT_EQ(bytes.size(), 52u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("[\x14\0\0\0]", 6));
  EXPECT_EQ(DecodeWithPython(folder.File("__PropertyList")),
            "PropertyListStart-2 1234\nPropertyListEnd\n");
}

TEST_F(PropertyListTest, EntriesAreWrittenInListOrderByKey) {
  AnalysisPropertyList actionSite;
  actionSite.AddAnalysisProperty(7001, kSiteA, 70, 1, false, true);
  actionSite.AddAnalysisProperty(0, kSiteA, 71, 3, false, false);
  actionSite.Properties()[0].lastReportTime = At(300 * kSecond + 5);
  actionSite.Properties()[0].analysisTime = At(200 * kSecond);
  actionSite.Properties()[0].reportSequence = 12;
  SavePropertyListFile(actionSite, At(100 * kSecond), File());
  EXPECT_EQ(DecodeWithPython(folder.File("__PropertyList")),
            "PropertyListStart-2 100\n7001 300 200 12\n0 0 0 0\nPropertyListEnd\n");

  AnalysisPropertyList templateList = TemplateList();
  templateList.SetMatchingPropertyItems(true, kSiteA, 60, 18446744073709551615ull, false,
                                        TimeInterval(), Range<unsigned>{}, At(5 * kSecond));
  SavePropertyListFile(templateList, Instant(), File());
  EXPECT_EQ(DecodeWithPython(folder.File("__PropertyList")),
            "PropertyListStart-2 0\n18446744073709551615 0 5 0\nPropertyListEnd\n");
}

TEST_F(PropertyListTest, TimesOutsideTheStoredRangeAreClampedAndLogged) {
  struct Case {
    const char* id;
    std::int64_t time;
    std::uint32_t stored;
    bool logged;
  };
  const Case cases[] = {
      {"epoch", 0, 0, false},
      {"last-second", std::int64_t(UINT32_MAX) * kSecond + 999999, UINT32_MAX, false},
      {"after-2106", (std::int64_t(UINT32_MAX) + 1) * kSecond, UINT32_MAX, true},
      {"far-future", INT64_MAX, UINT32_MAX, true},
      {"before-1970", -kSecond, 0, true},
      {"just-before-1970", -1, 0, true},
  };
  for (const Case& c : cases) {
    services.lines.clear();
    EXPECT_EQ(StoredSeconds(At(c.time)), c.stored) << c.id;
    EXPECT_EQ(services.lines.size(), c.logged ? 1u : 0u) << c.id;
  }
}

// A list rebuilt from content: properties 7001 and 7002 of analysis time 200 s, and 7003
// whose analysis has changed since (time 250 s).
AnalysisPropertyList Rebuilt() {
  AnalysisPropertyList list;
  for (std::uint64_t id : {7001, 7002, 7003}) {
    list.AddAnalysisProperty(id, kSiteA, 70, 1, false, true);
    list.Properties().back().analysisTime = At((id == 7003 ? 250 : 200) * kSecond);
  }
  return list;
}

TEST_F(PropertyListTest, ASavedListMergesBackIntoTheRebuiltOne) {
  AnalysisPropertyList saved = Rebuilt();
  for (AnalysisProperty& p : saved.Properties()) {
    p.analysisTime = At(200 * kSecond);
    p.lastReportTime = At(300 * kSecond);
    p.reportSequence = std::uint32_t(p.resultId - 7000);
  }
  saved.AddAnalysisProperty(9999, kSiteA, 99, 1, false, true);  // gone from content since
  SavePropertyListFile(saved, At(100 * kSecond), File());

  AnalysisPropertyList list = Rebuilt();
  Instant first;
  MergePropertyListFile(list, File(), first);
  EXPECT_EQ(first, At(100 * kSecond));
  EXPECT_EQ(list.Properties()[0].lastReportTime, At(300 * kSecond));
  EXPECT_EQ(list.Properties()[1].reportSequence, 2u);
  EXPECT_TRUE(list.Properties()[2].NeverReported());  // its analysis changed
  EXPECT_EQ(list.Properties().size(), 3u);
  EXPECT_TRUE(services.lines.empty());
}

// A file written by hand: header, first time, entries (key, three u32), end record.
std::string Record(const std::string& text) {
  std::string out = "[";
  const std::uint32_t count = std::uint32_t(text.size() + 1);
  for (int i = 0; i < 4; ++i)
    out += char((count >> (8 * i)) & 0xFF);
  return out + "]" + text + std::string(1, '\0');
}
std::string U32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i)
    out += char((v >> (8 * i)) & 0xFF);
  return out;
}

TEST_F(PropertyListTest, SavedFilesAreMergedOrStoppedAtTheirDamage) {
  const std::string v2 = Record("PropertyListStart-2") + U32(100);
  const std::string v1 = Record("PropertyListStart-1") + U32(100);
  auto entry2 = [](const std::string& key, std::uint32_t seq) {
    return Record(key) + U32(300) + U32(200) + U32(seq);
  };
  auto entry1 = [](const std::string& key) { return Record(key) + U32(300) + U32(200); };
  const std::string end = Record("PropertyListEnd");
  struct Case {
    const char* id;
    std::string file;
    std::vector<std::uint32_t> sequences;  // of 7001..7003 afterwards
    std::vector<bool> reported;
    bool error;
  };
  const std::vector<Case> cases = {
      {"version-2",
       v2 + entry2("7001", 5) + entry2("7002", 6) + end,
       {5, 6, 0},
       {true, true, false},
       false},
      {"version-1-no-sequences",
       v1 + entry1("7001") + entry1("7002") + end,
       {0, 0, 0},
       {true, true, false},
       false},
      {"key-0-and-unknown-ignored",
       v2 + entry2("0", 9) + entry2("4242", 9) + end,
       {0, 0, 0},
       {false, false, false},
       false},
      {"bad-key-stops",
       v2 + entry2("7001", 5) + entry2("12a", 6) + entry2("7002", 7) + end,
       {5, 0, 0},
       {true, false, false},
       true},
      {"empty-key-stops", v2 + entry2("", 6) + end, {0, 0, 0}, {false, false, false}, true},
      {"other-header",
       Record("PropertyListStart-3") + U32(100) + end,
       {0, 0, 0},
       {false, false, false},
       true},
      {"cut-in-entry",
       v2 + entry2("7001", 5) + Record("7002") + U32(1),
       {5, 0, 0},
       {true, false, false},
       true},
      {"no-end-record", v2 + entry2("7001", 5), {5, 0, 0}, {true, false, false}, true},
      {"count-1024",
       v2 + "[" + U32(1024) + "]" + std::string(1024, '1'),
       {0, 0, 0},
       {false, false, false},
       true},
      {"no-bracket", v2 + "x" + entry2("7001", 5), {0, 0, 0}, {false, false, false}, true},
      {"empty-file", "", {0, 0, 0}, {false, false, false}, true},
  };
  for (const Case& c : cases) {
    WriteFile(folder.File("__PropertyList"), c.file);
    services.lines.clear();
    AnalysisPropertyList list = Rebuilt();
    Instant first;
    MergePropertyListFile(list, File(), first);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(list.Properties()[i].reportSequence, c.sequences[i]) << c.id << " " << i;
      EXPECT_EQ(!list.Properties()[i].NeverReported(), c.reported[i]) << c.id << " " << i;
    }
    EXPECT_EQ(services.lines, c.error ? std::vector<std::string>{"Saved property list merge error"}
                                      : std::vector<std::string>{})
        << c.id;
  }
}

TEST_F(PropertyListTest, AMissingFileMergesNothingSilently) {
  AnalysisPropertyList list = Rebuilt();
  Instant first = At(5);
  MergePropertyListFile(list, File("absent"), first);
  EXPECT_EQ(first, At(5));
  EXPECT_TRUE(services.lines.empty());
}

// Kills and reaps the child when the scope ends, however it ends.
struct KillAtExit {
  pid_t pid;
  void Kill() {
    if (pid <= 0)
      return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
  }
  ~KillAtExit() { Kill(); }
};

// A child saves two lists in turn, as fast as it can, and is killed at a random moment:
// the file is then one of the two lists whole (or still absent), never a mix.
TEST_F(PropertyListTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNew) {
  AnalysisPropertyList a = Rebuilt();
  AnalysisPropertyList b = Rebuilt();
  for (int i = 0; i < 2000; ++i)
    b.AddAnalysisProperty(8000 + i, kSiteA, 80, 1, false, true);
  SavePropertyListFile(a, At(1 * kSecond), File("a"));
  SavePropertyListFile(b, At(2 * kSecond), File("b"));
  const std::string bytesA = ReadFile(folder.File("a"));
  const std::string bytesB = ReadFile(folder.File("b"));

  std::mt19937 random(20261227);
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never outlives a test process that stopped early.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() == 1)
        ::_exit(1);
      ::close(ready[0]);
      for (unsigned n = 0;; ++n) {
        SavePropertyListFile(n % 2 == 0 ? a : b, At((n % 2 + 1) * kSecond), File());
        if (n == 0 && ::write(ready[1], "s", 1) != 1)
          ::_exit(1);
      }
    }
    KillAtExit guard{child};
    ::close(ready[1]);
    // Wait (bounded) for the first complete save, then let it run a random while longer.
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const int spins = int(random() % 200000);
    volatile unsigned sink = 0;
    for (int i = 0; i < spins; ++i)
      sink = sink + 1u;
    guard.Kill();
    ::close(ready[0]);
    const std::string now = ReadFile(folder.File("__PropertyList"));
    EXPECT_TRUE(now == bytesA || now == bytesB) << "round " << round << ": " << now.size();
  }
}

// A save that cannot be written whole (the disk is full; here the file-size limit) fails
// and leaves the file that was there.
TEST_F(PropertyListTest, ASaveThatCannotBeWrittenLeavesTheOldFile) {
  AnalysisPropertyList small = Rebuilt();
  AnalysisPropertyList large = Rebuilt();
  for (int i = 0; i < 200; ++i)
    large.AddAnalysisProperty(8000 + i, kSiteA, 80, 1, false, true);
  SavePropertyListFile(small, At(1 * kSecond), File());
  const std::string before = ReadFile(folder.File("__PropertyList"));
  ASSERT_LT(before.size(), 1024u);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      SavePropertyListFile(large, At(2 * kSecond), File());
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // the save failed
  EXPECT_EQ(ReadFile(folder.File("__PropertyList")), before);
  // Nothing of the failed save is left beside it.
  EXPECT_EQ(CheckedOutput("ls " + ShellQuote(folder.Path())), "__PropertyList\n");
}

// ---- Places -------------------------------------------------------------------------------

class PropertyListPlaces : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    SetAnalysisPropertyServices(&services);
  }
  void TearDown() override {
    SetAnalysisPropertyServices(nullptr);
    SiteFixture::TearDown();
  }
  FakeAnalysisPropertyServices services;
};

TEST_F(PropertyListPlaces, EachListFindsItsSiteAndItsFiles) {
  Site* site = MakeSite("templates", OperatorSite(1), "http://sites.example/a");
  ASSERT_NE(site, nullptr);

  AnalysisPropertyList actionSite;
  EXPECT_THROW(actionSite.GetSite(), NoSuchSite);
  services.actionSite = site;
  EXPECT_EQ(actionSite.GetSite(), site);
  const std::string global = StringOf(StoragePath::GetGlobalLocation().PathRef());
  EXPECT_EQ(StringOf(actionSite.GetPropertyListFileLocation().PathRef()),
            global + "/__PropertyList");
  EXPECT_EQ(StringOf(actionSite.GetFinalResultsFileLocation().PathRef()), global + "/__results");
  EXPECT_EQ(StringOf(actionSite.GetTemporaryResultsFileLocation().PathRef()),
            global + "/__resultmp");

  AnalysisPropertyList templateList = TemplateList();
  templateList.templateId = 4711;
  EXPECT_EQ(templateList.GetSite(), site);
  const std::string folder = StringOf(site->SiteFolder().PathRef());
  EXPECT_EQ(StringOf(templateList.GetPropertyListFileLocation().PathRef()),
            folder + "/__PropertyList_4711");
  EXPECT_EQ(StringOf(templateList.GetTemporaryResultsFileLocation().PathRef()),
            folder + "/__resultmp_4711");

  templateList.siteURL = kSiteB;
  EXPECT_THROW(templateList.GetSite(), NoSuchSite);
  EXPECT_THROW(templateList.GetFinalResultsFileLocation(), NoSuchSite);
}

}  // namespace

}  // namespace orv::evaluation
