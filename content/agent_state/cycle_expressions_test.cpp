// The evaluation cycle's statistics and the client's report cryptography as expressions
// ask for them: the agent's context over evaluation-manager figures the test sets, the
// report-encryption outcome recorded as the report side records it, and the query tools'
// context, which has neither.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/agent_state/evaluation_cycle.h"
#include "testing/inspectors/state_test_machine.h"
#include "testing/relevance/expression_table.h"
#include "trust/signatures/eval_fips_context.h"

using namespace orv::evaluation;
using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::file_inspectors;
using namespace orv::values;

namespace orv::agent_state {

using namespace orv::signatures;
using namespace orv::base;

namespace {

std::unique_ptr<state_test::Machine> machine;

// What the evaluation manager reports, set by each case.
struct Figures {
  TimeInterval average;
  TimeInterval maximum;
  TimeInterval totals[InspectorEvaluationManagerContext::kEvaluationPhases];
  bool tracking = false;
  std::vector<TrackingLogEntry> log;
};
Figures figures;

void InstallFigures(InspectorEvaluationManagerContext& area) {
  area.avgCycleTime = [] { return figures.average; };
  area.maxCycleTime = [] { return figures.maximum; };
  area.evaluationTimeIntervals = []() -> const TimeInterval* { return figures.totals; };
  area.trackingLog = [](unsigned& count) -> const TrackingLogEntry* {
    if (!figures.tracking)
      return nullptr;
    count = static_cast<unsigned>(figures.log.size());
    return figures.log.data();
  };
}

class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    machine = std::make_unique<state_test::Machine>();
    machine->MakeContexts();
    InstallFigures(*state_test::Current()->agent);
  }
  void TearDown() override { machine.reset(); }
};
const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new MachineEnvironment);

using state_test::InAgent;
using state_test::InTool;
using state_test::kNoContext;

TimeInterval Us(std::int64_t n) {
  return TimeInterval(n);
}

struct Check {
  const char* expression;
  const char* answer;
};

void ExpectAll(const char* scenario,
               std::string (*in)(const std::string&, const std::vector<std::size_t>&),
               const std::vector<Check>& checks) {
  for (const Check& check : checks)
    EXPECT_EQ(in(check.expression, {}), check.answer) << scenario << ": " << check.expression;
}

TEST(EvaluationCycle, BeforeTheFirstCycle) {
  figures = Figures();
  figures.totals[0] = Us(700);
  figures.totals[12] = Us(700);
  ExpectAll("before", &InAgent,
            {{"exists average of evaluationcycle of client", "boolean: False"},
             {"exists average duration of evaluationcycle of client", "boolean: False"},
             {"exists maximum of evaluationcycle of client", "boolean: False"},
             {"exists maximum duration of evaluationcycle of client", "boolean: False"},
             {"total duration of evaluationcycle of client = 700 * microsecond", "boolean: True"},
             {"sleep duration of evaluationcycle of client = 0 * second", "boolean: True"},
             {"other percent of evaluationcycle of client", "floating point: 100.0"}});
}

TEST(EvaluationCycle, NothingBookedIsNotANumber) {
  figures = Figures();
  ExpectAll("nothing booked", &InAgent,
            {{"nan of sleep percent of evaluationcycle of client", "boolean: True"},
             {"invalid of other percent of evaluationcycle of client", "boolean: True"},
             {"exists average of evaluationcycle of client", "boolean: False"}});
}

TEST(EvaluationCycle, AveragesTruncateToMilliseconds) {
  const struct {
    std::int64_t average, maximum;
    const char* averageMs;
    const char* maximumMs;
  } kCases[] = {
      {3000000, 4000000, "integer: 3000", "integer: 4000"},
      {1999, 4000000, "integer: 1", "integer: 4000"},
      {999, 1000, "integer: 0", "integer: 1"},
  };
  for (const auto& c : kCases) {
    figures = Figures();
    figures.average = Us(c.average);
    figures.maximum = Us(c.maximum);
    ExpectAll("cycles", &InAgent,
              {{"average of evaluationcycle of client", c.averageMs},
               {"maximum of evaluationcycle of client", c.maximumMs}});
  }
  figures = Figures();
  figures.average = Us(3000000);
  figures.maximum = Us(4000000);
  ExpectAll("durations", &InAgent,
            {{"average duration of evaluationcycle of client = 3 * second", "boolean: True"},
             {"maximum duration of evaluationcycle of client = 4 * second", "boolean: True"}});
}

