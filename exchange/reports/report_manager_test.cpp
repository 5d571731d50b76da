#include "exchange/reports/report_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/numbers/small_utils.h"
#include "foundation/base/seams/report_pending.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/storage_path.h"
#include "testing/foundation/death_tests.h"
#include "testing/foundation/test_support.h"
#include "testing/exchange/report_test_environment.h"
#include "testing/exchange/report_test_fixture.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::http;

namespace orv::reports {

using namespace orv::registry;
using namespace orv::base;

namespace {

constexpr const char* kReportPath = kTestReportPath;

std::string S(const UStringRef<UTF8>& t) {
  return StringOf(t);
}

using FakeEnvironment = FakeReportEnvironment;

// Content items of one site: a change mark per item, cleared by a successful post of a
// report that carried the mark.
class FakeContent : public ReportContent {
 public:
  explicit FakeContent(const FakeEnvironment& environment) : env(environment) {}
  bool AddDeletionRecords(ReportFile&, const ReportScope&) override {
    busyWhileBuilding = busyWhileBuilding && env.busy;
    return true;
  }
  bool AddItemStates(ReportFile& report, const ReportScope& scope) override {
    carried.clear();
    bool header = false;
    for (const auto& [id, item] : items) {
      const bool absolute = scope.full || scope.partial;
      if (!item.changed && !absolute)
        continue;
      if (!header) {
        ReportSiteHeading h;
        h.name = CopiedUString<UTF8>(U8("actionsite"));
        h.version = 4;
        h.url = CopiedUString<UTF8>(U8("http://r/actionsite"));
        report.AddSiteHeader(h);
        header = true;
      }
      if (item.changed)
        report.AddPragleStateDiff(id, item.relevant);
      else
        report.AddPragleStateAbsolute(id, item.relevant);
      carried.insert(id);
    }
    return true;
  }
  bool RunActionAnalyses(const ReportScope&) override {
    // An action's analysis that evaluates its relevance anew changes the item then and there.
    if (relevantAtTheAnalysis) {
      Change(*relevantAtTheAnalysis, true);
      relevantAtTheAnalysis.reset();
    }
    if (duringTheBuild)
      duringTheBuild();
    return true;
  }
  bool AddProperties(ReportFile&, const ReportScope&, bool, bool) override { return true; }
  void ReportPosted(const ReportScope&) override {
    for (uint64_t id : carried)
      items[id].changed = false;
    ++posted;
  }
  void MarkAllForAbsoluteReport() override { ++absoluteMarks; }
  bool MergeInProgress() override { return merging; }
  bool CompletedSitePass() override { return completedPass; }
  bool ChangesWaiting(Instant, bool) override { return waiting; }

  // A change marks the report pending, as the agent's writers do.
  void Change(uint64_t id, bool relevant) {
    items[id] = Item{relevant, true};
    MarkReportPending();
  }

  struct Item {
    bool relevant = false;
    bool changed = false;
  };
  std::map<uint64_t, Item> items;
  std::set<uint64_t> carried;
  bool merging = false;
  bool completedPass = true;
  bool waiting = false;                           // ChangesWaiting's answer
  std::optional<uint64_t> relevantAtTheAnalysis;  // the item the next analysis changes
  std::function<void()> duringTheBuild;           // what happens while a report is built
  bool busyWhileBuilding = true;
  const FakeEnvironment& env;
  int posted = 0;
  int absoluteMarks = 0;
};

class ReportManagerTest : public ReportTestFixture {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TOOL("python3", "openssl");
    ReportTestFixture::SetUp();
    wiring = std::make_unique<ReportManagerAtRelay>(env, content,
                                                    R"({"date": "Sun, 06 Nov 1994 08:49:37 GMT"})");
    relay = &wiring->relay;
  }
  void TearDown() override {
    wiring.reset();
    relay = nullptr;
    ReportTestFixture::TearDown();
  }

  static uint32_t Sequence() { return OptionsManager::The().GetReportSequenceNumber(); }
  // Moves the clock past the minimum interval and reports.
  bool Report(int seconds = 61) {
    env.now = env.now + TimeInterval::Second() * seconds;
    return ReportManager::The().SendChanges();
  }
  std::string Header(uint32_t start, uint32_t end) const {
    return "ResultsMessageVersion: 1.4\r\nComputerID: 4711\r\nComputerName: " +
           S(ComputerName().Name()) +
           "\r\nDate: Mon, 28 Dec 2026 02:00:00 +0000\r\nReportSequenceRangeStart: " +
           std::to_string(start) + "\r\nReportSequenceRangeEnd: " + std::to_string(end) +
           "\r\nReportEncoding: UTF-8\r\n\r\n";
  }
  static std::string Site(const std::string& lines) {
    return "===\r\nSiteName: actionsite\r\nSiteVersion: 4\r\nSiteURL: http://r/actionsite\r\n"
           "SiteType: Pragle\r\n\r\n" +
           lines + "===\r\n";
  }

