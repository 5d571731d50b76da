// Settings as expressions ask for them, written by the settings store and read back in the
// agent's context and in the query tools' context.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "trust/crypto/startup.h"
#include "foundation/files/storage_path.h"
#include "testing/inspectors/state_test_contexts.h"
#include "content/agent_state/setting.h"
#include "relevance/engine/as_inspector_string.h"
#include "foundation/settings/setting_store.h"
#include "trust/registry/site_map_holder.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::network;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::values;

namespace orv::agent_state {

using namespace orv::crypto;
using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using expression_table::kNone;
using expression_table::Row;

// 2030-01-01 00:00:00 GMT, and a day later.
Instant Day(int n) {
  // Instant takes microseconds, hence the factor. Day(1) is 1893456000 + 86400 = 1893542400
  // seconds, which is 2 January 2030, so the date rows expect one more than the argument: Day(4)
  // is 5 January.
  return Instant((1893456000LL + 86400LL * n) * 1000000);
}

struct Machine {
  TempFolder root;
  std::unique_ptr<TemporarySettingsRoot> settings;
  MarkingProtection protection;
};
Machine* machine = nullptr;

// Only name and address differ between the test sites; the name serves both for the advice
// location and as the site's own name.
void AddSite(const char* name, const char* url) {
  SiteMapHolder::SiteAdded(StoragePath::SiteAdviceLocation(TextRef(name)), TextRef(name),
                           URL(TextRef(url)), SiteType(), 0, Instant(), Instant(),
                           PublisherSchedule, 1, ManyVersionOfSize<128>(), 3600, 600);
}

// A failed ASSERT leaves only this function, so SetUp would go on with the settings written so
// far.
void WriteSettings() {
  auto& agent = settings::UnixPlatform::ORVSettingStore();
  // In order: live, deleted, live.
  ASSERT_TRUE(agent.Set(U8("Client"), U8("_ORVClient_A"), U8("abc"), Day(0), nullptr));
  // Set on Day(0) and cleared on Day(1): the deletion date replaces the first one, so the row
  // deleted-date expects 2 January.
  ASSERT_TRUE(agent.Set(U8("Client"), U8("_ORVClient_B"), U8("gone"), Day(0), nullptr));
  ASSERT_TRUE(agent.Clear(U8("Client"), U8("_ORVClient_B"), Day(1), nullptr));
  ASSERT_TRUE(agent.Set(U8("Client"), U8("_ORVClient_C"), U8("ENABLED"), Day(2), nullptr));
  ASSERT_TRUE(agent.Set(U8("Client"), U8("_ORVClient_D"), U8(" enabled"), Day(2), nullptr));
  // This value and the next differ only in a character that the content character set lacks. Both
  // are substituted alike, so the two digests come out equal in sha256-substituted.
  ASSERT_TRUE(agent.Set(U8("Client"), U8("_ORVClient_Snow"), U8("x\xe2\x98\x83"), Day(2), nullptr));
  ASSERT_TRUE(agent.Set(U8("Client"), U8("_ORVClient_Tick"), U8("x\xe2\x9c\x93"), Day(2), nullptr));
  // The name is what makes it protected: the secret stays out of the settings-file value, and so
  // the string cast ends at the equals sign.
  ASSERT_TRUE(
      agent.Set(U8("Client"), U8("_ORVClient_Comm_ProxyPass"), U8("hunter2"), Day(3), nullptr));
  ASSERT_TRUE(agent.SetValueOnly(U8("Client"), U8("_ORVClient_Undated"), U8("1")));
  ASSERT_TRUE(agent.Set(U8("CustomSites"), U8("CustomSite_Lab"), U8("Lab"), Day(4), nullptr));
  ASSERT_TRUE(agent.SetValueOnly(U8("CustomSites"), U8("CustomSite_Undated"), U8("Other")));
  auto& sites = settings::UnixPlatform::ORVSitesStore();
  // The same name in two sections with different values shows which section a lookup has read.
  ASSERT_TRUE(sites.Set(U8("actionsite"), U8("Owner"), U8("first"), Day(0), nullptr));
  ASSERT_TRUE(sites.Set(U8("Updates"), U8("Owner"), U8("second"), Day(0), nullptr));
  // Updates then holds a live setting followed by a deleted one, so a listing has to end on the
  // NoSuchObject that Next throws after Owner.
  ASSERT_TRUE(sites.Set(U8("Updates"), U8("Only"), U8("gone"), Day(0), nullptr));
  ASSERT_TRUE(sites.Clear(U8("Updates"), U8("Only"), Day(1), nullptr));
}

// Builds one machine for the whole test program. The tests share its stores, so a test that writes
// should use a section of its own, as the copy test does.
class MachineEnvironment : public ::testing::Environment {
 public:
  // The order matters: the settings root, the storage paths and the protection must be in place
  // before WriteSettings, and the contexts come last, once sites and settings exist.
  void SetUp() override {
    machine = new Machine;
    InitializeOpenSSL(false);
    machine->settings = std::make_unique<TemporarySettingsRoot>();
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(machine->root.Path()));
    StoragePath::CreateDataLocation();
    WriteFile(machine->root.File("ORVClient"), "program");
    StoragePath::SetExecutableLocation(LocationAt(machine->root.File("ORVClient")));
    SecretTextProtection::Install(&machine->protection);
    SiteMapHolder::ReleaseAll();
    AddSite("actionsite", "http://relay.test:52311/sites/actionsite");
    AddSite("Updates", "http://relay.test:52311/sites/updates");
    WriteSettings();
    state_test::Current() = new state_test::StateContexts;
  }
  void TearDown() override {
    delete state_test::Current();
    state_test::Current() = nullptr;
    SiteMapHolder::ReleaseAll();
    // protection is a member of machine, so the pointer is withdrawn before machine is deleted;
    // otherwise it would dangle.
    SecretTextProtection::Install(nullptr);
    StoragePath::StoragePathMemManager::Release();
    delete machine;
    machine = nullptr;
  }
};
// Initialized before main, so the environment is registered before the tests run. googletest owns
// the object and deletes it; the pointer is there only so that the call can stand at namespace
// scope.
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

