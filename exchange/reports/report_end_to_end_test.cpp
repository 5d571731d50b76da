// A report of the agent's own content selection over a real message index, built, signed,
// compressed and encrypted by the report manager, posted to the test relay and opened again
// with the openssl command line; the change marks go with an accepted post and stay with a
// refused one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/threads/main_thread.h"
#include "content/evaluation/analysis_property_list.h"
#include "testing/exchange/fake_property_manager_services.h"
#include "testing/exchange/fake_report_content_services.h"
#include "testing/content/background_evaluation_test_fixture.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/retry.h"
#include "foundation/files/storage_path.h"
#include "exchange/reports/report_content.h"
#include "exchange/reports/report_content_selection.h"
#include "exchange/reports/report_manager.h"
#include "exchange/reports/report_measure_log.h"
#include "agent/telemetry/measure_log.h"
#include "testing/exchange/report_test_environment.h"
#include "trust/transcoding/client_transcode.h"
#include "testing/agent/options_test_support.h"
#include "testing/foundation/test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/trust/transcode_services.h"

using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::http;

namespace orv::reports {

using namespace orv::registry;
using namespace orv::transcoding;

using namespace orv::telemetry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

// The agent's selection; the test has no background pass, so the pass over the sites counts
// as done.
class Content : public AgentReportContent {
 public:
  bool CompletedSitePass() override { return true; }
};

// The analyses' side of the agent: the action site alone.
class AnalysisSide : public AnalysisPropertyServices {
 public:
  Site* ActionSite() override { return actionSite; }
  void Balance() override {}
  void DebugMessage(const UStringRef<UTF8>&) override {}
  Site* actionSite = nullptr;
};

class ReportEndToEndTest : public EvaluationFixture {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    EvaluationFixture::SetUp();
    StartCryptoForTests();
    SecretTextProtection::Install(&protection);
    SetOptionsManagerServices(&optionServices);
    StoragePath::CreateGlobalLocation();
    ResetOptionsManagerState();
    OptionCache::The().MarkForReload();
    setenv("TZ", "UTC0", 1);
    RefreshTimeZoneInfo();
    OptionsManager::The().SetComputerId(4711);
    ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_ReportEncoding_IANAName"), U8("UTF-8")));
    ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_Report_Encryption"), U8("required")));
    SetOptionChanged(U8("_ORVClient_Report_Encryption"));
    RequireMainThread();
    // No client log here: the transcoder's lines are dropped.
    static TestTranscodeServices dropped(false);
    SetClientTranscodeServices(&dropped);
    ClientTranscode::Configure();

    actions = MakeSite("actions", SiteType(true, 0, U8(""), U8(""), false));
    contentServices.actionSite = actions;
    contentServices.activationsCompatible = true;
    analysis.actionSite = actions;
    SetReportContentServices(&contentServices);
    SetAnalysisPropertyServices(&analysis);
    properties.context = context.get();
    SetPropertyManagerServices(&properties);
    const FileLocation data = StoragePath::SiteDataLocation(actions->SiteFolder());
    ForceDirectoryExistenceWithRetry(data);
    env.dataFolder = data;

    serverKey = dir.MakeKey("server");
    serverCert = dir.MakeCertificate("server", "/CN=Report Encryption", serverKey);
    const std::string clientKey = dir.MakeKey("client");
    const std::string clientCert = dir.MakeCertificate("client", "/CN=Client 4711", clientKey);
    env.encryptionCompatible = true;
    env.signedCompatible = true;
    env.encryptionCertificate = serverCert;
    env.credentials.certificate = ReadCertificateFile(clientCert);
    env.credentials.privateKey = ReadKeyFile(clientKey);

    wiring = std::make_unique<ReportManagerAtRelay>(env, content, "{}");
    relay = &wiring->relay;
  }
  void TearDown() override {
    wiring.reset();
    relay = nullptr;
    SetReportContentServices(nullptr);
    SetPropertyManagerServices(nullptr);
    SetAnalysisPropertyServices(nullptr);
    unsetenv("TZ");
    RefreshTimeZoneInfo();
    ResetOptionsManagerState();
    EvaluationFixture::TearDown();
    SetOptionsManagerServices(nullptr);
    SecretTextProtection::Install(nullptr);
  }

