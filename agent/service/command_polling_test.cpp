// The command poll against the test relay on loopback, through the real HTTP client, the
// real settings files and the real site list.
#include "agent/service/command_polling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/base/bytes/checksum.h"
#include "foundation/base/numbers/version.h"
#include "foundation/files/url.h"
#include "net/http/authentication_handler.h"
#include "foundation/settings/registry_simulator.h"
#include "foundation/settings/subsection_store.h"
#include "trust/registry/site.h"
#include "testing/agent/client_log_fixture.h"
#include "testing/agent/command_test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/test_relay_peer.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;

namespace orv::service {

using namespace orv::registry;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

const std::string kSite = "http://127.0.0.1:52311/cgi-bin/vkenterprise/sites/example";

struct Handed {
  ClientCommandID command;
  std::uint32_t argument1;
  std::uint32_t argument2;
  bool operator==(const Handed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Handed& h) {
  return out << "{" << static_cast<std::uint32_t>(h.command) << ", " << h.argument1 << ", "
             << h.argument2 << "}";
}

std::string Line(const char* name, const std::string& value) {
  return std::string("[\"") + name + "\", \"" + value + "\"]";
}

std::string Plan(const std::vector<std::string>& commands, const std::string& more = "") {
  std::string plan = "{\"commands\": [";
  for (size_t i = 0; i < commands.size(); ++i)
    plan += (i ? ", " : "") + commands[i];
  plan += "]" + more + "}";
  return plan;
}

class CommandPollingTest : public ClientLogFixture {
 protected:
  void SetUp() override {
    ClientLogFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    site_ = MakeSite("example", CustomSite("example"), kSite);
    ASSERT_NE(site_, nullptr);
    site_->SetVersionInfo(5, TextToManyVersion(ConstData("9,5")));
    OptionsManager::The().SetComputerId(77);
  }

  // Points the options manager's last registration URL at the relay.
  void UseRelay(const TestRelay& relay) {
    OptionsManager& om = OptionsManager::The();
    const std::string authority = "127.0.0.1:" + std::to_string(relay.Port());
    om.SetActionSiteInfo(URL(TextRef("http://" + authority + "/cgi-bin/vkenterprise/actionsite")));
    om.SetConfiguration(false, TextRef(authority));
    URL url;
    om.GetRegistrationUrl(url);
  }

  std::vector<Handed> Drain(CommandPollingManager& manager) {
    std::vector<Handed> handed;
    for (int i = 0; i < 20; ++i) {
      ControlCommand c = manager.GetPendingCommand();
      if (c.command == ClientCommandID::None)
        break;
      EXPECT_EQ(c.sequence, 0u);
      EXPECT_EQ(c.source.Ref().SizeInUnits(), 0u);
      handed.push_back({c.command, c.argument1, c.argument2});
    }
    return handed;
  }

  std::string LastEntry() {
    std::vector<std::string> entries = EntryTexts();
    return entries.empty() ? "" : entries.back();
  }
  // The poll's scratch files left in the data folder.
  std::vector<std::string> ScratchFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Data())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("__itc", 0) == 0)
        names.push_back(name);
    }
    return names;
  }
  // Sequence numbers of an earlier case must not leak into the next.
  void ForgetSequences() {
    SubsectionStore& store = GetOptionsManagerServices().GlobalOptions();
    for (const char* key : {"CommandPollRegisterSequence", "CommandPollForceRefreshSequence",
                            "CommandPollResendSequence"})
      store.SetUInt32(TextRef(std::string(key)), 0);
  }

  Site* site_ = nullptr;
  AuthenticationHandler authentication;
};