using state_test::InAgent;
using state_test::InTool;
using state_test::kNoContext;
// Must match the text of ProtectedSettingError::Message word for word after the error prefix.
constexpr const char* kRefused = "error: The value of a protected setting cannot be inspected.";

// Each row is a label, an expression and the printed result. A missing object makes exists answer
// False, as in deleted-no-string, but a refusal passes through exists as an error, as in
// protected-value-exists. The sha256 row holds the well-known digest of the three bytes abc.
const Row kSettings[] = {
    {"live-only", "names of settings of client",
     "plural string: _ORVClient_A | _ORVClient_C | _ORVClient_D | _ORVClient_Snow | "
     "_ORVClient_Tick | _ORVClient_Comm_ProxyPass | _ORVClient_Undated"},
    {"value", "value of setting \"_ORVClient_A\" of client", "string: abc"},
    {"name-as-asked", "name of setting \"_orvclient_a\" of client", "string: _orvclient_a"},
    {"no-prefix-match", "exists setting \"_ORVClient_\" of client", "boolean: False"},
    {"empty-name", "exists setting \"\" of client", "boolean: False"},
    {"absent", "exists setting \"_ORVClient_Z\" of client", "boolean: False"},
    {"sha256", "sha256 of setting \"_ORVClient_A\" of client",
     "string: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256-substituted",
     "sha256 of setting \"_ORVClient_Snow\" of client = sha256 of setting \"_ORVClient_Tick\" "
     "of client",
     "boolean: True"},
    {"effective-date",
     "effective date of setting \"_ORVClient_A\" of client = "
     "\"1 Jan 2030 00:00:00 +0000\" as time",
     "boolean: True"},
    {"undated", "exists effective date of setting \"_ORVClient_Undated\" of client",
     "boolean: False"},
    {"enabled-any-case", "enabled of setting \"_ORVClient_C\" of client", "boolean: True"},
    {"enabled-not-trimmed", "enabled of setting \"_ORVClient_D\" of client", "boolean: False"},
    {"enabled-other-word", "enabled of setting \"_ORVClient_A\" of client", "boolean: False"},
    {"string-cast", "setting \"_ORVClient_A\" of client as string", "string: _ORVClient_A=abc"},
    // A deleted setting is found, and has only its name and its deletion date.
    {"deleted-found", "exists setting \"_ORVClient_B\" of client", "boolean: True"},
    {"deleted-no-value", "exists value of setting \"_ORVClient_B\" of client", "boolean: False"},
    {"deleted-no-digest", "exists sha256 of setting \"_ORVClient_B\" of client", "boolean: False"},
    {"deleted-date",
     "effective date of setting \"_ORVClient_B\" of client = "
     "\"2 Jan 2030 00:00:00 +0000\" as time",
     "boolean: True"},
    {"deleted-not-enabled", "enabled of setting \"_ORVClient_B\" of client", "boolean: False"},
    {"deleted-no-string", "exists (setting \"_ORVClient_B\" of client as string)",
     "boolean: False"},
    // A protected setting's secret is never read, nor a digest of it.
    {"protected-value", "value of setting \"_ORVClient_Comm_ProxyPass\" of client", kRefused},
    {"protected-value-exists", "exists value of setting \"_ORVClient_Comm_ProxyPass\" of client",
     kRefused},
    {"protected-sha256", "sha256 of setting \"_ORVClient_Comm_ProxyPass\" of client", kRefused},
    {"protected-values", "values of settings of client", kRefused},
    {"protected-string", "setting \"_ORVClient_Comm_ProxyPass\" of client as string",
     "string: _ORVClient_Comm_ProxyPass="},
    {"protected-not-enabled", "enabled of setting \"_ORVClient_Comm_ProxyPass\" of client",
     "boolean: False"},
    {"protected-date",
     "effective date of setting \"_ORVClient_Comm_ProxyPass\" of client = "
     "\"4 Jan 2030 00:00:00 +0000\" as time",
     "boolean: True"},
    // Sites read their own sections.
    {"site-value", "value of setting \"owner\" of site \"actionsite\"", "string: first"},
    {"site-other-section", "value of setting \"Owner\" of site \"updates\"", "string: second"},
    {"site-live-only", "names of settings of site \"updates\"", "plural string: Owner"},
    {"site-deleted-found", "exists setting \"Only\" of site \"updates\"", "boolean: True"},
    {"site-not-client", "exists setting \"Owner\" of client", "boolean: False"},
    {"custom-date",
     "custom site subscription effective date \"customsite_lab\" = "
     "\"5 Jan 2030 00:00:00 +0000\" as time",
     "boolean: True"},
    {"custom-undated", "exists custom site subscription effective date \"CustomSite_Undated\"",
     "boolean: False"},
    {"custom-absent", "exists custom site subscription effective date \"CustomSite_None\"",
     "boolean: False"},
    {"custom-empty", "exists custom site subscription effective date \"\"", "boolean: False"},
};
// One table for both contexts: the agent and the query tools must give the same answers, the
// refusals included.
ORV_EXPRESSION_TABLE_WITH(SettingsInTheAgent, kSettings, &InAgent);
ORV_EXPRESSION_TABLE_WITH(SettingsInTheQueryTools, kSettings, &InTool);

