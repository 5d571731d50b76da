// Queries for the agent's own context, evaluated on the calling (main) thread in slices.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/queries/query_manager.h"

namespace {

using Pairs = std::vector<std::pair<bool, std::string>>;

class ClientQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = std::make_unique<FastEvaluationManager>(log, "", true);
    manager->Launch();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!manager->IsPaused() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(manager->IsPaused());
    QueryManagerConfiguration c;
    c.administrators = {"op"};
    manager->Configure(c);
    manager->SetClientEvaluator([this](const std::string& e, std::uint32_t) {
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

  UIDataQueue log;
  std::unique_ptr<FastEvaluationManager> manager;
  std::vector<std::string> asked;
};

}  // namespace

TEST_F(ClientQueryTest, AnApplicableQueryIsAnsweredExpressionByExpressionAndMadeWholeAgain) {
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
  manager->SetClientEvaluator([this](const std::string& e, std::uint32_t) {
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
