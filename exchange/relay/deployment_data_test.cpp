#include "exchange/relay/deployment_data.h"

#include <gtest/gtest.h>

#include <string>

#include "exchange/relay/registration_manager.h"
#include "testing/agent/options_test_support.h"
#include "testing/relay/relay_selection_support.h"

using namespace orv::control;
using namespace orv::agent_inspectors;
using namespace orv::base;
using namespace orv::files;

namespace orv::relay {

namespace {

constexpr int64_t kSecond = 1000000;
constexpr Instant kLocalNow(1798365600LL * kSecond);

class DeploymentDataTest : public OptionsManagerFixture {
 protected:
  void SetUp() override {
    OptionsManagerFixture::SetUp();
    ResetRegistrationManagerState();
    SetRegistrationServices(&clock);
    OptionsManager& om = OptionsManager::The();
    om.SetActionSiteInfo(
        URL(U8("http://server.example.test:52311/cgi-bin/vkenterprise/actionsite")));
    om.SetRegistrationUrl(
        URLPath(U8("http://server.example.test:52311/cgi-bin/vkenterprise/clientregister.exe")));
    om.SetConfiguration(false, U8("relay1:52311"));
  }
  void TearDown() override {
    ResetRegistrationManagerState();
    SetRegistrationServices(nullptr);
    OptionsManagerFixture::TearDown();
  }
  FakeRegistrationServices clock;
};

TEST_F(DeploymentDataTest, BeforeAnyRegistrationNamesComeFromTheRegistrationUrl) {
  OptionsManager::The().SetLastKnownClockShift(TimeInterval::Second() * 30);
  InspectorDeploymentData data;
  ASSERT_TRUE(RegistrationManager::GetDeploymentData(&data));
  EXPECT_EQ(StringOf(data.serverVersion.Ref()), "");
  EXPECT_EQ(StringOf(data.relayVersion.Ref()), "");
  EXPECT_EQ(data.apparentServerDate, kLocalNow - TimeInterval::Second() * 30);
  EXPECT_EQ(StringOf(data.registrationServerName.Ref()), "server.example.test:52311");
  EXPECT_EQ(StringOf(data.rootServerName.Ref()), "server.example.test:52311");
  EXPECT_EQ(data.lastRelaySelectTime, Instant::Jan_1_1970_GMT());
  EXPECT_EQ(data.computerId, 0u);
  EXPECT_EQ(data.serverId, 0u);
  EXPECT_FALSE(data.relayAuthenticating);
  EXPECT_EQ(StringOf(data.downloadServerName.Ref()), "");
}

TEST_F(DeploymentDataTest, NamesAreCutBeforeTheirFirstSlash) {
  struct Case {
    const char* control;
    const char* serverName;
    const char* registrationName;
    const char* rootName;
  } cases[] = {
      {"relay1:52311/extra", "", "relay1:52311", "relay1:52311"},
      {"relay1:52311", "root-server", "relay1:52311", "root-server"},
      {"", "root/a/b", "server.example.test:52311", "root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    OptionsManager& om = OptionsManager::The();
    om.SetRelayControlServer(TextRef<UTF8>(c.control));
    om.SetServerName(TextRef<UTF8>(c.serverName));
    InspectorDeploymentData data;
    ASSERT_TRUE(RegistrationManager::GetDeploymentData(&data));
    EXPECT_EQ(StringOf(data.registrationServerName.Ref()), c.registrationName);
    EXPECT_EQ(StringOf(data.rootServerName.Ref()), c.rootName);
  }
}

TEST_F(DeploymentDataTest, RegisteredStateIsCopiedWhole) {
  OptionsManager& om = OptionsManager::The();
  om.SetComputerId(4711);
  om.SetServerId(12);
  om.SetRegistrationServerVersionString(U8("10.0.14.63"));
  om.SetLastRelayVersionString(U8("10.0.14.60"));
  om.SetLastRelaySelectTime(kLocalNow - TimeInterval::Hour());
  g_bRelayUsingAuthentication = true;
  RegistrationManager::The().CorrectTime(U8("Sun, 06 Nov 1994 08:49:37 GMT"), false, kLocalNow);

  InspectorDeploymentData data;
  ASSERT_TRUE(RegistrationManager::GetDeploymentData(&data));
  EXPECT_EQ(data.computerId, 4711u);
  EXPECT_EQ(data.serverId, 12u);
  EXPECT_EQ(StringOf(data.serverVersion.Ref()), "10.0.14.63");
  EXPECT_EQ(StringOf(data.relayVersion.Ref()), "10.0.14.60");
  EXPECT_EQ(data.lastRelaySelectTime, kLocalNow - TimeInterval::Hour());
  EXPECT_TRUE(data.relayAuthenticating);
  EXPECT_EQ(data.apparentServerDate, Instant(784111777LL * kSecond));

  EXPECT_FALSE(RegistrationManager::GetDeploymentData(nullptr));
}

}  // namespace

}  // namespace orv::relay
