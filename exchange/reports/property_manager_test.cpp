#include "exchange/reports/property_manager.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/content/advice_list_test_fixture.h"
#include "testing/content/recording_evaluation_services.h"
#include "content/evaluation/background_evaluation_services.h"
#include "testing/exchange/fake_property_manager_services.h"
#include "content/evaluation/memory_file.h"
#include "trust/crypto/startup.h"
#include "foundation/files/retry.h"
#include "exchange/reports/report_file.h"
#include "foundation/files/storage_path.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;

namespace orv::reports {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

struct NoAreas : InspectorContext {};

// The analyses' side of the agent: the action site alone.
class AnalysisSide : public AnalysisPropertyServices {
 public:
  Site* ActionSite() override { return actionSite; }
  void Balance() override {}
  void DebugMessage(const UStringRef<UTF8>&) override {}
  Site* actionSite = nullptr;
};

// What a report was handed, as lines of text; results files are read when handed.
class Report : public PropertyResultsReport {
 public:
  void AddQuestionResultsHeader(const Site& s, bool) override {
    calls.push_back("question header " + StringOf(s.Name()));
  }
  void AddActivatedAnalysisResultsHeader(const Site& s, std::uint64_t id) override {
    calls.push_back("analysis header " + StringOf(s.Name()) + " " + std::to_string(id));
  }
  void AddResults(const FileLocation& f) override {
    calls.push_back("whole " + ReadFile(StringOf(f.PathRef().Ref())));
  }
  void AddResultsDifferences(const FileLocation& f, AnalysisPropertyList&) override {
    calls.push_back("differences " + ReadFile(StringOf(f.PathRef().Ref())));
  }
  void UpdateReportSequences(AnalysisPropertyList&, const FileLocation&,
                             const FileLocation&) override {
    calls.push_back("sequences");
  }
  std::vector<std::string> calls;
};

const Instant kStart(std::int64_t(1700000000) * 1000000);
const TimeInterval kHour(std::int64_t(3600) * 1000000);

std::string Reference(std::uint64_t property, std::uint64_t result, const std::string& site) {
  return "--b\r\nContent-Type: application/x-velkor-devuvazi-property-reference\r\n"
         "Pragle-Context: 500\r\nX-Property-Id: " +
         std::to_string(property) + "\r\nX-Result-Id: " + std::to_string(result) +
         "\r\nSite-Context: " + site + "\r\n\r\nignored\r\n";
}

std::string Property(std::uint64_t id, const std::string& period, const std::string& body) {
  std::string fields = "X-Property-Id: " + std::to_string(id) + "\r\n";
  if (!period.empty())
    fields += "X-Relevance-Evaluation-Period: " + period + "\r\n";
  return "--t\r\nContent-Type: application/x-velkor-devuvazi-property\r\n" + fields + "\r\n" +
         body + "\r\n";
}

class PropertyManagerTest : public AdviceListFixture {
 protected:
  void SetUp() override {
    if (!IsOpenSSLInitialized())
      InitializeOpenSSL(false);
    AdviceListFixture::SetUp();
    actions = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
    content = MakeSite("content", SiteType());
    analysis.actionSite = actions;
    services.context = &noAreas;
    SetAnalysisPropertyServices(&analysis);
    SetPropertyManagerServices(&services);
    contentURL = StringOf(content->SiteLocator().Text());
    ForceDirectoryExistenceWithRetry(StoragePath::GetGlobalLocation());
    WriteContent("\"one\"", "(2;3)");
    // The activated analysis of the action site: two properties of template 500.
    const std::string activated =
        "Content-Type: multipart/digest; boundary=\"b\"\r\nSite-Context: " + contentURL +
        "\r\nPragle-Context: 500\r\n\r\n" + Reference(1, 7001, contentURL) +
        Reference(2, 7002, contentURL) + "--b--\r\n";
    MessageFile* a = AddFile(*actions, "activated.zqf", activated);
    Add(*a,
        PersistentMessageLocationData{kLeaf | MessageFlag::analysis | MessageFlag::relevant, 0,
                                      static_cast<std::uint32_t>(activated.size()), 0},
        900);
  }
  void TearDown() override {
    SetPropertyManagerServices(nullptr);
    SetAnalysisPropertyServices(nullptr);
    AdviceListFixture::TearDown();
  }
  // The template analysis 500 of the content site, with property 1 (daily) and 2 (no
  // period).
  void WriteContent(const std::string& first, const std::string& second) {
    const std::string inner = "Content-Type: multipart/related; boundary=\"t\"\r\n\r\n" +
                              Property(1, "1 day", first) + Property(2, "", second) + "--t--\r\n";
    const std::string analysis =
        "Content-Type: multipart/related; boundary=\"outer\"\r\n\r\n"
        "--outer\r\nContent-Type: application/x-velkor-analysis-template\r\n\r\n" +
        inner + "--outer--\r\n";
    if (templateFile == nullptr) {
      templateFile = AddFile(*content, "template.zqf", analysis);
      Add(*templateFile,
          PersistentMessageLocationData{kLeaf | MessageFlag::relevant, 0,
                                        static_cast<std::uint32_t>(analysis.size()), 0},
          500);
    } else {
      WriteFile(SiteFolder("content") + "/template.zqf", analysis);
    }
  }
  std::string ActionResults(const char* name = "__results") const {
    return ReadFile(Data() + "/__Global/" + name);
  }
  std::vector<std::string> Round(PropertyManager& m, Instant at, bool ignoreSchedules,
                                 std::uint32_t rangeStart, std::uint32_t sequence,
                                 bool* due = nullptr) {
    const bool d = m.PrepareToEvaluateProperties(at, true);
    if (due != nullptr)
      *due = d;
    Report report;
    m.EvaluateProperties(ignoreSchedules, report, rangeStart, sequence);
    return report.calls;
  }

