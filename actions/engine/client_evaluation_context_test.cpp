// The agent's evaluation context over a temporary data folder: the real setting stores, the
// option cache, the site registry and the client log; relevance substituted by the agent's
// own inspector context.
#include "actions/engine/client_evaluation_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "actions/commands/action_shell_command.h"
#include "runtime/control/client_log.h"
#include "runtime/control/control_manager.h"
#include "agent/service/main_utilities.h"
#include "agent/service/neighbour_services.h"
#include "foundation/base/threads/main_thread.h"
#include "foundation/base/time/time_text.h"
#include "content/evaluation/analysis_property_list.h"
#include "content/evaluation/action_data.h"
#include "content/evaluation/advice_list_receiver.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/settings/option_cache.h"
#include "foundation/settings/pending_restarts.h"
#include "foundation/settings/setting_store.h"
#include "trust/registry/message_file.h"
#include "trust/registry/site.h"
#include "testing/exchange/fake_report_content_services.h"
#include "testing/actions/action_log_services.h"
#include "testing/actions/context_hook_fakes.h"
#include "testing/actions/script_runner.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/agent/options_test_support.h"
#include "testing/content/fake_analysis_property_services.h"
#include "testing/foundation/death_tests.h"
#include "testing/relevance/expression_table.h"
#include "testing/relay/relay_selection_support.h"

using namespace orv::downloads;
using namespace orv::commands;
using namespace orv::script;
using namespace orv::service;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::system;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using Strings = std::vector<std::string>;
using P = ActionShellParser;

constexpr char kDate[] = "\"Mon, 28 Dec 2026 09:00:00 +0000\"";
constexpr char kEarlier[] = "\"Sun, 27 Dec 2026 09:00:00 +0000\"";

std::string S(const UStringRef<UTF8>& t) {
  return std::string(reinterpret_cast<const char*>(t.begin()), t.SizeInUnits());
}
UStringRef<UTF8> R(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  return UStringRef<UTF8>(p, p + s.size());
}
std::string With(std::string text) {
  for (std::string::size_type at; (at = text.find("@D")) != std::string::npos;)
    text.replace(at, 2, kDate);
  for (std::string::size_type at; (at = text.find("@E")) != std::string::npos;)
    text.replace(at, 2, kEarlier);
  return text;
}

std::string Stored(settings::UnixPlatform::UnixSettingStore& store, const std::string& section,
                   const std::string& name) {
  UnixSettingIterator it = store.IteratorForSingleItem(R(section), R(name));
  if (it.AtEnd() || !it.Current().Exists() || it.Current().Deleted())
    return "<absent>";
  return S(it.Current().Value());
}

SiteType MasterActionSite() {
  return SiteType(true, 0, U8(""), U8(""), false);
}

class ClientContextTest : public ClientLogFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  ContextHookFakes contextFakes;
  // No agent's reports: no action site, no CPU budget, no diagnostic log.
  FakeAnalysisPropertyServices noAgent;
  FakeReportContentServices reportContent;
  // The quarantine answers write relay-selection lines.
  FakeRelaySelection relaySelection;
  void SetUp() override {
    ClientLogFixture::SetUp();
    orv::relay::SetRelaySelectionServices(&relaySelection);
    RequireMainThread();
    SetAnalysisPropertyServices(&noAgent);
    reports::SetReportContentServices(&reportContent);
    ClientEvaluationContext::Hooks().newPacingInterval = [this] { ++pacingIntervals; };
    ControlManager::The().ClearForceRelaySelect();
    ControlManager::The().Registered();
    ControlManager::The().gatherSelectedPending = false;
    inspectors = std::make_unique<VelkorContext>(&ControlManager::The());
    alpha = MakeSite("alpha", SiteType(), "http://relay.example:52311/a/news");
    beta = MakeSite("beta", SiteType(), "http://relay.example:52311/b/news");
    context.SetActionSite(alpha);
  }
  void TearDown() override {
    NeighbourServices::The().SetActionSite(nullptr);
    reports::SetReportContentServices(nullptr);
    SetAnalysisPropertyServices(nullptr);
    ControlManager::The().ClearForceRelaySelect();
    while (IsActionCommandPending())
      TakeActionCommand();
    inspectors.reset();
    orv::relay::SetRelaySelectionServices(nullptr);
    ClientLogFixture::TearDown();
  }

  bool Setting(const std::string& text, PragleSourceEncoding encoding = 1) {
    line = With(text);
    unsigned index = 1;
    return context.SettingCommand(R(line), ArgParser(R(line)), U8("__LockState"), U8("true"),
                                  U8("false"), index, P::CMD_SETTING, P::LOGGING_NORMAL, encoding);
  }
  bool SettingDelete(const std::string& text) {
    line = With(text);
    unsigned index = 1;
    return context.SettingDeleteCommand(R(line), ArgParser(R(line)), U8("__LockState"), U8("true"),
                                        U8("false"), index, P::CMD_SETTING_DELETE,
                                        P::LOGGING_NORMAL, 1);
  }
  std::string Client(const std::string& name) {
    return Stored(settings::UnixPlatform::ORVSettingStore(), "Client", name);
  }
  std::string OfSite(const std::string& site, const std::string& name) {
    return Stored(settings::UnixPlatform::ORVSitesStore(), site, name);
  }
  std::string LastError() const { return S(context.GetLastErrorMessage()); }

  // One setting line and what it should leave: its result, its failure text, and the value
  // in the section ("Client" or a site's name; "<absent>" when nothing is there).
  struct LineCase {
    const char* name;
    std::string text;
    bool ok;
    std::string error;
    std::string section;
    std::string setting;
    std::string value;
  };
  void Expect(const LineCase& c, bool ok) {
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(LastError(), c.error) << c.name;
    }
    const std::string stored =
        c.section == "Client" ? Client(c.setting) : OfSite(c.section, c.setting);
    EXPECT_EQ(stored, c.value) << c.name;
  }
  // The client log's entries that hold the text.
  Strings EntriesWith(const std::string& text) const {
    Strings found;
    for (const std::string& entry : EntryTexts())
      if (entry.find(text) != std::string::npos)
        found.push_back(entry);
    return found;
  }

  ActionLogServices services;
  class Log log;
  ClientEvaluationContext context{log};
  std::unique_ptr<VelkorContext> inspectors;
  Site* alpha = nullptr;
  Site* beta = nullptr;
  std::string line;
  int pacingIntervals = 0;  // new pacing intervals asked for
};

