// Queries for the agent's own context, evaluated on the calling (main) thread in slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/control/client_cpu_budget.h"
#include "actions/queries/query_manager.h"
#include "agent/service/neighbour_services.h"
#include "agent/telemetry/evaluation_timer.h"
#include "content/evaluation/velkor_context.h"
#include "inspectors/agent/pragle_context.h"
#include "inspectors/system/process_table.h"
#include "relevance/engine/control_action.h"
#include "relevance/engine/dependency_functions.h"
#include "relevance/engine/evaluation_interface.h"
#include "relevance/engine/evaluation_pacing.h"
#include "relevance/engine/inspector_expression.h"
#include "relevance/engine/integer.h"
#include "relevance/engine/registration_templates.h"
#include "foundation/settings/setting_value.h"
#include "trust/registry/site_map_holder.h"
#include "testing/agent/neighbour_fakes.h"
#include "testing/inspectors/proc_fixtures.h"
#include "testing/exchange/site_fixture.h"
#include "ui/agent/page_relevance.h"

using namespace orv::agent_ui;
using namespace orv::service;
using namespace orv::telemetry;
using namespace orv::control;
using namespace orv::agent_state;
using namespace orv::evaluation;
using namespace orv::network;
using namespace orv::agent_inspectors;
using namespace orv::system;
using namespace orv::file_inspectors;
using namespace orv::values;
using namespace orv::http;

namespace orv::queries {

using namespace orv::registry;
using namespace orv::relevance_engine;
using namespace orv::base;
using namespace orv::files;
using namespace orv::settings;

namespace {

using Pairs = std::vector<std::pair<bool, std::string>>;

// The agent's evaluation context runs on a clock the tests move: processor and elapsed time
// pass only when a test inspector works or the controller sleeps.
struct TestTime : PacingTimeSource {
  TimeMark Now() const override { return TimeMark(now); }
  TimeMark CoarseNow() const override { return TimeMark(now); }
  bool ProcessorTime(TimeInterval& used) const override {
    used = TimeInterval(cpu);
    return true;
  }
  // The fake's clocks move apart as the test wants: no bound holds.
  unsigned ProcessorsAtOnce() const override { return 0; }
  std::int64_t now = 1000000;
  std::int64_t cpu = 1000000;
};

TestTime* gTime = nullptr;
std::vector<std::string>* gEvents = nullptr;

void Event(const std::string& e) {
  if (gEvents != nullptr)
    gEvents->push_back(e);
}

// Works on until the evaluation is interrupted, a tenth of a second per check; a spin that
// ends by itself answers its count, which the tests see as a time-out that did not work.
constexpr int kSpinChecks = 100000;
integer Spin() {
  for (int i = 0; i < kSpinChecks; ++i) {
    gTime->now += 100000;
    Check_For_Inspector_Interruption();
  }
  return integer(kSpinChecks);
}
GlobalProperty<integer> spin("query test spin", "query test spins", &Spin,
                             &DependsOnlyOnParameters);

// 50 ms of processor time, five times what one pacing period allows.
integer Work() {
  Event("work");
  gTime->now += 50000;
  gTime->cpu += 50000;
  return integer(50);
}
GlobalProperty<integer> work("query test work", "query test works", &Work,
                             &DependsOnlyOnParameters);

integer Deferred() {
  throw CannotEvaluateNow();
}
GlobalProperty<integer> deferral("query test deferral", "query test deferrals", &Deferred,
                                 &DependsOnlyOnParameters);

struct Control : TimingInspectorInterrupterPortHelper {
  void DoSleep(std::uint32_t ms) override {
    Event("sleep");
    gTime->now += std::int64_t(ms) * 1000;
  }
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw ControlAction(); }
};

// The UI pages' evaluation context of the agent, whose time-out the query sets.
struct Pages : PageEvaluationContext {
  InspectorContext* Context() override { return context; }
  void SetTimeout(TimeInterval timeout) override {
    timeouts.push_back(timeout.Microseconds() / 1000000);
    context->SetTimeout(timeout);
  }
  VelkorContext* context = nullptr;
  std::vector<std::int64_t> timeouts;
};

// The main loop's budget over the context's port, with each balance recorded first.
struct RecordingBudget : CpuBudget {
  explicit RecordingBudget(TimingInspectorInterrupterPort& port) : real(port) {}
  void Balance() override {
    Event("balance");
    ++calls;
    if (before)
      before(calls);
    real.Balance();
  }
  ClientCpuBudget real;
  int calls = 0;
  std::function<void(int)> before;
};

class ClientQueryTest : public SiteFixture {
 protected:
  // Every hook neutral unless the test installs its own.
  NeighbourFakes fakes;
  void SetUp() override {
    SiteFixture::SetUp();
    InstallGuardExpressionEngine();
    // Every timed evaluation of the test stays in the profile.
    ASSERT_TRUE(SetSettingValueNumeric(U8("_ORVClient_Resource_TrackingCount"), 5000));
    gTime = &time;
    gEvents = &events;
    context = std::make_unique<VelkorContext>(&control, time);
    pages.context = context.get();
    InstallPageEvaluationContext(&pages);
    budget = std::make_unique<RecordingBudget>(*context);
    actionSite = MakeSite("actionsite", OperatorSite(1));
    NeighbourServices::The().SetActionSite(actionSite);

    manager = std::make_unique<FastEvaluationManager>(log, "", true);
    manager->Launch();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!manager->IsPaused() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(manager->IsPaused());
    QueryManagerConfiguration c;
    c.administrators = {"op"};
    c.otherMaxQuerySeconds = 1;
    c.masterMaxQuerySeconds = 5;
    manager->Configure(c);
    manager->SetCpuBudget(budget.get());
  }
  void TearDown() override {
    manager.reset();
    ResetProcessTableForTesting();
    NeighbourServices::The().SetActionSite(nullptr);
    InstallPageEvaluationContext(nullptr);
    budget.reset();
    context.reset();
    gEvents = nullptr;
    gTime = nullptr;
    SiteFixture::TearDown();
  }