  NoAreas noAreas;
  AnalysisSide analysis;
  FakePropertyManagerServices services;
  Site* actions = nullptr;
  Site* content = nullptr;
  MessageFile* templateFile = nullptr;
  std::string contentURL;
};

const std::string kActionLines =
    "7001i: string\r\n7001: one\r\n7002m: \r\n7002i: integer\r\n7002m: 2\r\n7002m: 3\r\n";
const std::string kTemplateLines =
    "1i: string\r\n1: one\r\n2m: \r\n2i: integer\r\n2m: 2\r\n2m: 3\r\n";

TEST_F(PropertyManagerTest, FirstReportCarriesEveryListWhole) {
  PropertyManager m(kStart);
  bool due = false;
  const std::vector<std::string> calls = Round(m, kStart, false, 0, 5, &due);
  EXPECT_TRUE(due);
  const std::vector<std::string> expected = {
      "sequences", "question header actions",     "whole " + kActionLines,
      "sequences", "analysis header content 500", "whole " + kTemplateLines};
  EXPECT_EQ(calls, expected);
  ASSERT_EQ(m.Templates().size(), 1u);
  EXPECT_EQ(m.Templates()[0].list.Properties().size(), 2u);

  m.UpdateReported();
  EXPECT_EQ(ActionResults(), kActionLines);
  EXPECT_FALSE(Exists(LocationAt(Data() + "/__Global/__resultmp")));
  EXPECT_TRUE(Exists(LocationAt(Data() + "/__Global/__PropertyList")));
  EXPECT_EQ(ReadFile(SiteFolder("content") + "/__results_500"), kTemplateLines);
}

// Each property's evaluation is timed under the template analysis with its property id, so
// the usage profile tells the slow property of an analysis apart.
TEST_F(PropertyManagerTest, EachPropertyIsTimedWithItsPropertyId) {
  RecordingEvaluationServices timers;
  BackgroundEvaluationServices::Install(&timers);
  struct Uninstall {
    ~Uninstall() { BackgroundEvaluationServices::Install(nullptr); }
  } uninstall;
  PropertyManager m(kStart);
  Round(m, kStart, false, 0, 5);
  // The action site's references, then the template's own list.
  EXPECT_EQ(timers.numbered,
            (std::vector<std::string>{"Evaluate Property 500 1", "Evaluate Property 500 2",
                                      "Evaluate Property 500 1", "Evaluate Property 500 2"}));
  EXPECT_EQ(timers.timed, std::vector<std::string>{});
}

TEST_F(PropertyManagerTest, ResultsGoIntoTheReportFile) {
  PropertyManager m(kStart);
  m.PrepareToEvaluateProperties(kStart, true);
  const FileLocation noEpoch = LocationAt(Data() + "/no-epoch");
  std::string text;
  {
    ReportFile report(nullptr, noEpoch, 0, 5, kStart);
    ReportFileResults results(report);
    m.EvaluateProperties(false, results, 0, 5);
    report.ReportEnd();
    text = ReadFile(StringOf(report.Location().PathRef().Ref()));
  }
  const std::size_t actionSection = text.find("SiteName: actions\r\n");
  const std::size_t templateSection = text.find("SiteName: content\r\n");
  ASSERT_NE(actionSection, std::string::npos) << text;
  ASSERT_NE(templateSection, std::string::npos) << text;
  EXPECT_NE(text.find(kActionLines, actionSection), std::string::npos) << text;
  EXPECT_NE(text.find("PragleContext: 500\r\n", templateSection), std::string::npos) << text;
  EXPECT_NE(text.find(kTemplateLines, templateSection), std::string::npos) << text;
  for (const AnalysisProperty& p : m.ActionAnalysisList().Properties())
    EXPECT_EQ(p.reportSequence, 5u) << p.resultId;
}

TEST_F(PropertyManagerTest, UnchangedScheduledAnswersAreCopiedAndNothingIsSent) {
  PropertyManager m(kStart);
  Round(m, kStart, false, 0, 5);
  m.UpdateReported();
  // The daily property's previous answer stands in the final file; only a copy can keep it.
  WriteFile(Data() + "/__Global/__results",
            "7001: previous\r\n7002m: \r\n7002i: integer\r\n7002m: 2\r\n7002m: 3\r\n");

  // An hour later nothing is due (the property without a period was reported); evaluated
  // anyway, the daily one is copied and the other gives what it gave.
  bool due = true;
  std::vector<std::string> calls = Round(m, kStart + kHour, false, 6, 6, &due);
  EXPECT_FALSE(due);
  EXPECT_EQ(calls, std::vector<std::string>{}) << "the results are unchanged";

  // With the schedules ignored the daily property is evaluated again: a change.
  calls = Round(m, kStart + kHour, true, 6, 6);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "sequences");
  EXPECT_EQ(calls[2], "differences " + kActionLines);