TEST_F(ClientContextTest, SettingLinesWriteTheirTargetOrFailWithTheirMessage) {
  const LineCase cases[] = {
      {"quoted name and value", "\"Test A\"=\"v 1\" on @D for client", true, "", "Client", "Test A",
       "v 1"},
      {"blanks around the equals sign", "TestB = 2 on @D for client", true, "", "Client", "TestB",
       "2"},
      {"name=value is one word", "TestC=3 on @D for client", false, "Missing setting value",
       "Client", "TestC=3", "<absent>"},
      {"no on", "TestD = 4 at @D for client", false, "Missing 'on' keyword", "Client", "TestD",
       "<absent>"},
      {"no date", "TestD = 4 on", false, "Missing effective date", "Client", "TestD", "<absent>"},
      {"a date that does not read", "TestD = 4 on \"yesterday\" for client", false,
       "Invalid effective date", "Client", "TestD", "<absent>"},
      {"no for", "TestD = 4 on @D client", false, "Missing 'for' keyword", "Client", "TestD",
       "<absent>"},
      {"no target", "TestD = 4 on @D for", false, "syntax error", "Client", "TestD", "<absent>"},
      {"unknown target", "TestD = 4 on @D for planet", false, "Invalid command syntax", "Client",
       "TestD", "<absent>"},
      {"a site no URL ends with", "TestD = 4 on @D for site c/news", false,
       "Invalid command syntax", "alpha", "TestD", "<absent>"},
      {"current without site", "TestD = 4 on @D for current place", false, "Missing 'site' keyword",
       "alpha", "TestD", "<absent>"},
      {"invalid value of a known option", "_ORVClient_Log_Days = many on @D for client", false,
       "invalid setting value", "Client", "_ORVClient_Log_Days", "<absent>"},
      {"percent-decoded name", "%41ny = 5 on @D for client", true, "", "Client", "Any", "5"},
      {"relevance in the value", "TestE = {\"x\" & \"}}y\"} on @D for client", true, "", "Client",
       "TestE", "x}y"},
      {"relevance that does not close", "TestF = {\"x\" on @D for client", false,
       "Invalid Relevance Clause", "Client", "TestF", "<absent>"},
      {"tail of one site's URL", "SiteA = 6 on @D for site A/NEWS", true, "", "alpha", "SiteA",
       "6"},
      {"tail of both: the first site", "SiteB = 7 on @D for site /news", true, "", "alpha", "SiteB",
       "7"},
      {"the current site", "SiteC = 8 on @D for current site", true, "", "alpha", "SiteC", "8"},
      {"lock state while the client controls the lock", "__LockState = TRUE on @D for client",
       false, "invalid setting command for action lock", "Client", "__LockState", "<absent>"},
  };
  for (const LineCase& c : cases) {
    Expect(c, Setting(c.text));
    if (c.section != "Client") {
      EXPECT_EQ(OfSite("beta", c.setting), "<absent>") << c.name;
    }
  }
}