TEST_F(CommandPollingTest, EachCommandOfAnAnswer) {
  const std::string mvChecksum = std::to_string(ManyVersionCrc("9,6,0"));
  const std::string sameMv = std::to_string(ManyVersionCrc("9,5,0,0"));
  const std::uint32_t urlCrc = UrlCrc(kSite);
  std::string upper = kSite;
  upper.replace(0, 4, "HTTP");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool allowForceRefresh;
    std::vector<Handed> expected;
    const char* summary;  // the last client-log entry
  } cases[] = {
      {"register",
       {Line("x-orv-command-register", "5")},
       true,
       {{ClientCommandID::Register, 0, 0}},
       "PollForCommands: commands to process: 0"},
      {"force refresh with an argument",
       {Line("x-orv-command-forcerefresh", "9 3")},
       true,
       {{ClientCommandID::ForceRefresh, 3, 0}},
       "PollForCommands: commands to process: 1"},
      {"force refresh not allowed still counts",
       {Line("x-orv-command-forcerefresh", "9 3")},
       false,
       {},
       "PollForCommands: commands to process: 1"},
      {"force refresh beside a multi-version line",
       {Line("x-orv-command-forcerefresh", "9"),
        Line("x-orv-command-hasiteversion", "http://elsewhere/site 1 7")},
       true,
       {{ClientCommandID::ForceRefreshMV, 0, 0}},
       "PollForCommands: commands to process: 1"},
      {"resend report",
       {Line("x-orv-command-resendreport", "4 1 2")},
       true,
       {{ClientCommandID::ResendReport, 1, 2}},
       "PollForCommands: commands to process: 1"},
      {"site version",
       {Line("x-orv-command-siteversion", kSite + " 12")},
       true,
       {{ClientCommandID::GatherHash, 12, urlCrc}},
       "PollForCommands: commands to process: 1"},
      {"multi-part site version",
       {Line("x-orv-command-hasiteversion", kSite + " 1 " + mvChecksum)},
       true,
       {{ClientCommandID::GatherHashMV, static_cast<std::uint32_t>(std::stoul(mvChecksum)),
         urlCrc}},
       "PollForCommands: commands to process: 1"},
      {"multi-part version the site has, trailing zeros aside",
       {Line("x-orv-command-hasiteversion", kSite + " 1 " + sameMv)},
       true,
       {},
       "PollForCommands: commands to process: 0"},
      {"site version the site has",
       {Line("x-orv-command-siteversion", kSite + " 5")},
       true,
       {},
       "PollForCommands: commands to process: 0"},
      {"site URL in another letter case",
       {Line("x-orv-command-siteversion", upper + " 12")},
       true,
       {{ClientCommandID::GatherHash, 12, urlCrc}},
       "PollForCommands: commands to process: 1"},
      {"two lines for one site keep the later version",
       {Line("x-orv-command-siteversion", kSite + " 12"),
        Line("x-orv-command-siteversion", kSite + " 13")},
       true,
       {{ClientCommandID::GatherHash, 13, urlCrc}},
       "PollForCommands: commands to process: 1"},
      {"a site the agent does not have",
       {Line("x-orv-command-siteversion", "http://x/y 12")},
       true,
       {},
       "PollForCommands: commands to process: 0"},
      {"all at once, handed out in order",
       {Line("x-orv-command-siteversion", kSite + " 12"),
        Line("x-orv-command-resendreport", "4 1 2"), Line("x-orv-command-forcerefresh", "9 3"),
        Line("x-orv-command-register", "5")},
       true,
       {{ClientCommandID::Register, 0, 0},
        {ClientCommandID::ForceRefresh, 3, 0},
        {ClientCommandID::ResendReport, 1, 2},
        {ClientCommandID::GatherHash, 12, urlCrc}},
       "PollForCommands: commands to process: 3"},
      {"queries in line order, after the resend and before the sites",
       {Line("x-orv-command-siteversion", kSite + " 12"), Line("x-orv-command-query", "42 7"),
        Line("X-ORV-Command-Query", "0"), Line("x-orv-command-resendreport", "4 1 2")},
       true,
       {{ClientCommandID::ResendReport, 1, 2},
        {ClientCommandID::RealtimeQuery, 42, 7},
        {ClientCommandID::RealtimeQuery, 0, 0},
        {ClientCommandID::GatherHash, 12, urlCrc}},
       "PollForCommands: commands to process: 4"},
      {"malformed query lines are dropped",
       {Line("x-orv-command-query", ""), Line("x-orv-command-query", "4x"),
        Line("x-orv-command-query", "1 2 3"), Line("x-orv-command-query", "4294967296"),
        Line("x-orv-command-query", "5\\t6")},
       true,
       {{ClientCommandID::RealtimeQuery, 5, 6}},
       "PollForCommands: commands to process: 1"},
      // A malformed value loses its own line only.
      {"resend report without arguments",
       {Line("x-orv-command-resendreport", "4"), Line("x-orv-command-siteversion", kSite + " 12")},
       true,
       {{ClientCommandID::GatherHash, 12, urlCrc}},
       "PollForCommands: commands to process: 1"},
      {"resend report with sequence 0",
       {Line("x-orv-command-resendreport", "0 1 2"),
        Line("x-orv-command-siteversion", kSite + " 12")},
       true,
       {{ClientCommandID::GatherHash, 12, urlCrc}},
       "PollForCommands: commands to process: 1"},
      {"malformed values and garbage lines",
       {Line("x-orv-command-register", "five"), Line("x-orv-command-forcerefresh", "x 3"),
        Line("x-orv-command-resendreport", "4 a 2"),
        Line("x-orv-command-siteversion", kSite + " 99999999999"),
        Line("x-orv-command-siteversion", kSite + "12"),
        Line("x-orv-command-hasiteversion", kSite + " 2 12"), "\"\\u0001\\u00ff garbage\"",
        "\"text x-orv-command-register: 8\"", Line("x-orv-command-siteversion", kSite + " 14")},
       true,
       {{ClientCommandID::GatherHash, 14, urlCrc}},
       "PollForCommands: commands to process: 1"},
  };
  int request = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSequences();
    TestRelay relay(Plan(c.lines));
    UseRelay(relay);
    CommandPollingManager manager;
    manager.PollForCommands(authentication, c.allowForceRefresh);
    EXPECT_EQ(Drain(manager), c.expected);
    EXPECT_EQ(LastEntry(), c.summary);
    EXPECT_EQ(relay.Head(0).rfind("GET /cgi-bin/vkenterprise/clientregister.exe?RequestType="
                                  "FetchCommands&ComputerID=77&CanHandleMVPings=1 HTTP/1.0\r\n",
                                  0),
              0u)
        << relay.Head(0);
    ++request;
  }
  EXPECT_EQ(request, static_cast<int>(std::size(cases)));
}

