// Zones through the engine: zone files of the test's own (index and configurations) with
// the live zones of a test kernel layer, and the machine's own global zone with the test's
// own process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "inspectors/processes/zones.h"
#include "inspectors/system/zone_api.h"
#include "inspectors/system/zone_index.h"
#include "relevance/engine/inspector_context.h"
#include "foundation/settings/setting_value.h"
#include "foundation/settings/subsection_store.h"
#include "testing/foundation/test_support.h"
#include "testing/inspectors/zone_fixtures.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::network;
using namespace orv::system;
using namespace orv::file_inspectors;

namespace orv::processes {

using namespace orv::evaluation;
using namespace orv::hardware;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::settings;

namespace {

using namespace expression_table;  // Evaluate, kNone

const char kWebUuid[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// Upper-case letters here, while the by-uuid row asks in lower case and still expects db.
const char kDbUuid[] = "00112233-4455-6677-8899-AABBCCDDEEFF";

// Four indexed zones, of which the fake kernel runs two: global as id 0 and web as id 3. For web,
// the kernel and the file hold different values for the same property, so an answer shows which
// source gave it. db and mail are not live and can answer from the index and their files alone.
class ZoneFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SetZoneFilesFolder(dir.Path());
    // Fields are name, state, path and uuid. mail stops after the state, which covers a zone
    // without path or uuid, and the first line is a comment that must not show up as a zone.
    WriteFile(dir.File("index"),
              std::string("# zones\nglobal:installed:/\n") + "web:running:/zones/web:" + kWebUuid +
                  "\n" + "db:installed:/zones/db:" + kDbUuid + "\n" + "mail:configured\n");
    // The brand, boot arguments and cap differ from the kernel values set below, so none of them
    // may appear while web is live. The fake kernel gets no scheduling class, which leaves TS to
    // come from here.
    WriteFile(dir.File("web.xml"),
              "<zone name=\"web\" zonepath=\"/zones/web\" brand=\"file-brand\" "
              "ip-type=\"exclusive\" bootargs=\"-s\" scheduling-class=\"TS\">"
              "<mcap physcap=\"4096\"/></zone>");
    // Holds the awkward cases: uneven blanks in the boot arguments, net0 twice, a network without
    // address, two comments, and a cap of 2^64-1 that fits unsigned but not signed 64 bits.
    WriteFile(dir.File("db.xml"),
              "<zone name=\"db\" zonepath=\"/zones/db\" autoboot=\"true\" ip-type=\"shared\" "
              "bootargs=\"  -m   verbose \">"
              "<inherited-pkg-dir directory=\"/usr\"/><inherited-pkg-dir directory=\"/opt\"/>"
              "<network physical=\"net0\" address=\"192.0.2.1\"/>"
              "<network physical=\"net1\"/>"
              "<network physical=\"net0\" address=\"192.0.2.2\"/>"
              "<attr name=\"comment\" value=\"first\"/><attr name=\"comment\" value=\"last\"/>"
              "<mcap physcap=\"18446744073709551615\"/></zone>");
    // Names nothing beyond name and path, so the answers for missing attributes can be asked of
    // mail.
    WriteFile(dir.File("mail.xml"), "<zone name=\"mail\" zonepath=\"/zones/mail\"/>");
    // Neither is used: the global zone has no configuration file, and a zone must be live or
    // in the index to be found.
    WriteFile(dir.File("global.xml"), "<zone name=\"global\" autoboot=\"true\"/>");
    // Neither in the index nor live, so its file alone must not make it a zone.
    WriteFile(dir.File("ghost.xml"), "<zone name=\"ghost\" autoboot=\"true\"/>");
    zones.Add(0, "global").Add(3, "web");
    zones.zones[0].text[ZoneAPI::kBrand] = "native";
    // Set but empty, which must win over file-brand.
    zones.zones[3].text[ZoneAPI::kBrand] = "";
    zones.zones[3].text[ZoneAPI::kBootArgs] = " -v  -k ";
    // Differs from the index's word for web, "running", so the execution state cannot be mistaken
    // for the configuration state.
    zones.zones[3].status = ZoneAPI::kReady;
    zones.SetFixed<std::uint16_t>(3, ZoneAPI::kFlags, 0x8);
    // Every bit below 0x8 is set and 0x8 is not, so the global zone must still answer False for
    // exclusive IP.
    zones.SetFixed<std::uint16_t>(0, ZoneAPI::kFlags, 0x7);
    // The test's own pid, because the init process is looked up as a real process and has to
    // exist.
    zones.SetFixed<std::int32_t>(3, ZoneAPI::kInitPid, static_cast<std::int32_t>(getpid()));
    zones.SetFixed<std::uint64_t>(0, ZoneAPI::kPhysicalMemCap, 8192);
    zones.SetFixed<std::uint64_t>(3, ZoneAPI::kPhysicalMemCap,
                                  0);  // no cap, whatever the file says
  }
  // The folder is set outside the fixture and would otherwise stay in force for the tests that
  // follow.
  void TearDown() override { SetZoneFilesFolder(""); }
  // Uses EXPECT, so one wrong row does not hide the rest; the row's id names the one that failed.
  void Check(const Row* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(Evaluate(rows[i].expression, {}), rows[i].answer) << rows[i].id;
  }
  TempFolder dir;
  FakeZones zones;
  // Refers to zones and so must be declared after it: it is built later and destroyed first.
  InstalledZones installed{zones};
};

TEST_F(ZoneFiles, ListsAndLookups) {
  // Lists come in descending name order, not in the order of the index or of the ids, and the
  // configuration states follow the same order: web, mail, global, db. The by-id-wide row uses
  // 2^32, whose low 32 bits are 0, the global zone's id.
  const Row rows[] = {
      {"list", "names of zones", "plural string: web | mail | global | db"},
      {"count", "number of zones", "integer: 4"},
      {"as-string", "zones as string", "plural string: web | mail | global | db"},
      {"by-name", "id of zone \"web\"", "integer: 3"},
      {"by-name-case", "exists zone \"Web\"", "boolean: False"},
      {"by-name-unindexed", "exists zone \"ghost\"", "boolean: False"},
      {"by-id", "name of zone 3", "string: web"},
      {"by-id-none", "exists zone 4", "boolean: False"},
      {"by-id-negative", "exists zone (-1)", "boolean: False"},
      {"by-id-wide", "zone 4294967296", "error: RequiredValueWouldOverflow"},
      {"by-uuid", "name of zone (uuid \"00112233-4455-6677-8899-aabbccddeeff\")", "string: db"},
      {"uuid-round", "name of zone (uuid of zone \"web\")", "string: web"},
      {"uuid-none", "exists uuid of zone \"mail\"", "boolean: False"},
      {"not-live-id", "exists id of zone \"db\"", "boolean: False"},
      {"configuration-state", "configuration states of zones",
       "plural string: running | configured | installed | installed"},
  };
  Check(rows, std::size(rows));
}

TEST_F(ZoneFiles, KernelFirstThenFile) {
  // For web, an empty brand and a zero cap are final answers although the file has file-brand and
  // 4096. db is not live, so its cap, boot arguments and IP type come from the file, and its
  // execution state, which has no counterpart there, is absent.
  const Row rows[] = {
      {"state-live", "execution state of zone \"web\"", "string: ready"},
      {"state-halted", "exists execution state of zone \"db\"", "boolean: False"},
      {"brand-live-empty", "brand of zone \"web\"", "string: "},
      {"brand-halted-none", "brand of zone \"mail\"", "string: native"},
      {"xip-live", "exclusive ip of zone \"web\"", "boolean: True"},
      {"xip-global", "exclusive ip of zone \"global\"", "boolean: False"},
      {"xip-file", "exclusive ip of zone \"db\"", "boolean: False"},
      {"cap-live-none", "exists physical memory cap of zone \"web\"", "boolean: False"},
      {"cap-live", "physical memory cap of zone \"global\"", "integer: 8192"},
      {"cap-wide", "physical memory cap of zone \"db\"", "error: RequiredValueWouldOverflow"},
      {"sched-file", "scheduling class of zone \"web\"", "string: TS"},
      {"sched-none", "exists scheduling class of zone \"db\"", "boolean: False"},
      {"boot-live", "boot arguments of zone \"web\"", "plural string: -v | -k"},
      {"boot-file", "boot arguments of zone \"db\"", "plural string: -m | verbose"},
      {"boot-1", "boot argument 1 of zone \"db\"", "string: -m"},
      {"boot-0", "exists boot argument 0 of zone \"db\"", "boolean: False"},
      {"boot-3", "exists boot argument 3 of zone \"db\"", "boolean: False"},
  };
  Check(rows, std::size(rows));
  // Beyond the last known state. The fake can be changed between evaluations because each one
  // looks the zone up again.
  zones.zones[3].status = 12;
  EXPECT_EQ(Evaluate("execution state of zone \"web\"", {}),
            "error: Unknown Solaris zone execution state");
  // The zone is asked for by number, so the failure hits the lookup itself and the file's brand
  // never gets its turn.
  zones.failingIds.insert(3);
  EXPECT_EQ(Evaluate("brand of zone 3", {}), kNone);  // the kernel no longer names id 3
}

TEST_F(ZoneFiles, ConfigurationProperties) {
  // An autoboot attribute that is not there gives no value, not False. Repeated entries resolve
  // differently: the last comment wins, but the first network named net0 does.
  const Row rows[] = {
      {"autoboot", "autoboot value of zone \"db\"", "boolean: True"},
      {"autoboot-none", "exists autoboot value of zone \"web\"", "boolean: False"},
      {"autoboot-global", "exists autoboot value of zone \"global\"", "boolean: False"},
      {"pkg-dirs", "inherited package directories of zone \"db\"", "plural string: /usr | /opt"},
      {"nics", "network interfaces of zone \"db\" as string", "plural string: net0 | net1 | net0"},
      {"nic-first", "address of network interface \"net0\" of zone \"db\"", "string: 192.0.2.1"},
      {"nic-empty", "address of network interface \"net1\" of zone \"db\"", "string: "},
      {"nic-none", "exists network interface \"net2\" of zone \"db\"", "boolean: False"},
      {"comment", "comment of zone \"db\"", "string: last"},
      {"comment-none", "exists comment of zone \"mail\"", "boolean: False"},
      {"path-index", "path of zone \"db\"", "string: /zones/db"},
      {"path-global", "path of zone \"global\"", "string: /"},
  };
  Check(rows, std::size(rows));
  // A configuration that names another zone path than the index is not used.
  WriteFile(dir.File("db.xml"), "<zone name=\"db\" zonepath=\"/elsewhere\" autoboot=\"true\"/>");
  // The same property was True in the rows above, so this also shows that a configuration loaded
  // by one evaluation is not carried into the next.
  EXPECT_EQ(Evaluate("exists autoboot value of zone \"db\"", {}), "boolean: False");
  // Without a path in the index, the configuration's zone path; without either, none.
  EXPECT_EQ(Evaluate("path of zone \"mail\"", {}), "string: /zones/mail");
  // The index has no path for mail, so a file without one is still accepted and only the path
  // itself is missing.
  WriteFile(dir.File("mail.xml"), "<zone name=\"mail\"/>");
  EXPECT_EQ(Evaluate("exists path of zone \"mail\"", {}), "boolean: False");
}

TEST_F(ZoneFiles, ZoneOfProcessAndInitProcess) {
  // A named string, because the row takes its c_str() pointer, which must stay valid until Check
  // has run. The number matches the init pid that SetUp gives web.
  const std::string selfPid = "integer: " + std::to_string(getpid());
  const Row rows[] = {
      {"own-zone", "name of zone of process whose (pid of it = 1)", "string: global"},
      {"init", "pid of init process of zone \"web\"", selfPid.c_str()},
      {"init-halted", "exists init process of zone \"db\"", "boolean: False"},
  };
  Check(rows, std::size(rows));
}

// The zone files folder named by the client setting wins over the program's, and a change
// of the setting takes effect at the next evaluation.
TEST(ZoneSettings, TheZoneFilesFolderComesFromTheClientSetting) {
  TemporarySettingsRoot settings;
  // One object serves as both the engine's context and the settings context, so the evaluations
  // below see the client setting.
  struct SettingsContext : InspectorContext, ORVSettingsContext {
  } context;
  TempFolder named, empty;
  WriteFile(named.File("index"), "global:installed:/\nweb:installed:/zones/web\n");
  // The program's folder has no index, so web can only be found through the setting.
  SetZoneFilesFolder(empty.Path());
  const char* web = "exists zone \"web\"";
  EXPECT_EQ(Evaluate(web, {}, &context), "boolean: False");
  // ASSERT, since the next expectation would mean nothing if the setting had not been stored.
  ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_Inspector_ZoneFilesFolder"),
                                    TextRef<UTF8>(named.Path())));
  EXPECT_EQ(Evaluate(web, {}, &context), "boolean: True");
  // Back to the folder without an index: web must vanish, so the folder is read from the setting
  // again and not remembered from the last evaluation.
  ASSERT_TRUE(SetSettingValueString(U8("_ORVClient_Inspector_ZoneFilesFolder"),
                                    TextRef<UTF8>(empty.Path())));
  EXPECT_EQ(Evaluate(web, {}, &context), "boolean: False");
  SetZoneFilesFolder("");
}

