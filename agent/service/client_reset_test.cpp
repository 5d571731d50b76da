// Client reset over a real storage folder and settings root with the example deployment's
// action masthead. Each run of the agent's pieces is a child process (a stop request and
// the site registry last for the life of a process): one start makes the folder, one start
// resets it, and a further start reads what the reset left, as the next start of the agent
// would.

#include "agent/service/client_reset.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "agent/service/neighbour_services.h"
#include "agent/service/site_initialization.h"
#include "relevance/engine/inspector_expression.h"
#include "foundation/settings/platform_defaults.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/setting_store.h"
#include "foundation/settings/subsection_store.h"
#include "foundation/charsets/encoding_startup.h"
#include "trust/registry/site.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/agent/fake_evaluation_services.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/relay/relay_selection_support.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::charsets;
using namespace orv::settings;

namespace {

std::string Text(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}

using Facts = std::map<std::string, std::vector<std::string>>;

std::string Fact(const Facts& facts, const std::string& key) {
  auto it = facts.find(key);
  return it == facts.end() || it->second.empty() ? "<none>" : it->second.front();
}

// A date the deployment's settings carry (2023).
const Instant kServerDate(1700000000000000LL);

class ClientResetTest : public ClientLogFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    ClientLogFixture::SetUp();
    ORV_REQUIRE_TOOL("openssl");
    StartCryptoForTests();
    InitializeICU();
    InitializeEncoding("US-ASCII", true);
    WriteFile(MastheadPath(), MastheadFixtures::The().Bytes("actionsite.masthead"));
    ::setenv("ORVClientActionMastheadPath", MastheadPath().c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
    SetSetting("_ORVClient_EMsg_Detail", 100);
    SetTextSetting("_ORVClient_EMsg_File", EventFile());
  }
  void TearDown() override {
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
    ClientLogFixture::TearDown();
  }
  std::string MastheadPath() const { return root.Path() + "/actionsite.azqm"; }
  std::string EventFile() const { return root.Path() + "/events.log"; }

