// The client and the loaded modules as expressions ask for them, in the agent's context
// (VelkorContext, with the areas its owners install at start-up) and in the query tools'
// context (EvalContext filled as vantel fills it), over one storage folder that the agent's
// storage layout made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "content/evaluation/eval_context.h"
#include "content/evaluation/velkor_context.h"
#include "foundation/files/storage_path.h"
#include "content/agent_state/client.h"
#include "content/agent_state/inspector_library.h"
#include "relevance/engine/as_inspector_string.h"
#include "inspectors/hardware/machine_sources.h"
#include "testing/inspectors/machine_test_support.h"
#include "testing/foundation/test_support.h"
#include "testing/relevance/expression_table.h"
#include "testing/foundation/settings_test_support.h"

using namespace orv::evaluation;
using namespace orv::hardware;
using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_state {

namespace {

using expression_table::kNone;
using expression_table::Row;

class NoSleeps : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(std::uint32_t) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

AutoUString<UTF8> RegisteredThrough() {
  AutoUString<UTF8> text;
  text += U8("00-1A-2b-03-4d-5e_10.1.0.0/16_10.1.2.3_1");
  return text;
}

using machine_test::WriteTree;

// 2030-01-01 00:00:00 GMT.
Instant CommandTime() {
  return Instant(1893456000LL * 1000000);
}
void TwoBannedPlugins(std::list<AutoUString<UTF8>>& names) {
  for (const char* name : {"MirrorPlugin", "OldFetch"}) {
    names.emplace_back();
    names.back() += TextRef(name);
  }
}

// One storage folder for the whole program, as each program has one.
struct Machine {
  TempFolder root;
  TempFolder machine;
  std::unique_ptr<TemporarySettingsRoot> settings;
  NoSleeps control;
  std::unique_ptr<VelkorContext> agent;
  std::unique_ptr<EvalContext> tool;
  ClientWakeOnLanContext wakeOnLan{&RegisteredThrough};
};
Machine* machine = nullptr;

class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = new Machine;
    machine->settings = std::make_unique<TemporarySettingsRoot>();
    StoragePath::StoragePathMemManager::Release();
    StoragePath::SetStorageLocation(LocationAt(machine->root.Path()));
    StoragePath::CreateDataLocation();
    WriteFile(machine->root.File("ORVClient"), "program");
    StoragePath::SetExecutableLocation(LocationAt(machine->root.File("ORVClient")));
    SetMachineRoot(machine->machine.Path());
    // What every program's start-up adds.
    InspectorLibraryList::The().Clear();
    InspectorLibraryList::The().Add(0, "HostApplication");

    machine->agent = std::make_unique<VelkorContext>(&machine->control);
    machine->agent->InstallWakeOnLan(&machine->wakeOnLan);
    machine->agent->lastCommandTime = &CommandTime;
    machine->agent->blackListedPlugins = &TwoBannedPlugins;
    machine->tool = std::make_unique<EvalContext>(nullptr);
    SetEvalContext(*machine->tool, true);
  }
  void TearDown() override {
    machine->agent.reset();
    machine->tool.reset();
    InspectorLibraryList::The().Clear();
    StoragePath::StoragePathMemManager::Release();
    SetMachineRoot("/");
    delete machine;
    machine = nullptr;
  }
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

std::string InAgent(const std::string& text, const std::vector<std::size_t>& cuts) {
  return expression_table::Evaluate(text, cuts, machine->agent.get());
}
std::string InTool(const std::string& text, const std::vector<std::size_t>& cuts) {
  return expression_table::Evaluate(text, cuts, machine->tool.get());
}

constexpr const char* kNoContext = "error: No inspector context.";

// Answered alike by the agent and the query tools.
const Row kBoth[] = {
    {"client-is-the-program", "name of client", "string: ORVClient"},
    {"client-is-a-file", "pathname of client ends with \"/ORVClient\"", "boolean: True"},
    {"client-file-size", "size of client", "integer: 7"},
    {"brand", "brand of client", "string: Velkor"},
    {"build-target", "build target of client", "string: Linux x86_64"},
    {"version", "version of client", "version: 10.0.14.63"},
    {"version-compares", "version of client > \"10.0.9\"", "boolean: True"},
    {"client-exists", "exists client", "boolean: True"},
    {"data-folder", "name of data folder of client", "string: __ORVData"},
    {"data-folder-exists", "exists data folder of client", "boolean: True"},
    {"storage-folder-holds-data", "exists folder \"__ORVData\" of storage folder of client",
     "boolean: True"},
    {"modules-one", "number of modules", "integer: 1"},
    {"module-names", "names of modules", "plural string: HostApplication"},
    {"module-by-name", "name of module \"HostApplication\"", "string: HostApplication"},
    {"module-other-case", "exists module \"hostapplication\"", "boolean: False"},
    {"module-trailing-blank", "exists module \"HostApplication \"", "boolean: False"},
    {"module-empty-name", "exists module \"\"", "boolean: False"},
    {"module-embedded-nul", "exists module \"HostApplication%00\"", "boolean: False"},
    {"module-version", "version of module \"HostApplication\"", "version: 10.0.14.63"},
    {"module-version-compares", "version of module \"HostApplication\" > \"10.0.9\"",
     "boolean: True"},
    {"version-string", "version string \"ProductVersion\" of module \"HostApplication\"",
     "string: 10.0.14.63"},
    {"version-string-empty", "version string \"Comments\" of module \"HostApplication\"",
     "string: "},
    {"version-string-key-case", "version string \"productversion\" of module \"HostApplication\"",
     kNone},
    {"version-string-missing", "version string \"Nothing\" of module \"HostApplication\"", kNone},
};
ORV_EXPRESSION_TABLE_WITH(ClientInTheAgent, kBoth, &InAgent);
ORV_EXPRESSION_TABLE_WITH(ClientInTheQueryTools, kBoth, &InTool);

// The agent's own areas.
const Row kAgent[] = {
    {"registration-address", "registration address of client", "ipv4or6 address: 10.1.2.3"},
    {"registration-subnet", "registration subnet address of client", "ipv4or6 address: 10.1.0.0"},
    {"registration-cidr", "registration cidr address of client", "string: 10.1.2.3/16"},
    {"registration-mac", "registration mac address of client", "string: 00-1a-2b-03-4d-5e"},
    {"last-command-time", "last command time of client = \"1 Jan 2030 00:00:00 +0000\" as time",
     "boolean: True"},
    // The agent's evaluation manager has not reported yet (no member, no value).
    {"last-report-time", "last report time of client", kNone},
    {"last-report-time-exists", "exists last report time of client", "boolean: False"},
    {"banned-plugins", "banned prefetch plugins of client",
     "plural string: MirrorPlugin | OldFetch"},
    {"character-sets-known", "exists character set whose (it = \"UTF-8\") of client",
     "boolean: True"},
    {"authenticating", "authenticating of client", "boolean: False"},
    {"no-certificate", "exists certificate of client", "boolean: False"},
};
ORV_EXPRESSION_TABLE_WITH(AgentOnlyInTheAgent, kAgent, &InAgent);

// The same in the query tools: their context lacks those areas.
const Row kToolRefuses[] = {
    {"registration-address", "registration address of client", kNoContext},
    {"registration-subnet", "registration subnet address of client", kNoContext},
    {"registration-cidr", "registration cidr address of client", kNoContext},
    {"registration-mac", "registration mac address of client", kNoContext},
    {"registration-address-exists", "exists registration address of client", kNoContext},
    {"last-command-time", "last command time of client", kNoContext},
    {"last-report-time", "exists last report time of client", kNoContext},
    {"banned-plugins", "banned prefetch plugins of client", kNoContext},
    {"character-sets", "character sets of client", kNoContext},
    {"report-character-set", "report character set of client", kNoContext},
    {"local-character-set", "local character set of client", kNoContext},
    {"authenticating", "authenticating of client", kNoContext},
    {"certificate", "exists certificate of client", kNoContext},
};
ORV_EXPRESSION_TABLE_WITH(AgentOnlyInTheQueryTools, kToolRefuses, &InTool);

// Without any context only what reads no area answers; the client itself needs the
// storage area.
const Row kNoAreas[] = {
    {"client", "exists client", kNoContext},
    {"modules", "number of modules", kNoContext},
    {"module", "exists module \"HostApplication\"", kNoContext},
};
ORV_EXPRESSION_TABLE(WithoutAreas, kNoAreas);

class ClientState : public ::testing::Test {
 protected:
  void TearDown() override {
    ForgetClientCachesForTesting();
    std::filesystem::remove_all(machine->machine.Path() + "/etc");
    std::filesystem::create_directories(machine->root.File("__ORVData"));
  }
  static std::string Agent(const std::string& text) { return InAgent(text, {}); }
};

TEST_F(ClientState, InfoIsTriedAgainAfterAFailureAndKeptAfterASuccess) {
  ForgetClientCachesForTesting();
  // No firmware identity and no machine id: nothing to tell, nothing kept.
  EXPECT_EQ(Agent("info of client"), kNone);
  WriteTree(machine->machine.Path(), {{"etc/machine-id", "00112233445566778899aabbccddeeff\n"}});
  EXPECT_EQ(Agent("info of client = \"{%22osUuid%22:%22\" & (uuid of operating system as string) "
                  "& \"%22}\""),
            "boolean: True");
  const std::string first = Agent("info of client");
  WriteTree(machine->machine.Path(), {{"etc/machine-id", "ffeeddccbbaa99887766554433221100\n"}});
  EXPECT_EQ(Agent("info of client"), first);
}

TEST_F(ClientState, InfoOfAMachineWithoutFactsButOneLookupIsTheEmptyObject) {
  ForgetClientCachesForTesting();
  WriteTree(machine->machine.Path(), {{"etc/machine-id", "00000000000000000000000000000000\n"}});
  EXPECT_EQ(Agent("info of client"), "string: {}");
}

TEST_F(ClientState, DataFolderRemovedIsNoValue) {
  std::filesystem::remove_all(machine->root.File("__ORVData"));
  EXPECT_EQ(Agent("data folder of client"), kNone);
  EXPECT_EQ(InTool("data folder of client", {}), kNone);
  EXPECT_EQ(Agent("exists data folder of client"), "boolean: False");
  EXPECT_EQ(InTool("exists data folder of client", {}), "boolean: False");
  EXPECT_EQ(Agent("exists storage folder of client"), "boolean: True");
}

TEST_F(ClientState, ClientDescribesTheProgramAsAtFirstUse) {
  ForgetClientCachesForTesting();
  EXPECT_EQ(Agent("size of client"), "integer: 7");
  WriteFile(machine->root.File("ORVClient"), "a longer program");
  EXPECT_EQ(Agent("size of client"), "integer: 7");
  // A program file that is gone is no client; nothing is kept, so it is looked for again.
  ForgetClientCachesForTesting();
  std::filesystem::remove(machine->root.File("ORVClient"));
  EXPECT_EQ(Agent("exists client"), "boolean: False");
  WriteFile(machine->root.File("ORVClient"), "program");
  EXPECT_EQ(Agent("size of client"), "integer: 7");
}

TEST_F(ClientState, ACachedClientIsNoAnswerWhereTheContextLacksTheStorageArea) {
  EXPECT_EQ(Agent("size of client"), "integer: 7");  // now cached
  EXPECT_EQ(expression_table::Evaluate("exists client", {}), kNoContext);
  EXPECT_EQ(expression_table::Evaluate("brand of client", {}), kNoContext);
}

// The examples of the headers.
TEST(ClientHeader, Examples) {
  InspectorContextMaintainer current(machine->tool.get());
  const client c = ClientOfWorld();
  EXPECT_EQ(StringOf(types::UnixPlatform::AsString(ClientVersion(c)).Ref()), "10.0.14.63");
  InspectorResult<inspector_string> nowhere(nullptr);
  EXPECT_TRUE(BuildTarget(nowhere, c));
  const inspector_library m = Module(AsInspectorString(U8("HostApplication")));
  EXPECT_EQ(StringOf(types::UnixPlatform::AsString(Version(m)).Ref()), "10.0.14.63");
}

}  // namespace

}  // namespace orv::agent_state