  // The next day it is due again.
  WriteFile(Data() + "/__Global/__results",
            "7001: previous\r\n7002m: \r\n7002i: integer\r\n7002m: 2\r\n7002m: 3\r\n");
  calls = Round(m, kStart + kHour * 25, false, 7, 7);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], "differences " + kActionLines);
}

TEST_F(PropertyManagerTest, ConsecutiveCopiesKeepEveryLine) {
  PropertyManager m(kStart);
  Round(m, kStart, false, 0, 5);
  m.UpdateReported();
  for (AnalysisProperty& p : m.ActionAnalysisList().Properties())
    p.evaluationInterval = kHour * 24;
  // Answers only a copy can give, one cut across the read size of the copy; small final
  // results are copied from memory, large ones (over a megabyte) from the file.
  std::string large = "7001m: \r\n";
  for (int k = 0; k < 1100; ++k)
    large += "7001m: " + std::string(1000, 'a') + "\r\n";
  large += "7002: previous\r\n";
  const std::string small =
      "7001m: \r\n7001m: " + std::string(1500, 'a') + "\r\n7001m: b\r\n7002: previous\r\n";
  for (const std::string& previous : {small, large}) {
    WriteFile(Data() + "/__Global/__results", previous);
    std::string out;
    StringReceiver sink(out);
    LineFlattener lines(ConstData("\r\n"), sink);
    lines.Start(0);
    m.SetReportTime(kStart + kHour);
    m.EvaluateList(m.ActionAnalysisList(), lines, false);
    EXPECT_TRUE(out == previous) << previous.size() << " bytes, " << out.size() << " copied";
  }
}

