// Unattended enrollment: the relays it tries and how it asks them, against the test relay
// over the real settings files and key storage.
#include "programs/agent/enrollment_verbs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/control/control_manager.h"
#include "runtime/control/options_manager.h"
#include "foundation/files/storage_path.h"
#include "foundation/settings/platform_defaults.h"
#include "testing/agent/options_test_support.h"
#include "testing/foundation/death_tests.h"
#include "testing/trust/crypto_fixtures.h"
#include "testing/relay/relay_selection_support.h"
#include "testing/relay/issuing_relay.h"
#include "testing/relay/test_relay_peer.h"
#include "testing/trust/masthead_fixtures.h"
#include "testing/trust/secrets_test_root.h"
#include "trust/credentials/client_authentication.h"

using namespace orv::relay;
using namespace orv::control;
using namespace orv::http;

namespace orv::orvclient {

using namespace orv::credentials;
using namespace orv::base;

namespace {

TEST(EnrollmentRequestUrl, KeepsSchemeAndAuthorityAndAddsThePortWhenThereIsNone) {
  struct Case {
    const char* relay;
    const char* port;
    const char* url;
  } const cases[] = {
      {"http://relay.example:8080/vkgather/download/x?a=1#f", "52311",
       "http://relay.example:8080/"},
      {"https://relay.example/path", "52311", "https://relay.example:52311/"},
      {"http://relay.example", "1234", "http://relay.example:1234/"},
      {"http://[::1]:99/", "1", "http://[::1]:99/"},
      {"", "52311", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EnrollmentRequestUrl(c.relay, c.port), c.url) << c.relay;
}

TEST(DefaultRegistrationPort, IsTheGatherUrlsPortOrTheDefault) {
  EXPECT_EQ(DefaultRegistrationPort("http://relay.example:8081/cgi-bin/x"), "8081");
  EXPECT_EQ(DefaultRegistrationPort("http://relay.example/cgi-bin/x"), "52311");
  EXPECT_EQ(DefaultRegistrationPort(""), "52311");
}

class Enrollment : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ORV_REQUIRE_TOOL("python3", "openssl");
    StartCryptoForTests();
    masthead = ssl.Write("action.masthead", MastheadFixtures::The().Bytes("action.masthead"));
    ::setenv("ORVClientActionMastheadPath", masthead.c_str(), 1);
    settings::UnixPlatform::ForgetPlatformDefaults();
    credentials = std::make_unique<IssuingRelayCredentials>(ssl);
    ClientAuthentication::SetOptions({});
    ClientAuthentication::ResetClientAuthentication(OptionsManager::The().KeyStorageLocation());
    // The pauses between attempts are real but short.
    ControlManager::The().SetSliceSleeper([](std::uint32_t ms) { ::usleep(ms * 40); });
    SetClientSetting("_ORVClient_Register_AttemptMinDelaySeconds", "1");
    SetClientSetting("_ORVClient_Register_AttemptMaxDelaySeconds", "1");
  }
  void TearDown() override {
    ControlManager::The().SetSliceSleeper(nullptr);
    ClientAuthentication::ResetClientAuthentication(OptionsManager::The().KeyStorageLocation());
    ::unsetenv("ORVClientActionMastheadPath");
    settings::UnixPlatform::ForgetPlatformDefaults();
    OptionsManagerFixture::TearDown();
  }
  std::unique_ptr<TestRelay> Relay(const std::string& plan = "{}") {
    return credentials->Start(plan);
  }

