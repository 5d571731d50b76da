// The current analysis as expressions ask for it, its record given through the analysis
// area of the agent's context; the query tools have no such area.

#include <gtest/gtest.h>

#include <cstdint>

#include "content/evaluation/analysis_manager.h"
#include "testing/inspectors/state_test_contexts.h"
#include "testing/relevance/expression_table.h"

using namespace orv::evaluation;
using namespace orv::relevance_engine;
using namespace orv::base;

namespace orv::agent_state {

namespace {

using expression_table::kNone;
using expression_table::Row;
using state_test::InAgent;
using state_test::kNoContext;

struct Current {
  bool present = false;
  std::int64_t date = 0;
};
Current* current = nullptr;

bool Fill(InspectorAnalysisData* data) {
  if (!current->present)
    return false;
  data->lastAnalyzed = Instant(current->date);
  return true;
}

class AnalysisEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder = new state_test::StateFolder;
    state_test::Current()->agent->currentAnalysisData = &Fill;
  }
  void TearDown() override {
    delete folder;
    folder = nullptr;
  }
  state_test::StateFolder* folder = nullptr;
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AnalysisEnvironment);

class Analysis : public ::testing::Test {
 protected:
  void SetUp() override { current = &state; }
  void TearDown() override { current = nullptr; }
  Current state;
};

void ExpectAll(std::initializer_list<Row> rows) {
  state_test::ExpectRows(rows, &InAgent);
}

TEST_F(Analysis, LastTimeOfTheItemUnderEvaluation) {
  ExpectAll({
      {"none", "exists analysis", "boolean: False"},
      {"none-last-time", "last time of analysis", kNone},
  });
  state.present = true;
  ExpectAll({
      {"never-ran", "exists analysis", "boolean: True"},
      {"never-ran-last-time", "exists last time of analysis", "boolean: False"},
  });
  state.date = 1;
  ExpectAll({{"one-microsecond",
              "last time of analysis > \"Thu, 01 Jan 1970 00:00:00 +0000\" as time and last time "
              "of analysis < \"Thu, 01 Jan 1970 00:00:01 +0000\" as time",
              "boolean: True"}});
  state.date = 1893456000LL * 1000000;
  ExpectAll({{"date", "last time of analysis = \"Tue, 01 Jan 2030 00:00:00 +0000\" as time",
              "boolean: True"}});
}

TEST_F(Analysis, TheFingerprintFollowsTheAnalysedDate) {
  InspectorContext* agent = state_test::Current()->agent.get();
  EXPECT_TRUE(state_test::SeemsUnchangedAfter("exists analysis", agent, [] {}));
  state.present = true;
  EXPECT_TRUE(state_test::SeemsUnchangedAfter("exists analysis", agent, [] {}));
  EXPECT_FALSE(state_test::SeemsUnchangedAfter("exists last time of analysis", agent,
                                               [] { current->date = 5; }));
}

// An item never analysed and no item at all have the same date (0), yet "exists analysis"
// answers them differently.
TEST_F(Analysis, AnItemComingUnderEvaluationIsAChange) {
  InspectorContext* agent = state_test::Current()->agent.get();
  EXPECT_FALSE(
      state_test::SeemsUnchangedAfter("exists analysis", agent, [] { current->present = true; }));
  EXPECT_FALSE(
      state_test::SeemsUnchangedAfter("exists analysis", agent, [] { current->present = false; }));
}

TEST_F(Analysis, AnAreaWithoutItsMember) {
  VelkorContext& agent = *state_test::Current()->agent;
  agent.currentAnalysisData = nullptr;
  const std::string answer = InAgent("exists analysis", {});
  agent.currentAnalysisData = &Fill;
  EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
  EXPECT_NE(answer, kNoContext);
}

const Row kInTheTools[] = {
    {"analysis", "exists analysis", kNoContext},
    {"last-time", "exists last time of analysis", kNoContext},
};
ORV_EXPRESSION_TABLE_WITH(AnalysisInTheQueryTools, kInTheTools, &state_test::InTool);

}  // namespace

}  // namespace orv::agent_state