  // Answers as the expression says, without evaluating it.
  void UseFakeEvaluator() {
    manager->SetClientEvaluator([this](const std::string& e, bool) {
      asked.push_back(e);
      QuestionAnswer a;
      if (e == "fails")
        a.values.emplace_back(true, "Error: broke");
      else if (e != "nothing")
        a.values.emplace_back(false, e);
      else
        a.values.emplace_back(false, "");
      return a;
    });
  }

  FastQuery Query(std::uint32_t id, std::vector<std::string> clauses,
                  std::vector<std::string> questions) {
    FastQuery q;
    q.id = id;
    q.issuerName = "op";
    q.clientContextMarker = "1";
    q.applicability = std::move(clauses);
    q.questions = std::move(questions);
    return q;
  }

  // Runs steps with the given slice until a finished query comes back or n steps passed.
  std::list<FastQuery> Steps(int n, std::uint32_t slice = 100) {
    std::list<FastQuery> done;
    for (int i = 0; i < n && done.empty(); ++i) {
      manager->DoClientQueryWork(slice);
      done = manager->TakeFinishedClientQueries();
    }
    return done;
  }

  // The answers of one query evaluated in the agent's context, in one step.
  std::vector<QuestionAnswer> Answer(FastQuery q) {
    EXPECT_EQ(manager->ProcessQuery(q), FastEvaluationManager::ClientContext);
    const std::list<FastQuery> done = Steps(1, 3600000);
    EXPECT_EQ(done.size(), 1u);
    return done.empty() ? std::vector<QuestionAnswer>() : done.front().answers;
  }

  // The texts logged so far (debug ones marked "debug: ").
  std::vector<std::string> Logged() {
    std::list<std::unique_ptr<UIData>> records;
    log.ReadMessages(records);
    std::vector<std::string> texts;
    for (const auto& r : records)
      if (const auto* l = dynamic_cast<const UILogData*>(r.get()))
        texts.push_back((l->debug ? "debug: " : "") + StringOf(l->message.Ref()));
    return texts;
  }

  TestTime time;
  Control control;
  std::unique_ptr<VelkorContext> context;
  Pages pages;
  std::unique_ptr<RecordingBudget> budget;
  std::vector<std::string> events;
  Site* actionSite = nullptr;
  UIDataQueue log;
  std::unique_ptr<FastEvaluationManager> manager;
  std::vector<std::string> asked;
};

}  // namespace

TEST_F(ClientQueryTest, AnApplicableQueryIsAnsweredExpressionByExpressionAndMadeWholeAgain) {
  UseFakeEvaluator();
  FastQuery q = Query(61, {"True"}, {"a", "fails", "nothing"});
  EXPECT_EQ(manager->ProcessQuery(q), FastEvaluationManager::ClientContext);
  const std::list<FastQuery> done = Steps(10);
  ASSERT_EQ(done.size(), 1u);
  const FastQuery& f = done.front();
  ASSERT_EQ(f.answers.size(), 3u);
  EXPECT_EQ(f.answers[0].values, (Pairs{{false, "a"}}));
  EXPECT_EQ(f.answers[1].values, (Pairs{{true, "Error: broke"}}));
  EXPECT_EQ(f.answers[2].values, (Pairs{{false, ""}}));
  // Used up during evaluation, the lists are as they came once the query is closed.
  EXPECT_EQ(f.applicability, std::vector<std::string>{"True"});
  EXPECT_EQ(f.questions, (std::vector<std::string>{"a", "fails", "nothing"}));
  EXPECT_EQ(f.phase, 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"True", "a", "fails", "nothing"}));
}

