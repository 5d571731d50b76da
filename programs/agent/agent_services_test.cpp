// What start-up installs for the layers below the agent: the battery flags the power save
// reads, the wake-on-LAN subnet and DNS name that the network inspectors answer with, and
// the message index as the site allow-list's restart of evaluation walks it.
#include "programs/agent/agent_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/control/control_commands.h"
#include "runtime/control/control_manager.h"
#include "runtime/control/skip_for_child_ui.h"
#include "runtime/control/options_manager.h"
#include "runtime/control/options_manager_services.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/network/selected_server.h"
#include "exchange/relay/host_name_lookups.h"
#include "foundation/base/errors/no_such_object.h"
#include "runtime/control/evaluation_pacing.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/advice_pool.h"
#include "testing/content/advice_list_test_fixture.h"
#include "content/evaluation/velkor_context.h"
#include "inspectors/agent/agent_state_areas.h"
#include "inspectors/hardware/cloud_context.h"
#include "testing/net/loopback_peers.h"
#include "foundation/files/storage_path.h"
#include "testing/relevance/expression_table.h"
#include "exchange/reports/property_manager.h"
#include "ui/agent/page_relevance.h"
#include "ui/agent/pelm_offer_manager.h"
#include "content/evaluation/background_evaluation_services.h"
#include "agent/service/neighbour_services.h"
#include "exchange/relay/registration_manager.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/setting_value.h"
#include "runtime/control/diagnostic_log.h"
#include "trust/transcoding/client_transcode.h"
#include "ui/agent/ui_interface.h"

using namespace orv::agent_ui;
using namespace orv::reports;
using namespace orv::relay;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::hardware;
using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::values;
using namespace orv::service;

namespace orv::orvclient {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace {

class AgentServices : public AdviceListFixture {
 protected:
  void SetUp() override {
    AdviceListFixture::SetUp();
    ResetOptionsManagerState();
    InstallAgentServices();
  }
  void TearDown() override {
    // The pool holds the place it stopped at, in sites the fixture is about to destroy.
    AdvicePool::DestroyAll();
    UninstallAgentServices();
    ResetOptionsManagerState();
    AdviceListFixture::TearDown();
  }
  static std::string Text(const inspector_string& s) { return StringOf(s.Ref()); }
};

// The agent's evaluation context answers the cloud inspectors itself: with no guess it asks
// the metadata services (here a loopback peer in their place), AWS first.
TEST_F(AgentServices, TheEvaluationContextAsksTheMetadataServices) {
  ORV_REQUIRE_TOOL("python3");
  ScriptedHttpPeer peer(R"({"lifetime": 60, "connections": [
      {"exchanges": [{"status": 404, "headers": [["Content-Length", "0"]]}]},
      {"exchanges": [{"status": 200, "headers": [["Content-Length", "7"]], "body": "{\"a\":1}"}]}]})");
  CloudEndpoints endpoints;
  endpoints.aws = peer.Url("");
  endpoints.google = peer.Url("");
  endpoints.azure = peer.Url("/metadata/instance");
  SetCloudEndpointsOverride(&endpoints);
  // The answers pass through the global data folder, which start-up makes.
  const std::string global(
      reinterpret_cast<const char*>(StoragePath::GetGlobalLocation().LibPath().begin()));
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(global)), 0);
  ASSERT_NE(AdviceListReceiver::context, nullptr);
  const auto* cloud = dynamic_cast<const InspectorCloudContext*>(AdviceListReceiver::context);
  ASSERT_NE(cloud, nullptr);
  CloudData data = cloud->GetCloudInspectorData(CloudProviderName::Unknown);
  SetCloudEndpointsOverride(nullptr);
  EXPECT_EQ(data.provider, CloudProviderName::AmazonWebServices);
  EXPECT_EQ(std::string(data.document.Ref().begin(), data.document.Ref().end()), "{\"a\":1}");
  EXPECT_EQ(peer.Accepted(), 2);
  EXPECT_FALSE(ControlManager::The().GetStopRequest());
}