  // The agent's start (Initialize) in a child process, then work; the facts it writes.
  Facts Start(const std::function<void(std::ostream&)>& work = nullptr) {
    const std::string factsPath = root.Path() + "/facts";
    ::unlink(factsPath.c_str());
    pid_t child = ::fork();
    if (child == 0) {
      try {
        static FakeEvaluationServices evaluation;
        InstallEvaluationServices(&evaluation);
        static FakeRelaySelection relaySelection;
        orv::relay::SetRelaySelectionServices(&relaySelection);
        InstallGuardExpressionEngine();
        static AgentSiteServices sites;
        orv::registry::SiteServices::Install(&sites);
        orv::registry::SiteAddingServices::Install(&sites);
        EMsg::SetLogDetail();
        std::ofstream out(factsPath);
        out << "initialized " << Initialize() << "\n";
        if (work)
          work(out);
        for (Site* s = Site::First(); s != nullptr; s = s->Next())
          out << "site " << Text(s->Name()) << "\n";
        Site* action = NeighbourServices::The().GetActionSite();
        out << "action " << (action ? Text(action->Name()) : std::string("<null>")) << "\n";
      } catch (const std::exception& e) {
        std::ofstream(factsPath, std::ios::app) << "exception " << e.what() << "\n";
      } catch (...) {
        std::ofstream(factsPath, std::ios::app) << "exception <unknown>\n";
      }
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Facts facts;
    std::istringstream lines(ReadFile(factsPath));
    for (std::string line; std::getline(lines, line);) {
      const size_t blank = line.find(' ');
      facts[line.substr(0, blank)].push_back(blank == std::string::npos ? ""
                                                                        : line.substr(blank + 1));
    }
    EXPECT_EQ(Fact(facts, "exception"), "<none>");
    return facts;
  }

  static void Put(const char* section, const char* name) {
    ASSERT_TRUE(settings::UnixPlatform::ORVSettingStore().Set(
        TextRef(std::string(section)), TextRef(std::string(name)), U8("1"), kServerDate, nullptr));
  }
  // Reads the settings files afresh: a child process wrote them.
  static bool Has(const char* section, const char* name) {
    ResetRegistrySimulator();
    UnixSettingIterator it = settings::UnixPlatform::ORVSettingStore().IteratorForSingleItem(
        TextRef(std::string(section)), TextRef(std::string(name)));
    return !it.AtEnd() && it.Current().Exists() && !it.Current().Deleted();
  }
  // Whether a setting of an earlier date than the deployment's is taken now.
  static bool TakesAnOlderDate(const char* section, const char* name) {
    ResetRegistrySimulator();
    bool older = true;
    const bool set = settings::UnixPlatform::ORVSettingStore().Set(
        TextRef(std::string(section)), TextRef(std::string(name)), U8("2"),
        Instant(1600000000000000LL), &older);
    return set && !older;
  }

  // A folder the agent has worked in: its action site, an operator's and a custom site,
  // settings of the deployment, a relay chosen, reports sent.
  void WorkedIn() {
    // An operator's site and a custom site, made at the start from these settings.
    Put("Administrators", "northdesk");
    Put("CustomSites", "CustomSite_Web");
    Facts first = Start([](std::ostream&) {
      OptionsManager& om = OptionsManager::The();
      om.SetReportSequenceNumber(17);
      om.SetLastFullReportSequenceNumber(9);
      om.SetFullReportNeeded(false);
      om.SetManualRelayList(U8("relay1.example:52311;relay2.example:52311"));
      om.SetFailoverRelayList(U8("failover.example:52311"));
      om.SetFailoverRelayUrl(U8("http://failover.example:52311/"));
      om.SetPrimaryDownloadRelayUrl(U8("http://relay1.example:52311/vkgather/vkmirror/downloads/"));
      settings::UnixPlatform::ORVGlobalOptionStore().SetString(U8("HostSelector"),
                                                               U8("saved%20relay"));
      settings::UnixPlatform::ORVGlobalOptionStore().SetString(U8("GatherUrl"), U8(kActionURL));
    });
    ASSERT_EQ(Fact(first, "initialized"), "1");
    ASSERT_EQ(Fact(first, "action"), "Example Action Site");
    ASSERT_EQ(first["site"].size(), 3u);
    Put("Administrators", "operator1");
    Put("CustomSites", "custom-site");
    Put("Client", "__Group_17");
    Put("Client", "__Client_Role_5");
    Put("Client", "__GroupX");
    Put("Client", "_ORVClient_Deployment_Setting");
    Put("AgentInterfaces", "kept");
  }

  // Resets in a start of its own; the facts of the reset.
  Facts Reset(bool hard) {
    return Start([hard](std::ostream& out) {
      ControlManager& control = ControlManager::The();
      if (hard)
        control.SetHardClientResetPending();
      else
        control.SetSoftClientResetPending();
      for (Site* s = Site::First(); s != nullptr; s = s->Next())
        out << "before " << Text(s->Name()) << "\n";
      ClientBusyTracker& busy = ClientBusyTracker::The();
      const bool ok = ResetClient(busy);
      OptionsManager& om = OptionsManager::The();
      out << "reset " << ok << "\n";
      out << "pending " << control.GetClientResetPending() << "\n";
      out << "busy " << busy.IsBusy() << "\n";
      out << "reportSequence " << om.GetReportSequenceNumber() << "\n";
      out << "lastFullSequence " << om.GetLastFullReportSequenceNumber() << "\n";
      out << "fullReport " << om.GetFullReportNeeded() << "\n";
      out << "manualRelays " << Text(om.ManualRelayList()) << "\n";
      out << "failoverRelays " << Text(om.FailoverRelayList()) << "\n";
      out << "primaryDownload " << Text(om.PrimaryDownloadRelayUrl().Text()) << "\n";
      out << "unregistered " << control.IsUnregistered() << "\n";
      out << "relaySelect " << control.GetForceRelaySelect() << " "
          << static_cast<int>(control.GetRelaySelectReason()) << "\n";
      bool found = false;
      out << "hostSelector "
          << Text(settings::UnixPlatform::ORVGlobalOptionStore()
                      .GetString(U8("HostSelector"), found, nullptr)
                      .Ref())
          << "\n";
    });
  }

  // Every reset that works: the request and the busy mark gone, the report counts from 1
  // with a full report, and of the three sites only the action site is left.
  static void ExpectStartedOver(Facts& reset) {
    EXPECT_EQ(reset["before"].size(), 3u);
    EXPECT_EQ(Fact(reset, "reset"), "1");
    EXPECT_EQ(Fact(reset, "pending"), "0");
    EXPECT_EQ(Fact(reset, "busy"), "0");
    EXPECT_EQ(Fact(reset, "reportSequence"), "1");
    EXPECT_EQ(Fact(reset, "lastFullSequence"), "1");
    EXPECT_EQ(Fact(reset, "fullReport"), "1");
    EXPECT_EQ(Fact(reset, "action"), "Example Action Site");
    EXPECT_EQ(reset["site"], (std::vector<std::string>{"Example Action Site"}));
  }

  static constexpr char kActionURL[] = "http://relay.example.test:52311/sites/action/gather";
};

TEST_F(ClientResetTest, ASoftResetStartsOverFromTheMastheadAndKeepsTheRelay) {
  WorkedIn();
  Facts reset = Reset(false);
  ExpectStartedOver(reset);
  EXPECT_EQ(Fact(reset, "manualRelays"), "relay1.example:52311;relay2.example:52311");
  EXPECT_EQ(Fact(reset, "failoverRelays"), "failover.example:52311");
  EXPECT_EQ(Fact(reset, "unregistered"), "0");
  EXPECT_EQ(Fact(reset, "relaySelect"), "0 0");
  EXPECT_EQ(Fact(reset, "hostSelector"), "saved%20relay");

  struct Case {
    const char* section;
    const char* name;
    bool kept;
  } cases[] = {
      {"Administrators", "operator1", false}, {"CustomSites", "custom-site", false},
      {"Client", "__Group_17", false},        {"Client", "__Client_Role_5", false},
      {"Client", "__GroupX", true},           {"Client", "_ORVClient_Deployment_Setting", true},
      {"AgentInterfaces", "kept", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Has(c.section, c.name), c.kept) << c.section << "\\" << c.name;
    // Kept settings lost their dates: the server's next ones are taken whatever their date.
    if (c.kept) {
      EXPECT_TRUE(TakesAnOlderDate(c.section, c.name)) << c.name;
    }
  }

  // The next start reads the folder the reset left: the action site alone, loaded.
  Facts next = Start();
  EXPECT_EQ(Fact(next, "initialized"), "1");
  EXPECT_EQ(Fact(next, "action"), "Example Action Site");
  EXPECT_EQ(next["site"], (std::vector<std::string>{"Example Action Site"}));
}

TEST_F(ClientResetTest, AHardResetAlsoForgetsTheRelayAndSelectsAnew) {
  WorkedIn();
  Facts reset = Reset(true);
  ExpectStartedOver(reset);
  EXPECT_EQ(Fact(reset, "manualRelays"), "");
  EXPECT_EQ(Fact(reset, "failoverRelays"), "");
  EXPECT_EQ(Fact(reset, "primaryDownload"), "");
  EXPECT_EQ(Fact(reset, "unregistered"), "1");
  EXPECT_EQ(Fact(reset, "relaySelect"),
            "1 " + std::to_string(static_cast<int>(RegisterOrRelaySelectReason::ClientReset)));
  EXPECT_EQ(Fact(reset, "hostSelector"), "");
  EXPECT_FALSE(Has("Client", "__Group_17"));
  EXPECT_TRUE(Has("Client", "__GroupX"));

  Facts next = Start();
  EXPECT_EQ(Fact(next, "initialized"), "1");
  EXPECT_EQ(next["site"], (std::vector<std::string>{"Example Action Site"}));
}

// A server that authenticates its agents: an agent without a client certificate selects a
// relay, for the reason that it needs one.
TEST_F(ClientResetTest, WithoutAClientCertificateARelayIsSelectedForOne) {
  WorkedIn();
  Facts versions = Start([](std::ostream&) {
    OptionsManager::The().SetRegistrationServerVersionString(U8("9.5.0.0"));
    OptionsManager::The().SetLastRelayVersionString(U8("9.5.0.0"));
  });
  ASSERT_EQ(Fact(versions, "initialized"), "1");
  Facts reset = Reset(false);
  ExpectStartedOver(reset);
  EXPECT_EQ(Fact(reset, "relaySelect"),
            "1 " + std::to_string(static_cast<int>(
                       RegisterOrRelaySelectReason::NeedAuthenticationCertificate)));
}

TEST_F(ClientResetTest, AResetWithoutItsMastheadFailsOnceAndSaysSo) {
  WorkedIn();
  Facts reset = Start([this](std::ostream& out) {
    ::unlink(MastheadPath().c_str());
    ControlManager::The().SetSoftClientResetPending();
    out << "reset " << ResetClient(ClientBusyTracker::The()) << "\n";
    // Cleared before the work: a failed reset is not tried again.
    out << "pending " << ControlManager::The().GetClientResetPending() << "\n";
    out << "busy " << ClientBusyTracker::The().IsBusy() << "\n";
  });
  EXPECT_EQ(Fact(reset, "reset"), "0");
  EXPECT_EQ(Fact(reset, "pending"), "0");
  EXPECT_EQ(Fact(reset, "busy"), "0");
  EXPECT_EQ(Fact(reset, "action"), "<null>");
  EXPECT_EQ(reset.count("site"), 0u);
  const std::string log = ReadFile(DayFile("20261215"));
  EXPECT_NE(log.find("   Client resetting"), std::string::npos) << log;
}

}  // namespace

}  // namespace orv::service
