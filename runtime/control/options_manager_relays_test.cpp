/*
 * Checks how the options manager turns the action site, the chosen route, the control server and
 * the client settings into request URLs and stored relay settings. The tests feed the one
 * process-wide OptionsManager through its setters, then compare the text of a built URL, a
 * getter's answer, a log line, or a setting read back after the settings file is parsed afresh.
 * Since that object outlives a test, the fixture resets the relay and log state before and after
 * each one. Within a test the state carries on from call to call, so the order of the calls is
 * part of what is checked. The larger tests run a table of cases through one loop, with function
 * objects standing for the builder, getter or setter under test.
 */
#include <functional>
#include <string>
#include <vector>

#include "runtime/control/diagnostic_log.h"
#include "runtime/control/internal/relay_state.h"
#include "runtime/control/options_manager.h"
#include "testing/agent/options_test_support.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace orv::control {

namespace {

// Supplies the scheme and port of the expected URLs. Its host differs from relay1, so the expected
// text shows whether a URL came from the action site or from the selected relay.
const char kActionSite[] = "http://server:52311/cgi-bin/vkenterprise/actionsite";
// A section header left open: the test that writes the configuration by hand appends the setting's
// name and the closing bracket.
const std::string kClientKey = "[Software\\Velkor\\RazovazevuDedoro\\Settings\\Client\\";

std::string Text(const URL& url) {
  return StringOf(url.Text());
}

// Adds the relay and diagnostic log state to what the base fixture prepares; both belong to the
// process, so a value left by one test would otherwise show in the next.
class RelayUrlTest : public OptionsManagerFixture {
 protected:
  // The base fixture comes up first here and goes down last in TearDown, so both resets run while
  // its environment is in place.
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    options_manager_internal::ResetRelayState();
    emsg_internal::ResetState();
  }
  // Undoes SetUp in reverse order. The log state goes first, so a log opened by OpenDiagnosticLog
  // is let go before the base fixture comes down.
  void TearDown() override {
    emsg_internal::ResetState();
    options_manager_internal::ResetRelayState();
    OptionsManagerFixture::TearDown();
  }

  // Writes the mode and then refreshes, so that the manager takes it up before the next URL is
  // built. An empty mode is the default case, in which the root cases expect 127.0.0.1.
  static void UseAddressFamily(const char* mode) {
    SetClientSetting("_ORVClient_Comm_IPCommunicationsMode", mode);
    OptionsManager::The().RefreshCommunicationControls(false);
  }

  // The client setting as the settings file holds it after a fresh parse.
  static std::string StoredClientSetting(const std::string& name) {
    // Makes the read go back to the file. Without it the value could be answered from memory, and
    // a setter that did not reach the file would still pass.
    ResetRegistrySimulator();
    AutoUString<UTF8> text;
    // Keeps a missing entry apart from an empty one: the tests expect "" for a cleared relay, so a
    // setter that deleted the entry would give "<absent>" and fail.
    bool found = false;
    GetSettingValueString(TextRef<UTF8>(name), text, found);
    return found ? StringOf(text) : "<absent>";
  }

  // Turns the diagnostic log on at the relay-selection level, into a file of the test.
  std::string OpenDiagnosticLog() {
    // Returned to the caller, which reads the file once the calls under test are done.
    std::string path = storage.File("emsg.log");
    SetClientSetting("_ORVClient_EMsg_Detail", "4");
    SetClientSetting("_ORVClient_EMsg_File", path);
    // Comes after both settings, since this call is what makes the log take up the new level and
    // file.
    EMsg::SetLogDetail();
    return path;
  }
};

// How a case configures the manager: kRoot calls SetConfigurationRoot, the other two call
// SetConfiguration with relay1:52311 as the parent, and its first argument is true for
// kViaLocalRelay alone.
enum class Route { kRoot, kRemote, kViaLocalRelay };

