// Site and masthead initialization over a real storage folder and settings root, with the
// example deployment's masthead files as the action masthead. Initialize runs in a child
// process each time (a stop request lasts for the life of a process); the child writes what
// it found to a facts file, and the parent reads that, the client log and the site database.

#include "agent/service/site_initialization.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "agent/service/masthead_sites.h"
#include "agent/service/neighbour_services.h"
#include "foundation/settings/subsection_store.h"
#include "trust/registry/custom_sites.h"
#include "trust/registry/site.h"
#include "testing/agent/agent_site_fixture.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/relay/test_site.h"

using namespace orv::control;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

struct Outcome {
  bool result = false;
  int reason = -1;
  // Every "key value" line of the facts file, values of repeated keys in order.
  std::map<std::string, std::vector<std::string>> facts;
  std::string Fact(const std::string& key) const {
    auto it = facts.find(key);
    return it == facts.end() || it->second.empty() ? "<none>" : it->second.front();
  }
  std::vector<std::string> All(const std::string& key) const {
    auto it = facts.find(key);
    return it == facts.end() ? std::vector<std::string>() : it->second;
  }
};

class SiteInitializationTest : public AgentSiteFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  std::string AllowedSitesFile() const { return root.Path() + "/AllowedSites.json"; }
  std::string RevocationFile() const { return Data() + "/__Global/__revocations"; }
  // Initialize in a child process; before runs first in the child, after adds facts.
  Outcome Run(const std::function<void()>& before = nullptr,
              const std::function<void(std::ostream&)>& after = nullptr) {
    std::string factsPath = root.Path() + "/facts";
    ::unlink(factsPath.c_str());
    pid_t child = ::fork();
    if (child == 0) {
      try {
        RunChild(factsPath, before, after);
      } catch (const std::exception& e) {
        std::ofstream(factsPath) << "exception " << e.what() << "\n";
      } catch (...) {
        std::ofstream(factsPath) << "exception <unknown>\n";
      }
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Outcome outcome;
    std::istringstream lines(ReadFile(factsPath));
    for (std::string line; std::getline(lines, line);) {
      size_t blank = line.find(' ');
      outcome.facts[line.substr(0, blank)].push_back(
          blank == std::string::npos ? "" : line.substr(blank + 1));
    }
    EXPECT_EQ(outcome.Fact("exception"), "<none>");
    outcome.result = outcome.Fact("result") == "1";
    outcome.reason = std::stoi(outcome.Fact("reason") == "<none>" ? "-1" : outcome.Fact("reason"));
    return outcome;
  }

  static void RunChild(const std::string& factsPath, const std::function<void()>& before,
                       const std::function<void(std::ostream&)>& after) {
    {
      InstallAgentParts();
      if (before)
        before();
      bool ok = Initialize();
      std::ofstream out(factsPath);
      out << "result " << ok << "\n";
      out << "reason " << static_cast<int>(ControlManager::The().GetStopReason()) << "\n";
      for (Site* s = Site::First(); s != nullptr; s = s->Next())
        out << "site " << Text(s->Name()) << " " << Text(s->SiteLocator().Text()) << "\n";
      Site* action = NeighbourServices::The().GetActionSite();
      out << "action " << (action ? Text(action->Name()) : std::string("<null>")) << "\n";
      out << "fullReport " << OptionsManager::The().GetFullReportNeeded() << "\n";
      out << "hardReset " << ControlManager::The().GetHardClientResetPending() << "\n";
      for (const URL& u : OptionsManager::The().GetLockAvailableSites())
        out << "allowed " << Text(u.Text()) << "\n";
      for (const URL& u : OptionsManager::The().GetOldLockAvailableSites())
        out << "oldAllowed " << Text(u.Text()) << "\n";
      out << "requireTLS12 " << OptionsManager::The().GetRequireTLS12() << "\n";
      if (after)
        after(out);
    }
  }

  static constexpr char kActionURL[] = "http://relay.example.test:52311/sites/action/gather";
};

