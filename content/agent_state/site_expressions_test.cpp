// Sites and the site allow-list as expressions ask for them, in the agent's context and in
// the query tools' context, over one site list and one storage folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/storage_path.h"
#include "testing/inspectors/state_test_contexts.h"
#include "content/agent_state/allowed_sites.h"
#include "content/agent_state/site.h"
#include "relevance/engine/as_inspector_string.h"
#include "relevance/engine/evaluation_fingerprint.h"
#include "foundation/settings/subsection_store.h"
#include "trust/registry/site_map_holder.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::evaluation;
using namespace orv::file_inspectors;
using namespace orv::values;

namespace orv::agent_state {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using expression_table::kNone;
using expression_table::Row;

// 2030-01-01 00:00:00 GMT.
constexpr long long kSubscribed = 1893456000LL;

struct Machine {
  TempFolder root;
  std::unique_ptr<TemporarySettingsRoot> settings;

  std::string Data(const std::string& name) const { return root.File("__ORVData/" + name); }
  std::string Program() const { return root.File("bin/ORVClient"); }
  std::string BesideProgram() const { return root.File("bin/AllowedSites.json"); }
  std::string InStorage() const { return root.File("AllowedSites.json"); }
};
Machine* machine = nullptr;

SiteMap* Add(const char* name, const char* url, const SiteType& kind, uint32_t position,
             ScheduleOption option = PublisherSchedule, uint32_t version = 3) {
  ManyVersionOfSize<128> parts;
  parts[0] = version;
  parts[1] = 7;
  return SiteMapHolder::SiteAdded(StoragePath::SiteAdviceLocation(TextRef(name)), TextRef(name),
                                  URL(TextRef(url)), kind, position, Instant(kSubscribed * 1000000),
                                  Instant((kSubscribed + 60) * 1000000), option, version, parts,
                                  3600, 600);
}

// The list in order: actionsite, Operator_jo, Updates, CustomSite_Lab, mailboxsite, Tagless.
void AddSites() {
  Add("actionsite", "http://relay.test:52311/sites/actionsite",
      SiteType(true, 0, U8(""), U8(""), false), 0);
  Add("Operator_jo", "http://relay.test:52311/operator/jo",
      SiteType(true, 4, U8("jo"), U8(""), false), 1);
  Add("Updates", "http://relay.test:52311/sites/updates%20one", SiteType(), 2, ManualSchedule,
      4294967295u);
  Add("CustomSite_Lab", "http://relay.test:52311/custom/Lab",
      SiteType(true, 0, U8(""), U8("Lab"), false), 3, CustomSchedule);
  Add("mailboxsite", "http://relay.test:52311/mailbox/", SiteType(true, 0, U8(""), U8(""), true), 4,
      DisabledSchedule);
  Add("Tagless", "http://relay.test:52311", SiteType(), 5);
}

class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = new Machine;
    machine->settings = std::make_unique<TemporarySettingsRoot>();
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(machine->root.Path()));
    StoragePath::CreateDataLocation();
    std::filesystem::create_directories(machine->root.File("bin"));
    WriteFile(machine->Program(), "program");
    StoragePath::SetExecutableLocation(LocationAt(machine->Program()));
    SiteMapHolder::ReleaseAll();
    AddSites();
    std::filesystem::create_directories(machine->Data("actionsite/__Local"));
    WriteFile(machine->Data("actionsite/__Local/Masthead"), "masthead");
    std::filesystem::create_directories(machine->Data("Updates/__Local/Masthead"));
    ORVCustomSiteSettingStore().SetString(U8("CustomSite_Lab"), U8("Lab Machines"));

    state_test::Current() = new state_test::StateContexts;
  }
  void TearDown() override {
    delete state_test::Current();
    state_test::Current() = nullptr;
    SiteMapHolder::ReleaseAll();
    StoragePath::StoragePathMemManager::Release();
    delete machine;
    machine = nullptr;
  }
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

using state_test::InAgent;
using state_test::InTool;
using state_test::kNoContext;

