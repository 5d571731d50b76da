/*
 * Runs ZoneConfigFile::read on small XML files written to a temporary zone folder. The tests cover
 * the values taken from a full document, absent or unusable values, names that point outside the
 * folder, and rejected files that must not disturb what is already held. The zone folder is a
 * process-wide setting, so the fixture sets it before each test and resets it afterwards.
 */
#include "inspectors/system/zone_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/base/errors/no_such_object.h"
#include "inspectors/system/zone_index.h"
#include "inspectors/values/inspector_errors.h"
#include "testing/foundation/test_support.h"

using namespace orv::values;
using namespace orv::base;

namespace orv::system {

namespace {

using V = std::vector<std::string>;
using Net = ZoneConfigFile::Network;

class ZoneConfig : public ::testing::Test {
 protected:
  void SetUp() override { SetZoneFilesFolder(dir.Path()); }
  // An empty folder restores the default, so later tests do not look in a folder that is gone.
  void TearDown() override { SetZoneFilesFolder(""); }
  // The file is named after the zone because read builds its path as <folder>/<zone>.xml; a second
  // call for the same zone replaces the text.
  void Config(const std::string& zone, const std::string& text) {
    WriteFile(dir.File(zone + ".xml"), text);
  }
  TempFolder dir;
};

TEST_F(ZoneConfig, ReadsRootAttributesAndDirectChildren) {
  Config("web",
         "<?xml version=\"1.0\"?>\n"
         "<zone name=\"web\" zonepath=\"/zones/web\" autoboot=\"false\" ip-type=\"exclusive\"\n"
         "      bootargs=\" \t-m  verbose\n\" brand=\"native\" scheduling-class=\"FSS\">\n"
         "  <inherited-pkg-dir directory=\"/usr\"/>\n"
         "  <inherited-pkg-dir/>\n"
         "  <inherited-pkg-dir directory=\"\"/>\n"
         "  <network physical=\"e1000g0\" address=\"192.0.2.7/24\"/>\n"
         "  <network address=\"192.0.2.8\"/>\n"
         "  <network physical=\"\" address=\"192.0.2.9\"/>\n"
         "  <network physical=\"e1000g0\"/>\n"
         "  <device><network physical=\"nested0\"/></device>\n"
         "  <attr name=\"comment\" value=\"first\"/>\n"
         "  <attr name=\"other\" value=\"ignored\"/>\n"
         "  <attr name=\"comment\" value=\"last\"/>\n"
         "  <mcap physcap=\"1024\"/>\n"
         "  <mcap physcap=\"18446744073709551615\"/>\n"
         "</zone>\n");
  ZoneConfigFile config;
  ASSERT_FALSE(config.read("web", "/zones/web"));
  EXPECT_EQ(config.getPath(), "/zones/web");
  EXPECT_TRUE(config.autobootExists());
  EXPECT_FALSE(config.getAutoboot());
  EXPECT_EQ(config.getIPType(), "exclusive");
  // The line break and tab inside the attribute act as separators like the spaces, and leave no
  // empty words at either end.
  EXPECT_EQ(config.getBootArgs(), (V{"-m", "verbose"}));
  EXPECT_EQ(config.getBrand(), "native");
  EXPECT_EQ(config.getSchedulingClass(), "FSS");
  // Of three elements, the one without "directory" is dropped, while the one with an empty
  // "directory" is kept as an empty string.
  EXPECT_EQ(config.getInheritedPkgDirs(), (V{"/usr", ""}));
  // The initialisers are in the order address, physical. Of the four direct "network" children two
  // lack a usable "physical"; the other two stay separate though they share an interface, and the
  // nested one is not reached.
  EXPECT_EQ(config.getNetworks(), (std::vector<Net>{{"192.0.2.7/24", "e1000g0"}, {"", "e1000g0"}}));
  EXPECT_EQ(config.getComment(), "last");
  // The largest 64-bit value is still a valid cap, and it replaces the 1024 before it.
  EXPECT_EQ(config.getPhysicalMemoryCap(), 18446744073709551615u);
}

TEST_F(ZoneConfig, AbsentValues) {
  struct Case {
    const char* body;
    bool autoboot, comment, cap;
    const char* commentText;
  } cases[] = {
      {"<zone name=\"db\" autoboot=\"TRUE\"><mcap physcap=\"1G\"/></zone>", false, false, false,
       ""},
      {"<zone name=\"db\" autoboot=\"true\"><attr name=\"comment\"/>"
       "<mcap physcap=\"5\"/><mcap physcap=\"\"/></zone>",
       true, true, false, ""},
      {"<zone name=\"db\"><mcap physcap=\"18446744073709551616\"/></zone>", false, false, false,
       ""},
      {"<zone name=\"db\" bootargs=\" \t \"><mcap physcap=\"7\"/></zone>", false, false, true, ""},
  };
  // The caps in turn: "1G" has a non-digit, "5" is overridden by an empty numeral, 2^64 is one too
  // large, and "7" is accepted.
  for (const Case& c : cases) {
    // Each round rewrites db.xml and reads it into a new object, so no value carries over from the
    // case before.
    Config("db", c.body);
    ZoneConfigFile config;
    // The empty expected path skips the zonepath comparison, which these documents without a
    // "zonepath" would otherwise fail.
    ASSERT_FALSE(config.read("db", "")) << c.body;
    EXPECT_EQ(config.autobootExists(), c.autoboot) << c.body;
    if (!c.autoboot) {
      EXPECT_THROW(config.getAutoboot(), NoSuchObject) << c.body;
    }
    EXPECT_EQ(config.commentExists(), c.comment) << c.body;
    if (c.comment) {
      // The comment element has no "value": the comment exists, but its text is empty.
      EXPECT_EQ(config.getComment(), c.commentText);
    } else {
      EXPECT_THROW(config.getComment(), NoSuchObject) << c.body;
    }
    EXPECT_EQ(config.physicalMemoryCapExists(), c.cap) << c.body;
    if (!c.cap) {
      EXPECT_THROW(config.getPhysicalMemoryCap(), NoSuchObject) << c.body;
    }
    EXPECT_TRUE(config.getBootArgs().empty()) << c.body;
    EXPECT_EQ(config.getPath(), "");
  }
}

TEST_F(ZoneConfig, NamesReadOnlyFilesOfTheFolder) {
  TempFolder outer;
  // Moves the zone folder one level down, so that a file beside it can serve as a target for
  // "../x".
  SetZoneFilesFolder(outer.File("zones"));
  ASSERT_EQ(RunCommand("mkdir " + ShellQuote(outer.File("zones"))), 0);
  WriteFile(outer.File("zones/a.xml"), "<zone name=\"a\"/>");
  // This file exists and its "name" agrees with the zone asked for, so only the check on the name
  // can make the read fail. The "...xml" file does the same for "..".
  WriteFile(outer.File("x.xml"), "<zone name=\"../x\"/>");
  WriteFile(outer.File("zones/...xml"), "<zone name=\"..\"/>");
  ZoneConfigFile config;
  EXPECT_TRUE(config.read("../x", ""));
  EXPECT_TRUE(config.read("..", ""));
  EXPECT_TRUE(config.read(std::string("a\0", 2), ""));
  EXPECT_FALSE(config.isLoaded());
  // An ordinary name in the same folder loads, which shows the refusals above are not due to a
  // wrong folder.
  EXPECT_FALSE(config.read("a", ""));
}

TEST_F(ZoneConfig, RejectedFilesLeaveWhatWasHeld) {
  Config("db", "<zone name=\"db\" zonepath=\"/zones/db\" brand=\"kept\"/>");
  ZoneConfigFile config;
  // Before the first successful read an accessor raises an error instead of returning an empty
  // value.
  EXPECT_THROW(config.getBrand(), InspectorInternalError);
  ASSERT_FALSE(config.read("db", ""));
  struct Case {
    const char* name;
    const char* body;  // null: no file
    const char* expectedPath;
  } cases[] = {
      {"none", nullptr, ""},
      {"bad", "<zone name=\"bad\"", ""},
      {"root", "<zones name=\"root\"/>", ""},
      {"other", "<zone name=\"another\"/>", ""},
      {"noname", "<zone zonepath=\"/zones/noname\"/>", ""},
      {"moved", "<zone name=\"moved\" zonepath=\"/zones/elsewhere\"/>", "/zones/moved"},
      {"nopath", "<zone name=\"nopath\"/>", "/zones/nopath"},
      {"global", "<zone name=\"global\" brand=\"read\"/>", ""},
  };
  // One object goes through all the cases, so a partial overwrite by any of them would show in the
  // brand or path.
  for (const Case& c : cases) {
    if (c.body != nullptr)
      Config(c.name, c.body);
    // For "global" a matching file is present with brand "read"; the brand staying "kept" shows it
    // was not used.
    EXPECT_TRUE(config.read(c.name, c.expectedPath)) << c.name;
    EXPECT_EQ(config.getBrand(), "kept") << c.name;
    EXPECT_EQ(config.getPath(), "/zones/db") << c.name;
  }
  // A successful read replaces every value, the path included.
  Config("web", "<zone name=\"web\"/>");
  ASSERT_FALSE(config.read("web", ""));
  // The new document has no brand, so the old one must be cleared and not survive as a leftover.
  EXPECT_EQ(config.getBrand(), "");
  EXPECT_EQ(config.getPath(), "");
}

}  // namespace

}  // namespace orv::system
