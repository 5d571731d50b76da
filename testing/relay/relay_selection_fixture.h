#pragma once
// Test support of the relay selection tests (test code only): the options manager's fixture
// with the registration exchange's and relay selection's services replaced by recording ones
// over a clock that only the test moves, and the action site set from a URL.
//
//   class MyTest : public RelaySelectionFixture {};
//   TEST_F(MyTest, X) {
//     TestRelay root("{}", Tls("server.pem"), Tls("server.key"));
//     SetActionSite("http://127.0.0.1:" + std::to_string(root.Port()) + "/cgi-bin/site");
//     ...
//     EXPECT_TRUE(selection.Logged("InnerRelaySelector ROOT."));
//   }
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/files/cpu_budget.h"
#include "net/http/threaded_request.h"
#include "exchange/relay/registration_exchange.h"
#include "exchange/relay/registration_manager.h"
#include "exchange/relay/relay_host_lists.h"
#include "exchange/relay/relay_registration_attempts.h"
#include "exchange/relay/relay_selection_services.h"
#include "exchange/relay/relay_selection_stages.h"
#include "exchange/relay/relay_selector.h"
#include "testing/agent/options_test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/test_relay_peer.h"

inline constexpr orv::base::Instant kSelectionStart = kFixedRegistrationNow;

class RelaySelectionFixture : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    orv::relay::ResetRegistrationManagerState();
    orv::relay::ResetRegistrationExchangeState();
    orv::relay::ResetRelayHostListState();
    orv::relay::ResetSelectedRelayState();
    orv::relay::SetRegistrationServices(&clock);
    orv::relay::SetRegistrationExchangeServices(&exchange);
    orv::relay::SetRegistrationAuthenticationServices(&unanswered);
    orv::relay::SetRelaySelectionServices(&selection);
    orv::relay::RelaySelector::The().Uninitialize();
    orv::relay::InnerRelaySelector::ClearIPResetCount();
    orv::control::ControlManager::The().SetMinimumSupportedRelay(orv::base::U8(""));
    orv::control::ControlManager::The().Registered();
  }
  void TearDown() override {
    orv::relay::RelaySelector::The().Uninitialize();
    orv::relay::InnerRelaySelector::ClearIPResetCount();
    orv::relay::SetRelaySelectionServices(nullptr);
    orv::relay::SetRegistrationAuthenticationServices(nullptr);
    orv::relay::SetRegistrationExchangeServices(nullptr);
    orv::relay::SetRegistrationServices(nullptr);
    orv::relay::ResetRegistrationManagerState();
    orv::relay::ResetRegistrationExchangeState();
    orv::relay::ResetRelayHostListState();
    orv::relay::ResetSelectedRelayState();
    orv::control::ControlManager::The().Registered();
    OptionsManagerFixture::TearDown();
  }

 public:
  static std::string Tls(const std::string& name) { return TestRelayTlsFixtures() + "/" + name; }

  void SetActionSite(const std::string& url) {
    siteUrl = url;
    orv::control::OptionsManager::The().SetActionSiteInfo(orv::files::URL(TextRef(siteUrl)));
  }

 protected:
  // Registrations a relay received (requests whose query holds a registration type).
  static int Registrations(const TestRelay& relay) {
    int n = 0;
    for (int i = 0; i < relay.Requests(); ++i)
      n += relay.Record(i).find("RequestType=RegisterMe") != std::string::npos;
    return n;
  }

  FakeRegistrationServices clock;
  FakeRegistrationExchange exchange;
  FakeRegistrationAuthentication unanswered;
  FakeRelaySelection selection;
  NullMeasures measures;
  std::string siteUrl;
};
