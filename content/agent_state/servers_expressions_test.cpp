// The registration server, the current relay, the download server, the root server and the
// computer id as expressions ask for them: in the agent's context over a deployment record
// the test sets, and in the query tools' context, which has no deployment area.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "inspectors/agent/deployment_record.h"
#include "content/agent_state/servers.h"
#include "testing/inspectors/state_test_contexts.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::base;

namespace orv::agent_state {

namespace {

using expression_table::Row;

// 2030-01-01 00:00:00 GMT.
constexpr std::int64_t kYear2030 = 1893456000LL * 1000000;

// The record the agent's deployment area hands out; the test changes it between reads.
class FixedDeployment : public InspectorDeploymentContext {
 public:
  void GetDeploymentData(InspectorDeploymentData& data) const override {
    ++fills;
    data.relayAuthenticating = relayAuthenticating;
    data.lastRelaySelectTime = lastRelaySelectTime;
    data.apparentServerDate = apparentServerDate;
    data.computerId = computerId;
    data.serverId = serverId;
    data.serverVersion = CopiedUString<UTF8>(TextRef(serverVersion));
    data.registrationServerName = CopiedUString<UTF8>(TextRef(registrationServerName));
    data.relayVersion = CopiedUString<UTF8>(TextRef(relayVersion));
    data.rootServerName = CopiedUString<UTF8>(TextRef(rootServerName));
  }