TEST(EvaluationCycle, EachPhaseByItsIndex) {
  figures = Figures();
  // Phase i holds i milliseconds; the total is their sum.
  std::int64_t sum = 0;
  for (unsigned i = 1; i < InspectorEvaluationManagerContext::kEvaluationPhases; ++i) {
    figures.totals[i] = Us(1000 * i);
    sum += 1000 * i;
  }
  figures.totals[0] = Us(sum);
  const char* const kPhrases[] = {
      nullptr,  "sleep",     "relay select", "gather", "quiet mode",   "archive", "api",
      "action", "relevance", "property",     "report", "client query", "other"};
  for (unsigned i = 1; i < InspectorEvaluationManagerContext::kEvaluationPhases; ++i) {
    const std::string duration = std::string(kPhrases[i]) +
                                 " duration of evaluationcycle of client = " + std::to_string(i) +
                                 " * millisecond";
    EXPECT_EQ(InAgent(duration, {}), "boolean: True") << duration;
  }
  EXPECT_EQ(InAgent("total duration of evaluationcycle of client = 78 * millisecond", {}),
            "boolean: True");
  // The shares of one snapshot add up to the whole.
  EXPECT_EQ(InAgent("(sleep percent of it + relay select percent of it + gather percent of it"
                    " + quiet mode percent of it + archive percent of it + api percent of it"
                    " + action percent of it + relevance percent of it + property percent of"
                    " it + report percent of it + client query percent of it + other percent"
                    " of it) of evaluationcycle of client as integer",
                    {}),
            "integer: 100");
}

TEST(EvaluationCycle, PercentIsSignificantToAHundredth) {
  figures = Figures();
  figures.totals[0] = Us(200000);
  figures.totals[1] = Us(150000);
  figures.totals[12] = Us(50000);
  ExpectAll("percent", &InAgent,
            {{"sleep percent of evaluationcycle of client", "floating point: 75.0"},
             {"significance threshold of sleep percent of evaluationcycle of client = "
              "\"0.01\" as floating point",
              "boolean: True"},
             {"invalid of sleep percent of evaluationcycle of client", "boolean: False"}});
}

TEST(EvaluationCycle, TrackedEvaluationsAsTexts) {
  figures = Figures();
  figures.tracking = true;
  for (std::int64_t us : {1234567LL, 61000005LL, 5000LL, 999LL})
    figures.log.push_back({Us(us), CopiedUString<UTF8>(U8("X"))});
  ExpectAll("tracking", &InAgent,
            {{"track pragles of evaluationcycle of client",
              "plural string: 1.234: X | 61.000: X | 0.005: X | 0.000: X"}});
  figures.log.clear();
  ExpectAll("empty log", &InAgent,
            {{"number of track pragles of evaluationcycle of client", "integer: 0"}});
  figures.tracking = false;
  figures.log.push_back({Us(5000), CopiedUString<UTF8>(U8("X"))});
  ExpectAll("tracking off", &InAgent,
            {{"number of track pragles of evaluationcycle of client", "integer: 0"},
             {"exists track pragle of evaluationcycle of client", "boolean: False"}});
}

TEST(EvaluationCycle, TheQueryToolsHaveNoStatistics) {
  EXPECT_EQ(InTool("exists evaluationcycle of client", {}), kNoContext);
}

// The outcome is process-wide and recorded once for good, so one test walks it in order.
TEST(ClientCryptography, FollowsTheLastReport) {
  const std::vector<Check> kUnrecorded = {
      {"exists client cryptography", "boolean: False"},
      {"exists type \"client_cryptography\"", "boolean: True"},
      {"exists type \"client cryptography\"", "boolean: False"},
  };
  ExpectAll("agent, no report yet", &InAgent, kUnrecorded);
  ExpectAll("query tool", &InTool, kUnrecorded);

  const struct {
    bool encrypted, desired;
    const char* message;
    std::vector<Check> checks;
  } kReports[] = {
      {false,
       false,
       "",
       {{"encrypt report of client cryptography", "boolean: False"},
        {"desired encrypt report of client cryptography", "boolean: False"},
        {"exists encrypt report failure message of client cryptography", "boolean: False"}}},
      {true,
       true,
       "",
       {{"encrypt report of client cryptography", "boolean: True"},
        {"desired encrypt report of client cryptography", "boolean: True"},
        {"exists encrypt report failure message of client cryptography", "boolean: False"}}},
      {false,
       true,
       "Failing to load encryption certificate from masthead.",
       {{"encrypt report of client cryptography", "boolean: False"},
        {"desired encrypt report of client cryptography", "boolean: True"},
        {"encrypt report failure message of client cryptography",
         "string: Failing to load encryption certificate from masthead."}}},
      // The message is read as UTF-8 and composed.
      {false,
       true,
       "e\xcc\x81",
       {{"encrypt report failure message of client cryptography = \"\xc3\xa9\"", "boolean: True"}}},
  };
  for (const auto& report : kReports) {
    SetEncryptReportContext(report.encrypted, report.desired, report.message);
    ExpectAll(report.message, &InAgent, report.checks);
  }
}

}  // namespace

}  // namespace orv::agent_state