  std::uint32_t Item(const std::string& name, MessageFlags flags, unsigned long long id) {
    const std::string message = Msg(name);
    MessageFile* f = AddFile(*site, name + ".zqf", message);
    return Add(
        *f, PersistentMessageLocationData{flags, 0, static_cast<std::uint32_t>(message.size()), 0},
        id);
  }
  bool Report() {
    env.now = env.now + TimeInterval::Second() * 61;
    return ReportManager::The().SendChanges();
  }
  std::string Opened(int post) {
    return OpenSealedReport(dir, relay->Body(post), serverCert, serverKey);
  }
  bool Marked(std::uint32_t i) { return index()[i].Has(MessageFlag::userNotify); }

  SwitchableProtection protection;
  RecordingOptionsServices optionServices;
  FakeReportContentServices contentServices;
  AnalysisSide analysis;
  FakePropertyManagerServices properties;
  FakeReportEnvironment env;
  Content content;
  OpensslFolder dir;
  std::string serverKey, serverCert;
  std::unique_ptr<ReportManagerAtRelay> wiring;
  TestRelay* relay = nullptr;
  Site* actions = nullptr;
};

constexpr MessageFlags kChanged = MessageFlag::userNotify;
constexpr MessageFlags kRelevant = MessageFlag::relevant;

TEST_F(ReportEndToEndTest, ChangedItemsArePostedAndTheirMarksGoOnlyWithAnAcceptedPost) {
  const std::uint32_t a = Item("a", kLeaf | kChanged | kRelevant, 90);
  const std::uint32_t b = Item("b", kLeaf | kChanged, 92);
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);
  const std::string first = Opened(0);
  EXPECT_NE(first.find("ComputerID: 4711\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("SiteName: news\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("+90\r\n"), std::string::npos) << first;
  EXPECT_NE(first.find("-92\r\n"), std::string::npos) << first;
  EXPECT_FALSE(Marked(a));
  EXPECT_FALSE(Marked(b));
  const std::uint32_t sequence = OptionsManager::The().GetReportSequenceNumber();

  // A refused post: the item stays marked and the sequence stays.
  index().SetUserNotify(b, true);
  relay->SetPlan(R"({"report_status": "0"})");
  EXPECT_FALSE(Report());
  ASSERT_EQ(relay->Requests(), 2);
  EXPECT_NE(Opened(1).find("-92\r\n"), std::string::npos);
  EXPECT_TRUE(Marked(b));
  EXPECT_FALSE(Marked(a));
  EXPECT_EQ(OptionsManager::The().GetReportSequenceNumber(), sequence);

  // Accepted once the retry delay has run: carried, then cleared; the unchanged item is not
  // in a difference report.
  relay->SetPlan(R"({"report_status": "1"})");
  env.now = ReportManager::The().GetRetryTimer().NextTry();
  ReportManager::The().SetReportPending();
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);
  ASSERT_EQ(relay->Requests(), 3);
  const std::string third = Opened(2);
  EXPECT_NE(third.find("-92\r\n"), std::string::npos) << third;
  EXPECT_EQ(third.find("90\r\n"), std::string::npos) << third;
  EXPECT_FALSE(Marked(b));
  EXPECT_GT(OptionsManager::The().GetReportSequenceNumber(), sequence);
}