  FakeEnvironment env;
  FakeContent content{env};
  std::unique_ptr<ReportManagerAtRelay> wiring;
  TestRelay* relay = nullptr;
};

TEST_F(ReportManagerTest, PostsAndAdvancesTheSequence) {
  content.Change(5, true);
  content.Change(6, false);
  ASSERT_EQ(Sequence(), 1u);
  ASSERT_TRUE(Report());
  // The first report of an agent is a full report.
  EXPECT_EQ(relay->Body(0), Header(0, 1) + Site("+5\r\n-6\r\n"));
  std::string head = relay->Head(0);
  EXPECT_EQ(head.substr(0, 5 + std::string(kReportPath).size()),
            std::string("POST ") + kReportPath);
  EXPECT_NE(head.find("\r\nx-velkor-devuvazi: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                      "content-type:application/x-velkor-devuvazi-report\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(Sequence(), 2u);
  EXPECT_FALSE(OptionsManager::The().GetFullReportNeeded());
  EXPECT_FALSE(ReportManager::The().IsReportPending());
  EXPECT_EQ(env.clientLog.back(), "Full Report posted successfully");
  EXPECT_TRUE(content.busyWhileBuilding);
  EXPECT_FALSE(env.busy) << "put back after the report";
  EXPECT_EQ(env.stages, (std::vector<std::string>{
                            "EncryptionSetup", "CarbonCopySetup", "DeletedPragles",
                            "ResampleActionAnalysis", "PragleStateChanges", "AddAllAnalysis",
                            "EvaluateProperties", "ReportEnd", "UploadReport", "AdvanceState"}));

  content.Change(7, true);
  ASSERT_TRUE(Report());
  EXPECT_EQ(relay->Body(1), Header(2, 2) + Site("+7\r\n")) << "only what changed since";
  EXPECT_EQ(Sequence(), 3u);
  EXPECT_EQ(env.clientLog.back(), "Report posted successfully");
}

TEST_F(ReportManagerTest, AReportWithoutALinePostsNothing) {
  content.Change(1, true);
  ASSERT_TRUE(Report());  // the first, full report
  ReportManager::The().SetReportPending();
  EXPECT_FALSE(Report());
  EXPECT_FALSE(ReportManager::The().IsReportPending());
  EXPECT_EQ(Sequence(), 2u);
  EXPECT_EQ(env.verbose.back(), "Not sending report because nothing changed on client.");
  EXPECT_EQ(relay->Requests(), 1);
}

TEST_F(ReportManagerTest, EveryGateRefusesInOrder) {
  content.Change(1, true);
  ASSERT_TRUE(Report());
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"client reset", [&] { env.resetPending = true; },
       "Not sending report because client reset is pending."},
      {"unregistered", [&] { env.unregistered = true; },
       "Not sending report because client is not registered."},
      {"within the interval",
       [&] { env.now = ReportManager::The().LastReportTime() + TimeInterval::Second() * 30; },
       "Not sending report because client minimum report interval has not yet been reached."},
      {"merge in progress", [&] { content.merging = true; },
       "Not sending report because digest merge in progress or Full Report needed and "
       "evaluation is not completed."},
      {"full report before a pass",
       [&] {
         content.completedPass = false;
         ReportManager::The().SetRefreshPending();
       },
       "Not sending report because digest merge in progress or Full Report needed and "
       "evaluation is not completed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    content.Change(9, true);
    env.resetPending = env.unregistered = content.merging = false;
    content.completedPass = true;
    env.now = env.now + TimeInterval::Second() * 61;
    c.arrange();
    env.verbose.clear();
    EXPECT_FALSE(ReportManager::The().SendChanges());
    ASSERT_FALSE(env.verbose.empty());
    EXPECT_EQ(env.verbose.back(), c.message);
    EXPECT_EQ(relay->Requests(), 1);
  }
  // Forced reports pass the interval but not the reset gate.
  env.resetPending = false;
  content.completedPass = true;
  ReportManager::The().ForceReport();
  env.now = env.now + TimeInterval::Second();
  EXPECT_TRUE(ReportManager::The().SendChanges());
}

// A clock set back lets the next report through: after a post, the gate of the interval;
// after a refused post, the retry timer's, whose next try was drawn on the later clock.
TEST_F(ReportManagerTest, AClockSetBackLetsTheReportThrough) {
  struct Case {
    const char* what;
    bool refused;
    TimeInterval back;
  } cases[] = {
      {"after a post", false, TimeInterval::Hour()},
      {"after a refused post", true, TimeInterval::Hour() * 2},
  };
  content.Change(1, true);
  ASSERT_TRUE(Report());
  int change = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.refused) {
      relay->SetPlan(R"({"report_status": "0"})");
      content.Change(change++, true);
      ASSERT_FALSE(Report());
      ASSERT_GT(ReportManager::The().GetRetryTimer().NextTry(), env.now);
      relay->SetPlan(R"({"report_status": "1"})");
    }
    const int before = relay->Requests();
    content.Change(change++, true);
    env.now = env.now - c.back;
    EXPECT_TRUE(ReportManager::The().SendChanges());
    EXPECT_EQ(relay->Requests(), before + 1);
  }
}