TEST_F(SiteInitializationTest, FreshFolderMakesTheActionSiteAndSecondStartLoadsIt) {
  Outcome first = Run();
  ASSERT_TRUE(first.result) << first.reason;
  EXPECT_EQ(first.All("site"),
            std::vector<std::string>{std::string("Example Action Site ") + kActionURL});
  EXPECT_EQ(first.Fact("action"), "Example Action Site");
  EXPECT_EQ(first.Fact("fullReport"), "1");
  EXPECT_EQ(first.Fact("hardReset"), "0");
  EXPECT_EQ(first.Fact("requireTLS12"), "1");  // the masthead's deployment settings were taken
  // Both copies of the masthead in the site's folder.
  std::string local = SiteFolder("Example Action Site") + "/__Local";
  EXPECT_EQ(ReadFile(local + "/Masthead"), ReadFile(MastheadPath()));
  EXPECT_EQ(ReadFile(local + "/masthead"), ReadFile(MastheadPath()));
  EXPECT_EQ(Sql("select SiteName from SITEDATA_INFO;"), "Example Action Site\n");
  EXPECT_EQ(LogLinesWith("Initializing Site"),
            std::vector<std::string>{"Initializing Site: actionsite"});
  EXPECT_TRUE(LogLinesWith("StartupSleep").empty());
  // No allow-list file: the allow-list stays off.
  EXPECT_TRUE(first.All("allowed").empty());

  Outcome second = Run([] { OptionsManager::The().SetFullReportNeeded(false); });
  ASSERT_TRUE(second.result) << second.reason;
  EXPECT_EQ(second.All("site"), first.All("site"));
  EXPECT_EQ(second.Fact("action"), "Example Action Site");
  // The site was loaded from its folder, not made again: no full report.
  EXPECT_EQ(second.Fact("fullReport"), "0");
  EXPECT_EQ(second.Fact("hardReset"), "0");
}

TEST_F(SiteInitializationTest, UnacceptableActionMastheadsStopWithReason21) {
  struct Case {
    const char* fixture;  // empty: no masthead file at all
  } cases[] = {{"tampered.masthead"},      {"untrusted-root.masthead"},    {"enterprise.masthead"},
               {"no-gather-url.masthead"}, {"other-gather-host.masthead"}, {""}};
  for (const Case& c : cases) {
    if (*c.fixture != 0) {
      UseMasthead(c.fixture);
    } else {
      ::unlink(MastheadPath().c_str());
    }
    Outcome o = Run();
    EXPECT_FALSE(o.result) << c.fixture;
    EXPECT_EQ(o.reason, 21) << c.fixture;
    EXPECT_EQ(o.Fact("action"), "<null>") << c.fixture;
    EXPECT_TRUE(o.All("site").empty()) << c.fixture;
    EXPECT_EQ(Events("FailedToLoadActionSite").size(), 1u) << c.fixture;
    EXPECT_EQ(Events("DebugMessage Failed to load action site masthead.").size(), 1u) << c.fixture;
    ::unlink(EventFile().c_str());
  }
  // Nothing was registered for any of them.
  EXPECT_EQ(CheckedOutput("ls " + ShellQuote(Data()) + " | grep -c 'Example' || true"), "0\n");
}

TEST_F(SiteInitializationTest, AllowListFileBesideTheExecutable) {
  struct Case {
    const char* content;  // null: no file
    bool result;
    std::vector<std::string> allowed;
  } cases[] = {
      {nullptr, true, {}},
      {"{}", true, {"NONE"}},
      {"{\"AllowedSites\": []}", true, {"NONE"}},
      {"{\"AllowedSites\": [\"http://relay.example.test:52311/sites/a\", \"ALL\"]}",
       true,
       {"ALL", "http://relay.example.test:52311/sites/a"}},
      {"{\"AllowedSites\": ", false, {}},
      {"{\"AllowedSites\": 7}", false, {}},
  };
  for (const Case& c : cases) {
    ::unlink(AllowedSitesFile().c_str());
    if (c.content != nullptr)
      WriteFile(AllowedSitesFile(), c.content);
    Outcome o = Run();
    std::string label = c.content ? c.content : "<absent>";
    EXPECT_EQ(o.result, c.result) << label;
    if (!c.result) {
      EXPECT_EQ(o.reason, 35) << label;
      continue;
    }
    EXPECT_EQ(o.All("allowed"), c.allowed) << label;
  }
  EXPECT_EQ(LogLinesWith("Error parsing the Allowed Sites file").size(), 2u);
  // The list the previous start stored comes back as the old one.
  WriteFile(AllowedSitesFile(),
            "{\"AllowedSites\": [\"http://relay.example.test:52311/sites/b\"]}");
  ASSERT_TRUE(Run().result);
  WriteFile(AllowedSitesFile(), "{}");
  Outcome o = Run();
  EXPECT_EQ(o.All("oldAllowed"),
            std::vector<std::string>{"http://relay.example.test:52311/sites/b"});
  EXPECT_EQ(Sql("select * from ALLOWED_SITES;").find("NONE") != std::string::npos, true);
}