const Row kSites[] = {
    {"all-names", "names of sites",
     "plural string: actionsite | Operator_jo | Updates | Lab Machines | mailboxsite | Tagless"},
    {"count", "number of sites", "integer: 6"},
    {"by-tag", "name of site \"ACTIONSITE\"", "string: actionsite"},
    {"by-decoded-url", "name of site \"http://relay.test:52311/sites/updates one\"",
     "string: Updates"},
    {"by-tag-encoded", "name of site \"updates%2520one\"", "string: Updates"},
    {"tag-is-not-decoded", "site tag of site \"Updates\"", kNone},
    {"internal-name-is-no-key", "exists site \"Operator_jo\"", "boolean: False"},
    {"tagless-passed-over", "exists site \"nothing\"", "boolean: False"},
    {"mailbox-any-case", "url of site \"MailBoxSite\"", "string: http://relay.test:52311/mailbox/"},
    {"tag", "site tag of site \"jo\"", "string: jo"},
    {"tag-empty-after-slash", "site tag of site \"mailboxsite\"", "string: "},
    {"tag-none", "number of site tags of sites", "integer: 5"},
    {"types", "types of sites",
     "plural string: Master Action Site | Operator Site | Pragle Site | Custom Site | "
     "Mailbox Site | Pragle Site"},
    {"authorities", "gather schedule authoritys of sites",
     "plural string: Publisher | Publisher | Manual | Custom | Disable | Publisher"},
    {"interval-publisher", "gather schedule time interval of site \"actionsite\"",
     "time interval: 01:00:00"},
    {"interval-custom", "gather schedule time interval of site \"Lab\"", "time interval: 00:10:00"},
    {"interval-manual",
     "exists gather schedule time interval of site \"jo\" | "
     "exists gather schedule time interval of site \"mailboxsite\"",
     "boolean: True"},
    {"interval-none", "exists gather schedule time interval of site \"updates%2520one\"",
     "boolean: False"},
    {"version-unsigned", "version of site \"updates%2520one\"", "integer: 4294967295"},
    {"version-list", "site version list of site \"actionsite\" as string", "string: 3,7"},
    {"subscribe-time",
     "subscribe time of site \"actionsite\" = \"1 Jan 2030 00:00:00 +0000\" as time",
     "boolean: True"},
    {"gather-time",
     "last gather time of site \"actionsite\" - subscribe time of site \"actionsite\"",
     "time interval: 00:01:00"},
    {"folder-never", "exists folder of site \"actionsite\"", "boolean: False"},
    {"client-folder", "name of client folder of site \"actionsite\"", "string: actionsite"},
    {"client-folder-missing", "exists client folder of site \"jo\"", "boolean: False"},
    {"masthead", "size of masthead of site \"actionsite\"", "integer: 8"},
    {"masthead-a-folder", "exists masthead of site \"updates%2520one\"", "boolean: False"},
    {"evaluated", "evaluateds of sites", "plural boolean: True | True | True | True | True | True"},
    {"no-current-site", "exists current site", "boolean: False"},
    {"custom-display-name", "name of site \"Lab\"", "string: Lab Machines"},
    {"no-allow-list", "enabled of restricted site", "boolean: False"},
    {"no-list-all-allowed", "number of allowed sites of restricted site", "integer: 6"},
    {"no-list-allowed", "alloweds of sites",
     "plural boolean: True | True | True | True | True | True"},
};
ORV_EXPRESSION_TABLE_WITH(SitesInTheAgent, kSites, &InAgent);
ORV_EXPRESSION_TABLE_WITH(SitesInTheQueryTools, kSites, &InTool);

const Row kNoAreas[] = {
    {"sites", "number of sites", kNoContext},
    {"named", "exists site \"actionsite\"", kNoContext},
    {"restricted", "exists restricted site", kNoContext},
};
ORV_EXPRESSION_TABLE(SitesWithoutAreas, kNoAreas);

// An allow-list file, where it lies, and what the inspectors then answer.
struct ListCase {
  const char* name;
  const char* besideProgram;  // null: no file there
  const char* inStorage;
  const char* expression;
  const char* answer;
};

