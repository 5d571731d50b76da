// The quarantine notice through the agent's evaluation context: the mode the peer reports
// decides whether the relay selector verifies the relays and hands each one to the script's
// channel, against test relays on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/engine/client_evaluation_context.h"
#include "runtime/control/client_log.h"
#include "exchange/relay/relay_selector.h"
#include "testing/actions/context_hook_fakes.h"
#include "testing/relay/relay_selection_fixture.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;
using namespace orv::base;

namespace orv::action_engine {

namespace {

using Strings = std::vector<std::string>;

class ContextQuarantineNotice : public RelaySelectionFixture {
 protected:
  void SetUp() override {
    RelaySelectionFixture::SetUp();
    site = std::make_unique<TestRelay>("{}", Tls("server.pem"), Tls("server.key"));
    SetActionSite("http://127.0.0.1:" + std::to_string(site->Port()) +
                  "/cgi-bin/vkenterprise/actionsite");
  }
  void TearDown() override {
    site.reset();
    RelaySelectionFixture::TearDown();
  }
  // The script's channel: records the relay it was given.
  static int Channel(void* context, const IPAddressUnified& address, unsigned short port) {
    static_cast<Strings*>(context)->push_back(StringOf(QuarantineAddressText(address)) + " " +
                                              std::to_string(port));
    return 0;
  }

  // Every hook neutral unless the test installs its own.
  ContextHookFakes contextFakes;
  std::unique_ptr<TestRelay> site;
};

TEST_F(ContextQuarantineNotice, TheModeDecidesWhetherTheChannelHearsOfTheRelays) {
  TestRelay relay("{}", Tls("server.pem"), Tls("server.key"), "127.0.0.2");
  SetClientSetting("__RelayServer1",
                   "http://127.0.0.2:" + std::to_string(relay.Port()) + "/vkmirror/downloads/");
  SetClientSetting("_ORVClient_RelaySelect_Quarantine_Whitelist", "1");
  unsigned mode = 0;
  int answer = 0;
  Strings notices;
  ClientContextHooks& hooks = ClientEvaluationContext::Hooks();
  hooks.quarantineEnabled = [] { return true; };
  hooks.quarantineMode = [&](void*) { return mode; };
  hooks.sendPassthroughNotice = [&](UStringRef<UTF8> notice, bool) {
    notices.push_back(StringOf(notice));
    return answer;
  };
  class Log log;
  ClientEvaluationContext context(log);
  struct Case {
    unsigned mode;
    int answer;
    bool heard;  // the channel was given the configured relay
  };
  const Case cases[] = {{1, 0, true}, {2, 0, false}, {0, 0, false}, {1, -5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    answer = c.answer;
    Strings heard;
    EXPECT_EQ(context.DoSendQuarantineNotice(&heard, &Channel, U8("enter quarantine")), c.answer);
    const std::string configured = "127.0.0.2 " + std::to_string(relay.Port());
    EXPECT_EQ(!heard.empty() && heard.front() == configured, c.heard)
        << (heard.empty() ? "" : heard.front());
    if (!c.heard) {
      EXPECT_EQ(heard, Strings{});
    }
  }
  EXPECT_EQ(notices.size(), 4u);
  // A refused notice leaves the agent out of quarantine.
  EXPECT_FALSE(OptionsManager::The().GetIsQuarantined());
}

}  // namespace

}  // namespace orv::action_engine
