// The relay selector's steps against test relays on loopback: restarts after an address
// change, the delayed start, connection events, the root server and local relay cases,
// registering again with the current relay, and the persisted selected relay.
#include "exchange/relay/relay_selector.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/relay/relay_selection_fixture.h"

using namespace orv::http;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

class Selector : public RelaySelectionFixture {
 protected:
  void SetUp() override {
    RelaySelectionFixture::SetUp();
    root = std::make_unique<TestRelay>("{}", Tls("server.pem"), Tls("server.key"));
    SetActionSite("http://127.0.0.1:" + std::to_string(root->Port()) +
                  "/cgi-bin/vkenterprise/actionsite");
  }
  void TearDown() override {
    root.reset();
    RelaySelectionFixture::TearDown();
  }
  void Start(bool registerWithCurrent = false, bool delayed = false) {
    RelaySelector::The().Initialize(URL(TextRef(siteUrl)), FileLocation(), registerWithCurrent,
                                    delayed);
  }
  bool Work(bool& finished) { return RelaySelector::The().DoWork(finished, measures); }
  std::string Url(std::uint16_t port) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/vkmirror/downloads/";
  }

  std::unique_ptr<TestRelay> root;
};

TEST_F(Selector, AnAddressChangeRestartsTheSelectionAtMostFiveTimes) {
  SetClientSetting("_ORVClient_Register_AttemptCount", "3");
  SetClientSetting("__RelayServer1", Url(RefusingPort()));
  for (int change = 1; change <= 6; ++change) {
    SCOPED_TRACE(change);
    selection.messages.clear();
    Start();
    bool finished = false;
    EXPECT_FALSE(Work(finished));  // the primary relay refuses: tried again later
    EXPECT_FALSE(finished);
    selection.ipChange = kSelectionStart + TimeInterval::Second() * change;
    selection.now += TimeInterval::Minute() * 10;
    EXPECT_FALSE(Work(finished));
    if (change <= 5) {
      EXPECT_TRUE(finished);
      EXPECT_EQ(RelaySelector::The().State(), RelaySelectorState::NotStarted);
      EXPECT_TRUE(selection.Logged("IP address changed while performing relay selection."));
    } else {
      // The sixth change in a row is ignored until the agent has registered.
      EXPECT_FALSE(finished);
      EXPECT_EQ(RelaySelector::The().State(), RelaySelectorState::InnerSelection);
      EXPECT_FALSE(selection.Logged("IP address changed while performing relay selection."));
    }
    selection.now += TimeInterval::Minute() * 10;
  }
  RelaySelector::The().ClearIPResetCount();
  selection.ipChange += TimeInterval::Second();
  bool finished = false;
  EXPECT_FALSE(Work(finished));
  EXPECT_TRUE(finished);
  EXPECT_EQ(Registrations(*root), 0);
}

TEST_F(Selector, AnAddressChangeIsIgnoredWhenTheSettingIsOff) {
  SetClientSetting("_ORVClient_RelaySelect_DelayOnIPChange", "0");
  SetClientSetting("_ORVClient_Register_AttemptCount", "1");
  Start();
  selection.ipChange = kSelectionStart + TimeInterval::Second();
  bool finished = false;
  EXPECT_TRUE(Work(finished));
  EXPECT_EQ(Registrations(*root), 1);
}

TEST_F(Selector, DelayedStartSendsNothingForSixtySeconds) {
  Start(false, true);
  bool finished = false;
  for (int s : {0, 30, 59}) {
    selection.now = kSelectionStart + TimeInterval::Second() * s;
    EXPECT_FALSE(Work(finished));
    EXPECT_EQ(RelaySelector::The().State(), RelaySelectorState::DelayedStart);
  }
  EXPECT_EQ(root->Requests(), 0);
  selection.now = kSelectionStart + TimeInterval::Second() * 60;
  EXPECT_TRUE(Work(finished));
  EXPECT_EQ(Registrations(*root), 1);

  // A clock set back before the start does not hold the selection up.
  Start(false, true);
  selection.now = kSelectionStart - TimeInterval::Hour();
  EXPECT_TRUE(Work(finished));
  EXPECT_EQ(Registrations(*root), 2);
}