const ListCase kLists[] = {
    {"empty-array-enabled", R"({"AllowedSites": []})", nullptr, "enabled of restricted site",
     "boolean: True"},
    {"empty-array-admits-none", R"({"AllowedSites": []})", nullptr,
     "number of allowed sites of restricted site", "integer: 0"},
    {"no-member-enabled", R"({"Other": 1})", nullptr, "enabled of restricted site",
     "boolean: True"},
    {"no-member-none-allowed", R"({"Other": 1})", nullptr, "alloweds of sites",
     "plural boolean: False | False | False | False | False | False"},
    {"all-but-custom", R"({"AllowedSites": ["ALL", "http://relay.test:52311/custom/Lab"]})",
     nullptr, "names of allowed sites of restricted site",
     "plural string: actionsite | Operator_jo | Updates | mailboxsite | Tagless"},
    {"all-custom-not-allowed", R"({"AllowedSites": ["ALL", "http://relay.test:52311/custom/Lab"]})",
     nullptr, "allowed of site \"Lab\"", "boolean: False"},
    {"urls-only",
     R"({"AllowedSites": ["NONE", "http://relay.test:52311/operator/jo", "http://RELAY.test:52311/sites/updates%20one"]})",
     nullptr, "names of allowed sites of restricted site", "plural string: Operator_jo"},
    {"urls-action-site-out", R"({"AllowedSites": ["http://relay.test:52311/operator/jo"]})",
     nullptr, "allowed of site \"actionsite\"", "boolean: False"},
    {"url-escapes-equal", R"({"AllowedSites": ["http://relay.test:52311/sites/updates%20one"]})",
     nullptr, "allowed of site \"updates%2520one\"", "boolean: True"},
    {"storage-folder-used", nullptr, R"({"AllowedSites": ["http://relay.test:52311/operator/jo"]})",
     "names of allowed sites of restricted site", "plural string: Operator_jo"},
    {"beside-program-first", R"({"AllowedSites": ["ALL"]})", R"({"AllowedSites": []})",
     "number of allowed sites of restricted site", "integer: 5"},
    {"bad-json-no-fallback", "{\"AllowedSites\": [", R"({"AllowedSites": ["ALL"]})",
     "exists restricted site", "boolean: False"},
    {"bad-json-allowed-nothing", "{\"AllowedSites\": [", nullptr, "exists allowed of site \"jo\"",
     "boolean: False"},
    {"wrong-element-type", R"({"AllowedSites": ["ALL", 3]})", nullptr, "exists restricted site",
     "boolean: False"},
    {"wrong-member-type", R"({"AllowedSites": "ALL"})", nullptr, "exists restricted site",
     "boolean: False"},
    {"root-not-object", R"(["ALL"])", nullptr, "exists restricted site", "boolean: False"},
};

class AllowList : public ::testing::TestWithParam<ListCase> {
 protected:
  void TearDown() override {
    std::filesystem::remove(machine->BesideProgram());
    std::filesystem::remove(machine->InStorage());
  }
  static void Place(const ListCase& c) {
    if (c.besideProgram != nullptr)
      WriteFile(machine->BesideProgram(), c.besideProgram);
    if (c.inStorage != nullptr)
      WriteFile(machine->InStorage(), c.inStorage);
  }
};

TEST_P(AllowList, AnswersAlikeInBothPrograms) {
  const ListCase& c = GetParam();
  Place(c);
  EXPECT_EQ(InAgent(c.expression, {}), c.answer);
  EXPECT_EQ(InTool(c.expression, {}), c.answer);
}

INSTANTIATE_TEST_SUITE_P(Files, AllowList, ::testing::ValuesIn(kLists), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (ch == '-')
      ch = '_';
  return n;
});

std::uint32_t AllowListPrint() {
  InspectorContextMaintainer current(state_test::Current()->tool.get());
  Fingerprinter fingerprinter;
  DependsOnAllowList(fingerprinter);
  return fingerprinter.sum;
}

TEST_F(AllowList, FingerprintFollowsTheFile) {
  const std::uint32_t none = AllowListPrint();
  WriteFile(machine->BesideProgram(), R"({"AllowedSites": ["ALL"]})");
  const std::uint32_t all = AllowListPrint();
  WriteFile(machine->BesideProgram(), R"({"AllowedSites": []})");
  const std::uint32_t empty = AllowListPrint();
  EXPECT_NE(none, all);
  EXPECT_NE(all, empty);
  EXPECT_NE(none, empty);
}