TEST_F(ClientContextTest, SettingEchoesUnderTheActionAndTellsAnOlderDate) {
  ASSERT_TRUE(Setting("TestOld = new on @D for client"));
  ASSERT_TRUE(Setting("TestOld = old on @E for client"));
  EXPECT_EQ(Client("TestOld"), "new");
  EXPECT_FALSE(Setting("TestOld = x on @D for planet"));
  EXPECT_EQ(EntriesWith("TestOld"),
            (Strings{With("Command succeeded setting TestOld = new on @D for client (action:4701)"),
                     With("Command succeeded (Not set as timestamp older than current value, no "
                          "failure reported) setting TestOld = old on @E for client (action:4701)"),
                     With("Command failed (Invalid command syntax) setting TestOld = x on @D for "
                          "planet (action:4701)")}));
}

TEST_F(ClientContextTest, TheValueOfAProtectedSettingNeverReachesTheClientLog) {
  SwitchableProtection protection;
  SecretTextProtection::Install(&protection);
  EXPECT_TRUE(Setting("_ORVClient_Comm_ProxyPass = hunter2 on @D for client")) << LastError();
  EXPECT_FALSE(Setting("_ORVClient_Comm_ProxyPass = \"hunter2 too\" on @D for planet"));
  EXPECT_FALSE(Setting("\"_ORVClient_Comm_ProxyPass\"=hunter2{ on @D for client"));
  for (const std::string& entry : EntryTexts())
    EXPECT_EQ(entry.find("hunter2"), std::string::npos) << entry;
  EXPECT_EQ(EntriesWith("ProxyPass").size(), 3u);
  EXPECT_EQ(EntriesWith(ClientEvaluationContext::kSecretMarker).size(), 3u);
  SecretTextProtection::Install(nullptr);
}

TEST_F(ClientContextTest, LockStateIsWrittenOnlyWhileTheConsoleControlsTheLock) {
  context.SetActionLockController(U8("console"));
  EXPECT_TRUE(Setting("__LockState = TRUE on @D for client"));
  EXPECT_EQ(Client("__LockState"), "TRUE");
  EXPECT_FALSE(Setting("__LockState = maybe on @D for client"));
  EXPECT_EQ(LastError(), "invalid setting command for action lock");
  EXPECT_FALSE(SettingDelete("__LockState on @D for client"));
  EXPECT_EQ(LastError(), "invalid setting command for action lock");
  EXPECT_EQ(Client("__LockState"), "TRUE");
}

TEST_F(ClientContextTest, SettingDeleteClearsAndANewerValueStays) {
  ASSERT_TRUE(Setting("TestG = 1 on @D for client"));
  ASSERT_TRUE(Setting("SiteG = 1 on @D for site b/news"));
  const LineCase cases[] = {
      {"older than the stored value", "TestG on @E for client", true, "", "Client", "TestG", "1"},
      {"no on", "TestG @D for client", false, "Missing 'on' keyword", "Client", "TestG", "1"},
      {"client", "TestG on @D for client", true, "", "Client", "TestG", "<absent>"},
      {"site", "SiteG on @D for site b/news", true, "", "beta", "SiteG", "<absent>"},
  };
  for (const LineCase& c : cases)
    Expect(c, SettingDelete(c.text));
  EXPECT_EQ(
      EntriesWith("TestG on"),
      (Strings{With("Command succeeded setting delete TestG on @E for client (action:4701)"),
               With("Command succeeded setting delete TestG on @D for client (action:4701)")}));
}

TEST_F(ClientContextTest, DynamicClientSettingsAreAppliedWithTheCacheValue) {
  std::vector<std::string> applied;
  ClientContextHooks& hooks = ClientEvaluationContext::Hooks();
  hooks.setPowerHistoryIdleThreshold = [&](TimeInterval t) {
    applied.push_back("idle " + std::to_string(t.Microseconds() / 1000000));
  };
  hooks.setPowerHistoryEnable = [&](bool on) { applied.push_back(on ? "enable" : "disable"); };
  hooks.setClientUITrayMode = [&](UStringRef<UTF8> mode) { applied.push_back("tray " + S(mode)); };

  EXPECT_TRUE(Setting("_ORVClient_PowerHistory_IdleThresholdSeconds = 300 on @D for client"));
  EXPECT_TRUE(Setting("_orvclient_powerhistory_enablepowerhistory = 1 on @D for client"));
  // Written for a site: nothing is applied.
  EXPECT_TRUE(Setting("_ORVClient_ActionManager_TrayMode = x on @D for current site"));
  // Refused as older: nothing is applied.
  EXPECT_TRUE(Setting("_ORVClient_PowerHistory_IdleThresholdSeconds = 600 on @E for client"));
  EXPECT_EQ(applied, (Strings{"idle 300", "enable"}));

  EXPECT_FALSE(ControlManager::The().GetForceRelaySelect());
  EXPECT_TRUE(Setting("__RelayServer1 = http://relay.example:52311 on @D for client"));
  EXPECT_TRUE(ControlManager::The().GetForceRelaySelect());
  EXPECT_EQ(ControlManager::The().GetRelaySelectReason(),
            RegisterOrRelaySelectReason::SettingChange);

  EXPECT_EQ(ClientEvaluationContext::GetDynamicClientSettingChanged(U8("__relayserver2")),
            ClientEvaluationContext::kRelaySelection);
  EXPECT_EQ(ClientEvaluationContext::GetDynamicClientSettingChanged(U8("_ORVClient_Log_Days")),
            ClientEvaluationContext::kNotDynamic);
}