TEST_F(SiteInitializationTest, CustomAndOperatorSitesAreMadeAtStart) {
  UseMasthead("actionsite.masthead");
  Section("CustomSites", "CustomSite_Web");
  Section("Administrators", "northdesk");
  Outcome o = Run();
  ASSERT_TRUE(o.result) << o.reason;
  std::vector<std::string> sites = o.All("site");
  std::string joined;
  for (const std::string& s : sites)
    joined += s + "\n";
  EXPECT_NE(joined.find("http://relay.example.test:52311/sites/CustomSite_Web"), std::string::npos)
      << joined;
  EXPECT_NE(joined.find("opsite1 http://relay.example.test:52311/sites/opsite1"), std::string::npos)
      << joined;
  EXPECT_EQ(sites.size(), 3u) << joined;
  EXPECT_EQ(LogLinesWith("Adding custom site (CustomSite_Web)").size(), 1u);

  // A second start loads all three and makes none.
  Outcome again = Run();
  ASSERT_TRUE(again.result);
  EXPECT_EQ(again.All("site"), sites);
  EXPECT_EQ(LogLinesWith("Adding custom site (CustomSite_Web)").size(), 1u);
}

// A custom site subscribed while the agent runs is added, and the evaluation pass in
// progress then does not count as complete.
TEST_F(SiteInitializationTest, ACustomSiteAddedLaterDisturbsThePassInProgress) {
  UseMasthead("actionsite.masthead");
  Outcome o = Run(nullptr, [](std::ostream& out) {
    EvaluationManager::The().ClearCycleTaintedForTesting();
    Section("CustomSites", "CustomSite_Lab");
    ResolveCustomSites();
    out << "tainted " << EvaluationManager::The().CycleTainted() << "\n";
  });
  ASSERT_TRUE(o.result) << o.reason;
  EXPECT_EQ(LogLinesWith("Adding custom site (CustomSite_Lab)").size(), 1u);
  EXPECT_EQ(o.Fact("tainted"), "1");
}

TEST_F(SiteInitializationTest, MailboxSiteOfAnotherComputerStartsAHardReset) {
  ASSERT_TRUE(Run([] { OptionsManager::The().SetComputerId(4711); }).result);
  // The mailbox site of computer 4711, added as the gather manager would.
  Outcome made = Run(
      [] { OptionsManager::The().SetComputerId(4711); },
      [this](std::ostream& out) {
        Site* mailbox = AddMailboxSiteFromMasthead(LocationAt(MastheadPath()), 4711);
        out << "mailbox " << (mailbox ? Text(mailbox->SiteLocator().Text()) : std::string("<null>"))
            << "\n";
        // Asking again gives the same site.
        out << "same " << (AddMailboxSiteFromMasthead(LocationAt(MastheadPath()), 4711) == mailbox)
            << "\n";
        mailbox->Save(4711);
      });
  EXPECT_EQ(made.Fact("mailbox"), "http://relay.example.test:52311/sites/action/mailboxsite4711");
  EXPECT_EQ(made.Fact("same"), "1");

  Outcome same = Run();
  ASSERT_TRUE(same.result);
  EXPECT_EQ(same.Fact("hardReset"), "0");

  Outcome other = Run([] { OptionsManager::The().SetComputerId(815); },
                      [](std::ostream& out) {
                        out << "computerId " << OptionsManager::The().ComputerId() << "\n";
                        out << "registrations " << OptionsManager::The().GetRegistrationCount()
                            << "\n";
                      });
  ASSERT_TRUE(other.result);
  EXPECT_EQ(other.Fact("hardReset"), "1");
  EXPECT_EQ(other.Fact("fullReport"), "1");
  EXPECT_EQ(other.Fact("computerId"), "815");  // kept
  EXPECT_EQ(other.Fact("registrations"), "0");
  EXPECT_EQ(LogLinesWith("does not match computer ID").back(),
            "Existing mailbox site (mailboxsite4711) does not match computer ID (815), starting "
            "client reset");
}