// The URL of every request kind for the selected relay, with the action site's scheme and
// port, the default paths and relay1:52311 as the parent (or the control server).
TEST_F(RelayUrlTest, WorkedExamples) {
  OptionsManager& om = OptionsManager::The();
  // Carries a query of its own, "?a=1&b". The expected gather URLs end in this text unchanged,
  // which pins down that it is passed on without escaping.
  const std::string site = "http://server:52311/cgi-bin/vkenterprise/ORVGatherSite.exe?a=1&b";
  struct Case {
    const char* what;
    Route route;
    const char* control;  // control server; empty: none known
    const char* family;   // "_ORVClient_Comm_IPCommunicationsMode"
    const char* mirror;   // masthead gather mirror; empty: none
    // Takes the URL by reference because the builders write into an object of the caller; the
    // lambdas capture om and site, which outlive the table.
    std::function<void(URL&)> build;
    std::string expected;
  } cases[] = {
      {"registration as root", Route::kRoot, "", "", "", [&](URL& u) { om.GetRegistrationUrl(u); },
       "http://127.0.0.1:52311/cgi-bin/vkenterprise/clientregister.exe"},
      {"registration as root, IPv6 first", Route::kRoot, "", "Ipv6ThenIpv4", "",
       [&](URL& u) { om.GetRegistrationUrl(u); },
       "http://[::1]:52311/cgi-bin/vkenterprise/clientregister.exe"},
      {"registration as root, IPv4 only", Route::kRoot, "", "OnlyIpv4", "",
       [&](URL& u) { om.GetRegistrationUrl(u); },
       "http://127.0.0.1:52311/cgi-bin/vkenterprise/clientregister.exe"},
      {"registration with a remote parent", Route::kRemote, "", "", "",
       [&](URL& u) { om.GetRegistrationUrl(u); },
       "http://relay1:52311/cgi-bin/vkenterprise/clientregister.exe"},
      {"registration through a local relay", Route::kViaLocalRelay, "", "", "",
       [&](URL& u) { om.GetRegistrationUrl(u); },
       "http://127.0.0.1:52311/cgi-bin/vkenterprise/clientregister.exe"},
      {"registration through the control server", Route::kRemote, "relay1:52311", "", "",
       [&](URL& u) { om.BuildRegistrationUrl(u); },
       "http://relay1:52311/cgi-bin/vkenterprise/clientregister.exe"},
      {"registration from the masthead", Route::kRemote, "", "", "",
       [&](URL& u) { om.BuildRegistrationUrl(u); },
       "http://server:52311/cgi-bin/vkenterprise/clientregister.exe"},
      {"report through the control server", Route::kRemote, "relay1:52311", "", "",
       [&](URL& u) { om.BuildReportUrl(u); },
       "http://relay1:52311/cgi-bin/vkenterprise/PostResults.exe"},
      {"report from the masthead", Route::kRemote, "", "", "",
       [&](URL& u) { om.BuildReportUrl(u); },
       "http://server:52311/cgi-bin/vkenterprise/PostResults.exe"},
      {"gather through the control server", Route::kRemote, "relay1:52311", "", "",
       [&](URL& u) { om.BuildGatherUrl(true, URLPath(TextRef(site)), u); },
       "http://relay1:52311/cgi-bin/vkenterprise/ORVGatherMirror.exe?url=" + site},
      {"gather, the flag changes nothing", Route::kRemote, "relay1:52311", "", "",
       [&](URL& u) { om.BuildGatherUrl(false, URLPath(TextRef(site)), u); },
       "http://relay1:52311/cgi-bin/vkenterprise/ORVGatherMirror.exe?url=" + site},
      {"gather directly", Route::kRemote, "", "", "",
       [&](URL& u) { om.BuildGatherUrl(true, URLPath(TextRef(site)), u); }, site},
      {"gather through the masthead's mirror", Route::kRemote, "", "",
       "http://mirror:52311/cgi-bin/mirror.exe",
       [&](URL& u) { om.BuildGatherUrl(true, URLPath(TextRef(site)), u); },
       "http://mirror:52311/cgi-bin/mirror.exe?url=" + site},
      {"gather through a mirror whose URL has a query", Route::kRemote, "", "",
       "http://mirror:52311/cgi-bin/mirror.exe?zone=2",
       [&](URL& u) { om.BuildGatherUrl(true, URLPath(TextRef(site)), u); },
       "http://mirror:52311/cgi-bin/mirror.exe?zone=2&url=" + site},
      {"upload through the control server", Route::kRemote, "relay1:52311", "", "",
       [&](URL& u) { om.BuildUploadParentRelay(u); }, "http://relay1:52311"},
      {"upload to the action site", Route::kRemote, "", "", "",
       [&](URL& u) { om.BuildUploadParentRelay(u); }, "http://server:52311"},
      {"download from the parent", Route::kRemote, "relay1:52311", "", "",
       [&](URL& u) { om.BuildLocalDownloadRelayUrl(u); }, "http://relay1:52311/vkmirror/downloads"},
      {"download through a local relay", Route::kViaLocalRelay, "", "", "",
       [&](URL& u) { om.BuildLocalDownloadRelayUrl(u); },
       "http://127.0.0.1:52311/vkmirror/downloads"},
      {"dynamic download file", Route::kRemote, "", "", "",
       [&](URL& u) { om.BuildDynamicDownloadFileUrl(u); },
       "http://relay1:52311/vkmirror/downloads"},
      {"dynamic download request", Route::kRemote, "", "", "",
       [&](URL& u) { om.BuildDynamicDownloadRequestUrl(u); },
       "http://relay1:52311/DownloadRequest"},
      {"dynamic download request as root, IPv6 first", Route::kRoot, "", "Ipv6ThenIpv4", "",
       [&](URL& u) { om.BuildDynamicDownloadRequestUrl(u); }, "http://[::1]:52311/DownloadRequest"},
      {"manual relay", Route::kRemote, "", "", "",
       [&](URL& u) { om.BuildManualRelayUrl(U8("relay2"), u); },
       "http://relay2:52311/vkmirror/downloads/"},
      {"base relay URL", Route::kRemote, "", "", "", [&](URL& u) { om.GetBaseRelayUrl(u); },
       "http://relay1:52311/"},
      {"base relay URL as root", Route::kRoot, "", "", "", [&](URL& u) { om.GetBaseRelayUrl(u); },
       "http://127.0.0.1:52311/"},
  };
  // The rows share one manager, so each round sets every input again, also those that its builder
  // does not use.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the route, masthead URLs and control server of the previous row; a leftover control
    // server, for example, would turn "report from the masthead" into a relay1 URL.
    options_manager_internal::ResetRelayState();
    // Written for an empty mode too, so that "Ipv6ThenIpv4" from one row is no longer the setting
    // when the next row runs.
    UseAddressFamily(c.family);
    om.SetActionSiteInfo(URL(U8(kActionSite)));
    // The masthead addresses are the fallback of BuildRegistrationUrl and BuildReportUrl: with
    // relay1:52311 as control server the result names relay1, with none it names server.
    om.SetRegistrationUrl(
        URLPath(U8("http://server:52311/cgi-bin/vkenterprise/clientregister.exe")));
    om.SetReportUrl(URLPath(U8("http://server:52311/cgi-bin/vkenterprise/PostResults.exe")));
    // With an empty mirror and no control server the gather URL is the site itself. With a mirror
    // the site follows as "?url=", or as "&url=" when the mirror's URL already has a query, as
    // "?zone=2" does.
    om.SetMirrorGatherUrl(URLPath(TextRef(std::string(c.mirror))));
    if (c.route == Route::kRoot)
      om.SetConfigurationRoot();
    else
      om.SetConfiguration(c.route == Route::kViaLocalRelay, U8("relay1:52311"));
    // Decides between relay and masthead for the report, gather, upload and BuildRegistrationUrl
    // cases. GetRegistrationUrl goes by the route instead: with kRemote and no control server it
    // still yields relay1.
    om.SetRelayControlServer(TextRef(std::string(c.control)));
    // The target starts with other text, so a builder that appended to it or left it alone would
    // fail the comparison.
    URL url(U8("left over"));
    c.build(url);
    EXPECT_EQ(Text(url), c.expected);
  }
}