// Installs no fake zones, so the kernel answers come from the machine's own layer. With no index
// and no configuration, whatever that layer does not answer, such as the brand, has no value.
TEST(ZoneMachineOnly, TheGlobalZoneWithoutFiles) {
  TempFolder empty;
  SetZoneFilesFolder(empty.Path());
  const std::string own = "name of zone of process " + std::to_string(getpid());
  const Row rows[] = {
      {"list", "names of zones", "plural string: global"},
      {"id", "id of zone \"global\"", "integer: 0"},
      {"state", "execution state of zone 0", "string: running"},
      {"config-state", "exists configuration state of zone \"global\"", "boolean: False"},
      {"brand", "exists brand of zone \"global\"", "boolean: False"},
      {"own", own.c_str(), "string: global"},
      {"init", "pid of init process of zone \"global\"", "integer: 1"},
      {"uuid", "exists zone (uuid \"00112233-4455-6677-8899-aabbccddeeff\")", "boolean: False"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Evaluate(row.expression, {}), row.answer) << row.id;
  // An index that is there but cannot be read is an error, not an absent zone: a folder, on
  // the file systems that differ in what a folder opened as a file gives.
  FileSystemFolders places;
  // Each folder gets a directory named index, so the index exists but cannot be read as a file.
  for (const std::string& folder : places.Paths()) {
    SCOPED_TRACE(folder);
    SetZoneFilesFolder(folder);
    ASSERT_EQ(mkdir((folder + "/index").c_str(), 0755), 0);
    // The last row must stay the uuid lookup, since it is picked by position. Only the "error: "
    // prefix is compared, because the error itself may differ between file systems.
    EXPECT_EQ(Evaluate(rows[std::size(rows) - 1].expression, {}).rfind("error: ", 0), 0u);
  }
  SetZoneFilesFolder("");
  // Comes after the loop, so the file systems that are present have been checked before the test
  // is reported as skipped.
  if (!places.TmpfsMissing().empty())
    GTEST_SKIP() << places.TmpfsMissing();
}

}  // namespace

}  // namespace orv::processes