TEST_F(ClientContextTest, AdministratorsAreAddedAndDeleted) {
  int intervals = 0;
  ClientEvaluationContext::Hooks().newPacingInterval = [&] { ++intervals; };
  struct Case {
    const char* name;
    std::string text;
    bool remove;
    bool ok;
    std::string error;
    std::string stored;  // of "jo smith"
  };
  const Case cases[] = {
      {"add", "\"jo smith\" on @D", false, true, "", "allow"},
      {"add without on", "\"jo smith\" @D", false, false, "Missing 'on' keyword", "allow"},
      {"add without date", "\"jo smith\" on", false, false, "Missing effective date", "allow"},
      {"add with a bad date", "\"jo smith\" on \"soon\"", false, false, "Error writing setting",
       "allow"},
      {"delete older than the entry", "\"jo smith\" on @E", true, true, "", "allow"},
      {"delete", "\"jo%20smith\" on @D", true, true, "", "<absent>"},
      {"empty name", "\"\" on @D", false, false, "", "<absent>"},
  };
  for (const Case& c : cases) {
    line = With(c.text);
    unsigned index = 1;
    const bool ok =
        c.remove ? context.AdministratorDelete(R(line), ArgParser(R(line)), index,
                                               P::CMD_ADMINISTRATOR_DELETE, P::LOGGING_NORMAL, 1)
                 : context.AdministratorAdd(R(line), ArgParser(R(line)), index,
                                            P::CMD_ADMINISTRATOR_ADD, P::LOGGING_NORMAL, 1);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(LastError(), c.error) << c.name;
    }
    EXPECT_EQ(Stored(settings::UnixPlatform::ORVSettingStore(), "Administrators", "jo smith"),
              c.stored)
        << c.name;
  }
  // One new pacing interval per line that succeeded.
  EXPECT_EQ(intervals, 3);
}

TEST_F(ClientContextTest, NotifyClientAcceptsOnlyForceRefresh) {
  Site* actionSite = MakeSite("actionsite", MasterActionSite());
  struct Case {
    const char* name;
    std::string text;
    bool registered;
    bool withActionSite;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"lower case", " forcerefresh ", true, true, true, ""},
      {"another word after it", "ForceRefresh now", true, true, false,
       "Invalid notify client command."},
      {"unregistered", "ForceRefresh", false, true, false, "Not registered."},
      {"no action site", "ForceRefresh", true, false, false, "No action site."},
  };
  for (const Case& c : cases) {
    if (c.registered)
      ControlManager::The().Registered();
    else
      ControlManager::The().RunUnregistered(true);
    NeighbourServices::The().SetActionSite(c.withActionSite ? actionSite : nullptr);
    line = c.text;
    unsigned index = 1;
    EXPECT_EQ(
        context.NotifyClientCommand(R(line), index, 0, P::CMD_NOTIFY_CLIENT, P::LOGGING_NORMAL),
        c.ok)
        << c.name;
    if (!c.ok) {
      EXPECT_EQ(LastError(), c.error) << c.name;
    }
    ASSERT_EQ(IsActionCommandPending(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(TakeActionCommand().command, ClientCommandID::ForceRefresh) << c.name;
    }
  }
  ControlManager::The().Registered();
}