TEST_F(CommandPollingTest, RepeatedAndNotifiedSequencesQueueNothing) {
  TestRelay relay(
      Plan({Line("x-orv-command-register", "5"), Line("x-orv-command-forcerefresh", "9 3"),
            Line("x-orv-command-resendreport", "4 1 2")}));
  UseRelay(relay);
  CommandPollingManager manager;
  manager.PollForCommands(authentication, true);
  EXPECT_EQ(Drain(manager).size(), 3u);
  manager.PollForCommands(authentication, true);
  EXPECT_EQ(Drain(manager), std::vector<Handed>{});

  // A notification of the same kind takes the place of a polled one that waits.
  relay.SetPlan(Plan({Line("x-orv-command-register", "6"), Line("x-orv-command-forcerefresh", "10"),
                      Line("x-orv-command-resendreport", "5 1 2")}));
  manager.PollForCommands(authentication, true);
  manager.NewMessageArrived(ClientCommandID::Register, 6, 0);
  manager.NewMessageArrived(ClientCommandID::ForceRefreshMV, 10, 0);
  manager.NewMessageArrived(ClientCommandID::ResendReport, 5, 1, 2);
  EXPECT_EQ(Drain(manager), std::vector<Handed>{});
  manager.NewMessageArrived(ClientCommandID::Register, 7, 0);
  relay.SetPlan(Plan({Line("x-orv-command-register", "7")}));
  manager.PollForCommands(authentication, true);
  EXPECT_EQ(Drain(manager), std::vector<Handed>{});
}

