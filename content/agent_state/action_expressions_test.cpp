// Actions as expressions ask for them: the action engine's records given through the action
// area of the agent's context (here a small engine of the test's own), the relevant offers of
// a site through its content-item area; the query tools have neither area.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "content/agent_state/action.h"
#include "testing/inspectors/state_test_action_site.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;
using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::http;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;

namespace orv::agent_state {

namespace {

using expression_table::kNone;
using expression_table::Row;
using state_test::InAgent;
using state_test::InTool;
using state_test::kNoContext;

constexpr std::int64_t kSecond = 1000000;

// The engine: its actions by id, which one runs and which is under evaluation, and the
// parameter table of the running action.
struct Engine {
  std::map<std::uint64_t, InspectorActionData> actions;
  std::uint64_t running = 0;  // 0: none
  std::uint64_t current = 0;  // 0: none
  std::map<std::string, std::string> runningParameters;
  int byIdCalls = 0;
  std::uint32_t changes = 0;  // the content index's change count
  // The site's content items: id and whether it is a relevant offer.
  std::map<std::uint32_t, std::uint64_t> offers;  // index -> id
  bool evaluatingRelevance = false;
};
Engine* engine = nullptr;

bool Find(std::uint64_t id, UStringRef<UTF8> name, UStringRef<UTF8>& value) {
  if (id != engine->running)
    return false;
  const auto found = engine->runningParameters.find(
      std::string(reinterpret_cast<const char*>(name.begin()), name.SizeInUnits()));
  if (found == engine->runningParameters.end())
    return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(found->second.data());
  value = UStringRef<UTF8>(p, p + found->second.size());
  return true;
}

bool Fill(std::uint64_t id, InspectorActionData& data) {
  const auto found = engine->actions.find(id);
  if (id == 0 || found == engine->actions.end())
    return false;
  data = found->second;
  data.active = data.active || id == engine->running;
  data.findParameter = &Find;
  return true;
}
bool Active(const InspectorActionContext&, InspectorActionData& data) {
  return Fill(engine->running, data);
}
bool Current(const InspectorActionContext&, InspectorActionData& data) {
  return Fill(engine->current, data);
}
bool ById(const InspectorActionContext&, std::uint64_t id, InspectorActionData& data,
          void (*interruption)()) {
  ++engine->byIdCalls;
  interruption();
  return Fill(id, data);
}

bool Offers(const SiteMap*, InspectorPragleData* item, bool relevantOnly, bool offersOnly) {
  EXPECT_TRUE(relevantOnly && offersOnly);
  const auto found = engine->offers.lower_bound(item->index);
  if (found == engine->offers.end())
    return false;
  item->index = found->first;
  item->id = found->second;
  return true;
}
bool Evaluating() {
  return engine->evaluatingRelevance;
}
std::uint32_t Changes() {
  return engine->changes;
}
std::uint32_t RelevanceChanges() {
  return 0;
}

// The header blocks of the actions' messages, by message index.
const std::map<std::uint32_t, std::string> kHeaderBlocks = {
    {30, "Subject: Patch one\r\nX-Kind: fix\r\nSUBJECT: again\r\n"},
};
bool HeaderSize(InspectorPragleData* item) {
  const auto found = kHeaderBlocks.find(item->index);
  if (found == kHeaderBlocks.end())
    return false;
  item->headerSize = static_cast<std::uint32_t>(found->second.size());
  return true;
}
bool HeaderData(InspectorPragleData* item) {
  const std::string& block = kHeaderBlocks.at(item->index);
  std::copy(block.begin(), block.end(), item->headerBuffer);
  return true;
}

InspectorActionData Record(std::uint64_t id) {
  InspectorActionData d;
  d.id = id;
  d.pending = true;
  d.dateTrue = Instant(1700000000 * kSecond);
  return d;
}

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = new state_test::ActionSiteFolder;
    VelkorContext& agent = *state_test::Current()->agent;
    agent.actionOperations.activeAction = &Active;
    agent.actionOperations.currentAction = &Current;
    agent.actionOperations.actionById = &ById;
    agent.properties = &Offers;
    agent.evaluatingRelevance = &Evaluating;
    agent.changeCount = &Changes;
    agent.relevanceCount = &RelevanceChanges;
    agent.headerSize = &HeaderSize;
    agent.headerData = &HeaderData;
  }
  void TearDown() override {
    delete machine;
    machine = nullptr;
  }
  state_test::ActionSiteFolder* machine = nullptr;
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = &state;
    InspectorActionData plain = Record(3);
    plain.adviceIndex = 30;
    plain.dateTrue = Instant(1);
    plain.activeLineNumber = 2;
    plain.lastActiveLineNumber = 5;
    plain.firstActiveCount = 1;
    plain.activeCount = 4;
    plain.constraintDetail = 9;
    state.actions[3] = plain;