TEST_F(SiteInitializationTest, RevocationFileFailuresAreCountedAndStartGoesOn) {
  auto counters = [](std::ostream& out) {
    SubsectionStore& store = settings::UnixPlatform::ORVGlobalOptionStore();
    for (const char* name : {"Revocation_Read_OpenSSLError", "Revocation_Read_ZerosError",
                             "Revocation_Read_FileIOError"})
      out << name << " " << store.GetUInt32WithDefault(TextRef(std::string(name)), 0) << "\n";
  };
  struct Case {
    std::string content;
    const char* openssl;
    const char* zeros;
  } cases[] = {
      {std::string(64, '\0'), "1", "1"},
      {"not a list of revocations", "2", "1"},
  };
  for (const Case& c : cases) {
    WriteFile(RevocationFile(), c.content);
    Outcome o = Run(nullptr, counters);
    EXPECT_TRUE(o.result);
    EXPECT_EQ(o.Fact("Revocation_Read_OpenSSLError"), c.openssl);
    EXPECT_EQ(o.Fact("Revocation_Read_ZerosError"), c.zeros);
    EXPECT_EQ(o.Fact("Revocation_Read_FileIOError"), "0");
  }
  EXPECT_EQ(LogLinesWith("Revocation_Read_ZerosError:Revocation file filled with zeros").size(),
            1u);
  // The damaged file is replaced by the (empty) store; the next start reads it cleanly.
  Outcome stored = Run(nullptr, [&](std::ostream& out) {
    StoreClientRevocations();
    counters(out);
  });
  EXPECT_EQ(stored.Fact("Revocation_Read_OpenSSLError"), "3");
  Outcome after = Run(nullptr, counters);
  EXPECT_EQ(after.Fact("Revocation_Read_OpenSSLError"), "3");
  EXPECT_EQ(ReadFile(RevocationFile()), "");
}

}  // namespace

namespace {

TEST_F(SiteInitializationTest, ActionSiteOfAnOldURLIsDeletedWithAHardReset) {
  UseMasthead("actionsite.masthead");
  ASSERT_TRUE(Run([] { OptionsManager::The().SetComputerId(4711); }).result);
  UseMasthead("action.masthead");
  Outcome o = Run(nullptr, [](std::ostream& out) {
    out << "computerId " << OptionsManager::The().ComputerId() << "\n";
    out << "relaySelect " << ControlManager::The().GetForceRelaySelect() << "\n";
  });
  ASSERT_TRUE(o.result) << o.reason;
  ASSERT_EQ(o.All("site").size(), 1u);
  EXPECT_NE(o.All("site")[0].find(kActionURL), std::string::npos) << o.All("site")[0];
  EXPECT_EQ(o.Fact("hardReset"), "1");
  EXPECT_EQ(o.Fact("relaySelect"), "1");
  EXPECT_EQ(o.Fact("computerId"), "0");
  EXPECT_EQ(LogLinesWith("Old action site url mismatch, starting client reset").size(), 1u);
  EXPECT_EQ(Sql("select count(*) from SITEDATA_INFO;"), "1\n");
}

TEST_F(SiteInitializationTest, DamagedActionSiteIsMadeAgain) {
  ASSERT_TRUE(Run().result);
  Sql("update SITEDATA_INFO set SiteReplyTo = 'someone@else.test';");
  Outcome o = Run([] { OptionsManager::The().SetFullReportNeeded(false); });
  ASSERT_TRUE(o.result) << o.reason;
  EXPECT_EQ(o.Fact("action"), "Example Action Site");
  EXPECT_EQ(o.Fact("fullReport"), "1");
  EXPECT_EQ(LogLinesWith("CRC mismatch while loading Action Site.").size(), 1u);
  EXPECT_EQ(Events("DebugMessage Failed Loading Action Site.  Automatically reinitialize.").size(),
            1u);
}

}  // namespace