// The sequence numbers live in the global options: an agent that starts again does not
// carry out again what the relay still lists.
TEST_F(CommandPollingTest, SequenceNumbersSurviveARestart) {
  ForgetSequences();
  TestRelay relay(
      Plan({Line("x-orv-command-register", "5"), Line("x-orv-command-resendreport", "4 1 2")}));
  UseRelay(relay);
  {
    CommandPollingManager before;
    before.PollForCommands(authentication, true);
    EXPECT_EQ(Drain(before).size(), 2u);
    before.NewMessageArrived(ClientCommandID::ForceRefresh, 9, 3);
  }
  ResetRegistrySimulator();  // the settings files are read again, as by a new process
  CommandPollingManager after;
  relay.SetPlan(
      Plan({Line("x-orv-command-register", "5"), Line("x-orv-command-resendreport", "4 1 2"),
            Line("x-orv-command-forcerefresh", "9 3")}));
  after.PollForCommands(authentication, true);
  EXPECT_EQ(Drain(after), std::vector<Handed>{});
  EXPECT_EQ(after.RegisterSequence(), 5u);
  EXPECT_EQ(after.ResendSequence(), 4u);
  EXPECT_EQ(after.ForceRefreshSequence(), 9u);
}

// A relay that cuts, stalls, fails or answers garbage: logged, never thrown, nothing queued.
TEST_F(CommandPollingTest, RelayFaultsAreLoggedNeverThrown) {
  const std::string lines = "\"commands\": [" + Line("x-orv-command-register", "5") + "], ";
  struct Case {
    const char* name;
    std::string plan;
    const char* entry;
  } cases[] = {
      {"cut short", "{" + lines + R"("faults": [{"kind": "close", "after": 20}]})",
       "PollForCommands: GetURL failed"},
      {"stalls then closes",
       "{" + lines + R"("faults": [{"kind": "stall", "seconds": 1, "then": "close"}]})",
       "PollForCommands: GetURL failed"},
      {"server error", "{" + lines + R"("faults": [{"kind": "status", "status": 500}]})",
       "PollForCommands: GetURL failed"},
      {"length longer than the body", "{" + lines + R"("faults": [{"kind": "wrong_length"}]})",
       "PollForCommands: GetURL failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetSequences();
    TestRelay relay(c.plan);
    UseRelay(relay);
    CommandPollingManager manager;
    authentication.credentials.requireVerifiedRelay = true;  // the caller's own, lent out
    EXPECT_NO_THROW(manager.PollForCommands(authentication, true));
    EXPECT_TRUE(authentication.credentials.requireVerifiedRelay);
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
    EXPECT_EQ(LastEntry(), c.entry);
    EXPECT_EQ(Drain(manager), std::vector<Handed>{});
    EXPECT_EQ(manager.RegisterSequence(), 0u);
  }
  // A relay that is not there at all.
  std::uint16_t port = 0;
  {
    TestRelay gone("{}");
    UseRelay(gone);
    port = gone.Port();
  }
  CommandPollingManager manager;
  EXPECT_NO_THROW(manager.PollForCommands(authentication, true));
  EXPECT_EQ(LastEntry(), "PollForCommands: GetURL failed") << port;
}

TEST_F(CommandPollingTest, AnswerOfAMegabyteIsIgnored) {
  struct Case {
    std::size_t size;
    std::vector<Handed> expected;
  } cases[] = {
      {1048574, {{ClientCommandID::Register, 0, 0}}},
      {1048575, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ForgetSequences();
    TestRelay relay(Plan({Line("x-orv-command-register", "5")},
                         ", \"commands_body_size\": " + std::to_string(c.size)));
    UseRelay(relay);
    CommandPollingManager manager;
    manager.PollForCommands(authentication, true);
    EXPECT_EQ(Drain(manager), c.expected);
    EXPECT_EQ(ScratchFiles(), std::vector<std::string>{});
    EXPECT_EQ(LastEntry(), "PollForCommands: commands to process: 0");
  }
}

TEST_F(CommandPollingTest, TimedPollFollowsTheInterval) {
  TestRelay relay(Plan({}));
  UseRelay(relay);
  CommandPollingManager manager;
  const Instant start(GmtSeconds(2026, December, 15) * 1000000);
  EXPECT_FALSE(manager.TimedPoll(authentication, start));  // polling is off by default
  SetTextSetting("_ORVClient_Comm_CommandPollEnable", "1");
  SetSetting("_ORVClient_Comm_CommandPollIntervalSeconds", 120);
  const std::int64_t interval = 120 * 1000000LL;
  struct Step {
    std::int64_t offset;  // microseconds after start
    bool polls;
  } steps[] = {
      {0, true},              // the first pass polls at once
      {interval, false},      // exactly the interval: not yet
      {interval + 1, true},   // more than the interval
      {interval + 2, false},  // just polled
      {-5, true},             // the clock went back
  };
  int polls = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.offset);
    EXPECT_EQ(manager.TimedPoll(authentication, Instant(start.Microseconds() + s.offset)), s.polls);
    polls += s.polls ? 1 : 0;
  }
  EXPECT_TRUE(relay.HasRequest(polls - 1));
  EXPECT_EQ(relay.Requests(), polls);
}