// Each kind of change the agent's writers make marks the report pending, and the step after
// the next pass posts a report that carries it. Without the mark the step would skip the
// report (and the test build abort, naming it).
TEST_F(ReportEndToEndTest, EachKindOfChangeMarksTheReportAndTheNextPassCarriesIt) {
  const std::uint32_t a = Item("a", kLeaf | kRelevant, 90);
  const std::uint32_t b = Item("b", kLeaf, 92);
  ReportManager& reports = ReportManager::The();
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);  // the first, full report
  struct Case {
    const char* kind;
    std::function<void()> change;
    const char* carried;  // nullptr: a change only the next report's analyses look at
  };
  const std::vector<Case> cases = {
      {"a relevance result", [&] { index().At(b).SetRelevant(true, b, kRelevanceEvaluated); },
       "+92\r\n"},
      {"a report mark renewed", [&] { index().At(b).MarkForReport(); }, "+92\r\n"},
      {"an applicability result", [&] { index().At(a).SetApplicable(true); }, nullptr},
      {"an action's state (its notation)",
       [&] { NotationReference(index().At(a)).Set()->GetActionState().CountStart(); }, nullptr},
      {"a message file flagged for an absolute report",
       [&] { index()[a].File().SetAbsoluteReport(true); }, "=90\r\n"},
      {"a refresh", [&] { reports.SetRefreshPending(); }, "=90\r\n"},
      {"a partial refresh", [&] { reports.SetPartialRefresh(1); },
       "ReportSequenceRangeStart: 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    env.now = env.now + TimeInterval::Second() * 61;
    ASSERT_FALSE(reports.IsReportPending());
    c.change();
    EXPECT_TRUE(reports.IsReportPending());
    const int before = relay->Requests();
    const bool posted = reports.SendChangesAfterPass();
    if (c.carried == nullptr) {
      EXPECT_FALSE(posted);
      EXPECT_FALSE(reports.IsReportPending()) << "the report found nothing";
      continue;
    }
    ASSERT_TRUE(posted) << ::testing::PrintToString(env.debug);
    ASSERT_EQ(relay->Requests(), before + 1);
    const std::string text = Opened(before);
    EXPECT_NE(text.find(c.carried), std::string::npos) << text;
    EXPECT_FALSE(reports.IsReportPending());
  }
  // A missing message file, whose items every report states from their notations: it marks
  // the next report, and the content tells of it while it stays missing.
  index()[a].File().SetFileMissing(true);
  EXPECT_TRUE(reports.IsReportPending());
  EXPECT_TRUE(content.ChangesWaiting(env.now, false));
  index()[a].File().SetFileMissing(false);
  ReportManager::The().SetReportPending();
  env.now = env.now + TimeInterval::Second() * 61;
  EXPECT_FALSE(reports.SendChangesAfterPass()) << "nothing else changed";
  EXPECT_FALSE(content.ChangesWaiting(env.now, true));
  // A site's final record when it is unsubscribed.
  env.now = env.now + TimeInterval::Second() * 61;
  UnsubscribeSite(site);
  EXPECT_TRUE(reports.IsReportPending());
  const int last = relay->Requests();
  ASSERT_TRUE(reports.SendChangesAfterPass());
  EXPECT_NE(Opened(last).find("SiteName: news\r\n"), std::string::npos) << Opened(last);
}

// The test build's check after a step that found nothing waiting builds a report as the step
// saw the message files: a file changed on disk after the step's look (a write between that
// look and the check's build) is no change the step skipped. The next look tells of it, and
// the report after carries it.
TEST_F(ReportEndToEndTest, AFileChangedAfterTheStepsLookWaitsForTheNextLook) {
  const std::uint32_t a = Item("a", kLeaf | kRelevant, 90);
  // Its notations on disk, where a report reads those of a changed file.
  NotationCache::TheNotationCache()->ReleaseAll();
  ReportManager& reports = ReportManager::The();
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);  // the first, full report
  const std::string path = StringOf(index()[a].File().Location().PathRef().Ref());
  env.now = env.now + TimeInterval::Second() * 61;
  ASSERT_FALSE(reports.IsReportPending());
  const int before = relay->Requests();
  // The check's build is the only one the step begins: nothing waits at its look.
  int writes = 0;
  env.whenBusy = [&] {
    WriteFile(path, Msg("a", "another body\r\n"));
    ++writes;
  };
  EXPECT_FALSE(reports.SendChangesAfterPass());
  env.whenBusy = nullptr;
  EXPECT_EQ(writes, 1) << "the check built a report after the step's look";
  EXPECT_EQ(relay->Requests(), before);
  EXPECT_TRUE(content.ChangesWaiting(env.now, true)) << "the next look tells of the change";
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);
  const std::string text = Opened(before);
  EXPECT_NE(text.find("90\r\n"), std::string::npos) << text;
}