// The last registration URL is remembered, and the parent goes to the client settings that
// registration reads back; a root server has no parent, and the second entry is always
// cleared.
TEST_F(RelayUrlTest, RegistrationRecordsTheParentInTheSettings) {
  OptionsManager& om = OptionsManager::The();
  // Both entries start filled, so the values checked below can only come from the registration and
  // not from an entry that was empty anyway.
  SetClientSetting("__Relay_Control_Server1", "http://old:52311");
  SetClientSetting("__Relay_Control_Server2", "http://older:52311");
  om.SetActionSiteInfo(URL(U8(kActionSite)));
  URL url;
  // Before the first registration URL is built there is nothing to remember, and the getter gives
  // an empty URL.
  om.GetLastAttemptedRegistrationUrl(url);
  EXPECT_EQ(Text(url), "");

  om.SetConfiguration(false, U8("relay1:52311"));
  om.GetRegistrationUrl(url);
  EXPECT_EQ(StoredClientSetting("__Relay_Control_Server1"), "http://relay1:52311");
  EXPECT_EQ(StoredClientSetting("__Relay_Control_Server2"), "");
  // A separate object from url, so that the text compared is the remembered one and not what the
  // builder left behind.
  URL last;
  om.GetLastAttemptedRegistrationUrl(last);
  EXPECT_EQ(Text(last), "http://relay1:52311/cgi-bin/vkenterprise/clientregister.exe");

  // Filled again because the registration above emptied it; otherwise the check after the root
  // registration could not fail.
  SetClientSetting("__Relay_Control_Server2", "http://older:52311");
  om.SetConfigurationRoot();
  om.GetRegistrationUrl(url);
  EXPECT_EQ(StoredClientSetting("__Relay_Control_Server1"), "");
  EXPECT_EQ(StoredClientSetting("__Relay_Control_Server2"), "");
  om.GetLastAttemptedRegistrationUrl(last);
  // The root's own local address is remembered as the last attempt, although no parent is recorded
  // for it.
  EXPECT_EQ(Text(last), "http://127.0.0.1:52311/cgi-bin/vkenterprise/clientregister.exe");
}