TEST_F(PropertyManagerTest, StatisticsPropertiesGetAFirstSampleAndTimedOnesAreNeverCopied) {
  PropertyManager m(kStart);
  m.PrepareToEvaluateProperties(kStart, true);
  AnalysisProperty& daily = m.ActionAnalysisList().Properties()[0];
  daily.keepStatistics = true;
  auto evaluate = [&](Instant at) {
    std::string out;
    StringReceiver sink(out);
    LineFlattener lines(ConstData("\r\n"), sink);
    lines.Start(0);
    m.SetReportTime(at);
    EXPECT_TRUE(m.EvaluateList(m.ActionAnalysisList(), lines, false));
    return out.substr(0, out.find("7002"));
  };
  EXPECT_EQ(evaluate(kStart), "7001i: string\r\n7001: one\r\n7001f: \r\n");
  daily.CalculateAndSetlastReportTime(kStart, m.FirstReportTime());
  WriteFile(Data() + "/__Global/__results", "7001: previous\r\n");
  EXPECT_EQ(evaluate(kStart + kHour), "7001: previous\r\n") << "not due: copied";
  daily.sawTimedValue = true;
  EXPECT_EQ(evaluate(kStart + kHour), "7001i: string\r\n7001: one\r\n") << "timed: evaluated";
}

TEST_F(PropertyManagerTest, ChangedTemplateMakesItsPropertiesNeverReported) {
  PropertyManager m(kStart);
  Round(m, kStart, false, 0, 5);
  m.UpdateReported();
  bool due = true;
  m.PrepareToEvaluateProperties(kStart + kHour, true);
  for (const AnalysisProperty& p : m.ActionAnalysisList().Properties())
    EXPECT_FALSE(p.NeverReported()) << p.resultId;

  WriteContent("\"uno\"", "(2;3)");
  // Another modification time, as a new version of the file has.
  const std::string path = SiteFolder("content") + "/template.zqf";
  struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  templateFile->FileInSync();
  due = m.PrepareToEvaluateProperties(kStart + kHour, true);
  EXPECT_TRUE(due);
  for (const AnalysisProperty& p : m.ActionAnalysisList().Properties())
    EXPECT_TRUE(p.NeverReported()) << p.resultId;
}

// Reports over unchanged content read no notation for the phase 1 fingerprint; a new version
// of an item's file is read again, and its change still reaches the lists.
TEST_F(PropertyManagerTest, TemplateBitsAreReadAgainOnlyForANewVersionOfTheFile) {
  PropertyManager m(kStart);
  Round(m, kStart, false, 0, 5);
  m.UpdateReported();
  const std::uint64_t first = m.TemplateBitReads();
  EXPECT_EQ(first, 1u);  // the template item; the activated analysis needs no notation
  m.PrepareToEvaluateProperties(kStart + kHour, true);
  m.PrepareToEvaluateProperties(kStart + kHour, true);
  EXPECT_EQ(m.TemplateBitReads(), first);

  WriteContent("\"uno\"", "(2;3)");
  const std::string path = SiteFolder("content") + "/template.zqf";
  struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  templateFile->FileInSync();
  EXPECT_TRUE(m.PrepareToEvaluateProperties(kStart + kHour, true));
  EXPECT_EQ(m.TemplateBitReads(), first + 1);
  EXPECT_EQ(m.TemplateBitsKept(), 1u) << "the bit of the old version is forgotten";
  for (const AnalysisProperty& p : m.ActionAnalysisList().Properties())
    EXPECT_TRUE(p.NeverReported()) << p.resultId;
}

