// The query manager's side of the co-process channel against a real `vantel -qc`.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "actions/queries/query_manager.h"
#include "testing/foundation/test_support.h"

using namespace orv::control;
using namespace orv::http;

namespace orv::queries {

namespace {

using Pairs = std::vector<std::pair<bool, std::string>>;

const std::string kEndless = [] {
  std::string part = "bytes of binary_string \"" + std::string(60, 'a') + "\"";
  std::string parts = part;
  for (int i = 0; i < 5; ++i)
    parts += ", " + part;
  return "number of (" + parts + ") whose (false)";
}();

// The query tools running as children of this process.
std::vector<int> Coprocesses() {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A process may end while it is read: its files then fail to read.
    std::string text;
    try {
      std::ifstream stat(entry.path() / "stat");
      text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
      continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2 ||
        parent != getpid() || state == 'Z')
      continue;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe.filename() == "vantel")
      found.push_back(std::stoi(name));
  }
  return found;
}

template <typename P>
bool PollFor(P predicate, int seconds = 60) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (predicate())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

class QueryCoprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("root/var/opt/ORVClient"))), 0);
    setenv("ORVClientSystemRoot", dir.File("root").c_str(), 1);
    manager = std::make_unique<FastEvaluationManager>(log, "", true);
    manager->Launch();
    // The channel is the test thread's once the worker has acknowledged a pause: the
    // worker's start, which resets the channel, is then over.
    ASSERT_TRUE(manager->Pause(30));
    Configure(600000);
  }
  void TearDown() override {
    manager.reset();
    // What the manager logged tells why an exchange failed.
    while (std::unique_ptr<UIData> record = log.Take()) {
      if (HasFailure())
        if (auto* line = dynamic_cast<UILogData*>(record.get()))
          std::printf("log: %.*s\n", static_cast<int>(line->message.Ref().SizeInUnits()),
                      reinterpret_cast<const char*>(line->message.Ref().begin()));
    }
    unsetenv("ORVClientSystemRoot");
  }

  void Configure(std::uint64_t idleMs) {
    QueryManagerConfiguration c;
    c.coprocessProgram = VANTEL_PATH;
    c.idleTimeoutMs = idleMs;
    c.masterMaxQuerySeconds = 60;
    manager->Configure(c);
  }

  std::vector<QuestionAnswer> Ask(const std::vector<std::string>& expressions,
                                  bool* error = nullptr) {
    std::vector<QuestionAnswer> answers;
    const bool e = manager->SubmitQuestions(1, expressions, true, answers);
    if (error)
      *error = e;
    return answers;
  }

  TempFolder dir;
  UIDataQueue log;
  std::unique_ptr<FastEvaluationManager> manager;
};

}  // namespace

TEST_F(QueryCoprocessTest, EachExpressionGetsItsAnswers) {
  bool error = false;
  const std::vector<QuestionAnswer> a = Ask({"1 + 1", "(1;2)", "nothing(", "\"50%25\""}, &error);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].values, (Pairs{{false, "2"}}));
  EXPECT_EQ(a[1].values, (Pairs{{false, "1"}, {false, "2"}}));
  EXPECT_EQ(a[2].values, (Pairs{{true, "This expression could not be parsed."}}));
  EXPECT_EQ(a[3].values, (Pairs{{false, "50%25"}}));
  EXPECT_TRUE(error);
  EXPECT_EQ(Coprocesses().size(), 1u);  // one co-process serves them all
}

TEST_F(QueryCoprocessTest, ACoprocessKilledMidRequestFailsThatExpressionAndIsReplaced) {
  auto running = std::async(std::launch::async, [&] { return Ask({kEndless, "\"next\""}); });
  std::vector<int> first;
  ASSERT_TRUE(PollFor([&] { return !(first = Coprocesses()).empty(); }));
  for (int pid : first)
    kill(pid, SIGKILL);
  const std::vector<QuestionAnswer> a = running.get();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].values, (Pairs{{true, FastEvaluationManager::kFailureAnswer}}));
  EXPECT_EQ(a[1].values, (Pairs{{false, "next"}}));
  const std::vector<int> now = Coprocesses();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], first[0]);
}

TEST_F(QueryCoprocessTest, AnIdleCoprocessEndsAndTheNextRequestStartsAnother) {
  Configure(1000);
  EXPECT_EQ(Ask({"\"one\""})[0].values, (Pairs{{false, "one"}}));
  const std::vector<int> first = Coprocesses();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(PollFor([&] { return Coprocesses().empty(); }));
  EXPECT_EQ(Ask({"\"two\""})[0].values, (Pairs{{false, "two"}}));
  const std::vector<int> second = Coprocesses();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
}

}  // namespace orv::queries