namespace {

TEST_F(SiteInitializationTest, StopDuringTheStartupSleepEndsTheWait) {
  SetSetting("_ORVClient_Resource_StartupSleepSeconds", 300);
  std::string logFile = DayFile("20261215");
  Outcome o = Run([logFile] {
    // Asks for the stop once the sleep has begun (bounded poll on the log line).
    std::thread([logFile] {
      for (int i = 0; i < 2000; ++i) {
        // Read without throwing: a throw here would end the child, and the log may be
        // between its creation and its first line.
        std::ifstream log(logFile, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(log)),
                               std::istreambuf_iterator<char>());
        if (text.find("Performing StartupSleep") != std::string::npos)
          break;
        ::usleep(10000);
      }
      ControlManager::The().SetStopRequest(StopReason::StopEventDetected);
    }).detach();
  });
  // The wait ended and Initialize went on to the site map, where it saw the stop.
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.reason, static_cast<int>(StopReason::StopEventDetected));
  EXPECT_EQ(LogLinesWith("Performing StartupSleep"),
            std::vector<std::string>{"Initialize: Performing StartupSleep per setting "
                                     "_ORVClient_Resource_StartupSleepSeconds = 300"});
  EXPECT_EQ(o.Fact("action"), "Example Action Site");
}

// A file the site's notation folder holds at the end, which the end removes.
std::string LeftoverPath(const Site& site) {
  return std::string(reinterpret_cast<const char*>(site.NotationFolder().LibPath().begin())) +
         "/leftover";
}
void TouchLeftover(const Site& site) {
  std::ofstream(LeftoverPath(site)) << "left\n";
}
bool HasLeftover(const Site& site) {
  return std::ifstream(LeftoverPath(site)).good();
}

// The sites' objects stay for the process's end; what they left in their folders goes.
TEST_F(SiteInitializationTest, UninitializeEndsTheSitesInOrder) {
  Outcome o = Run(nullptr, [](std::ostream& out) {
    const unsigned sites = Site::Count();
    for (Site* s = Site::First(); s != nullptr; s = s->Next())
      TouchLeftover(*s);
    Uninitialize();
    out << "left " << (Site::Count() == sites) << "\n";
    unsigned leftovers = 0;
    for (Site* s = Site::First(); s != nullptr; s = s->Next())
      leftovers += HasLeftover(*s);
    out << "leftovers " << leftovers << "\n";
    out << "actionAfter " << (NeighbourServices::The().GetActionSite() != nullptr) << "\n";
  });
  ASSERT_TRUE(o.result);
  EXPECT_EQ(o.Fact("left"), "1");
  EXPECT_EQ(o.Fact("leftovers"), "0");
  EXPECT_EQ(o.Fact("actionAfter"), "0");
  const std::vector<std::string> expected = {
      "StopActiveAction",       "SaveChangedSites",          "AdvicePool::EndAll",
      "AdviceList::ReleaseAll", "SiteMapHolder::ReleaseAll", "Releasing Single Instance lock.",
      "Uninitialize() complete"};
  std::vector<std::string> steps;
  for (const std::string& e : Events("DebugMessage ")) {
    std::string step = e.substr(std::string("DebugMessage ").size());
    if (std::find(expected.begin(), expected.end(), step) != expected.end())
      steps.push_back(step);
  }
  EXPECT_EQ(steps, expected);
  // The sites were saved: the next start loads them.
  EXPECT_TRUE(Run().result);
}

TEST_F(SiteInitializationTest, InitializeOnceRecordsANewerVersionOnly) {
  struct Case {
    const char* recorded;
    const char* after;
  } cases[] = {{"", "10.0.14.63"},
               {"9.5.0.1", "10.0.14.63"},
               {"10.0.14.63", "10.0.14.63"},
               {"10.1.0.0", "10.1.0.0"}};
  for (const Case& c : cases) {
    OptionsManager::The().SetLastClientVersionString(TextRef(std::string(c.recorded)));
    InitializeOnce();
    EXPECT_EQ(Text(OptionsManager::The().GetLastClientVersionString()), c.after) << c.recorded;
  }
}

}  // namespace