// Each registration route and each control server named goes to the diagnostic log at the
// relay-selection level; an empty control server is not logged.
TEST_F(RelayUrlTest, RelaySelectionLinesInTheDiagnosticLog) {
  OptionsManager& om = OptionsManager::The();
  // Opened before the first route is chosen, so that no selection line is missed and the count at
  // the end covers the whole test.
  std::string log = OpenDiagnosticLog();
  om.SetActionSiteInfo(URL(U8(kActionSite)));
  URL url;
  om.SetConfigurationRoot();
  om.GetRegistrationUrl(url);
  om.SetConfiguration(true, U8("relay1:52311"));
  om.GetRegistrationUrl(url);
  om.SetConfiguration(false, U8("relay1:52311"));
  om.GetRegistrationUrl(url);
  om.SetRelayControlServer(U8("relay1:52311"));
  // Expected to add no line; the count at the end would be 5 if it did.
  om.SetRelayControlServer(U8(""));

  std::string text = ReadFile(log);
  const char* expected[] = {
      " Relay Selection:  Attempting to register via local root. \n",
      " Relay Selection:  Attempting to register via local relay to potential parent. "
      "http://relay1:52311 \n",
      " Relay Selection:  Attempting to register with parent. "
      "http://relay1:52311/cgi-bin/vkenterprise/clientregister.exe \n",
      " Relay Selection:  Setting control server relay1:52311 \n",
  };
  // Each search starts where the previous line was found, so the lines must also come in this
  // order. When one is missing the position stays, and the remaining lines are still looked for.
  std::size_t at = 0;
  for (const char* line : expected) {
    std::size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << text;
    if (found != std::string::npos)
      at = found;
  }
  // Three registrations and one named control server make four lines. The search above cannot see
  // extra lines, so this count catches them.
  std::size_t lines = 0;
  for (char ch : text)
    lines += ch == '\n';
  EXPECT_EQ(lines, 4u) << text;
}