TEST(CommandPollUrlTest, QueryJoinedOnce) {
  EXPECT_EQ(
      StringOf(CommandPollUrl(URL(U8("http://r:52311/cgi-bin/vkenterprise/clientregister.exe")), 42)
                   .Text()),
      "http://r:52311/cgi-bin/vkenterprise/clientregister.exe?RequestType=FetchCommands"
      "&ComputerID=42&CanHandleMVPings=1");
  EXPECT_EQ(StringOf(CommandPollUrl(URL(U8("http://r/cgi-bin/reg.exe?relay=a")), 42).Text()),
            "http://r/cgi-bin/reg.exe?relay=a&RequestType=FetchCommands&ComputerID=42"
            "&CanHandleMVPings=1");
}

}  // namespace

// The scanner on its own: line ends of every kind, the name only at a line's start, and
// the numbers at their bounds.
TEST(CommandQueryLinesTest, LinesAndBounds) {
  using C = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    std::string text;
    C found;
  } cases[] = {
      {"CR, LF and no end",
       "x-orv-command-query: 1\rx-orv-command-query: 2 3\nX-ORV-COMMAND-QUERY:4",
       {{1, 0}, {2, 3}, {4, 0}}},
      {"name not at the start", " x-orv-command-query: 1\nfoo x-orv-command-query: 2", {}},
      {"largest numbers",
       "x-orv-command-query:4294967295\t4294967295",
       {{4294967295u, 4294967295u}}},
      {"leading zeros within ten digits", "x-orv-command-query: 0000000042", {{42, 0}}},
      {"eleven digits", "x-orv-command-query: 00000000042", {}},
      {"name cut short", "x-orv-command-quer", {}},
      {"sign", "x-orv-command-query: +5", {}},
  };
  for (const Case& c : cases) {
    C found;
    for (const ControlCommand& command : ReadCommandQueryLines(c.text)) {
      EXPECT_EQ(command.command, ClientCommandID::RealtimeQuery) << c.name;
      found.emplace_back(command.argument1, command.argument2);
    }
    EXPECT_EQ(found, c.found) << c.name;
  }
}

}  // namespace orv::service