namespace {

// A new masthead file for the same action site, against a site that holds no file list the
// new masthead could verify: its keys cannot be shown compatible, so the agent resets.
TEST_F(SiteInitializationTest, ChangedActionMastheadWithoutAVerifiedFileListResets) {
  ASSERT_TRUE(Run([] { OptionsManager::The().SetComputerId(4711); }).result);
  UseMasthead("wrapped.masthead");
  Outcome o = Run(nullptr, [](std::ostream& out) {
    out << "computerId " << OptionsManager::The().ComputerId() << "\n";
  });
  ASSERT_TRUE(o.result) << o.reason;
  EXPECT_EQ(o.Fact("action"), "Example Action Site");
  EXPECT_EQ(Events("DebugMessage Action site masthead changed").size(), 1u);
  EXPECT_EQ(
      LogLinesWith("Action site masthead keys are not compatible, starting client reset").size(),
      1u);
  EXPECT_EQ(o.Fact("hardReset"), "1");
  EXPECT_EQ(o.Fact("computerId"), "0");

  // The same file again changes nothing more.
  ::unlink(EventFile().c_str());
  Outcome same = Run();
  ASSERT_TRUE(same.result);
  EXPECT_EQ(same.Fact("hardReset"), "1");  // the copy in the site folder still differs
  EXPECT_EQ(Events("DebugMessage Action site masthead changed").size(), 1u);
}

}  // namespace

namespace {

// The same change against a site whose stored file list the new masthead verifies: the new
// masthead is taken into the site's folder and nothing is reset.
TEST_F(SiteInitializationTest, ChangedActionMastheadWithCompatibleKeysIsTakenOver) {
  ORV_REQUIRE_TOOL("python3");
  ASSERT_TRUE(Run().result);
  {
    TestRelay relay;
    TestSite served(relay, "action", {{"a.txt", "alpha\n"}});
    WriteFile(SiteFolder("Example Action Site") + "/__Local/FileList", served.Directory());
  }
  UseMasthead("wrapped.masthead");
  Outcome o = Run();
  ASSERT_TRUE(o.result) << o.reason;
  EXPECT_EQ(Events("DebugMessage Action site masthead keys are compatible").size(), 1u);
  EXPECT_EQ(o.Fact("hardReset"), "0");
  std::string local = SiteFolder("Example Action Site") + "/__Local";
  EXPECT_EQ(ReadFile(local + "/Masthead"), ReadFile(MastheadPath()));
  EXPECT_EQ(ReadFile(local + "/masthead"), ReadFile(MastheadPath()));
}

}  // namespace

namespace {

// Port redirection needs both ports; a tunnel certificate setting naming no file is ignored.
TEST_F(SiteInitializationTest, PortRedirectionNeedsBothPorts) {
  struct Case {
    uint32_t source;
    uint32_t destination;
    size_t lines;
  } cases[] = {{8080, 0, 0}, {0, 8443, 0}, {8080, 8443, 1}};
  SetTextSetting("_ORVClient_Comm_TunnelCertificate", root.Path() + "/no-such-certificate.pem");
  for (const Case& c : cases) {
    SetSetting("_ORVClient_Comm_TunnelRedirectionPort", c.source);
    SetSetting("_ORVClient_Comm_TunnelRedirectionDestinationPort", c.destination);
    size_t before = LogLinesWith("TunnelRedirection settings active").size();
    Outcome o = Run();
    ASSERT_TRUE(o.result) << c.source << " " << c.destination;
    std::vector<std::string> lines = LogLinesWith("TunnelRedirection settings active");
    EXPECT_EQ(lines.size() - before, c.lines) << c.source << " " << c.destination;
    if (c.lines != 0) {
      EXPECT_EQ(lines.back(),
                "TunnelRedirection settings active - source port 8080 to dest port 8443");
    }
  }
  EXPECT_TRUE(LogLinesWith("TunnelCertificate setting active").empty());
}

}  // namespace

}  // namespace orv::service