TEST_F(PropertyManagerTest, SavedListsRestoreReportTimesAfterARestart) {
  {
    PropertyManager m(kStart);
    Round(m, kStart, false, 0, 5);
    m.UpdateReported();
  }
  PropertyManager restarted(kStart + kHour);
  restarted.PrepareToEvaluateProperties(kStart + kHour, true);
  EXPECT_EQ(restarted.FirstReportTime(), kStart);
  for (const AnalysisProperty& p : restarted.ActionAnalysisList().Properties())
    EXPECT_EQ(p.lastReportTime, kStart) << p.resultId;

  // A reset before the first preparation: no merge, everything never reported.
  PropertyManager reset(kStart + kHour);
  reset.Reset();
  reset.PrepareToEvaluateProperties(kStart + kHour, true);
  ASSERT_FALSE(reset.ActionAnalysisList().Properties().empty());
  for (const AnalysisProperty& p : reset.ActionAnalysisList().Properties())
    EXPECT_TRUE(p.NeverReported());

  // A reset after a rebuild, with the content unchanged: the next preparation fills the
  // lists again (a mode change resets the same way).
  restarted.Reset();
  EXPECT_TRUE(restarted.PrepareToEvaluateProperties(kStart + kHour, true));
  EXPECT_EQ(restarted.ActionAnalysisList().Properties().size(), 2u);
  EXPECT_EQ(restarted.Templates().size(), 1u);
  EXPECT_TRUE(restarted.PrepareToEvaluateProperties(kStart + kHour, false));
  EXPECT_EQ(restarted.ActionAnalysisList().Properties().size(), 2u);
}

TEST_F(PropertyManagerTest, FailuresOfOnePropertyAreItsErrorLine) {
  PropertyManager m(kStart);
  m.PrepareToEvaluateProperties(kStart, true);
  AnalysisPropertyList& list = m.ActionAnalysisList();
  list.AddAnalysisProperty(7003, content->SiteLocator(), 500, 9, false, false);  // not defined
  list.AddAnalysisProperty(7004, content->SiteLocator(), 501, 1, false, false);  // no item
  list.Properties().back().active = true;
  list.AddAnalysisProperty(0, content->SiteLocator(), 500, 1, false, false);  // id 0
  list.Properties().back().active = true;
  std::string out;
  StringReceiver sink(out);
  LineFlattener lines(ConstData("\r\n"), sink);
  lines.Start(0);
  m.EvaluateList(list, lines, false);
  EXPECT_EQ(out, kActionLines +
                     "7003e: Property not found.\r\n"
                     "7004e: Pragle not found error evaluating property.\r\n");
}

TEST_F(PropertyManagerTest, StopRequestEndsTheWalkWithWhatWasWritten) {
  PropertyManager m(kStart);
  m.PrepareToEvaluateProperties(kStart, true);
  services.stopAfter = 1;
  services.stopQuestions = 0;
  std::string out;
  StringReceiver sink(out);
  LineFlattener lines(ConstData("\r\n"), sink);
  lines.Start(0);
  m.EvaluateList(m.ActionAnalysisList(), lines, false);
  EXPECT_EQ(out, "7001i: string\r\n7001: one\r\n");
}

TEST_F(PropertyManagerTest, DumpsTheListsAtDetail200Only) {
  PropertyManager m(kStart);
  services.detail = 199;
  m.PrepareToEvaluateProperties(kStart, true);
  EXPECT_TRUE(services.lines.empty());
  services.detail = 200;
  PropertyManager dumping(kStart);
  dumping.PrepareToEvaluateProperties(kStart, true);
  const std::vector<std::string> expected = {
      "HaveAnswerIDs",
      contentURL + " : PragleID:500 PropertyID:1 :AnswerID=7001",
      contentURL + " : PragleID:500 PropertyID:2 :AnswerID=7002",
      "Do Not HaveAnswerIDs",
      "content : PragleID:500 PropertyID:1",
      "content : PragleID:500 PropertyID:2"};
  EXPECT_EQ(services.lines, expected);
}

TEST_F(PropertyManagerTest, MissingTemporaryResultsLeaveTheFinalOnes) {
  PropertyManager m(kStart);
  m.PrepareToEvaluateProperties(kStart, true);
  WriteFile(Data() + "/__Global/__results", "7001: kept\r\n");
  PropertyManager::ReplacePersistentQuestionResults(m.ActionAnalysisList());
  EXPECT_EQ(ActionResults(), "7001: kept\r\n");
  WriteFile(Data() + "/__Global/__resultmp", "7001: new\r\n");
  PropertyManager::ReplacePersistentQuestionResults(m.ActionAnalysisList());
  EXPECT_EQ(ActionResults(), "7001: new\r\n");
  EXPECT_FALSE(Exists(LocationAt(Data() + "/__Global/__resultmp")));
}