// With the areas present an empty name gives no value, as custom-empty shows. Here the same
// expression fails instead, because customEffectiveDate asks for the store before it uses the
// name.
const Row kNoAreas[] = {
    {"custom-date", "exists custom site subscription effective date \"\"", kNoContext},
};
ORV_EXPRESSION_TABLE(SettingsWithoutAreas, kNoAreas);

// A setting is a copy: a change of the store after it was found does not reach it.
TEST(Setting, IsACopyOfTheStoredSetting) {
  auto& sites = settings::UnixPlatform::ORVSitesStore();
  ASSERT_TRUE(sites.Set(U8("Copies"), U8("Kept"), U8("before"), Day(0), nullptr));
  InspectorContextMaintainer current(state_test::Current()->tool.get());
  // Raw aligned storage for the result slot: Set constructs the setting in it, and nothing
  // destroys that setting automatically.
  alignas(setting) unsigned char place[sizeof(setting)];
  const WrappedSettingIterator<UnixSettingIterator> at = sites.FindItem(U8("Copies"), U8("Kept"));
  InspectorResult<setting>(place).Set(at);
  auto* found = reinterpret_cast<setting*>(place);
  // Changes both value and date, so that each can be seen not to reach the copy.
  ASSERT_TRUE(sites.Set(U8("Copies"), U8("Kept"), U8("after"), Day(1), nullptr));
  EXPECT_EQ(found->StoredValue(), "before");
  EXPECT_EQ(found->Date(), Day(0));
  // The array has no destructor to run, so this call is what frees the setting's strings.
  found->~setting();
  // Confirms that the store did change; without this the checks above could pass on a write that
  // had no effect.
  EXPECT_EQ(StringOf(sites.FindItem(U8("Copies"), U8("Kept"))->Current().Value()), "after");
}

}  // namespace

}  // namespace orv::agent_state