// The slash is added once and not doubled: "relay1:52311" and "relay1:52311/" are both stored as
// "relay1:52311/". Empty stays empty, since a lone slash would look like a known control server.
TEST_F(RelayUrlTest, ControlServerEndsInOneSlash) {
  OptionsManager& om = OptionsManager::The();
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {
      {"relay1:52311", "relay1:52311/"},
      {"relay1:52311/", "relay1:52311/"},
      {"", ""},
  };
  // The empty text comes last, when a server is already stored, so the row also shows that an
  // empty value clears it.
  for (const Case& c : cases) {
    om.SetRelayControlServer(TextRef(std::string(c.given)));
    EXPECT_EQ(StringOf(om.RelayControlServer()), c.stored) << c.given;
  }
}

// The port of the action site is kept when a later URL has none; without any port the local
// forms have none either. User information of the URL never reaches a relay URL.
TEST_F(RelayUrlTest, ActionSitePortAndAuthority) {
  OptionsManager& om = OptionsManager::The();
  // The steps depend on each other: the third has no port and expects the 443 of the second in the
  // local URL, so reordering the table changes the results.
  struct Step {
    const char* actionSite;
    const char* localDownload;  // as root: local authority
    const char* upload;         // no control server: the action site's authority
  } steps[] = {
      {"http://server/cgi-bin/actionsite", "http://127.0.0.1/vkmirror/downloads", "http://server"},
      {"https://server:443/actionsite", "https://127.0.0.1:443/vkmirror/downloads",
       "https://server:443"},
      {"http://other/actionsite", "http://127.0.0.1:443/vkmirror/downloads", "http://other"},
      {"http://agent:pw@other:8052/actionsite", "http://127.0.0.1:8052/vkmirror/downloads",
       "http://other:8052"},
      {"http://[fd00::5]:8053/actionsite", "http://127.0.0.1:8053/vkmirror/downloads",
       "http://[fd00::5]:8053"},
  };
  om.SetConfigurationRoot();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.actionSite);
    om.SetActionSiteInfo(URL(TextRef(std::string(s.actionSite))));
    URL url;
    om.BuildLocalDownloadRelayUrl(url);
    EXPECT_EQ(Text(url), s.localDownload);
    om.BuildUploadParentRelay(url);
    EXPECT_EQ(Text(url), s.upload);
  }
  CopiedUString<UTF8> scheme;
  // The last step's scheme, not the https of the second step.
  om.GetActionSiteScheme(scheme);
  EXPECT_EQ(StringOf(scheme), "http");
}

