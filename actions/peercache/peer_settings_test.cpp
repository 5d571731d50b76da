/*
 * Reads the peer settings twice through ReadKestrinSettings, first with the option table's
 * defaults and then after client settings are written, to show that numbers out of range are
 * pulled to the nearest limit. Each read follows RefreshPeerControls, so that the options manager
 * has taken in the current settings.
 */
#include <gtest/gtest.h>

#include "actions/peercache/peer_cache.h"
#include "runtime/control/options_manager.h"
#include "testing/agent/options_test_support.h"

using namespace orv::control;

namespace orv::peercache {

namespace {

class PeerSettingsTest : public OptionsManagerFixture {};

TEST_F(PeerSettingsTest, DefaultsAndRangesOfTheOptionTable) {
  OptionsManager& options = OptionsManager::The();
  options.RefreshPeerControls();
  KestrinSettings d = ReadKestrinSettings(options);
  EXPECT_FALSE(d.enabled);
  EXPECT_EQ(d.priority, 100u);
  EXPECT_EQ(d.responseTimeout, 30u);
  EXPECT_EQ(d.waitingRemoteTimeout, 300u);
  EXPECT_EQ(d.downloadTimeout, 120u);
  EXPECT_EQ(d.multicastIntervalMillis, 10u);
  EXPECT_EQ(d.cacheLimitMB, 2048u);
  EXPECT_EQ(d.minimumDiskFreeMB, 20u);
  EXPECT_EQ(d.port, 6603u);

  SetClientSetting("_ORVClient_Kestrin_Enabled", "1");
  SetClientSetting("_ORVClient_Kestrin_UseBroadcast", "1");
  // 5000 comes back as 1000 and, from the next line, 1 comes back as 5: the limit replaces the
  // value, not the default, which would be 100 and 30.
  SetClientSetting("_ORVClient_Kestrin_Priority", "5000");             // above 1000
  SetClientSetting("_ORVClient_Kestrin_ResponseTimeoutSeconds", "1");  // below 5
  SetClientSetting("_ORVClient_Kestrin_DownloadsCacheLimitMB", "7");
  SetClientSetting("_ORVClient_Kestrin_ExcludedSubnetList", "10.1.2.0/24; 192.168.0.0/16");
  EXPECT_TRUE(options.RefreshPeerControls());
  KestrinSettings s = ReadKestrinSettings(options);
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.useBroadcast);
  EXPECT_EQ(s.priority, 1000u);
  EXPECT_EQ(s.responseTimeout, 5u);
  EXPECT_EQ(s.cacheLimitMB, 7u);
  EXPECT_EQ(s.excludedSubnetList, "10.1.2.0/24; 192.168.0.0/16");
  EXPECT_FALSE(s.storageFolder.empty());
}

}  // namespace

}  // namespace orv::peercache
