// The registration driver: passes of the relay selector until the agent may go on, the run
// on an earlier computer id, the pause between passes and a stop that ends it.
#include "exchange/relay/register_agent.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/relay/relay_selection_fixture.h"

using namespace orv::control;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

class Driver : public RelaySelectionFixture {
 protected:
  void SetUp() override {
    RelaySelectionFixture::SetUp();
    SetClientSetting("_ORVClient_Register_AttemptCount", "1");
    // Every pass ends at once past any retry delay.
    selection.onPause = [this] { selection.now += TimeInterval::Minute() * 10; };
  }
  bool Run(bool registerWithCurrent, bool delayed) {
    return RegisterAgent(URL(TextRef(siteUrl)), FileLocation(), registerWithCurrent, measures,
                         delayed, busy);
  }
  int Logged(const std::string& line) const {
    int n = 0;
    for (const std::string& l : selection.clientLines)
      n += l == line;
    return n;
  }

  RegistrationBusyFlag busy;
};

TEST_F(Driver, RegistersAndKeepsTheCallersBusyFlag) {
  TestRelay root("{}", Tls("server.pem"), Tls("server.key"));
  SetActionSite("http://127.0.0.1:" + std::to_string(root.Port()) + "/cgi-bin/site");
  for (bool raised : {false, true}) {
    busy.busy = raised;
    EXPECT_TRUE(Run(false, false));
    EXPECT_EQ(busy.busy, raised);
  }
  EXPECT_EQ(Logged("Beginning Relay Select"), 2);
  // The report manager forgets its failures once per run, before its first pass.
  EXPECT_EQ(selection.reportFailureResets, 2);
  EXPECT_EQ(Registrations(root), 2);
  EXPECT_EQ(selection.pauses, 0);
}

TEST_F(Driver, AStopDuringThePauseEndsTheAttempt) {
  SetActionSite("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/cgi-bin/site");
  selection.onPause = [this] { selection.stop = true; };
  EXPECT_FALSE(Run(false, false));
  EXPECT_EQ(selection.pauses, 1);
  EXPECT_EQ(Logged("Beginning Relay Select"), 1);
}

TEST_F(Driver, AnEarlierIdLetsTheAgentGoOn) {
  SetActionSite("http://127.0.0.1:" + std::to_string(RefusingPort()) + "/cgi-bin/site");
  OptionsManager::The().SetComputerId(1234);
  EXPECT_TRUE(Run(false, false));
  EXPECT_TRUE(ControlManager::The().IsUnregistered());
  EXPECT_EQ(selection.pauses, 0);
}

TEST_F(Driver, AnUnregisteredAgentGoesOnWhileTheSelectionRetries) {
  const std::uint16_t down = RefusingPort();
  SetActionSite("http://127.0.0.1:" + std::to_string(down) + "/cgi-bin/site");
  SetClientSetting("_ORVClient_Register_AttemptCount", "3");
  SetClientSetting("__RelayServer1", "http://127.0.0.1:" + std::to_string(down) + "/x/");
  ControlManager::The().RunUnregistered(true);
  EXPECT_TRUE(Run(false, false));
  EXPECT_EQ(RelaySelector::The().State(), RelaySelectorState::InnerSelection);
  // The next call goes on with the selection under way: it is not started again.
  selection.now += TimeInterval::Minute() * 10;
  EXPECT_TRUE(Run(false, false));
  EXPECT_EQ(Logged("Beginning Relay Select"), 1);
  EXPECT_EQ(selection.Count("InnerRelaySelector PRIMARY."), 2);
}

TEST_F(Driver, ADelayedRegistrationStartsOnceWhateverTheState) {
  TestRelay root("{}", Tls("server.pem"), Tls("server.key"));
  SetActionSite("http://127.0.0.1:" + std::to_string(root.Port()) + "/cgi-bin/site");
  // A selection under way is started afresh.
  RelaySelector::The().Initialize(URL(TextRef(siteUrl)), FileLocation(), false, false);
  // The delayed start waits out its minute over one pause, and is not started again.
  EXPECT_TRUE(Run(false, true));
  EXPECT_EQ(selection.Count("Initiating delayed registration"), 1);
  EXPECT_EQ(Logged("Beginning Relay Select"), 1);
  EXPECT_EQ(selection.pauses, 1);
  EXPECT_EQ(Registrations(root), 1);
}

}  // namespace

}  // namespace orv::relay