// The measurement event log on real files, as the agent installs it for the report manager
// (with the report time standing in for the process table's).
class MeasureLogForReports : public ReportMeasureLog {
 public:
  MeasureLogForReports(const TempFolder& folder, const FakeReportEnvironment& environment)
      : log(LocationAt(folder.File("measure.log")), LocationAt(folder.File("measure.tmp")),
            LocationAt(folder.File("measure.tim")), 300),
        env(environment) {}
  void ReportPosted(std::uint32_t nextSequence) override {
    log.RecordEventReport(env.now, nextSequence);
  }
  void RewindToMark(std::uint32_t sequence) override {
    rewinds.push_back(sequence);
    log.RewindToMark(sequence);
  }
  void App(LogMeasureEventType kind, std::int64_t seconds, unsigned count) {
    log.RecordEventApp(kind, Instant(seconds * 1000000), count, U8(""), U8("/usr/bin/bash"),
                       Instant(1690000000LL * 1000000));
  }
  // The events a fresh walk reads from the readers' start, as "kind@seconds".
  std::vector<std::string> Events() {
    MeasureLoggerStream stream;
    std::vector<std::string> out;
    while (log.FindAppEvent(U8("bash"), stream))
      out.push_back(std::to_string(stream.m_event.m_type) + "@" +
                    std::to_string(stream.m_event.m_time.Microseconds() / 1000000));
    return out;
  }
  ClientMeasureLogger log;
  const FakeReportEnvironment& env;
  std::vector<std::uint32_t> rewinds;
};

TEST_F(ReportEndToEndTest, PostedReportsMarkTheMeasureLogAndPropertiesReadFromTheirMarker) {
  TempFolder files;
  MeasureLogForReports measures(files, env);
  ReportMeasureLog::Install(&measures);
  struct Uninstall {
    ~Uninstall() { ReportMeasureLog::Install(nullptr); }
  } uninstall;
  measures.log.Startup();
  const std::string path = files.File("measure.log");
  const std::uint32_t a = Item("a", kLeaf | kChanged | kRelevant, 90);
  const std::uint32_t first = OptionsManager::The().GetReportSequenceNumber();

  // The first report is a full one: its properties read the whole log; once posted, the
  // records after the marker belong to the next report.
  measures.App(ApplicationStart, 1700000000, 0);
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);
  EXPECT_EQ(measures.rewinds, std::vector<std::uint32_t>{0});
  const std::string start = "S 1700000000,0,1690000000,0,,13,/usr/bin/bash\r\n";
  const std::string marker1 = "> " + std::to_string(env.now.Microseconds() / 1000000) + "," +
                              std::to_string(first + 1) + "\r\n";
  EXPECT_EQ(ReadFile(path), start + marker1);

  // The next report reads from its own marker: only what came since.
  measures.App(ApplicationStart, 1700000100, 1);
  index().SetUserNotify(a, true);
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);
  EXPECT_EQ(measures.rewinds, (std::vector<std::uint32_t>{0, first + 1}));
  EXPECT_EQ(measures.log.BaseOffset(), start.size());
  EXPECT_EQ(measures.Events(), std::vector<std::string>{"1@1700000100"});

  // A refused post marks nothing; a report with no usage record since the last marker
  // writes none, and the previous marker stands for the new number.
  const std::string twoReports = ReadFile(path);
  index().SetUserNotify(a, true);
  relay->SetPlan(R"({"report_status": "0"})");
  EXPECT_FALSE(Report());
  EXPECT_EQ(ReadFile(path), twoReports);
  relay->SetPlan(R"({"report_status": "1"})");
  env.now = ReportManager::The().GetRetryTimer().NextTry();
  ReportManager::The().SetReportPending();
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);
  ASSERT_EQ(relay->Requests(), 4);
  EXPECT_EQ(ReadFile(path), twoReports);
  index().SetUserNotify(a, true);
  ASSERT_TRUE(Report()) << ::testing::PrintToString(env.debug);
  EXPECT_EQ(ReadFile(path), twoReports);
  EXPECT_EQ(measures.rewinds.back(), first + 3);
  const std::string second = "S 1700000100,1,1690000000,0,,13,/usr/bin/bash\r\n";
  EXPECT_EQ(measures.log.BaseOffset(), start.size() + marker1.size() + second.size());
  EXPECT_EQ(measures.Events(), std::vector<std::string>{});
}

}  // namespace

}  // namespace orv::reports