// A change of the communication settings has the cloud inspectors ask again; their next
// answer clears the request, also for a candidate that needs no request.
TEST_F(AgentServices, ARefreshRequestReachesTheCloudArea) {
  const auto* cloud = dynamic_cast<const InspectorCloudContext*>(AdviceListReceiver::context);
  ASSERT_NE(cloud, nullptr);
  EXPECT_FALSE(cloud->GetCloudDataRefresh());
  RequestCloudDataRefresh();
  EXPECT_TRUE(cloud->GetCloudDataRefresh());
  EXPECT_EQ(cloud->GetCloudInspectorData(CloudProviderName::OnPremises).provider,
            CloudProviderName::OnPremises);
  EXPECT_FALSE(cloud->GetCloudDataRefresh());
}

TEST_F(AgentServices, TheBatteryFlagsComeFromThePlatformQuery) {
  const auto& battery = ControlManager::The().Hooks().batteryFlags;
  ASSERT_TRUE(battery);
  std::int32_t flags = 0;
  ASSERT_TRUE(battery(flags));
  EXPECT_EQ(flags, 0x81);  // full charge, plugged in
}

TEST_F(AgentServices, TheWakeOnLanSubnetIsTheOneTheRegistrationReported) {
  OptionsManager& options = OptionsManager::The();
  struct Case {
    const char* netInfo;
    const char* cidr;  // null: none
  } cases[] = {
      {"00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1", "10.1.0.0/16"},
      {"00-11-22-33-44-55^fe80::1:2/64_0", "fe80::/64"},
      {"not an adapter", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netInfo);
    options.SetListenPort(options.ListenPort(), TextRef(c.netInfo));
    if (c.cidr != nullptr)
      EXPECT_EQ(Text(SubnetCidrString()), c.cidr);
    else
      EXPECT_THROW(SubnetCidrString(), NoSuchObject);
  }
}

TEST_F(AgentServices, TheClientAnswersFromTheRegistrationAndTheEvaluationManager) {
  const VelkorContext* context = AdviceListReceiver::context;
  ASSERT_NE(context, nullptr);
  StoragePath::SetExecutableLocation(LocationAt("/proc/self/exe"));
  auto evaluate = [&](const std::string& text) {
    return expression_table::Evaluate(text, {}, context);
  };
  OptionsManager& options = OptionsManager::The();
  options.SetListenPort(options.ListenPort(), TextRef(""));
  EXPECT_EQ(evaluate("exists registration address of client"), "boolean: False");
  options.SetListenPort(options.ListenPort(), TextRef("00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1"));
  EXPECT_EQ(evaluate("registration cidr address of client"), "string: 10.1.2.3/16");
  EXPECT_EQ(evaluate("registration subnet address of client"), "ipv4or6 address: 10.1.0.0");
  EXPECT_EQ(evaluate("registration mac address of client"), "string: 00-11-22-33-44-55");
  // Registering again through another interface changes the answers at once.
  options.SetListenPort(options.ListenPort(), TextRef("0a-11-22-33-44-55^fe80::1:2/64_0"));
  EXPECT_EQ(evaluate("registration address of client"), "ipv4or6 address: fe80:0:0:0:0:0:1:2");
  EXPECT_EQ(evaluate("registration mac address of client"), "string: 0a-11-22-33-44-55");

  // 2040-01-01 00:00:00 GMT, later than anything the manager recorded before.
  EvaluationManager::The().SetLastReportTime(Instant(2208988800LL * 1000000));
  EXPECT_EQ(evaluate("last report time of client = \"1 Jan 2040 00:00:00 +0000\" as time"),
            "boolean: True");
}

TEST_F(AgentServices, TheDnsNameIsTheHostDatabasesName) {
  char* found = nullptr;
  if (GetDnsDomainName(&found, &std::malloc, false)) {
    const std::string expected = found;
    std::free(found);
    EXPECT_EQ(Text(DnsName_of_world()), expected);
  } else {
    EXPECT_THROW(DnsName_of_world(), NoSuchObject);
  }
}