// With automatic selection the parent becomes the primary relay and the secondary one is
// emptied, in the settings file; without it the configured relays stay. The root server
// empties both.
TEST_F(RelayUrlTest, ConfigurationAndTheConfiguredRelays) {
  OptionsManager& om = OptionsManager::The();
  // Two different hosts, so that a swap of the primary and secondary relay would show.
  SetClientSetting("__RelayServer1", "http://first:52311/vkmirror/downloads");
  SetClientSetting("__RelayServer2", "http://second:52311/vkmirror/downloads");
  om.SetActionSiteInfo(URL(U8(kActionSite)));

  // Automatic selection is not set yet, so only the route changes and both configured relays must
  // survive.
  om.SetConfiguration(false, U8("relay1:52311"));
  EXPECT_EQ(StoredClientSetting("__RelayServer1"), "http://first:52311/vkmirror/downloads");
  EXPECT_EQ(StoredClientSetting("__RelayServer2"), "http://second:52311/vkmirror/downloads");
  EXPECT_FALSE(om.IsLocalRelayOrServer());

  // Written after the manager was already configured once; the next SetConfiguration has to see
  // the new value.
  SetClientSetting("__RelaySelect_Automatic", "1");
  om.SetConfiguration(true, U8("relay1:52311"));
  EXPECT_EQ(StoredClientSetting("__RelayServer1"), "http://relay1:52311/vkmirror/downloads");
  EXPECT_EQ(StoredClientSetting("__RelayServer2"), "");
  // The getter must agree with the file, which the two checks above read.
  EXPECT_EQ(StringOf(om.PrimaryDownloadRelayUrl().Text()),
            "http://relay1:52311/vkmirror/downloads");
  EXPECT_TRUE(om.IsLocalRelayOrServer());
  // True for a client behind its own relay, false for the root below, although
  // IsLocalRelayOrServer is true for both.
  EXPECT_TRUE(om.IsControlledThroughLocalRelay());
  CopiedUString<UTF8> parent;
  // Gives the parent behind the local relay, not the local address that requests are sent to.
  om.GetRelaySelectAddrPort(parent);
  EXPECT_EQ(StringOf(parent), "relay1:52311");

  // Makes the action site's host and port the parent. Automatic selection is still on, so the
  // primary relay follows to server:52311.
  om.SetConfigurationMain(false);
  om.GetRelaySelectAddrPort(parent);
  EXPECT_EQ(StringOf(parent), "server:52311");
  EXPECT_EQ(StoredClientSetting("__RelayServer1"), "http://server:52311/vkmirror/downloads");

  om.SetConfigurationRoot();
  EXPECT_EQ(StoredClientSetting("__RelayServer1"), "");
  EXPECT_TRUE(om.IsLocalRelayOrServer());
  EXPECT_FALSE(om.IsControlledThroughLocalRelay());
  // The root has no parent, so the text left from the previous call must be replaced by an empty
  // one.
  om.GetRelaySelectAddrPort(parent);
  EXPECT_EQ(StringOf(parent), "");
}

// An administrator's relay setting dated later than now would refuse the agent's write; the
// setters first give it the date of "__RelaySelect_Automatic", so the agent's choice lands.
TEST_F(RelayUrlTest, RelaySettersCarryTheDateOfAutomaticSelection) {
  // Written straight into the file, because the dates are the point of the test: automatic
  // selection is dated 2024, while both relay settings are dated 2100. The dates are
  // percent-encoded, with %20 for each space.
  root.Write(kAgentConfig, kClientKey +
                               "__RelaySelect_Automatic]\nvalue = 1\n"
                               "effective date = Mon,%2001%20Jan%202024%2000:00:00%20+0000\n" +
                               kClientKey +
                               "__RelayServer1]\nvalue = http://admin:52311/vkmirror/downloads\n"
                               "effective date = Fri,%2001%20Jan%202100%2000:00:00%20+0000\n" +
                               kClientKey +
                               "_ORVClient_RelaySelect_TertiaryRelayList]\nvalue = admin1;admin2\n"
                               "effective date = Fri,%2001%20Jan%202100%2000:00:00%20+0000\n");
  // The file was changed behind the back of the simulator and the option cache. Both have to
  // forget what they hold, or the manager would work with the values from before the write.
  ResetRegistrySimulator();
  OptionCache::The().MarkForReload();
  OptionsManager& om = OptionsManager::The();
  om.SetActionSiteInfo(URL(U8(kActionSite)));
  // Automatic selection is on in the file, so this call tries to replace the primary relay dated
  // 2100.
  om.SetConfiguration(false, U8("relay1:52311"));
  // Covers a setter called directly, besides the write that SetConfiguration makes on its own.
  om.SetManualRelayList(U8("relay2;relay3"));
  EXPECT_EQ(StoredClientSetting("__RelayServer1"), "http://relay1:52311/vkmirror/downloads");
  EXPECT_EQ(StoredClientSetting("_ORVClient_RelaySelect_TertiaryRelayList"), "relay2;relay3");
}

