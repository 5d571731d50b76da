// The client-certificate refresh through the agent's evaluation context, against the test
// relay on loopback: the context takes the computer id, the key storage and the relay from
// the agent's options, as the "client certificate refresh" line needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "actions/engine/client_evaluation_context.h"
#include "runtime/control/client_log.h"
#include "runtime/control/options_manager.h"
#include "net/http/authentication_handler.h"
#include "exchange/relay/client_certificate_exchange.h"
#include "foundation/settings/platform_defaults.h"
#include "testing/agent/options_test_support.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/issuing_relay.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/trust/masthead_fixtures.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;

namespace orv::action_engine {

using namespace orv::credentials;
using namespace orv::base;
using namespace orv::files;

namespace {

class ContextCertificateRefresh : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    masthead = ssl.Write("action.masthead", MastheadFixtures::The().Bytes("action.masthead"));
    ::setenv("ORVClientActionMastheadPath", masthead.c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
    storage = OptionsManager::The().KeyStorageLocation();
    ClientAuthentication::SetOptions({});
    ClientAuthentication::ResetClientAuthentication(storage);
  }
  void TearDown() override {
    ClientAuthentication::ResetClientAuthentication(storage);
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
    OptionsManagerFixture::TearDown();
  }
  // The agent's relay is this one: the action site's scheme and the selected relay.
  static void UseRelay(const TestRelay& relay) {
    OptionsManager& options = OptionsManager::The();
    options.SetActionSiteInfo(URL(TextRef(relay.Url("https", "/"))));
    options.SetConfiguration(false, TextRef("127.0.0.1:" + std::to_string(relay.Port())));
  }

  OpensslFolder ssl;
  std::string masthead;
  FileLocation storage;
};

TEST_F(ContextCertificateRefresh, RenewsWithTheAgentsIdKeyStorageAndRelay) {
  const IssuingRelayCredentials issuing(ssl);
  std::unique_ptr<TestRelay> relay = issuing.Start();
  OptionsManager::The().SetComputerId(1001);
  UseRelay(*relay);
  // The first certificate, by the key exchange.
  {
    AuthenticationHandler handler;
    std::uint64_t id = 1001;
    AutoUString<UTF8> error;
    ASSERT_TRUE(ClientCertificateExchange::GetAuthenticationCertificate(
        id, settings::UnixPlatform::ActionMasthead(), storage, handler, true, false,
        URL(TextRef(relay->Url("https", "/"))), error))
        << StringOf(error);
  }
  const std::string first =
      ReadFile(StringOf(storage.PathRef()) + "/" + cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE);

  class Log log;
  ClientEvaluationContext context(log);
  AutoUString<UTF8> error;
  ASSERT_TRUE(context.ClientRefreshCertificate(error)) << StringOf(error);
  const std::string renewed = relay->Head(1);
  EXPECT_EQ(renewed.rfind("GET /update-client-certificate?computer-id=1001&", 0), 0u) << renewed;
  EXPECT_NE(
      ReadFile(StringOf(storage.PathRef()) + "/" + cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
      first);

  // A relay that refuses: false with its reason, the certificate kept.
  relay->SetPlan(R"({"faults": [{"kind": "status", "status": 404, "body": "no such path"}]})");
  const std::string kept =
      ReadFile(StringOf(storage.PathRef()) + "/" + cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE);
  EXPECT_FALSE(context.ClientRefreshCertificate(error));
  EXPECT_EQ(StringOf(error), "no such path");
  EXPECT_EQ(
      ReadFile(StringOf(storage.PathRef()) + "/" + cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE),
      kept);
}

}  // namespace

}  // namespace orv::action_engine