TEST_F(AgentServices, TheAllowListRestrictsTheMessagesOfSitesOutsideItAndFreesThemAgain) {
  Site* outside = MakeSite("outside", SiteType());
  Site* allowed = MakeSite("allowed", SiteType());
  ASSERT_NE(outside, nullptr);
  ASSERT_NE(allowed, nullptr);
  MessageFile* outsideFile = FileOf(*outside, "n.txt", {"<a/>", "<b/>"}, 100);
  FileOf(*allowed, "a.txt", {"<c/>"}, 200);
  ASSERT_EQ(index().Count(), 3u);
  for (std::uint32_t i = 0; i < index().Count(); ++i)
    index().At(i).SetRelevant(true, i, kRelevanceEvaluated);
  const auto relevant = [](std::uint32_t i) { return index()[i].Has(MessageFlag::relevant); };

  // The list names one site: the other's relevant messages are restricted.
  OptionsManager& options = OptionsManager::The();
  options.SetOldLockAvailableSites({});
  options.SetLockAvailableSites({allowed->SiteLocator()});
  recorder.calls.clear();
  EvaluationManager::The().RestartLockedSites();
  EXPECT_FALSE(relevant(0));
  EXPECT_FALSE(relevant(1));
  EXPECT_TRUE(relevant(2));
  int restricted = 0;
  for (const std::string& call : recorder.calls)
    if (call.find("reason 2") != std::string::npos)
      ++restricted;
  EXPECT_EQ(restricted, 2);

  // The list goes: the freed site's messages are evaluated anew, the other's keep theirs.
  const InspectionFingerprint evaluated{7, 7, 7, 7};
  for (std::uint32_t i = 0; i < index().Count(); ++i)
    index().At(i).SetFingerprint(evaluated);
  options.SetOldLockAvailableSites({allowed->SiteLocator()});
  options.SetLockAvailableSites({});
  outsideFile->SetUnprocessed(false);
  EvaluationManager::The().RestartLockedSites();
  EXPECT_TRUE(outsideFile->Unprocessed());  // read again
  EXPECT_EQ(index()[0].Fingerprint(), kNoFingerprint);
  EXPECT_EQ(index()[1].Fingerprint(), kNoFingerprint);
  EXPECT_EQ(index()[2].Fingerprint(), evaluated);
  EXPECT_TRUE(relevant(2));
}

// The UI pages reach the agent's inspectors: the registration answers appear in the page.
TEST_F(AgentServices, UIPagesAreEvaluatedInTheAgentsContext) {
  StoragePath::SetExecutableLocation(LocationAt("/proc/self/exe"));
  OptionsManager& options = OptionsManager::The();
  options.SetListenPort(options.ListenPort(), TextRef("00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1"));
  AutoUString<UTF8> page =
      PreprocessHTMLEscapedRelevance(U8("<p><?relevance registration mac address of client?></p>"));
  EXPECT_EQ(StringOf(page), "<p>00-11-22-33-44-55</p>");
}

// A restart the user accepted in the UI holds property evaluation until it begins.
TEST_F(AgentServices, PropertyEvaluationYieldsToARestartTheUserAccepted) {
  std::atomic<bool>& mark = GetIOManToCtrlManQueue().restartCommand;
  mark = false;
  EXPECT_FALSE(GetPropertyManagerServices().RestartWaiting());
  mark = true;
  EXPECT_TRUE(GetPropertyManagerServices().RestartWaiting());
  mark = false;
  EXPECT_FALSE(GetPropertyManagerServices().RestartWaiting());
}

// When acceleration for the UI ends, the tasks it held back are counted from nothing again.
TEST_F(AgentServices, TheEndOfAccelerationResetsTheSkipCounters) {
  SkipForChildUI report("report", 5, 5);
  EXPECT_TRUE(report.Skip());
  ControlManagerHooks& hooks = ControlManager::The().Hooks();
  ASSERT_TRUE(hooks.resetChildUISkipCounters);
  hooks.resetChildUISkipCounters();
  EXPECT_EQ(report.Skips(), 0u);
}

std::string Setting(const char* name) {
  AutoUString<UTF8> text;
  bool found = false;
  if (!orv::settings::GetSettingValueString(TextRef<UTF8>(name), text, found) || !found)
    return "<absent>";
  return StringOf(text);
}

void SetSetting(const char* name, const std::string& value) {
  ASSERT_TRUE(orv::settings::SetSettingValueString(TextRef<UTF8>(name), TextRef<UTF8>(value)));
  orv::settings::SetOptionChanged(TextRef<UTF8>(name));
}