TEST_F(Selector, AConnectionEventTriesAtOnceWithoutUsingARetry) {
  SetClientSetting("_ORVClient_Register_AttemptCount", "3");
  SetClientSetting("__RelayServer1", Url(RefusingPort()));
  Start();
  bool finished = false;
  EXPECT_FALSE(Work(finished));
  EXPECT_EQ(selection.Count("InnerRelaySelector PRIMARY."), 1);
  // The registration timer holds the next attempt back...
  EXPECT_FALSE(RelaySelector::The().TimeToRetry());
  EXPECT_FALSE(Work(finished));
  EXPECT_EQ(selection.Count("InnerRelaySelector PRIMARY."), 1);
  // ... unless a connection event came; that attempt counts for nothing.
  RelaySelector::The().ForceAttempt();
  EXPECT_FALSE(Work(finished));
  EXPECT_EQ(selection.Count("InnerRelaySelector PRIMARY."), 2);
  for (int i = 0; i < 2; ++i) {
    selection.now += TimeInterval::Minute() * 10;
    EXPECT_FALSE(Work(finished));
  }
  // Three counted attempts at the primary relay; the next call goes on to the root server.
  EXPECT_EQ(selection.Count("InnerRelaySelector PRIMARY."), 4);
  EXPECT_EQ(selection.Count("InnerRelaySelector SECONDARY."), 0);
  selection.now += TimeInterval::Minute() * 10;
  EXPECT_TRUE(Work(finished));
  EXPECT_EQ(selection.Count("InnerRelaySelector PRIMARY."), 4);
  EXPECT_EQ(selection.Stages().substr(selection.Stages().size() - 4), "ROOT");
}

TEST_F(Selector, NoSelectionWhileQuarantineIsSwitched) {
  Start();
  selection.quarantinePending = true;
  bool finished = false;
  EXPECT_FALSE(Work(finished));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(selection.Logged("Unable to relay select while Sarnel agent toggles quarantine."));
  EXPECT_EQ(RelaySelector::The().State(), RelaySelectorState::NotStarted);
  EXPECT_EQ(root->Requests(), 0);
}

TEST_F(Selector, OnTheRootServerRegistersThroughLoopback) {
  selection.relevance = {{"exists main gather service", "True"}};
  Start();
  bool finished = false;
  EXPECT_TRUE(Work(finished));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(selection.Logged("Main Relay"));
  EXPECT_EQ(Registrations(*root), 1);
  const HostSelectorEntry& selected = SelectedHostSelectorEntry();
  EXPECT_TRUE(selected.address.address.isLoopbackAddress());
  EXPECT_EQ(selected.address.port, root->Port());
  EXPECT_EQ(selected.maximumDistance, 0);
  EXPECT_EQ(selection.clientLines,
            std::vector<std::string>{"Relay selected: localhost on: IPV4 (Using setting "
                                     "IPV4ThenIPV6)"});
  EXPECT_EQ(selection.notices,
            std::vector<std::string>{"127.0.0.1:" + std::to_string(root->Port())});
}

TEST_F(Selector, AFailedRootRegistrationIsRetriedThenEndsTheSelection) {
  selection.relevance = {{"exists main gather service", "True"}};
  SetActionSite("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/cgi-bin/site");
  SetClientSetting("_ORVClient_Register_AttemptCount", "2");
  Start();
  bool finished = false;
  EXPECT_FALSE(Work(finished));
  EXPECT_FALSE(finished);
  EXPECT_EQ(RelaySelector::The().State(), RelaySelectorState::Starting);
  selection.now += TimeInterval::Minute() * 10;
  EXPECT_FALSE(Work(finished));
  EXPECT_TRUE(finished);
}

TEST_F(Selector, ThroughTheLocalRelay) {
  // The relay service of this computer answers for the action site on its port.
  root->SetPlan(R"({"gather_url": ")" + siteUrl + R"("})");
  selection.relevance = {{"exists relay service", "True"}};
  Start();
  bool finished = false;
  EXPECT_TRUE(Work(finished));
  EXPECT_TRUE(selection.Logged("For agent with local relay."));
  EXPECT_TRUE(selection.Logged("Going indirect to root."));
  EXPECT_EQ(Registrations(*root), 1);
  ASSERT_EQ(selection.clientLines.size(), 1u);
  EXPECT_EQ(selection.clientLines[0],
            "Using localhost. Parent Relay selected: localhost on: IPV4 (Using setting "
            "IPV4ThenIPV6)");
}

TEST_F(Selector, RegistersAgainWithTheCurrentRelay) {
  TestRelay current("{}", Tls("server.pem"), Tls("server.key"), "127.0.0.2");
  HostSelectorEntry entry;
  entry.name = U8("127_0_0_2.");
  entry.address.address = IPAddressUnified(127, 0, 0, 2);
  entry.address.port = current.Port();
  SetSelectedHostSelectorEntry(entry);
  Start(true);
  bool finished = false;
  EXPECT_TRUE(Work(finished));
  EXPECT_TRUE(selection.Logged("Skipping relay select. Registering with current relay."));
  EXPECT_EQ(selection.Stages(), "");
  EXPECT_EQ(Registrations(current), 1);
  EXPECT_EQ(Registrations(*root), 0);
}

