#include "inspectors/system/zone_index.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/files/file_errors.h"
#include "testing/foundation/test_support.h"

namespace orv::system {

using namespace orv::files;

namespace {

using Info = ZoneIndexFileReader::ZoneInfo;

const char kUuid[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const char kUpperUuid[] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

TEST(ZoneIndexLine, Grammar) {
  struct Case {
    const char* line;
    bool entry;
    const char* name;
    Info info;
  } cases[] = {
      {"", false, "", {}},
      {"# global:installed:/", false, "", {}},
      {"web:running", true, "web", {"running", "", ""}},
      {"web:installed:", true, "web", {"installed", "", ""}},
      {"web:installed::0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
       true,
       "web",
       {"installed", "", kUuid}},
      {"web:installed:/zones/web:", true, "web", {"installed", "/zones/web", ""}},
      {"web:installed:/zones/web", true, "web", {"installed", "/zones/web", ""}},
      {"web:installed:\"/zones/a:b\"", true, "web", {"installed", "/zones/a:b", ""}},
      {"web:installed:\"/zones/a:b\":0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
       true,
       "web",
       {"installed", "/zones/a:b", kUuid}},
      {"web:installed:\"/zones/a\"x", false, "", {}},
      {"web:installed:\"/zones/a", false, "", {}},
      {"web:installed:/z:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", false, "", {}},
      {"web:installed:/z:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg", false, "", {}},
      {"web::/zones/web", false, "", {}},
      {":installed:/", false, "", {}},
      {"web:", false, "", {}},
      {"web", false, "", {}},
      {" web : installed ", true, " web ", {" installed ", "", ""}},
  };
  for (const Case& c : cases) {
    std::string name = "left over";
    Info info{"s", "p", "u"};
    EXPECT_EQ(ParseZoneIndexLine(c.line, name, info), c.entry) << c.line;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(info, c.info) << c.line;
  }
}

TEST(ZoneIndexUuid, ValidAndNormal) {
  EXPECT_TRUE(solarisUUIDStringIsValid("0f1E2d3c-4B5a-6978-8796-a5B4c3D2e1F0"));
  EXPECT_FALSE(solarisUUIDStringIsValid("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
  EXPECT_FALSE(solarisUUIDStringIsValid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f"));
  EXPECT_FALSE(solarisUUIDStringIsValid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f00"));
  EXPECT_FALSE(solarisUUIDStringIsValid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg"));
  EXPECT_FALSE(solarisUUIDStringIsValid("0f1e2d3c04b5a-6978-8796-a5b4c3d2e1f0"));
  std::string text = kUpperUuid;
  normalizeUUIDString(text);
  EXPECT_EQ(text, kUuid);
}

class ZoneIndexFile : public ::testing::Test {
 protected:
  void SetUp() override { SetZoneFilesFolder(dir.Path()); }
  void TearDown() override { SetZoneFilesFolder(""); }
  void Index(const std::string& text) { WriteFile(dir.File("index"), text); }
  TempFolder dir;
};

TEST_F(ZoneIndexFile, NextZoneGivesLinesLastFirstAndSkipsBadOnes) {
  Index(
      "# comment\nglobal:installed:/\n\nbad line\ndb:installed:/zones/db1\n"
      "db:installed:/zones/db2\r\nweb:configured");
  ZoneIndexFileReader reader;
  std::vector<ZoneIndexFileReader::Entry> seen;
  for (auto* e = reader.nextZone(); e != nullptr; e = reader.nextZone())
    seen.push_back(*e);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, "web");
  EXPECT_EQ(seen[1].second.path, "/zones/db2");
  EXPECT_EQ(seen[2].second.path, "/zones/db1");
  EXPECT_EQ(seen[3].first, "global");
  EXPECT_EQ(reader.nextZone(), nullptr);

  // allZones reads afresh; into a map the last line of a name wins.
  Index("db:installed:/zones/db1\ndb:installed:/zones/db3\n");
  std::map<std::string, Info> zones;
  reader.allZones(std::inserter(zones, zones.end()));
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones["db"].path, "/zones/db3");
}

TEST_F(ZoneIndexFile, LookupsTakeTheFirstMatchingLine) {
  Index(std::string("db:installed:/zones/db1:") + kUpperUuid +
        "\ndb:configured:/zones/db2\nweb:installed:/zones/web\n");
  ZoneIndexFileReader reader;
  Info info;
  EXPECT_FALSE(reader.zoneWithName("db", info));
  EXPECT_EQ(info, (Info{"installed", "/zones/db1", kUuid}));
  Info untouched{"x", "y", "z"};
  EXPECT_TRUE(reader.zoneWithName("DB", untouched));
  EXPECT_EQ(untouched, (Info{"x", "y", "z"}));

  std::string name;
  EXPECT_FALSE(reader.zoneWithUUID(kUpperUuid, name, info));
  EXPECT_EQ(name, "db");
  EXPECT_EQ(info.path, "/zones/db1");
  // An empty uuid matches the first line without one.
  EXPECT_FALSE(reader.zoneWithUUID("", name, info));
  EXPECT_EQ(info.path, "/zones/db2");
  name = "kept";
  EXPECT_TRUE(reader.zoneWithUUID("00000000-0000-0000-0000-000000000000", name, info));
  EXPECT_EQ(name, "kept");
}

TEST_F(ZoneIndexFile, LinesThatAreNoTextAreSkipped) {
  Index("old:installed:/zones/\xff\xfe\nweb:installed:/zones/web\n\xc3:installed\n");
  ZoneIndexFileReader reader;
  std::vector<std::string> names;
  for (auto* e = reader.nextZone(); e != nullptr; e = reader.nextZone())
    names.push_back(e->first);
  EXPECT_EQ(names, std::vector<std::string>{"web"});
  Info info;
  EXPECT_FALSE(reader.zoneWithName("web", info));
  EXPECT_EQ(info.path, "/zones/web");
}

TEST_F(ZoneIndexFile, EmptyAndMissingFiles) {
  Index("# nothing here\n");
  ZoneIndexFileReader reader;
  EXPECT_EQ(reader.nextZone(), nullptr);

  SetZoneFilesFolder(dir.File("absent"));
  ZoneIndexFileReader missing;
  Info info{"x", "", ""};
  EXPECT_THROW(missing.nextZone(), FileIOError);
  EXPECT_THROW(missing.zoneWithName("db", info), FileIOError);
  std::string name;
  EXPECT_THROW(missing.zoneWithUUID(kUuid, name, info), FileIOError);
  EXPECT_EQ(info.state, "x");
}

}  // namespace

}  // namespace orv::system