// Failures injected at the relay: each keeps the sequence and the marks, arms the retry
// timer within its bounds, and the next allowed report carries the same items again.
TEST_F(ReportManagerTest, FailedPostsRetryWithinBoundsAndResendTheSameItems) {
  // A long limit, so that the streak of five failures stays open.
  SetClientSetting("_ORVClient_RelaySelect_ResistFailureIntervalSeconds", "3600");
  content.Change(1, true);
  ASSERT_TRUE(Report());
  const std::vector<std::pair<const char*, std::string>> failures = {
      {"refused with status 0", R"({"report_status": "0"})"},
      {"no status header", R"({"report_status": null})"},
      {"HTTP 500", R"({"faults": [{"match": "report", "kind": "status", "status": 500}]})"},
      {"cut mid-answer", R"({"faults": [{"match": "report", "kind": "close", "after": 12}]})"},
      {"cut before the status line",
       R"({"faults": [{"match": "report", "kind": "close", "after": 0}]})"},
  };
  int requests = 1;
  Instant previousFailure;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(failures[i].first);
    relay->SetPlan(failures[i].second);
    content.Change(100 + i, true);
    const Instant before = env.now;
    EXPECT_FALSE(Report(i == 0 ? 61 : 0));
    ASSERT_EQ(relay->Requests(), ++requests) << "the post reached the relay";
    EXPECT_EQ(Sequence(), 2u);
    EXPECT_TRUE(ReportManager::The().FailureStreakOpen());
    const TimeInterval delay = ReportManager::The().GetRetryTimer().NextTry() - env.now;
    if (i == 0) {
      EXPECT_GE(delay, TimeInterval::Second() * 60);
      EXPECT_LT(delay, TimeInterval::Second() * 90);
    } else {
      const TimeInterval since = env.now - previousFailure;
      TimeInterval lo = since * 5 / 4, hi = since * 7 / 4;
      lo = std::clamp(lo, TimeInterval::Second() * 60, TimeInterval::Second() * 3600);
      hi = std::clamp(hi, TimeInterval::Second() * 60, TimeInterval::Second() * 3600);
      EXPECT_GE(delay, lo);
      EXPECT_LE(delay, hi);
    }
    (void)before;
    previousFailure = env.now;
    // Not before the retry time, even when forced.
    env.now = ReportManager::The().GetRetryTimer().NextTry() - TimeInterval::Second();
    ReportManager::The().ForceReport();
    env.verbose.clear();
    EXPECT_FALSE(ReportManager::The().SendChanges());
    EXPECT_EQ(env.verbose.back(), "Not sending report; waiting for retry interval to timeout.");
    env.now = ReportManager::The().GetRetryTimer().NextTry() + TimeInterval::Second();
    // The body repeats every item changed since the last success.
    std::string body = relay->Body(requests - 1);
    for (std::size_t j = 0; j <= i; ++j)
      EXPECT_NE(body.find("+" + std::to_string(100 + j) + "\r\n"), std::string::npos) << j;
  }
  // A slow relay that answers in the end is a success.
  relay->SetPlan(R"({"faults": [{"match": "report", "kind": "stall", "seconds": 1}]})");
  EXPECT_TRUE(ReportManager::The().SendChanges());
  EXPECT_EQ(Sequence(), 3u);
  EXPECT_FALSE(ReportManager::The().FailureStreakOpen());
  EXPECT_TRUE(env.registrations.empty());
  std::string last = relay->Body(requests);
  for (std::size_t j = 0; j < failures.size(); ++j)
    EXPECT_NE(last.find("+" + std::to_string(100 + j) + "\r\n"), std::string::npos) << j;
}

TEST_F(ReportManagerTest, ALongStreakOfFailuresAsksForRegistration) {
  content.Change(1, true);
  ASSERT_TRUE(Report());
  relay->SetPlan(R"({"report_status": "0"})");
  content.Change(2, true);
  EXPECT_FALSE(Report());
  const Instant streakStart = env.now;
  // With the defaults, failures within 600 s of the first only wait; the first one after
  // that asks for a registration, and the streak starts again.
  for (;;) {
    env.now = ReportManager::The().GetRetryTimer().NextTry() + TimeInterval::Second();
    EXPECT_FALSE(ReportManager::The().SendChanges());
    ASSERT_LT(relay->Requests(), 40);
    if (env.now - streakStart <= TimeInterval::Second() * 600) {
      ASSERT_TRUE(env.registrations.empty());
      EXPECT_TRUE(ReportManager::The().FailureStreakOpen());
      continue;
    }
    break;
  }
  EXPECT_EQ(env.registrations, std::vector<RegisterOrRelaySelectReason>{
                                   RegisterOrRelaySelectReason::ReportFailureLimitReached});
  EXPECT_FALSE(ReportManager::The().FailureStreakOpen());
  EXPECT_EQ(env.debug.back(),
            "ReportManager - Post Report Failure limit exceeded. Triggering registration.");
  env.now = env.now + TimeInterval::Second() * 61;
  EXPECT_FALSE(ReportManager::The().SendChanges());
  EXPECT_TRUE(ReportManager::The().FailureStreakOpen());
  EXPECT_EQ(env.debug.back(), "ReportManager - Post Report First Failure.");
}