TEST_F(AllowList, AnExecutableLocationThatIsAFolderIsSearchedDirectly) {
  StoragePath::SetExecutableLocation(LocationAt(machine->root.File("bin")));
  WriteFile(machine->BesideProgram(), R"({"AllowedSites": ["ALL"]})");
  EXPECT_EQ(InTool("number of allowed sites of restricted site", {}), "integer: 5");
  StoragePath::SetExecutableLocation(LocationAt(machine->Program()));
}

TEST_F(AllowList, NothingAtTheExecutableLocationIsAnError) {
  StoragePath::SetExecutableLocation(LocationAt(machine->root.File("gone/ORVClient")));
  EXPECT_EQ(InTool("exists restricted site", {}).rfind("error: ", 0), 0u);
  StoragePath::SetExecutableLocation(LocationAt(machine->Program()));
}

class SiteList : public ::testing::Test {};

// A site whose message files wait to be processed is not yet evaluated; the list's
// generation changes with the entries, so answers kept by it change too.
TEST_F(SiteList, EvaluatedAndGenerationFollowTheList) {
  SiteMap* updates = SiteMapHolder::InternalSearchForSiteName(U8("Updates"));
  ASSERT_NE(updates, nullptr);
  updates->unprocessedMessageFiles = 2;
  EXPECT_EQ(InAgent("evaluated of site \"updates%2520one\"", {}), "boolean: False");
  updates->unprocessedMessageFiles = 0;

  auto print = [] {
    InspectorContextMaintainer current(state_test::Current()->tool.get());
    Fingerprinter fingerprinter;
    DependsOnSiteList(fingerprinter);
    return fingerprinter.sum;
  };
  const std::uint32_t before = print();
  Add("Later", "http://relay.test:52311/sites/later", SiteType(), 9);
  EXPECT_NE(print(), before);
  EXPECT_EQ(InTool("name of site \"later\"", {}), "string: Later");
  SiteMapHolder::SiteDeleted(U8("Later"));
  EXPECT_EQ(InTool("exists site \"later\"", {}), "boolean: False");
}

// "mailboxsite" names the mailbox site only, never a site tagged so.
TEST_F(SiteList, MailboxSiteIsFoundByItsKindAlone) {
  SiteMapHolder::SiteDeleted(U8("mailboxsite"));
  Add("Tagged", "http://relay.test:52311/sites/mailboxsite", SiteType(), 9);
  EXPECT_EQ(InTool("exists site \"MailboxSite\"", {}), "boolean: False");
  SiteMapHolder::SiteDeleted(U8("Tagged"));
  Add("mailboxsite", "http://relay.test:52311/mailbox/", SiteType(true, 0, U8(""), U8(""), true), 4,
      DisabledSchedule);
  EXPECT_EQ(InTool("type of site \"mailboxsite\"", {}), "string: Mailbox Site");
}

TEST_F(SiteList, CurrentSiteIsTheOneBeingEvaluated) {
  SiteMapHolder::SetCurrentSite(SiteMapHolder::InternalSearchForSiteName(U8("Operator_jo")));
  EXPECT_EQ(InAgent("name of current site", {}), "string: Operator_jo");
  SiteMapHolder::SetCurrentSite(nullptr);
}

// The examples of the headers.
TEST(SiteHeader, Examples) {
  InspectorContextMaintainer current(state_test::Current()->tool.get());
  const site s = NamedSite(AsInspectorString(U8("actionsite")));
  EXPECT_EQ(StringOf(SiteTypeString(s).Ref()), "Master Action Site");
  WriteFile(machine->BesideProgram(), R"({"AllowedSites": ["ALL"]})");
  EXPECT_TRUE(bool(Enabled_Of(Restricted_of_world())));
  EXPECT_TRUE(AllowedSite(URL(U8("http://relay:52311/cgi-bin/x")), false));
  std::filesystem::remove(machine->BesideProgram());
}

}  // namespace

}  // namespace orv::agent_state