TEST_F(ClientQueryTest, AQueryThatDoesNotApplyIsDroppedAndTheNextKeepsItsOwnLists) {
  UseFakeEvaluator();
  const struct {
    std::vector<std::string> clauses;
  } dropped[] = {{{}}, {{"false"}}, {{"fails"}}, {{"true", "nothing"}}};
  std::uint32_t id = 70;
  for (const auto& d : dropped) {
    FastQuery q = Query(id++, d.clauses, {"never"});
    manager->ProcessQuery(q);
  }
  FastQuery last = Query(80, {"true"}, {"b"});
  manager->ProcessQuery(last);
  const std::list<FastQuery> done = Steps(20);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front().id, 80u);
  EXPECT_EQ(done.front().applicability, std::vector<std::string>{"true"});
  EXPECT_EQ(done.front().questions, std::vector<std::string>{"b"});
  for (const std::string& e : asked)
    EXPECT_NE(e, "never");
}

// The slice is tested before each expression: a slice already used lets one expression run
// per call, never none, and the query still ends.
TEST_F(ClientQueryTest, ASpentSliceStillAdvancesOneExpressionPerCall) {
  manager->SetClientEvaluator([this](const std::string& e, bool) {
    asked.push_back(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    QuestionAnswer a;
    a.values.emplace_back(false, "true");
    return a;
  });
  FastQuery q = Query(90, {"c1"}, {"q1", "q2", "q3"});
  manager->ProcessQuery(q);
  int calls = 0;
  std::list<FastQuery> done;
  while (done.empty() && calls < 50) {
    const std::size_t before = asked.size();
    manager->DoClientQueryWork(0);
    ++calls;
    EXPECT_LE(asked.size(), before + 1);
    done = manager->TakeFinishedClientQueries();
  }
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front().answers.size(), 3u);
  EXPECT_EQ(asked.size(), 4u);
}

namespace {

struct Stepper : FastEvaluationManager {
  using FastEvaluationManager::DoWork;
  using FastEvaluationManager::FastEvaluationManager;
  // The worker's thread ends before the object stops being a Stepper: it calls the worker's
  // virtual functions until it ends.
  ~Stepper() override { Shutdown(30); }
};

std::atomic<std::uint32_t> powerMode{0};
std::uint32_t PowerMode() {
  return powerMode.load();
}

}  // namespace

// An idle step waits ten times longer while the I/O manager is in light or deep power save,
// and the usual 100 ms when no I/O manager exists.
TEST(QueryManagerIdleStep, PowerSaveLengthensThePause) {
  UIDataQueue log;
  Stepper manager(log, "", true);
  manager.Launch();  // paused: its own thread takes no step while this one does
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!manager.IsPaused() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(manager.IsPaused());
  EXPECT_EQ(manager.DoWork(), 100u);
  manager.SetPowerStateSource(&PowerMode);
  for (auto [mode, pause] : {std::pair{0u, 100u}, {1u, 1000u}, {2u, 1000u}, {0u, 100u}}) {
    powerMode = mode;
    EXPECT_EQ(manager.DoWork(), pause) << "mode " << mode;
  }
}

// ---- evaluation in the agent's own context -------------------------------------------------

TEST_F(ClientQueryTest, ExpressionsAreEvaluatedInTheAgentsContextOneAnswerEach) {
  const std::vector<QuestionAnswer> answers = Answer(
      Query(100, {"True"}, {"(1; 2; 3)", "(\"a\"; \"b\") whose (false)", "frobnicate 3", "1 + 1"}));
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].values, (Pairs{{false, "1"}, {false, "2"}, {false, "3"}}));
  EXPECT_EQ(answers[1].values, (Pairs{{false, ""}}));
  ASSERT_EQ(answers[2].values.size(), 1u);
  EXPECT_TRUE(answers[2].values[0].first);
  EXPECT_EQ(answers[2].values[0].second.rfind("Error: ", 0), 0u) << answers[2].values[0].second;
  EXPECT_EQ(answers[3].values, (Pairs{{false, "2"}}));
}

// The query's own scope: the action site's map and no content item, whatever the background
// evaluation had current, which it finds again afterwards.
TEST_F(ClientQueryTest, AQueryIsEvaluatedOverTheActionSitesMap) {
  Site* other = MakeSite("othersite", OperatorSite(2));
  SiteMapHolder::SetCurrentSite(other->GetSiteMap());
  const std::vector<QuestionAnswer> answers =
      Answer(Query(101, {"true"}, {"name of current site"}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].values, (Pairs{{false, "actionsite"}}));
  EXPECT_EQ(SiteMapHolder::GetCurrentSite(), other->GetSiteMap());
  SiteMapHolder::SetCurrentSite(nullptr);
}