  bool relayAuthenticating = false;
  Instant lastRelaySelectTime;
  Instant apparentServerDate;
  std::uint64_t computerId = 0;
  std::uint32_t serverId = 0;
  std::string serverVersion, registrationServerName, relayVersion, rootServerName;
  mutable int fills = 0;
};

struct Machine {
  state_test::StateFolder folder;
  FixedDeployment deployment;
};
Machine* machine = nullptr;

// A registered agent.
void Registered(FixedDeployment& d) {
  d = FixedDeployment();
  d.relayAuthenticating = true;
  d.lastRelaySelectTime = Instant(kYear2030);
  d.apparentServerDate = Instant(kYear2030 + 90 * 1000000LL);
  d.computerId = 1234567;
  d.serverId = 4294967295u;
  d.serverVersion = "11.0.2.17";
  d.registrationServerName = "relay.test:52311";
  d.relayVersion = "11.0.1";
  d.rootServerName = "root.test";
}

class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = new Machine;
    state_test::Current()->agent->InstallDeployment(&machine->deployment);
  }
  void TearDown() override {
    delete machine;
    machine = nullptr;
  }
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

using state_test::InAgent;
using state_test::InTool;
using state_test::kNoContext;

template <class Rows>
void ExpectAll(const Rows& rows, expression_table::Evaluator evaluate = &InAgent) {
  state_test::ExpectRows(rows, evaluate);
}

class Servers : public ::testing::Test {
 protected:
  void SetUp() override { Registered(machine->deployment); }
};

// The markers exist everywhere, without reading anything.
const Row kMarkers[] = {
    {"registration-server", "exists registration server", "boolean: True"},
    {"current-relay", "exists current relay", "boolean: True"},
    {"download-server", "exists download server", "boolean: True"},
    {"root-server", "exists root server", "boolean: True"},
    {"one-each",
     "number of registration servers + number of current relays + number of "
     "download servers + number of root servers",
     "integer: 4"},
};
ORV_EXPRESSION_TABLE_WITH(MarkersInTheAgent, kMarkers, &InAgent);
ORV_EXPRESSION_TABLE_WITH(MarkersInTheQueryTools, kMarkers, &InTool);

const Row kRegistered[] = {
    {"server-name", "name of registration server", "string: relay.test:52311"},
    {"server-version", "version of registration server", "version: 11.0.2.17"},
    {"server-version-compares", "version of registration server > \"11.0.2.9\"", "boolean: True"},
    {"apparent-time", "apparent registration server time = \"1 Jan 2030 00:01:30 +0000\" as time",
     "boolean: True"},
    {"now-is-apparent", "now of registration server = apparent registration server time",
     "boolean: True"},
    {"now-near-apparent",
     "(now of registration server - apparent registration server time) < "
     "minute and (apparent registration server time - now of registration server) < minute",
     "boolean: True"},
    {"last-select", "last relay select time = \"1 Jan 2030 00:00:00 +0000\" as time",
     "boolean: True"},
    {"relay-version", "version of current relay", "version: 11.0.1"},
    {"relay-authenticating", "authenticating of current relay", "boolean: True"},
    {"download-name-never", "exists name of download server", "boolean: False"},
    {"root-host", "host name of root server", "string: root.test"},
    {"root-id-unsigned", "id of root server", "integer: 4294967295"},
    {"computer-id", "computer id", "integer: 1234567"},
};
TEST_F(Servers, RegisteredAgent) {
  ExpectAll(kRegistered);
}

// Every property with data refuses in the query tools.
TEST_F(Servers, QueryToolsHaveNoDeploymentRecord) {
  for (const char* text :
       {"name of registration server", "version of registration server",
        "apparent registration server time", "now of registration server", "last relay select time",
        "version of current relay", "authenticating of current relay", "name of download server",
        "exists name of download server", "host name of root server", "id of root server",
        "computer id", "exists computer id"})
    ExpectAll(std::initializer_list<Row>{{text, text, kNoContext}}, &InTool);
}

// An agent that never registered: no versions or times, id 0 (which still exists).
const Row kUnregistered[] = {
    {"no-server-version", "exists version of registration server", "boolean: False"},
    {"no-relay-version", "exists version of current relay", "boolean: False"},
    {"no-apparent-time", "exists apparent registration server time", "boolean: False"},
    {"no-now", "exists now of registration server", "boolean: False"},
    {"no-select-time", "exists last relay select time", "boolean: False"},
    {"no-server-name", "exists name of registration server", "boolean: False"},
    {"no-root-host", "exists host name of root server", "boolean: False"},
    {"root-id-zero", "id of root server", "integer: 0"},
    {"not-authenticating", "authenticating of current relay", "boolean: False"},
    {"computer-id-zero", "computer id", "integer: 0"},
    {"computer-id-exists", "exists computer id", "boolean: True"},
};
TEST_F(Servers, UnregisteredAgent) {
  machine->deployment = FixedDeployment();
  ExpectAll(kUnregistered);
}

// Only the epoch means "none": a time before 1970 is a time.
TEST_F(Servers, TimesBeforeTheEpochAreTimes) {
  machine->deployment.apparentServerDate = Instant(-1000000);
  machine->deployment.lastRelaySelectTime = Instant(-86400LL * 1000000);
  ExpectAll(std::initializer_list<Row>{
      {"apparent", "apparent registration server time = \"31 Dec 1969 23:59:59 +0000\" as time",
       "boolean: True"},
      {"select", "last relay select time = \"31 Dec 1969 00:00:00 +0000\" as time",
       "boolean: True"},
  });
}

TEST_F(Servers, ComputerIdKeepsAllSixtyFourBits) {
  machine->deployment.computerId = 0x8000000000000001ULL;
  expression_table::ExpectInOnePiece({"top-bit", "computer id", "integer: -9223372036854775807"},
                                     &InAgent);
}

// Each read fills a record of its own: two reads in one expression see two fills.
TEST_F(Servers, EveryReadFillsAFreshRecord) {
  const int before = machine->deployment.fills;
  expression_table::ExpectInOnePiece(
      {"two", "(name of registration server, version of current relay)",
       "( string, version ): relay.test:52311, 11.0.1"},
      &InAgent);
  EXPECT_EQ(machine->deployment.fills - before, 2);
}

template <class Change>
bool ComputerIdSeemsUnchangedAfter(Change change) {
  return state_test::SeemsUnchangedAfter("computer id", state_test::Current()->agent.get(), change);
}

TEST_F(Servers, ANewComputerIdMakesEarlierAnswersStale) {
  EXPECT_TRUE(ComputerIdSeemsUnchangedAfter([] {}));
  // Other registration facts are not part of the id's dependency.
  EXPECT_TRUE(ComputerIdSeemsUnchangedAfter([] { machine->deployment.relayVersion = "12"; }));
  EXPECT_FALSE(ComputerIdSeemsUnchangedAfter([] { machine->deployment.computerId = 7654321; }));
  EXPECT_FALSE(ComputerIdSeemsUnchangedAfter([] { machine->deployment.computerId += 1ULL << 56; }));
}

}  // namespace

}  // namespace orv::agent_state
