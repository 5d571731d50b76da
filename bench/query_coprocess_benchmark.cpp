// A question to `vantel -qc` from the agent's side of the co-process channel
// (ChildWorker::Manager): send the query record, fetch the whole answer.
//   BM_QuestionRoundTrip          "(1;2;3)": three short answer lines, in microseconds
//   BM_QuestionRoundTripLongAnswer  150 values of 1000 bytes: an answer of three chunks
//   BM_CoprocessBesideInteractive/N  a long evaluation (N integers filtered) asked of the
//                                 co-process and of `vantel` in interactive mode, both
//                                 already running, in turns, the first of each pair
//                                 alternating: the median of the per-pair ratios, the
//                                 co-process's time over the interactive one's. Goal:
//                                 within 1.1 times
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
#include "bench/interleaved.h"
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

// `vantel` in interactive mode, started once: questions go to its standard input one line
// each, and it answers on its standard output before its next prompt.
class InteractiveVantel {
 public:
  InteractiveVantel() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {VANTEL_PATH, nullptr};
    if (posix_spawn(&pid_, VANTEL_PATH, &actions, nullptr, const_cast<char* const*>(argv),
                    environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~InteractiveVantel() {
    if (toChild_ >= 0)
      close(toChild_);  // the end of its input ends it
    if (fromChild_ >= 0)
      close(fromChild_);
    int status = 0;
    if (pid_ > 0)
      waitpid(pid_, &status, 0);
  }
  // The output between the question and the next prompt ("Q: "), the prompts left out;
  // empty when the child is gone.
  std::string Ask(const std::string& question) {
    const std::string line = question + "\n";
    if (pid_ <= 0 || write(toChild_, line.data(), line.size()) != ssize_t(line.size()))
      return std::string();
    // The prompt that opened this question may still be unread.
    return ReadToPrompt(true);
  }
  // Reads up to and including the next prompt; with `skipLeading`, a prompt at the very
  // start is taken as the last one's.
  std::string ReadToPrompt(bool skipLeading) {
    std::string text;
    char buffer[4096];
    for (;;) {
      if (skipLeading && text.size() >= 3 && text.compare(0, 3, "Q: ") == 0)
        text.erase(0, 3);
      skipLeading = skipLeading && text.size() < 3;
      if (!skipLeading && text.size() >= 3 && text.compare(text.size() - 3, 3, "Q: ") == 0) {
        text.resize(text.size() - 3);
        return text;
      }
      const ssize_t n = read(fromChild_, buffer, sizeof buffer);
      if (n <= 0)
        return std::string();
      text.append(buffer, std::size_t(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
};

// The same question asked of two processes that are both already running: the co-process
// (the agent's side of the channel) and `vantel` in interactive mode, in turns, the first of
// each pair alternating; neither side's start is timed. States qc_to_interactive, the median
// of the per-pair ratios. Goal: within 1.1 times.
void BM_CoprocessBesideInteractive(benchmark::State& state) {
  const std::string question =
      "number of (integers in (1, " + std::to_string(state.range(0)) + ")) whose (it mod 7 = 0)";
  const std::string count = std::to_string(state.range(0) / 7);
  ChildWorker::Manager m;
  m.programPath = VANTEL_PATH;
  m.programArguments = {"-qc"};
  const std::string record = Record(question);
  InteractiveVantel interactive;
  if (AnswerOf(m, Record("1")) != "\r\nA: 1\r\n") {  // starts the child
    state.SkipWithError("the co-process did not answer");
    return;
  }
  if (interactive.Ask("1").find("A: 1") == std::string::npos) {
    state.SkipWithError("vantel in interactive mode did not answer");
    return;
  }
  const bench::Pair pair = bench::Interleave(
      state, "interactive",
      [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = AnswerOf(m, record) == "\r\nA: " + count + "\r\n";
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok ? seconds : -1;
      },
      [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = interactive.Ask(question).find("A: " + count) != std::string::npos;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok ? seconds : -1;
      });
  if (!pair.failed)
    bench::PrintGoal(("vantel -qc over vantel's interactive mode, both running, " +
                      std::to_string(state.range(0)) + " integers")
                         .c_str(),
                     pair.ratio, 1.1);
}
BENCHMARK(BM_CoprocessBesideInteractive)
    ->Arg(3000000)
    ->Arg(30000000)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunInOwnAgentRoot(argc, argv, "query-coprocess-bench");
}
