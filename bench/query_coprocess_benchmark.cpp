// A question to `vantel -qc` from the agent's side of the co-process channel
// (ChildWorker::Manager): send the query record, fetch the whole answer.
//   BM_QuestionRoundTrip          "(1;2;3)": three short answer lines, in microseconds
//   BM_QuestionRoundTripLongAnswer  150 values of 1000 bytes: an answer of three chunks
//   BM_CoprocessBesideQuestionFile  a long evaluation (3,000,000 integers filtered) asked
//                                 of the co-process and of `vantel` over a question file, in
//                                 turns, the first of each pair alternating; states
//                                 qc_to_file, the co-process's time over the file's (whole
//                                 process, start included, as a person meets it). Goal:
//                                 within 1.2 times
// The child runs over an empty temporary system root (ORVClientSystemRoot); it is started
// once, before the first iteration, and its start is not timed. For scale, the channel's
// own round trip with an echoing child is BM_RoundTripOneLine of coprocess_benchmark.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/coprocess_record.h"
#include "relevance/engine/child_worker_parent.h"

extern char** environ;

using namespace orv::relevance_engine;

namespace {

std::string Record(const std::string& question) {
  return bench::CoprocessRecord(question, 60);
}

std::string LongQuestion() {
  std::string q = "(";
  for (int group = 0; group < 15; ++group) {
    q += group == 0 ? "(" : ");(";
    for (int i = 0; i < 10; ++i)
      q += (i == 0 ? "\"" : ";\"") + std::string(1000, char('a' + i)) + "\"";
  }
  return q + "))";
}

void Ask(benchmark::State& state, const std::string& question) {
  ChildWorker::Manager m;
  m.programPath = VANTEL_PATH;
  m.programArguments = {"-qc"};
  const std::string record = Record(question);
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  std::size_t answer = 0;
  auto once = [&] {
    for (std::size_t at = 0; at < record.size(); at += 65536) {
      const std::size_t n = std::min<std::size_t>(65536, record.size() - at);
      m.sendRequestData(bytes + at, n, at + n == record.size());
    }
    answer = 0;
    while (m.fetchResponseData())
      answer += m.peekResponseData().size();
  };
  once();  // starts the child
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answer_bytes"] = static_cast<double>(answer);
}

void BM_QuestionRoundTrip(benchmark::State& state) {
  Ask(state, "(1;2;3)");
}
BENCHMARK(BM_QuestionRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_QuestionRoundTripLongAnswer(benchmark::State& state) {
  Ask(state, LongQuestion());
}
BENCHMARK(BM_QuestionRoundTripLongAnswer)->Unit(benchmark::kMicrosecond);

// ---- the co-process beside question-file mode ----------------------------------------

// The whole answer of one question asked of a running co-process (started by the first).
std::string AnswerOf(ChildWorker::Manager& m, const std::string& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  for (std::size_t at = 0; at < record.size(); at += 65536) {
    const std::size_t n = std::min<std::size_t>(65536, record.size() - at);
    m.sendRequestData(bytes + at, n, at + n == record.size());
  }
  std::string answer;
  while (m.fetchResponseData()) {
    const std::vector<unsigned char>& piece = m.peekResponseData();
    answer.append(piece.begin(), piece.end());
  }
  return answer;
}

// `vantel FILE` with its output thrown away; true when it ended with status 0.
bool AnswerFromFile(const std::string& file) {
  const char* argv[] = {VANTEL_PATH, file.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, VANTEL_PATH, &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return error == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BM_CoprocessBesideQuestionFile(benchmark::State& state) {
  const std::string question = "number of (integers in (1, 3000000)) whose (it mod 7 = 0)";
  const std::string expected = "\r\nA: 428571\r\n";
  const std::string file = std::string(std::getenv("ORVClientSystemRoot")) + "/question";
  if (std::FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs(("Q: " + question + "\n").c_str(), f);
    std::fclose(f);
  }
  ChildWorker::Manager m;
  m.programPath = VANTEL_PATH;
  m.programArguments = {"-qc"};
  const std::string record = Record(question);
  if (AnswerOf(m, Record("1")) != "\r\nA: 1\r\n") {  // starts the child
    state.SkipWithError("the co-process did not answer");
    return;
  }
  double seconds[2] = {0, 0};  // question file, co-process
  bool coprocessFirst = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const int side = (turn == 0) == coprocessFirst ? 1 : 0;
      const auto start = std::chrono::steady_clock::now();
      const bool ok = side == 0 ? AnswerFromFile(file) : AnswerOf(m, record) == expected;
      seconds[side] +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!ok) {
        state.SkipWithError(side == 0 ? "vantel over the question file failed"
                                      : "the co-process answered otherwise");
        return;
      }
    }
    coprocessFirst = !coprocessFirst;
  }
  const double pairs = double(state.iterations());
  const double ratio = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
  constexpr double kGoal = 1.2;
  state.counters["file_ms"] = pairs > 0 ? seconds[0] / pairs * 1e3 : 0;
  state.counters["qc_ms"] = pairs > 0 ? seconds[1] / pairs * 1e3 : 0;
  state.counters["qc_to_file"] = ratio;
  state.counters["goal"] = kGoal;
  std::fprintf(
      stderr,
      "BM_CoprocessBesideQuestionFile: qc %.1f ms, file %.1f ms, ratio %.2f (goal %.1f: %s)\n",
      state.counters["qc_ms"].value, state.counters["file_ms"].value, ratio, kGoal,
      ratio <= kGoal ? "met" : "missed");
  std::remove(file.c_str());
}
BENCHMARK(BM_CoprocessBesideQuestionFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunInOwnAgentRoot(argc, argv, "query-coprocess-bench");
}