TEST_F(ClientQueryTest, WithoutAnActionSiteTheQueryIsDroppedForAnError) {
  NeighbourServices::The().SetActionSite(nullptr);
  UseFakeEvaluator();
  FastQuery q = Query(102, {"true"}, {"never"});
  manager->ProcessQuery(q);
  EXPECT_TRUE(Steps(3, 3600000).empty());
  EXPECT_TRUE(asked.empty());
  const std::vector<std::string> logged = Logged();
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "Query with id 102 is not applicable because of an error in the "
                      "applicability relevance"),
            logged.end());
}

// An inspector that runs past the query's maximum time is interrupted; the expressions after
// it are answered. The maximum is the master operators' or the others'.
TEST_F(ClientQueryTest, AnInspectorRunningPastTheMaximumTimeIsInterrupted) {
  const struct {
    const char* master;
    std::int64_t seconds;
  } cases[] = {{"0", 1}, {"1", 5}};
  std::uint32_t id = 110;
  for (const auto& c : cases) {
    pages.timeouts.clear();
    FastQuery q = Query(id++, {"true"}, {"query test spin", "1 + 1"});
    q.masterOperatorMarker = c.master;
    const std::int64_t before = time.now;
    const std::vector<QuestionAnswer> answers = Answer(q);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].values, (Pairs{{true, "Error: Inspector interrupted."}})) << c.master;
    EXPECT_EQ(answers[1].values, (Pairs{{false, "2"}}));
    // Stopped once its time was up, not when it ended by itself.
    EXPECT_GE(time.now - before, c.seconds * 1000000);
    EXPECT_LT(time.now - before, (c.seconds + 1) * 1000000);
    // One time-out per call (applicability, questions), removed at the call's end.
    EXPECT_EQ(pages.timeouts, (std::vector<std::int64_t>{c.seconds, 0, c.seconds, 0}));
  }
}

// The main loop's budget is balanced before every expression: the work of one expression is
// slept off before the next begins.
TEST_F(ClientQueryTest, TheBudgetIsBalancedBeforeEachExpression) {
  const std::vector<QuestionAnswer> answers =
      Answer(Query(120, {"true"}, {"query test work", "query test work"}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].values, (Pairs{{false, "50"}}));
  EXPECT_EQ(events,
            (std::vector<std::string>{"balance", "balance", "work", "balance", "sleep", "work"}));
  EXPECT_EQ(budget->calls, 3);
}

TEST_F(ClientQueryTest, EachExpressionIsTimedForTheUsageProfile) {
  Answer(Query(130, {"true"}, {"1", "2"}));
  unsigned count = 0;
  const TrackingLogEntry* log = ClientContentEvaluationTimer::GetLog(count);
  ASSERT_NE(log, nullptr);
  int applicability = 0, questions = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::string d = StringOf(log[i].description.Ref());
    applicability += d == "Velkor Query in Client Context:Applicability Evaluation of query 130";
    questions += d == "Velkor Query in Client Context:Question Evaluation of query 130";
  }
  EXPECT_EQ(applicability, 1);
  EXPECT_EQ(questions, 2);
}

// An expression that cannot be evaluated now ends the phase: one error answer, and the
// expressions after it are not evaluated; the query is reported with what it has.
TEST_F(ClientQueryTest, AnExpressionThatCannotBeEvaluatedNowEndsThePhase) {
  const std::vector<QuestionAnswer> answers =
      Answer(Query(140, {"true"}, {"\"x\"", "query test deferral", "query test work"}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].values, (Pairs{{false, "x"}}));
  ASSERT_EQ(answers[1].values.size(), 1u);
  EXPECT_TRUE(answers[1].values[0].first);
  EXPECT_EQ(std::count(events.begin(), events.end(), "work"), 0);
}

// The process table is refreshed once per call: every expression of it reads one snapshot,
// and the next call sees what started meanwhile.
TEST_F(ClientQueryTest, OneProcessTablePassServesEveryExpressionOfACall) {
  using namespace proc_fixture;
  ProcFixture proc;
  UseFixtureTable(proc);
  proc.Start(1, proc.Executable("bin/tool", 10));
  UpdateClientProcessTable(true);
  const std::string late = proc.Executable("bin/late", 10);
  // Before the second question, in the middle of the call.
  budget->before = [&](int call) {
    if (call == 3)
      proc.Start(2, late);
  };
  const std::string running = "exists running application \"late\"";
  std::vector<QuestionAnswer> answers =
      Answer(Query(150, {"exists running application \"tool\""}, {running, running}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].values, (Pairs{{false, "False"}}));
  EXPECT_EQ(answers[1].values, (Pairs{{false, "False"}}));
  budget->before = nullptr;
  answers = Answer(Query(151, {"true"}, {running}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].values, (Pairs{{false, "True"}}));
  ResetProcessTableForTesting();
}

}  // namespace orv::queries