// Every relay-list getter re-reads its setting at each call; every setter stores the raw
// text in the settings file.
TEST_F(RelayUrlTest, RelayListsFollowTheSettings) {
  OptionsManager& om = OptionsManager::The();
  // Pairs each setting name with its getter and setter. The function objects give the URL and the
  // plain text getters one shape, so a single loop can test both.
  struct Case {
    const char* setting;
    std::function<std::string()> get;
    std::function<void(const UStringRef<UTF8>&)> set;
  } cases[] = {
      {"__RelayServer1", [&] { return StringOf(om.PrimaryDownloadRelayUrl().Text()); },
       [&](const UStringRef<UTF8>& t) { om.SetPrimaryDownloadRelayUrl(t); }},
      {"__RelayServer2", [&] { return StringOf(om.SecondaryDownloadRelayUrl().Text()); },
       [&](const UStringRef<UTF8>& t) { om.SetSecondaryDownloadRelayUrl(t); }},
      {"_ORVClient_RelaySelect_TertiaryRelayList", [&] { return StringOf(om.ManualRelayList()); },
       [&](const UStringRef<UTF8>& t) { om.SetManualRelayList(t); }},
      {"_ORVClient_RelaySelect_TertiaryRelayListByAddr",
       [&] { return StringOf(om.ManualRelayListByAddr()); },
       [&](const UStringRef<UTF8>& t) { om.SetManualRelayListByAddr(t); }},
      {"_ORVClient_RelaySelect_FailoverRelay",
       [&] { return StringOf(om.FailoverRelayUrl().Text()); },
       [&](const UStringRef<UTF8>& t) { om.SetFailoverRelayUrl(t); }},
      {"_ORVClient_RelaySelect_FailoverRelayByAddr",
       [&] { return StringOf(om.FailoverRelayUrlByAddr().Text()); },
       [&](const UStringRef<UTF8>& t) { om.SetFailoverRelayUrlByAddr(t); }},
      {"_ORVClient_RelaySelect_FailoverRelayList", [&] { return StringOf(om.FailoverRelayList()); },
       [&](const UStringRef<UTF8>& t) { om.SetFailoverRelayList(t); }},
      {"_ORVClient_RelaySelect_QuarantineModeRelayList",
       [&] { return StringOf(om.QuarantineModeRelayList()); },
       [&](const UStringRef<UTF8>& t) { om.SetQuarantineModeRelayList(t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // Each row has a setting of its own, so its getter must still be empty whatever the earlier
    // rows wrote.
    EXPECT_EQ(c.get(), "");
    SetClientSetting(c.setting, " relay2 ; relay3;");
    EXPECT_EQ(c.get(), " relay2 ; relay3;");  // raw: relay selection trims and splits
    // A second write from outside, right after a read: a getter that kept its first answer would
    // still give the relay2 text.
    SetClientSetting(c.setting, "relay4");
    EXPECT_EQ(c.get(), "relay4");
    // The setting's name makes the value unique to its row, for example "mine;__RelayServer1", so
    // a value from another row cannot pass for it.
    std::string mine = std::string("mine;") + c.setting;
    c.set(TextRef(mine));
    EXPECT_EQ(c.get(), mine);
    // The getter alone could be answered from memory; this reads the file again.
    EXPECT_EQ(StoredClientSetting(c.setting), mine);
  }
  EXPECT_EQ(StringOf(om.GetAffiliationSeekList()), "");
  SetClientSetting("_ORVClient_Register_Affiliation_SeekList", "groupA;groupB");
  EXPECT_EQ(StringOf(om.GetAffiliationSeekList()), "groupA;groupB");
  // Without an entry each of the three switches is off. They are read once before being set, so
  // the checks below also show that the first answer is not kept.
  EXPECT_FALSE(om.GetRelaySelectAutomatic());
  EXPECT_FALSE(om.GetRelayEnableAutomaticSelect());
  EXPECT_FALSE(om.QuarantineWhitelist());
  SetClientSetting("__RelaySelect_Automatic", "1");
  SetClientSetting("_ORVClient_Relay_EnableAutomaticSelection", "1");
  SetClientSetting("_ORVClient_RelaySelect_Quarantine_Whitelist", "1");
  EXPECT_TRUE(om.GetRelaySelectAutomatic());
  EXPECT_TRUE(om.GetRelayEnableAutomaticSelect());
  EXPECT_TRUE(om.QuarantineWhitelist());
}

// The CGI paths come from their settings at each call, so a relay with other paths is
// reached without a restart.
TEST_F(RelayUrlTest, CgiPathsFollowTheSettings) {
  OptionsManager& om = OptionsManager::The();
  om.SetActionSiteInfo(URL(U8(kActionSite)));
  om.SetConfiguration(false, U8("relay1:52311"));
  // Stored with a trailing slash, yet the URLs below have a single slash between the port and the
  // path.
  om.SetRelayControlServer(U8("relay1:52311"));
  SetClientSetting("__PathToReportRelayCGI", "cgi/report.exe");
  // This path brings its own query, so the site must be joined with "&url=" and not with a second
  // "?".
  SetClientSetting("__PathToGatherRelayCGI", "cgi/gather.exe?mode=fast");
  SetClientSetting("__PathToDownloadRelayUrl", "files");
  SetClientSetting("__PathToRegistrationRelayCGI", "cgi/register.exe");
  URL url;
  om.BuildReportUrl(url);
  EXPECT_EQ(Text(url), "http://relay1:52311/cgi/report.exe");
  om.BuildGatherUrl(true, URLPath(U8("http://s/x")), url);
  EXPECT_EQ(Text(url), "http://relay1:52311/cgi/gather.exe?mode=fast&url=http://s/x");
  // "relay2" has no port and takes 52311 from the action site; "files" becomes "/files/", with the
  // closing slash that manual relay URLs carry.
  om.BuildManualRelayUrl(U8("relay2"), url);
  EXPECT_EQ(Text(url), "http://relay2:52311/files/");
  // Uses the parent given to SetConfiguration, while the report and gather URLs above come from
  // the control server.
  om.GetRegistrationUrl(url);
  EXPECT_EQ(Text(url), "http://relay1:52311/cgi/register.exe");
}

// Each value comes back as it was set. The test also covers a gather URL whose source and target
// are the same object.
TEST_F(RelayUrlTest, MastheadValuesAreKeptInMemory) {
  OptionsManager& om = OptionsManager::The();
  om.SetMirrorDownloadUrl(URLPath(U8("http://server:52311/mirror")));
  om.SetFallbackServer(U8("http://fallback:52311"));
  EXPECT_EQ(StringOf(om.MirrorDownloadUrl().Text()), "http://server:52311/mirror");
  EXPECT_EQ(StringOf(om.FallbackServer()), "http://fallback:52311");
  // A URL built into the URL it was read from.
  URL url(U8("http://s/y"));
  // With no control server and no gather mirror the result is the site itself, so its text must
  // survive the rewriting of the object it was read from.
  om.BuildGatherUrl(true, URLPath(url.Text()), url);
  EXPECT_EQ(Text(url), "http://s/y");
}

}  // namespace

}  // namespace orv::control