    InspectorActionData held = Record(7);
    held.constrained = true;
    held.constraint = 205;
    held.exitCode = -1;
    held.exitCodeValid = true;
    held.originId = 99;
    state.actions[7] = held;

    InspectorActionData failed = Record(8);
    failed.constrained = true;
    failed.constraint = 214;
    state.actions[8] = failed;

    InspectorActionData leader = Record(12);
    leader.groupLeader = true;
    leader.activeLineNumber = 3;
    leader.lastActiveLineNumber = 6;
    leader.subActionId = 12;
    leader.offer = true;
    state.actions[12] = leader;

    InspectorActionData offer = Record(4294967295u);
    offer.offer = true;
    offer.offerAccepted = true;
    offer.pending = false;
    offer.firstActiveCount = 2;
    state.actions[4294967295u] = offer;
  }
  void TearDown() override { engine = nullptr; }
  Engine state;
};

void ExpectAll(std::initializer_list<Row> rows) {
  state_test::ExpectRows(rows, &InAgent);
}

TEST_F(Actions, FieldsOfARecord) {
  ExpectAll({
      {"id", "id of action 3", "integer: 3"},
      {"pending", "pending of action 3", "boolean: True"},
      {"unconstrained-no-constraint", "exists constraint of action 3", "boolean: False"},
      {"unconstrained-not", "constrained of action 3", "boolean: False"},
      {"code-205-constraint", "constraint of action 7", "integer: 0"},
      {"code-205-system", "system constraint of action 7", "integer: 5"},
      {"code-205-no-download-failure", "exists download failure of action 7", "boolean: False"},
      {"code-214",
       "(constraint of it, system constraint of it, download failure of it) of "
       "action 8",
       "( integer, integer, integer ): 0, 14, 1"},
      {"persistent", "persistent constraint of action 3", "integer: 9"},
      {"counts", "(first active count of it, active count of it) of action 3",
       "( integer, integer ): 1, 4"},
      {"line", "active line number of action 3", "integer: 2"},
      {"leader-no-line", "active line number of action 12", kNone},
      {"leader-last-line", "last active line number of action 12", "integer: 6"},
      {"leader", "group leader of action 12", "boolean: True"},
      {"no-origin", "origin pragle id of action 3", kNone},
      {"origin", "origin pragle id of action 7", "integer: 99"},
      {"no-exit-code", "exit code of action 3", kNone},
      {"exit-minus-one", "exit code of action 7", "integer: -1"},
      {"zero-time", "exists complete time of action 3", "boolean: False"},
      {"one-microsecond",
       "pending time of action 3 > \"Thu, 01 Jan 1970 00:00:00 +0000\" as time and pending time "
       "of action 3 < \"Thu, 01 Jan 1970 00:00:01 +0000\" as time",
       "boolean: True"},
      {"pending-time", "pending time of action 7 = \"Tue, 14 Nov 2023 22:13:20 +0000\" as time",
       "boolean: True"},
      {"offer-flags", "(offer of it, offer accepted of it, pending of it) of action 4294967295",
       "( boolean, boolean, boolean ): True, True, False"},
      {"status-executed", "status of action 4294967295", "string: Executed"},
      {"status-waiting", "status of action 7", "string: Waiting"},
      {"flags-off",
       "(waiting for download of it, pending restart of it, pending login of it, "
       "active of it) of action 3",
       "( boolean, boolean, boolean, boolean ): False, False, False, False"},
      {"string", "action 7 as string",
       "string: :pending=1:id=7:pt=1700000000:constrained=1:constraint=0:sysconstraint=5:fac=0:"
       "ac=0:al=0:lal=0:wfd=0:act=0:s=Waiting:pr=0:pl=0:ec=-1:"},
  });
}

TEST_F(Actions, HeadersOfTheActionsMessage) {
  ExpectAll({
      {"all", "names of headers of action 3", "plural string: Subject | X-Kind | SUBJECT"},
      {"named-any-case", "values of headers \"subject\" of action 3",
       "plural string: Patch one | again"},
      {"named-other", "value of header \"x-kind\" of action 3", "string: fix"},
      {"named-missing", "exists header \"x-none\" of action 3", "boolean: False"},
      {"no-block", "exists header of action 7", "boolean: False"},
  });
}

TEST_F(Actions, TheWorldsActions) {
  ExpectAll({
      {"no-current", "exists action", "boolean: False"},
      {"no-active", "exists active action", "boolean: False"},
      {"unknown-id", "exists action 5", "boolean: False"},
      {"negative-id", "exists action (0 - 1)", "boolean: False"},
  });
  state.current = 7;
  state.running = 3;
  ExpectAll({
      {"current", "id of action", "integer: 7"},
      {"active", "id of active action", "integer: 3"},
      {"active-is-active", "active of active action", "boolean: True"},
      {"running-status", "status of active action", "string: Running"},
  });
}