TEST_F(ClientContextTest, GatherScheduleCommandsSetTheActionsSite) {
  struct Case {
    const char* name;
    std::string script;
    bool completed;
    ScheduleOption option;
    uint32_t repeat;
    Strings echoes;
  };
  const Case cases[] = {
      {"seconds",
       "site gather schedule seconds 3600\n",
       true,
       ScheduleOption(1),
       3600,
       {"Command succeeded site gather schedule seconds 3600 (action:4701)"}},
      {"zero seconds",
       "site gather schedule seconds 0\n",
       true,
       ScheduleOption(1),
       0,
       {"Command succeeded site gather schedule seconds 0 (action:4701)"}},
      {"above 32 bits",
       "site gather schedule seconds 4294967296\n",
       false,
       ScheduleOption(0),
       0,
       {"Command failed (Invalid numerical parameter) site gather schedule seconds 4294967296 "
        "(action:4701)"}},
      {"not a number",
       "site gather schedule seconds 1h\n",
       false,
       ScheduleOption(0),
       0,
       {"Command failed (Invalid numerical parameter) site gather schedule seconds 1h "
        "(action:4701)"}},
      {"manual",
       "site gather schedule manual\n",
       true,
       ScheduleOption(2),
       0,
       {"Command succeeded site gather schedule manual  (action:4701)"}},
      {"disable",
       "site gather schedule disable\n",
       true,
       ScheduleOption(3),
       0,
       {"Command succeeded site gather schedule disable  (action:4701)"}},
  };
  for (const Case& c : cases) {
    client_log_internal::ResetForTesting();
    alpha->SetScheduleOption(ScheduleOption(0));
    alpha->SetUserRepeat(0);
    ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
    exec.SetWorkingFolder(alpha->SiteFolder());
    EXPECT_EQ(RunScript(exec, c.script).completed, c.completed) << c.name;
    EXPECT_EQ(alpha->GetScheduleOption(), c.option) << c.name;
    EXPECT_EQ(alpha->UserRepeat(), c.repeat) << c.name;
    EXPECT_EQ(EntriesWith("site gather schedule"), c.echoes) << c.name;
    EXPECT_EQ(beta->GetScheduleOption(), ScheduleOption(0)) << c.name;
  }
}