TEST_F(PropertyManagerTest, RevisedQuestionsLeaveTheFinalResults) {
  PropertyManager m(kStart);
  m.PrepareToEvaluateProperties(kStart, true);
  const std::string results = Data() + "/__Global/__results";
  WriteFile(results, kActionLines);
  const std::string current = SiteFolder("actions") + "/columns_qid";
  const std::string incoming = StringOf(actions->GatherFolder().PathRef().Ref()) + "/columns_qid";
  ForceDirectoryExistenceWithRetry(actions->GatherFolder());
  WriteFile(current, "7001: first\r\n7002: second\r\n");

  WriteFile(incoming, "7001: first\r\n7002: second\r\n");
  m.PurgeRevisedQuestionResults();
  EXPECT_EQ(ReadFile(results), kActionLines) << "unchanged definitions";
  EXPECT_EQ(services.columnUpdates, 0);

  WriteFile(incoming, "7001: first\r\n7002: revised\r\n");
  m.PurgeRevisedQuestionResults();
  EXPECT_EQ(ReadFile(results), "7001i: string\r\n7001: one\r\n");
  EXPECT_EQ(services.columnUpdates, 1);
}

TEST_F(PropertyManagerTest, RebuildCutByAStopIsDoneAgainNextTime) {
  PropertyManager m(kStart);
  services.stopAfter = 0;
  m.PrepareToEvaluateProperties(kStart, true);
  EXPECT_TRUE(m.ActionAnalysisList().Properties().empty());
  services.stopAfter = -1;
  EXPECT_TRUE(m.PrepareToEvaluateProperties(kStart, true));
  EXPECT_EQ(m.ActionAnalysisList().Properties().size(), 2u);
  EXPECT_EQ(m.Templates().size(), 1u);
}

TEST(DiffQuestionResults, ComparesWithTheFinalFile) {
  struct Case {
    const char* what;
    std::string results;
    bool haveFinal;
    std::string final;
    bool differ;
  };
  const std::string big(5000, 'x');
  const Case cases[] = {
      {"empty against missing", "", false, "", false},
      {"empty against empty", "", true, "", false},
      {"empty against non-empty", "", true, "1: a\r\n", true},
      {"some against missing", "1: a\r\n", false, "", true},
      {"equal", "1: a\r\n", true, "1: a\r\n", false},
      {"other length", "1: a\r\n", true, "1: ab\r\n", true},
      {"same length, other byte", "1: a\r\n", true, "1: b\r\n", true},
      {"long, last byte differs", big + "a", true, big + "b", true},
      {"long, equal", big, true, big, false},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    const std::string final = folder.Path() + "/final";
    ::unlink(final.c_str());
    if (c.haveFinal)
      WriteFile(final, c.final);
    MemoryFile results(LocationAt(folder.Path() + "/temporary"), 32768);
    results.Append(ConstData(c.results.data(), c.results.data() + c.results.size()));
    EXPECT_EQ(PropertyManager::DiffQuestionResults(results, LocationAt(final)), c.differ) << c.what;
  }
}

TEST(UniversalPropertyFiles, NamesBeginWithQuestionAndEndInZqf) {
  EXPECT_TRUE(IsUniversalPropertyFileName(U8("question1.zqf")));
  EXPECT_TRUE(IsUniversalPropertyFileName(U8("QUESTIONs.ZQF")));
  EXPECT_FALSE(IsUniversalPropertyFileName(U8("question1.txt")));
  EXPECT_FALSE(IsUniversalPropertyFileName(U8("aquestion.zqf")));
  EXPECT_FALSE(IsUniversalPropertyFileName(U8("questio.zqf")));
}

}  // namespace

}  // namespace orv::reports
