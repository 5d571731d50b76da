#include "inspectors/system/zone_lister.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "foundation/files/file_errors.h"
#include "inspectors/system/zone_api.h"
#include "inspectors/system/zone_index.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/zone_fixtures.h"

namespace orv::system {

using namespace orv::base;
using namespace orv::files;

namespace {

const char kDbUuid[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

struct Seen {
  std::string name, state, path, uuid;
  int id;  // -1: not live
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Drain(ZoneLister& lister) {
  std::vector<Seen> seen;
  for (const ZoneLister::Item* item = lister.nextZone(); item != nullptr;
       item = lister.nextZone()) {
    const ZoneCoreState& core = item->second;
    seen.push_back({item->first, core.getConfigurationState(), core.getPath(), core.getUUID(),
                    core.hasID() ? core.getID() : -1});
  }
  return seen;
}

class ZoneListing : public ::testing::Test {
 protected:
  void SetUp() override {
    SetZoneFilesFolder(dir.Path());
    zones.Add(0, "global").Add(3, "web");
  }
  void TearDown() override { SetZoneFilesFolder(""); }
  void Index(const std::string& text) { WriteFile(dir.File("index"), text); }
  TempFolder dir;
  FakeZones zones;
  InstalledZones installed{zones};
};

TEST_F(ZoneListing, MergesLiveAndIndexedZonesLastNameFirst) {
  Index(std::string("global:installed:/\ndb:installed:/zones/db1:") + kDbUuid +
        "\ndb:installed:/zones/db2:" + kDbUuid + "\n");
  ZoneLister lister;
  EXPECT_EQ(Drain(lister), (std::vector<Seen>{{"web", "", "", "", 3},
                                              {"global", "installed", "/", "", 0},
                                              {"db", "installed", "/zones/db2", kDbUuid, -1}}));
  EXPECT_EQ(lister.nextZone(), nullptr);

  // allZones builds afresh: a zone that halted is no longer live.
  zones.listed = {0};
  std::vector<ZoneLister::Item> items;
  lister.allZones(std::back_inserter(items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].first, "global");
  EXPECT_EQ(items[1].first, "db");
}

TEST_F(ZoneListing, NamesCompareAsBytes) {
  zones.Add(5, "Web").Add(6, "we").Add(7, "\xc3\xa9t\xc3\xa9");
  Index("");
  ZoneLister lister;
  std::vector<std::string> names;
  for (const Seen& s : Drain(lister))
    names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"\xc3\xa9t\xc3\xa9", "web", "we", "global", "Web"}));
}

TEST_F(ZoneListing, ZoneGoneOrUnreadableIsLeftOutAndMissingIndexIsEmpty) {
  zones.listed.push_back(9);  // listed, then gone
  zones.Add(4, "broken");
  zones.failingIds.insert(4);
  ZoneLister lister;  // no index file
  EXPECT_EQ(Drain(lister), (std::vector<Seen>{{"web", "", "", "", 3}, {"global", "", "", "", 0}}));

  std::string name = "kept";
  ZoneCoreState core;
  EXPECT_THROW(lister.zoneWithUUID(kDbUuid, name, core), FileIOError);
  EXPECT_FALSE(lister.zoneWithName("web", core));
  EXPECT_EQ(core.getID(), 3);
}

TEST_F(ZoneListing, Lookups) {
  Index(std::string("global:installed:/\nweb:installed:/zones/web\ndb:installed:/zones/db:") +
        kDbUuid + "\n");
  ZoneLister lister;
  ZoneCoreState core;
  ASSERT_FALSE(lister.zoneWithName("db", core));
  EXPECT_EQ(core.getPath(), "/zones/db");
  EXPECT_THROW(core.getID(), NoSuchObject);
  ASSERT_FALSE(lister.zoneWithName("web", core));
  EXPECT_EQ(core.getID(), 3);
  EXPECT_EQ(core.getPath(), "/zones/web");
  EXPECT_TRUE(lister.zoneWithName("WEB", core));
  EXPECT_EQ(core.getPath(), "/zones/web");  // untouched

  std::string name;
  ASSERT_FALSE(lister.zoneWithID(3, name, core));
  EXPECT_EQ(name, "web");
  EXPECT_EQ(core.getConfigurationState(), "installed");
  name = "kept";
  EXPECT_TRUE(lister.zoneWithID(8, name, core));
  EXPECT_EQ(name, "kept");

  ASSERT_FALSE(lister.zoneWithUUID("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", name, core));
  EXPECT_EQ(name, "db");
  EXPECT_FALSE(core.hasID());
  zones.Add(11, "db");
  ASSERT_FALSE(lister.zoneWithUUID(kDbUuid, name, core));
  EXPECT_EQ(core.getID(), 11);
}

TEST(ZoneMachine, TheGlobalZoneAlone) {
  const ZoneAPI& api = ZoneAPI::the();
  EXPECT_EQ(api.zone_list(), std::vector<int>{0});
  EXPECT_EQ(api.getzonenamebyid(0), "global");
  EXPECT_EQ(api.getzoneidbyname("global"), 0);
  EXPECT_LT(api.getzoneidbyname("web"), 0);
  EXPECT_THROW(api.getzonenamebyid(1), NoSuchObject);
  EXPECT_TRUE(api.getZoneBootargs(0).empty());
}

}  // namespace

}  // namespace orv::system
