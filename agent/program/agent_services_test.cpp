// What start-up installs for the layers below the agent: the battery flags the power save
// reads, and the wake-on-LAN subnet and DNS name that the network inspectors answer with.
#include "agent/program/agent_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent/control/control_manager.h"
#include "agent/control/options_manager.h"
#include "agent/control/options_manager_services.h"
#include "inspectors/network/operating_system.h"
#include "inspectors/network/selected_server.h"
#include "net/relay/host_name_lookups.h"
#include "base/errors/no_such_object.h"
#include "testing/sites/site_fixture.h"

namespace {

class AgentServices : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    ResetOptionsManagerState();
    InstallAgentServices();
  }
  void TearDown() override {
    UninstallAgentServices();
    ResetOptionsManagerState();
    SiteFixture::TearDown();
  }
  static std::string Text(const inspector_string& s) {
    return StringOf(s.Ref());
  }
};

TEST_F(AgentServices, TheBatteryFlagsComeFromThePlatformQuery) {
  const auto& battery = ControlManager::The().Hooks().batteryFlags;
  ASSERT_TRUE(battery);
  std::int32_t flags = 0;
  ASSERT_TRUE(battery(flags));
  EXPECT_EQ(flags, 0x81);  // full charge, plugged in
}

TEST_F(AgentServices, TheWakeOnLanSubnetIsTheOneTheRegistrationReported) {
  OptionsManager& options = OptionsManager::The();
  struct Case {
    const char* netInfo;
    const char* cidr;  // null: none
  } cases[] = {
      {"00-11-22-33-44-55_10.1.0.0/16_10.1.2.3_1", "10.1.0.0/16"},
      {"00-11-22-33-44-55^fe80::1:2/64_0", "fe80::/64"},
      {"not an adapter", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netInfo);
    options.SetListenPort(options.ListenPort(), TextRef(c.netInfo));
    if (c.cidr != nullptr)
      EXPECT_EQ(Text(SubnetCidrString()), c.cidr);
    else
      EXPECT_THROW(SubnetCidrString(), NoSuchObject);
  }
}

TEST_F(AgentServices, TheDnsNameIsTheHostDatabasesName) {
  char* found = nullptr;
  if (GetDnsDomainName(&found, &std::malloc, false)) {
    const std::string expected = found;
    std::free(found);
    EXPECT_EQ(Text(DnsName_of_world()), expected);
  } else {
    EXPECT_THROW(DnsName_of_world(), NoSuchObject);
  }
}

}  // namespace