TEST_F(ReportManagerTest, EncryptedAndSignedReportsOpenWithOpenssl) {
  OpensslFolder dir;
  std::string serverKey, serverCert, clientKey, clientCert;
  MakeIdentity(dir, "server", "/CN=Report Encryption", serverKey, serverCert);
  MakeIdentity(dir, "client", "/CN=Client 4711", clientKey, clientCert);
  env.encryptionCompatible = true;
  env.signedCompatible = true;
  env.encryptionCertificate = serverCert;
  env.credentials.certificate = ReadCertificateFile(clientCert);
  env.credentials.privateKey = ReadKeyFile(clientKey);
  SetClientSetting("_ORVClient_Report_Encryption", "required");
  ASSERT_TRUE(services.GlobalOptions().SetFileLocation(U8("CarbonCopyPath"),
                                                       LocationAt(storage.File("copies"))));
  content.Change(5, true);
  ASSERT_TRUE(Report());
  const std::string plain = Header(0, 1) + Site("+5\r\n");
  EXPECT_EQ(ReadFile(storage.File("copies/00000001.txt")), plain);
  std::string smime;
  EXPECT_EQ(OpenSealedReport(dir, relay->Body(0), serverCert, serverKey, &smime), plain);
  EXPECT_NE(smime.find("micalg=sha256"), std::string::npos)
      << "the strongest allowed digest: " << smime.substr(0, 400);
  EXPECT_EQ(env.clientLog.front(), "Encryption: reports encrypted");
  EXPECT_EQ(env.clientLog.back(), "Encrypted Full Report posted successfully");
}

TEST_F(ReportManagerTest, RequiredEncryptionWithoutACertificateSendsNothing) {
  env.encryptionCompatible = true;
  SetClientSetting("_ORVClient_Report_Encryption", "required");
  content.Change(5, true);
  EXPECT_FALSE(Report());
  EXPECT_EQ(env.clientLog.back(),
            "Encryption: encryption required and no certificate; report not sent");
  EXPECT_EQ(ReportManager::The().LastReportTime(), env.now) << "the next attempt waits";
  EXPECT_EQ(relay->Requests(), 0);
  EXPECT_EQ(Sequence(), 1u);
}

TEST_F(ReportManagerTest, AnalysisResultsAreSentOnceAndKeptAsReported) {
  TempFolder data;
  env.dataFolder = LocationAt(data.Path());
  WriteFile(data.File("__5.qtp"), "5: changed\r\n");
  WriteFile(data.File("__6.qid"), "6: reported before\r\n");
  WriteFile(data.File("__7.usd"), "unsubscribed 7\r\n");
  WriteFile(data.File("__8.qtp"), std::string(4, '\0'));
  ASSERT_TRUE(Report());  // full: all results
  const std::string results =
      "===\r\nSiteName: actionsite\r\nSiteVersion: 4\r\nSiteURL: http://r/actionsite\r\n"
      "SiteType: Questions\r\nSiteSubType: ActionResults\r\n\r\n";
  EXPECT_EQ(relay->Body(0), Header(0, 1) + "unsubscribed 7\r\n" + results +
                                "5: changed\r\n6: reported before\r\n===\r\n");
  EXPECT_FALSE(Exists(LocationAt(data.File("__7.usd"))));
  EXPECT_FALSE(Exists(LocationAt(data.File("__5.qtp"))));
  EXPECT_EQ(ReadFile(data.File("__5.qid")), "5: changed\r\n");
  EXPECT_FALSE(Exists(LocationAt(data.File("__8.qtp")))) << "a zero-filled record is dropped";

  ReportManager::The().SetReportPending();
  EXPECT_FALSE(Report()) << "nothing new: the reported results are not sent again";
  EXPECT_EQ(relay->Requests(), 1);
}

}  // namespace