TEST_F(Actions, AnIdBeyond32BitsIsNotLookedUp) {
  ExpectAll({{"beyond", "exists action 4294967296", "boolean: False"}});
  EXPECT_EQ(state.byIdCalls, 0);
  ExpectAll({{"largest", "id of action 4294967295", "integer: 4294967295"}});
  EXPECT_GT(state.byIdCalls, 0);
}

// A parameter belongs to its own action: the running action's table never answers for
// another action, as the engine's lookup once did.
TEST_F(Actions, AParameterIsReadFromItsOwnAction) {
  state.running = 7;
  state.runningParameters["x"] = "seven";
  ExpectAll({
      {"running-own", "parameter \"x\" of action 7", "string: seven"},
      {"other-action", "exists parameter \"x\" of action 12", "boolean: False"},
      {"missing-name", "exists parameter \"y\" of action 7", "boolean: False"},
      {"no-current", "exists parameter \"x\"", "boolean: False"},
  });
  state.current = 7;
  ExpectAll({{"current", "parameter \"x\"", "string: seven"}});
  state.current = 3;
  ExpectAll({{"current-other", "exists parameter \"x\"", "boolean: False"}});
  state.running = 0;
  state.current = 7;
  ExpectAll({{"none-running", "exists parameter \"x\" of action 7", "boolean: False"}});
}

TEST_F(Actions, RelevantOffersOfASite) {
  state.offers = {{2, 12}, {5, 4294967295u}, {9, 5}};
  ExpectAll({
      {"offers", "ids of relevant offer actions of site \"actionsite\"",
       "plural integer: 12 | 4294967295"},
  });
  // A kept list holds until the site's items change.
  InspectorContext* agent = state_test::Current()->agent.get();
  const char* offers = "number of relevant offer actions of site \"actionsite\"";
  EXPECT_TRUE(state_test::SeemsUnchangedAfter(offers, agent, [] {}));
  EXPECT_FALSE(state_test::SeemsUnchangedAfter(offers, agent, [] {
    engine->offers.erase(2);
    ++engine->changes;
  }));
  state.offers = {};
  ExpectAll({{"none", "number of relevant offer actions of site \"actionsite\"", "integer: 0"}});
  state.evaluatingRelevance = true;
  const std::string refused =
      InAgent("number of relevant offer actions of site \"actionsite\"", {});
  EXPECT_EQ(refused.rfind("error: ", 0), 0u) << refused;
}

TEST_F(Actions, TheCurrentActionsFingerprintFollowsItsCounts) {
  state.current = 3;
  InspectorContext* agent = state_test::Current()->agent.get();
  EXPECT_TRUE(state_test::SeemsUnchangedAfter("exists action", agent, [] {}));
  EXPECT_TRUE(state_test::SeemsUnchangedAfter("exists action", agent,
                                              [] { engine->actions[3].dateFalse = Instant(5); }));
  EXPECT_FALSE(state_test::SeemsUnchangedAfter("exists action", agent,
                                               [] { engine->actions[3].activeCount = 5; }));
  EXPECT_FALSE(state_test::SeemsUnchangedAfter("exists action", agent,
                                               [] { engine->actions[3].firstActiveCount = 2; }));
  EXPECT_FALSE(
      state_test::SeemsUnchangedAfter("exists action", agent, [] { engine->current = 0; }));
  EXPECT_TRUE(state_test::SeemsUnchangedAfter("exists action", agent, [] {}));
}

// Counts alone would not tell apart no action and an action that never ran, nor two actions
// with equal counts: the fingerprint also holds which action is current.
TEST_F(Actions, AnotherCurrentActionWithEqualCountsIsAChange) {
  InspectorContext* agent = state_test::Current()->agent.get();
  EXPECT_FALSE(
      state_test::SeemsUnchangedAfter("exists action", agent, [] { engine->current = 7; }));
  EXPECT_FALSE(state_test::SeemsUnchangedAfter("id of action", agent, [] { engine->current = 8; }));
}

TEST_F(Actions, AnEngineWithoutTheOperation) {
  VelkorContext& agent = *state_test::Current()->agent;
  const InspectorActionContext::Table full = agent.actionOperations;
  agent.actionOperations = InspectorActionContext::Table();
  for (const char* text :
       {"exists action", "exists active action", "exists action 3", "exists parameter \"x\""}) {
    SCOPED_TRACE(text);
    const std::string answer = InAgent(text, {});
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    EXPECT_NE(answer, kNoContext);
  }
  agent.actionOperations = full;
}

const Row kInTheTools[] = {
    {"current", "exists action", kNoContext},
    {"active", "exists active action", kNoContext},
    {"numbered", "exists action 3", kNoContext},
    {"parameter", "exists parameter \"x\"", kNoContext},
    {"offers", "exists relevant offer action of site \"actionsite\"", kNoContext},
};
ORV_EXPRESSION_TABLE_WITH(ActionsInTheQueryTools, kInTheTools, &InTool);

}  // namespace

}  // namespace orv::agent_state