TEST_F(Selector, TheSelectedRelayIsStoredForTheSameActionSite) {
  TestRelay primary("{}", Tls("server.pem"), Tls("server.key"), "127.0.0.2");
  SetClientSetting("__RelayServer1",
                   "http://127.0.0.2:" + std::to_string(primary.Port()) + "/vkmirror/downloads/");
  Start();
  bool finished = false;
  ASSERT_TRUE(Work(finished));
  EXPECT_EQ(selection.selections, 1);
  const HostSelectorEntry selected = SelectedHostSelectorEntry();
  EXPECT_EQ(StringOf(selected.name.Ref()), "127_0_0_2.");

  HostSelectorEntry read;
  ASSERT_TRUE(LoadSelectedRelay(read, URLInfo(TextRef(siteUrl))));
  EXPECT_EQ(StringOf(read.name.Ref()), "127_0_0_2.");
  EXPECT_EQ(read.address.address, selected.address.address);
  EXPECT_EQ(read.address.port, primary.Port());
  EXPECT_EQ(read.minimumDistance, selected.minimumDistance);
  EXPECT_EQ(read.maximumDistance, selected.maximumDistance);
  HostSelectorEntry other;
  const std::string otherSite = "http://127.0.0.1:1/cgi-bin/vkenterprise/actionsite";
  EXPECT_FALSE(LoadSelectedRelay(other, URLInfo(TextRef(otherSite))));
  EXPECT_EQ(other.name.Ref().SizeInUnits(), 0u);
}

TEST_F(Selector, TheLineOfASelection) {
  struct Row {
    const char* name;
    IPAddressUnified address;
    bool usingLocalhost;
    ResolveHostAddressesOrderingMode family;
    const char* line;
  };
  using M = ResolveHostAddressesOrderingMode;
  const Row rows[] = {
      {"a.b.c.", IPAddressUnified(192, 0, 2, 7), false, M::Ipv4ThenIpv6,
       "Relay selected: a.b.c. at: 192.0.2.7:52311 on: IPV4 (Using setting IPV4ThenIPV6)"},
      {"a.b.c.", IPAddressUnified(192, 0, 2, 7), true, M::OnlyIpv4,
       "Using localhost. Parent Relay selected: a.b.c. at: 192.0.2.7:52311 on: IPV4 (Using "
       "setting OnlyIPV4)"},
      {"v6.b.c.", IPAddressUnified(0x2001, 0xdb8, 0, 0, 0, 0, 0, 7), false, M::Ipv6ThenIpv4,
       "Relay selected: v6.b.c. at: [2001:0db8:0000:0000:0000:0000:0000:0007]:52311 on: IPV6 "
       "(Using setting IPV6ThenIPV4)"},
      {"root", IPAddressUnified(127, 0, 0, 1), false, M::OnlyIpv6,
       "Relay selected: localhost on: IPV4 (Using setting OnlyIPV6)"},
      {"root", IPAddressUnified(0, 0, 0, 0, 0, 0, 0, 1), true, M::Ipv4ThenIpv6,
       "Using localhost. Parent Relay selected: localhost on: IPV6 (Using setting "
       "IPV4ThenIPV6)"},
  };
  for (const Row& row : rows) {
    HostSelectorEntry entry;
    entry.name = TextRef(std::string(row.name));
    entry.address.address = row.address;
    entry.address.port = 52311;
    EXPECT_EQ(StringOf(RelaySelectedLine(entry, row.usingLocalhost, row.family)), row.line);
  }
}

TEST_F(Selector, ALocalRelayThatDoesNotAnswerIsProbedAgainLaterAndTheRootUsedMeanwhile) {
  // A relay service here, but the relay at the action site's port does not answer for it.
  selection.relevance = {{"exists relay service", "True"}};
  Start();
  bool finished = false;
  EXPECT_FALSE(Work(finished));
  EXPECT_EQ(RelaySelector::The().State(), RelaySelectorState::ProbeLocalRelay);
  EXPECT_EQ(root->Requests(), 1);  // the probe
  EXPECT_NE(root->Record(0).find("RequestType=Version"), std::string::npos);
  EXPECT_EQ(Registrations(*root), 0);
  // The next call falls between probes: the root server directly.
  EXPECT_TRUE(Work(finished));
  EXPECT_TRUE(selection.Logged("Local relay not responding, going direct."));
  EXPECT_EQ(root->Requests(), 2);
  EXPECT_EQ(Registrations(*root), 1);
  EXPECT_EQ(selection.clientLines,
            std::vector<std::string>{"Relay selected: localhost on: IPV4 (Using setting "
                                     "IPV4ThenIPV6)"});
}

}  // namespace

}  // namespace orv::relay