namespace {

TEST_F(ReportManagerTest, DoWorkReportsAtMostOncePerIntervalUnlessForced) {
  ReportManager::The().DoWork();
  EXPECT_EQ(relay->Requests(), 0) << "nothing pending";
  content.Change(1, true);
  ReportManager::The().DoWork();
  ASSERT_EQ(relay->Requests(), 1);
  content.Change(2, true);
  ReportManager::The().SetReportPending();
  env.now = env.now + TimeInterval::Second() * 30;
  ReportManager::The().DoWork();
  EXPECT_EQ(relay->Requests(), 1) << "within the interval of the last attempt";
  ReportManager::The().ForceReport();
  ReportManager::The().DoWork();
  EXPECT_EQ(relay->Requests(), 2) << "forced";
  content.Change(3, true);
  ReportManager::The().SetReportPending();
  env.now = env.now - TimeInterval::Hour();
  ReportManager::The().DoWork();
  EXPECT_EQ(relay->Requests(), 3) << "a clock set back lets it through";
}

int Lines(const std::vector<std::string>& log, const std::string& text) {
  return int(std::count(log.begin(), log.end(), text));
}

// Passes ending every half second until the relay has more than `requests` posts or `limit`
// has passed; when the post that made it so was sent (the time of its pass).
Instant PassesUntilAPost(ReportManager& reports, FakeEnvironment& env, TestRelay& relay,
                         int requests, TimeInterval limit) {
  const Instant end = env.now + limit;
  while (relay.Requests() == requests && env.now < end) {
    env.now = env.now + TimeInterval::Millisecond() * 500;
    reports.SendChangesAfterPass();
    reports.DoWork();
  }
  return env.now;
}

TEST_F(ReportManagerTest, TheStepAfterAPassRunsWhilePendingAndHasOnlyTheGatesOfThePostAndTheRetry) {
  ReportManager& reports = ReportManager::The();
  content.Change(1, true);
  ASSERT_TRUE(reports.SendChangesAfterPass());
  ASSERT_EQ(relay->Requests(), 1);
  // Nothing pending: the passes that end neither enter the step nor build a report.
  env.verbose.clear();
  const int prepared = env.prepared;
  for (int second = 1; second <= 120; ++second) {
    env.now = env.now + TimeInterval::Second();
    for (int pass = 0; pass < 20; ++pass) {
      EXPECT_FALSE(reports.SendChangesAfterPass());
      reports.DoWork();
    }
  }
  EXPECT_EQ(Lines(env.verbose, "Entering Reporting Logic."), 0);
  EXPECT_EQ(env.prepared, prepared) << "no report was built";
  // A report that finds nothing to send holds back none after it: a change made in the next
  // pass goes in that pass.
  reports.SetReportPending();
  EXPECT_FALSE(reports.SendChangesAfterPass());
  ASSERT_FALSE(env.verbose.empty());
  EXPECT_EQ(env.verbose.back(), "Not sending report because nothing changed on client.");
  EXPECT_FALSE(reports.IsReportPending());
  env.now = env.now + TimeInterval::Millisecond() * 500;
  content.Change(2, true);
  EXPECT_TRUE(reports.SendChangesAfterPass());
  EXPECT_EQ(relay->Body(1), Header(2, 2) + Site("+2\r\n"));
  const Instant second = env.now;
  // A change 30 s after a post waits at the gate of the post, building nothing, and goes in
  // the first pass after the interval.
  env.now = second + TimeInterval::Second() * 30;
  content.Change(3, true);
  const int built = env.prepared;
  const Instant third = PassesUntilAPost(reports, env, *relay, 2, TimeInterval::Second() * 120);
  ASSERT_EQ(relay->Requests(), 3);
  EXPECT_EQ(third - second, TimeInterval::Millisecond() * 60500);
  EXPECT_EQ(env.prepared, built + 1) << "the refusals at the gate built nothing";
  EXPECT_EQ(relay->Body(2), Header(3, 3) + Site("+3\r\n"));
  // A post the relay refuses is tried again when the retry timer lets it: 60 s plus up to
  // half of that after the failure, whatever the attempts refused meanwhile.
  relay->SetPlan(R"({"report_status": "0"})");
  env.now = third + TimeInterval::Second() * 61;
  content.Change(4, true);
  EXPECT_FALSE(reports.SendChangesAfterPass());
  ASSERT_EQ(relay->Requests(), 4);
  const Instant failed = env.now;
  const Instant next = reports.GetRetryTimer().NextTry();
  relay->SetPlan(R"({"report_status": "1"})");
  const Instant retried = PassesUntilAPost(reports, env, *relay, 4, TimeInterval::Second() * 200);
  ASSERT_EQ(relay->Requests(), 5);
  EXPECT_GE(retried - failed, TimeInterval::Second() * 60);
  EXPECT_LE(retried - failed, TimeInterval::Millisecond() * 90500);
  EXPECT_GE(retried, next);
  EXPECT_LT(retried - next, TimeInterval::Millisecond() * 500)
      << "the first pass the retry timer lets through";
  EXPECT_EQ(relay->Body(4), Header(4, 4) + Site("+4\r\n"));
  EXPECT_FALSE(reports.IsReportPending());
}

// Between a post and the next allowed one, and while the retry timer runs, a waiting change
// does not bring the step into SendChanges at every pass: it is entered once, in the first
// pass its gates let through, which posts the change.
TEST_F(ReportManagerTest, TheStepWaitsForTheIntervalAndTheRetryWithoutEnteringAtEveryPass) {
  ReportManager& reports = ReportManager::The();
  const TimeInterval pass = TimeInterval::Millisecond() * 50;
  int passes = 0;
  // loopToo: the main loop's own report work runs at every pass as well.
  auto passesUntilAPost = [&](int requests, bool loopToo = false) {
    const Instant end = env.now + TimeInterval::Second() * 200;
    for (passes = 0; relay->Requests() == requests && env.now < end; ++passes) {
      env.now = env.now + pass;
      reports.SendChangesAfterPass();
      if (loopToo)
        reports.DoWork();
    }
    return env.now;
  };
  content.Change(1, true);
  ASSERT_TRUE(reports.SendChangesAfterPass());
  const Instant posted = env.now;
  env.now = posted + TimeInterval::Second() * 30;
  content.Change(2, true);
  env.verbose.clear();
  const Instant second = passesUntilAPost(1);
  ASSERT_EQ(relay->Requests(), 2);
  EXPECT_EQ(second - posted, TimeInterval::Second() * 60 + pass) << "the first pass after it";
  EXPECT_EQ(Lines(env.verbose, "Entering Reporting Logic."), 1);
  EXPECT_EQ(Lines(env.verbose,
                  "Not sending report because client minimum report interval has not yet been "
                  "reached."),
            0);
  EXPECT_EQ(relay->Body(1), Header(2, 2) + Site("+2\r\n"));
  // A refused post of `change`, the relay's `requests`-th and first refused one: the change
  // waits for the retry time, and goes in the first pass the timer lets through, the step
  // entered once. forced: another change comes and a report is forced during the wait, the
  // main loop's own report work running at every pass too.
  auto refusedThenRetried = [&](int change, int requests, bool forced) {
    relay->SetPlan(R"({"report_status": "0"})");
    env.now = env.now + TimeInterval::Second() * 61;
    content.Change(change, true);
    EXPECT_FALSE(reports.SendChangesAfterPass());
    ASSERT_EQ(relay->Requests(), requests);
    const Instant next = reports.GetRetryTimer().NextTry();
    relay->SetPlan(R"({"report_status": "1"})");
    env.verbose.clear();
    if (forced) {
      content.Change(change + 1, true);
      reports.ForceReport();
    }
    const Instant retried = passesUntilAPost(requests, forced);
    ASSERT_EQ(relay->Requests(), requests + 1);
    EXPECT_GT(passes, 1000) << "passes during the wait";
    EXPECT_GE(retried, next);
    EXPECT_LT(retried - next, pass) << "the first pass the retry timer lets through";
    EXPECT_EQ(Lines(env.verbose, "Entering Reporting Logic."), 1);
    EXPECT_EQ(Lines(env.verbose, "Not sending report; waiting for retry interval to timeout."), 0);
  };
  refusedThenRetried(3, 3, false);
  EXPECT_EQ(relay->Body(3), Header(3, 3) + Site("+3\r\n"));
  // Forced, the step goes through the gate of the post at once.
  content.Change(4, true);
  reports.ForceReport();
  env.now = env.now + pass;
  EXPECT_TRUE(reports.SendChangesAfterPass());
  // But not through the retry timer's: a forced report waits for it as an unforced one does,
  // neither the step nor the loop's own report work entering at every pass.
  refusedThenRetried(5, 6, true);
}

TEST_F(ReportManagerTest, WhatOnlyTheContentTellsOfIsBuiltAtOncePerIntervalWhileItStaysUnchanged) {
  ReportManager& reports = ReportManager::The();
  content.Change(1, true);
  ASSERT_TRUE(Report());
  // A property's period began: the content says so, no mark does.
  env.now = env.now + TimeInterval::Second() * 61;
  content.waiting = true;
  const int prepared = env.prepared;
  EXPECT_FALSE(reports.SendChangesAfterPass());
  EXPECT_EQ(env.prepared, prepared + 1) << "built at once";
  // Found unchanged: built again once the interval has passed, not at every pass.
  for (int half = 1; half <= 122; ++half) {
    env.now = env.now + TimeInterval::Millisecond() * 500;
    reports.SendChangesAfterPass();
  }
  EXPECT_EQ(env.prepared, prepared + 2);
  // A change goes at once all the same.
  content.Change(2, true);
  EXPECT_TRUE(reports.SendChangesAfterPass());
  EXPECT_EQ(relay->Requests(), 2);
}

TEST_F(ReportManagerTest, TheTestBuildAbortsWhereTheStepSkipsAReportThatHoldsAChange) {
  // A forked child, not a new run of the program: the relay the fixture starts would hold
  // the child's output open.
  GTEST_FLAG_SET(death_test_style, "fast");
  ReportManager& reports = ReportManager::The();
  content.Change(1, true);
  ASSERT_TRUE(Report());
  env.now = env.now + TimeInterval::Second() * 61;
  // A change that no writer marked.
  content.items[2] = FakeContent::Item{true, true};
  ORV_EXPECT_DEATH(reports.SendChangesAfterPass(),
                   "report step skipped while a report had changes to send");
  // Marked, it goes.
  MarkReportPending();
  EXPECT_TRUE(reports.SendChangesAfterPass());
}

TEST_F(ReportManagerTest, AChangeTheCheckBuildMadeItselfGoesInTheNextReport) {
  ReportManager& reports = ReportManager::The();
  content.Change(1, true);
  ASSERT_TRUE(Report());
  env.now = env.now + TimeInterval::Second() * 61;
  // Nothing waits; the check's build runs the action analyses, and one of them finds the
  // action relevant now.
  content.relevantAtTheAnalysis = 2;
  EXPECT_FALSE(reports.SendChangesAfterPass()) << "the check posts nothing";
  EXPECT_TRUE(reports.IsReportPending());
  EXPECT_TRUE(reports.SendChangesAfterPass());
  ASSERT_EQ(relay->Requests(), 2);
  EXPECT_EQ(relay->Body(1), Header(2, 2) + Site("+2\r\n"));
}

// A report that finds nothing to send is done with what it saw and with what its own thread
// marked while it was built (its bookkeeping): the passes after it build nothing. A mark
// another thread made meanwhile is a change it may have missed: that waits for the next report.
TEST_F(ReportManagerTest, AReportThatFoundNothingLeavesPendingWhatAnotherThreadMarked) {
  ReportManager& reports = ReportManager::The();
  content.Change(1, true);
  ASSERT_TRUE(Report());
  env.now = env.now + TimeInterval::Second() * 61;
  struct Case {
    const char* name;
    std::function<void()> duringTheBuild;
    bool pendingAfter;
  } cases[] = {
      {"its own thread's mark", [] { MarkReportPending(); }, false},
      {"another thread's mark", [] { std::thread([] { MarkReportPending(); }).join(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.SetReportPending();
    content.duringTheBuild = c.duringTheBuild;
    const int prepared = env.prepared;
    EXPECT_FALSE(reports.SendChangesAfterPass());
    content.duringTheBuild = nullptr;
    EXPECT_EQ(env.prepared, prepared + 1);
    EXPECT_EQ(env.verbose.back(), "Not sending report because nothing changed on client.");
    EXPECT_EQ(reports.IsReportPending(), c.pendingAfter);
    for (int pass = 0; pass < 10; ++pass) {
      env.now = env.now + TimeInterval::Millisecond() * 500;
      reports.SendChangesAfterPass();
    }
    EXPECT_EQ(env.prepared, prepared + (c.pendingAfter ? 2 : 1))
        << "a report is built again only for the other thread's mark";
    EXPECT_FALSE(reports.IsReportPending());
  }
  EXPECT_EQ(relay->Requests(), 1);
}

TEST_F(ReportManagerTest, AReportRefusedMidPassGoesWhenThatPassEnds) {
  ReportManager& reports = ReportManager::The();
  // A full report is needed and pending, and each pass over the content outlasts many loop
  // steps: DoWork's attempts fall mid-pass, where a full report must wait.
  content.Change(1, true);
  reports.SetRefreshPending();
  reports.SetReportPending();
  content.completedPass = false;
  const Instant start = env.now;
  for (int step = 1; step <= 400 && relay->Requests() == 0; ++step) {  // 200 s
    env.now = env.now + TimeInterval::Millisecond() * 500;
    reports.DoWork();
    if (step % 20 == 0) {  // a pass ends every 10 s
      content.completedPass = true;
      reports.SendChangesAfterPass();
      content.completedPass = false;
    }
  }
  ASSERT_EQ(relay->Requests(), 1) << "the full report waits for a pass, not for ever";
  EXPECT_EQ(relay->Body(0), Header(0, 1) + Site("+1\r\n"));
  EXPECT_EQ(env.now - start, TimeInterval::Second() * 10) << "the first pass's end";
  // So does a change while a merge runs; then the step keeps to the interval again.
  content.Change(2, true);
  content.completedPass = true;
  content.merging = true;
  env.now = env.now + TimeInterval::Second() * 61;
  EXPECT_FALSE(reports.SendChangesAfterPass());
  content.merging = false;
  env.now = env.now + TimeInterval::Second();
  EXPECT_TRUE(reports.SendChangesAfterPass()) << "the pass after the merge";
  content.Change(3, true);
  env.now = env.now + TimeInterval::Second();
  EXPECT_FALSE(reports.SendChangesAfterPass()) << "within the interval of that post";
  EXPECT_EQ(relay->Requests(), 2);
}

TEST_F(ReportManagerTest, AWaitingRestartEndsOneAttemptPerIntervalAndSaysSoOnce) {
  ReportManager& reports = ReportManager::The();
  content.Change(1, true);
  ASSERT_TRUE(Report());
  // A restart the user accepted waits, and a report is forced.
  content.Change(2, true);
  reports.ForceReport();
  env.restartPending = true;
  const std::string aborted = "Report aborted with restart command pending";
  for (int half = 1; half <= 130; ++half) {  // passes over 65 s, the step after each first
    env.now = env.now + TimeInterval::Millisecond() * 500;
    if (half % 2 == 0) {
      reports.DoWork();
      reports.SendChangesAfterPass();
    } else {
      reports.SendChangesAfterPass();
      reports.DoWork();
    }
  }
  EXPECT_EQ(Lines(env.clientLog, aborted), 2) << "at once, and after the interval";
  EXPECT_EQ(relay->Requests(), 1);
  // The restart taken, the forced report goes at once.
  env.restartPending = false;
  env.now = env.now + TimeInterval::Millisecond() * 500;
  reports.DoWork();
  EXPECT_EQ(relay->Requests(), 2);
  EXPECT_EQ(Lines(env.clientLog, aborted), 2);
}

TEST_F(ReportManagerTest, ACryptoErrorWithOptionalEncryptionSendsExactlyTheNextReportInTheClear) {
  OpensslFolder dir;
  std::string serverKey, serverCert, clientKey, clientCert;
  MakeIdentity(dir, "server", "/CN=Report Encryption", serverKey, serverCert);
  MakeIdentity(dir, "client", "/CN=Client 4711", clientKey, clientCert);
  std::string otherKey = dir.MakeKey("other");
  env.encryptionCompatible = true;
  env.signedCompatible = true;
  env.encryptionCertificate = serverCert;
  env.credentials.certificate = ReadCertificateFile(clientCert);
  // A key that does not belong to the certificate: the signature cannot be made.
  env.credentials.privateKey = ReadKeyFile(otherKey);
  content.Change(5, true);
  EXPECT_FALSE(Report());
  EXPECT_EQ(relay->Requests(), 0);
  ASSERT_GE(env.clientLog.size(), 2u);
  EXPECT_EQ(
      env.clientLog[env.clientLog.size() - 2].rfind("Openssl error while building report: ", 0), 0u)
      << env.clientLog[env.clientLog.size() - 2];
  EXPECT_EQ(env.clientLog.back(), "Encryption: crypto error; the next report is sent in cleartext");

  env.credentials.privateKey = ReadKeyFile(clientKey);
  ASSERT_TRUE(Report());
  EXPECT_EQ(relay->Body(0).rfind("MIME-Version: 1.0", 0), 0u) << "signed, in the clear";
  content.Change(6, true);
  ASSERT_TRUE(Report());
  EXPECT_EQ(relay->Body(1).substr(0, 8), std::string("##SE001\0", 8)) << "encrypted again";
}

}  // namespace

namespace {

TEST_F(ReportManagerTest, APartialRefreshResendsFromItsStartAndAFullOneWins) {
  content.Change(1, true);
  ASSERT_TRUE(Report());  // sequence 1, full
  content.Change(2, true);
  ASSERT_TRUE(Report());  // sequence 2
  ReportManager::The().SetPartialRefresh(2);
  EXPECT_EQ(content.absoluteMarks, 2) << "the first report and the partial refresh";
  ASSERT_TRUE(Report());
  EXPECT_EQ(relay->Body(2), Header(2, 3) + Site("=1\r\n=2\r\n"));

  ReportManager::The().SetRefreshPending();
  ReportManager::The().SetPartialRefresh(3);  // ignored while the full one is pending
  ASSERT_TRUE(Report());
  EXPECT_EQ(relay->Body(3), Header(0, 4) + Site("=1\r\n=2\r\n"));
  EXPECT_EQ(OptionsManager::The().GetLastFullReportSequenceNumber(), 4u);
}

TEST_F(ReportManagerTest, TheRetryTimerTakesNewSettingsAfterAnHour) {
  content.Change(1, true);
  ASSERT_TRUE(Report());
  SetClientSetting("_ORVClient_Report_MinimumInterval", "300");
  relay->SetPlan(R"({"report_status": "0"})");
  content.Change(2, true);
  EXPECT_FALSE(Report(301));
  TimeInterval delay = ReportManager::The().GetRetryTimer().NextTry() - env.now;
  EXPECT_LT(delay, TimeInterval::Second() * 90) << "still the old first-failure delay";
  ReportManager::The().ResetLastReportFailureTime();
  EXPECT_FALSE(Report(3601));
  delay = ReportManager::The().GetRetryTimer().NextTry() - env.now;
  EXPECT_GE(delay, TimeInterval::Second() * 300) << "the new minimum interval";
}

TEST_F(ReportManagerTest, PostedEncryptedReportsAreCopiedOnce) {
  OpensslFolder dir;
  std::string serverKey, serverCert;
  MakeIdentity(dir, "server", "/CN=Report Encryption", serverKey, serverCert);
  env.encryptionCompatible = true;
  env.encryptionCertificate = serverCert;
  ASSERT_TRUE(services.GlobalOptions().SetFileLocation(U8("EncryptedCarbonCopyPath"),
                                                       LocationAt(storage.File("sent"))));
  content.Change(1, true);
  ASSERT_TRUE(Report());
  EXPECT_EQ(ReadFile(storage.File("sent/00000001.enc")), relay->Body(0));
  relay->SetPlan(R"({"report_status": "0"})");
  content.Change(2, true);
  EXPECT_FALSE(Report());
  EXPECT_FALSE(Exists(LocationAt(storage.File("sent/00000002.enc")))) << "only posted reports";
}

}  // namespace

namespace {

TEST_F(ReportManagerTest, AnAcceleratedUserInterfaceGoesFirstForAWhile) {
  content.Change(1, true);
  env.accelerate = true;
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(Report(61)) << i;
  EXPECT_EQ(relay->Requests(), 0);
  // Five skips and more than five minutes: one report goes through.
  EXPECT_TRUE(Report(61));
  // A running action does not wait for the interface.
  content.Change(2, true);
  env.actionRunning = true;
  EXPECT_TRUE(Report(61));
  EXPECT_EQ(relay->Requests(), 2);
}

}  // namespace

namespace {

TEST_F(ReportManagerTest, OptionalEncryptionWithoutACertificateGoesInTheClearAndSaysSoOnce) {
  env.encryptionCompatible = true;
  content.Change(1, true);
  ASSERT_TRUE(Report());
  content.Change(2, true);
  ASSERT_TRUE(Report());
  EXPECT_EQ(relay->Body(1), Header(2, 2) + Site("+2\r\n"));
  EXPECT_EQ(std::count(env.clientLog.begin(), env.clientLog.end(),
                       "Encryption: optional encryption with no certificate; reports in cleartext"),
            1);
}

TEST_F(ReportManagerTest, NoReportWhileAQuarantineIsPending) {
  struct QuarantineEnvironment : FakeEnvironment {
    bool QuarantinePending() override { return true; }
  } quarantined;
  ReportManager::The().SetEnvironment(&quarantined);
  content.Change(1, true);
  ReportManager::The().ForceReport();
  ReportManager::The().DoWork();
  EXPECT_EQ(relay->Requests(), 0);
  EXPECT_TRUE(quarantined.verbose.empty()) << "not even the reporting logic is entered";
  ReportManager::The().SetEnvironment(&env);
}

}  // namespace

}  // namespace orv::reports