  OpensslFolder ssl;
  std::unique_ptr<IssuingRelayCredentials> credentials;
  std::string masthead;
};

TEST_F(Enrollment, TheRelayListFollowsTheSettingsInOrder) {
  OptionsManager& options = OptionsManager::The();
  options.SetPrimaryDownloadRelayUrl(U8("http://primary:1/a/"));
  options.SetManualRelayList(U8("  one ; two  ;; "));
  options.SetFailoverRelayUrl(U8("http://failover:3/a/"));
  const std::vector<std::string> relays = EnrollmentRelayList(options);
  ASSERT_EQ(relays.size(), 4u) << ::testing::PrintToString(relays);
  EXPECT_EQ(relays[0], "http://primary:1/a/");
  EXPECT_NE(relays[1].find("://one"), std::string::npos) << relays[1];
  EXPECT_NE(relays[2].find("://two"), std::string::npos) << relays[2];
  EXPECT_EQ(relays[3], "http://failover:3/a/");

  // A failover list takes the place of the single failover relay.
  options.SetFailoverRelayList(U8("three"));
  const std::vector<std::string> withList = EnrollmentRelayList(options);
  ASSERT_EQ(withList.size(), 4u) << ::testing::PrintToString(withList);
  EXPECT_NE(withList[3].find("://three"), std::string::npos) << withList[3];
}

TEST_F(Enrollment, NoRelayMeansNoCertificate) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  EXPECT_FALSE(UEMOtaEnrollment(OptionsManager::The(), U8("enrol-secret")));
  // The password is never left in clear in the settings.
  EXPECT_EQ(root.Read(kAgentConfig).find("enrol-secret"), std::string::npos);
}

TEST_F(Enrollment, APasswordInTheLegacyFormIsStoredInTheCurrentOne) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  const std::string legacy = "{obf}ZW5yb2wtc2VjcmV0";  // "enrol-secret"
  EXPECT_FALSE(UEMOtaEnrollment(OptionsManager::The(), TextRef(legacy)));
  const std::string config = root.Read(kAgentConfig);
  EXPECT_EQ(config.find(legacy), std::string::npos) << config;
  EXPECT_EQ(config.find("enrol-secret"), std::string::npos) << config;
  EXPECT_NE(config.find("_ORVClient_SecureRegistration"), std::string::npos) << config;
}

TEST_F(Enrollment, EachRelayGetsItsAttemptsAndTheFirstCertificateEndsIt) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  SetClientSetting("_ORVClient_Register_AttemptCount", "2");
  auto refusing =
      Relay(R"({"headers": {"manual-key-exchange": [["x-velkor-devuvazi-status", "0"]]}})");
  auto issuing = Relay();
  OptionsManager& options = OptionsManager::The();
  const std::string first = refusing->Url("https", "/download/x"),
                    second = issuing->Url("https", "");
  options.SetPrimaryDownloadRelayUrl(TextRef(first));
  options.SetSecondaryDownloadRelayUrl(TextRef(second));
  options.SetComputerId(77);

  ASSERT_TRUE(UEMOtaEnrollment(options, U8("enrol-secret")));
  // Two refused attempts at the first relay, each at its root; one at the second.
  EXPECT_EQ(refusing->Requests(), 2);
  EXPECT_EQ(refusing->Head(0).rfind("POST /manual-key-exchange?", 0), 0u) << refusing->Head(0);
  EXPECT_EQ(issuing->Requests(), 1);
  EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());

  // With credentials that set up, no relay is asked again.
  ASSERT_TRUE(UEMOtaEnrollment(options, U8("enrol-secret")));
  EXPECT_EQ(issuing->Requests(), 1);
  EXPECT_EQ(refusing->Requests(), 2);
}

// The stop is for good, so it is asked for in a child.
TEST_F(Enrollment, AStopEndsTheAttempts) {
  ORV_REQUIRE_ROOT_TO_WRITE_THE_COMMON_FOLDER();
  SetClientSetting("_ORVClient_Register_AttemptCount", "5");
  const std::string dead = "https://127.0.0.1:" + std::to_string(RefusingPort()) + "/";
  OptionsManager::The().SetPrimaryDownloadRelayUrl(TextRef(dead));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ORV_EXPECT_EXIT(
      {
        ControlManager::The().SetStopRequest(StopReason::ServiceManagerStopRequest);
        std::_Exit(UEMOtaEnrollment(OptionsManager::The(), U8("enrol-secret")) ? 1 : 3);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace

}  // namespace orv::orvclient