// The background evaluation asks the agent, not the content layer's stand-ins: the options
// manager's settings and computer id, the action engine's action of interest, the offer
// manager's mode and the registration manager's server date.
TEST_F(AgentServices, TheBackgroundEvaluationAsksTheAgent) {
  BackgroundEvaluationServices& services = BackgroundEvaluationServices::The();
  OptionsManager& options = OptionsManager::The();

  options.SetComputerId(4242);
  EXPECT_EQ(services.ComputerId(), 4242u);

  SetSetting("_ORVClient_Resource_EnableSideLineOptimization", "0");
  EXPECT_FALSE(services.EnableSideLineOptimization());

  services.RelevanceResetFailed("targetGuard of 'news' pragle 7");
  EXPECT_EQ(Setting("_ORVClient_EngineFailure_Content"), "targetGuard of 'news' pragle 7");
  EXPECT_NE(Setting("_ORVClient_EngineFailure_Time"), "<absent>");

  auto& interest = NeighbourServices::The().actions.getActionOfInterestIndex;
  interest = [](std::uint32_t& i) {
    i = 12;
    return true;
  };
  EXPECT_EQ(services.ActionOfInterestIndex(), 12u);
  interest = [](std::uint32_t&) { return false; };
  EXPECT_EQ(services.ActionOfInterestIndex(), 0xFFFFFFFFu);
  interest = nullptr;

  PelmOfferManager::The().SetPelmV3(true);
  EXPECT_TRUE(services.OffersVersion3());
  PelmOfferManager::The().SetPelmV3(false);
  EXPECT_FALSE(services.OffersVersion3());

  // An end time is measured against the relay's date as the last registration gave it.
  RegistrationManager::The().CorrectTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"), false,
                                         Instant::Now());
  const struct {
    const char* endTime;
    bool gmt, expired;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:36 +0000", true, true},
      // Long past by the computer's clock, still ahead by the relay's.
      {"Sun, 06 Nov 1994 09:49:37 +0000", true, false},
      {"06 Nov 1994 10:49:37 +0100", false, false},
      {"not a date", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(services.IsExpired(TextRef<UTF8>(c.endTime), c.gmt), c.expired) << c.endTime;
  ResetRegistrationManagerState();
}

// The pacing's processing flags are the background evaluation's: the mode it sets chooses
// the pool's resume point, and the pool's note that the last unprocessed file went in that
// mode keeps the mode on for one more update, which clears the note.
TEST_F(AgentServices, TheProcessingFlagsAreTheBackgroundEvaluations) {
  ResumeState& resume = AdvicePool::The().GetResumeState();
  EvaluationManager& manager = EvaluationManager::The();
  auto& busy = NeighbourServices::The().actions.isActiveAction;
  busy = [] { return false; };

  manager.SetProcessingAction();
  EXPECT_TRUE(resume.processingAction);
  EXPECT_TRUE(manager.GetProcessingAction());
  EXPECT_EQ(&resume.Selected(), &resume.points[0]);

  resume.actionUnprocessedDone = true;
  manager.UpdateProcessingAction();
  EXPECT_TRUE(manager.GetProcessingAction());
  EXPECT_FALSE(resume.actionUnprocessedDone);

  manager.UpdateProcessingAction();
  EXPECT_FALSE(manager.GetProcessingAction());
  EXPECT_FALSE(resume.processingAction);
  EXPECT_EQ(&resume.Selected(), &resume.points[1]);
  busy = nullptr;
}

// The evaluation's events are the diagnostic log's lines at its detail level.
TEST_F(AgentServices, TheBackgroundEvaluationsEventsAreDiagnosticLogLines) {
  TempFolder folder;
  const std::string events = folder.File("events.txt");
  SetSetting("_ORVClient_EMsg_Detail", "2000");
  SetSetting("_ORVClient_EMsg_File", events);
  EMsg::SetLogDetail();
  BackgroundEvaluationServices& services = BackgroundEvaluationServices::The();
  EXPECT_EQ(services.LogDetail(), 2000u);
  const struct {
    EvaluationEvent event;
    const char* detail;
    const char* line;
  } cases[] = {
      {EvaluationEvent::finishedSite, "news", "Evaluation complete for site: news"},
      {EvaluationEvent::sideLinedFile, "a.zqf", "SideLined file: a.zqf"},
      {EvaluationEvent::unSideLinedFile, "a.zqf", "UnSideLined file: a.zqf"},
      {EvaluationEvent::resumeSkipSite, "news", "Evaluation resuming, skipping site: news"},
      {EvaluationEvent::resumeNoSite, "",
       "Evaluation resuming, Saved site not found or changed, resuming at start of site loop"},
      {EvaluationEvent::resumeSiteNotMarked, "news",
       "Evaluation resume postponed, site not marked for evaluation: news"},
      {EvaluationEvent::resumeAtSite, "news", "Evaluation resuming at site: news"},
      {EvaluationEvent::resumeSkipFile, "a.zqf", "Evaluation resuming, skipping file: a.zqf"},
      {EvaluationEvent::resumeAtFile, "a b.zqf 120", "Evaluation resuming at file: a b.zqf"},
      {EvaluationEvent::resumeNoFile, "",
       "Evaluation resuming, Saved file not found or changed, resuming at start of file loop"},
      {EvaluationEvent::resumeAtOffset, "120", "Evaluation resuming at 120"},
      {EvaluationEvent::fileTime, "Evaluate unprocessed file news/a.zqf",
       "Evaluate unprocessed file news/a.zqf"},
      {EvaluationEvent::suspend, "news /sites/news/a b.zqf 120 1",
       "Evaluation stopped, saving site and file: news, /sites/news/a b.zqf, offset = 120 "
       "(Action site resume point)"},
      {EvaluationEvent::suspend, "news (none) 0 0",
       "Evaluation stopped, saving site and file: news, <no file>, offset = 0"},
      {EvaluationEvent::resetResumeState, "", "Evaluation resume state reset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(RunCommand("rm -f " + ShellQuote(events)), 0);
    services.Diagnostic(c.event, c.detail);
    std::string written = ReadFile(events);
    // One line: the time stamp, then the event's text.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
    // The log ends each line with a blank before its line feed.
    while (!written.empty() && (written.back() == '\n' || written.back() == ' '))
      written.pop_back();
    EXPECT_GE(written.size(), std::string(c.line).size()) << written;
    EXPECT_EQ(written.substr(written.size() - std::string(c.line).size()), c.line) << written;
  }
  SetSetting("_ORVClient_EMsg_Detail", "0");
  EMsg::SetLogDetail();
  EXPECT_EQ(services.LogDetail(), 0u);
}

// A conversion that fails is a debug-flagged log record of the UI I/O manager's queue to the
// control manager while the manager runs (before it starts there is nowhere to queue it).
TEST(AgentTranscodeServices, AFailedConversionIsQueuedForTheControlManagerWhileTheUIRuns) {
  transcoding::client_transcode_internal::ResetForTesting();
  InstallAgentTranscodeServices();
  const auto failing = [] {
    AutoUString<Local8Bit> out;
    // Before the transcoding is configured only US-ASCII converts.
    EXPECT_FALSE(transcoding::ClientUTF8ToLocal(U8("caf\xc3\xa9"), out, "agent test"));
  };
  UIDataQueue& toControl = GetIOManToCtrlManQueue();
  std::list<std::unique_ptr<UIData>> drained;
  toControl.ReadMessages(drained);
  failing();
  EXPECT_FALSE(toControl.PeekPendingMessage());

  agent_ui::IOManConfig config;
  config.uiProgram = "/nonexistent";
  config.logins = [] { return std::vector<system::SessionInfo>(); };
  agent_ui::UIMainInitialize(config);
  failing();
  std::vector<std::string> logged;
  drained.clear();
  toControl.ReadMessages(drained);
  for (const std::unique_ptr<UIData>& record : drained)
    if (record->GetKind() == UIData::LogRecord) {
      const auto& log = static_cast<const UILogData&>(*record);
      const std::string text = StringOf(log.message.Ref());
      if (log.debug && text.find("transcoding UTF8ToLocal in agent test") != std::string::npos)
        logged.push_back(text);
    }
  agent_ui::TerminateUI();
  transcoding::SetClientTranscodeServices(nullptr);
  transcoding::client_transcode_internal::ResetForTesting();
  EXPECT_EQ(logged.size(), 1u);
}

}  // namespace

}  // namespace orv::orvclient