TEST_F(ClientContextTest, SiteTags) {
  struct Case {
    std::string tag;
    bool valid;
  };
  const Case cases[] = {
      {"a-b_C9", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {"", false},
      {"has space", false},
      {"dot.ted", false},
      {"caf\xc3\xa9", false},
      {"slash/", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(context.ValidSiteTag(R(c.tag)), c.valid) << c.tag;
}

TEST_F(ClientContextTest, ParametersGoToTheRunningActionsTable) {
  ActionParameterTable table;
  line = "\"name\"=\"{\"va\" & \"lue\"}\"";
  unsigned index = 1;
  EXPECT_FALSE(context.ParameterCommand(R(line), index, P::CMD_PARAMETER, P::LOGGING_NORMAL));
  context.SetActionParameterTable(&table);
  EXPECT_TRUE(context.ParameterCommand(R(line), index, P::CMD_PARAMETER, P::LOGGING_NORMAL));
  ASSERT_EQ(table.Count(), 1u);
  EXPECT_EQ(S(table.Item(0).name.Ref()), "name");
  EXPECT_EQ(S(table.Item(0).value.Ref()), "value");
  ActionParameterTable* slot = nullptr;
  EXPECT_TRUE(context.GetActionParameterTable(&slot));
  EXPECT_EQ(slot, &table);
  EXPECT_FALSE(context.GetActionParameterTable(nullptr));
}

// The boot time as the options front end would keep it.
class BootTimeText : public BootTimeRecord {
 public:
  AutoUString<UTF8> GetBootTime() override { return MakeUString(R(text)); }
  void SetBootTime(const UStringRef<UTF8>& t) override { text = S(t); }
  std::string text;
};

TEST_F(ClientContextTest, RestartRequirementIsRecordedInTheNotationAndPendingRestarts) {
  BootTimeText boot;
  BootTimeRecord::Install(&boot);
  std::vector<std::string> flags;
  bool failing = false;
  ClientEvaluationContext::Hooks().setNotationFlag = [&](uint32_t index, uint32_t bit) {
    if (failing)
      throw std::runtime_error("notation gone");
    flags.push_back(std::to_string(index) + ":" + std::to_string(bit));
    return false;
  };
  unsigned index = 7;
  line = "Kernel{\"Update\"}";
  EXPECT_TRUE(context.ActionRequiresRestartCommand(
      R(line), index, 0, ArgParser(R(line)), P::CMD_ACTION_REQUIRES_RESTART, P::LOGGING_NORMAL));
  EXPECT_TRUE(IsRestartPending(U8("KernelUpdate")));
  EXPECT_EQ(flags, (Strings{"7:2"}));
  failing = true;
  EXPECT_FALSE(context.ActionRequiresRestartCommand(
      R(line), index, 0, ArgParser(R(line)), P::CMD_ACTION_REQUIRES_RESTART, P::LOGGING_NORMAL));
  EXPECT_EQ(LastError(), "Error reading notation.");
  BootTimeRecord::Install(nullptr);
}

// "action may require restart" asks the record "action requires restart" writes: a restart
// is pending from then on, until the computer has started again.
TEST_F(ClientContextTest, ARestartIsPendingOnceALineRequiredOneUntilTheComputerStartsAgain) {
  BootTimeText boot;
  BootTimeRecord::Install(&boot);
  EXPECT_FALSE(context.IsAnyRestartPending());
  ClientEvaluationContext::Hooks().setNotationFlag = [](uint32_t, uint32_t) { return false; };
  unsigned index = 7;
  line = "";
  ASSERT_TRUE(context.ActionRequiresRestartCommand(
      R(line), index, 0, ArgParser(R(line)), P::CMD_ACTION_REQUIRES_RESTART, P::LOGGING_NORMAL));
  EXPECT_TRUE(context.IsAnyRestartPending());
  boot.text = "Thu Jan  1 00:00:01 1970";  // recorded at an earlier start of the computer
  EXPECT_FALSE(context.IsAnyRestartPending());
  BootTimeRecord::Install(nullptr);
}

// The agent's context writes the dated settings of the commands into its own setting store,
// which keeps a value with a later effective date.
TEST_F(ClientContextTest, TheAgentsOwnStoreKeepsANewerValue) {
  const Instant may(TextToTime(U8("Wed, 01 May 2030 00:00:00 +0000")));
  const Instant june(TextToTime(U8("Sat, 01 Jun 2030 00:00:00 +0000")));
  ASSERT_TRUE(context.WriteDatedSetting(U8("CustomSites"), U8("lab"), U8("New"), june));
  EXPECT_TRUE(context.WriteDatedSetting(U8("CustomSites"), U8("lab"), U8("Old"), may));
  EXPECT_EQ(Stored(settings::UnixPlatform::ORVSettingStore(), "CustomSites", "lab"), "New");
  EXPECT_TRUE(
      context.ClearDatedSetting(U8("CustomSites"), U8("lab"), june + TimeInterval::Second()));
  auto cleared = settings::UnixPlatform::ORVSettingStore().FindItem(U8("CustomSites"), U8("lab"));
  EXPECT_TRUE(cleared->AtEnd() || cleared->Current().Deleted());
}

TEST_F(ClientContextTest, PendingLoginIsSetOnceInTheNotation) {
  bool set = false;
  ClientEvaluationContext::Hooks().setNotationFlag = [&](uint32_t, uint32_t bit) {
    EXPECT_EQ(bit, 4u);
    const bool was = set;
    set = true;
    return was;
  };
  unsigned index = 1;
  line = "";
  EXPECT_TRUE(context.ActionRequiresLoginCommand(R(line), index, P::CMD_ACTION_REQUIRES_RESTART,
                                                 P::LOGGING_NORMAL));
  EXPECT_TRUE(context.ActionRequiresLoginCommand(R(line), index, P::CMD_ACTION_REQUIRES_RESTART,
                                                 P::LOGGING_NORMAL));
  EXPECT_TRUE(set);
  EXPECT_EQ(EntriesWith("Pending login"),
            (Strings{"Command succeeded (Pending login set) action requires restart  (action:4701)",
                     "Command succeeded (Pending login already set) action requires restart  "
                     "(action:4701)"}));
}

TEST_F(ClientContextTest, ForceEvaluationMakesEveryFileOfTheSiteDue) {
  MessageFile* first = AddFile(*alpha, "one.txt");
  MessageFile* second = AddFile(*alpha, "two.txt");
  MessageFile* elsewhere = AddFile(*beta, "three.txt");
  ASSERT_TRUE(first && second && elsewhere);
  for (MessageFile* f : {first, second, elsewhere})
    f->SetEvaluationPeriod(TimeInterval::Hour(), TimeInterval::Hour(), TimeInterval::Hour());
  EXPECT_TRUE(context.ReevaluateCommand());
  EXPECT_TRUE(first->EvaluateNow());
  EXPECT_TRUE(second->EvaluateNow());
  EXPECT_EQ(first->EvaluationPeriod(), TimeInterval());
  EXPECT_FALSE(elsewhere->EvaluateNow());
  EXPECT_EQ(elsewhere->EvaluationPeriod(), TimeInterval::Hour());
  context.SetActionSite(nullptr);
  EXPECT_FALSE(context.ReevaluateCommand());
}

TEST_F(ClientContextTest, SubscribeOnlyFromTheMasterActionSite) {
  Site* operatorSite = MakeSite("opsite", SiteType(U8(">Operator Action Site:12:jo")));
  Site* actionSite = MakeSite("actionsite", MasterActionSite());
  unsigned index = 1;
  line = "\"" + root.Path() + "/absent.masthead\"";
  context.SetActionSite(operatorSite);
  EXPECT_FALSE(context.SubscribeCommand(R(line), index, 0, P::CMD_SUBSCRIBE, P::LOGGING_NORMAL));
  EXPECT_EQ(LastError(), "");
  context.SetActionSite(actionSite);
  EXPECT_FALSE(context.SubscribeCommand(R(line), index, 0, P::CMD_SUBSCRIBE, P::LOGGING_NORMAL));
  EXPECT_EQ(LastError(), "Masthead not found");
  EXPECT_FALSE(ControlManager::The().gatherSelectedPending);

  line = "";
  EXPECT_FALSE(context.UnsubscribeCommand(R(line), index, P::CMD_UNSUBSCRIBE, P::LOGGING_NORMAL));
  EXPECT_EQ(LastError(), "Cannot unsubscribe from action site");
}

TEST_F(ClientContextTest, UnsubscribeRemovesTheActionsOwnSite) {
  unsigned index = 1;
  line = "";
  context.SetActionSite(beta);
  EXPECT_TRUE(context.UnsubscribeCommand(R(line), index, P::CMD_UNSUBSCRIBE, P::LOGGING_NORMAL));
  EXPECT_EQ(Site::FindSiteWithName(U8("beta")), nullptr);
  EXPECT_EQ(Site::FindSiteWithName(U8("alpha")), alpha);
  EXPECT_EQ(context.ActionSiteOfRun(), nullptr);
  EXPECT_EQ(pacingIntervals, 1);
  EXPECT_FALSE(context.UnsubscribeCommand(R(line), index, P::CMD_UNSUBSCRIBE, P::LOGGING_NORMAL));
  EXPECT_EQ(LastError(), "Site not found");
  EXPECT_EQ(pacingIntervals, 1);
}

TEST_F(ClientContextTest, SleepGoesInQuarterSecondSlices) {
  std::vector<uint32_t> slices;
  ControlManager::The().SetSliceSleeper([&](uint32_t ms) { slices.push_back(ms); });
  context.Sleep(600);
  context.Sleep(0);
  ControlManager::The().SetSliceSleeper(
      [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  EXPECT_EQ(slices, (std::vector<uint32_t>{250, 250, 100}));
  EXPECT_FALSE(context.GetStopFunction()());
  EXPECT_FALSE(context.GetStopRequest());
}

TEST_F(ClientContextTest, QuarantineAnswersGiveTheirMode) {
  struct Case {
    std::string answer;
    int result;
    unsigned mode;
  };
  const Case cases[] = {
      {"Quarantine OFF", 0, 0}, {"velkor", 0, 1},  {"ALL endpoints", -1026, 2},
      {"velkor but off", 0, 0}, {"nothing", 5, 0}, {"all", -1024, 2},
  };
  for (const Case& c : cases) {
    ClientEvaluationContext::Hooks().getPassthroughResponse = [&](unsigned* status,
                                                                  CopiedUString<UTF8>& answer) {
      *status = 1;
      answer = MakeUString(R(c.answer));
      return c.result;
    };
    unsigned status = 0;
    unsigned mode = 99;
    EXPECT_EQ(context.DoGetQuarantineResponse(&status, &mode), c.result) << c.answer;
    EXPECT_EQ(mode, c.mode) << c.answer;
    EXPECT_EQ(status, 1u) << c.answer;
  }
}

TEST_F(ClientContextTest, QuarantineNoticeNeedsTheMode) {
  std::vector<std::string> sent;
  ClientContextHooks& hooks = ClientEvaluationContext::Hooks();
  hooks.quarantineMode = [](void*) { return 3u; };
  hooks.sendPassthroughNotice = [&](UStringRef<UTF8> notice, bool flag) {
    sent.push_back(S(notice) + (flag ? " flagged" : ""));
    return 0;
  };
  EXPECT_EQ(context.DoSendQuarantineNotice(nullptr, nullptr, U8("enter")),
            ClientEvaluationContext::kQuarantineNotEnabled);
  hooks.quarantineEnabled = [] { return true; };
  EXPECT_EQ(context.DoSendQuarantineNotice(nullptr, nullptr, U8("enter")), 0);
  EXPECT_EQ(sent, (Strings{"enter"}));
}

TEST_F(ClientContextTest, AbsentSubsystemsFailTheirLine) {
  ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
  exec.SetWorkingFolder(alpha->SiteFolder());
  ClientEvaluationContext::Hooks().archiveNow = [](std::uint64_t) {
    return MakeUString(U8("Archive failed"));
  };
  EXPECT_FALSE(RunScript(exec, "archive now\n").completed);
  EXPECT_EQ(LastError(), "Archive failed");
  ClientEvaluationContext::Hooks().archiveNow = [](std::uint64_t) { return AutoUString<UTF8>(); };
  EXPECT_TRUE(RunScript(exec, "archive now\n").completed);
}

// The agent-to-agent operations are the installed server's answers, passed through as they are.
TEST_F(ClientContextTest, PeerOperationsGiveTheServersAnswers) {
  std::vector<std::string> asked;
  ClientContextHooks& hooks = ClientEvaluationContext::Hooks();
  hooks.sendAgentReset = [&] {
    asked.push_back("reset");
    return -1025;
  };
  hooks.foundMatchedSession = [&](UStringRef<UTF8> product) {
    asked.push_back("session " + S(product));
    return S(product) == "EPA";
  };
  hooks.sendSyncRemediationNotice = [&](void* data) {
    asked.push_back(std::string("remediation ") + static_cast<const char*>(data));
    return -1029;
  };
  hooks.getSyncRemediationResponse = [&](unsigned* status) {
    *status = 7;
    return -1024;
  };
  hooks.sendPassthroughNotice = [&](UStringRef<UTF8> notice, bool noAnswer) {
    asked.push_back("pass " + S(notice) + (noAnswer ? " no answer" : ""));
    return -1030;
  };
  hooks.interfaceVersionMin = [] { return 1u; };
  hooks.interfaceVersionMax = [] { return 3u; };

  char data[] = "scan";
  unsigned status = 0;
  EXPECT_EQ(context.ResetA2AAgent(), -1025);
  EXPECT_TRUE(context.FoundMatchedSession(U8("EPA")));
  EXPECT_FALSE(context.FoundMatchedSession(U8("other")));
  EXPECT_EQ(context.SendSyncRemediationNotice(data), -1029);
  EXPECT_EQ(context.GetSyncRemediationResponse(&status), -1024);
  EXPECT_EQ(status, 7u);
  EXPECT_EQ(context.SendPassthroughNotice(U8("get"), true), -1030);
  EXPECT_EQ(context.GetEffectiveInterfaceVersionMin(), 1u);
  EXPECT_EQ(context.GetEffectiveInterfaceVersionMax(), 3u);
  EXPECT_EQ(asked, (Strings{"reset", "session EPA", "session other", "remediation scan",
                            "pass get no answer"}));
}

// Each hook is the program's to install: one left empty is a programming fault naming it.
TEST_F(ClientContextTest, AnEmptyHookAbortsNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ClientContextHooks& hooks = ClientEvaluationContext::Hooks();
  hooks.sendAgentReset = nullptr;
  ORV_EXPECT_DEATH(context.ResetA2AAgent(),
                   "seam ClientContextHooks.sendAgentReset called but not installed");
  hooks.quarantineMode = nullptr;
  ORV_EXPECT_DEATH(context.DoSendQuarantineNotice(nullptr, nullptr, U8("enter")),
                   "seam ClientContextHooks.quarantineMode called but not installed");
  hooks.setNotationFlag = nullptr;
  unsigned index = 1;
  line = "";
  ORV_EXPECT_DEATH(context.ActionRequiresLoginCommand(
                       R(line), index, P::CMD_ACTION_REQUIRES_RESTART, P::LOGGING_NORMAL),
                   "seam ClientContextHooks.setNotationFlag called but not installed");
  hooks.setPowerHistoryIdleThreshold = nullptr;
  ORV_EXPECT_DEATH(Setting("_ORVClient_PowerHistory_IdleThresholdSeconds = 300 on @D for client"),
                   "seam ClientContextHooks.setPowerHistoryIdleThreshold called but not installed");
}

// The archive is the program's to install: "archive now" without it is a programming fault.
TEST_F(ClientContextTest, ArchiveNowWithoutTheArchiveAbortsNamingItsSeam) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ClientEvaluationContext::Hooks().archiveNow = nullptr;
  ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
  exec.SetWorkingFolder(alpha->SiteFolder());
  ORV_EXPECT_DEATH(RunScript(exec, "archive now\n"),
                   "seam ClientContextHooks.archiveNow called but not installed");
}

TEST_F(ClientContextTest, SetClockAsksForARegistrationThatSetsTheClock) {
  ControlManager::The().ClearForceRegister();
  ActionShellCommand exec(context, 9001, 1, 0, nullptr, nullptr, 0);
  EXPECT_TRUE(RunScript(exec, "set clock\n").completed);
  EXPECT_TRUE(ControlManager::The().GetForceRegister());
  EXPECT_EQ(ControlManager::The().GetRegistrationReason(),
            RegisterOrRelaySelectReason::SynchronizeToServerTime);
  ControlManager::The().ClearForceRegister();
}

}  // namespace

}  // namespace orv::action_engine
